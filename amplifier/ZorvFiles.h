// amplifier/ZorvFiles.h
// Loading and saving the active board's calibration (scale record and C-fast table) from and
// to the amplifier's EEPROM when the calibration lives there, else from and to files. The
// AskAnd forms ask first, let the user pick the file and report the outcome; the plain forms
// use the default names. All return TRUE when the calibration was loaded or saved.
#pragma once

bool LoadScaleFile_ZorvFiles();
bool SaveScaleFile_ZorvFiles();
bool LoadCFastFile_ZorvFiles();
bool SaveCFastFile_ZorvFiles();
bool AskAndLoadScaleFile_ZorvFiles();
bool AskAndSaveScaleFile_ZorvFiles();
bool AskAndLoadCFastFile_ZorvFiles();
bool AskAndSaveCFastFile_ZorvFiles();
