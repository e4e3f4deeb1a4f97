// console/ANSIEvents.cpp
#include "ANSIEvents.h"

#include "MacEnv.h"
#include "Menus.h"
#include "ModMenus.h"
#include "Windows.h"

namespace pf = qm::platform;

bool Again_ANSIEvents = false;
KeyCode AgainKey_ANSIEvents = 0;
uint8_t AgainCharacter_ANSIEvents = 0;
ModifierSet AgainModifiers_ANSIEvents = 0;
bool Dragging_ANSIEvents = false;
pf::Window* FoundWindow_ANSIEvents = nullptr;

namespace {

// Every event but key up.
constexpr uint16_t kFetchMask = 0xFFEF;

bool IsAppWindow_9(const pf::Window* w) {
  return w != nullptr &&
         (w->kind() == pf::kApplicationWindowKind || w->kind() == pf::kDialogWindowKind);
}

}  // namespace

// The platform fetch: TRUE for an event meant for the program's terminals. Menu-bar clicks and
// command keys are dispatched to the menu table here, before they are reported.
static bool MacNextEvent_10(uint16_t mask, int32_t sleep, pf::Event& ev, ModifierSet& modifiers) {
  if (!pf::FetchEvent(mask, sleep, ev)) return false;
  bool user = false;
  switch (ev.kind) {
    case pf::kEventMouseDown: {
      pf::Window* w = nullptr;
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
        w->endUpdate();
      }
      break;
    }
    case pf::kEventActivate:
      user = IsAppWindow_9(pf::EventWindow(ev));
      break;
    case pf::kEventSuspendResume:
      gInBackground_MacEnv = (ev.message & 1) == 0;
      user = true;
      break;
    case pf::kEventHighLevel:
      if (ev.message == pf::kQuitRequest && QuitProc_MacEnv != nullptr) QuitProc_MacEnv();
      break;
    default:
      break;
  }
  if (user) modifiers = ModifierSet(ev.modifiers >> 8);
  return user;
}

void TranslateCharacterCode_ANSIEvents(const pf::Event& event, bool applicationMode, KeyCode& key,
                                       uint8_t& character) {
  const uint8_t c = pf::EventCharacter(event);
  const uint8_t vk = pf::EventVirtualKey(event);
  character = 0;
  if ((event.modifiers & pf::kModCommand) != 0) {
    switch (vk) {
      case 0x33: key = 47; return;
      case 0x7B: key = 5; return;
      case 0x7C: key = 6; return;
      case 0x7D: key = 4; return;
      case 0x7E: key = 3; return;
      default: break;
    }
    switch (c) {
      case 28: key = 5; return;
      case 29: key = 6; return;
      case 30: key = 3; return;
      case 31: key = 4; return;
      case '/':
      case '?': key = 44; return;
      default: key = 61; return;
    }
  }
  if ((event.modifiers & pf::kModControl) != 0) {
    if (c >= '1' && c <= '9') {
      key = KeyCode(c - 24);
      return;
    }
    if (c == '0') {
      key = 34;
      return;
    }
  }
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
    case 0x4C: key = 17; return;
    case 0x4E: key = 18; return;
    case 0x51: key = 22; return;
    case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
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
    case 0x79: key = 43; return;
    case 0x7B: key = 5; return;
    case 0x7C: key = 6; return;
    case 0x7D: key = 4; return;
    case 0x7E: key = 3; return;
    default: break;
  }
  switch (c) {
    case 28: key = 5; return;
    case 29: key = 6; return;
    case 30: key = 3; return;
    case 31: key = 4; return;
    default: break;
  }
  key = 2;
  character = c;
}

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

bool EventAvailable_ANSIEvents() {
  pf::Event ev;
  if (!pf::PeekEvent(kFetchMask, ev)) return false;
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
  return MacNextEvent_10(kFetchMask, 0, own, m);
}
