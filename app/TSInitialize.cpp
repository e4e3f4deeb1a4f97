#include "TSInitialize.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "AppFolder.h"
#include "StimRun.h"
#include "AnalysisFileListener.h"
#include "BatchComm.h"
#include "ButtonColors.h"
#include "Calculator.h"
#include "Chirp.h"
#include "ControlDialog.h"
#include "ControlFileListener.h"
#include "DisplayFileListener.h"
#include "FileDialog.h"
#include "FileIO.h"
#include "FontsDialog.h"
#include "HelpDialog.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "IconWindow.h"
#include "LineColors.h"
#include "LockIn.h"
#include "LogUtil.h"
#include "Login.h"
#include "Lumeran.h"
#include "MacEnv.h"
#include "MainInitUt.h"
#include "MainMenus.h"
#include "MarkerDialog.h"
#include "MenuFileListener.h"
#include "MenuProcs.h"
#include "MethodDialog.h"
#include "OnlineDialog.h"
#include "OsciDialog.h"
#include "IOControls.h"
#include "ModDialog.h"
#include "Mouse.h"
#include "ParserDialog.h"
#include "PgfDialog.h"
#include "Photometry.h"
#include "PgfFill.h"
#include "ProtDialog.h"
#include "ProtMacros.h"
#include "ProtRunProcs.h"
#include "RemoteFileListener.h"
#include "SECMProcs.h"
#include "SerialDialog.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "SetupProcs.h"
#include "ShowPulsed.h"
#include "SolChanger.h"
#include "SolFile.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSComm.h"
#include "TSCommIO.h"
#include "TermIO.h"
#include "TellTaleFile.h"
#include "TreeProcs.h"
#include "WindowSwitch.h"
#include "WindowsFileListener.h"

namespace {
bool bodyDone = false;

constexpr uint8_t kTerminate = 5;

SettingsRecord& S() { return Settings_Setup; }

// ---- calls into modules that other work builds -----------------------------------------------

// The photometry window asks the frame whether windows may be switched and the interface be
// used, and renames its window-switcher entry when its title changes.
void InstallPhotometryFrame() {
  qm::PhotometryFrame.allowToSwitch = AllowToSwitch_WindowSwitch;
  qm::PhotometryFrame.allowHardwareAccess = AllowHardwareAccess_ControlDialog;
  qm::PhotometryFrame.renameTarget = ChangeItemText_WindowSwitch;
}
bool InitializePhotometry() {
  InstallPhotometryFrame();
  return Initialize_Photometry(false);
}
bool StartImaging() { return ImagingStart_Photometry(true); }
bool StartPemvar() { return PemvarStart_Photometry(true); }
bool InitializeSpectroscopy() { return Initialize_Chirp(); }
bool InitializeAmplifierDialog() { return InitializeDialog_Amplifier(); }
void InstallAmplifierMenu() { InstallMenu_Amplifier(); }
DialogRecord* AmplifierDialog() { return DialogPtr_Amplifier; }

// The hardware: the amplifier layer (re)initialises the configured interface and whatever
// amplifier answers behind it, without asking; a start-up failure has already offered its
// choices, and only "Exit" ends the start.
bool InitializeHardware(bool hardwareOn) { return InitializeHardware_Amplifier(hardwareOn, false); }

// Each sweep's input ranges, DA outputs and command flushes go through the amplifier facade.
void InstallAmplifierOnSweepRoad() {
  qm::SweepRoadServices& road = qm::SweepRoad();
  road.AdcYRange = GetYRange_Amplifier;
  road.OutputVoltage = [](int32_t dac, double volts) { OutputVoltage_Amplifier(dac, volts); };
  road.FlushAmplifier = Flush_Amplifier;
}

// Series write their log lines through the protocol log and expand "[ICON" in their comments.
void InstallProtocolsOnSweepRoad() {
  qm::SweepRoadServices& road = qm::SweepRoad();
  road.WriteEvent = [](const char* line) { WriteEvent_ProtRunProcs(line, qm::kPointerTextHigh); };
  road.InterpretComment = [](const char* text, char* comment, int high) {
    Assign_Strings(comment, high, text, 79);
    InterpretAndAssignComment_ProtMacros(text, 79, comment, high);
  };
}

void Show(const std::string& message) {
  std::string m = message;
  if (m.size() > 127) m.resize(127);
  ShowLogo_MacEnv(m.c_str(), int(m.size()) - 1);
  qm::ReportStartupStep(m.c_str());
}

// Arguments left out of the command line (a character the program's text cannot hold) are
// told once, shown as typed; a data file among them is a file that could not be opened, and
// then TRUE.
bool TellCommandLineRefusals() {
  bool dataRefused = false;
  for (const qm::CommandLineRefusal& r : qm::TakeCommandLineRefusals()) {
    std::string end = r.argument.size() >= 4 ? r.argument.substr(r.argument.size() - 4) : "";
    for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool data = end == ".dat";
    dataRefused = dataRefused || data;
    qm::AlertAsTyped((data ? "File could not be opened: \"" : "The command line's \"") +
                     r.argument + (data ? "\": " : "\" was left out: ") + r.cause + ".");
  }
  return dataRefused;
}

bool AutoLoadDataFile_5() {
  if (State_StimBase.GLPMode) return false;
  char line[257] = "";
  if (!FirstLine_TellTaleFile("ReadDataFile.On", line)) return false;
  if (line[0] != 0) {
    char folder[257] = "";
    char name[257] = "";
    ExtractPathAndName_IOBase(line, 256, folder, 256, name, 256);
    if (folder[0] == 0) {
      if (ExtractPath_IOBase(S().DataFile, 255, folder, 256) < 1) folder[0] = 0;
    }
    Assign_Strings(S().DataFile, folder);
    Concat_Strings(S().DataFile, name);
  }
  return OpenFiles_FileIO(true, false, 5, true);
}

void ToPGF() { (void)ToPGF_WindowSwitch(); }
void ToNotebook() { (void)ToNotebook_WindowSwitch(); }
void ConfigureChirp() { Configure_Chirp(); }

void FillWindowSwitch(int32_t& n) {
  const bool amplOnly = AmplOnly_StimBase;
  const uint8_t kind = ProgramKind_StimBase;
  const bool board = !State_StimBase.NoBoard;
  auto add = [&](const char* name, DialogRecord* window, SwitchProc_WindowSwitch procedure) {
    SetSwitchProc_WindowSwitch(n++, name, int(std::char_traits<char>::length(name)) - 1, window,
                               procedure);
  };
  const SwitchProc_WindowSwitch standard = ToTarget_WindowSwitch;
  if (!amplOnly) add("Control Window", &Dialog_ControlDialog, standard);
  if (!amplOnly) add("Configuration", &Dialog_SetupDialog, ToSetup_WindowSwitch);
  if (!amplOnly) AddFitConfig_Lumeran(n);
  if (!amplOnly || (kind == PatchClampKind_StimBase && board))
    add("Oscilloscope", &Dialog_OsciDialog, standard);
  if (kind == PotentiostatKind_StimBase) add("Potentiostat", AmplifierDialog(), standard);
  if (kind == PatchClampKind_StimBase) add("Amplifier", AmplifierDialog(), standard);
  if (!amplOnly) {
    add("Replay", nullptr, BringToFront_TreeProcs);
    add("Protocol Editor", &Dialog_ProtDialog, standard);
    add("Vavar Generator", &Dialog_PgfDialog, ToPGF);
    add("Analysis", &Dialog_OnlineDialog, standard);
    if (S().MultiChannels < 2) {
      add("Analysis Window 1", &GraphDialog1_OnlineDialog, standard);
      add("Analysis Window 2", &GraphDialog2_OnlineDialog, standard);
    } else {
      add("Analysis Window", &GraphDialog1_OnlineDialog, standard);
    }
    add("Parameters", &Dialog_ShowPulsed, standard);
  }
  if (board) add("I/O Control", &Dialog_IOControls, standard);
  if (!amplOnly) {
    add("LockIn", &Dialog_LockIn, Configure_LockIn);
    add("Spectroscopy", &Dialog_Chirp, ConfigureChirp);
    int32_t photometry = n;
    AddWindow_Photometry(photometry);
    add(Title_Photometry, &Dialog_Photometry, Configure_Photometry);
    add("Solution Base", &Dialog_SolFile, Edit_SolFile);
    if (kind != AnalysisKind_StimBase) add("Solution Changer", nullptr, ToFront_SolChanger);
    add("Markers", &Dialog_MarkerDialog, standard);
    add("Protocol Methods", nullptr, ToFront_MethodDialog);
    add("Calculator", &Dialog_Calculator, standard);
  }
  add("Notebook", nullptr, ToNotebook);
  if (!amplOnly) AddTraceFit_Lumeran(n);
}

}  // namespace

void Body_TSInitialize() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Alert();
  Body_Lumeran();
  Body_Login();
  Body_MacEnv();
  Body_MainInitUt();
  Body_ModDialog();
  Body_SECMProcs();
  Body_Setup();
  Body_StimBase();
  Body_Strings();
}

void InitAllModules_TSInitialize() {
  SetWaitCursor_Mouse();
  InitFirstModules_MainInitUt();
  InitVersion_StimBase();
  char message[80];
  Assign_Strings(message, "Initializing ");
  Concat_Strings(message, ProgramName_StimBase);
  Concat_Strings(message, " ...");
  ShowLogo_MacEnv(message);
  qm::ReportStartupStep(message);
  InitSecondModules_MainInitUt();
  InitModules_TSComm();
  // The solution base asks the login, the window switcher and the batch channel through these.
  qm::SolutionBase = {IsReadOnly_Login, AllowToSwitch_WindowSwitch,
                      [](const char* path, int high, bool modify) {
                        const std::string_view mode = modify ? "modify" : "read";
                        FileOpened_TSCommIO(path, high, qm::ViewText(mode), qm::ViewHigh(mode));
                      }};
  // The data file controller tells these of opening, storing and closing.
  qm::RegisterAnalysisFileListener();
  qm::RegisterControlFileListener();
  qm::RegisterDisplayFileListener();
  qm::RegisterWindowsFileListener();
  qm::RegisterRemoteFileListener();
  qm::RegisterMenuFileListener();
  qm::ReportStartupStep("InitAllModules_TSInitialize");
}

bool Initialize_TSInitialize(bool fromStartDialog) {
  StateRecord& st = State_StimBase;
  SettingsRecord& s = S();
  const uint8_t kind = ProgramKind_StimBase;
  const bool amplOnly = AmplOnly_StimBase;
  const bool analysisOnly = st.NoAcquisition;
  if (st.RunState >= kTerminate) return false;
  if (!Initialize_SetupProcs()) return false;
  if (Exists_TellTaleFile("WriteLog.on") && OpenLog_LogUtil())
    WriteToLogString_LogUtil("Initialize", std::string_view(Version_MacEnv));
  bool askForData = false;
  const bool hardwareOn = !st.NoHardware && !analysisOnly;

  int32_t entries = 0;
  FillWindowSwitch(entries);

  Show("Initializing IconWindow ...");
  if (!Initialize_IconWindow()) return false;
  Show("Initializing Notebook ...");
  InstallNotebookWindow_MainMenus();

  if (!analysisOnly) {
    std::string device;
    const bool amplifierDevice =
        (kind == PatchClampKind_StimBase && s.ActiveAmpl <= 6) ||
        (kind == PotentiostatKind_StimBase &&
         (s.ActiveAmpl == 1 || (s.ActiveAmpl >= 3 && s.ActiveAmpl <= 6)));
    char name[64] = "";
    if (amplifierDevice) {
      ToAmplifierName_Amplifier(s.ActiveAmpl, s.AmplVersion, name, 63);
    } else {
      ToInterfaceName_ITCBase(s.ADBoard, name);
    }
    Show("Initializing " + std::string(name) + " ... ");
  }
  if (!InitializeHardware(hardwareOn)) return false;
  InstallAmplifierOnSweepRoad();
  InstallProtocolsOnSweepRoad();

  Show("Initializing Oscilloscope ...");
  if (!Initialize_OsciDialog()) return false;
  Show("Initializing Korrim ...");
  if (!InitDialog_SECMProcs()) return false;
  Show("Initializing Configuration ...");
  // A configuration window that cannot be built was reported; the program runs on without it.
  (void)Initialize_SetupDialog();
  Show("Initializing Replay ...");
  if (!Initialize_TreeProcs()) {
    OK_Alert("Replay window could not be created");
    return false;
  }
  Show("Initializing Solution Base ...");
  if (!Initialize_SolFile()) return false;
  Show("Initializing Solution Changer ...");
  if (!Initialize_SolChanger()) return false;
  Show("Initializing Data Parameters ...");
  if (!Initialize_ShowPulsed()) return false;
  // Writing every dialog's layout only builds the windows: no batch channel and no serial port
  // comes on through it, and both settings are given back once the windows exist.
  const bool writingDialogs = WriteAllDialogs_ModDialog;
  const int8_t loadedBatchKind = s.BatchCommKind;
  const uint8_t loadedSerial = s.SerialOn;
  if (!analysisOnly && s.SerialOn != 0 && !writingDialogs) {
    Show("Initializing Serial I/O ...");
    (void)OpenPort_SerialDialog();
  }
  Show("Initializing I/O Controls ...");
  if (!Initialize_IOControls()) return false;
  Show("Initializing Analysis ...");
  if (!Initialize_OnlineDialog()) return false;
  Show("Initializing PGF Editor ...");
  if (!Initialize_PgfDialog()) return false;
  if (!amplOnly) {
    Show("Loading PGF Templates ...");
    if (!LoadDefPool_SetupProcs()) return false;
  }
  if (kind == PotentiostatKind_StimBase) Show("Initializing Potentiostat Window ...");
  if (kind == PatchClampKind_StimBase) Show("Initializing Amplifier Window ...");
  if (!InitializeAmplifierDialog()) return false;
  if (!analysisOnly) {
    Show("Initializing Photometry Window ...");
    if (WriteAllDialogs_ModDialog) {
      // Only so that every item is built once and its layout written.
      s.HideCompItems = false;
      s.HideDensityItems = false;
      s.HideChargeItems = false;
      s.PhotoKind = 0;
      s.ImagingKind = 1;
      if (!InitializePhotometry()) return false;
      s.PhotoKind = 1;
      s.ImagingKind = 0;
    }
    if (!InitializePhotometry()) return false;
  }
  if (s.LockInOn) {
    Show("Initializing LockIn ...");
    if (!Initialize_LockIn(false)) return false;
  }
  UpdateLockIn_PgfFill();
  if (s.SpectroscopyOn) {
    Show("Initializing Spectroscopy ...");
    if (!InitializeSpectroscopy()) return false;
  }
  Show("Initializing Control Window ...");
  if (!Initialize_ControlDialog()) return false;
  Show("Initializing Protocol Editor ...");
  if (!Initialize_ProtDialog() || !Initialize_MarkerDialog() || !Initialize_MethodDialog() ||
      !Initialize_Calculator())
    return false;
  if (!amplOnly && !InitDialog_FileDialog()) return false;
  if (!analysisOnly) {
    Show("Initializing Imaging ...");
    if (!StartImaging()) return false;
    Show("Initializing Pemvar ...");
    if (!StartPemvar()) return false;
  }
  if (kind == AnalysisKind_StimBase) {
    Show("Initializing Fit Window ...");
    if (!Initialize_Lumeran()) return false;
  }
  if (WriteAllDialogs_ModDialog) {
    if (!InitDialog_ParserDialog() || !InitDialog_SerialDialog() || !InitDialog_ButtonColors() ||
        !InitDialog_LineColors() || !InitDialog_FontsDialog())
      return false;
    s.BatchCommKind = loadedBatchKind;
    s.SerialOn = loadedSerial;
  }
  if (!amplOnly || (kind == PatchClampKind_StimBase && !st.NoBoard)) {
    Show("Loading Protocols ...");
    (void)Load_ProtDialog(false, true);
  }
  Show("Loading help file ...");
  {
    char help[128];
    Assign_Strings(help, ProgramName_StimBase);
    Concat_Strings(help, ".hlp");
    // The tips that ship with the program serve until the user keeps a help file of his own
    // in the program's folder. With combined names the items are named otherwise, and the
    // file says so in its version: that mode has a file of its own.
    int32_t length = 0;
    const std::string shipped = qm::platform::ResourceFolder() +
                                (CombinedNames_MacEnv ? "combined-names/" : "") + help;
    if (!Lookup_IOFiles(help, length) && shipped.size() < sizeof help &&
        shipped.size() > std::strlen(help) && Lookup_IOFiles(shipped, length))
      Assign_Strings(help, shipped);
    (void)LoadFile_HelpDialog(help);
  }
  Show("Initializing Menus ...");
  if (!InstallMenus_MainMenus()) return false;
  InstallAmplifierMenu();
  AppendMenu_SECMProcs();
  InitializeHelp_MainMenus();
  ActivateSettings_SetupProcs();
  Show("Loading Keys File ...");
  LoadKeyFile_MenuProcs();
  ResetTimer_ControlDialog();
  SetFunctionAccess_Login();
  if (s.BatchCommKind != 0 && !writingDialogs) {
    Show("Activating Communication ...");
    Activate_TSComm();
  }
  Show("Updating Windows ...");
  if (DialogRecord* ampl = AmplifierDialog()) Update_ModDialog(ampl);
  UpdateSolutions_IOControls(false, false);
  if (!RunProtocolbyName_ControlDialog(s.StartProtocol, int(sizeof s.StartProtocol) - 1)) OK_Alert("Startup Protocol could not be executed.");
  if (!st.GLPMode) Welcome_SetupProcs();
  if (st.RunState < kTerminate && !amplOnly) {
    if (!AutoLoadDataFile_5() && !DataFromCommandLine_TSInitialize(askForData))
      askForData = s.AskForData;
  }
  // Arguments the command line could not carry are told however the start came by its data
  // file ("ReadDataFile.On" opened it, or none is opened here).
  (void)TellCommandLineRefusals();
  if (askForData && Initialize_FileDialog()) {
    if (fromStartDialog) {
      (void)Initialize_FileDialog();
    } else {
      FirstDialogPtr_StimBase = &Dialog_FileDialog;
    }
  }
  if (st.GLPMode) StartInactivityTimer_Login();
  CommandLine_MacEnv[0] = 0;
  HideLogo_MacEnv();
  SetArrowCursor_Mouse();
  return true;
}

bool DataFromCommandLine_TSInitialize(bool& openFailed) {
  const bool dataRefused = TellCommandLineRefusals();
  char path[257] = "";
  if (!GetFromCommandLine_MacEnv(path, ".dat")) {
    if (dataRefused) openFailed = true;
    return dataRefused;
  }
  Assign_Strings(S().DataFile, path);
  if (!OpenFiles_FileIO(true, false, 5, true)) openFailed = true;
  return true;
}

void Shutdown_TSInitialize() {
  SetWaitCursor_Mouse();
  // A partner's Shutdown that came while something worked on the data set, or a partner's line
  // that ended the program (a played Quit), is answered now: what ran is stopped, the set is
  // stored, and the answer tells how that went.
  if (ShutdownWaits_BatchComm()) {
    const std::string dropped = StopRun_MainInitUt();
    AnswerShutdown_BatchComm(QuitWaits_BatchComm() ? qm::main_menus::StoreStoppedSetForQuit()
                                                   : qm::main_menus::StoreStoppedSetForShutdown(),
                             dropped);
  }
  // No batch command may arrive while the modules go away.
  Close_TSComm();
  qm::ReportStartupStep("Close_TSComm");
  Shutdown_MainInitUt();
  HideLogo_MacEnv();
  qm::ReportStartupStep("Shutdown_TSInitialize");
}
