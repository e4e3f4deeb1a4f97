// windows/ShowPulsed.h
// The parameters window "Parameters": its life (created at start-up, hidden instead of closed),
// its write-flag block in the configuration file (older layouts converted), the four flag
// groups it switches, copies, clears and resets to the defaults, its panes and the compact
// "Marked Items" view, the root text, group text and series comment editors, the solution
// editor for the shown trace, and the guard that refuses changes to read-only data.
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

// Creates the window at start-up; FALSE after the alert "ShowPulsed: could not initialize".
bool Initialize_ShowPulsed();

// The default write flags in the flag group being edited (and "defaults set" in group 0).
void SetDefaultFlags_ShowPulsed();
// Converts a flag block of configuration files of version 933 or less (512 bytes a group) into
// the present layout over block; positions the old layout does not carry keep their values.
void ConvertOldFlags_ShowPulsed(const uint8_t* old, uint8_t* block, int32_t version);

// The Edit menu's Copy while the window is active: the fields of the active pane's record (the
// whole target in the "Marked Items" view) on the clipboard, one "title:<TAB>value" line each.
void Copy_ShowPulsed();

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
