#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_ControlDialog;

// Redraw the storing controls and the memory display.
void UpdateStore_ControlDialog();
void UpdateMemory_ControlDialog();
// Processes pending events, then TRUE when the user stopped the running task.
bool Aborted_ControlDialog();
