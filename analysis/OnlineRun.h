// analysis/OnlineRun.h
// The per-sweep analysis run: every sweep acquired, replayed, printed or named by a batch
// command is evaluated by the active analysis method, one result per function, into the
// result matrix, the I/O values, the notebook and the batch replies; each active graph keeps
// one row per sweep in its value store.
#pragma once
#include <cstdint>

#include "Graphics.h"
#include "OnlineTree.h"

// ---- the three roads into the run -------------------------------------------------------------

// A sweep just acquired, or shown while a series runs: first is the sweep's number being 1,
// last the sweep being the last of its series. Results are sent as "GetOnlineAnalysis ".
void OnlineAnalysis_OnlineRun(void* series, void* sweep, void* stimulation, bool first, bool last);
// A stored sweep (replay, printing, batch target): a new series is assumed when asked or when
// the sweep is the first (marked) one; count FALSE leaves the online sweep index unchanged.
// Results are sent as "GetOfflineAnalysis ".
void OfflineAnalysis_OnlineRun(void* series, void* sweep, void* stimulation, bool newSeries,
                               bool count);
// Redraws the whole-trace graphs from the current data without evaluating or sending anything
// (trace-buffer events and continuous acquisition); start with sweep number 1 counts as a new
// series.
void OnlinePlot_OnlineRun(void* series, void* sweep, void* stimulation, bool start);

// ---- the results of the last sweep ----------------------------------------------------------

// Result of function n (from 1) of the last evaluated sweep; NaN outside 1 .. "OnlineResults"
// or without a result matrix.
double GetLastResult_OnlineRun(int32_t n);
// Applies changed "OnlineSweeps" (rows of a value store) and "OnlineResults" (entries of the
// result matrix); FALSE when the new matrix cannot be allocated.
bool ReallocateMatrix_OnlineRun(int32_t rows, int32_t results);
// The notebook results of the last sweep: their count (at most 16), the values and the
// descriptions (name char[32], unit char[8]); the arrays hold 16 entries.
int32_t GetNoteResultCount_OnlineRun();
int32_t GetNoteResults_OnlineRun(double* values);
int32_t GetNoteResultsDescr_OnlineRun(char (*descriptions)[40]);

// ---- the value stores of the 16 graphs ------------------------------------------------------

// Walks the stored rows of graph (0 .. 15): state is 0 before the first call; with allRows
// from the oldest to the newest row, else only the newest. FALSE when the walk ends.
bool ForEachDo_OnlineRun(int32_t graph, bool allRows, int32_t& row, int32_t& state);
// X or Y of entry (0 .. 3) in a row; NaN outside the stored rows.
double GetResult_X_OnlineRun(int32_t row, int32_t graph, int32_t entry);
double GetResult_Y_OnlineRun(int32_t row, int32_t graph, int32_t entry);
// The sweep that a trace-pair entry of a row refers to; FALSE outside the stored rows, when
// the sweep is gone or the pair has no traces.
bool GetEntryTarget_OnlineRun(int32_t graph, int32_t entry, int32_t row, void*& series,
                              void*& sweep);

// ---- graphs ------------------------------------------------------------------------------------

// After each sweep every active graph decides whether to store, reset, rescale, erase and draw
// all or only its newest point; its limits come from its scalings (fixed, automatic after a
// series or after each sweep, centred, include zero, nice values, shared X axis, wrap) and its
// points are drawn on linear, log, inverse, sqrt or square axes.

// Sets every graph's Active flag (shown, on and with an entry on); tells which windows hold
// graphs.
void SetActive_OnlineRun(bool& window1, bool& window2);
// Clears one analysis graph (index 0 .. 15) and erases its cell; the store stays allocated.
void ClearGraph_OnlineRun(int32_t index);
// Clears all graphs and the online sweep index and erases both graph windows.
void ClearGraphs_OnlineRun();
// TRUE when the graph is shown and on and plots whole traces.
bool IsParametric_OnlineRun(int32_t graph);
// TRUE when any analysis graph (0 .. 15) plots whole traces.
bool HasParametric_OnlineRun();
// TRUE when graph window index + 1 (index 0 or 1) has plotted since the graphs were cleared.
bool HasGraph_OnlineRun(int32_t index);
// Redraws graph window 1 or 2 from the stored values of the sweep last displayed; nothing
// before a sweep was displayed or when the window has plotted nothing since the last clearing.
// TRUE when it drew.
bool DrawLast_OnlineRun(int32_t window);
// Draws the graphs of window 1 or 2 for a series into a printer page (between
// StartPrinting_OnlineGraphs and EndPrinting_OnlineGraphs).
void PrintGraph_OnlineRun(void* series, GraphWindow printer, int32_t window);
// Redraws window 1 or 2 into the output its graph area was redirected to (the clipboard or a
// picture file); nothing before a sweep was displayed.
void ToClipboard_OnlineRun(int32_t window);

// ---- the user's analysis while an export runs -----------------------------------------------

// An export shows and evaluates every sweep it writes, so that the graphs hold the exported
// target's results for the analysis export; the analysis the user had is no part of that and
// must not be lost to it. SetGraphsAside_OnlineRun keeps the graphs' stores, limits, axis
// ranges and counters, the method in use, the last results (result matrix, notebook results,
// the batch replies' texts) and the I/O values, and leaves the graphs empty, as clearing them
// does, without erasing the windows (the export draws over them only where it evaluates
// something). Whenever the dialog loop serves the program meanwhile (a sweep recorded, a
// partner's command, a click), the user's analysis is in place and takes what is served.
// PutGraphsBack_OnlineRun frees what the export stored, gives the user's analysis back (the
// I/O values the export's evaluation wrote included) and draws both windows again from it.
// Each does nothing unless the other came before it.
void SetGraphsAside_OnlineRun();
void PutGraphsBack_OnlineRun();

// FALSE for the kinds whose cursors lie in the stimulus (X) segment, shifted by the function's
// XSegmentOffset (kinds 4 .. 6, 26 and 54); TRUE for all others, whose cursors lie in the Y
// segment.
bool UseYSegment_OnlineRun(const AnalysisFunctionRecord& function);

// ---- module ----------------------------------------------------------------------------------

// Resets the run, the result matrix and the value stores (nothing is freed); installs the
// protocol runner's analysis result and the continuous plot.
void InitModule_OnlineRun();
// Allocates the result matrix and clears the graphs; FALSE when the matrix cannot be had.
bool Initialize_OnlineRun();
// Frees the value stores and the result matrix.
void Shutdown_OnlineRun();

namespace qm {

// What the run needs of modules above it. Each has a harmless default; the owner installs its
// own when it initialises.
struct OnlineRunServices {
  // The I/O control window shows I/O value index + 1 again (the I/O controls).
  void (*updateValue)(int32_t index);
  // Evaluates a formula with the program's names (F[k], V[k], TR[k], ...) for the sweep
  // (the formula names); FALSE with the parser's message and the 0-based error position.
  // function is the analysis function the formula named last (0 none). The default knows
  // only the parser's own names.
  bool (*evaluateFormula)(const char* text, int high, void* sweep, double& result,
                          int32_t& function, char* message, int messageHigh, int32_t& position);
  // One more notebook line for the notebook export (the export).
  void (*countNotebookLine)();
  // Writes a reply line to the connection the batch channel serves (the batch channel).
  void (*sendReply)(const char* line, int high);
  // The lock-in cycle duration (s; 0 none) and the sine amplitude of a stimulus channel (the
  // lock-in).
  double (*lockInCycle)(void* channel);
  double (*sineAmplitude)(void* channel);
};
OnlineRunServices& OnlineRunHooks();
void ResetOnlineRunHooks();

namespace online {
// The online sweep index: sweeps evaluated since the last restart (kind 52's result).
int32_t OnlineSweepIndex();
// Moves the X window of a wrapping graph (0 .. 15) to its newest point; TRUE when a new window
// begins.
bool WrapOne(int32_t graph);
// The source of the trace pair of entry (0 .. 3) in a row of a graph: group, series and sweep
// positions, X and Y trace counts. FALSE outside the stored rows.
bool TracePairAt(int32_t graph, int32_t entry, int32_t row, int32_t (&key)[5]);
}  // namespace online

}  // namespace qm
