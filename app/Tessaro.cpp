#include "Tessaro.h"

#include "Amplifier.h"
#include "ControlDialog.h"
#include "GapFree.h"
#include "HelpDialog.h"
#include "Login.h"
#include "Lumeran.h"
#include "MainMenus.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "OsciDialog.h"
#include "Photometry.h"
#include "ProtRun.h"
#include "SECMProcs.h"
#include "SerialDialog.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "SoundDevices.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "SysPlatform.h"
#include "Startup.h"
#include "TSComm.h"
#include "TSInitialize.h"
#include "TermWindow.h"
#include "Thales_Method.h"
#include "UserQueue.h"
#include "WindowSwitch.h"

namespace {

bool bodyDone = false;
qm::tessaro::MainLoopProc mainLoopForTests = nullptr;
// The system's request to end the program has been served (EndAtTheSystemsRequest).
bool endAsked = false;

constexpr uint8_t kTerminate = 5;
// Key codes of the event triple.
constexpr KeyCode kConsumed = 1;
constexpr KeyCode kCharacter = 2;
constexpr KeyCode kFirstSwitchKey = 29;  // F5
constexpr KeyCode kLastSwitchKey = 39;   // F15
constexpr KeyCode kLastUserEvent = 51;   // mouse clicks end here; window events follow
constexpr KeyCode kActivate = 53;
constexpr KeyCode kClickBehind = 55;
constexpr KeyCode kCommand = 61;

// Calls into modules that other work builds.
void PeriodicTaskAmplifier() { PeriodicTask_Amplifier(); }
void PeriodicTaskPhotometry() { PeriodicTask_Photometry(); }
void PeriodicTaskGapFree() { PeriodicTask_GapFree(); }
DialogRecord* AmplifierDialog() { return DialogPtr_Amplifier; }

bool Initialize_3(bool& showStartDialog) {
  if (!InitialLogin_Login()) return false;
  ShowLogo_MacEnv("Loading Configuration ...");
  qm::ReportStartupStep("Loading Configuration ...");
  return LoadSettings_SetupProcs(showStartDialog);
}

// A part of the filter's work runs again inside itself where a long operation of it polls the
// loop (its own guards decide what then happens). While a modal prompt waits for its answer
// the loop serves the work too, and there a part that is itself waiting for the prompt further
// up (a sweep's store that asked, a partner's line, a protocol's question) is not run again:
// it goes on once its prompt is answered. Each part counts the passes of it in progress. The
// user's input a look at the loop reads from inside a part is only a run request (WorkScope):
// a key that asks a question (the quit key) is read by the main loop after the pass, so the
// question never stands inside a part, which could not go on under it.
class PartPass {
 public:
  explicit PartPass(int32_t& depth) : depth_(depth) { ++depth_; }
  ~PartPass() { --depth_; }
  PartPass(const PartPass&) = delete;
  PartPass& operator=(const PartPass&) = delete;

 private:
  int32_t& depth_;
  const qm::dialog::WorkScope work_;
};

// The passes of each part in progress (balanced by PartPass).
int32_t clockPasses = 0, batchPasses = 0, protocolPasses = 0, amplifierPasses = 0,
        scanningPasses = 0, thalesPasses = 0, serialPasses = 0, photometryPasses = 0,
        lumeranPasses = 0, soundPasses = 0, gapFreePasses = 0;

template <class Work> void Serve(int32_t& depth, Work work) {
  if (depth > 0 && qm::dialog::ServesAPrompt()) return;
  const PartPass pass(depth);
  work();
}

void MainEventFilter_5(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                       uint8_t& character, ModifierSet& modifiers, bool fromMainLoop) {
  (void)terminal;
  StateRecord& st = State_StimBase;
  Serve(clockPasses, TimerTick_ControlDialog);
  // The system asked the program to end (a logout, a shutdown): served once, on the program's
  // own thread, by the ordinary end, and not from under a question on the screen (the end
  // follows once it is answered).
  if (!qm::dialog::ServesAPrompt())
    if (const int number = qm::platform::EndSignalled(); number != 0 && !endAsked) {
      endAsked = true;
      qm::main_menus::EndAtTheSystemsRequest(qm::platform::SignalName(number));
    }
  HandleHelp_HelpDialog(key, character, modifiers);
  if (fromMainLoop) {
    if (!PlaybackActive_MacrosTools && RecordingActive_ModDialog &&
        ExecuteWhileRecord_MacrosTools) {
      PeriodicTaskAmplifier();
      PeriodicTask_SECMProcs();
    }
    ResetRelativeItem_MacrosTools();
  }
  const bool userEvent = key >= kCharacter && key <= kLastUserEvent;
  if (st.GLPMode && (userEvent || (key >= 56 && key <= kCommand))) UpdateInactivityTimer_Login();
  // While the batch channel holds the program (or the login lock holds it), typing, clicks,
  // help and menu commands are swallowed; window events still pass.
  if (st.UserActionsDisabled || (st.GLPMode && IsLocked_Login()))
    if (userEvent || key == kCommand) key = kConsumed;

  if (key == kCharacter && character == 27) {
    // The window is asked whether it may be left, and stays open and shown: Escape only sends
    // the user back to the control window.
    if (fromMainLoop && dialog != nullptr && !dialog->StaysInFront &&
        qm::dialog::MayClose(dialog)) {
      if (dialog->Procs.Deactivate != nullptr) dialog->Procs.Deactivate();
      dialog->InFront = false;
      dialog->Active = false;
      key = kConsumed;
      if (Dialog_ControlDialog.Shown) (void)BringToFront_ModDialog(&Dialog_ControlDialog);
    }
  } else if (key >= kFirstSwitchKey && key <= kLastSwitchKey) {
    (void)ExecFunctionKey_WindowSwitch(key);
  } else if ((key == kActivate || key == kClickBehind) && dialog != nullptr) {
    DeactivateNotebook_WindowSwitch();
  } else if (key == kCommand) {
    CursorsOff_OsciDialog();
  }

  if (Settings_Setup.BatchCommKind != 0 && st.BatchActive)
    Serve(batchPasses, [] { (void)Process_TSComm(); });
  if (st.GLPMode) CheckForInactivity_Login();
  if (st.SkipPeriodic && !PlaybackActive_MacrosTools) st.SkipPeriodic = false;
  if (!st.SkipPeriodic) {
    Serve(protocolPasses, NextProtocol_ProtRun);
    Serve(amplifierPasses, PeriodicTaskAmplifier);
    Serve(scanningPasses, PeriodicTask_SECMProcs);
    Serve(thalesPasses, PeriodicTask_Thales_Method);
    Serve(serialPasses, PeriodicTask_SerialDialog);
    Serve(photometryPasses, PeriodicTaskPhotometry);
    Serve(lumeranPasses, PeriodicTask_Lumeran);
  }
  Serve(soundPasses, PeriodicTask_SoundDevices);
  Serve(gapFreePasses, PeriodicTaskGapFree);
}

}  // namespace

void Body_Tessaro() {
  if (bodyDone) return;
  bodyDone = true;
  Body_StimBase();
  Body_Lumeran();
  Body_Login();
  Body_MacEnv();
  Body_ModDialog();
  Body_ModDialogLoop();
  Body_SECMProcs();
  Body_TSInitialize();
  Body_Setup();
  Body_SoundDevices();
  Body_UserQueue();
}

bool Run_Tessaro(uint8_t kind, bool amplOnly) {
  ProgramKind_StimBase = kind;
  AmplOnly_StimBase = amplOnly;
  endAsked = false;
  InitAllModules_TSInitialize();
  FirstDialogPtr_StimBase = amplOnly ? AmplifierDialog() : &Dialog_ControlDialog;
  (void)InstallAfterProc_UserQueue(Shutdown_TSInitialize);
  bool showStartDialog = false;
  const bool ok = Initialize_3(showStartDialog);
  if (kind == AnalysisKind_StimBase) {
    showStartDialog = false;
    Settings_Setup.ActiveAmpl = 1;
  }
  if (!ok) {
    qm::SetExitStatus(1);
    return false;
  }
  bool started = true;
  if (showStartDialog) {
    StartMenu_StartDialog();
  } else if (!Initialize_TSInitialize(false)) {
    started = false;
    State_StimBase.RunState = kTerminate;
  }
  if (State_StimBase.RunState >= kTerminate) {
    // A controlling program may send Shutdown as soon as the batch channel has started, before
    // the start-up is through: the program then ends as asked, not as a failed start.
    if (!started || !ShutdownDone_TSComm) qm::SetExitStatus(1);
  } else {
    if (mainLoopForTests != nullptr) {
      mainLoopForTests();
    } else {
      // Events come through a terminal: without an open first window, the notebook's.
      DialogRecord* first = FirstDialogPtr_StimBase;
      TerminalRecord* terminal =
          first != nullptr && first->Open ? first->Terminal : Terminal_TermWindow;
      qm::ReportStartupStep("Execute_ModDialogLoop");
      Execute_ModDialogLoop(terminal, first, MainEventFilter_5, State_StimBase.QuitRequested);
    }
    // The start selection left without Continue (its Quit, a quit request, its window closed)
    // ended the program before it started, as a refused configuration does.
    if (showStartDialog && !qm::start_dialog::Continued() && !ShutdownDone_TSComm)
      qm::SetExitStatus(1);
  }
  return ok;
}

namespace qm::tessaro {
void MainEventFilter(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                     uint8_t& character, ModifierSet& modifiers, bool fromMainLoop) {
  MainEventFilter_5(terminal, dialog, key, character, modifiers, fromMainLoop);
}
void SetMainLoopForTests(MainLoopProc loop) { mainLoopForTests = loop; }
}  // namespace qm::tessaro
