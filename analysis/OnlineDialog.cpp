#include "OnlineDialog.h"

// stub: until OnlineDialog is built
DialogRecord GraphDialog1_OnlineDialog = {};

// stub: until OnlineDialog is built
DialogRecord GraphDialog2_OnlineDialog = {};

// stub: until OnlineDialog is built
DialogRecord Dialog_OnlineDialog = {};

// stub: until OnlineDialog is built
void ResetOnlineControl_OnlineDialog() {}
// stub: until OnlineDialog is built
void CleanAssignedPool_OnlineDialog() {}

// stub: until OnlineDialog is built
void InitModules_OnlineDialog() {}

// stub: until OnlineDialog is built
void Shutdown_OnlineDialog() {}

// stub: until OnlineDialog is built
void CopyCursors_OnlineDialog() {}

// stub: until OnlineDialog is built; there is no analysis pool yet, so no method is found.
bool AnalysisFound_OnlineDialog(const char*, int) { return false; }
