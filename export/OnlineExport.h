// export/OnlineExport.h
// The export of the analysis graphs of the active analysis method into the file a trace
// exporter has open (ASCII columns, MAT-file matrices or Igor text waves with graph commands),
// and the decision whether there is anything to export.
//
// Modes: 0 after a sweep target, 1 after a series (both for the graphs that do not overlay
// series), 2 once at the end of a root, group or series export for the overlaid graphs.
#pragma once
#include <cstdint>
#include <string>

// Before every export: the next missing-data report may be written again.
void ResetSomethingToExport_OnlineExport();
void InitModule_OnlineExport();
// Whether the active method has anything to export in the mode; the first FALSE of an export
// after a function was found writes " ## No analysis data to export ## " once.
bool SomethingToExport_OnlineExport(int mode);
// Whether a graph of the active method is on with an entry on, so that an export of the
// analysis graphs can write anything.
bool GraphsToExport_OnlineExport();
// Whether an exporter should call Export_OnlineExport now (series or nil).
bool ExportOnline_OnlineExport(void* series, int mode);
// Exports the selected graphs in the current format ("ExportTarget" 0 ASCII, 1 Igor text,
// 2 MAT-file; any other format exports nothing); FALSE on failure.
bool Export_OnlineExport(void* series, int mode);
// The active method has a function that gives whole-trace data, and analysis graphs are to be
// exported.
bool ParametricPlotToExport_OnlineExport();
// A graph placed in graph window (1 or 2) is shown, switched on with an entry on, and has the
// given overlay flag (for the printer).
bool OverlayInGraphs_OnlineExport(int32_t window, bool overlay);
// The export name of analysis graph (0 .. 15): the export file's body, the tree indices of the
// series (none for nil), "_Online" and the graph's number from 1; a legal Igor name.
void MakeGraphName_OnlineExport(void* series, int32_t graph, char* name, int high);
// The column title of function n (from 1): its name, then "[", the unit and "]" when it has a
// unit, in quotes right-aligned in 16 characters; appended to line.
void AddFunctionName_OnlineExport(std::string& line, int32_t function);
// Writes the end of an Igor text wave: "END", the SetScale line with the function's unit, an
// empty line.
void AppendWaveEnd_OnlineExport(int32_t function, const char* wave);
