#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_SetupDialog;

// Rebuilds the configuration window's lists that depend on the amplifier and the interface.
void UpdateZorvLists_SetupDialog(bool redraw);

// Module initialisation, in the fixed start-up order.
void InitModule_SetupDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SetupDialog();

bool Initialize_SetupDialog();
