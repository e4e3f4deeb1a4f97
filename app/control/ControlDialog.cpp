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

// stub: until ControlDialog is built (the run state only; no window shows it)
void SetStatus_ControlDialog(uint8_t status) {
  State_StimBase.RunState = status;
  if (status == 5) State_StimBase.QuitRequested = true;
}

// stub: until ControlDialog is built
void InitModule_ControlDialog() {}

// stub: until ControlDialog is built
void Shutdown_ControlDialog() {}
