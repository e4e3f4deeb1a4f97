#pragma once
#include <cstdint>

#include "OnlineTree.h"

// Marks all analysis graphs as cleared and erases the graph windows.
void ClearGraphs_OnlineRun();

// Evaluates a stored sweep with the analysis method of the data file; newSeries starts new
// graph curves, advance FALSE keeps the sweep from counting as a new analysis point.
void OfflineAnalysis_OnlineRun(void* series, void* sweep, void* stimulation, bool newSeries,
                               bool advance);
// Evaluates a sweep just acquired (sweepNumber within its series).
void OnlineAnalysis_OnlineRun(void* series, void* sweep, void* stimulation, int32_t sweepNumber,
                              bool advance);

// Initialises the evaluation state at start-up; FALSE on failure.
bool Initialize_OnlineRun();

// Clears one analysis graph (index 0 .. 15).
void ClearGraph_OnlineRun(int32_t index);

// Walks the stored rows of graph (0 .. 15): with allRows from the oldest to the newest, else
// only the newest. state is 0 before the first call; FALSE when the walk ends.
bool ForEachDo_OnlineRun(int32_t graph, bool allRows, int32_t& row, int32_t& state);
// The stored X and Y value of entry (0 .. 3) in a row; NaN when out of range.
double GetResult_X_OnlineRun(int32_t row, int32_t graph, int32_t entry);
double GetResult_Y_OnlineRun(int32_t row, int32_t graph, int32_t entry);
// TRUE when the graph plots whole-trace entries.
bool IsParametric_OnlineRun(int32_t graph);
// TRUE when any analysis graph (0 .. 15) plots whole traces.
bool HasParametric_OnlineRun();
// Redraws the whole-trace graphs from the current data without evaluating or sending anything
// (trace-buffer events and continuous acquisition); start with sweep number 1 counts as a new
// series.
void OnlinePlot_OnlineRun(void* series, void* sweep, void* stimulation, bool start);

// FALSE for the kinds whose cursors lie in the stimulus (X) segment, shifted by the function's
// XSegmentOffset (kinds 4 .. 6, 26 and 54); TRUE for all others, whose cursors lie in the Y
// segment.
bool UseYSegment_OnlineRun(const AnalysisFunctionRecord& function);

// The notebook results of the last sweep: their count (at most 16), the values and the
// descriptions (name char[32], unit char[8]); the arrays hold 16 entries.
int32_t GetNoteResultCount_OnlineRun();
int32_t GetNoteResults_OnlineRun(double* values);
int32_t GetNoteResultsDescr_OnlineRun(char (*descriptions)[40]);
