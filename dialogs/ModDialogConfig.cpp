#include "ModDialogConfig.h"

// stub: until ModDialogConfig is built
void ConfigureDialog_ModDialogConfig(DialogRecord*, const int32_t&, DialogProc) {}

// stub: until ModDialogConfig is built
void InitModule_ModDialogConfig() {}

// stub: until ModDialogConfig is built
void Shutdown_ModDialogConfig() {}
