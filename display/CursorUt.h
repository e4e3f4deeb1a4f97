#pragma once
// The cursors of the oscilloscope: the analysis cursors, measure and scan, and the bound
// buttons that move them.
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
void ShowCursors_CursorUt(bool show);
void UpdateCursors_CursorUt();
// Binds the cursors back to the active analysis function and clears the whole-trace flag.
void ResetCursorPropertiesProc_CursorUt();

// Module initialisation, in the fixed start-up order.
void InitModule_CursorUt();
