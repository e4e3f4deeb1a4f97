#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_Photometry;

// The photometry section of the configuration file.
bool ProcessSettings_Photometry(bool toDisk);
