#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_LockIn;

// The lock-in section of the configuration file.
bool ProcessSettings_LockIn(bool toDisk);
