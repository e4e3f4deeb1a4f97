#pragma once
// The program's event loop. One pass reads the next event of the active terminal (waiting at
// most one tick), keeps track of the active window, runs the user event filter (also on idle
// passes, with key code 0), hands the event to the notebook or to the dialog of its window and
// flushes the drawing of every dialog that needs it. Long operations keep the windows alive
// with Poll_ModDialogLoop; modal windows run their own passes. The module also starts and
// stops every module of the dialog framework in a fixed order.
#include <cstddef>
#include <cstdint>

#include "ANSIBase.h"
#include "ModDialog.h"
#include "ModDialogTools.h"

namespace qm::platform {
class Window;
}
struct TerminalRecord;

// Window redraws for the platform's update requests may run (FALSE holds them back).
extern bool AllowAsyncUpdates_ModDialogLoop;

// Runs passes until quit or the program's terminated flag is set. The filter becomes the user
// event filter; a given dialog comes to the front and becomes the active one.
void Execute_ModDialogLoop(TerminalRecord* terminal, DialogRecord* dialog, EventFilterProc filter,
                           bool& quit);
// One pass; TRUE when an event was read.
bool DoPoll_ModDialogLoop(bool fromMainLoop);
// Work the main loop drives pass by pass (a protocol waiting for its next event's time or for
// a key) tells that it holds until input or a wake it asked for: the next pass may rest as it
// does while nothing runs. Asked again on every pass it holds.
void HoldsUntilWake_ModDialogLoop();
// A pass for long operations: at most one event pass per poll increment; in between (and when
// no event waits) only the user event filter runs.
bool Poll_ModDialogLoop();
// Runs the dialog modally until its modal done flag (or termination): events go straight to
// the dialog, then the pass procedure runs, then (runFilter) the user event filter.
void ModalPoll_ModDialogLoop(DialogRecord* dialog, DialogProc pass, bool runFilter);
// Main-loop passes with the dialog active until its modal done flag, stop or termination; the
// active terminal and dialog are given back afterwards.
void ModalDialog_ModDialogLoop(DialogRecord* dialog, bool& stop);
// The user event filter for the active terminal and dialog with an empty event (an item loop
// procedure: keeps the filters running while the mouse holds an item).
void CallGlobalFilter_ModDialogLoop(int32_t item);
void SetPollIncrement_ModDialogLoop(double seconds);
bool ForceActive_ModDialogLoop(DialogRecord* dialog);
void CloseFrontWindow_ModDialogLoop();
// The newest open dialog whose ID name equals the name, ignoring case.
bool WindowNameToDialogPtr_ModDialogLoop(const char* name, int high, DialogRecord*& dialog);
template <std::size_t N>
bool WindowNameToDialogPtr_ModDialogLoop(const char (&name)[N], DialogRecord*& dialog) {
  return WindowNameToDialogPtr_ModDialogLoop(name, int(N) - 1, dialog);
}
// Every open dialog, newest first, each made current for the call.
void ForAllDo_ModDialogLoop(DialogVisitProc procedure);
void UpdateAll_ModDialogLoop();
// Redraws the window of the current event (the updateOthers of Process_ModDialog).
void UpdateBackground_ModDialogLoop();
bool UpdateKnownWindow_ModDialogLoop(qm::platform::Window* window);
// Ends every modal loop and sets the program's terminated flag.
void Terminate_ModDialogLoop();
void InitAllModules_ModDialogLoop();
void ShutAllModules_ModDialogLoop();
void Body_ModDialogLoop();

namespace qm::dialog {
// TRUE while the user event filter runs for a modal prompt's wait (an alert or a dialog of the
// toolkit waiting for the user's answer). From the start of the main loop on, such waits run the
// filter as an idle pass would, so that a recording, the partner's lines and the periodic tasks
// go on; a part of that work which is itself waiting for the prompt further up is not run again.
bool ServesAPrompt();
// A part of the user event filter's own work (a series' pass, a partner's line, a periodic
// task) runs while one lives. A look at the loop from inside it (a long step that polls,
// Poll_ModDialogLoop) keeps the windows drawn and takes the run requests (Stop, Break, ...:
// qm::ControlWindow.runRequest), but leaves the user's other input (keys, clicks, menus, a
// quit request) queued for the main loop, which reads it once the part is through: a command
// that input starts, and a question it asks, then stand outside the work, which goes on under
// the question as it does between events. (Run from inside, the work that read it could not go
// on before the question was answered.)
class WorkScope {
 public:
  WorkScope();
  ~WorkScope();
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;
};
// The active terminal and dialog of the loop (tests and the modules that start the loop).
TerminalRecord* ActiveTerminal();
DialogRecord* ActiveDialog();
void SetActive(TerminalRecord* terminal, DialogRecord* dialog);

// What the loop serves besides the long operation that polls it (the events of the windows and
// the user event filter: a recording's sweeps, a partner's commands, the periodic tasks)
// belongs to the program at large. An operation that keeps a state of its own meanwhile (an
// export evaluates the sweeps it writes with the analysis, into stores and results of its own)
// puts the program's state back in place for that time: enter answers whether it did, and
// leave(TRUE) takes it out again. The online analysis installs both; by default there is
// nothing to put in place.
struct ServedState {
  bool (*enter)();
  void (*leave)(bool entered);
};
extern ServedState Served;
void ResetServedState();
// Holds the program's state in place for one served stretch.
class ServingScope {
 public:
  ServingScope() : entered_(Served.enter()) {}
  ~ServingScope() { Served.leave(entered_); }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  bool entered_;
};
}  // namespace qm::dialog
