#include "Events.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "AppRuntime.h"
#include "Cursors.h"
#include "MacRoman.h"
#include "MacRomanQt.h"
#include "SysPlatform.h"
#include "WindowsQt.h"

namespace qm::platform {

namespace {

std::deque<Event> gQueue;
std::deque<Event> gActivates;       // due before everything else
uint8_t gKeyMap[16] = {};
bool gRightShift = false, gRightOption = false, gRightControl = false;
std::vector<std::string> gDocuments;
bool gHooked = false;
bool gWasActive = false;
// What the queue last told the program: resumed (in the foreground) or suspended.
bool gReportedActive = true;
// Which window a press went into is decided by the front window when the button went down.
// The window system brings a clicked window forward on its own: on X11 the toolkit asks for it
// right after a press into a window of another, a click-to-focus window manager does it before
// it hands the press on. A window it activated, the window in front before, and when: a press
// into that window that follows at once is the one that brought it forward. A press into a
// window behind, whose activation is still to come, is noted so that activation is not taken
// for one of its own.
struct SystemActivation {
  Window* window = nullptr;
  Window* previous = nullptr;
  double at = 0;  // monotonic seconds
};
SystemActivation gActivated;
SystemActivation gPressedBehind;  // window: the one pressed into; previous: the front one
// Far longer than a window manager takes from its activation to the press it hands on, far
// shorter than a user's switch to a window followed by a click into it.
constexpr double kPressActivationGap = 0.5;
constexpr double kNoWake = 1e300;
// The wakes asked for and not come yet, in monotonic seconds: each is due at a time and may
// come as late as its latest time. Asked again on every pass, one wake is kept once.
struct Wake {
  double due, latest;
};
std::vector<Wake> gWakes;
constexpr size_t kMostWakes = 32;
constexpr double kSameWake = 0.001;  // seconds apart at most for two asks of one wake
double gRest = 0;                    // seconds a wait may rest

// The time of the next wake: the earliest due one, or, when wakes that may come later are due
// before the latest time they allow, the last of them, so that one wake serves them all.
double NextWake() {
  if (gWakes.empty()) return kNoWake;
  std::sort(gWakes.begin(), gWakes.end(), [](const Wake& a, const Wake& b) { return a.due < b.due; });
  double at = gWakes.front().due, latest = gWakes.front().latest;
  for (size_t i = 1; i < gWakes.size() && gWakes[i].due <= latest; ++i) {
    at = gWakes[i].due;
    latest = std::min(latest, gWakes[i].latest);
  }
  return at;
}

// Forgets the wakes whose time has come: whoever needs another asks again.
void ForgetCameWakes() {
  const double now = MonotonicSeconds();
  std::erase_if(gWakes, [now](const Wake& w) { return w.due <= now; });
}

// Virtual keys of the classic layout.
enum : uint8_t {
  kVkReturn = 0x24, kVkTab = 0x30, kVkSpace = 0x31, kVkDelete = 0x33, kVkEscape = 0x35,
  kVkCommand = 0x37, kVkShift = 0x38, kVkCapsLock = 0x39, kVkOption = 0x3A, kVkControl = 0x3B,
  kVkRightShift = 0x3C, kVkRightOption = 0x3D, kVkRightControl = 0x3E,
  kVkKeypadDecimal = 0x41, kVkKeypadMultiply = 0x43, kVkKeypadPlus = 0x45, kVkKeypadClear = 0x47,
  kVkKeypadDivide = 0x4B, kVkKeypadEnter = 0x4C, kVkKeypadMinus = 0x4E, kVkKeypadEquals = 0x51,
  kVkHelp = 0x72, kVkHome = 0x73, kVkPageUp = 0x74, kVkForwardDelete = 0x75, kVkEnd = 0x77,
  kVkPageDown = 0x79, kVkLeft = 0x7B, kVkRight = 0x7C, kVkDown = 0x7D, kVkUp = 0x7E
};

constexpr uint8_t kLetterKeys[26] = {0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
                                     0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06};
constexpr uint8_t kDigitKeys[10] = {0x1D, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19};
constexpr uint8_t kKeypadDigitKeys[10] = {0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C};
constexpr uint8_t kFunctionKeys[15] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64,
                                       0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B, 0x71};

// Punctuation of a US layout: the key's own character, the shifted one, the virtual key.
struct Punct { char plain, shifted; uint8_t vkey; };
constexpr Punct kPunct[] = {{'-', '_', 0x1B}, {'=', '+', 0x18}, {'[', '{', 0x21}, {']', '}', 0x1E},
                            {'\\', '|', 0x2A}, {';', ':', 0x29}, {'\'', '"', 0x27}, {',', '<', 0x2B},
                            {'.', '>', 0x2F}, {'/', '?', 0x2C}, {'`', '~', 0x32}};
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

void SetKey(uint8_t vkey, bool down) {
  if (vkey >= 128) return;
  if (down)
    gKeyMap[vkey / 8] |= uint8_t(1u << (vkey % 8));
  else
    gKeyMap[vkey / 8] &= uint8_t(~(1u << (vkey % 8)));
}

bool Matches(const Event& e, uint16_t mask) { return (EventMaskOf(e.kind) & mask) != 0; }

bool Listed(const Window* w) {
  const std::vector<Window*> all = Window::all();
  return w != nullptr && std::find(all.begin(), all.end(), w) != all.end();
}

bool Recent(const SystemActivation& a) {
  return a.window != nullptr && MonotonicSeconds() - a.at <= kPressActivationGap;
}

// The front window when a press into w happened, before the window system's activation of w.
Window* FrontBeforeActivation(Window* w) {
  Window* front = Window::front();
  const SystemActivation a = gActivated;
  gActivated = SystemActivation{};
  if (front == w && a.window == w && Recent(a) && a.previous != w && Listed(a.previous) &&
      a.previous->visible())
    front = a.previous;
  gPressedBehind = front != w ? SystemActivation{w, front, MonotonicSeconds()} : SystemActivation{};
  return front;
}

void QueueSuspendResume(bool resume) {
  Event ev;
  ev.kind = kEventSuspendResume;
  ev.message = kSuspendResumeMessage | (resume ? 1u : 0u);
  ev.when = Ticks();
  ev.where = PointerLocation();
  ev.modifiers = CurrentModifiers();
  QueueEvent(ev);
}

void Hook() {
  if (gHooked || !EnsureRuntime()) return;
  gHooked = true;
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState s) {
    const bool active = s == Qt::ApplicationActive;
    if (!gWasActive) {  // the first activation at start-up is no resume
      gWasActive = active;
      return;
    }
    // A click into a window may have told it already (QueueEvent).
    if (active != gReportedActive) QueueSuspendResume(active);
  });
}

Window* FirstUpdatable() {
  // The visible region is costly (every window above is cut out): asked only of a window
  // with something to update, which at rest none has.
  for (Window* w : Window::all())
    if (w->visible() && !w->updateRegion().empty() &&
        !w->updateRegion().intersected(w->visibleRegion()).empty())
      return w;
  return nullptr;
}

bool FindQueued(uint16_t mask, bool take, Event& ev) {
  for (auto* q : {&gActivates, &gQueue}) {
    for (auto it = q->begin(); it != q->end(); ++it) {
      if (!Matches(*it, mask)) continue;
      ev = *it;
      if (take) q->erase(it);
      return true;
    }
  }
  if ((mask & EventMaskOf(kEventUpdate)) != 0) {
    if (Window* w = FirstUpdatable()) {
      ev = Event{};
      ev.kind = kEventUpdate;
      ev.message = reinterpret_cast<uintptr_t>(w);
      ev.when = Ticks();
      ev.where = KnownPointerLocation();
      ev.modifiers = KnownModifiers();
      return true;
    }
  }
  return false;
}

struct WaitContext { uint16_t mask; };
bool HasMatch(void* c) {
  Event ev;
  return FindQueued(static_cast<WaitContext*>(c)->mask, false, ev);
}

}  // namespace

uint16_t ModifiersFromToolkit(uint32_t qm) {
  uint16_t m = 0;
  if (qm & Qt::ControlModifier) m |= kModCommand;
  if (qm & Qt::ShiftModifier) m |= kModShift;
  if (qm & Qt::AltModifier) m |= kModOption;
  if (qm & Qt::MetaModifier) m |= kModControl;
  if (gRightShift) m |= kModRightShift;
  if (gRightOption) m |= kModRightOption;
  if (gRightControl) m |= kModRightControl;
  if (gKeyMap[kVkCapsLock / 8] & (1u << (kVkCapsLock % 8))) m |= kModCapsLock;
  return m;
}

bool MapToolkitKey(int key, uint32_t qtMods, bool keypad, std::string_view text, uint8_t& vkey, uint8_t& ch,
                   uint16_t& mods) {
  mods = ModifiersFromToolkit(qtMods);
  const bool command = mods & kModCommand, control = mods & kModControl, shift = mods & kModShift;
  const std::string roman = Utf8ToMacRoman(text);
  const unsigned char typed = roman.empty() ? 0 : (unsigned char)roman[0];
  auto give = [&](uint8_t v, uint8_t c) {
    vkey = v;
    ch = c;
    return true;
  };
  if (keypad) {
    switch (key) {
      case Qt::Key_Insert: key = Qt::Key_0; break;
      case Qt::Key_End: key = Qt::Key_1; break;
      case Qt::Key_Down: key = Qt::Key_2; break;
      case Qt::Key_PageDown: key = Qt::Key_3; break;
      case Qt::Key_Left: key = Qt::Key_4; break;
      case Qt::Key_Clear: key = Qt::Key_5; break;
      case Qt::Key_Right: key = Qt::Key_6; break;
      case Qt::Key_Home: key = Qt::Key_7; break;
      case Qt::Key_Up: key = Qt::Key_8; break;
      case Qt::Key_PageUp: key = Qt::Key_9; break;
      case Qt::Key_Delete: key = Qt::Key_Period; break;
      default: break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return give(kKeypadDigitKeys[key - Qt::Key_0], uint8_t('0' + key - Qt::Key_0));
    switch (key) {
      case Qt::Key_Period: case Qt::Key_Comma: return give(kVkKeypadDecimal, '.');
      case Qt::Key_Plus: return give(kVkKeypadPlus, '+');
      case Qt::Key_Minus: return give(kVkKeypadMinus, '-');
      case Qt::Key_Asterisk: return give(kVkKeypadMultiply, '*');
      case Qt::Key_Slash: return give(kVkKeypadDivide, '/');
      case Qt::Key_Equal: return give(kVkKeypadEquals, '=');
      case Qt::Key_Enter: case Qt::Key_Return: return give(kVkKeypadEnter, 3);
      case Qt::Key_NumLock: return give(kVkKeypadClear, 27);
      default: break;
    }
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F15) return give(kFunctionKeys[key - Qt::Key_F1], 16);
  switch (key) {
    case Qt::Key_Return: return give(kVkReturn, 13);
    case Qt::Key_Enter: return give(kVkKeypadEnter, 3);
    case Qt::Key_Tab: case Qt::Key_Backtab: return give(kVkTab, 9);
    case Qt::Key_Space: return give(kVkSpace, ' ');
    case Qt::Key_Backspace: return give(kVkDelete, 8);
    case Qt::Key_Escape: return give(kVkEscape, 27);
    case Qt::Key_Delete: return give(kVkForwardDelete, 127);
    case Qt::Key_Home: return give(kVkHome, 1);
    case Qt::Key_End: return give(kVkEnd, 4);
    case Qt::Key_PageUp: return give(kVkPageUp, 11);
    case Qt::Key_PageDown: return give(kVkPageDown, 12);
    case Qt::Key_Help: case Qt::Key_Insert: return give(kVkHelp, 5);
    case Qt::Key_Left: return give(kVkLeft, 28);
    case Qt::Key_Right: return give(kVkRight, 29);
    case Qt::Key_Up: return give(kVkUp, 30);
    case Qt::Key_Down: return give(kVkDown, 31);
    case Qt::Key_Clear: case Qt::Key_NumLock: return give(kVkKeypadClear, 27);
    default: break;
  }
  // Printable keys: the typed character, or with Command/Control the key's own character.
  uint8_t v = 0xFF;
  char base = 0;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    v = kLetterKeys[key - Qt::Key_A];
    base = char(shift ? 'A' + (key - Qt::Key_A) : 'a' + (key - Qt::Key_A));
  } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    v = kDigitKeys[key - Qt::Key_0];
    base = char('0' + key - Qt::Key_0);
  } else if (key > 0 && key < 128) {
    for (int i = 0; i < 10; ++i)
      if (kShiftedDigits[i] == key) {
        v = kDigitKeys[i];
        base = char(key);
      }
    for (const Punct& p : kPunct)
      if (p.plain == key || p.shifted == key) {
        v = p.vkey;
        base = char(key);
      }
  } else if (typed >= 32) {
    v = 0x0A;  // a key the layout table does not know (national characters)
  } else {
    return false;  // bare modifiers and keys without a character
  }
  uint8_t c = (typed >= 32 && !command && !control) ? typed : uint8_t(base != 0 ? base : typed);
  if (control && std::isalpha((unsigned char)c)) c = uint8_t(std::toupper(c) & 0x1F);
  return give(v, c);
}

namespace {
// Typed keys and pastes not taken, in order, each with whether it was a paste.
struct NotTaken {
  std::string text;
  bool paste = false;
};
std::vector<NotTaken> gUncarried;
UncarriedTypingProc gUncarriedProc = nullptr;
UncarriedPasteProc gUncarriedPasteProc = nullptr;

// Typed text, not a command key's, with a character the 8-bit text has no form for.
bool Uncarried(std::string_view utf8, uint32_t qtMods) {
  if (utf8.empty() || (qtMods & (Qt::ControlModifier | Qt::MetaModifier)) != 0) return false;
  const Utf8Reading r = ReadUtf8(utf8);
  return r.wellFormed && r.uncarried != 0;
}
}  // namespace

void SetUncarriedTypingProc(UncarriedTypingProc proc) { gUncarriedProc = proc; }

bool NoteUncarriedTyping(std::string_view utf8, uint32_t qtMods) {
  if (!Uncarried(utf8, qtMods)) return false;
  gUncarried.push_back({std::string(utf8), false});
  return true;
}

bool UncarriedTypingNoted() { return !gUncarried.empty(); }

void SetUncarriedPasteProc(UncarriedPasteProc proc) { gUncarriedPasteProc = proc; }
void NoteUncarriedPaste(std::string_view utf8) { gUncarried.push_back({std::string(utf8), true}); }

void TellUncarriedTyping() {
  if (gUncarried.empty()) return;
  std::vector<NotTaken> noted;
  noted.swap(gUncarried);
  // The user goes on typing where the key went: the window it was typed into gets the
  // keyboard back once the procedure's alert has gone.
  const QPointer<QWindow> typedInto = QGuiApplication::focusWindow();
  for (const NotTaken& n : noted) {
    if (n.paste && gUncarriedPasteProc != nullptr) gUncarriedPasteProc(n.text);
    if (!n.paste && gUncarriedProc != nullptr) gUncarriedProc(n.text);
  }
  if (!typedInto.isNull() && typedInto->isVisible()) typedInto->requestActivate();
}

void QueueKeyFromToolkit(Window*, QKeyEvent* e, bool press) {
  Hook();
  const bool right = e->nativeVirtualKey() == 0xFFE2 || e->nativeVirtualKey() == 0xFFE4 ||
                     e->nativeVirtualKey() == 0xFFEA || e->nativeVirtualKey() == 0xFFEC;
  switch (e->key()) {
    case Qt::Key_Shift: SetKey(right ? kVkRightShift : kVkShift, press); if (right) gRightShift = press; return;
    case Qt::Key_Control: SetKey(kVkCommand, press); return;
    case Qt::Key_Alt: case Qt::Key_AltGr: SetKey(right ? kVkRightOption : kVkOption, press); if (right) gRightOption = press; return;
    case Qt::Key_Meta: case Qt::Key_Super_L: case Qt::Key_Super_R:
      SetKey(right ? kVkRightControl : kVkControl, press);
      if (right) gRightControl = press;
      return;
    case Qt::Key_CapsLock:
      if (press) SetKey(kVkCapsLock, !(gKeyMap[kVkCapsLock / 8] & (1u << (kVkCapsLock % 8))));
      return;
    default: break;
  }
  uint8_t vkey = 0, ch = 0;
  uint16_t mods = 0;
  const QByteArray utf8 = e->text().toUtf8();
  const std::string_view typed(utf8.constData(), size_t(utf8.size()));
  // Such a key is noted at its press; its repeats and its release go with it.
  if (Uncarried(typed, uint32_t(e->modifiers()))) {
    if (press && !e->isAutoRepeat()) (void)NoteUncarriedTyping(typed, uint32_t(e->modifiers()));
    return;
  }
  if (!MapToolkitKey(e->key(), uint32_t(e->modifiers()), (e->modifiers() & Qt::KeypadModifier) != 0,
                     std::string_view(utf8.constData(), size_t(utf8.size())), vkey, ch, mods))
    return;
  SetKey(vkey, press);
  Event ev;
  ev.kind = press ? (e->isAutoRepeat() ? kEventAutoKey : kEventKeyDown) : kEventKeyUp;
  ev.message = uintptr_t(ch) | (uintptr_t(vkey) << 8);
  ev.when = Ticks();
  ev.where = PointerLocation();
  ev.modifiers = uint16_t(mods | (PointerButtonDown() ? 0 : kModButtonUp));
  QueueEvent(ev);
}

void QueueMouseFromToolkit(Window* w, QMouseEvent* e, bool down) {
  Hook();
  // The window may show its content scrolled: the point of the content under the pointer.
  const QPoint local = e->position().toPoint() + w->impl().scroll;
  const Point global = w->port().localToGlobal(Point{local.x(), local.y()});
  NotePointer(global, down);
  Event ev;
  ev.kind = down ? kEventMouseDown : kEventMouseUp;
  ev.when = Ticks();
  ev.where = global;
  ev.modifiers = uint16_t(ModifiersFromToolkit(uint32_t(e->modifiers())) | (down ? 0 : kModButtonUp));
  if (down) ev.front = FrontBeforeActivation(w);
  QueueEvent(ev);
}

void NoteWindowSystemActivation(Window* w, Window* previous) {
  const SystemActivation pressed = gPressedBehind;
  gPressedBehind = SystemActivation{};
  if (pressed.window == w && Recent(pressed)) return;  // the press came first and is known
  gActivated = SystemActivation{w, previous, MonotonicSeconds()};
}

Window* FrontWindowAtPress(const Event& e) {
  if (e.front != nullptr && Listed(e.front) && e.front->visible()) return e.front;
  return Window::front();
}

void QueueActivate(Window* w, bool active) {
  if (w == nullptr) return;
  Event ev;
  ev.kind = kEventActivate;
  ev.message = reinterpret_cast<uintptr_t>(w);
  ev.when = Ticks();
  ev.where = PointerLocation();
  ev.modifiers = uint16_t(CurrentModifiers() | (active ? kModActivate : 0));
  gActivates.push_back(ev);
}

void DiscardWindowEvents(Window* w) {
  const auto refers = [w](const Event& e) {
    return (e.kind == kEventActivate || e.kind == kEventUpdate) && EventWindow(e) == w;
  };
  gActivates.erase(std::remove_if(gActivates.begin(), gActivates.end(), refers), gActivates.end());
  gQueue.erase(std::remove_if(gQueue.begin(), gQueue.end(), refers), gQueue.end());
  for (Event& e : gQueue)
    if (e.front == w) e.front = nullptr;
  for (SystemActivation* a : {&gActivated, &gPressedBehind})
    if (a->window == w || a->previous == w) *a = SystemActivation{};
}

bool FetchEvent(uint16_t mask, int32_t sleepTicks, Event& ev) {
  Hook();
  if (sleepTicks > 0) {
    // Runs Qt's pending events first and returns at once when they queued a match.
    const double wait = std::min(std::max(sleepTicks / 60.0, gRest), SecondsToWake());
    WaitContext c{mask};
    PumpQtFor(wait, HasMatch, &c);
    ForgetCameWakes();
  } else {
    PumpQtOnce();
  }
  TellUncarriedTyping();
  if (FindQueued(mask, true, ev)) return true;
  // No input came: an idle pass asks the window system nothing.
  ev = Event{};
  ev.when = Ticks();
  ev.where = KnownPointerLocation();
  ev.modifiers = uint16_t(KnownModifiers() | (PointerButtonDown() ? 0 : kModButtonUp));
  return false;
}

void WakeAfter(double seconds, double mayWait) {
  const double due = MonotonicSeconds() + std::max(seconds, 0.0);
  const double latest = due + std::max(mayWait, 0.0);
  for (Wake& w : gWakes)
    if (std::fabs(w.due - due) <= kSameWake) {
      w.due = std::min(w.due, due);
      w.latest = std::min(w.latest, latest);
      return;
    }
  if (gWakes.size() < kMostWakes) {
    gWakes.push_back({due, latest});
    return;
  }
  // Full (a busy stretch asking faster than its wakes come): the latest wake gives way to an
  // earlier one and is asked again in time.
  auto last = std::max_element(gWakes.begin(), gWakes.end(),
                               [](const Wake& a, const Wake& b) { return a.due < b.due; });
  if (last->due > due) *last = {due, latest};
}

double SecondsToWake() {
  const double at = NextWake();
  return at == kNoWake ? kNoWake : std::max(at - MonotonicSeconds(), 0.0);
}

RestingWait::RestingWait(double seconds) : saved_(gRest) { gRest = std::max(seconds, 0.0); }
RestingWait::~RestingWait() { gRest = saved_; }

bool PeekEvent(uint16_t mask, Event& ev) {
  Hook();
  PumpQtOnce();
  return FindQueued(mask, false, ev);
}

void DiscardEvents(uint16_t mask, uint16_t stopMask) {
  PumpQtOnce();
  for (auto* q : {&gActivates, &gQueue}) {
    for (auto it = q->begin(); it != q->end();) {
      if (Matches(*it, stopMask)) return;
      if (Matches(*it, mask))
        it = q->erase(it);
      else
        ++it;
    }
  }
}

void QueueEvent(const Event& ev) {
  // A press into one of the program's windows brings the program to the foreground. The
  // window system tells that only once the window has taken the focus, which comes after the
  // press on some systems: the resume goes first, so that the press is taken as one into a
  // program in front (a list opens on it) and not as one into a program in the background.
  if (ev.kind == kEventMouseDown && !gReportedActive) QueueSuspendResume(true);
  if (ev.kind == kEventSuspendResume) gReportedActive = (ev.message & 1) != 0;
  if (ev.kind == kEventActivate) {
    gActivates.push_back(ev);
  } else {
    gQueue.push_back(ev);
    if (ev.kind == kEventMouseDown && ev.front == nullptr) gQueue.back().front = Window::front();
  }
}

void ResetEventQueue() {
  gQueue.clear();
  gActivates.clear();
  std::fill(std::begin(gKeyMap), std::end(gKeyMap), uint8_t(0));
  gRightShift = gRightOption = gRightControl = false;
  gDocuments.clear();
  gWakes.clear();
  gReportedActive = true;
  gActivated = gPressedBehind = SystemActivation{};
  gUncarried.clear();
}

uint16_t CurrentModifiers() {
  uint16_t scripted = 0;
  if (ScriptedModifiers(scripted)) return scripted;
  if (!EnsureRuntime()) return 0;
  CountWindowSystemQuery();
  return ModifiersFromToolkit(uint32_t(QGuiApplication::queryKeyboardModifiers()));
}

uint16_t KnownModifiers() {
  uint16_t scripted = 0;
  if (ScriptedModifiers(scripted)) return scripted;
  if (!EnsureRuntime()) return 0;
  return ModifiersFromToolkit(uint32_t(QGuiApplication::keyboardModifiers()));
}

void ReadKeyboardMap(uint8_t map[16]) {
  std::copy(std::begin(gKeyMap), std::end(gKeyMap), map);
  const uint16_t m = CurrentModifiers();
  auto set = [&](uint8_t vkey, bool on) {
    if (on) map[vkey / 8] |= uint8_t(1u << (vkey % 8));
  };
  set(kVkCommand, m & kModCommand);
  set(kVkShift, m & kModShift);
  set(kVkCapsLock, m & kModCapsLock);
  set(kVkOption, m & kModOption);
  set(kVkControl, m & kModControl);
}

uint32_t DoubleClickTicks() {
  if (!EnsureRuntime()) return 30;
  return uint32_t(QGuiApplication::styleHints()->mouseDoubleClickInterval() * 60 / 1000);
}

uint32_t CaretBlinkTicks() {
  if (!EnsureRuntime()) return 32;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  return flash <= 0 ? 32u : uint32_t(flash / 2 * 60 / 1000);
}

void RequestQuit() {
  Event ev;
  ev.kind = kEventHighLevel;
  ev.message = kQuitRequest;
  ev.when = Ticks();
  QueueEvent(ev);
}

void RequestOpenDocuments(const std::vector<std::string>& paths) {
  gDocuments = paths;
  Event ev;
  ev.kind = kEventHighLevel;
  ev.message = kOpenDocuments;
  ev.when = Ticks();
  QueueEvent(ev);
}

namespace {
struct HighLevelSlot {
  uintptr_t code;
  HighLevelHandler handler;
};
std::vector<HighLevelSlot> gHighLevel;
}  // namespace

bool InstallHighLevelHandler(uintptr_t code, HighLevelHandler handler) {
  if (handler == nullptr) return false;
  for (HighLevelSlot& s : gHighLevel)
    if (s.code == code) {
      s.handler = handler;
      return true;
    }
  gHighLevel.push_back({code, handler});
  return true;
}

void RemoveHighLevelHandlers() { gHighLevel.clear(); }

bool DispatchHighLevelEvent(const Event& ev) {
  if (ev.kind != kEventHighLevel) return false;
  for (const HighLevelSlot& s : gHighLevel)
    if (s.code == ev.message) {
      s.handler(ev);
      return true;
    }
  return false;
}

std::vector<std::string> TakeOpenDocuments() {
  std::vector<std::string> out;
  out.swap(gDocuments);
  return out;
}

// ---------------- synthesised input ----------------

namespace {

struct NamedKey { const char* name; int key; bool keypad; const char* text; };
constexpr NamedKey kNamed[] = {
    {"KP.", Qt::Key_Period, true, "."}, {"KP+", Qt::Key_Plus, true, "+"}, {"KP-", Qt::Key_Minus, true, "-"},
    {"KP*", Qt::Key_Asterisk, true, "*"}, {"KP/", Qt::Key_Slash, true, "/"}, {"KP=", Qt::Key_Equal, true, "="},
    {"KPEnter", Qt::Key_Enter, true, "\r"}, {"Clear", Qt::Key_NumLock, true, ""}, {"Return", Qt::Key_Return, false, "\r"},
    {"Tab", Qt::Key_Tab, false, "\t"}, {"Escape", Qt::Key_Escape, false, "\x1b"},
    {"Backspace", Qt::Key_Backspace, false, "\b"}, {"ForwardDelete", Qt::Key_Delete, false, "\x7f"},
    {"Home", Qt::Key_Home, false, ""}, {"End", Qt::Key_End, false, ""}, {"PageUp", Qt::Key_PageUp, false, ""},
    {"PageDown", Qt::Key_PageDown, false, ""}, {"Help", Qt::Key_Help, false, ""}, {"Left", Qt::Key_Left, false, ""},
    {"Right", Qt::Key_Right, false, ""}, {"Up", Qt::Key_Up, false, ""}, {"Down", Qt::Key_Down, false, ""},
    {"Space", Qt::Key_Space, false, " "}};

Qt::KeyboardModifiers ToToolkitModifiers(uint16_t m) {
  Qt::KeyboardModifiers q;
  if (m & kModCommand) q |= Qt::ControlModifier;
  if (m & kModShift) q |= Qt::ShiftModifier;
  if (m & kModOption) q |= Qt::AltModifier;
  if (m & kModControl) q |= Qt::MetaModifier;
  return q;
}

// The toolkit's key, text and modifiers of a key name; FALSE for a name it does not know.
bool ToolkitKey(std::string_view name, uint16_t modifiers, int& key, QString& text,
                Qt::KeyboardModifiers& mods) {
  key = 0;
  text.clear();
  bool keypad = false;
  const bool ctrl = modifiers & (kModCommand | kModControl);
  for (const NamedKey& k : kNamed)
    if (name == k.name) {
      key = k.key;
      keypad = k.keypad;
      text = QString::fromLatin1(k.text);
    }
  if (key == 0 && name.size() == 1 && std::isalnum((unsigned char)name[0])) {
    const char c = char(std::toupper((unsigned char)name[0]));
    key = std::isdigit((unsigned char)c) ? Qt::Key_0 + (c - '0') : Qt::Key_A + (c - 'A');
    char typed = (modifiers & kModShift) ? c : char(std::tolower((unsigned char)c));
    if (ctrl && std::isalpha((unsigned char)c)) typed = char(c & 0x1F);  // as the toolkit reports it
    text = QString(QChar(typed));
  }
  // One character beyond ASCII (UTF-8), typed as a national keyboard gives it.
  if (key == 0 && !name.empty() && static_cast<unsigned char>(name[0]) >= 0x80) {
    const QString typed = QString::fromUtf8(name.data(), qsizetype(name.size()));
    if (typed.size() >= 1 && typed.size() <= 2 && typed.toUcs4().size() == 1) {
      key = int(typed.toUpper().toUcs4()[0]);
      text = typed;
    }
  }
  if (key == 0 && name.size() >= 3 && name.substr(0, 2) == "KP" && std::isdigit((unsigned char)name[2])) {
    key = Qt::Key_0 + (name[2] - '0');
    keypad = true;
    text = QString(QChar(name[2]));
  }
  if (key == 0 && name.size() >= 2 && name[0] == 'F') {
    const int n = std::atoi(std::string(name.substr(1)).c_str());
    if (n >= 1 && n <= 15) key = Qt::Key_F1 + (n - 1);
  }
  if (key == 0) return false;
  mods = ToToolkitModifiers(modifiers);
  if (keypad) mods |= Qt::KeypadModifier;
  return true;
}

}  // namespace

bool SendKeyToWindow(Window* w, std::string_view name, uint16_t modifiers, bool autoRepeat) {
  if (w == nullptr || !EnsureRuntime()) return false;
  int key = 0;
  QString text;
  Qt::KeyboardModifiers mods;
  if (!ToolkitKey(name, modifiers, key, text, mods)) return false;
  QKeyEvent press(QEvent::KeyPress, key, mods, text, autoRepeat);
  QCoreApplication::sendEvent(w->impl().widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text, autoRepeat);
  QCoreApplication::sendEvent(w->impl().widget, &release);
  return true;
}

bool PostKeyToWindow(Window* w, std::string_view name, uint16_t modifiers) {
  if (w == nullptr || QCoreApplication::instance() == nullptr) return false;
  int key = 0;
  QString text;
  Qt::KeyboardModifiers mods;
  if (!ToolkitKey(name, modifiers, key, text, mods)) return false;
  QCoreApplication::postEvent(w->impl().widget, new QKeyEvent(QEvent::KeyPress, key, mods, text));
  QCoreApplication::postEvent(w->impl().widget, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
  return true;
}

bool PostKeyToWindowAfter(Window* w, double seconds, std::string_view name, uint16_t modifiers) {
  if (w == nullptr || !EnsureRuntime()) return false;
  int key = 0;
  QString text;
  Qt::KeyboardModifiers mods;
  if (!ToolkitKey(name, modifiers, key, text, mods)) return false;
  QTimer::singleShot(int(std::lround(std::max(seconds, 0.0) * 1000)), w->impl().widget,
                     [w, keyName = std::string(name), modifiers] {
                       (void)PostKeyToWindow(w, keyName, modifiers);
                     });
  return true;
}

bool ActivateFromWindowSystem(Window* w) {
  if (w == nullptr || !EnsureRuntime()) return false;
  w->impl().widget->activateWindow();
  PumpQtOnce();
  return true;
}

bool SendMouseToWindow(Window* w, Point local, bool down, uint16_t modifiers) {
  if (w == nullptr || !EnsureRuntime()) return false;
  const QPointF pos(local.h - w->impl().scroll.x(), local.v - w->impl().scroll.y());
  const Point g = w->port().localToGlobal(local);
  QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, pos, QPointF(g.h, g.v),
                Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, ToToolkitModifiers(modifiers));
  QCoreApplication::sendEvent(w->impl().widget, &e);
  return true;
}

}  // namespace qm::platform
