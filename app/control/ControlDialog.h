#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_ControlDialog;

// Redraw the storing controls and the memory display.
void UpdateStore_ControlDialog();
void UpdateMemory_ControlDialog();
