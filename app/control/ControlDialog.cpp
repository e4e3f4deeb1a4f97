#include "ControlDialog.h"

// stub: until ControlDialog is built
DialogRecord Dialog_ControlDialog = {};

// stub: until ControlDialog is built
void UpdateStore_ControlDialog() {}
// stub: until ControlDialog is built
void UpdateMemory_ControlDialog() {}
