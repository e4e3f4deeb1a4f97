#pragma once
#include "ModDialog.h"

extern DialogRecord GraphDialog1_OnlineDialog;
extern DialogRecord GraphDialog2_OnlineDialog;
extern DialogRecord Dialog_OnlineDialog;

// Resets the online-analysis controls after a file change.
void ResetOnlineControl_OnlineDialog();
// Drops the analysis methods no series uses from the data file's copy of the pool.
void CleanAssignedPool_OnlineDialog();

// Copies the cursor bounds between the functions of the active method after the oscilloscope
// gave up its pointer modes.
void CopyCursors_OnlineDialog();

// Module initialisation, in the fixed start-up order.
void InitModules_OnlineDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_OnlineDialog();

// Whether the analysis pool has a method of that name (the vavar generator's analysis link).
bool AnalysisFound_OnlineDialog(const char* name, int high);
