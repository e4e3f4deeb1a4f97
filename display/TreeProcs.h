#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_TreeProcs;

// Reads (read TRUE) or scales the Replay window's place in the settings.
void ScaleDialogPos_TreeProcs(bool read);

// Notices of the data-file controller to the tree view.
void FileOpenedOrMerged_TreeProcs();
void FileClosed_TreeProcs();
void ShowWindow_TreeProcs();
// Refreshes the Parameters window after a record of the shown target changed.
void UpdateParameters_TreeProcs();
void NewSelection_TreeProcs(void* node, bool redraw);
// Resets the replay window's range selection to the current target and redraws the view.
bool ResetSelection_TreeProcs();

// Shows the replay selection again; analyse runs the online analysis on it as well.
void ShowSelection_TreeProcs(bool analyse);

// Module initialisation, in the fixed start-up order.
void InitModules_TreeProcs();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_TreeProcs();

// The replay window's commands on the selected target.
void ShowTarget_TreeProcs();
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
void UpdateTreeWindow_TreeProcs();
// Builds the replay window; FALSE when it cannot be made.
bool Initialize_TreeProcs();
void BringToFront_TreeProcs();
