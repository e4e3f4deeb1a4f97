// The digitizer channel table's one instance. All zero until the configuration store first
// fills it (InitIORec_SetupProcs, InitAdcAndDac_SetupProcs, InitSettings_SetupProcs).
#include "Digitizer.h"

IODigitizer IO_Digitizer = {};
