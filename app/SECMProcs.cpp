#include "SECMProcs.h"

// stub: until SECMProcs is built
void SetInitSettings_SECMProcs() {}

// stub: until SECMProcs is built
void ScaleAllDialogPos_SECMProcs(bool) {}

// stub: until SECMProcs is built
bool ProcessSettings_SECMProcs(bool) { return true; }
