// export/OnlineExport.h
// The export of the analysis graphs of the active analysis method into the file a trace
// exporter has open, and the decision whether there is anything to export.
#pragma once
#include <cstdint>

// Before every export: the next missing-data report may be written again.
void ResetSomethingToExport_OnlineExport();
// Whether an exporter should call Export_OnlineExport now (series or nil; mode 0 after a sweep
// target, 1 after a series, 2 at the end for the overlaid graphs).
bool ExportOnline_OnlineExport(void* series, int mode);
// Exports the selected graphs in the current format; FALSE on failure.
bool Export_OnlineExport(void* series, int mode);
// The active method has a function that gives whole-trace data, and analysis graphs are to be
// exported.
bool ParametricPlotToExport_OnlineExport();
// The export name of analysis graph (0 .. 15): the export file's body, the tree indices of the
// series (none for nil), "_Online" and the graph's number from 1; up to 40 characters.
void MakeGraphName_OnlineExport(void* series, int32_t graph, char* name, int high);
