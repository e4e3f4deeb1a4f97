#pragma once

// Default window places of the analysis link's windows.
void InitWindowsPos_Lumeran();
// Reads or scales the places of the analysis link's windows.
void ScaleAllDialogPos_Lumeran(bool read);

// Its section of the configuration file: no lines.
bool ProcessSettings_Lumeran(bool toDisk);
