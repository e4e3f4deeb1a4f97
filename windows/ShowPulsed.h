#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_ShowPulsed;

// The parameters window's section of the configuration file (its write flags).
bool ProcessSettings_ShowPulsed(bool toDisk);

// Notices after a file was opened or the target reset.
void NewFileOpened_ShowPulsed();
void TargetReset_ShowPulsed();

// Module initialisation, in the fixed start-up order.
void InitModule_ShowPulsed();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ShowPulsed();

bool Initialize_ShowPulsed();

struct TreeHandle;
// Shows a target of the data tree (group, series, sweep, trace at level) in the parameters
// window when it is open.
void Target_ShowPulsed(TreeHandle* tree, void* group, void* series, void* sweep, void* trace,
                       int32_t level);
// The parameter lines of one target level, written to the notebook when that level's output
// is switched on in the window.
void RootInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace);
void GroupInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace);
void SeriesInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace);
void SweepInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace);
void TraceInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace);
