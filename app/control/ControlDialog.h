#pragma once
// The control window ("Control Window"): the small panel beside the oscilloscope that holds
// the program's run request (RunState of State_StimBase, which every acquisition, protocol
// and long loop polls) with the buttons that set it, the status line with the texts of
// running tasks, the clock and timer, the Store switch, the comment and running-average
// fields, the one-click starts of the sequence pool and the protocol pool, and the fixed
// protocol buttons. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ControlState.h"
#include "Events.h"
#include "ModDialog.h"
#include "Strings.h"

struct StimulationRecord;
struct ProtocolRecord;

constexpr int16_t ItemCount_ControlDialog = 94;

extern DialogRecord Dialog_ControlDialog;
extern DialogItem* ItemVector_ControlDialog[ItemCount_ControlDialog + 1];

// ---- run state and status ----------------------------------------------------------------

// The run state: 0 none, 1 wait, 2 next, 3 stop, 4 break, 5 terminate (which also sets the
// quit flag); the window's run buttons and status follow.
void SetStatus_ControlDialog(uint8_t state);
// A Stop or a Break of the running series or protocol is being served. The program's end keeps
// it as the run's request until it has been served (it keeps what the Stop or Break keeps),
// and only then sets terminate.
bool RequestServed_ControlDialog();
// The window's own height for the settings as they stand (its buttons and bars).
int16_t DefaultHeight_ControlDialog();
// Input that asks the running work to end or hold: a press on the window's Stop, Break, Next
// or Wait button, or one of their command keys (qm::ControlWindow.runRequest).
bool RunRequest_ControlDialog(const qm::platform::Event& input);
// Stops macro playback and the scanning extension, sets break.
void SetBreak_ControlDialog();
void SetNext_ControlDialog(bool on);
// Wait is refused (state none) while the status is idle.
void SetWait_ControlDialog(bool on);
// Processes pending events, then TRUE when the running work must end: break or terminate
// during a running task, else terminate only.
bool Aborted_ControlDialog();
// A long task shows its text (31 characters) in the status line; the calls nest (11 outer
// texts are kept; further ones are counted).
void StartRunning_ControlDialog(const char* text, int high);
inline void StartRunning_ControlDialog(std::string_view text) {
  StartRunning_ControlDialog(qm::ViewText(text), qm::ViewHigh(text));
}
void StopRunning_ControlDialog();
void AbortRunning_ControlDialog();
void UpdateStatus_ControlDialog();
void UpdateMemory_ControlDialog();
// Clock check and redraw of the clock fields when due; the first call of every main-loop pass.
void TimerTick_ControlDialog();
void ResetTimer_ControlDialog();
void UpdateComment_ControlDialog();
void SetNewComment_ControlDialog();
void UpdateStore_ControlDialog();
// The Store switch: on asks for a new data file when nothing is being stored.
void SetStore_ControlDialog(bool on);
// Opens an automatically named data file before a series that must be stored.
void ActivateStore_ControlDialog();
// Whether the AD/DA interface may be used now.
bool AllowHardwareAccess_ControlDialog();
// Releases the interface while access is not permitted and reopens it afterwards.
void CheckHardwareAccess_ControlDialog();

// ---- the program's end waiting for the run -------------------------------------------------

// One pass of the program's end while it waits for a Stop or Break of the run to be served
// (after a Stop the sweep being recorded goes on to its end): the windows stay drawn (their
// updates served, the clock going on), the status line reads `status`, and Break (the window's
// button or its command key) ends the run at once as a Break does. Every other click, key and
// menu command is dropped: the program is ending. TRUE when a Break came in this pass.
bool ServeEndWait_ControlDialog(const std::string& status);
// The wait is over: the status line follows the run state again.
void EndWaitOver_ControlDialog();

// ---- sequence pool, protocol pool, macros ------------------------------------------------

void UpdatePGFPool_ControlDialog();
// Starts pool sequence n as a series; FALSE when refused.
bool ExecSequence_ControlDialog(int32_t n);
// Makes the pool sequence the active one; returns it (nil for nil).
StimulationRecord* UpdateSeqPool_ControlDialog(StimulationRecord* sequence);
void DoBeginSeqScroll_ControlDialog();
// Refreshes the protocol bar and the fixed-protocol buttons, assigning Positions.
void UpdateProtocolPool_ControlDialog(bool redraw);
bool IsNonblockingProtocol_ControlDialog(ProtocolRecord* protocol);
// Runs every event of the protocol at once; FALSE with message at the first failure.
bool RunNonblockingProtocol_ControlDialog(ProtocolRecord* protocol, const char* context,
                                          int contextHigh, bool log, char* message, int high);
bool RunNonblockingProtocolbyName_ControlDialog(const char* name, int nameHigh,
                                                const char* context, int contextHigh, bool log,
                                                char* message, int high);
// Starts a protocol by name as a normal protocol (the start-up protocol); TRUE for an empty
// name.
bool RunProtocolbyName_ControlDialog(const char* name, int high);
// Starts pool protocol number; FALSE with the reason in message (127 characters).
bool ExecProtocol_ControlDialog(int32_t number, char* message, int high);
// The Protocols menu's "Append Macros File".
void AppendMacros_ControlDialog();

// ---- the window ----------------------------------------------------------------------------

// Module initialisation, in the fixed start-up order.
void InitModule_ControlDialog();
void Body_ControlDialog();
// Creates the window (the full start-up); FALSE after an alert.
bool Initialize_ControlDialog();
// Rebuilds the window after a configuration change, keeping its place and command keys.
void Recreate_ControlDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ControlDialog();

namespace qm::control {

// What the control window asks of modules built alongside it (menus, oscilloscope, icon
// window). Each entry has a harmless default; the owning module installs its procedure when
// it initialises. InitModule_ControlDialog does not reset them.
struct ControlServices {
  void (*updateMenus)();     // the main menus after the run state entered or left wait
  void (*hideAll)();         // hide all windows behind the icon window
  void (*restoreAll)();      // show them again
  bool (*windowsHidden)();   // they are hidden now
};
extern ControlServices Services;
void ResetServices();

// The default height of the window for the current settings and program kind.
int16_t DefaultHeight();
// The status line's text and code now (tests and the batch channel's status read them).
int32_t StatusCode();
// The text of the innermost running task and the number of outer texts kept.
const char* RunningText();
int32_t RunningDepth();
// Imports a macros file without the file dialog; the number of incorrect macro lines, 0 after
// a fatal error. (The fuzz target and the tests feed it files directly.)
int32_t ImportMacros(const char* path, int high);

}  // namespace qm::control
