// analysis/OnlineGraphs.h
// The two analysis graph windows and the run-time state of the 16 graphs.
#pragma once
#include <cstdint>

#include "Graph.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "OnlineTree.h"

// One entry of a stored row: the sweep it was analysed from, and what is drawn of it. A graph
// of scalar results keeps a point; a graph that plots whole traces keeps the traces the entry
// was drawn from, with what each of its two functions needs to draw them (trace count 0 when
// the entry has no pair).
struct GraphPoint {
  double X;  // NaN when not set
  double Y;
};
struct GraphTracePart {
  int32_t TraceCount;
  int32_t LeftOperand;
  int32_t FirstSample;
  int32_t Samples;
  char Equation[64];
  uint8_t Kind;
  uint8_t NoFit;
};
struct GraphTracePair {
  GraphTracePart X;
  GraphTracePart Y;
};
// The group, series and sweep by their positions (from 1) in the data tree, 0 when none, and
// the series' start time, which tells the series at the same positions of another data file
// apart.
struct GraphEntrySource {
  int32_t Group;
  int32_t Series;
  int32_t Sweep;
  double SeriesTime;
};
struct GraphValueEntry {
  GraphEntrySource Source;
  union {
    GraphPoint Point;
    GraphTracePair Pair;
  };
};
struct GraphValueRow {
  GraphValueEntry Entries[Entries_OnlineTree];
};

// The run-time state of one graph: its axes as drawn now, the normalisation ranges, the drawn
// graph and its cell, and its value store, a ring of rows in the analysis heap: one per sweep
// evaluated, a sweep evaluated again taking the place of its earlier row.
struct GraphDescriptor {
  double XMin, XMax, YMin, YMax;
  double HistoRange[Entries_OnlineTree];
  double NormMax[Entries_OnlineTree];
  double NormMin[Entries_OnlineTree];
  GraphRecord Graph;
  GraphWindow Cell;         // nil when the graph is not set up
  GraphValueRow* Values;    // nil when none
  int32_t AllocatedBytes;
  int32_t NewestRow;        // the row written last; -1 when empty
  int32_t HighestRow;       // the highest row holding data; -1 when empty
  int32_t WrapIndex;
  int32_t MethodNumber;     // the method (from 1, in the pool in use) whose results are held
  int32_t FirstGroup;       // group and series (positions from 1) of the first sweep stored
  int32_t FirstSeries;      // since the last reset; 0 when none
  bool Active;
  bool Cleared;
  bool FullRedraw;
  bool Folded;
  bool Rescale;
  bool AxesChanged;
  bool DrawEnabled;
  bool DrawAll;
};
extern GraphDescriptor GraphDescr_OnlineGraphs[Graphs_OnlineTree];

// ---- graph properties ----------------------------------------------------------------------

// Copies the limits, tics, grid, header, units and label format of graph g (0 .. 15) of the
// method into the run-time state of that graph; nothing for nil.
void InitGraphProperties_OnlineGraphs(AnalysisMethodRecord* method, int32_t g);
// The same for the active method.
void SetGraphScale_OnlineGraphs(int32_t g);
// The X label format of graph g: time of day when its X function is a time abscissa and the
// axis reaches 600 s (without milliseconds beyond a range of 3.5 s), else engineering.
void SetLabelType_OnlineGraphs(int32_t g);
// Draws the function legends of graph g into its cell.
void DrawLabels_OnlineGraphs(int32_t g);
// Sets the viewport's foreground colour to the colour of entry (0 .. 3) of graph g: the colour
// of its Y function's trace when the entry asks for it, else the entry's own.
void SetMarkerColor_OnlineGraphs(int32_t g, int32_t entry, GraphWindow viewport);
// TRUE when graph g (0 .. 15) is shown in a window and switched on in the active method.
bool GraphActive_OnlineGraphs(int32_t g);

// ---- layout ---------------------------------------------------------------------------------

// Lays out and sets up the graphs of the asked windows: in cells of the printer page parent,
// or (nil) of the windows' graph areas.
void GraphInit_OnlineGraphs(GraphWindow parent, bool window1, bool window2);
// TRUE when the asked windows must be rebuilt before the next drawing (always with force).
bool RecreateGraphs_OnlineGraphs(bool force, bool window1, bool window2);
// Marks graph window 1 or 2 to be rebuilt.
void MarkAsChanged_OnlineGraphs(int32_t window);
// Shows the freshly drawn graphs of the asked windows (not while printing or copying).
void MarkForUpdate_OnlineGraphs(bool window1, bool window2);
// Erases both windows, or window 1 or 2.
void ClearGraphs_OnlineGraphs();
void ClearWindow_OnlineGraphs(int32_t window);
// The larger of width and height in pixels of the graph item of the window that shows graph g;
// 0 when that window is not open.
int32_t WindowMaxSize_OnlineGraphs(int32_t g);

// ---- printing ---------------------------------------------------------------------------------

// Keeps the 16 graphs' state and lets the drawing set them up anew on the printer page.
void StartPrinting_OnlineGraphs();
// Removes what the page had and restores the kept state.
void EndPrinting_OnlineGraphs();

// ---- module -----------------------------------------------------------------------------------

// Resets the module state: no graph set up, both windows to be rebuilt.
void InitModule_OnlineGraphs();
// Creates "Analysis Window 1" and "Analysis Window 2" at start-up; FALSE after an alert.
bool Initialize_OnlineGraphs();
// Shuts all graphs down and closes window 2, then window 1.
void Shutdown_OnlineGraphs();

namespace qm::online {
// The rebuild flags of window 1 and 2 (index 0 unused): set at start, when graphs moved
// between windows and by a resize; cleared when the window was rebuilt.
extern bool GraphWindowChanged[3];
// The graphs are being printed: cells lie on the printer page, screens stay untouched.
extern bool PrintingGraphs;
// TRUE when graph g is set up and its cell still lies in its window (or on the page being
// printed): only then may it be drawn.
bool GraphReady(int32_t g);

// Program time in seconds for the measuring's rule that a new measurement starts only 0.1 s
// after the previous one; tests install a manual clock.
using GraphClockProc = double (*)();
extern GraphClockProc GraphClock;

}  // namespace qm::online
