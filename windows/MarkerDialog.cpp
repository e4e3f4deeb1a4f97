#include "MarkerDialog.h"

// stub: until MarkerDialog is built
DialogRecord Dialog_MarkerDialog = {};

// stub: until MarkerDialog is built
void Reset_MarkerDialog() {}

// stub: until MarkerDialog is built
void InitModule_MarkerDialog() {}

// stub: until MarkerDialog is built
void Shutdown_MarkerDialog() {}

// stub: until MarkerDialog is built
bool Initialize_MarkerDialog() {
  return true;
}
