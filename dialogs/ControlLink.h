// dialogs/ControlLink.h
// The control window and the window switcher (app/control) as the layers below app/ reach
// them: whether the user asked to end the running work, the running task's text in the status
// line, the pool rows and the Store switch of the control window, and the "Switch to" lists.
// The control window installs its procedures when it initialises (InitModule_ControlDialog),
// the window switcher its own (InitModule_WindowSwitch), so that no module below app/ names
// either. Until then:
//   - the user's request is read from the run state alone (pending events are processed
//     first), running tasks are only counted, so that a break still reaches them, and a task
//     that starts while nothing is acquired clears the run request; no input is a run request;
//   - the window is not there: nothing is brought forward or redrawn, and no sequence starts
//     (a start while a protocol runs or a series is acquired is refused with its alert line);
//   - there are no switch targets: lists stay empty, a name is no target (0), a target has no
//     name, and choosing an entry does nothing.
#pragma once
#include <cstdint>
#include <string_view>

#include "Events.h"
#include "Strings.h"

struct DialogRecord;

namespace qm {

struct ControlWindowHooks {
  // Processes pending events, then TRUE when the running work must end.
  bool (*aborted)();
  // TRUE for input that asks the running work to end or hold (a press on the window's Stop,
  // Break, Next or Wait button, or one of their command keys): a look at the loop from inside
  // the program's work takes it; other input waits for the main loop.
  bool (*runRequest)(const qm::platform::Event& input);
  // A long task shows its text (31 characters) in the status line; the calls nest.
  void (*startRunning)(const char* text, int high);
  void (*stopRunning)();
  // Releases the AD/DA interface while access is not permitted and reopens it afterwards.
  void (*checkHardwareAccess)();
  void (*bringToFront)();
  // The window's copy of the sequence pool row follows the pool.
  void (*updateSequencePool)();
  // Starts pool sequence n as a series; FALSE when refused.
  bool (*execSequence)(int32_t n);
  void (*updateProtocolPool)(bool redraw);
  void (*updateStore)();  // redraws the Store switch
};

extern ControlWindowHooks ControlWindow;
// Puts every entry back to its default (tests).
void ResetControlWindow();

inline void StartRunning(std::string_view text) {
  ControlWindow.startRunning(ViewText(text), ViewHigh(text));
}

struct WindowSwitchHooks {
  // Gives a list item the "Switch to" entries.
  void (*createMenuList)(DialogRecord* dialog, int32_t item);
  // The execute procedure of a "Switch to" list: brings the chosen entry's window forward.
  void (*listSwitch)(int32_t entry);
  // The first target with the name (case of a..z ignored); 0 when none.
  uint8_t (*stringToTarget)(const char* name);
  // Appends the name of target i.
  void (*appendTarget)(int32_t i, char* text, int high);
};

extern WindowSwitchHooks Switcher;
// Puts every entry back to its default (tests).
void ResetSwitcher();

}  // namespace qm
