// display/TreeProcs.h
// The replay operations on the data tree of the open data file: the module state, the replay
// selection kept in the tree set (TreeHandle: CurrRoot .. CurrStim, CurrLevel, the shown level
// LastDisplayKind, the anchor SelectionAnchor and the current node SelectionTarget), and the
// replay display: showing a selected root, group, series, sweep or trace in the oscilloscope
// while the analysis evaluates each sweep, and showing each sweep as soon as it was acquired.
#pragma once
#include <cstdint>

#include "ModDialog.h"

// A display walk of this module is running; a second one is refused.
extern bool Replaying_TreeProcs;
// Pattern typed into "NameString" for marking by name.
extern char LabelToMark_TreeProcs[32];

// ---- lifecycle and window forwarding ------------------------------------------------------------
bool Initialize_TreeProcs();
// Sets the module state to its initial values, then initialises the Replay window's module.
void InitModules_TreeProcs();
// Frees the trees and files of the open data file's tree set, then shuts the window.
void Shutdown_TreeProcs();
void BringToFront_TreeProcs();
void ShowWindow_TreeProcs();
void FileOpenedOrMerged_TreeProcs();
void FileClosed_TreeProcs();
// Reads (read TRUE) or scales the Replay window's place in the settings.
void ScaleDialogPos_TreeProcs(bool read);
// Redraws the tree view from the data tree, then the target views.
void UpdateTreeWindow_TreeProcs();
// The parameters window, the oscilloscope title and the vavar-generator replay view follow the
// selection; nothing while a test mode runs.
void UpdateParameters_TreeProcs();

// ---- selection ------------------------------------------------------------------------------------
// Fills the replay selection from the node and makes it the tree view's selection (clearing
// the view first when clear is TRUE).
void NewSelection_TreeProcs(void* node, bool clear);
// Moves the selection down to the "Tracing" level.
void MoveTreeLevel_TreeProcs();
// Moves the selection up once per level from level to the "Tracing" level; undoes
// MoveTreeLevel_TreeProcs called at that level.
void MoveLeft_TreeProcs(int32_t level);
// Lets the tree view follow a walk that reached node (child of parent) at level.
void MoveSelection_TreeProcs(void* parent, void* node, int32_t level);
// Redraws the tree view from its anchor showing the current node; TRUE.
bool ResetSelection_TreeProcs();

// ---- display ------------------------------------------------------------------------------------
// Shows the selected target at its level; FALSE when refused, stopped or failed. advance FALSE
// keeps the analysis from counting the sweep as a new point.
bool ShowAndAnalyze_TreeProcs(bool analyse, bool advance);
bool ShowSelection_TreeProcs(bool analyse);
// Shows and analyses the selection; a menu and button procedure.
void ShowTarget_TreeProcs();
bool DisplaySweep_TreeProcs(void* group, void* series, void* sweep);
// Every sweep of the series in turn (flag has no effect); FALSE when stopped or failed.
bool DisplaySeries_TreeProcs(void* group, void* series, bool flag);
// The sweep just acquired: erases or overlays, draws and hands it to the online analysis.
bool DisplayOnlineSweep_TreeProcs(void* group, void* series, void* sweep, bool advance);

// ---- texts, labels, marking by name, tree listing -------------------------------------------------
void TreeText_TreeProcs();
void TreeLabel_TreeProcs(int32_t length);
void MarkByName_TreeProcs();
void ToClipboard_TreeProcs();

// ---- operations on the selected target --------------------------------------------------------
void DeleteIt_TreeProcs();
void ZeroOffset_TreeProcs();
void AverageSweep_TreeProcs();
void AverageSeries_TreeProcs();
void Duplicate_TreeProcs();
void Compress_TreeProcs();
void Collapse_TreeProcs();
// TRUE when the target or a node below it is marked; else writes why to the console.
bool TargetHasMarks_TreeProcs();
// Imports into or exports the selected trace: 1 ASCII, 2 binary, 3 Igor wave, 4 stimulus template.
void ImportTrace_TreeProcs(int32_t kind);
void ExportTrace_TreeProcs(int32_t kind);
