// console/ANSIEvents.cpp
#include "ANSIEvents.h"

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Cursors.h"
#include "Graphics.h"
#include "MacEnv.h"
#include "Menus.h"
#include "ModMenus.h"
#include "ModWindow.h"
#include "Mouse.h"
#include "ScrollBars.h"
#include "Windows.h"

namespace pf = qm::platform;

// Turns platform events into key codes for terminals. NextEvent_ANSIEvents replays a pushed-back
// event if there is one, otherwise fetches into theEvent_MacEnv and offers the event first to
// HandleUserEvent_8 (content clicks, keys, updates, activation), then to HandleSystemEvent_6 (menu
// bar, window frames, windows behind). Window codes pass through ProcessUserProc_5, which may run
// a terminal's callback and reduce the code to 1. The last reported code is kept between reads and
// steers click counting, dragging and push-back.
bool Again_ANSIEvents = false;
KeyCode AgainKey_ANSIEvents = 0;
uint8_t AgainCharacter_ANSIEvents = 0;
ModifierSet AgainModifiers_ANSIEvents = 0;
bool Dragging_ANSIEvents = false;
pf::Window* FoundWindow_ANSIEvents = nullptr;

namespace {

// Every event but key up.
constexpr uint16_t kFetchMask = 0xFFEF;
// A count and not a flag, so that nested holds end only with the last of them.
int32_t inputHeld_ = 0;  // HoldInput_ANSIEvents that hold, alive

// What a read takes: everything but key releases; while input is held, none of the input.
uint16_t FetchMask() {
  // The peek and the fetch share this mask, so a poll does not announce input that a read would
  // then refuse.
  return inputHeld_ > 0 ? uint16_t(kFetchMask & ~kInputEvents_ANSIEvents) : kFetchMask;
}

bool IsAppWindow_9(const pf::Window* w) {
  return w != nullptr &&
         (w->kind() == pf::kApplicationWindowKind || w->kind() == pf::kDialogWindowKind);
}

}  // namespace

// inputHeld_ is left alone: it belongs to the HoldInput_ANSIEvents objects still alive, whose
// destructors would otherwise take it below zero.
void InitModule_ANSIEvents() {
  Again_ANSIEvents = false;
  AgainKey_ANSIEvents = 0;
  AgainCharacter_ANSIEvents = 0;
  AgainModifiers_ANSIEvents = 0;
  Dragging_ANSIEvents = false;
  FoundWindow_ANSIEvents = nullptr;
  LastKeyCode_ANSIBase = 0;
  LastCharacter_ANSIBase = 0;
  LastModifiers_ANSIBase = 0;
}

// The platform fetch: TRUE for an event meant for the program's terminals. Menu-bar clicks and
// command keys are dispatched to the menu table here, before they are reported.
static bool MacNextEvent_10(uint16_t mask, int32_t sleep, pf::Event& ev, ModifierSet& modifiers) {
  // Neither here nor for an event that is not reported is modifiers written, so the caller must
  // set it beforehand.
  if (!pf::FetchEvent(mask, sleep, ev)) return false;
  bool user = false;
  switch (ev.kind) {
    case pf::kEventMouseDown: {
      pf::Window* w = nullptr;
      // A press in a window's frame leaves user false; the event stays in ev, where
      // HandleSystemEvent_6 picks it up.
      const pf::WindowPart part = pf::FindWindowPart(ev.where, w);
      if (part == pf::WindowPart::Content) {
        user = true;
      } else if (part == pf::WindowPart::MenuBar) {
        ProcessMenuCommand_ModMenus(pf::TrackMenuBar(ev.where));
        user = true;
      }
      break;
    }
    case pf::kEventKeyDown:
    case pf::kEventAutoKey:
      // A held command key repeats its key code but never its menu command.
      if ((ev.modifiers & pf::kModCommand) != 0 && ev.kind == pf::kEventKeyDown)
        ProcessMenuKey_ModMenus(char(pf::EventCharacter(ev)));
      user = true;
      break;
    case pf::kEventUpdate: {
      pf::Window* w = pf::EventWindow(ev);
      if (IsAppWindow_9(w)) {
        // The update region is cleared at once; the redraw follows through code '6'.
        user = !w->beginUpdate().empty();
        // Called even when the region was empty, so that beginUpdate is always paired; an empty
        // region is not reported.
        w->endUpdate();
      }
      break;
    }
    case pf::kEventActivate:
      user = IsAppWindow_9(pf::EventWindow(ev));
      break;
    case pf::kEventSuspendResume:
      // Bit 0 set means that the program comes to the front. The flag must be set before the event
      // is reported, because the handling of code 62 reads it.
      gInBackground_MacEnv = (ev.message & 1) == 0;
      user = true;
      break;
    case pf::kEventHighLevel:
      // The handlers the program installed at start-up; without one a quit request still
      // reaches the quit procedure.
      if (!pf::DispatchHighLevelEvent(ev) && ev.message == pf::kQuitRequest &&
          QuitProc_MacEnv != nullptr)
        QuitProc_MacEnv();
      break;
    default:
      break;
  }
  // The high byte has the layout of ModifierSet: 0x0300 becomes 3, command and shift.
  if (user) modifiers = ModifierSet(ev.modifiers >> 8);
  return user;
}

namespace {
// The arrow keys, by their virtual key or by the control character (28-31) they type.
bool ArrowKey(uint8_t vk, uint8_t c, KeyCode& key) {
  // The virtual key decides first, the character only for other keys. When neither matches, key is
  // left untouched and the caller goes on with its own cases.
  switch (vk) {
    case 0x7B: key = 5; return true;
    case 0x7C: key = 6; return true;
    case 0x7D: key = 4; return true;
    case 0x7E: key = 3; return true;
    default: break;
  }
  switch (c) {
    case 28: key = 5; return true;
    case 29: key = 6; return true;
    case 30: key = 3; return true;
    case 31: key = 4; return true;
    default: return false;
  }
}
}  // namespace

// The order of the tests decides: command, control with a digit, the keypad as text, special keys,
// arrows, then plain characters. character is set only together with key 2 and is 0 for every
// other code.
void TranslateCharacterCode_ANSIEvents(const pf::Event& event, bool applicationMode, KeyCode& key,
                                       uint8_t& character) {
  const uint8_t c = pf::EventCharacter(event);
  const uint8_t vk = pf::EventVirtualKey(event);
  character = 0;
  // Each path in here returns, so a key pressed with command never arrives as text.
  if ((event.modifiers & pf::kModCommand) != 0) {
    if (vk == 0x33) {
      key = 47;
      return;
    }
    if (ArrowKey(vk, c, key)) return;
    switch (c) {
      case '/':
      case '?': key = 44; return;
      default: key = 61; return;
    }
  }
  if ((event.modifiers & pf::kModControl) != 0) {
    if (c >= '1' && c <= '9') {
      // '1' (49) gives 25 and '9' (57) gives 33, the codes of the special keys 0x7A to 0x65 below.
      // '0' needs its own case, since the formula would give 24, the code of keypad key 0x43.
      key = KeyCode(c - 24);
      return;
    }
    if (c == '0') {
      key = 34;
      return;
    }
  }
  // Must come before the table below, which lists the same keypad keys with codes of their own.
  // Key 0x53 typing '1' gives key 2 with '1' here, but key 8 in application mode.
  if (!applicationMode) {
    switch (vk) {
      case 0x43: case 0x45: case 0x47: case 0x4B: case 0x4E: case 0x51:
      case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
      case 0x5B: case 0x5C:
        key = 2;
        character = c;
        return;
      case 0x41:
        key = 2;
        character = '.';
        return;
      case 0x4C:
        key = 2;
        character = 13;
        return;
      default: break;
    }
  }
  switch (vk) {
    case 0x33: key = 46; return;
    case 0x34: key = 17; return;
    case 0x35: key = 2; character = 27; return;
    case 0x41: key = 20; return;
    case 0x43: key = 24; return;
    case 0x45: key = 19; return;
    case 0x47: key = 21; return;
    case 0x4B: key = 23; return;
    // The same code as 0x34, so a reader cannot tell these two keys apart in application mode.
    case 0x4C: key = 17; return;
    case 0x4E: key = 18; return;
    case 0x51: key = 22; return;
    case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
      // 0x52 gives 7 and 0x59 gives 14; the next two cases continue with 15 and 16.
      key = KeyCode(7 + (vk - 0x52));
      return;
    case 0x5B: key = 15; return;
    case 0x5C: key = 16; return;
    case 0x7A: key = 25; return;
    case 0x78: key = 26; return;
    case 0x63: key = 27; return;
    case 0x76: key = 28; return;
    case 0x60: key = 29; return;
    case 0x61: key = 30; return;
    case 0x62: key = 31; return;
    case 0x64: key = 32; return;
    case 0x65: key = 33; return;
    case 0x6D: key = 34; return;
    case 0x67: key = 35; return;
    case 0x6F: key = 36; return;
    case 0x69: key = 37; return;
    case 0x6B: key = 38; return;
    case 0x71: key = 39; return;
    case 0x72: key = 44; return;
    case 0x73: key = 40; return;
    case 0x74: key = 42; return;
    case 0x75: key = 47; return;
    case 0x77: key = 41; return;
    case 0x79:
      key = 43;
      return;
    default: break;
  }
  if (ArrowKey(vk, c, key)) return;
  key = 2;
  character = c;
}

// Reads the keyboard as it is now, not as it was at the last event. Key k is bit k % 8 of byte k /
// 8, so key 55 is bit 7 of byte 6. Only bits 0 to 4 are ever set, without telling left from right.
ModifierSet KeyDown_ANSIEvents() {
  uint8_t map[16] = {};
  pf::ReadKeyboardMap(map);
  auto down = [&](int k) { return (map[k / 8] >> (k % 8)) & 1; };
  ModifierSet m = 0;
  if (down(55)) m |= 1;
  if (down(56)) m |= 2;
  if (down(57)) m |= 4;
  if (down(58)) m |= 8;
  if (down(59)) m |= 16;
  return m;
}

// Answers from a peek, so a reportable event is still there for the next read.
bool EventAvailable_ANSIEvents() {
  pf::Event ev;
  if (!pf::PeekEvent(FetchMask(), ev)) return false;
  switch (ev.kind) {
    case pf::kEventMouseDown: {
      pf::Window* w = nullptr;
      switch (pf::FindWindowPart(ev.where, w)) {
        case pf::WindowPart::MenuBar: case pf::WindowPart::Content: case pf::WindowPart::TitleBar:
        case pf::WindowPart::GrowBox: case pf::WindowPart::CloseBox: case pf::WindowPart::ZoomIn:
        case pf::WindowPart::ZoomOut:
          return true;
        default: break;
      }
      break;
    }
    case pf::kEventKeyDown:
    case pf::kEventAutoKey:
    case pf::kEventSuspendResume:
      return true;
    case pf::kEventUpdate: {
      pf::Window* w = pf::EventWindow(ev);
      // An update counts only while some part of the window can be seen.
      if (IsAppWindow_9(w)) return !w->visibleRegion().empty();
      break;
    }
    case pf::kEventActivate:
      return IsAppWindow_9(pf::EventWindow(ev));
    default: break;
  }
  // Events no terminal will see are taken out of the queue here (high-level ones are handled).
  pf::Event own;
  ModifierSet m = 0;
  return MacNextEvent_10(FetchMask(), 0, own, m);
}

namespace {

// A terminal without a window takes the point as it is. With the content's corner at (100, 40),
// the point h 150, v 90 becomes h 50, v 50.
pf::Point ToWindow(const TerminalRecord* t, pf::Point global) {
  if (t->window == nullptr) return global;
  const pf::Rect c = t->window->contentRect();
  return {global.h - c.left, global.v - c.top};
}

}  // namespace

// The mouse cell of a point in window coordinates; divisions truncate towards zero.
static void ComputeCursorPosition_7(TerminalRecord* t, pf::Point local) {
  // Sizes not yet measured count as 1, which keeps the divisions below from dividing by zero.
  const int32_t lineHeight = t->lineHeight > 0 ? t->lineHeight : 1;
  const int32_t charWidth = t->charWidth > 0 ? t->charWidth : 1;
  const int32_t half = CursorShape_ANSITerm == 2 ? 0 : charWidth / 2;
  t->mouseLine = (local.v - t->textTop) / lineHeight + 1;
  // Half a character is added so that the nearest gap between characters wins: at width 8, offset
  // 11 gives column 2 and offset 12 gives column 3. Cursor shape 2 takes the cell itself.
  t->mouseColumn = (local.h - t->textLeft + half) / charWidth + 1;
}

// Applies a window event to the terminal that owns the window; codes it fully handles become 1.
static void ProcessUserProc_5(TerminalRecord* t, pf::Window* w, KeyCode& key, uint8_t) {
  // The window's owner replaces the reading terminal, so a callback runs for the terminal that the
  // event concerns. A window with another kind of owner leaves the code as it is; a null window
  // means the reading terminal itself.
  if (w != nullptr) {
    void* owner = w->owner();
    if (owner == nullptr || !qm::HasSignature(owner, "ANSI")) return;
    t = static_cast<TerminalRecord*>(owner);
  }
  if (t == nullptr) return;
  switch (key) {
    case 52:
      // Code that runs inside a callback sees 1 as the last code; after a fresh event
      // NextEvent_ANSIEvents then stores the final one.
      LastKeyCode_ANSIBase = 1;
      Show_ScrollBars(t, false);
      break;
    case 53:
      LastKeyCode_ANSIBase = 1;
      Show_ScrollBars(t, true);
      break;
    case 54:
      LastKeyCode_ANSIBase = 1;
      // Without a callback the code stays 54, and the reader has to redraw.
      if (t->updateProc != nullptr) {
        t->updateProc(t);
        key = 1;
      }
      break;
    case 55:
    case 56:
    case 60:
      LastKeyCode_ANSIBase = 1;
      break;
    case 57:
    case 58:
      LastKeyCode_ANSIBase = 1;
      // The scroll bars are fitted first, so the callback finds them at the new size.
      Resize_ScrollBars(t);
      if (t->resizeProc != nullptr) {
        t->resizeProc(t);
        key = 1;
      }
      break;
    case 62:
      LastKeyCode_ANSIBase = 1;
      if (!gInBackground_MacEnv) Show_ScrollBars(t, true);
      break;
    default:
      break;
  }
}

// Returning false hands the event on to HandleSystemEvent_6.
static bool HandleUserEvent_8(TerminalRecord* t, KeyCode& key, uint8_t& character) {
  pf::Event& ev = theEvent_MacEnv;
  // The test is skipped for the second look at a press that brought its window forward: that
  // window was not in front when the button went down and would be refused again.
  if (!ProcessingKeyWindow_ANSITerm && ev.kind == pf::kEventMouseDown) {
    pf::Window* w = nullptr;
    pf::FindWindowPart(ev.where, w);
    FoundWindow_ANSIEvents = w;
    if (w != pf::FrontWindowAtPress(ev)) {
      Dragging_ANSIEvents = false;
      return false;
    }
  }
  // Must be cleared here, or NextEvent_ANSIEvents would go on handling the same event without
  // fetching another.
  ProcessingKeyWindow_ANSITerm = false;
  switch (ev.kind) {
    case pf::kEventMouseDown: {
      if (Track_ScrollBars(t)) {
        key = 1;
        break;
      }
      const pf::Point local = ToWindow(t, ev.where);
      // A press right of the text, beside the vertical bar, is consumed without moving the mouse
      // cell.
      if (t->verticalBar != nullptr && local.h > t->textRect.right) {
        key = 1;
        break;
      }
      ComputeCursorPosition_7(t, local);
      key = 48;
      Dragging_ANSIEvents = true;
      break;
    }
    case pf::kEventKeyDown:
    case pf::kEventAutoKey:
      // A key belongs to no window; this keeps a replay from using the window of an earlier click.
      FoundWindow_ANSIEvents = nullptr;
      TranslateCharacterCode_ANSIEvents(ev, EnableApplicationMode_ANSITerm && t->keypadApplication,
                                        key, character);
      break;
    case pf::kEventUpdate:
      key = 54;
      FoundWindow_ANSIEvents = pf::EventWindow(ev);
      // Tells the reader whether its own window (1) or another one (0) needs the redraw.
      character = FoundWindow_ANSIEvents == t->window ? 1 : 0;
      t->changed = true;
      ProcessUserProc_5(t, FoundWindow_ANSIEvents, key, character);
      break;
    case pf::kEventActivate:
      FoundWindow_ANSIEvents = pf::EventWindow(ev);
      if ((ev.modifiers & pf::kModActivate) != 0) {
        key = 53;
        // The cursor is that of the reading terminal, while the scroll bars in ProcessUserProc_5
        // are those of the event's window.
        CursorShow_ANSITerm(t);
      } else {
        key = 52;
        CursorHide_ANSITerm(t);
      }
      ProcessUserProc_5(t, FoundWindow_ANSIEvents, key, character);
      break;
    case pf::kEventSuspendResume:
      key = 62;
      if (gInBackground_MacEnv) {
        CursorHide_ANSITerm(t);
      } else {
        GetHiliteColor_Graphics();
        SetCursorShape_Mouse(GetCursorShape_Mouse());
      }
      ProcessUserProc_5(t, nullptr, key, character);
      break;
    default:
      return false;
  }
  return true;
}

// Takes button releases and the presses that HandleUserEvent_8 refused. False means that there is
// nothing to report.
static bool HandleSystemEvent_6(TerminalRecord* t, KeyCode& key, uint8_t& character) {
  pf::Event& ev = theEvent_MacEnv;
  if (ev.kind == pf::kEventMouseUp) {
    Dragging_ANSIEvents = false;
    // The double-click time runs from the release, so a long press does not use it up.
    t->doubleClickDeadline = ev.when + pf::DoubleClickTicks();
    return false;
  }
  if (ev.kind != pf::kEventMouseDown) return false;
  pf::Window* w = nullptr;
  const pf::WindowPart part = pf::FindWindowPart(ev.where, w);
  FoundWindow_ANSIEvents = w;
  // The menu command has already run in MacNextEvent_10; 61 only reports it.
  if (part == pf::WindowPart::MenuBar) {
    key = 61;
    FoundWindow_ANSIEvents = nullptr;
    return true;
  }
  if (w == nullptr) return false;
  // The window in front when the button went down: the window system may have brought the
  // clicked window forward on its own since, which the program does itself for such a click.
  if (w != pf::FrontWindowAtPress(ev) && (ev.modifiers & pf::kModCommand) == 0) {
    DoCursorHide_ANSITerm(t);
    key = 55;
    // The clicked window travels in the event's message, for a reader that handles code 55.
    ev.message = reinterpret_cast<uintptr_t>(w);
    // When set, the next read handles this same press again, now as a click into the content.
    ProcessingKeyWindow_ANSITerm = ReportFrontClick_ANSITerm;
    ProcessUserProc_5(t, w, key, character);
    return true;
  }
  DoCursorHide_ANSITerm(t);
  WindowRecord* own = qm::FindWindowRecord(t->window);
  switch (part) {
    case pf::WindowPart::TitleBar: {
      key = 56;
      // A moved window no longer counts as zoomed, so its next zoom enlarges it instead of
      // restoring it.
      if (own != nullptr) own->zoomed = false;
      const CursorShape saved = GetCursorShape_Mouse();
      SetArrowCursor_Mouse();
      pf::Rect limit = pf::MainScreenRect();
      // Keeps the drag below the menu bar.
      limit.top += pf::MenuBarHeight();
      w->trackDrag(ev.where, limit);
      SetCursorShape_Mouse(saved);
      break;
    }
    case pf::WindowPart::GrowBox: {
      LastKeyCode_ANSIBase = 0;
      const CursorShape saved = GetCursorShape_Mouse();
      SetArrowCursor_Mouse();
      int32_t width = 0, height = 0;
      pf::Rect limits;
      limits.left = 84;
      limits.top = 32;
      limits.right = 32767;
      limits.bottom = 32767;
      const bool grown = w->trackGrow(ev.where, limits, width, height);
      SetCursorShape_Mouse(saved);
      // A press that leaves the size as it was is a click into the content: dialogs draw no
      // grow marker, and their items may reach into the corner (the control window's
      // last-page arrows do).
      if (!grown || (width == 0 && height == 0)) return HandleUserEvent_8(t, key, character);
      key = 58;
      if (own != nullptr) own->zoomed = false;
      w->resize(width, height, true);
      // The rectangle is top, left, bottom, right: the whole content is redrawn, not only the part
      // gained.
      w->invalidate(pf::Rect{0, 0, height, width});
      break;
    }
    case pf::WindowPart::CloseBox:
      // Letting go outside the box cancels. Otherwise 60 only reports the wish; the window is not
      // closed here.
      if (!w->trackCloseBox(ev.where)) return false;
      key = 60;
      ProcessUserProc_5(t, w, key, character);
      return true;
    case pf::WindowPart::ZoomIn:
    case pf::WindowPart::ZoomOut: {
      if (own == nullptr || !own->zoomAllowed) return false;
      LastKeyCode_ANSIBase = 0;
      const CursorShape saved = GetCursorShape_Mouse();
      SetArrowCursor_Mouse();
      const bool confirmed = w->trackZoomBox(ev.where, part);
      SetCursorShape_Mouse(saved);
      if (!confirmed) return false;
      // The same code as for a grow, so the resize callback covers both.
      key = 58;
      Rect r{};
      DoZoom_ModWindow(own->rootViewport, r, !own->zoomed, false);
      break;
    }
    default:
      return false;
  }
  // After a drag, grow or zoom: the terminal re-measures and its window parameters are renewed.
  t->changed = true;
  if (own != nullptr) {
    WindowParameters params{};
    GetWindowParameters_ModWindow(own->rootViewport, params);
  }
  ProcessUserProc_5(t, w, key, character);
  return true;
}

// An object made with false does nothing. The destructor tests the same stored flag, which keeps
// the count balanced.
HoldInput_ANSIEvents::HoldInput_ANSIEvents(bool hold) : hold_(hold) {
  if (hold_) ++inputHeld_;
}
HoldInput_ANSIEvents::~HoldInput_ANSIEvents() {
  if (hold_) --inputHeld_;
}

// True means that key holds something to report, possibly 1 for an event already dealt with. A
// null terminal returns false with the outputs untouched.
bool NextEvent_ANSIEvents(TerminalRecord* t, KeyCode& key, uint8_t& character,
                          ModifierSet& modifiers) {
  if (t == nullptr) return false;
  SavedWorld saved{};
  SetPort_Graphics(t->graphicsWindow, saved);
  key = 0;
  character = 0;
  modifiers = 0;
  // Ends the port on every return below, of which there are many.
  struct Restore {
    TerminalRecord* t;
    SavedWorld& saved;
    ~Restore() { EndPort_Graphics(t->graphicsWindow, saved); }
  } restore{t, saved};

  if (Again_ANSIEvents) {
    // Cleared before the callback runs, so that a read from inside it fetches a new event instead
    // of replaying this one.
    Again_ANSIEvents = false;
    key = AgainKey_ANSIEvents;
    character = AgainCharacter_ANSIEvents;
    modifiers = AgainModifiers_ANSIEvents;
    ProcessUserProc_5(t, FoundWindow_ANSIEvents, key, character);
    return key != 0;
  }

  // When set, theEvent_MacEnv still holds the press that brought the window forward, and nothing
  // is fetched.
  bool user = ProcessingKeyWindow_ANSITerm;
  if (!user) user = MacNextEvent_10(FetchMask(), 1, theEvent_MacEnv, modifiers);
  if (user && HandleUserEvent_8(t, key, character)) {
    if (key != 61) DoCursorHide_ANSITerm(t);
    if (key == 48) {
      // Click counting: both distances must stay below 6 pixels within the double-click time.
      const pf::Event& ev = theEvent_MacEnv;
      // Measured from the last event that HandleUserEvent_8 took, which may have been a key. A
      // distance of 5 still counts, 6 does not.
      const int32_t dh = int32_t(t->lastEventH) - ev.where.h;
      const int32_t dv = int32_t(t->lastEventV) - ev.where.v;
      const bool close = dh > -6 && dh < 6 && dv > -6 && dv < 6;
      if (FoundWindow_ANSIEvents == pf::Window::front() &&
          int32_t(t->doubleClickDeadline - ev.when) > 0 && close) {
        // Reads that report nothing leave the last code alone, so 48 survives the release and the
        // idle reads between two clicks.
        if (LastKeyCode_ANSIBase == 48) {
          key = 49;
          t->doubleClickDeadline = ev.when + pf::DoubleClickTicks();
        } else if (LastKeyCode_ANSIBase == 49) {
          // After 50 neither test matches, so a fourth quick press starts again at 48.
          key = 50;
          t->doubleClickDeadline = 0;
        }
      }
    }
    t->lastEventH = int16_t(theEvent_MacEnv.where.h);
    t->lastEventV = int16_t(theEvent_MacEnv.where.v);
    LastKeyCode_ANSIBase = key;
    LastCharacter_ANSIBase = character;
    LastModifiers_ANSIBase = modifiers;
    return true;
  }
  if (HandleSystemEvent_6(t, key, character)) {
    if (key != 61) DoCursorHide_ANSITerm(t);
    LastKeyCode_ANSIBase = key;
    LastCharacter_ANSIBase = character;
    LastModifiers_ANSIBase = modifiers;
    // Also for a press in the grow box that HandleUserEvent_8 turned into a click: no drag follows
    // it.
    Dragging_ANSIEvents = false;
    return true;
  }
  key = 0;
  character = 0;
  // Only a single click starts a drag; after 49 or 50 the last code no longer matches.
  if (Dragging_ANSIEvents && LastKeyCode_ANSIBase == 48 &&
      FoundWindow_ANSIEvents == pf::Window::front() && FoundWindow_ANSIEvents != nullptr) {
    // Ends the drag even when no release event has been seen.
    if (!pf::PointerButtonDown()) {
      Dragging_ANSIEvents = false;
      return false;
    }
    const pf::Point global =
        theEvent_MacEnv.kind == pf::kEventNull ? pf::PointerLocation() : theEvent_MacEnv.where;
    const int32_t oldLine = t->mouseLine, oldColumn = t->mouseColumn;
    ComputeCursorPosition_7(t, ToWindow(t, global));
    if (t->mouseLine > 1 && t->mouseLine < t->lines && t->mouseLine == oldLine &&
        t->mouseColumn == oldColumn) {
      DoBlinkCursor_ANSITerm(t);
      return false;
    }
    // 51 is deliberately not stored as the last code: the test above needs 48 there, and the drag
    // would end after one report.
    key = 51;
    DoCursorHide_ANSITerm(t);
    return true;
  }
  DoBlinkCursor_ANSITerm(t);
  return false;
}

bool NextEvent_ANSITerm(TerminalRecord* t, KeyCode& key, uint8_t& character,
                        ModifierSet& modifiers) {
  return NextEvent_ANSIEvents(t, key, character, modifiers);
}

// Blocks until there is an event. When the program is terminating it can return with key 0, which
// callers must expect.
void Input_ANSITerm(TerminalRecord* t, KeyCode& key, uint8_t& character) {
  key = 0;
  character = 0;
  if (t == nullptr) return;
  Update_ANSITerm(t);
  // A pushed-back event returns at once, so the cursor is not shown for it.
  if (!Again_ANSIEvents && t->cursorEnabled) CursorShow_ANSITerm(t);
  ModifierSet modifiers = 0;
  while (!NextEvent_ANSIEvents(t, key, character, modifiers) && !Terminated_MacEnv) {
  }
}

bool Poll_ANSITerm(TerminalRecord*) {
  // The flags come first because EventAvailable_ANSIEvents can take events out of the queue and
  // handle them.
  return ProcessingKeyWindow_ANSITerm || Again_ANSIEvents || EventAvailable_ANSIEvents();
}

// Holds one event: a second call before the next read does not queue another.
void ReadAgain_ANSITerm(TerminalRecord*) {
  Again_ANSIEvents = true;
  AgainKey_ANSIEvents = LastKeyCode_ANSIBase;
  AgainCharacter_ANSIEvents = LastCharacter_ANSIBase;
  AgainModifiers_ANSIEvents = LastModifiers_ANSIBase;
}

void Flush_ANSITerm() {
  // After an update the stored state is kept, so a pushed-back redraw survives the flush; the
  // queue is emptied either way.
  if (LastKeyCode_ANSIBase != 54) {
    ProcessingKeyWindow_ANSITerm = false;
    Again_ANSIEvents = false;
    FoundWindow_ANSIEvents = nullptr;
    LastKeyCode_ANSIBase = 0;
    LastCharacter_ANSIBase = 0;
  }
  pf::DiscardEvents(pf::kAllEvents, 0);
}

pf::Window* ActiveWindow_ANSITerm() {
  const KeyCode k = LastKeyCode_ANSIBase;
  // Menu choices (61) and switching programs (62) name no window. Nor does an event that a
  // callback reduced to 1.
  if ((k >= 48 && k <= 58) || k == 60) return FoundWindow_ANSIEvents;
  return nullptr;
}

ModifierSet KeyDown_ANSITerm() { return KeyDown_ANSIEvents(); }
