#include "CursorUt.h"

CursorFlags Flags_CursorUt = {};

// stub: until CursorUt is built
void MoveLeftBoundLeft_CursorUt() {}
// stub: until CursorUt is built
void MoveLeftBoundRight_CursorUt() {}
// stub: until CursorUt is built
void MoveRightBoundLeft_CursorUt() {}
// stub: until CursorUt is built
void MoveRightBoundRight_CursorUt() {}
// stub: until CursorUt is built
void ToNotebook_CursorUt() {}
// stub: until CursorUt is built
void HandleMouseClick_CursorUt() {}

bool GetTrace_CursorUt() {
  // stub: until CursorUt is built (every shown sweep has a trace to work on)
  return true;
}

// stub: until CursorUt is built
void ResetMeasure_CursorUt() {}
// stub: until CursorUt is built
void ShowCursors_CursorUt(bool) {}
// stub: until CursorUt is built
void UpdateCursors_CursorUt() {}

void ResetCursorPropertiesProc_CursorUt() {
  // stub: until CursorUt is built (the default provider needs no installing yet)
  Flags_CursorUt.WholeTrace = false;
}

void InitModule_CursorUt() { Flags_CursorUt = {}; }
