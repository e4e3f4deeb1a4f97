#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_OsciDialog;

// Adapts the oscilloscope's per-trace settings to the multi-channel setting.
void HandleMultiChannels_OsciDialog();
