// analysis/OnlineDialog.h
// The "Analysis" window: methods, functions and graphs of the analysis pool edited, the graphs
// placed into the two graph windows, cursor links between functions and to the oscilloscope,
// and the guard against changes while acquiring or while the analysis is read-only.
#pragma once
#include <cstdint>

#include "ModDialog.h"
#include "OnlineTree.h"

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

// ---- online control and the assigned pool ------------------------------------------------------
// The online control mode (the settings' OnlineControl byte) decides which method evaluates a
// sweep: 0 the selected method, 1 the method the sweep's stimulation names in the analysis
// pool, 2 that method in the pool assigned to the data file (copied there when missing), 3 none.

struct StimulationRecord;

// The first method of the root named so, ignoring case; nil and 0 when there is none.
void NameToMethod_OnlineDialog(const char* name, int high, void* root,
                               AnalysisMethodRecord*& method, int32_t& index);
// Makes the method of that name active; TRUE when it is or became the active method.
bool SelectAnalysis_OnlineDialog(const char* name, int high);
// TRUE when a stimulation of the open data file names the method, ignoring case.
bool MethodInStimTree_OnlineDialog(const char* name, int high, StimulationRecord*& stimulation);
void SwitchOnlineControl_OnlineDialog(int32_t mode);
// After a data file was opened or closed.
void ResetOnlineControl_OnlineDialog();
// Before a data file's trees are stored: drops the methods no series names from its pool.
void CleanAssignedPool_OnlineDialog();
// Copies the method a series names into the data file's pool; the name takes the exact
// spelling of the method found. FALSE only when the copy fails.
bool CopyOnlinePlot_OnlineDialog(char* name, int high);
// The protocol's Analysis event; FALSE, told and changing nothing, when it names a method the
// analysis pool does not have.
bool ExecuteEvent_OnlineDialog(const char* name, int high, uint8_t action, uint8_t clear,
                               bool setWindows, uint16_t window1, uint16_t window2);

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

// The online control and the assigned pool (the window's "OnlineControl" popup, the pool
// buttons, the start of the online control at window creation).
extern uint8_t ControlPosition;
void ShowControl();
void ControlChosen();
void StartOnlineControl();
void DoAssign();
void DoDuplicate();
void DoCopyToPool();
// "GrSave": stores the active graph as a series of the open data file.
void StoreActiveGraph();
// The series name last used for storing graph index (0 .. 15), remembered between stores.
char (&SeriesName(int32_t graph))[32];
// The graph sets become the rows of graph window 1 and 2, applied as user changes.
void ApplyGraphWindows(uint16_t window1, uint16_t window2);
// Shows or hides the pool buttons for the mode and names the pool in the methods' title.
void ShowPoolButtons();
}  // namespace qm::online
