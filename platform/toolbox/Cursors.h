#pragma once
// The pointer: cursor shapes (standard ones and numbered pictures), show/hide nesting, the
// button and the position. Where the window system refuses to move the pointer (or there is
// no display) a virtual pointer keeps the position the program set.
#include <cstdint>

#include "DrawTypes.h"

namespace qm::platform {

enum class StandardCursor : uint8_t { Arrow, IBeam, Cross, Watch };

void SetStandardCursor(StandardCursor c);
// Numbered cursor pictures: 3000-3007 wait frames, 4000-4007 watch frames, 5002 text cursor,
// 5003-5005 crosses, 5010 help arrow.
bool CursorNumberExists(int32_t id);
bool SetNumberedCursor(int32_t id);           // FALSE (nothing changes) when there is no such number
int32_t ShownCursorNumber();                   // the number shown, or -1 for a standard cursor
StandardCursor ShownStandardCursor();

void ShowPointer();                            // undoes one HidePointer
void HidePointer();
int32_t PointerHideLevel();                    // 0 when visible

bool PointerButtonDown();
Point PointerLocation();                       // global
void WarpPointer(Point global);
// Tells the pointer state what an input event reported (position and button).
void NotePointer(Point global, bool buttonDown);

}  // namespace qm::platform
