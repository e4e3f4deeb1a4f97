#include "SetupDialog.h"

// stub: until SetupDialog is built
DialogRecord Dialog_SetupDialog = {};

// stub: until SetupDialog is built
void UpdateZorvLists_SetupDialog(bool) {}

// stub: until SetupDialog is built
void InitModule_SetupDialog() {}

// stub: until SetupDialog is built
void Shutdown_SetupDialog() {}

// stub: until SetupDialog is built
bool Initialize_SetupDialog() {
  return true;
}
