#include "Lumeran.h"

// stub: until Lumeran is built
void InitWindowsPos_Lumeran() {}

// stub: until Lumeran is built
void ScaleAllDialogPos_Lumeran(bool) {}

// stub: until Lumeran is built
bool ProcessSettings_Lumeran(bool) { return true; }
