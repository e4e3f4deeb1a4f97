// analysis/OnlineGraphs.h
// The two analysis graph windows and the run-time state of the 16 graphs.
#pragma once
#include <cstdint>
#include <vector>

#include "OnlineTree.h"

// One entry's values of one analysed sweep; Source names the traces a whole-trace entry was
// drawn from.
struct GraphValueSlot {
  double X;
  double Y;
  int32_t Source[5];
};
struct GraphValueRow {
  GraphValueSlot Slots[Entries_OnlineTree];
};

// The run-time state of one graph: its axes as drawn now, its stored rows (oldest first) and the
// series last plotted into it.
struct GraphDescriptor {
  double XMin, XMax, YMin, YMax;
  std::vector<GraphValueRow> Rows;
  int32_t Newest;        // index of the newest row, -1 when empty
  int32_t GroupIndex;    // the series last plotted (from 1), 0 none
  int32_t SeriesIndex;
};
extern GraphDescriptor GraphDescr_OnlineGraphs[Graphs_OnlineTree];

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
