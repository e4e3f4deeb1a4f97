#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_Chirp;

// The chirp section of the configuration file.
bool ProcessSettings_Chirp(bool toDisk);
