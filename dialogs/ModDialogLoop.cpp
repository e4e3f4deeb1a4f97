#include "ModDialogLoop.h"

#include <utility>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "ButtonColors.h"
#include "ControlLink.h"
#include "Bytes.h"
#include "Cursors.h"
#include "EditUtility.h"
#include "Events.h"
#include "HelpDialog.h"
#include "InputDialog.h"
#include "LoopDialog.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialogConfig.h"
#include "ModDialogUt.h"
#include "ModWindow.h"
#include "ModalWork.h"
#include "RealTime.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "Windows.h"

namespace qp = qm::platform;

bool AllowAsyncUpdates_ModDialogLoop = true;

namespace {

TerminalRecord* ActiveTerminal_5 = nullptr;
DialogRecord* ActiveDialogPtr_6 = &RootDialog_ModDialogTools;
double PollIncrement_4 = 0.1;
double PollTime_3 = 0.0;
bool DoProtocol_2 = false;
bool bodyDone = false;

// While nothing runs, the main loop's wait rests until input, a wake that due work asked for
// (a clock shown, the batch channel's next look, the input monitor's next reading), or this
// long at the most, instead of passing 60 times a second. For a second after the user's last
// key or click it keeps its tick, as the work a command starts often follows over a few passes.
// The limit is for work that looks at something on every pass without asking for a wake (a
// serial port's input): longer than the monitor's period with the time a reading may wait for
// the clock's second, so that it never ends a rest before the wake that serves both.
constexpr double kRestSeconds = 0.5;
constexpr double kAwakeAfterInput = 1.0;
double LastInput_ = -1e300;  // GetTime_RealTime of the last key, click or menu command read
bool Holds_ = false;         // the work driven pass by pass holds until a wake (last pass)
int32_t PromptPasses_ = 0;   // passes for a modal prompt's wait in progress (nested: several)
int32_t WorkPasses_ = 0;     // parts of the filter's own work in progress (WorkScope)

// A look at the loop from inside the filter's own work leaves the user's input for the main
// loop, unless the first input waiting is a run request (a Break for the work that polls).
bool InputWaitsForTheMainLoop(bool fromMainLoop) {
  if (fromMainLoop || WorkPasses_ <= 0) return false;
  qp::Event first;
  return qp::PeekEvent(kInputEvents_ANSIEvents, first) && !qm::ControlWindow.runRequest(first);
}

// Keys, clicks and drags (2..51), clicks into a back window, moves, resizes, close boxes and
// menus (55..61); not the window events the program's own drawing and windows cause.
bool IsInput(KeyCode key) { return (key >= 2 && key <= 51) || (key >= 55 && key <= 61); }

// Nothing runs that the main loop drives pass by pass: no series, protocol (unless it holds
// until a wake it asked for), operation or task the control window shows, no macro playing or
// being recorded, no mouse button held, no input a moment ago.
bool AtRest(bool holds) {
  const StateRecord& s = State_StimBase;
  const double sinceInput = GetTime_RealTime() - LastInput_;
  return !s.AcquiringSeries && (holds || (!s.ExecutingProtocol && !s.ProtocolWaiting)) &&
         !s.OperationRunning && !s.RunningTask && !s.ExternalMethodRunning &&
         !PlaybackActive_MacrosTools && !RecordingActive_ModDialog && !qp::PointerButtonDown() &&
         (sinceInput >= kAwakeAfterInput || sinceInput < 0);
}

// The chain head stands for "no dialog" in the active dialog.
DialogRecord* Real(DialogRecord* d) {
  return d == &RootDialog_ModDialogTools ? nullptr : d;
}

bool IsNotebookTerminal(TerminalRecord* t) {
  return t != nullptr && t == Terminal_TermWindow;
}

// The dialog and terminal of the current event's window: a dialog gives its terminal, the
// notebook's window the notebook's terminal, other windows leave the terminal as it is.
void GetEventWindow_20(TerminalRecord*& terminal, DialogRecord*& dialog) {
  qp::Window* w = ActiveWindow_ANSITerm();
  if (w == nullptr) {
    dialog = nullptr;
    return;
  }
  dialog = MacWindowToDialogPtr_ModDialogTools(w);
  if (dialog != nullptr) {
    terminal = dialog->Terminal;
  } else if (w == Window_TermWindow && Terminal_TermWindow != nullptr) {
    terminal = Terminal_TermWindow;
  }
}

void DeactivateWindow_19(TerminalRecord* terminal, DialogRecord* dialog) {
  if (IsNotebookTerminal(terminal)) {
    (void)Deactivate_TermWindow();
    return;
  }
  dialog = Real(dialog);
  if (dialog == nullptr || !dialog->Open) return;
  if (!gInBackground_MacEnv) {
    if (dialog->Active && dialog->Procs.Deactivate != nullptr) dialog->Procs.Deactivate();
    dialog->Active = false;
    dialog->InFront = false;
  }
  if (dialog->Drawable) ResizeIcon_ModDialogTools(dialog, 0, false);
}

// A terminal closed with its window (a dialog shut down by its close box) cannot be read any
// more: events are then read through the notebook, or else the newest open dialog.
void KeepActiveTerminalLive() {
  if (ActiveTerminal_5 == nullptr || qm::terminal::IsTerminal(ActiveTerminal_5)) return;
  ActiveTerminal_5 = nullptr;
  if (Terminal_TermWindow != nullptr && qm::terminal::IsTerminal(Terminal_TermWindow)) {
    ActiveTerminal_5 = Terminal_TermWindow;
    return;
  }
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    if (d->Open && qm::terminal::IsTerminal(d->Terminal)) {
      ActiveTerminal_5 = d->Terminal;
      return;
    }
  }
}

void FlushDialogs() {
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    if (d->Open) ConditionalUpdate_ModDialogTools(d);
}

// The loop's work while a modal prompt (an alert, a toolkit dialog) waits for its answer: the
// user event filter with an empty event, as on an idle pass, and the drawing it left. The wait
// rests as the loop would: a tick while something runs, else until the next wake asked for.
double ServeWhilePrompted() {
  if (Terminated_MacEnv) return kRestSeconds;
  ++PromptPasses_;
  KeepActiveTerminalLive();
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  GlobalEventFilter_ModDialog(ActiveTerminal_5, Real(ActiveDialogPtr_6), key, character, modifiers,
                              false);
  FlushDialogs();
  --PromptPasses_;
  constexpr double kTick = 1.0 / 60;
  const bool holds = std::exchange(Holds_, false);
  return AtRest(holds) ? std::min(kRestSeconds, qp::SecondsToWake()) : kTick;
}

void ProtocolLine(const char* text) {
  if (DoProtocol_2) WriteLine_TermIO(text);
}

bool DoUpdateKnownWindow_18(qp::Window* window) {
  if (window == nullptr) return false;
  void* owner = window->owner();
  if (owner == nullptr) {
    if (window == LogoWindowPtr_MacEnv && LogoWindowPtr_MacEnv != nullptr) {
      UpdateLogo_MacEnv();
      ProtocolLine("ProcUpdate: Logo");
      return true;
    }
    return false;
  }
  if (qm::HasSignature(owner, "DIAL")) {
    DialogRecord* dialog = MacWindowToDialogPtr_ModDialogTools(window);
    if (dialog == nullptr) return false;
    (void)window->beginUpdate();
    Update_ModDialog(dialog);
    window->endUpdate();
    if (DoProtocol_2) {
      std::string line = "ProcUpdate: " + qm::dialog::Text(dialog->IDName);
      WriteLine_TermIO(line);
    }
    return true;
  }
  if (qm::HasSignature(owner, "ANSI")) {
    bool result = false;
    (void)window->beginUpdate();
    if (window == Window_TermWindow) {
      Update_TermWindow();
    } else {
      result = UpdateMacWindow_EditUtility(window);
    }
    window->endUpdate();
    if (DoProtocol_2) {
      if (window == Window_TermWindow) {
        WriteLine_TermIO("ProcUpdate: Notebook");
      } else {
        WriteString_TermIO("ProcUpdate (ANSI)    wind:");
        WriteAddress_TermIO(window, 0);
        WriteLn_TermIO();
      }
    }
    return result;
  }
  if (window == LogoWindowPtr_MacEnv) {
    UpdateLogo_MacEnv();
    ProtocolLine("ProcUpdate: Logo");
    return true;
  }
  return false;
}

void InitModule_23() {
  ActiveTerminal_5 = nullptr;
  ActiveDialogPtr_6 = &RootDialog_ModDialogTools;
  PollIncrement_4 = 0.1;
  PollTime_3 = 0.0;
  DoProtocol_2 = false;
  LastInput_ = -1e300;
  Holds_ = false;
  PromptPasses_ = 0;
  WorkPasses_ = 0;
  AllowAsyncUpdates_ModDialogLoop = true;
  DefaultLoopProc_ModDialogTools = CallGlobalFilter_ModDialogLoop;
}

void UpdateDialog(DialogRecord* d) {
  Update_ModDialog(d);
}

}  // namespace

namespace {
bool NothingToEnter() { return false; }
void NothingToLeave(bool) {}
constexpr qm::dialog::ServedState kNoServedState = {NothingToEnter, NothingToLeave};
}  // namespace

namespace qm::dialog {
bool ServesAPrompt() { return PromptPasses_ > 0; }
WorkScope::WorkScope() { ++WorkPasses_; }
WorkScope::~WorkScope() { --WorkPasses_; }
ServedState Served = kNoServedState;
void ResetServedState() { Served = kNoServedState; }
TerminalRecord* ActiveTerminal() { return ActiveTerminal_5; }
DialogRecord* ActiveDialog() { return Real(ActiveDialogPtr_6); }
void SetActive(TerminalRecord* terminal, DialogRecord* dialog) {
  ActiveTerminal_5 = terminal;
  ActiveDialogPtr_6 = dialog;
}
}  // namespace qm::dialog

void Body_ModDialogLoop() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Bytes();
  Body_ModDialog();
}

void Execute_ModDialogLoop(TerminalRecord* terminal, DialogRecord* dialog, EventFilterProc filter,
                           bool& quit) {
  UserEventFilter_ModDialogTools = filter != nullptr ? filter : NoFilterProc_ModDialogUt;
  ActiveTerminal_5 = terminal;
  ActiveDialogPtr_6 = dialog;
  DoProtocol_2 = Exists_TellTaleFile("WriteKey.On");
  HideLogo_MacEnv();
  if (dialog != nullptr && dialog->Open) BringToFront_ModDialog(dialog);
  // From here on the work between events goes on while a prompt waits for the user.
  qp::SetModalWork(ServeWhilePrompted);
  while (!quit && !Terminated_MacEnv) (void)DoPoll_ModDialogLoop(true);
  qp::SetModalWork(nullptr);
}

bool DoPoll_ModDialogLoop(bool fromMainLoop) {
  const qm::dialog::ServingScope serving;
  const HoldInput_ANSIEvents held(InputWaitsForTheMainLoop(fromMainLoop));
  KeepActiveTerminalLive();
  TerminalRecord* eventTerminal = ActiveTerminal_5;
  DialogRecord* eventDialog = Real(ActiveDialogPtr_6);
  PollTime_3 = GetTime_RealTime() + PollIncrement_4;

  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  const bool holds = std::exchange(Holds_, false);
  const bool gotEvent = [&] {
    qp::RestingWait rest(fromMainLoop && AtRest(holds) ? kRestSeconds : 0.0);
    return NextEvent_ANSITerm(ActiveTerminal_5, key, character, modifiers);
  }();
  if (gotEvent) {
    if (IsInput(key)) LastInput_ = GetTime_RealTime();
    if (DoProtocol_2) WriteKey_ModDialogTools(key, character, modifiers);
    switch (key) {
      case '4':
        GetEventWindow_20(eventTerminal, eventDialog);
        DeactivateWindow_19(eventTerminal, eventDialog);
        break;
      case '5':
        GetEventWindow_20(eventTerminal, eventDialog);
        if (eventTerminal != ActiveTerminal_5)
          DeactivateWindow_19(ActiveTerminal_5, ActiveDialogPtr_6);
        ActiveTerminal_5 = eventTerminal;
        ActiveDialogPtr_6 = eventDialog;
        if (eventDialog != nullptr && eventDialog->Open && eventDialog->Iconized)
          Unpack_ModDialog(eventDialog);
        break;
      case '6':
      case '8':
      case '9':
      case ':':
        GetEventWindow_20(eventTerminal, eventDialog);
        break;
      case '7': {
        DialogRecord* active = Real(ActiveDialogPtr_6);
        if (active != nullptr && active->Open && active->Shown && active->StaysInFront &&
            active->InFront) {
          key = 1;  // a dialog that stays in front keeps the click from reaching the others
        } else {
          GetEventWindow_20(eventTerminal, eventDialog);
          DeactivateWindow_19(ActiveTerminal_5, ActiveDialogPtr_6);
          ActiveTerminal_5 = eventTerminal;
          ActiveDialogPtr_6 = eventDialog;
        }
        break;
      }
      case ';':
        break;
      case '<':
        GetEventWindow_20(eventTerminal, eventDialog);
        DeactivateWindow_19(eventTerminal, eventDialog);
        break;
      default:
        break;
    }
  }
  if (Terminated_MacEnv) return false;

  GlobalEventFilter_ModDialog(ActiveTerminal_5, Real(ActiveDialogPtr_6), key, character, modifiers,
                              fromMainLoop);

  if (IsNotebookTerminal(eventTerminal)) {
    ProcessEvent_TermWindow(key, character, modifiers);
  } else if (eventDialog != nullptr && eventDialog->Open) {
    if (eventDialog->Procs.BeforeEvent != nullptr)
      eventDialog->Procs.BeforeEvent(key, character, modifiers);
    if (key >= 2 && eventDialog->Open) {
      if (!Process_ModDialog(eventDialog, key, character, modifiers,
                             UpdateBackground_ModDialogLoop) &&
          eventDialog->Open && eventDialog->Procs.NotProcessed != nullptr)
        eventDialog->Procs.NotProcessed(key, character, modifiers);
    }
    if (eventDialog->Open && eventDialog->Procs.AfterEvent != nullptr)
      eventDialog->Procs.AfterEvent(key, character, modifiers);
  }

  // A close box that shut the active dialog down leaves no active dialog.
  if (gotEvent && key == '<' && eventDialog != nullptr && eventDialog == Real(ActiveDialogPtr_6) &&
      !eventDialog->Open)
    ActiveDialogPtr_6 = nullptr;

  FlushDialogs();
  return gotEvent;
}

void HoldsUntilWake_ModDialogLoop() { Holds_ = true; }

bool Poll_ModDialogLoop() {
  // A poll time more than one increment ahead means the program clock was set back (the
  // control window resynchronises it with the system clock from this very poll): waiting for
  // it would leave every long operation deaf to Stop and Break until the clock caught up.
  const double now = GetTime_RealTime();
  if (now < PollTime_3 && PollTime_3 - now <= PollIncrement_4) return false;
  KeepActiveTerminalLive();
  bool waiting;
  {
    const HoldInput_ANSIEvents held(InputWaitsForTheMainLoop(false));
    waiting = Poll_ANSITerm(ActiveTerminal_5);
  }
  if (waiting) return DoPoll_ModDialogLoop(false);
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  GlobalEventFilter_ModDialog(ActiveTerminal_5, Real(ActiveDialogPtr_6), key, character, modifiers,
                              false);
  return false;
}

void ModalPoll_ModDialogLoop(DialogRecord* dialog, DialogProc pass, bool runFilter) {
  if (dialog == nullptr) return;
  dialog->ModalDone = false;
  dialog->ModalAborted = false;
  Update_ModDialog(dialog);
  for (;;) {
    KeyCode key = 0;
    uint8_t character = 0;
    ModifierSet modifiers = 0;
    if (dialog->Open && NextEvent_ANSITerm(dialog->Terminal, key, character, modifiers))
      (void)Process_ModDialog(dialog, key, character, modifiers, UpdateBackground_ModDialogLoop);
    if (Terminated_MacEnv) break;
    if (pass != nullptr) pass();
    // A dialog shut down meanwhile cannot be driven any further.
    if (dialog->ModalDone || !dialog->Open) break;
    if (runFilter)
      GlobalEventFilter_ModDialog(dialog->Terminal, dialog, key, character, modifiers, true);
  }
}

void ModalDialog_ModDialogLoop(DialogRecord* dialog, bool& stop) {
  if (dialog == nullptr || !dialog->Open) return;
  TerminalRecord* savedTerminal = ActiveTerminal_5;
  DialogRecord* savedDialog = ActiveDialogPtr_6;
  ActiveTerminal_5 = dialog->Terminal;
  ActiveDialogPtr_6 = dialog;
  HideLogo_MacEnv();
  BringToFront_ModDialog(dialog);
  while (!dialog->ModalDone && !stop && !Terminated_MacEnv && dialog->Open)
    (void)DoPoll_ModDialogLoop(true);
  ActiveTerminal_5 = savedTerminal;
  ActiveDialogPtr_6 = savedDialog;
}

void CallGlobalFilter_ModDialogLoop(int32_t) {
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  GlobalEventFilter_ModDialog(ActiveTerminal_5, Real(ActiveDialogPtr_6), key, character, modifiers,
                              false);
}

void SetPollIncrement_ModDialogLoop(double seconds) {
  PollIncrement_4 = seconds;
  PollTime_3 = GetTime_RealTime() + seconds;
}

bool ForceActive_ModDialogLoop(DialogRecord* dialog) {
  if (dialog == nullptr || !dialog->Open) return false;
  BringToFront_ModDialog(dialog);
  DialogRecord* active = Real(ActiveDialogPtr_6);
  if (active != nullptr && active != dialog) DeactivateWindow_19(ActiveTerminal_5, active);
  ActiveDialogPtr_6 = dialog;
  ActiveTerminal_5 = dialog->Terminal;
  if (dialog->Iconized) Unpack_ModDialog(dialog);
  if (dialog->Drawable) ResizeIcon_ModDialogTools(dialog, 0, true);
  if (!dialog->Active) {
    if (dialog->Procs.Activate != nullptr) dialog->Procs.Activate();
    dialog->Active = true;
  }
  dialog->InFront = true;
  return true;
}

void CloseFrontWindow_ModDialogLoop() {
  qp::Window* front = qp::Window::front();
  if (front == nullptr) return;
  if (DialogRecord* d = MacWindowToDialogPtr_ModDialogTools(front)) {
    (void)Close_ModDialog(d);
  } else if (front == Window_TermWindow) {
    Close_TermWindow();
  }
}

bool WindowNameToDialogPtr_ModDialogLoop(const char* name, int high, DialogRecord*& dialog) {
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    if (d->Open && EqualCap_Strings(d->IDName, 79, name, high)) {
      dialog = d;
      return true;
    }
  }
  dialog = nullptr;
  return false;
}

void ForAllDo_ModDialogLoop(DialogVisitProc procedure) {
  ForAllDo_ModDialogTools(procedure);
}

void UpdateAll_ModDialogLoop() {
  ForAllDo_ModDialogLoop(UpdateDialog);
  DialogRecord* current = DialogPtr_ModDialog;
  if (current != nullptr && current != &RootDialog_ModDialogTools && current->Open) {
    DialogState state{};
    const bool saved = GetState_ModDialogTools(state, current);
    Update_TermWindow();
    if (saved) ResetState_ModDialogTools(state);
  }
}

void UpdateBackground_ModDialogLoop() {
  (void)DoUpdateKnownWindow_18(ActiveWindow_ANSITerm());
}

bool UpdateKnownWindow_ModDialogLoop(qp::Window* window) {
  if (!AllowAsyncUpdates_ModDialogLoop) return false;
  return DoUpdateKnownWindow_18(window);
}

void Terminate_ModDialogLoop() {
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    if (!d->Open) continue;
    d->ModalDone = true;
    d->ModalAborted = true;
  }
  Terminate_MacEnv();
}

void InitAllModules_ModDialogLoop() {
  InitModule_23();
  InitModule_Bytes();
  InitModule_ModDialog();
  // Holding the mouse on an item keeps the filters running unless its owner says otherwise.
  DefaultLoopProc_ModDialogTools = CallGlobalFilter_ModDialogLoop;
  InitModule_ModDialogConfig();
  InitModule_TermWindow();
  InitModule_MacrosTools();
  InitModule_InputDialog();
  InitModule_LoopDialog();
  InitModule_HelpDialog();
  InitModule_ButtonColors();
}

void ShutAllModules_ModDialogLoop() {
  if (RecordingActive_ModDialog)
    SetRecordMode_MacrosTools(false, NoNotify_MacrosTools, nullptr, nullptr, "", -1);
  DialogRecord* d = RootDialog_ModDialogTools.Next;
  while (d != nullptr) {
    DialogRecord* next = d->Next;  // taken first: the shutdown unlinks the dialog
    Shutdown_ModDialog(d);
    d = next;
  }
  Shutdown_ButtonColors();
  Shutdown_HelpDialog();
  Shutdown_LoopDialog();
  Shutdown_TermWindow();
  Shutdown_ModDialogConfig();
}
