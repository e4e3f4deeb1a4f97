#include "MainInitUt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "AmplTree.h"
#include "AmplTreeFile.h"
#include "Amplifier.h"
#include "CV_Method.h"
#include "Calculator.h"
#include "Chirp.h"
#include "ControlDialog.h"
#include "Convert8to9.h"
#include "CopyToClipboard.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "DialogUt.h"
#include "EIS_Method.h"
#include "Export.h"
#include "FileDialog.h"
#include "FileIO.h"
#include "FontsDialog.h"
#include "LineColors.h"
#include "Filter.h"
#include "GapFree.h"
#include "IOControls.h"
#include "ITCBase.h"
#include "IconWindow.h"
#include "LockIn.h"
#include "LogUtil.h"
#include "MacEnv.h"
#include "Login.h"
#include "Lumeran.h"
#include "MainMenus.h"
#include "MarkerBase.h"
#include "MarkerDialog.h"
#include "MarkerFile.h"
#include "MemoryUsage.h"
#include "MethodDialog.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModWindow.h"
#include "Monitor.h"
#include "OCP_Method.h"
#include "OnlineDialog.h"
#include "OpenSet.h"
#include "OsciContinuous.h"
#include "OsciDialog.h"
#include "ParametricPlot.h"
#include "Parser.h"
#include "ParserDialog.h"
#include "ParserProcs.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "ProbeSelector.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Random.h"
#include "SECMProcs.h"
#include "SerialDialog.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "SetupProcs.h"
#include "BatchComm.h"
#include "ShowPulsed.h"
#include "TSComm.h"
#include "SolChanger.h"
#include "SolFile.h"
#include "SoundDevices.h"
#include "SqVoltammetry.h"
#include "Startup.h"
#include "SysPlatform.h"
#include "SysTime.h"
#include "TermIO.h"
#include "DataTreeRecords.h"
#include "Stim.h"
#include "ProtRun.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimGen.h"
#include "StimRun.h"
#include "TempBuffer.h"
#include "Thales_Method.h"
#include "TraceBuffer.h"
#include "TraceMath.h"
#include "TraceProperty.h"
#include "VectorInt.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "WindowSwitch.h"

namespace {
bool bodyDone = false;

// Run state "terminate": every loop that polls the run state ends.
constexpr uint8_t kTerminate = 5;

// A vavar this long past its planned end is one the board no longer delivers.
constexpr double kOverdue = 10.0;

// Why the program's end cannot go on serving the run's Stop or Break; empty while it can.
std::string WhyNotServed() {
  if (WaitsForTrigger_StimRun()) return "it was waiting for its trigger";
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  if (a.Stimulation != nullptr && !a.WaitNextSweep && a.VavarEndTime > 0 &&
      qm::SweepRoad().Now() > a.VavarEndTime + kOverdue)
    return "its samples stopped coming";
  return std::string();
}

// The sweep being recorded, as the notebook names it ("sweep 1_2_1"); empty without one.
std::string RecordingSweepName() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  if (a.Stimulation == nullptr || a.Series == nullptr) return std::string();
  const int32_t sweep = a.Sweep != nullptr ? a.Sweep->SweepCount : Entries_Tree(a.Series);
  return "sweep " + std::to_string(a.Group != nullptr ? a.Group->GroupCount : 0) + "_" +
         std::to_string(a.Series->SeriesCount) + "_" + std::to_string(sweep);
}

// The seconds the sweep being recorded still runs; negative when not known (no sweep, one
// waiting for its trigger or between sweeps).
double SecondsLeft() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  if (a.Stimulation == nullptr || a.WaitNextSweep || a.VavarEndTime <= 0 ||
      WaitsForTrigger_StimRun())
    return -1;
  return std::max(0.0, a.VavarEndTime - qm::SweepRoad().Now());
}

// What the program's end waits for while it serves a Stop or Break, on the screen: a line in
// the notebook as the wait begins (what, how long, that Break ends it now), and the status
// line of the control window with the seconds left, a pass every tenth of a second; the
// windows stay drawn meanwhile and Break is served (ServeEndWait_ControlDialog). A Break given
// in the wait, or the system's request to end (SIGTERM, SIGHUP), ends the sweep at once with
// what was read, as a Break does.
class EndWait {
 public:
  void Pass() {
    const double now = qm::platform::MonotonicSeconds();
    if (now < next_) return;
    next_ = now + 0.1;
    const bool stopping = State_StimBase.RunState == 3;
    const std::string sweep = RecordingSweepName();
    const double left = SecondsLeft();
    if (!told_) {
      told_ = true;
      std::string line = "The program ends once ";
      line += sweep.empty() ? std::string("the run has stopped") : sweep + " has ended";
      line += stopping ? " (Stop)" : " (Break)";
      if (left >= 0) line += ", in about " + std::to_string(int(std::ceil(left))) + " s";
      if (stopping) line += "; Break ends it now, keeping what was read";
      WriteLine_TermIO(line + ".");
    }
    if (const int number = qm::platform::EndSignalled(); number != 0 && stopping && !signalled_) {
      signalled_ = true;
      WriteLine_TermIO("The system asks the program to end (" + qm::platform::SignalName(number) +
                       "): " + (sweep.empty() ? std::string("the run") : sweep) +
                       " ends now as a Break ends it.");
      SetBreak_ControlDialog();
    }
    std::string status = "ending";
    if (left >= 0) status += " in " + std::to_string(int(std::ceil(left))) + " s";
    if (ServeEndWait_ControlDialog(status))
      WriteLine_TermIO("Break: " + (sweep.empty() ? std::string("the run") : sweep) +
                       " ends now; what was read is kept as a Break keeps it.");
  }
  ~EndWait() { EndWaitOver_ControlDialog(); }

 private:
  double next_ = 0;
  bool told_ = false, signalled_ = false;
};

// The sweep being recorded as the program's end found it, to say afterwards what became of
// it. Its records may be gone by then: they are looked for in the tree, never read through
// these.
struct RecordingSweep {
  const void* series = nullptr;
  const void* sweep = nullptr;
  std::string name;  // "sweep 1_2_1"
};

// The sweep recording when the program's end was asked for, and the request that ends it.
RecordingSweep endsRecording_;
uint8_t endsRequest_ = 0;

RecordingSweep TheRecordingSweep() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  if (a.Stimulation == nullptr || a.Series == nullptr || a.Sweep == nullptr || a.WaitNextSweep)
    return {};
  return {a.Series, a.Sweep, RecordingSweepName()};
}

// The seconds of the sweep's first trace the data tree holds; negative when the tree no longer
// holds the sweep.
double SecondsKept(const RecordingSweep& r) {
  const TreeHandle* tree = State_StimBase.CurrTree;
  void* root = tree != nullptr ? tree->DataRoot : nullptr;
  for (int32_t g = 1; root != nullptr && g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      if (series != r.series) continue;
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        if (sweep != r.sweep) continue;
        const auto* trace = static_cast<const TraceRecord*>(Get_Tree(sweep, 1));
        return trace != nullptr ? double(trace->DataPoints) * trace->XInterval : 0.0;
      }
    }
  }
  return -1;
}

// What the program's end kept of the sweep it found recording, ended by `request` (3 a Stop,
// 4 a Break): "sweep 1_2_1 ended as a Break ends it: 5.012 s of it kept".
std::string WhatWasKept(const RecordingSweep& r, uint8_t request) {
  const double seconds = SecondsKept(r);
  const std::string how = request == 3   ? " ended with the Stop asked for"
                          : request == 4 ? " ended as a Break ends it"
                                         : " ended with the program";
  if (seconds < 0) {
    const char* why = request == 4 && !Settings_Setup.BreakStore
                          ? "a Break keeps no sweep without \"BreakStore\""
                          : "nothing of it was read";
    return r.name + how + ": it is not kept (" + why + ")";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return r.name + how + ": " + text + " s of it kept";
}

// A Stop or a Break being served when the program ends is served to its end first, by the
// run's own passes, however long the sweep still runs: the Stop keeps the sweep being recorded
// whole, a Break with "BreakStore" what it read, as each does without the program's end; a
// Break given meanwhile ends it at once (EndWait). A sweep that waits for its trigger, or whose
// samples stopped coming, is ended as the program's end ends any run, without it: the text says
// so ("sweep 1_2_1 is not kept: ..."), else empty.
std::string ServeTheRunsRequest() {
  std::string why;
  EndWait wait;
  while (RequestServed_ControlDialog() && !InAcquireSeq_13 && !ExecutingEvent_9) {
    why = WhyNotServed();
    if (!why.empty()) break;
    NextProtocol_ProtRun();
    wait.Pass();
    Mach_Sleep(0.0005);
  }
  const auto* sweep = static_cast<const SweepRecord*>(SweepNotKept_StimRun());
  if (why.empty() || sweep == nullptr) return std::string();
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  return "sweep " + std::to_string(a.Group != nullptr ? a.Group->GroupCount : 0) + "_" +
         std::to_string(a.Series != nullptr ? a.Series->SeriesCount : 0) + "_" +
         std::to_string(sweep->SweepCount) + " is not kept: " + why;
}
}  // namespace

void Body_MainInitUt() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Lumeran();
  Body_ITCBase();
  Body_Login();
  Body_ModDialog();
  Body_ModDialogLoop();
  Body_SECMProcs();
  Body_StimBase();
  Body_StimFile();
  Body_SoundDevices();
}

void InitFirstModules_MainInitUt() {
  endsRecording_ = {};
  endsRequest_ = 0;
  if (GraphWindow root = MainRootWindow_ModWindow()) Hide_ModWindow(root);
  InitModule_ITCBase();
  InitSerialPort_SerialDialog();
  InitModule_Random();
  Body_VectorInt();
  InitAllModules_ModDialogLoop();
  InitModule_StimBase();
}

void InstallIOControlsFrame_MainInitUt() {
  qm::IOControlsFrame = {AllowHardwareAccess_ControlDialog, CreateMenuList_WindowSwitch,
                         ListSwitch_WindowSwitch, ToOsci_WindowSwitch};
}

void InstallSetupWindow_MainInitUt() {
  qm::SetupWindow = {
      .storeSettings = [](bool defaults, bool resetWindows,
                          const std::function<bool()>& beforePlacing) {
        return StoreSettings_SetupProcs(defaults, resetWindows, beforePlacing);
      },
      .terminate = Terminate_MainMenus,
      .recreateControl = Recreate_ControlDialog,
      .selectFonts = Select_FontsDialog,
      .selectLineColors = Select_LineColors,
      .initDialogs =
          [] {
            InitModule_LineColors();
            InitModule_FontsDialog();
          },
      .shutdownDialogs =
          [] {
            Shutdown_LineColors();
            Shutdown_FontsDialog();
          },
      .verifyShutdown = VerifyShutdown_MainMenus,
      .askBeforeRestart = AskToRestart_MainMenus,
      .checkLimits = [] { CheckMaxStimAndSampePoints_SetupProcs(true); },
      .openSound = OpenSound_SetupProcs,
      .loadEquations = LoadEquations_SetupProcs,
      .closeEquations = CloseEquations_SetupProcs,
      .activateBatch = Activate_TSComm,
      .echoBatch = [](bool on) { WriteToTermIO_BatchComm = on; },
      .updateMenus = Update_MainMenus,
      .activateScanning =
          [](bool on) {
            if (on) Activate_SECMProcs();
            else Deactivate_SECMProcs();
          },
      .deactivatePhotometry = Deactivate_Photometry,
      .configurePhotometry = Configure_Photometry,
  };
}

void InitSecondModules_MainInitUt() {
  InitModule_IconWindow();
  InitModules_OnlineDialog();
  qm::ParametricPlotHooks().memoryAlert = ErrorAlert_MemoryUsage;
  InitModule_OsciDialog();
  InitModules_TreeProcs();
  InitModule_IOControls();
  InstallIOControlsFrame_MainInitUt();
  InitModule_ControlDialog();
  InitModules_ProtDialog();
  InitModules_PgfDialog();
  InitModules_LockIn();
  InitModules_Chirp();
  InstallSetupWindow_MainInitUt();
  InitModule_SetupDialog();
  InitModule_ShowPulsed();
  InitAllModules_SolFile();
  InitModule_SolChanger();
  InitModules_Amplifier();
  InitAllModules_SECMProcs();
  InitModule_ProbeSelector();
  InitModule_Photometry();
  InitModule_PhotometryPgf();
  InitModule_Filter();
  InitModule_SerialDialog();
  InitModule_MainMenus();
  InitModule_Pulsed();
  InitModule_PulsedFile();
  InitModule_Stim();
  InitModule_StimFile();
  InitModule_MarkerBase();
  InitModule_MarkerFile();
  InitModule_AmplTree();
  InitModule_AmplTreeFile();
  InitModule_DialogUt();
  InitModule_WindowSwitch();
  InitModule_TempBuffer();
  InitModule_Lumeran();
  InitModule_SetupProcs();
  InitModule_TraceProperty();
  InitModule_Monitor();
  InitModule_StimRun();
  InitModule_OsciContinuous();
  InitModule_TraceMath();
  InitModule_FileDialog();
  qm::InitModule_OpenSet();
  InitModule_CursorUt();
  InitModule_StimGen();
  InitAllModules_Export();
  InitOldModules_Convert8to9();
  InitModules_Login();
  InitModule_DataFile();
  InitModule_TraceBuffer();
  InitModule_SoundDevices();
  InitModule_CopyToClipboard();
  InitModule_MarkerDialog();
  InitModule_Parser();
  InitModule_ParserProcs();
  InitModule_ParserDialog();
  InitModule_Calculator();
  InitModule_MethodDialog();
  InitModule_GapFree();
  InitModule_CV_Method();
  InitModule_EIS_Method();
  InitModule_OCP_Method();
  InitModule_SqVoltammetry();
  InitModule_Thales_Method();
}

std::string RecordingAtTheEnd_MainInitUt() {
  const StateRecord& st = State_StimBase;
  if (!st.AcquiringSeries && !st.ExecutingProtocol) return std::string();
  const RecordingSweep r = TheRecordingSweep();
  if (r.sweep == nullptr) return std::string();
  const std::string sweep = "S" + r.name.substr(1);
  if (st.RunState == 3) return sweep + " records: the end waits for the Stop to end it whole.";
  if (Settings_Setup.BreakStore)
    return sweep + " records: the end breaks it off, keeping what was read.";
  return sweep + " records: the end breaks it off; with \"BreakStore\" off a Break may not "
         "keep it.";
}

void BreakForTheEnd_MainInitUt() {
  const StateRecord& st = State_StimBase;
  if ((st.AcquiringSeries || st.ExecutingProtocol) && st.RunState != 3 && st.RunState != 4)
    SetBreak_ControlDialog();
  if (endsRecording_.sweep != nullptr || !RequestServed_ControlDialog()) return;
  endsRecording_ = TheRecordingSweep();
  endsRequest_ = st.RunState;
}

std::string StopRun_MainInitUt() {
  // The sweep the end was asked for in (its request may be served before the end comes here),
  // else the one recording now.
  RecordingSweep recording = std::exchange(endsRecording_, RecordingSweep{});
  uint8_t request = endsRequest_;
  if (recording.sweep == nullptr) {
    recording = TheRecordingSweep();
    request = RequestServed_ControlDialog() ? State_StimBase.RunState : kTerminate;
  }
  const std::string dropped = ServeTheRunsRequest();
  if (!dropped.empty()) WriteAlertLine_TermIO("The program's end: " + dropped + ".");
  SetStatus_ControlDialog(kTerminate);
  if (State_StimBase.ExecutingProtocol)
    StopProtocol_ProtRun();
  else if (State_StimBase.AcquiringSeries || AqDescr_StimRun.Stimulation != nullptr)
    StopSeq_ProtRun();
  if (!dropped.empty() || recording.sweep == nullptr) return dropped;
  const std::string kept = WhatWasKept(recording, request);
  WriteLine_TermIO("The program's end: " + kept + ".");
  return kept;
}

void Shutdown_MainInitUt() {
  StopRun_MainInitUt();
  Shutdown_FileIO();
  // Whoever ends the program learns from its status that the set is not whole on the disk;
  // the store has said why.
  if (!qm::CloseFailure_FileIO().empty()) qm::SetExitStatus(1);
  qm::ReportStartupStep("Shutdown_FileIO");
  Shutdown_GapFree();
  Shutdown_MethodDialog();
  Shutdown_Calculator();
  Shutdown_ParserDialog();
  Shutdown_Parser();
  Shutdown_MarkerDialog();
  Shutdown_SolChanger();
  Shutdown_SolFile();
  Shutdown_PhotometryPgf();
  Shutdown_Photometry();
  Shutdown_ProbeSelector();
  Shutdown_SECMProcs();
  Shutdown_Amplifier();
  Shutdown_OnlineDialog();
  Shutdown_ShowPulsed();
  Shutdown_SetupDialog();
  Shutdown_Chirp();
  Shutdown_LockIn();
  Shutdown_PgfDialog();
  Shutdown_ProtDialog();
  ShutdownPool_ProtProcs();
  Shutdown_ControlDialog();
  Shutdown_IOControls();
  Shutdown_TreeProcs();
  Shutdown_OsciDialog();
  Shutdown_IconWindow();
  Shutdown_Export();
  Shutdown_FileDialog();
  Shutdown_Lumeran();
  Shutdown_SerialDialog();
  Shutdown_StimRun();
  Shutdown_TraceProperty();
  Shutdown_Login();
  Shutdown_PgfPool();
  Shutdown_LogUtil();
  Shutdown_SetupProcs();
  Shutdown_TempBuffer();
  Shutdown_SoundDevices();
  ShutAllModules_ModDialogLoop();
  qm::ReportStartupStep("Shutdown_MainInitUt");
}
