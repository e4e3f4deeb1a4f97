#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_MarkerDialog;

// Resets the markers window after a file change.
void Reset_MarkerDialog();

// Module initialisation, in the fixed start-up order.
void InitModule_MarkerDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_MarkerDialog();

bool Initialize_MarkerDialog();
