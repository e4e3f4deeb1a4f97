// The control window's run state, status line, running tasks, clock, memory field, Store
// switch, comment and running average, and the release of the AD/DA interface in the
// background.
#include "ControlDialog.h"

#include <cmath>
#include <string>

#include "Amplifier.h"
#include "ControlDialogLocal.h"
#include "Decode.h"
#include "Display.h"
#include "EIS_Method.h"
#include "ANSIEvents.h"
#include "Events.h"
#include "FileIO.h"
#include "GapFree.h"
#include "ITC.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "MemoryUsage.h"
#include "ModDialogLoop.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "Pulsed.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "RealTime.h"
#include "SECMProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeProcs.h"

// While a series is acquired this selects the "wait for trigger" text, and while it is set a
// refresh leaves the Resume switch on instead of clearing it.
bool WaitingForTrigger_ControlDialog = false;
int32_t RunningAverage_ControlDialog = 1;
// Put back to 1 whenever the user sets a new running average, and by InitRun.
int32_t OldRunningAverage_ControlDialog = 1;

namespace qm::control {

namespace {

// StartRunning_ControlDialog and StopRunning_ControlDialog compare the depth with a literal 11, so
// a change of this size must be made there too.
constexpr int32_t kStackSize = 11;
constexpr uint8_t kRewrite = 11;  // the status text is rewritten at the next refresh
constexpr double kClockCheckPeriod = 60.0;  // s between comparisons with the system clock
constexpr double kResyncLimit = 10.0;       // s the program clock may drift
constexpr double kMacroBlink = 0.5;         // s
constexpr int32_t kRecordMacroItem = 40;    // the protocol editor's "RecordMacro" switch

// Text of the innermost running task; the texts of the tasks it interrupted wait in StatusStack_4,
// outermost first.
char StatusText_5[32];
char StatusStack_4[kStackSize][32];
// Number of tasks below the current one. It may grow past kStackSize, so it must be checked before
// it is used as an index.
int32_t StatusIndex_9 = 0;
// Code of the text now in the status item, 1 being "idle". Text is written only when the code
// changes, so anything that alters a text under the same code must set kRewrite first.
uint8_t Status_3 = 1;
// Program time of the next comparison with the system clock; 0 makes the next tick outside an
// acquisition or protocol compare at once.
double NextTimeCheck_7 = 0.0;
double MacroBlinkTime_8 = 0.0;
// Both buffers hold 12 characters and the terminator, matching the length of 12 given to the edit
// fields in FillRunProcs.
char TimerText[13];
char TimeText[13];
// The edit item works on this copy, so a refused entry can be put back without having touched
// RunningAverage_ControlDialog.
int32_t AverageField = 1;

// Defaults for Services, so that its members can be called without a null test before the real
// ones are set.
void NoProc() {}
bool NoBool() { return false; }

// What the status line reads while the program's end waits for the run (empty: it does not).
std::string EndWaitText_;
// Must differ from every code used in DoUpdateStatus_37, so that the ordinary text is written
// again once the wait is over.
constexpr uint8_t kEndWaitStatus = 12;

bool Acquiring() { return State_StimBase.AcquiringSeries; }
bool Executing() { return State_StimBase.ExecutingProtocol; }

// Writes the status text when the code changes.
void ShowStatus(uint8_t code, const std::string& text) {
  // Only the text is set here. Drawing is left to the blink at the end of DoUpdateStatus_37, which
  // runs for each state shown this way.
  if (Status_3 == code) return;
  Status_3 = code;
  SetText(kStatus, text);
}

}  // namespace

ControlServices Services{NoProc, NoProc, NoProc, NoBool};

void ResetServices() { Services = ControlServices{NoProc, NoProc, NoProc, NoBool}; }

int32_t StatusCode() { return Status_3; }
const char* RunningText() { return StatusText_5; }
int32_t RunningDepth() { return StatusIndex_9; }

// The first matching state wins: end wait, test signal, acquisition, protocol, macro recording,
// macro playback, running task, login lock, idle. With redraw FALSE only the code and text are
// brought up to date, which SetWait_ControlDialog uses to ask whether anything runs.
void DoUpdateStatus_37(bool redraw) {
  StateRecord& s = State_StimBase;
  // A quit request becomes run state 5 only when no Stop or Break is still being worked through.
  // With RunState 4 during a series the state stays 4; the first refresh after the series has
  // ended sets 5. This stands before the window test so that quitting also works without the
  // window.
  if (s.QuitRequested && !RequestServed_ControlDialog()) s.RunState = 5;
  if (!WindowOpen()) return;
  bool blinking = true;
  if (!EndWaitText_.empty()) {
    // The text is compared as well as the code, because the wait may change its message while the
    // code stays 12.
    if (Status_3 != kEndWaitStatus || TextOf(kStatus) != EndWaitText_) {
      Status_3 = kEndWaitStatus;
      SetText(kStatus, EndWaitText_);
    }
  } else if (s.TestVavarMode != 0) {
    // A test signal runs on the interface instead of an acquisition.
    if (s.TestVavarMode == 2)
      ShowStatus(10, "noise");
    else if (Settings_Setup.TestVavarMode != 0 && Status_ITC() >= 1)
      ShowStatus(9, "test");
    else
      blinking = false;
  } else if (Acquiring()) {
    if (WaitingForTrigger_ControlDialog)
      ShowStatus(3, "wait for trigger");
    else if (s.RunState == 1)
      ShowStatus(8, "aq: waiting");
    else
      ShowStatus(2, IsAcquiring_GapFree() ? "gap-free" : "acquiring");
  } else if (Executing()) {
    if (s.RunState == 1)
      ShowStatus(8, "ex: waiting");
    else
      ShowStatus(4, "run protocol");
  } else if (RecordingActive_ModDialog) {
    ShowStatus(5, "recording");
  } else if (PlaybackActive_MacrosTools) {
    ShowStatus(6, "run macro");
  } else if (s.RunningTask) {
    // Nested tasks all share code 7, so a change of task is noticed only because
    // StartRunning_ControlDialog and StopRunning_ControlDialog reset the code to 11.
    if (Status_3 != 7) {
      Status_3 = 7;
      SetText(kStatus, dialog::Text(StatusText_5));
    }
  } else if (s.NotLoggedIn) {
    ShowStatus(0, "locked");
  } else {
    blinking = false;
  }
  // Idle is written once and its highlight switched off; later idle refreshes leave the item
  // alone.
  if (!blinking && Status_3 != 1) {
    Status_3 = 1;
    SetText(kStatus, "idle");
    SetValue(kStatus, false);
    if (redraw) Redraw(kStatus);
  }
  if (redraw) {
    if (blinking) {
      // Each drawing refresh inverts the highlight, so the blink rate is that of the callers,
      // mainly the clock tick.
      SetValue(kStatus, !Value(kStatus));
      Redraw(kStatus);
    }
    // Resume acts as a momentary button: its highlight lasts until the next drawing refresh.
    if (Value(kResume) && !WaitingForTrigger_ControlDialog) {
      SetValue(kResume, false);
      Redraw(kResume);
    }
    UpdateMemory_ControlDialog();
  }
}

namespace {

// ---- item procedures of the run items ------------------------------------------------------

void UpdateBreak_38() { SetValue(kBreak, State_StimBase.RunState >= 4); }
void UpdateStop_39() { SetValue(kStop, State_StimBase.RunState == 3); }
void SetStop_40() { SetStatus_ControlDialog(3); }
void UpdateNext_41() { SetValue(kNext, State_StimBase.RunState == 2); }
void DoSetNext_42() { SetNext_ControlDialog(Value(kNext)); }
void UpdateWait_43() { SetValue(kWait, State_StimBase.RunState == 1); }
void DoSetWait_44() { SetWait_ControlDialog(true); }
void DoSetResume_45() { SetWait_ControlDialog(false); }
// The switch shows whether data is really being stored, which may differ from the StoreData
// request.
void DoUpdateStore_46() { SetValue(kStore, Storing_FileIO()); }
void DoSetStore_47() { SetStore_ControlDialog(Value(kStore)); }
void UpdateAverage_48() { AverageField = RunningAverage_ControlDialog; }

// A new average is refused during an acquisition: the field gets the value in force back and is
// redrawn.
void SetAverage_49() {
  if (Acquiring()) {
    WriteAlertLine_TermIO("Cannot change Running Average while acquiring !");
    AverageField = RunningAverage_ControlDialog;
    Redraw(kAverage);
    return;
  }
  RunningAverage_ControlDialog = AverageField;
  OldRunningAverage_ControlDialog = 1;
}

void MemoryInfo_36() {
  WriteAlloc_MemoryUsage();
  UpdateMemory_ControlDialog();
}

void HideAll_67() {
  if (Services.windowsHidden())
    Services.restoreAll();
  else
    Services.hideAll();
}

// In the background, access also needs BackgroundEnabled; in front, HardwareAccess alone decides.
bool HardwareAccessPermitted_35() {
  return State_StimBase.HardwareAccess &&
         (Settings_Setup.BackgroundEnabled || !gInBackground_MacEnv);
}

}  // namespace

// Connects the run items with their actions and with the update procedures that read the switch
// values back from the run state. Comment, average and memory are tested first because a window
// layout may lack them.
void FillRunProcs() {
  DialogRecord* d = &Dialog_ControlDialog;
  FillProcField_ModDialogUt(d, kStop, nullptr, SetStop_40, UpdateStop_39);
  FillProcField_ModDialogUt(d, kBreak, nullptr, SetBreak_ControlDialog, UpdateBreak_38);
  if (DialogItem* it = Item(kBreak)) it->NoTracking = true;  // acts on mouse-down
  FillProcField_ModDialogUt(d, kStore, nullptr, DoSetStore_47, DoUpdateStore_46);
  FillProcField_ModDialogUt(d, kNext, nullptr, DoSetNext_42, UpdateNext_41);
  FillProcField_ModDialogUt(d, kWait, nullptr, DoSetWait_44, UpdateWait_43);
  FillProcField_ModDialogUt(d, kResume, nullptr, DoSetResume_45, nullptr);
  FillProcField_ModDialogUt(d, kHideAll, nullptr, HideAll_67, nullptr);
  FillProcField_ModDialogUt(d, kTimerSet, nullptr, ResetTimer_ControlDialog, nullptr);
  FillEdittextField_ModDialogUt(d, kTimer, TimerText, 12);
  FillEdittextField_ModDialogUt(d, kTime, TimeText, 12);
  if (Item(kComment) != nullptr) {
    FillEdittextField_ModDialogUt(d, kComment, State_StimBase.NextSeriesComment, 79);
    // The item edits NextSeriesComment in place, so SetNewComment_ControlDialog finds the new text
    // there without being handed it.
    FillProcField_ModDialogUt(d, kComment, State_StimBase.NextSeriesComment,
                              SetNewComment_ControlDialog, nullptr);
  }
  if (Item(kAverage) != nullptr)
    FillProcField_ModDialogUt(d, kAverage, &AverageField, SetAverage_49, UpdateAverage_48);
  if (DialogItem* it = Item(kMemory)) {
    FillProcField_ModDialogUt(d, kMemory, nullptr, MemoryInfo_36, nullptr);
    it->Executable = true;
  }
}

void InitRun() {
  WaitingForTrigger_ControlDialog = false;
  RunningAverage_ControlDialog = 1;
  OldRunningAverage_ControlDialog = 1;
  Clear_Strings(StatusText_5);
  for (auto& entry : StatusStack_4) Clear_Strings(entry);
  StatusIndex_9 = 0;
  Status_3 = 1;
  NextTimeCheck_7 = 0.0;
  MacroBlinkTime_8 = 0.0;
  Clear_Strings(TimerText);
  Clear_Strings(TimeText);
  AverageField = 1;
}

}  // namespace qm::control

using namespace qm::control;

// ---- run state -----------------------------------------------------------------------------

void SetStatus_ControlDialog(uint8_t state) {
  StateRecord& s = State_StimBase;
  // The old state is kept for the menu test at the end, since RunState is overwritten next.
  const uint8_t old = s.RunState;
  s.RunState = state;
  // The quit request outlasts the state: if a later call sets state 0, the refresh below turns it
  // into 5 again.
  if (state > 4) s.QuitRequested = true;
  if (WindowOpen()) {
    const struct {
      int32_t item;
      bool on;
    } buttons[] = {{kBreak, state >= 4}, {kStop, state == 3}, {kWait, state == 1},
                   {kNext, state == 2}};
    // Only switches that disagree with the new state are updated, which also puts back a switch
    // the user pressed when the request was dropped.
    for (const auto& b : buttons)
      if (Item(b.item) != nullptr && Value(b.item) != b.on) UpdateItem_ModDialog(&Dialog_ControlDialog, b.item);
    DoUpdateStatus_37(true);
  }
  // The menus depend only on entering or leaving the wait: 0 to 1 and 1 to 3 update them, 3 to 4
  // does not.
  if ((old == 1) != (state == 1)) Services.updateMenus();
}

void SetBreak_ControlDialog() {
  // Macro and scan execution are told to abort before the state changes, as run state 4 by itself
  // is only a request that running code has to poll.
  AbortExecution_MacrosTools();
  AbortExecution_SECMProcs();
  SetStatus_ControlDialog(4);
  SetArrowCursor_Mouse();
}

void SetNext_ControlDialog(bool on) { SetStatus_ControlDialog(on ? 2 : 0); }

void SetWait_ControlDialog(bool on) {
  if (on) {
    // Nothing runs that could wait: the request is dropped. Without the window the status
    // code is not kept up, so the same question is asked of the state directly.
    if (WindowOpen()) {
      // Brings Status_3 up to date without drawing; code 1 then means that nothing is running.
      DoUpdateStatus_37(false);
      if (Status_3 == 1) on = false;
    } else if (!State_StimBase.AcquiringSeries && !State_StimBase.ExecutingProtocol &&
               !State_StimBase.RunningTask) {
      on = false;
    }
  }
  // A dropped request still sets state 0, which releases the Wait switch. Resume comes here with
  // on FALSE and takes the same way.
  SetStatus_ControlDialog(on ? 1 : 0);
}

bool RequestServed_ControlDialog() {
  // A running task alone does not count: only a series or a protocol under Stop or Break holds
  // back run state 5.
  const StateRecord& s = State_StimBase;
  return (s.AcquiringSeries || s.ExecutingProtocol) && (s.RunState == 3 || s.RunState == 4);
}

namespace {
// The events the wait reads: all but key releases, as the program's event loop reads them.
constexpr uint16_t kEndWaitEvents = 0xFFEF;

// A press on one of the control window's buttons (not on a window in front of it).
bool OnButton(int32_t button, qm::platform::Point global) {
  DialogRecord* d = &Dialog_ControlDialog;
  const DialogItem* item = qm::control::Item(button);
  if (!d->Open || !d->Shown || d->MacWindow == nullptr || d->GraphWin == nullptr ||
      item == nullptr || !IsVisible_ModDialog(d, button) || !IsEnabled_50(d, button))
    return false;
  // The press must hit the content of this very window; a window lying over the button takes the
  // hit instead.
  qm::platform::Window* hit = nullptr;
  if (qm::platform::FindWindowPart(global, hit) != qm::platform::WindowPart::Content ||
      hit != d->MacWindow)
    return false;
  const qm::platform::Point p = d->GraphWin->window->globalToLocal(global);
  const Rect& r = item->ItemRect;
  // Right and bottom edges are exclusive, so a press on an edge shared by two buttons belongs to
  // one of them only.
  return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

// A key down that is the command key of one of the control window's buttons.
bool ButtonKey(int32_t button, const qm::platform::Event& ev) {
  if (ev.kind != qm::platform::kEventKeyDown || !Dialog_ControlDialog.Open) return false;
  KeyCode key = 0;
  uint8_t character = 0;
  TranslateCharacterCode_ANSIEvents(ev, false, key, character);
  // The modifier flags sit in the high byte of the event word: 0x0100 becomes 0x01 in the set.
  return CommandKeyMatches_ModDialog(&Dialog_ControlDialog, button, key, character,
                                     ModifierSet(ev.modifiers >> 8));
}
}  // namespace

bool RunRequest_ControlDialog(const qm::platform::Event& input) {
  using namespace qm::control;
  // Only recognises the input and changes nothing; the caller has to act on it. Resume is not
  // among the four buttons.
  for (const int32_t button : {kStop, kBreak, kNext, kWait})
    if ((input.kind == qm::platform::kEventMouseDown && OnButton(button, input.where)) ||
        ButtonKey(button, input))
      return true;
  return false;
}

// One pass of the wait for the run's end, to be called repeatedly. It stands in for the event
// loop: updates are drawn, Break is obeyed, and other events are taken from the queue and dropped.
bool ServeEndWait_ControlDialog(const std::string& status) {
  bool broke = false;
  const auto breakNow = [&broke] {
    // With Break already set nothing is repeated, so the result is TRUE only on the pass that set
    // it.
    if (State_StimBase.RunState == 4) return;
    SetBreak_ControlDialog();
    broke = true;
  };
  qm::platform::Event ev;
  // At most 64 events are served per pass, so a flood of input cannot keep the clock and windows
  // below from being served. The count is tested before fetching, so no event is taken and then
  // lost at the limit.
  for (int n = 0; n < 64 && qm::platform::FetchEvent(kEndWaitEvents, 0, ev); ++n) {
    switch (ev.kind) {
      case qm::platform::kEventUpdate:
        (void)UpdateKnownWindow_ModDialogLoop(qm::platform::EventWindow(ev));
        break;
      case qm::platform::kEventMouseDown:
        if (OnButton(qm::control::kBreak, ev.where)) breakNow();
        break;
      case qm::platform::kEventKeyDown:
        if (ButtonKey(qm::control::kBreak, ev)) breakNow();
        break;
      default:
        break;
    }
  }
  if (qm::control::EndWaitText_ != status) {
    qm::control::EndWaitText_ = status;
    qm::control::DoUpdateStatus_37(true);
  }
  TimerTick_ControlDialog();
  ForAllDo_ModDialogTools(ConditionalUpdate_ModDialogTools);
  return broke;
}

// With the text cleared, the refresh falls through to the ordinary states. The code is still 12,
// so the current state's text is written even when it is "idle".
void EndWaitOver_ControlDialog() {
  if (qm::control::EndWaitText_.empty()) return;
  qm::control::EndWaitText_.clear();
  qm::control::DoUpdateStatus_37(true);
}

bool Aborted_ControlDialog() {
  // Pending events are worked off first, because one of them may be the Break or quit that the
  // result depends on.
  while (Poll_ModDialogLoop() && State_StimBase.RunState != 5) {
  }
  // A running task is aborted by Break (4) as well as by the program's end (5). Without one only 5
  // counts, so a Break during a plain protocol returns FALSE here.
  if (State_StimBase.RunningTask) return State_StimBase.RunState >= 4;
  return State_StimBase.RunState == 5;
}

// ---- running tasks ----------------------------------------------------------------------------

void StartRunning_ControlDialog(const char* text, int high) {
  // Calls nest and each needs its StopRunning_ControlDialog. Starting B inside A saves "A" in slot
  // 0 and makes the depth 1; stopping B makes the depth 0 and shows "A" again; stopping A clears
  // the flag.
  StateRecord& s = State_StimBase;
  if (s.RunningTask) {
    if (StatusIndex_9 < 11) Assign_Strings(StatusStack_4[StatusIndex_9], StatusText_5);
    // Beyond the kept texts the nesting is still counted, so that the running-task flag
    // stays set until the outermost task ends and Break keeps reaching it.
    ++StatusIndex_9;
  }
  if (text != nullptr)
    Assign_Strings(StatusText_5, text, high);
  else
    Clear_Strings(StatusText_5);
  s.RunningTask = true;
  Status_3 = 11;
  // Clears a Stop or Break left from earlier, which would otherwise abort the new task at once.
  // Inside a series or protocol the state belongs to that run, and its pending request must
  // survive.
  if (!s.AcquiringSeries && !s.ExecutingProtocol)
    SetStatus_ControlDialog(0);
}

void StopRunning_ControlDialog() {
  StateRecord& s = State_StimBase;
  if (s.RunningTask && StatusIndex_9 > 0) {
    --StatusIndex_9;
    if (StatusIndex_9 < 11) Assign_Strings(StatusText_5, StatusStack_4[StatusIndex_9]);
  } else {
    s.RunningTask = false;
    Clear_Strings(StatusText_5);
  }
  Status_3 = 11;
  DoUpdateStatus_37(true);
}

// Ends all nested tasks at once. StopRunning_ControlDialog calls still to come from them find
// depth 0 and only clear the flag and text again. The run state is left as it is.
void AbortRunning_ControlDialog() {
  State_StimBase.RunningTask = false;
  StatusIndex_9 = 0;
  Clear_Strings(StatusText_5);
  Status_3 = 11;
  DoUpdateStatus_37(true);
}

void UpdateStatus_ControlDialog() { DoUpdateStatus_37(true); }

void UpdateMemory_ControlDialog() {
  // The item may be absent from the window or of no known kind; then no memory figures are
  // fetched.
  if (!WindowOpen() || Item(kMemory) == nullptr || Item(kMemory)->Kind == kNotKnownItem) return;
  int64_t total = 0, used = 0, free = 0;
  GetMemoryInfo_Buffer(total, used, free);
  char a[32] = {}, b[32] = {};
  Engineering_Decode(double(total), a, 6);
  Engineering_Decode(double(free), b, 6);
  // Drawn again only when it changed: the clock asks every second.
  const std::string text = qm::dialog::Text(a) + "B -" + qm::dialog::Text(b) + "B";
  if (text == TextOf(kMemory)) return;
  SetText(kMemory, text);
  Redraw(kMemory);
}

// ---- clock --------------------------------------------------------------------------------------

void TimerTick_ControlDialog() {
  StateRecord& s = State_StimBase;
  double now = GetTime_RealTime();
  // A test signal does not count as an acquisition, so the clock may be corrected while it runs.
  const bool acquiring = s.AcquiringSeries && s.TestVavarMode == 0;
  // Each tick during a protocol or acquisition moves the check 60 s ahead, so the clock is not
  // stepped in a run nor in the first minute after it.
  if (s.ExecutingProtocol || acquiring) NextTimeCheck_7 = now + kClockCheckPeriod;
  if (!acquiring && now >= NextTimeCheck_7) {
    const double difference = GetTimeDiff_RealTime();
    if (std::fabs(difference) >= kResyncLimit) {
      Resync_RealTime(difference);
      // The timer measures elapsed time (the sweeps store it): it moves with the clock, so a
      // clock set forward or back, or a change of daylight saving, does not jump it.
      s.TimerStart() += difference;
      now = GetTime_RealTime();
      // Times kept from before the step belong to the old clock; after a step back they could lie
      // far ahead. Zero makes them due now, so the display below is redrawn in this same tick.
      NextTimeCheck_7 = 0.0;
      s.NextTimerDisplay() = 0.0;
      for (int n = 0; n < 4; ++n) s.DueTime(n) = 0.0;
    } else {
      NextTimeCheck_7 = now + kClockCheckPeriod;
    }
  }
  if (now >= s.NextTimerDisplay() && WindowOpen()) {
    ToTime_RealTime(now, TimeText, true);
    // Elapsed time wraps at one day. fmod keeps the sign, so a start at 86000 s read at 400 s
    // gives -85600, and adding 86400 gives the true 800 s.
    double elapsed = std::fmod(now - s.TimerStart(), 86400.0);
    if (elapsed < 0) elapsed += 86400.0;
    ToTime_RealTime(elapsed, TimerText, true);
    const int16_t digits = Settings_Setup.TimerDigits;
    // TimerDigits is the number of characters kept, and the refresh period follows the last one
    // shown: 11 gives 0.01 s, 10 gives 0.1 s, anything else 1 s.
    const double period = digits == 11 ? 0.01 : digits == 10 ? 0.1 : 1.0;
    s.NextTimerDisplay() += period;
    // Adding the period keeps a one-second display in step: due at 100.0 and drawn at 100.3, it is
    // next due at 101.0. If the sum is not more than 0.1 s ahead, as after a reset to 0 and with
    // both shorter periods, half a period from now is used instead.
    if (s.NextTimerDisplay() <= now + 0.1) s.NextTimerDisplay() = now + period / 2;
    // Keeps the cut inside the 13-character buffers; other values leave the texts whole.
    if (digits >= 0 && digits < 12) {
      TimeText[digits] = '\0';
      TimerText[digits] = '\0';
    }
    DoUpdateStatus_37(true);
    Redraw(kTimer);
    Redraw(kTime);
    UpdateTimeTic_EIS_Method();
  }
  // The main loop's rest ends when the clock shows its next time.
  if (WindowOpen()) qm::platform::WakeAfter(s.NextTimerDisplay() - now);
  if (RecordingActive_ModDialog && now > MacroBlinkTime_8) {
    const DialogItem* record =
        qm::dialog::ItemOf(&Dialog_ProtDialog, kRecordMacroItem);
    // The item is inverted only while its own switch is on, at most every 0.5 s.
    if (record != nullptr && qm::dialog::BoundBoolean(record)) {
      MacroBlinkTime_8 = now + kMacroBlink;
      InvertItem_ModDialog(&Dialog_ProtDialog, kRecordMacroItem);
    }
  }
}

void ResetTimer_ControlDialog() {
  const double now = GetTime_RealTime();
  State_StimBase.TimerStart() = now;
  // Makes the display due now, so the tick below shows the restarted timer without waiting for its
  // period.
  State_StimBase.NextTimerDisplay() = now;
  TimerTick_ControlDialog();
}

// ---- comment, store, hardware access ---------------------------------------------------------

void UpdateComment_ControlDialog() { Redraw(kComment); }

void SetNewComment_ControlDialog() {
  StateRecord& s = State_StimBase;
  // Without an acquired series the text stays in NextSeriesComment.
  if (s.AcquiredSeries == nullptr) return;
  Assign_Strings(s.AcquiredSeries->Comment, s.NextSeriesComment);
  UpdateParameters_TreeProcs();
  // With ClearComment the text serves one series only; otherwise it stays in the field.
  if (Settings_Setup.ClearComment) {
    Clear_Strings(s.NextSeriesComment);
    Redraw(kComment);
  }
}

void UpdateStore_ControlDialog() {
  if (!WindowOpen() || Item(kStore) == nullptr) return;
  UpdateItem_ModDialog(&Dialog_ControlDialog, kStore);
}

void SetStore_ControlDialog(bool on) {
  State_StimBase.StoreData = on;
  // Switching on opens a new file only if none is being stored to. The update afterwards reads the
  // real result, so the switch goes off again when no storing came about.
  if (on && !Storing_FileIO()) DoNew_FileIO();
  UpdateStore_ControlDialog();
}

void ActivateStore_ControlDialog() {
  // Storing starts by itself only when automatic naming is on and has a description to build the
  // name from.
  if (Storing_FileIO() || !Settings_Setup.AutoName || Settings_Setup.NameDescr[0] == '\0') return;
  OpenFiles_FileIO(true, true, 2, true);
  UpdateStore_ControlDialog();
}

// Gap-free acquisition keeps the interface to itself, and a released interface stays barred until
// CheckHardwareAccess_ControlDialog has opened it again.
bool AllowHardwareAccess_ControlDialog() {
  return !IsAcquiring_GapFree() && HardwareAccessPermitted_35() &&
         !State_StimBase.InterfaceReleased;
}

void CheckHardwareAccess_ControlDialog() {
  StateRecord& s = State_StimBase;
  const bool permitted = HardwareAccessPermitted_35();
  // Going to the background releases the interface only in the amplifier-only program; the full
  // program gives it up only when HardwareAccess is off. Status_ITC must be at least 1, so an
  // interface that is not open is not marked as released.
  if ((AmplOnly_StimBase || !s.HardwareAccess) && !permitted && !s.InterfaceReleased &&
      Status_ITC() >= 1) {
    // The test signal uses the interface, so it is stopped before the interface is closed.
    StopTestVavar_Amplifier();
    Close_ITC();
    Erase_Display(true, true);
    s.InterfaceReleased = true;
  }
  if (permitted && s.InterfaceReleased) {
    // The flag is cleared only when opening succeeds. After a failure the hardware is shut down
    // and the flag stays set, so the next call tries again.
    if (Open_ITC(true))
      s.InterfaceReleased = false;
    else
      ShutdownHardware_Amplifier();
  }
}
