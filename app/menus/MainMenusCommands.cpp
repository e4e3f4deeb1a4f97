// The commands of the main menus and quitting.
#include <string>

#include "Alert.h"
#include "Calculator.h"
#include "ControlDialog.h"
#include "Export.h"
#include "OsciDialog.h"
#include "OsciProcs.h"
#include "WindowSwitch.h"
#include "FileIO.h"
#include "HelpDialog.h"
#include "Login.h"
#include "MacrosTools.h"
#include "MainInitUt.h"
#include "MainMenus.h"
#include "MainMenusLocal.h"
#include "MenuProcs.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "OnlineProcs.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "Setup.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "StateRecord.h"
#include "Startup.h"
#include "StimRun.h"
#include "Strings.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

constexpr uint8_t kRunTerminate = 5;

SettingsRecord& S() { return Settings_Setup; }

void ToggleBoolean_22(bool& flag) {
  flag = !flag;
  Update_MainMenus();
}

bool FileOpen() {
  const TreeHandle* t = State_StimBase.CurrTree;
  return t != nullptr && t->DataFile.IsOpen;
}

// The oscilloscope's own reaction to a changed display switch.
void UpdateOverlays() { UpdateOverlays_OsciDialog(); }
void ConfigureFreezeZero() { ConfigureFreezeZero_OsciDialog(); }
void ConfigureFixedYScale() { ConfigureFixedYScale_OsciDialog(); }
void ConfigureXWidth() { ConfigureXWidth_OsciDialog(); }
void ConfigureTrace() { ConfigureTrace_OsciDialog(); }

void DoToggleAutoYScale_36() {
  if (S().FixedYScale) S().FixedYScale = false;
  ToggleBoolean_22(S().AutoYScaling);
  ConfigureTrace();
}

}  // namespace

namespace qm::main_menus {

// ---- calls into the modules that own the operations ----------------------------------------

void DoMerge() { DoMerge_FileIO(); }
void DoInfo() { DoInfo_FileIO(); }
void DoConvertToPPC() { DoConvertToPPC_FileIO(); }
void DoConvertToIntel() { DoConvertToIntel_FileIO(); }
void AppendSwitchMenu(MenuHandle windows) { AppendSwitchMenu_WindowSwitch(windows); }
void DeactivateNotebook() { DeactivateNotebook_WindowSwitch(); }
void ToReplayPGF() { (void)ToReplayPGF_WindowSwitch(); }
bool ToOsci() { return ToOsci_WindowSwitch(); }
void AssignFunctionKeys() { AssignFunctionKeys_WindowSwitch(); }
void AppendMacros() { AppendMacros_ControlDialog(); }
bool ExecProtocol(int32_t index, char (&message)[129]) {
  return ExecProtocol_ControlDialog(index, message, 128);
}
void RedrawLastSweep(bool reload) {
  if (reload) {
    ReloadLast_OsciProcs();
  } else {
    DrawLast_OsciProcs();
  }
}

// ---- File menu ------------------------------------------------------------------------------------

void FileUpdate_20() {
  DoUpdate_FileIO();
  WriteFreeSpace_FileIO();
}

void NewGroup_18() {
  if (NewGroup_FileIO()) WriteFreeSpace_FileIO();
}

void NewExperiment_19() {
  if (NewExperiment_FileIO()) WriteFreeSpace_FileIO();
}

void SetFlushMode_16() {
  const int16_t item = SelectedItem_ModMenus;
  if (item < 1 || item > 3) return;
  const int8_t old = S().FileFlush;
  S().FileFlush = int8_t(item - 1);
  const TreeHandle* t = State_StimBase.CurrTree;
  const bool storing = State_StimBase.StoreData && FileOpen() && t->Writable;
  if (S().FileFlush != old && S().FileFlush >= 1 && storing && !PulsedTreeIsEmpty_FileIO()) {
    // While a series records the trees are written when it ends (or after its next sweep), so
    // the choice is taken as it is; an update now would only be refused with a message that
    // reads as if the choice itself had been.
    if (State_StimBase.AcquiringSeries)
      StoreAnalysisTree_FileIO();
    else
      DoUpdate_FileIO();
  }
  UpdateFileMenu_MainMenus();
}

// ---- Windows, Help, Notebook, Protocols --------------------------------------------------------

void EnableIconConfiguration_21() {
  if (ConfigMode_ModDialogTools == 0) {
    ConfigMode_ModDialogTools = 1;
    (void)DoBroadcast_ModDialog(5);
  } else {
    ConfigMode_ModDialogTools = 0;
    if (!RecordingActive_ModDialog) (void)DoBroadcast_ModDialog(6);
  }
  Update_MainMenus();
}

void ToggleShowHelp_23() {
  Toggle_HelpDialog();
  Update_MainMenus();
}

void ToggleUnits_42() {
  ToggleBoolean_22(S().ScientUnits);
  S().NotebookDigits = int16_t(S().NotebookDigits + (S().ScientUnits ? 3 : -3));
  SetFormatting_Calculator();
  Update_Calculator();
}

void ToggleAutoStore_43() {
  ToggleBoolean_22(S().NotebookAutoStore);
  if (!FileOpen()) return;
  if (S().NotebookAutoStore) {
    LoadNotebook_FileIO();
  } else {
    // The set's notebook is no longer stored with it: the lines not stored yet go into the
    // next set's notebook.
    qm::notebook::EndRecord(true);
    FileName_TermWindow[0] = 0;
    SetDefaultTitle_TermWindow();
  }
}

void ToggleRecordExecute_58() {
  ToggleBoolean_22(ExecuteWhileRecord_MacrosTools);
  SetExecuteMode_MacrosTools();
}

void ExecuteMenuProtocol_59() {
  const int32_t n = SelectedItem_ModMenus - items.firstExecute + 1;
  char message[129] = "";
  if (!ExecProtocol(n, message) && message[0] != 0) OK_Alert(message, 128);
}

// ---- Replay menu ------------------------------------------------------------------------------

void ExportFullSweep_55() {
  State_StimBase.ExportFullSweeps = true;
  DoExport_Export();
  State_StimBase.ExportFullSweeps = false;
}

void PrintMarked_52() { qm::menu_procs::MarkedOperation(DoPrint_Export, false); }
void ExportMarked_53() { qm::menu_procs::MarkedOperation(DoExport_Export, false); }
void ExportFullMarked_54() { qm::menu_procs::MarkedOperation(DoExport_Export, true); }
void DeleteMarked_51() { qm::menu_procs::MarkedOperation(DeleteIt_TreeProcs, false); }

void ImportTrace_56() { ImportTrace_TreeProcs(SelectedItem_ModMenus); }
void ExportTrace_57() { ExportTrace_TreeProcs(SelectedItem_ModMenus); }

void SetExportTarget_44() {
  SettingsRecord& s = S();
  s.ExportTarget = int8_t(SelectedItem_ModMenus - 1);
  switch (s.ExportTarget) {
    case 0:
    case 2:
      if (s.ExportOnline == 0 && !s.ExportStimulus) s.ExportSweep = true;
      break;
    case 3:
      s.ExportStimulus = false;
      break;
    case 4:
      s.ExportStimulus = false;
      if (s.ExportOnline == 0) s.ExportSweep = true;
      break;
    case 5:
      s.ExportSweep = true;
      s.ExportStimulus = false;
      s.ExportOnline = 0;
      break;
    default:
      break;
  }
  // Only the ASCII export writes the analysis notebook.
  if (s.ExportTarget != 0 && s.ExportOnline == 2) s.ExportOnline = 0;
  Update_MainMenus();
}

void SetTimeMode_45() {
  const int mode = SelectedItem_ModMenus - items.firstTimeItem;
  if (mode >= 0 && mode <= 3) S().ExportTime = int8_t(mode);
  Update_MainMenus();
}

void SetIgorModes_46() {
  SettingsRecord& s = S();
  switch (SelectedItem_ModMenus - items.firstIgorItem) {
    case 0: s.IgorMode = 0; break;
    case 1: s.IgorMode = 1; break;
    case 2: s.IgorMode = 2; break;
    case 3:
      s.IgorGraph = !s.IgorGraph;
      if (!s.IgorGraph) s.IgorLayout = false;  // layouts need graphs
      break;
    case 4:
      s.IgorLayout = !s.IgorLayout;
      if (s.IgorLayout) s.IgorGraph = true;
      break;
    case 5: s.IgorOneGraph = !s.IgorOneGraph; break;
    default: break;
  }
  Update_MainMenus();
}

void SetExportSweep_47() { ToggleBoolean_22(S().ExportSweep); }
void SetExportStimulus_50() { ToggleBoolean_22(S().ExportStimulus); }

void SetExportOnlineGraphs_48() {
  S().ExportOnline = S().ExportOnline == 1 ? 0 : 1;
  Update_MainMenus();
}

void SetExportOnlineNotebook_49() {
  S().ExportOnline = S().ExportOnline == 2 ? 0 : 2;
  Update_MainMenus();
}

// ---- Display menu ----------------------------------------------------------------------------

void ToggleAutoShow_39() { ToggleBoolean_22(S().AutoShow); }
void ToggleShowLeak_30() { ToggleBoolean_22(S().ShowLeak); }
void ToggleDimming_35() { ToggleBoolean_22(S().GrayBackTrace); }
void ToggleShowTree_40() { ToggleBoolean_22(S().ShowTreeInfo); }

void ToggleZeroLine_27() {
  ToggleBoolean_22(S().ZeroLine);
  Repaint_MenuProcs(false);
}

void ToggleSubtractLeak_31() {
  ToggleBoolean_22(S().SubtractLeak);
  Repaint_MenuProcs(true);
}

void ToggleSubtractZero_32() {
  ToggleBoolean_22(S().SubtractZero);
  Repaint_MenuProcs(true);
}

void ToggleSubTBuffers_34() {
  ToggleBoolean_22(S().SubTBuffers);
  Repaint_MenuProcs(true);
}

void ToggleSubRefSeries_33() {
  if (S().SubRefSeries) {
    S().SubRefSeries = false;
  } else if (State_StimBase.CurrTree != nullptr &&
             State_StimBase.CurrTree->ReferenceSeries != nullptr) {
    S().SubRefSeries = true;
  } else {
    OK_Alert("No Reference Series selected to be subtracted!");
  }
  Update_MainMenus();
  Repaint_MenuProcs(true);
}

void ToggleOverlayPages_28() {
  ToggleBoolean_22(S().OverlayPages);
  UpdateOverlays();
}

void ToggleOverlayTraces_29() {
  ToggleBoolean_22(S().OverlayTraces);
  if (!S().OverlayTraces) {
    S().OverlaySweeps = false;
    S().OverlayAll = false;
    Update_MainMenus();
  }
  UpdateOverlays();
}

void ToggleAutoYScale_37() {
  DoToggleAutoYScale_36();
  Repaint_MenuProcs(false);
}

void ToggleFreezeZero_38() {
  ToggleBoolean_22(S().FreezeZeroLine);
  ConfigureFreezeZero();
}

void SetGridMode_41() {
  const int16_t item = SelectedItem_ModMenus;
  if (item >= 2 && item <= 5) {
    S().GridMode = int8_t(item - 2);
    Repaint_MenuProcs(false);
  } else if (item >= 8 && item <= 11) {
    S().PgfGridMode = int8_t(item - 8);
    UpdateWindow_PgfDialog();
  }
  Update_MainMenus();
}

void SetGrafMode_17() {
  const int16_t item = SelectedItem_ModMenus;
  if (item >= 1 && item <= 2) S().Graph3D ^= uint16_t(1u << (item - 1));
  Repaint_MenuProcs(false);
}

// ---- quitting ----------------------------------------------------------------------------------

void SystemShutdown() {
  if (State_StimBase.UserActionsDisabled) {
    WriteAlertLine_TermIO("User actions are disabled!");
    return;
  }
  VerifyShutdown_MainMenus();
}

namespace {

std::string StoreConfigurationForShutdown() {
  StateRecord& st = State_StimBase;
  if (IsQMAdmin_Login() || !S().StoreOnExit || st.SetupReadOnly || st.UserActionsDisabled)
    return std::string();
  const bool alerts = st.ShowAlerts;
  st.ShowAlerts = false;  // nobody need be at the screen: the answer says it
  const bool stored = StoreSettings_SetupProcs(false, false);
  st.ShowAlerts = alerts;
  if (stored) return std::string();
  qm::SetExitStatus(1);
  const std::string& error = qm::LastSetupStoreError();
  return error.empty() ? std::string("the configuration was not saved") : error;
}

// Nothing runs that works on the open set: no series (also one paused between its sweeps), no
// protocol, no export or other long task, no replay. Closing the set then is what the
// program's end does first.
bool NothingWorksOnTheSet() {
  const StateRecord& st = State_StimBase;
  return !st.AcquiringSeries && !st.ExecutingProtocol && !st.ProtocolWaiting &&
         !st.OperationRunning && !st.RunningTask && !st.ExternalMethodRunning &&
         AqDescr_StimRun.Stimulation == nullptr && !Replaying_TreeProcs;
}

bool SetOpen() {
  const StateRecord& st = State_StimBase;
  return st.CurrTree != nullptr && st.CurrTree->DataFile.IsOpen;
}

// Closes and stores the open data set as the program's end would, so that the partner's answer
// comes once the set is whole on the disk: a partner may end the program the moment it reads
// it. What runs on the set is stopped first by the program's end (stopped: it has been).
std::string CloseSetForShutdown(bool stopped) {
  StateRecord& st = State_StimBase;
  if (!SetOpen() || (!stopped && !NothingWorksOnTheSet())) return std::string();
  const bool alerts = st.ShowAlerts;
  st.ShowAlerts = false;  // the answer says it
  CloseFiles_FileIO(true);
  st.ShowAlerts = alerts;
  const std::string& failure = qm::CloseFailure_FileIO();
  if (failure.empty()) return std::string();
  qm::SetExitStatus(1);
  return "the data file was closed but could not be stored: " + failure;
}

std::string StoreOnTheWayOut(bool stopped) {
  const std::string configuration = StoreConfigurationForShutdown();
  const std::string set = CloseSetForShutdown(stopped);
  if (configuration.empty() || set.empty()) return configuration + set;
  return configuration + "; " + set;
}

}  // namespace

void EndAtTheSystemsRequest(const std::string& signalName) {
  const StateRecord& st = State_StimBase;
  const bool running = st.AcquiringSeries || st.ExecutingProtocol;
  WriteLine_TermIO("The system asks the program to end (" + signalName + "): it ends as File > Quit "
                   "does, without questions" +
                   (running ? std::string("; what runs ends as a Break ends it.") : "."));
  if (const std::string failed = StoreConfigurationForShutdown(); !failed.empty())
    WriteAlertLine_TermIO("At the program's end: " + failed + ".");
  Terminate_MainMenus();
}

std::string StoreForShutdown() { return StoreOnTheWayOut(false); }
std::string StoreStoppedSetForShutdown() { return StoreOnTheWayOut(true); }
std::string StoreStoppedSetForQuit() { return CloseSetForShutdown(true); }
bool WorkOnTheSetForShutdown() { return SetOpen() && !NothingWorksOnTheSet(); }

}  // namespace qm::main_menus

void ToggleOverlaySweeps_MainMenus() {
  ToggleBoolean_22(S().OverlaySweeps);
  if (!S().OverlaySweeps) {
    S().OverlayAll = false;
    Update_MainMenus();
  }
  UpdateOverlays();
}

void ToggleOverlayAll_MainMenus() {
  ToggleBoolean_22(S().OverlayAll);
  UpdateOverlays();
}

void ToggleFixedYScale_MainMenus() {
  if (S().AutoYScaling) DoToggleAutoYScale_36();
  ToggleBoolean_22(S().FixedYScale);
  ConfigureFixedYScale();
  Repaint_MenuProcs(false);
}

void ToggleFixedXWidth_MainMenus() {
  ToggleBoolean_22(S().FixedXWidth);
  if (S().FixedXWidth) {
    // The x range now shown, in the display's own x coordinates.
    S().FixedXmin = State_StimBase.DisplayStartTime + State_StimBase.XCorrection;
    S().FixedXmax = State_StimBase.DisplayEndTime + State_StimBase.XCorrection;
  }
  ConfigureXWidth();
  Repaint_MenuProcs(false);
}

namespace {
// The open set's notes go into its notebook file, and the notes no set took (and those its file
// cannot take) into a file of their own, before the program's end. FALSE: some could not be
// stored anywhere and the user went back (to make room, or give the folder back).
bool NotesKeptForTheEnd(const std::string& verb) {
  const std::string set = qm::KeepSetNotesForTheEnd_FileIO();
  const qm::notebook::NotesKept loose = qm::notebook::StoreLooseNotes();
  std::string lost = set;
  if (loose.Lost() && loose.failure != set) lost += (lost.empty() ? "" : "; ") + loose.failure;
  if (lost.empty()) return true;
  // (What to do first: a long path may not fit in the question.)
  const std::string m = "The notebook's notes cannot be stored: they are lost when the program "
                        "ends. Cancel, make room or give the folder back, and quit again.\r"
                        "Not stored " + lost;
  return Choice_Alert(m, "Cancel", verb + " without them", "", 1) == 2;
}

// Stores the configuration as the program ends. A store that fails is said with its file and
// cause in one question: try again, end without it, or (where allowed) go back. FALSE: the
// user went back, or the store failed for a reason already said where going back is allowed.
bool StoreAtQuit(const std::string& verb, bool cancelAllowed) {
  for (;;) {
    StateRecord& st = State_StimBase;
    const bool alerts = st.ShowAlerts;
    st.ShowAlerts = false;  // the question says it
    const bool stored = StoreSettings_SetupProcs(false, false);
    st.ShowAlerts = alerts;
    if (stored) return true;
    const std::string& error = qm::LastSetupStoreError();
    if (error.empty()) return !cancelAllowed;
    const int answer =
        Choice_Alert(error + "\rThe settings changed since the start are not kept.", "Retry",
                     verb + " without saving", cancelAllowed ? "Cancel" : "", 1);
    if (answer != 1) return answer == 2 || !cancelAllowed;
  }
}
}  // namespace

namespace {
// The files the program holds in memory that a user may have changed: the pools, the analysis
// and the solution base, in the order their questions come and their saves run.
struct PoolSaves {
  bool pgf = false, prot = false, online = false, sol = false;
};

// One question for each modified pool whose file may be written: Save, Don't Save or (the
// third button, empty where going back is not allowed) Cancel. FALSE when one was cancelled.
bool AskAboutPools(const std::string& third, PoolSaves& saves) {
  const StateRecord& st = State_StimBase;
  struct Pool {
    bool modified, readOnly;
    const char* message;
    bool* save;
  };
  const bool protModified = ProtocolRoot_ProtBase != nullptr && ProtocolRoot_ProtBase->Modified;
  const Pool pools[] = {
      {Modified_PgfPool(), st.PgfReadOnly, "The PGF-pool was modified:", &saves.pgf},
      {protModified, st.ProtReadOnly, "The Protocol was modified:", &saves.prot},
      {st.OnlineModified, st.OnlineReadOnly, "The Analysis was modified:", &saves.online},
      {st.SolModified, st.SolReadOnly, "The Solution Base was modified:", &saves.sol},
  };
  for (const Pool& p : pools) {
    if (!p.modified || p.readOnly) continue;
    const int a = Choice_Alert(p.message, "Save", "Don't Save", third, 1);
    if (a == 1) {
      *p.save = true;
    } else if (a == 2) {
      *p.save = false;
    } else {
      return false;
    }
  }
  return true;
}

// Saves what the questions chose, in their order. A failed save ends the saving (FALSE) where
// going back is allowed and is passed over otherwise.
bool SaveChosenPools(const PoolSaves& saves, bool cancelAllowed) {
  struct Step {
    bool wanted;
    bool (*save)();
  };
  const Step steps[] = {{saves.pgf, SavePgfPool_MenuProcs},
                        {saves.prot, Save_ProtDialog},
                        {saves.online, Save_OnlineProcs},
                        {saves.sol, SaveSolFile_MenuProcs}};
  for (const Step& step : steps)
    if (step.wanted && !step.save() && cancelAllowed) return false;
  return true;
}

// The open data file is stored when the program ends. Where its folder has become
// write-protected that cannot be done: the user decides now, while the end can still be
// cancelled, and a file closed without storing leaves on the disk what was stored last.
// FALSE: the user went back.
bool AskAboutUnstorableSet() {
  const std::string folder = qm::UnchangeableSetFolder_FileIO();
  if (folder.empty()) return true;
  const std::string m = "The data file cannot be stored: its folder is write-protected:\r   \"" +
                        folder + "\"\rWhat was stored last stays on the disk.";
  if (Choice_Alert(m, "Don't Store", "", "Cancel", 3) != 1) return false;
  CloseFiles_FileIO(false);
  return true;
}
}  // namespace

bool AskToQuit_MainMenus(const char* verb, bool cancelAllowed) {
  if (IsQMAdmin_Login()) return true;
  const SettingsRecord& s = S();
  StateRecord& st = State_StimBase;
  bool store = s.StoreOnExit;
  PoolSaves saves;
  const bool locked = st.SetupReadOnly || st.UserActionsDisabled;
  const std::string v = verb != nullptr ? verb : "";
  const std::string third = cancelAllowed ? "Cancel" : "";
  if (s.VerifyExit) {
    const int defaultButton = s.StoreOnExit ? 1 : 2;
    Beep_Alert();
    std::string message = v + " " + std::string(ProgramName_StimBase, strnlen(ProgramName_StimBase, 40)) + ":";
    if (message.size() > 256) message.resize(256);
    std::string first;
    if (!locked) {
      first = "Save and " + v;
      if (first.size() > 16) first.resize(16);
      message += "\r- " + v + ":\r";
      message += AmplOnly_StimBase ? "    don't save Configuration file." : "    save modified files first.";
      message += "\r- " + first + ":\r";
      message += AmplOnly_StimBase ? "    save Configuration file." : "    save Configuration file as well.";
    }
    // What ending now does to the sweep being recorded is said before the user chooses.
    if (const std::string recording = RecordingAtTheEnd_MainInitUt(); !recording.empty())
      message += "\r" + recording;
    const int answer = Choice_Alert(message, first, v, third, defaultButton);
    if (answer == 1) {
      store = true;
    } else if (answer == 2) {
      store = false;
    } else {
      return false;
    }
    if (!AskAboutPools(third, saves)) return false;
  }
  if (!SaveChosenPools(saves, cancelAllowed)) return false;
  if (store) {
    // A locked configuration is never written, and its lock never keeps the user from
    // quitting: the store is left out after saying why.
    if (locked) {
      WriteAlertLine_TermIO("Cannot save settings: Configuration is locked.");
    } else if (!StoreAtQuit(v, cancelAllowed)) {
      return false;
    }
  }
  if (!cancelAllowed) return true;
  // No note the user or a partner wrote goes with the program untold: the notes are stored
  // now, and where no place takes them, the user decides while the quit can be cancelled.
  return AskAboutUnstorableSet() && NotesKeptForTheEnd(v);
}

bool AskToRestart_MainMenus() {
  if (IsQMAdmin_Login()) return true;
  // The restart stores the configuration itself (with what the restart is for); the files
  // the user changed and the notes no set took are asked about as at Quit, and Cancel keeps
  // the program running.
  PoolSaves saves;
  if (S().VerifyExit && !AskAboutPools("Cancel", saves)) return false;
  return SaveChosenPools(saves, true) && AskAboutUnstorableSet() && NotesKeptForTheEnd("Exit");
}

void VerifyShutdown_MainMenus() {
  if (AskToQuit_MainMenus("Exit", true)) Terminate_MainMenus();
}

void Terminate_MainMenus() {
  // Every way to end the program comes here (File > Quit, its key, a partner's Shutdown or
  // played Quit, a restart, the system's signal): what runs ends as a Break ends it, the sweep
  // being recorded kept as "BreakStore" says, never dropped for the end alone. A Stop already
  // asked for keeps its sweep whole. The program's end serves the request (StopRun_MainInitUt)
  // before it closes and stores the set, and then sets terminate: terminate now would drop
  // the sweep.
  BreakForTheEnd_MainInitUt();
  if (RequestServed_ControlDialog())
    State_StimBase.QuitRequested = true;
  else
    SetStatus_ControlDialog(kRunTerminate);
  Terminate_ModDialogLoop();
}
