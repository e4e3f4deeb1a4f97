#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_SetupDialog;

// Rebuilds the configuration window's lists that depend on the amplifier and the interface.
void UpdateZorvLists_SetupDialog(bool redraw);
