// analysis/OnlineRunLocal.h
// What the run's two halves share: the per-sweep evaluation and storing (OnlineRun.cpp) and
// the scaling and drawing of the graphs (OnlineRunDraw.cpp). Not for other modules.
#pragma once
#include <cstdint>

#include "Graphics.h"

namespace qm::run {

// Window 1 and 2 have plotted since the last clearing of all graphs.
extern bool Plotted_16[2];
// Set from the start of a run that only plots (or since the graphs were all cleared) until the
// run's drawing is done: graphs do not keep what they drew.
extern bool Cleared_17;

// Stores the results of the sweep (its position from 1 in the series) into the value store of
// graph g; reset starts the store anew. The new row takes the place of the one the sweep left
// before, unless the run only plots (its rows are taken back afterwards). FALSE when the store
// cannot be had.
bool StoreFunctionResultsToGraph_74(void* series, int32_t sweepNumber, int32_t g, bool reset,
                                    bool plotOnly);
// Clears the store state and the drawing flags of graph g, and of all graphs.
void SetClearedFlags_90(int32_t g);
void SetAllClearedFlags_91();

// The axis transform of a scale type: 1 log10, 2 inverse, 3 sqrt, 4 square, others unchanged;
// a value that is not finite stays as it is.
double TransformToAxisType_63(double v, uint8_t type);
// The value can be drawn on an axis of that type: its transform is finite.
bool CheckValidAxisValue_64(double v, uint8_t type);

// Stores, scales and draws the active graphs of the target windows a and b (1, 2 or 0 for
// none) for a sweep (position sweepIndex from 1 in its series); printer: the page to draw
// on, nil for the screen.
void DoDraw_81(void* series, GraphWindow printer, int32_t sweepIndex, bool newSeries, bool redraw,
               bool last, bool plotOnly, bool start, int32_t a, int32_t b);

}  // namespace qm::run
