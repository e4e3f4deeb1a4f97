/*
 * Shows the cursor shapes the program asks for and turns pointer positions into a viewport's world
 * coordinates. The shape setters record their choice in ActiveCursor_7, which SetCursorShape_Mouse
 * uses to skip a repeated request and the animated shapes use to tell a fresh start from a further
 * step. Wait and watch keep separate frame numbers but share one time limit, NextFrameTime. Both
 * reading functions pass a global point to Locate_2 and differ in its source: the pointer as it is
 * now, or the current event.
 */
#include "Mouse.h"

#include "Cursors.h"
#include "Events.h"
#include "MacEnv.h"
#include "RealTime.h"

namespace qp = qm::platform;

CursorShape ActiveCursor_7 = 0;
bool ShowHelp_8 = false;

namespace {

int32_t CrossNo = 5003;
int32_t WatchFrameNo = 4000;
int32_t WaitFrameNo = 3000;
double NextFrameTime = 0;
double NextCrossTime = 0;

constexpr int32_t kEditCursor = 5002;
constexpr int32_t kFirstCross = 5003;
constexpr int32_t kHelpArrow = 5010;

MouseButtons FromModifiers_1(uint16_t mods) {
  MouseButtons b = 0;
  if (mods & qp::kModCommand) b += 32;
  if (mods & (qp::kModShift | qp::kModRightShift)) b += 2;
  if (mods & qp::kModCapsLock) b += 4;
  if (mods & (qp::kModOption | qp::kModRightOption)) b += 8;
  if (mods & (qp::kModControl | qp::kModRightControl)) b += 16;
  // A press without modifiers gives 1, which keeps 0 free for "button up". Shift with command
  // gives 2 + 32 = 34.
  return b == 0 ? 1 : b;
}

// `port` turns the global point into window pixels and `scale` turns those into world coordinates.
// The port is made current for the conversion and the earlier one restored. x and y are set even
// when the point lies outside.
bool Locate_2(GraphWindow port, GraphWindow scale, qp::Point global, double& x, double& y) {
  qp::DrawPort* saved = qp::CurrentPort();
  qp::DrawPort* p = port->window;
  if (p != nullptr) qp::SetCurrentPort(p);
  const qp::Point local = p != nullptr ? p->globalToLocal(global) : global;
  // Inverts pixel = (world + offset) * factor: with xFactor = 10 and xOffset = 2, pixel 50 gives
  // 50 / 10 - 2 = 3.
  x = local.h / scale->xFactor - scale->xOffset;
  y = local.v / scale->yFactor - scale->yOffset;
  const bool inside = scale->left < local.h && local.h < scale->right && scale->top < local.v &&
                      local.v < scale->bottom;
  qp::SetCurrentPort(saved);
  return inside;
}

}  // namespace

void Initialize_Mouse() {
  CrossNo = kFirstCross;
  WatchFrameNo = 4000;
  WaitFrameNo = 3000;
  NextFrameTime = 0;
  NextCrossTime = 0;
  ActiveCursor_7 = 0;
  qp::SetStandardCursor(qp::StandardCursor::Arrow);
  SetArrowCursor_Mouse();
}

CursorShape GetCursorShape_Mouse() { return ActiveCursor_7; }

void SetCursorShape_Mouse(CursorShape shape) {
  // Asking for the shape already shown does nothing, so an animation advances only through direct
  // calls of its own setter.
  if (shape == ActiveCursor_7) return;
  switch (shape) {
    case 1: SetWaitCursor_Mouse(); break;
    case 2: SetWatchCursor_Mouse(); break;
    case 3: SetEditCursor_Mouse(); break;
    case 4: SetCrossCursor_Mouse(); break;
    default: SetArrowCursor_Mouse(); break;
  }
}

void SetArrowCursor_Mouse() {
  ActiveCursor_7 = 0;
  // Falls through to the standard arrow when the help cursor cannot be set.
  if (ShowHelp_8 && qp::SetNumberedCursor(kHelpArrow)) return;
  qp::SetStandardCursor(qp::StandardCursor::Arrow);
}

void SetEditCursor_Mouse() {
  if (!qp::SetNumberedCursor(kEditCursor)) qp::SetStandardCursor(qp::StandardCursor::IBeam);
  ActiveCursor_7 = 3;
}

void SetCrossCursor_Mouse() {
  if (!qp::SetNumberedCursor(CrossNo)) qp::SetStandardCursor(qp::StandardCursor::Cross);
  ActiveCursor_7 = 4;
}

// Without `step`, picks cross n counted from 0, so n = 2 selects 5005. With `step`, goes on to the
// next cross at most twice a second; a call that comes too early changes nothing, not even the
// shape.
void SelectCrossCursor_Mouse(int32_t n, bool step) {
  if (!step) {
    CrossNo = kFirstCross + n;
  } else {
    const double now = GetTime_RealTime();
    if (!(now > NextCrossTime)) return;
    NextCrossTime = now + 0.5;
    CrossNo += 1;
  }
  // Past the last existing cursor the choice wraps to the first cross.
  if (!qp::CursorNumberExists(CrossNo)) CrossNo = kFirstCross;
  SetCrossCursor_Mouse();
}

// Coming from another shape it starts at frame 3000 at once; after that it advances only when the
// second is up. A first call at 10.0 sets the limit to 11.0, a call at 10.4 returns, and one at
// 11.2 shows 3001 and sets 12.2. Frames run from 3000 to 3007.
void SetWaitCursor_Mouse() {
  const double now = GetTime_RealTime();
  if (ActiveCursor_7 != 1)
    WaitFrameNo = 3000;
  else if (now >= NextFrameTime)
    WaitFrameNo += 1;
  else
    return;
  if (WaitFrameNo >= 3008) WaitFrameNo = 3000;
  qp::SetNumberedCursor(WaitFrameNo);
  ActiveCursor_7 = 1;
  NextFrameTime = now + 1.0;
}

// Unlike the wait cursor it resumes where it left off: coming from another shape before the limit,
// it shows the last frame again without advancing.
void SetWatchCursor_Mouse() {
  const double now = GetTime_RealTime();
  if (now >= NextFrameTime)
    WatchFrameNo += 1;
  else if (ActiveCursor_7 == 2)
    return;
  if (WatchFrameNo > 4007) WatchFrameNo = 4000;
  qp::SetNumberedCursor(WatchFrameNo);
  ActiveCursor_7 = 2;
  NextFrameTime = now + 1.0;
}

void SetWaitOrWatchCursor_Mouse() {
  if (ActiveCursor_7 == 2)
    SetWatchCursor_Mouse();
  else
    SetWaitCursor_Mouse();
}

void SetHelpCursor_Mouse(bool on) {
  if (on == ShowHelp_8) return;
  ShowHelp_8 = on;
  // Redraws only when the arrow is showing; for other shapes the flag takes effect the next time
  // the arrow is set.
  if (ActiveCursor_7 == 0) SetArrowCursor_Mouse();
}

void Show_Mouse() { qp::ShowPointer(); }
void Hide_Mouse() { qp::HidePointer(); }

bool ButtonDown_Mouse() { return qp::PointerButtonDown(); }

void WaitButtonUp_Mouse() {
  // Runs the toolkit so that the release can arrive; no event is taken from the queue.
  qp::Event ev;
  while (qp::PointerButtonDown()) qp::PeekEvent(0, ev);
}

bool Read_Mouse(GraphWindow port, GraphWindow scale, double& x, double& y, MouseButtons& buttons) {
  if (port == nullptr || scale == nullptr) return false;
  // An offscreen viewport draws into an image with no place on the screen, so its parent's port
  // locates the pointer.
  if (port->offscreen && port->parent != nullptr) port = port->parent;
  buttons = qp::PointerButtonDown() ? FromModifiers_1(qp::CurrentModifiers()) : 0;
  return Locate_2(port, scale, qp::PointerLocation(), x, y);
}

bool ReadEvent_Mouse(GraphWindow port, GraphWindow scale, double& x, double& y,
                     MouseButtons& buttons) {
  if (port == nullptr || scale == nullptr) return false;
  if (port->offscreen && port->parent != nullptr) port = port->parent;
  if (scale->offscreen && scale->parent != nullptr) scale = scale->parent;
  buttons = 0;
  // Without a mouse-down event `buttons` is 0 and x and y keep their earlier values.
  if (theEvent_MacEnv.kind != qp::kEventMouseDown) return false;
  buttons = FromModifiers_1(theEvent_MacEnv.modifiers);
  // Uses the position stored in the event, so a pointer moved since the click does not matter.
  return Locate_2(port, scale, theEvent_MacEnv.where, x, y);
}

int32_t qm::CrossCursorNumber() { return CrossNo; }
int32_t qm::WaitFrame() { return WaitFrameNo; }
int32_t qm::WatchFrame() { return WatchFrameNo; }
