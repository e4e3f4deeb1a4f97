// analysis/ParametricPlot.h
// The whole-trace entries of the analysis graphs: traces, spectra and histograms plotted
// against each other.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

struct SweepRecord;
struct TraceRecord;

// TRUE for the whole-trace kinds (traces, spectra, histograms).
bool IsExportable_ParametricPlot(const AnalysisFunctionRecord& function);
// Loads the data of one entry (0 .. 3) of one stored row of a parametric graph: the source
// sweep and traces, the X and Y values and their count; isLReal tells that the values are
// doubles. FALSE when the target cannot be loaded.
bool LoadOne_ParametricPlot(int32_t graph, int32_t entry, int32_t row, SweepRecord*& sweep,
                            TraceRecord*& yTrace, TraceRecord*& xTrace, void*& xValues,
                            void*& yValues, int32_t& count, bool& isLReal);
