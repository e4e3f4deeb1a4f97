#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_Photometry;

#include <cstdint>
// Appends the name of photometry trace n (from 1).
void GetName_Photometry(int32_t n, char* text, int high);
// The photometry section of the configuration file.
bool ProcessSettings_Photometry(bool toDisk);
