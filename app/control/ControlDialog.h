#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_ControlDialog;

// Redraw the storing controls and the memory display.
void UpdateStore_ControlDialog();
void UpdateMemory_ControlDialog();
// Processes pending events, then TRUE when the user stopped the running task.
bool Aborted_ControlDialog();
// The run state of the program (0 none, 1 wait, 2 next, 3 stop, 4 break, 5 terminate);
// terminate also asks the main loop to end.
void SetStatus_ControlDialog(uint8_t status);

// Module initialisation, in the fixed start-up order.
void InitModule_ControlDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ControlDialog();
