#pragma once
// The oscilloscope's operations: redrawing the last display, scaling and paging, the copy of
// the display to the clipboard or a picture file, and the window switch.
#include <cstdint>

struct TraceRecord;

// TRUE when shift was held with the item action being handled.
bool ShiftKey_OsciProcs();
// Refreshes the main menus (the control window calls it when the run state changes).
void UpdateMenus_OsciProcs();
// Redraws the last display from the slots, erasing first.
void DrawLast_OsciProcs();
// The same, reading every sample again from the data file.
void ReloadLast_OsciProcs();
// Shows the replay selection again without running the analysis.
void Repaint_OsciProcs();
// Draws the shown display into the output the drawing area is redirected to.
void DrawToClipboard_OsciProcs();
// Installs the window's copy procedure in the Edit menu.
void SetCopyToClipboard_OsciProcs();
// Execute procedure of "WindowSwitch".
void SwitchToWindow_OsciProcs();
void UpdateOverlays_OsciProcs();

// Scaling.
void ResetX_OsciProcs();
void ResetY_OsciProcs();
// Centres the display of the trace (scale index) on the value.
void SetTraceCenter_OsciProcs(TraceRecord* trace, double value, int32_t scaleIndex);
void AutoCenter_OsciProcs();
// Shows the trace from minimum to maximum with 5% margins, in all three Y modes at once.
void SetTraceMinMax_OsciProcs(TraceRecord* trace, double maximum, double minimum,
                              int32_t scaleIndex);
void AutoYScaleSweep_OsciProcs();
void AutoYScaleSeries_OsciProcs();

// Paging.
void SetPage_OsciProcs();
void MoveLeft_OsciProcs();
void MoveRight_OsciProcs();

namespace qm {
// The clock and the pause of the page arrows while they repeat; tests replace them to run a
// held arrow without waiting.
using OsciClockProc = double (*)();
using OsciPauseProc = void (*)();
extern OsciClockProc OsciPageClock;
extern OsciPauseProc OsciPagePause;
}  // namespace qm
