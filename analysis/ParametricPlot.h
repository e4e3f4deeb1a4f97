// analysis/ParametricPlot.h
// The whole-trace entries of the analysis graphs: for every stored sweep a curve instead of a
// point (a trace against another, against time or its stimulus, running integrals, inverses,
// logarithms, derivatives, trace equations, ramps only, amplitude histograms, power spectral
// densities), computed again from the trace pairs of the graph's value store whenever the graph
// is ranged, drawn or exported.
//
// Function categories by kind: traces (25, 39 .. 47, 70, 78; singles, one per sample), spectra
// (48 "Freq", 49 "Dens"; doubles, one per spectral line), histograms (50 "HistoAmpl",
// 51 "HistoBins"; singles, one per bin); every other kind gives one value per sweep. An entry
// pairs two functions of one category.
//
// The curves are computed into three buffers of the analysis heap, each of the state record's
// most sample points of a sweep x 4 bytes, taken at their first use and given back by
// Shutdown_ParametricPlot; ranging, drawing and the exports share them.
#pragma once
#include <cstdint>

#include "OnlineGraphs.h"
#include "OnlineTree.h"

struct SweepRecord;
struct TraceRecord;

// Checks the entry's pair of functions in the active method (a function number of 0 or less
// becomes 1); FALSE with "NIL function.", "Entry contains invalid combination of function
// types." or "The \"Ramps\" flag must be equal in both entries." in message.
bool IsEntryValid_ParametricPlot(GraphEntryRecord& entry, char* message, int high);
// TRUE when a switched-on entry of the graph is valid.
bool IsGraphValid_ParametricPlot(AnalysisGraphRecord& graph);
// TRUE for the whole-trace kinds (traces, spectra, histograms); FALSE for nil.
bool IsExportable_ParametricPlot(const AnalysisFunctionRecord& function);
bool IsExportable_ParametricPlot(const AnalysisFunctionRecord* function);
// The graph is valid and the X function of a switched-on entry is a whole-trace kind.
bool IsGraphable_ParametricPlot(AnalysisGraphRecord& graph);
bool IsParametric_ParametricPlot(AnalysisGraphRecord& graph);

// Finds the axis limits of graph g (0 .. 15) from its stored curves by the scale modes of its
// axes; start: the graph starts anew (a new series or sweep), newSeries: a new series.
void AutoRange_ParametricPlot(int32_t g, AnalysisGraphRecord& graph, GraphDescriptor& descriptor,
                              bool start, bool newSeries);
// Draws the stored curves of graph g into its plot viewport; FALSE when the buffers cannot be
// had.
bool Draw_ParametricPlot(int32_t g, GraphDescriptor& descriptor, AnalysisGraphRecord& graph,
                         bool cleared);
// Loads the curve of one entry (0 .. 3) of one stored row of graph g: the source sweep and its
// Y and X traces, the X and Y values (in the module's buffers, valid until the next curve) and
// their count; isLReal tells that the values are doubles (spectra). FALSE when the row's sweep
// or traces are gone or a side has fewer than 2 values.
bool LoadOne_ParametricPlot(int32_t graph, int32_t entry, int32_t row, SweepRecord*& sweep,
                            TraceRecord*& yTrace, TraceRecord*& xTrace, void*& xValues,
                            void*& yValues, int32_t& count, bool& isLReal);

// ---- exports ----------------------------------------------------------------------------------
// selection[4 g + e]: entry e of graph g is exported. Rows go in ring order, oldest first.

// The curve of entry e in a row as two Igor text waves, X then Y: "WAVES " and the name,
// "BEGIN", one value per line in exponent form in 16 characters, "END", the SetScale line with
// the function's unit, an empty line. Nothing when the curve cannot be loaded.
void ExportToIgor_ParametricPlot(int32_t graph, int32_t entry, int32_t row,
                                 const AnalysisFunctionRecord* xFunction,
                                 const AnalysisFunctionRecord* yFunction, const char* xName,
                                 int xHigh, const char* yName, int yHigh);
// One MATLAB matrix of doubles per graph with selected entries: P rows (the longest curve,
// at most the most sample points of a sweep), two columns (X, Y) per entry and stored row,
// each filled with NaN after its values; a row whose curve cannot be loaded gives two columns
// of NaN. TRUE.
bool ExportToMatLab_ParametricPlot(const bool (&selection)[Graphs_OnlineTree * Entries_OnlineTree]);
// One table per selected entry: a header line with "ASCIIHeaders", then numbered lines with an
// X and a Y column per stored row whose curve loads. FALSE after "Temp. buffer for export of
// parametric data could not be allocated." when the table buffer cannot be had.
bool ExportToASCII_ParametricPlot(const bool (&selection)[Graphs_OnlineTree * Entries_OnlineTree]);

// Clears the buffers' pointers and size (frees nothing).
void InitModule_ParametricPlot();
// Gives the buffers back.
void Shutdown_ParametricPlot();

namespace qm {

// What the curves need of modules above them. Each has a harmless default; the owner installs
// its own when it initialises.
struct ParametricPlotServices {
  // The export file frame: writes one line (count characters) to the export file. The default
  // writes nothing.
  void (*writeLine)(const char* text, int32_t count);
  // The export's name of graph g (0 .. 15) without tree indices. The default: "Graph_" and the
  // graph's number from 1.
  void (*graphName)(int32_t graph, char* name, int high);
  // The MAT-file writer: the header of a rows x columns matrix of doubles, its values column
  // after column, and the collected bytes handed to the file. The defaults write nothing.
  void (*matrixTags)(int32_t rows, int32_t columns, const char* name, int high);
  void (*matrixValue)(double value);
  void (*writeMatrix)();
  // The memory alert of a failed allocation. The default is a plain alert with the text.
  void (*memoryAlert)(const char* text, int high);
};
ParametricPlotServices& ParametricPlotHooks();
void ResetParametricPlotHooks();

}  // namespace qm
