#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_TreeProcs;

// Reads (read TRUE) or scales the Replay window's place in the settings.
void ScaleDialogPos_TreeProcs(bool read);
