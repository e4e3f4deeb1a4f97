// analysis/OnlineDialog.h
// The "Analysis" window: methods, functions and graphs of the analysis pool edited, the graphs
// placed into the two graph windows, cursor links between functions and to the oscilloscope,
// and the guard against changes while acquiring or while the analysis is read-only.
#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord GraphDialog1_OnlineDialog;
extern DialogRecord GraphDialog2_OnlineDialog;
extern DialogRecord Dialog_OnlineDialog;

// Automatic ranging of an axis of a graph (index 0 .. 15): the limit takes the value unless the
// axis is fixed.
void SetMinValue_OnlineDialog(int32_t graph, double value, bool xAxis);
void SetMaxValue_OnlineDialog(int32_t graph, double value, bool xAxis);
// After the size of the result matrix changed.
void SetMatrixLimits_OnlineDialog();
// Marks the active graph in the three graph-selection rows.
void UpdateActiveGraph_OnlineDialog();
// "Cursor": shows the active function's cursors in the oscilloscope.
void SetCursor_OnlineDialog();
// Copies the cursor settings of each function of the active method from the function it
// follows; also called when the oscilloscope gives up its pointer modes.
void CopyCursors_OnlineDialog();
// Redraws "LBound" and "RBound" after dragged cursors were written back.
void UpdateBounds_OnlineDialog();

// Resets the online-analysis controls after a file change.
void ResetOnlineControl_OnlineDialog();
// Drops the analysis methods no series uses from the data file's copy of the pool.
void CleanAssignedPool_OnlineDialog();

// Whether the analysis pool has a method of that name, ignoring the case of a .. z (the vavar
// generator's analysis link).
bool AnalysisFound_OnlineDialog(const char* name, int high);

// Module initialisation, in the fixed start-up order.
void InitModules_OnlineDialog();
// Creates the window at start-up and loads the default analysis file; FALSE on failure.
bool Initialize_OnlineDialog();
// Loads an analysis file (from the file selector, else the default file); TRUE on success.
bool Load_OnlineDialog(bool useSelector);
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_OnlineDialog();

namespace qm::online {
// Binds the function, graph and method items to the records now active (their own stores
// while there are none).
void BindItems();
}  // namespace qm::online
