#include "ShowPulsed.h"

// stub: until ShowPulsed is built
DialogRecord Dialog_ShowPulsed = {};
