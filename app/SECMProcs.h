#pragma once

// Default settings of the scanning extension.
void SetInitSettings_SECMProcs();
// Reads or scales the places of the scanning extension's windows.
void ScaleAllDialogPos_SECMProcs(bool read);

// Its section of the configuration file: no lines.
bool ProcessSettings_SECMProcs(bool toDisk);
