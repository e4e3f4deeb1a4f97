#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_TreeProcs;

// Reads (read TRUE) or scales the Replay window's place in the settings.
void ScaleDialogPos_TreeProcs(bool read);

// Resets the replay window's range selection to the current target and redraws the view.
bool ResetSelection_TreeProcs();
