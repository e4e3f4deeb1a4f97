// console/ANSIEvents.h
// The one source of user input: every platform event is fetched here, menu choices and
// command keys are dispatched to the menu table, and what remains is reported to the polling
// terminal as one key code, character and modifier set.
#pragma once
#include <cstdint>

#include "ANSIBase.h"
#include "Events.h"

namespace qm::platform {
class Window;
}

// The next fetch re-delivers the stored triple.
extern bool Again_ANSIEvents;
extern KeyCode AgainKey_ANSIEvents;
extern uint8_t AgainCharacter_ANSIEvents;
extern ModifierSet AgainModifiers_ANSIEvents;
// A mouse-down '0' was reported and the button may still be down.
extern bool Dragging_ANSIEvents;
// The window the last mouse or window event concerned; nullptr after keys and menu clicks.
extern qm::platform::Window* FoundWindow_ANSIEvents;

// Forgets pending re-delivery, drag and the last reported triple (with the terminals'
// initialisation).
void InitModule_ANSIEvents();

// Turns a key event into a key code and character; `applicationMode` puts the keypad into
// application mode (its keys give their own codes instead of characters).
void TranslateCharacterCode_ANSIEvents(const qm::platform::Event& event, bool applicationMode,
                                       KeyCode& key, uint8_t& character);
// The modifier keys held now: bits 0 command, 1 shift, 2 caps lock, 3 option, 4 control.
ModifierSet KeyDown_ANSIEvents();
// TRUE when an event that would be reported is waiting; events that never reach a terminal
// are taken from the queue on the way.
bool EventAvailable_ANSIEvents();

// While one that holds lives, the reads of events take only the window system's own (redraws,
// activation, suspend and resume): the user's input (keys, clicks, menus, a quit request)
// stays queued, in its order, for the next read without one.
class HoldInput_ANSIEvents {
 public:
  explicit HoldInput_ANSIEvents(bool hold);
  ~HoldInput_ANSIEvents();
  HoldInput_ANSIEvents(const HoldInput_ANSIEvents&) = delete;
  HoldInput_ANSIEvents& operator=(const HoldInput_ANSIEvents&) = delete;

 private:
  bool hold_;
};
// The events that are the user's input (mask of Events.h).
constexpr uint16_t kInputEvents_ANSIEvents = uint16_t(
    qm::platform::EventMaskOf(qm::platform::kEventMouseDown) |
    qm::platform::EventMaskOf(qm::platform::kEventMouseUp) |
    qm::platform::EventMaskOf(qm::platform::kEventKeyDown) |
    qm::platform::EventMaskOf(qm::platform::kEventAutoKey) |
    qm::platform::EventMaskOf(qm::platform::kEventHighLevel));

struct TerminalRecord;

// Fetches and translates the next event for the terminal. FALSE with the outputs untouched for
// a nil terminal; otherwise the outputs are 0 unless an event is reported (result TRUE).
bool NextEvent_ANSIEvents(TerminalRecord* terminal, KeyCode& key, uint8_t& character,
                          ModifierSet& modifiers);

// The terminal-facing input procedures: every poll goes through NextEvent_ANSIEvents.
bool NextEvent_ANSITerm(TerminalRecord* terminal, KeyCode& key, uint8_t& character,
                        ModifierSet& modifiers);
// Waits for an event; a nil terminal gives 0 and 0 at once.
void Input_ANSITerm(TerminalRecord* terminal, KeyCode& key, uint8_t& character);
// TRUE when an event is waiting (or a re-delivery or a click-through is pending).
bool Poll_ANSITerm(TerminalRecord* terminal);
// The next fetch delivers the last reported triple again.
void ReadAgain_ANSITerm(TerminalRecord* terminal);
// Forgets pending input (except right after an update report) and every queued event.
void Flush_ANSITerm();
// The window of the last mouse or window report; nullptr after keys, '=' and the rest.
qm::platform::Window* ActiveWindow_ANSITerm();
ModifierSet KeyDown_ANSITerm();
