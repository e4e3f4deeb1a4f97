#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_MarkerDialog;

// Resets the markers window after a file change.
void Reset_MarkerDialog();
