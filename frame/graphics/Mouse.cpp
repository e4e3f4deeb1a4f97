#include "Mouse.h"

namespace {
CursorShape Active = 0;
}

CursorShape GetCursorShape_Mouse() {
  // stub: until Mouse is built
  return Active;
}

void SetCursorShape_Mouse(CursorShape shape) {
  // stub: until Mouse is built
  Active = shape <= 4 ? shape : 0;
}

void SetWaitCursor_Mouse() {
  // stub: until Mouse is built
  Active = 1;
}

void SetWaitOrWatchCursor_Mouse() {
  // stub: until Mouse is built
  if (Active != 1 && Active != 2) Active = 1;
}
