// analysis/OnlineGraphs.h
// The two analysis graph windows and the run-time state of the 16 graphs.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

// Copies the limits, tics, grid and header of graph index (0 .. 15) of the method into the
// run-time state of that graph.
void InitGraphProperties_OnlineGraphs(AnalysisMethodRecord* method, int32_t index);
// Marks graph window 1 or 2 to be rebuilt.
void MarkAsChanged_OnlineGraphs(int32_t window);
// TRUE when graph index (0 .. 15) is shown in a window and switched on in the active method.
bool GraphActive_OnlineGraphs(int32_t index);
// Creates the two graph windows at start-up; FALSE on failure.
bool Initialize_OnlineGraphs();
void Shutdown_OnlineGraphs();

namespace qm::online {
// Set by MarkAsChanged_OnlineGraphs for window 1 and 2 (index 0 unused) until the window is
// rebuilt.
extern bool GraphWindowChanged[3];
}  // namespace qm::online
