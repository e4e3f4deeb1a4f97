#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_ShowPulsed;

// The parameters window's section of the configuration file (its write flags).
bool ProcessSettings_ShowPulsed(bool toDisk);

// Notices after a file was opened or the target reset.
void NewFileOpened_ShowPulsed();
void TargetReset_ShowPulsed();
