#include "StimRun.h"

// stub: until StimRun is built
AcquisitionDescriptor AqDescr_StimRun = {};
