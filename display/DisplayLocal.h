// display/DisplayLocal.h
// What the parts of the display engine share among themselves.
#pragma once
#include <cstdint>

#include "Graphics.h"

struct TraceRecord;
struct DisplayTraceSlot;
struct DialogItem;

namespace qm::display {

// The drawing conditions taken from the last drawn target.
struct Conditions {
  bool hasLast = false;
  bool dimAllowed = false;
  bool newSeries = false;
  bool newSweep = false;
  bool overlay = false;
};

TraceRecord* Child(void* sweep, int32_t i);
DisplayTraceSlot* SlotOf(int32_t n);  // nil outside 0 .. 36
Conditions TakeConditions(void* series, void* sweep);
bool TestVavarRuns();
DialogItem* OsciItem(int32_t n);  // nil unless the oscilloscope is open and has the item
bool UsesOffscreen();             // the drawing area draws off screen
int32_t FirstShownScaleIndex();   // the lowest index 1 .. 36 whose "Show" bit is set
void InitModule_DisplayLabels();
// A trace on an X axis of its own (a spectrum over frequencies) while the X window is not fixed:
// the pages are times, which measure nothing on that axis, so it is shown over its whole range.
bool ShownOnOwnAxis(const TraceRecord* trace);
// The X window a trace is drawn in: its own whole range for such a trace, else the page.
void TraceXWindow(void* series, const TraceRecord* trace, double& xMin, double& xMax);

}  // namespace qm::display

// Grid set-up of one trace: erasing, X and Y window, labels and the dimmed previous sweep.
void SetupGrid_76(void* series, void* sweep, TraceRecord* trace, GraphWindow window,
                  bool dimAllowed, bool hasLast, bool newSeries, bool newSweep, bool overlay,
                  bool forceLabels, bool drawingAllowed, bool& labelsRedrawn);
void DrawTraceData_74(void* series, void* sweep, TraceRecord* trace, GraphWindow window,
                      bool dimmed);
void DrawAllTBuffers_77(void* series, void* sweep);
void GetViewportRange_63(int32_t slot, double& bottom, double& top);
void DrawSeparators_64(GraphWindow window, int32_t slot);
void SetScaleAndDrawLabels_75(void* sweep, TraceRecord* trace, int32_t slot, bool labelAll,
                              GraphWindow window);
