#pragma once
// The cursors of the oscilloscope: the analysis cursors (two vertical lines that edit the bounds
// of the active analysis function), measure (a crosshair reading X and Y), scan (a marker that
// steps from sample to sample), the bound buttons that move them, and the rubber-band zoom of a
// drag with no mode on.
#include <cstdint>

// The pointer modes of the oscilloscope. At most one of AnalysisCursors, Measure and Scan is
// set after a mode change; WholeTrace tells that the active function's bounds cannot move.
struct CursorFlags {
  bool AnalysisCursors;
  bool WholeTrace;
  bool Measure;
  bool Scan;
};
extern CursorFlags Flags_CursorUt;

// What a cursor provider hands to the cursors.
using CursorProc = void (*)();
struct CursorProperties {
  double* LeftBound;      // fractions of the relevant segment or trace: 0 its start, 1 its end
  double* RightBound;
  int32_t* SegOffset;     // added to the channel's relevant segment number
  CursorProc UpdateBounds;   // after the bounds were written back
  CursorProc UpdateMeasure;  // after every measure step
  CursorProc Notification;   // when the provider is replaced
  CursorProc ToNotebook;     // the "ToNotebook" button
  char ButtonText[81];
  int32_t TraceCount;     // 1 .. 32, or 33 .. 36 for a trace buffer
  double CursorOffset;    // X added to every bound position
};
// FALSE: nothing to edit.
using CursorPropertiesProc = bool (*)(CursorProperties& properties);

// The crosshair or marker position (window coordinates) and the differences of the last
// measure drag.
extern double MeasureXpos_CursorUt;
extern double MeasureYpos_CursorUt;
extern double MeasuredX_CursorUt;
extern double MeasuredY_CursorUt;

// Execute procedures of the bound buttons and of the drawing area.
void MoveLeftBoundLeft_CursorUt();
void MoveLeftBoundRight_CursorUt();
void MoveRightBoundLeft_CursorUt();
void MoveRightBoundRight_CursorUt();
void ToNotebook_CursorUt();
void HandleMouseClick_CursorUt();

// TRUE when there is a trace to put cursors on; otherwise writes why not.
bool GetTrace_CursorUt();
void ResetMeasure_CursorUt();
// Shows the current mode's cursor; fromAnalysis tells that the analysis window asks.
void ShowCursors_CursorUt(bool fromAnalysis);
void UpdateCursors_CursorUt();
void SetCursorPropertiesProc_CursorUt(CursorPropertiesProc provider);
// Binds the cursors back to the active analysis function and clears the whole-trace flag.
void ResetCursorPropertiesProc_CursorUt();
// The default provider: the active analysis function.
bool SetOnlineCursorProperties_CursorUt(CursorProperties& properties);
void DefaultToNotebook_CursorUt();
void DefaultUpdateMeasure_CursorUt();
void DefaultNotification_CursorUt();

// Module initialisation, in the fixed start-up order.
void InitModule_CursorUt();

namespace qm::cursor {
// The program clock of the drags (click length, edge steps); tests replace it.
using ClockProc = double (*)();
extern ClockProc Clock;
// The scan marker's sample index, the working bounds and the last measure reading.
int32_t ScanIndex();
double LeftBound();
double RightBound();
const char* NotebookText();
}  // namespace qm::cursor
