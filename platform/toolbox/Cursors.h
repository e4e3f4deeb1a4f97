#pragma once
// The pointer: cursor shapes (standard ones and numbered pictures), show/hide nesting, the
// button and the position. Where the window system refuses to move the pointer (or there is
// no display) a virtual pointer keeps the position the program set.
#include <cstdint>
#include <vector>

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
Point PointerLocation();                       // global; asks the window system
// Where the pointer was when the program last learned it (an input event or an asked
// location): no round trip to the window system, for events made up without input.
Point KnownPointerLocation();
// How often the pointer or the keyboard state was asked of the window system (tests).
uint64_t WindowSystemQueries();
void CountWindowSystemQuery();
void WarpPointer(Point global);
// Tells the pointer state what an input event reported (position and button).
void NotePointer(Point global, bool buttonDown);

// A scripted pointer, so that loops holding the mouse run headless with given movements. While
// a script is set, the pointer's place, its button and the held modifier keys are those of the
// sample taken last (before the first, the pointer stays where it was with the button down): SamplePointer takes the next sample (a relative sample moves the pointer
// from where it is now) and returns the place; the other reads take nothing. When the samples
// have run out, the next sample read leaves the pointer where it is with the button up.
// Warping moves the scripted pointer.
struct PointerSample {
  Point where;               // global, or the movement for a relative sample
  bool down = true;          // the button is held
  uint16_t modifiers = 0;    // held modifier keys (the event modifier bits)
  bool relative = false;
};
void ScriptPointer(const std::vector<PointerSample>& samples);
void ClearPointerScript();
bool PointerScripted();
// The pointer's place, taking the next scripted sample first when there is one.
Point SamplePointer();
// The modifiers of the scripted pointer; FALSE while no script is set.
bool ScriptedModifiers(uint16_t& modifiers);

}  // namespace qm::platform
