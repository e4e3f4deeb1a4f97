#pragma once
// The program's event queue: Qt's input is turned into event records (kind, message, time in
// ticks, global point, 16-bit modifiers) that the program polls. Keys carry the virtual key
// numbers of the classic keyboard layout the event translation expects.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DrawTypes.h"

namespace qm::platform {

class Window;

enum EventKind : uint16_t {
  kEventNull = 0, kEventMouseDown = 1, kEventMouseUp = 2, kEventKeyDown = 3, kEventKeyUp = 4,
  kEventAutoKey = 5, kEventUpdate = 6, kEventDisk = 7, kEventActivate = 8,
  kEventSuspendResume = 15, kEventHighLevel = 23
};

// Mask bit of a kind; a mask is an OR of these.
constexpr uint16_t EventMaskOf(uint16_t kind) { return uint16_t(1u << (kind & 15)); }
inline constexpr uint16_t kAllEvents = 0xFFFF;

// Modifier field: low byte flags, high byte the keys.
enum ModifierBits : uint16_t {
  kModActivate = 0x0001,     // activate event: the window becomes active (clear: inactive)
  kModButtonUp = 0x0080,     // the mouse button is up
  kModCommand = 0x0100,      // Ctrl on Linux
  kModShift = 0x0200,
  kModCapsLock = 0x0400,
  kModOption = 0x0800,       // Alt
  kModControl = 0x1000,      // Meta / Super
  kModRightShift = 0x2000,
  kModRightOption = 0x4000,
  kModRightControl = 0x8000
};

// Suspend/resume events: the high byte of the message is 1; bit 0 set means resume.
inline constexpr uintptr_t kSuspendResumeMessage = uintptr_t(1) << 24;
// High-level events carry a four-character code as their message.
inline constexpr uintptr_t kQuitRequest = 0x71756974;      // 'quit'
inline constexpr uintptr_t kOpenDocuments = 0x6F646F63;    // 'odoc'

struct Event {
  uint16_t kind = kEventNull;
  uintptr_t message = 0;    // keys: character | virtual key << 8; window events: the Window*
  uint32_t when = 0;        // ticks
  Point where;              // global
  uint16_t modifiers = 0;
  // Mouse downs: the program's front window when the button went down, which the window
  // system may have changed since on its own; nullptr when not known.
  Window* front = nullptr;
};

inline uint8_t EventCharacter(const Event& e) { return uint8_t(e.message & 0xFF); }
inline uint8_t EventVirtualKey(const Event& e) { return uint8_t((e.message >> 8) & 0xFF); }
inline Window* EventWindow(const Event& e) { return reinterpret_cast<Window*>(e.message); }
// The window that was in front when a mouse down happened: whether the press went into a
// window behind it is decided by this one, not by the front window when the press is read.
Window* FrontWindowAtPress(const Event& e);

// Takes the first queued event matching the mask, running Qt while waiting up to sleepTicks
// (longer in a resting wait, shorter when a wake is due first). FALSE with a null event when
// none came: its time, and the pointer and modifiers as the last input reported them.
bool FetchEvent(uint16_t mask, int32_t sleepTicks, Event& ev);

// Waking the wait. Work that is due at a time (a sweep's end, a reading of the inputs, a
// clock shown in a window) asks for a wake then, and the next wait for an event ends no later
// than the earliest wake asked for. A wake is forgotten once its time has come: whoever needs
// another asks again, usually on every pass of the main loop. Main thread only.
// Work that must come at most so often, not exactly then, gives `mayWait`: its wake may come
// that much later when another wake falls due meanwhile, and one wake serves both.
void WakeAfter(double seconds, double mayWait = 0);
// The time to the earliest wake asked for; a large number when none is.
double SecondsToWake();
// While one lives, a wait for an event may rest up to `seconds` instead of its sleep ticks,
// ended earlier by an event or a wake: the main loop's wait while nothing runs.
class RestingWait {
 public:
  explicit RestingWait(double seconds);
  ~RestingWait();
  RestingWait(const RestingWait&) = delete;
  RestingWait& operator=(const RestingWait&) = delete;

 private:
  double saved_;
};
// The first matching event without taking it; never sleeps.
bool PeekEvent(uint16_t mask, Event& ev);
// Drops queued events of the mask, stopping at the first event of stopMask.
void DiscardEvents(uint16_t mask, uint16_t stopMask);
// Adds an event at the end of the queue (activate events go first, as they are due first). A
// mouse down while the queue last told the program it is suspended comes after a resume; a
// mouse down without a front window of its own takes the front window now.
void QueueEvent(const Event& ev);
// Forgets every queued event, the keyboard state and the wake asked for (tests and start-up).
void ResetEventQueue();

// The modifiers held now (asked of the window system) and the keyboard map (bit k mod 8 of
// byte k div 8 for virtual key k).
uint16_t CurrentModifiers();
// The modifiers as the input received last reported them: no round trip to the window system.
uint16_t KnownModifiers();
void ReadKeyboardMap(uint8_t map[16]);

uint32_t DoubleClickTicks();
uint32_t CaretBlinkTicks();

// A quit request or documents to open, as from the desktop; queued as high-level events.
void RequestQuit();
void RequestOpenDocuments(const std::vector<std::string>& paths);
// The documents of the last open-documents event (taken once).
std::vector<std::string> TakeOpenDocuments();

// Handlers of high-level events by their four-character code. The program's event fetch hands
// every high-level event to DispatchHighLevelEvent, which runs the handler installed for its
// code; FALSE when none is installed (the event is then left to the caller).
using HighLevelHandler = void (*)(const Event& ev);
bool InstallHighLevelHandler(uintptr_t code, HighLevelHandler handler);
void RemoveHighLevelHandlers();
bool DispatchHighLevelEvent(const Event& ev);

// A key whose typed text holds a character the program's 8-bit text (Mac Roman) has no form
// for ("Ł"; "é" and "€" have one) is not taken: it would reach the program as "?". Its text
// (UTF-8) is handed to this procedure at the program's next look for events, or in the next
// step of the modal dialog it was typed into, so that the user is told; without a procedure
// the key is only dropped. Keys with Command or Control are left as they are (menu keys).
using UncarriedTypingProc = void (*)(const std::string& utf8);
void SetUncarriedTypingProc(UncarriedTypingProc proc);
// TRUE when the typed text holds such a character; the text is then noted for the procedure.
bool NoteUncarriedTyping(std::string_view utf8, uint32_t toolkitModifiers);
// Hands the texts noted so far to the procedure (each once).
void TellUncarriedTyping();
bool UncarriedTypingNoted();
// The same for a paste of the clipboard's text (UTF-8) that holds such a character: it is not
// pasted, and the text goes to this procedure with the typed ones.
using UncarriedPasteProc = void (*)(const std::string& utf8);
void SetUncarriedPasteProc(UncarriedPasteProc proc);
void NoteUncarriedPaste(std::string_view utf8);

// Translation of a key as the toolkit reports it; exposed for tests. `keypad` marks a key of
// the numeric keypad. FALSE for keys that have no place in the classic layout (bare modifiers).
bool MapToolkitKey(int toolkitKey, uint32_t toolkitModifiers, bool keypad, std::string_view utf8Text,
                   uint8_t& virtualKey, uint8_t& character, uint16_t& modifiers);

// Synthesised input delivered through the window's own input handling, as typed or clicked.
// Key names: "A".."Z", "0".."9", "F1".."F15", "KP0".."KP9", "KP.", "KP+", "KP-", "KP*", "KP/",
// "KP=", "KPEnter", "Clear", "Return", "Tab", "Escape", "Backspace", "ForwardDelete", "Home",
// "End", "PageUp", "PageDown", "Help", "Left", "Right", "Up", "Down", "Space", and one character
// beyond ASCII as UTF-8 ("ö", "Ł"), typed as a national keyboard gives it.
bool SendKeyToWindow(Window* w, std::string_view keyName, uint16_t modifiers, bool autoRepeat = false);
// The same key queued to the toolkit as the window system delivers input, from any thread: it
// is read when the toolkit next runs its events, and it ends a wait for input.
bool PostKeyToWindow(Window* w, std::string_view keyName, uint16_t modifiers = 0);
// The same key queued on the program's own thread once `seconds` have passed, when the toolkit
// runs its events there (a wait for input, a modal loop): a key a user types later, handed
// over without touching the window from another thread. Dropped with the window.
bool PostKeyToWindowAfter(Window* w, double seconds, std::string_view keyName,
                          uint16_t modifiers = 0);
bool SendMouseToWindow(Window* w, Point local, bool down, uint16_t modifiers = 0);
// The window system activates the window on its own, as a click-to-focus window manager does
// before the click reaches the program, or the toolkit right after a press into a window of
// another (on X11 without a window manager).
bool ActivateFromWindowSystem(Window* w);

}  // namespace qm::platform
