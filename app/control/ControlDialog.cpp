#include "ControlDialog.h"

#include "StimBase.h"

// stub: until ControlDialog is built
DialogRecord Dialog_ControlDialog = {};

// stub: until ControlDialog is built
void UpdateStore_ControlDialog() {}
// stub: until ControlDialog is built
void UpdateMemory_ControlDialog() {}
// stub: until ControlDialog is built (no events are processed; break or terminate stop)
bool Aborted_ControlDialog() { return State_StimBase.RunState >= 4; }
