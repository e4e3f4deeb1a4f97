#pragma once
// The cursor shape the user sees (only what the file layer calls so far).

#include <cstdint>

// 0 arrow, 1 wait (animated), 2 watch (animated), 3 edit, 4 cross.
using CursorShape = uint8_t;

CursorShape GetCursorShape_Mouse();
void SetCursorShape_Mouse(CursorShape shape);
void SetWaitCursor_Mouse();
// Turns the wait (or watch) cursor one step when it is the cursor shown.
void SetWaitOrWatchCursor_Mouse();
