#pragma once
// The cursor the user sees (arrow, animated wait and watch, text, crosses, help arrow) and the
// mouse read in a viewport's world coordinates. The wait and watch animations advance by at
// most one frame per second however often they are called.
#include <cstdint>

#include "Graphics.h"

// 0 arrow, 1 wait (animated), 2 watch (animated), 3 edit, 4 cross.
using CursorShape = uint8_t;
// 0 button up; else 1 (no modifier) or the sum of 2 shift, 4 caps lock, 8 option, 16 control,
// 32 command.
using MouseButtons = uint16_t;

extern CursorShape ActiveCursor_7;
extern bool ShowHelp_8;

void Initialize_Mouse();
CursorShape GetCursorShape_Mouse();
void SetCursorShape_Mouse(CursorShape shape);
void SetArrowCursor_Mouse();
void SetEditCursor_Mouse();
void SetCrossCursor_Mouse();
void SelectCrossCursor_Mouse(int32_t n, bool step);
void SetWaitCursor_Mouse();
void SetWatchCursor_Mouse();
void SetWaitOrWatchCursor_Mouse();
void SetHelpCursor_Mouse(bool on);
void Show_Mouse();
void Hide_Mouse();
bool ButtonDown_Mouse();
void WaitButtonUp_Mouse();
// TRUE when the mouse lies strictly inside the scale viewport.
bool Read_Mouse(GraphWindow port, GraphWindow scale, double& x, double& y, MouseButtons& buttons);
bool ReadEvent_Mouse(GraphWindow port, GraphWindow scale, double& x, double& y,
                     MouseButtons& buttons);

namespace qm {
// The cursor number shown for the cross cursor (5003 upwards) and the animation frames.
int32_t CrossCursorNumber();
int32_t WaitFrame();
int32_t WatchFrame();
}  // namespace qm
