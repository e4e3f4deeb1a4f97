// windows/SetupDialog.cpp
// The behaviour of the "Configuration" window: creation, the bindings of the items that edit a
// setting directly, activation, the apply step run when the window closes, the command buttons
// that store the configuration file, the restart and the window's callbacks.
#include "SetupDialog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "ButtonColors.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOControls.h"
#include "IOFiles.h"
#include "ITC.h"
#include "ITCBase.h"
#include "Lookups.h"
#include "LoginLink.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "OnlineDialog.h"
#include "OpenSet.h"
#include "OsciDialog.h"
#include "PgfFill.h"
#include "ProtFill.h"
#include "SettingsRecord.h"
#include "SetupDialogBase.h"
#include "SetupDialogFill.h"
#include "SetupDialogItems.h"
#include "SetupPanes.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

DialogRecord Dialog_SetupDialog = {};

namespace qm {
namespace {
constexpr SetupWindowHooks kSetupWindowDefaults{
    .storeSettings = [](bool, bool, const std::function<bool()>&) { return false; },
    .terminate = [] {},
    .recreateControl = [] {},
    .selectFonts = [] {},
    .selectLineColors = [] {},
    .initDialogs = [] {},
    .shutdownDialogs = [] {},
    .verifyShutdown = [] {},
    .askBeforeRestart = [] { return true; },
    .checkLimits = [] {},
    .openSound = [] {},
    .loadEquations = [] { return false; },
    .closeEquations = [] {},
    .activateBatch = [] {},
    .echoBatch = [](bool) {},
    .updateMenus = [] {},
    .activateScanning = [](bool) {},
    .deactivatePhotometry = [] {},
    .configurePhotometry = [] {},
};
}  // namespace
SetupWindowHooks SetupWindow = kSetupWindowDefaults;
void ResetSetupWindow() { SetupWindow = kSetupWindowDefaults; }
}  // namespace qm

namespace {

constexpr int32_t kTerminate = 5;     // the run state while the program ends
constexpr int32_t kSwitchEntry = 83;  // the window's byte of "WindowSwitch" ('S')
constexpr uint8_t kEscape = 27;
constexpr uint8_t kFixed = 1, kEngineering = 3, kInteger = 0;
constexpr double kLargest = 3.402823466385288e38;
constexpr char kLocked[] = "Cannot save settings: Configuration is locked.";

int16_t OldMenuState_4 = 0;
int16_t Old_TcEnumerator_5[kTraceSlots_Setup] = {};
int8_t Old_TcKind_6[kTraceSlots_Setup] = {};
bool MenuStateIsValid_7 = false;
bool RestartMessage_8 = false;
bool RecreateAmplDial_9 = false;
bool RecreateIODialog_10 = false;
bool RecreateCtrlDialog_11 = false;
bool ReloadLookupTables_12 = false;
bool NewExpNumber_13 = false;
bool TcModeModified_14 = false;

// Whether the window is being edited: from its first activation after it was opened until its
// apply step. Activating it again within the same editing (after a click into another window)
// keeps what was edited and what waits to be applied.
bool editingOpen = false;

// The settings that the running program took at its start and keeps until the next start.
// The restart question compares with them when the window closes: a value changed and changed
// back asks nothing, while one still changed asks at every close, also after a "No" before.
struct StartValues {
  int16_t shownTraces = 0, shownListValues = 0, probes = 0, multiChannels = 0;
  bool showPgfLeaks = false;
  bool amplVisible[8] = {};
  double windowScaling = 0;
  bool operator==(const StartValues&) const = default;
};
StartValues startValues;

DialogRecord* D() { return &Dialog_SetupDialog; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
SettingsRecord& S() { return Settings_Setup; }
bool Present(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem;
}
bool Finished() { return GetSelectionMode_ModDialog() != kStillSelecting; }

std::string ProgramName() {
  return std::string(ProgramName_StimBase, strnlen(ProgramName_StimBase, sizeof ProgramName_StimBase));
}

// ---- deferred actions -------------------------------------------------------------------------

void SetRestartMessage_39() {
  if (Finished()) RestartMessage_8 = true;
}

StartValues ValuesNow() {
  const SettingsRecord& s = S();
  StartValues v;
  v.shownTraces = s.ShownTraces;
  v.shownListValues = s.ShownListValues;
  v.probes = s.Probes;
  v.multiChannels = s.MultiChannels;
  v.showPgfLeaks = s.ShowPgfLeaks;
  std::copy(std::begin(s.AmplVisible), std::end(s.AmplVisible), v.amplVisible);
  v.windowScaling = s.WindowScaling;
  return v;
}

// A setting that acts only after a restart differs from what the program runs with. The
// acquisition limits in effect are the ones the start fixed in the state record.
bool DiffersFromStart() {
  const StateRecord& st = State_StimBase;
  return !(ValuesNow() == startValues) || S().NextMaxSamplePoints != st.MaxSamplePoints ||
         S().NextMaxStimPoints != st.MaxStimPoints || S().MaxStimTraces != st.StimBufferCount;
}

void SetRecreateAmplDial_40() {
  if (Finished()) RecreateAmplDial_9 = true;
}
void SetRecreateIOControls_41() {
  if (Finished()) RecreateIODialog_10 = true;
}
void SetRecreateCtrlDialog_42() {
  if (Finished()) RecreateCtrlDialog_11 = true;
}
void SetExpNumber_45() {
  if (Finished()) NewExpNumber_13 = true;
}

// ---- storing ----------------------------------------------------------------------------------

// ---- trace assignment -------------------------------------------------------------------------

constexpr int32_t kFirstTraceItem = 280, kLastTraceItem = 378;

// The number of indices the index list of a trace kind offers (at most one per slot).
int32_t TraceKindCount(int32_t kind) {
  const SettingsRecord& s = S();
  int32_t n = 0;
  switch (kind) {
    case 0: case 3: case 5: n = 32; break;
    case 1:
      if (s.ActiveAmpl == 0) n = 4;
      else n = s.Probes <= 1 ? s.AmplBoards * 2 : s.AmplBoards * 2 * s.Probes;
      break;
    case 2: n = 16; break;
    case 4: n = 17; break;
    case 6: n = 14; break;
    case 7: n = 8; break;
    case 8: n = 5; break;
    case 9: n = 30; break;
    case 10: case 11: n = 4; break;
    default: n = 0; break;
  }
  return std::clamp(n, 0, 32);
}

bool DataFileIsOpen() {
  return State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen;
}

void RefreshTraceRows() {
  UpdateTraceKindLists_SetupDialog();
  CheckAllValues_ModDialogUt(D());
  if (D()->Open) Update_ModDialog(D());
}

void SetTraceKind_82() {
  if (Finished()) RefreshTraceRows();
}

void UndoTraceAssignments_49() {
  std::memcpy(S().TcEnumerator, Old_TcEnumerator_5, sizeof Old_TcEnumerator_5);
  std::memcpy(S().TcKind, Old_TcKind_6, sizeof Old_TcKind_6);
  TcModeModified_14 = false;
  RefreshTraceRows();
}

void ResetTraceAssignments_185() {
  bool allZero = true;
  for (int32_t i = 0; i < 32; ++i)
    if (S().TcKind[i] != 0 || S().TcEnumerator[i] != 0) allZero = false;
  if (allZero) return;
  for (int32_t i = 1; i <= 32; ++i) {
    S().TcKind[i] = 0;
    S().TcEnumerator[i] = int16_t(i - 1);
  }
  TcModeModified_14 = true;
  RefreshTraceRows();
}

// Guards the kind and index lists and the two buttons: the display's traces cannot be
// reassigned under an open data file or a modified analysis. TRUE suppresses the item.
bool TraceItemRefused(int32_t item) {
  if (item < kFirstTraceItem || item > kLastTraceItem) return false;
  if (DataFileIsOpen() &&
      Choice_Alert("Trace assignments cannot be changed while a data file is open!",
                   "Close Data File", "", "Cancel", 3) != 1)
    return true;
  if (State_StimBase.OnlineModified &&
      Choice_Alert("Trace assignments cannot be changed while the analysis file is modified!",
                   "Delete Changes", "", "Cancel", 3) != 1)
    return true;
  if (DataFileIsOpen()) DoClose_FileIO();
  if (State_StimBase.OnlineModified) (void)Load_OnlineDialog(false);
  TcModeModified_14 = true;
  return false;
}

// The closing check of a changed trace assignment: duplicates among the shown traces are
// reported, and a changed assignment acts only after the program restarted. FALSE keeps the
// window open.
bool CheckTraceKinds_50() {
  if (!TcModeModified_14) return true;
  // Every touch of a row marks the assignment; one set back as it was (or a kind chosen
  // again) has nothing to restart for.
  if (std::memcmp(S().TcKind, Old_TcKind_6, sizeof Old_TcKind_6) == 0 &&
      std::memcmp(S().TcEnumerator, Old_TcEnumerator_5, sizeof Old_TcEnumerator_5) == 0) {
    TcModeModified_14 = false;
    return true;
  }
  const int32_t shown = std::clamp<int32_t>(S().ShownTraces, 0, 32);
  int32_t duplicates = 0;
  for (int32_t j = 1; j <= shown; ++j)
    for (int32_t k = j + 1; k <= shown; ++k)
      if (S().TcKind[j] == S().TcKind[k] && S().TcEnumerator[j] == S().TcEnumerator[k])
        ++duplicates;
  if (duplicates > 0) {
    std::string message = "Trace Properties\r\rThere are " + std::to_string(duplicates) +
                          " duplicated trace assignment(s):";
    if (message.size() > 127) message.resize(127);
    switch (Choice_Alert(message, "Keep", "Undo", "Resolve", 3)) {
      case 1:
        break;
      case 2:
        UndoTraceAssignments_49();
        return true;
      default:
        return false;
    }
  }
  if (!TcModeModified_14) return true;
  std::string message =
      "Trace Assignments\r\rTo activate the new trace assignments\ryou must store the "
      "configuation and\rre-start " +
      ProgramName();
  if (message.size() > 127) message.resize(127);
  if (Choice_Alert(message, "Undo", "", "Restart", 3) == 3) {
    qm::SetupWindow.verifyShutdown();
    // The program ends (a recording first ends as a Break ends it, so the run state may not
    // be terminate yet).
    return State_StimBase.QuitRequested || State_StimBase.RunState == kTerminate;
  }
  UndoTraceAssignments_49();
  return false;
}

bool CheckTraceAssignment_17() { return CheckTraceKinds_50(); }

std::string CommonSetupFile() {
  std::string folder(S().CommonPath, strnlen(S().CommonPath, sizeof S().CommonPath));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + ProgramName() + ".set";
}

// The first free backup name of the configuration file: its extension replaced by s00 .. s99;
// empty when all are taken.
std::string FreeBackupName(const std::string& file) {
  for (int32_t n = 100; n <= 199; ++n) {
    std::string name = file.substr(0, file.size() - 3) + std::to_string(n);
    name[name.size() - 3] = 's';
    int32_t length = 0;
    if (!Lookup_IOFiles(name, length)) return name;
  }
  return "";
}

// Stores the configuration before the program ends: the new file is written completely first;
// only then is the old file in the common folder renamed to its first free backup name and the
// new one put in place. A locked configuration, a full set of backups or a failed rename store
// nothing, keep the old file as it was and let the program run on.
bool StoreForRestart_33(bool defaults, bool resetWindows) {
  if (qm::ConfigurationLocked()) {
    WriteAlertLine_TermIO(kLocked);
    return false;
  }
  const std::string file = CommonSetupFile();
  int32_t length = 0;
  const bool exists = Lookup_IOFiles(file, length);
  std::string backup;
  if (exists) {
    backup = FreeBackupName(file);
    if (backup.empty()) {
      OK_Alert("New Configuration not saved. Could not rename old Configuration file.");
      return false;
    }
  }
  const auto keepOld = [&]() -> bool {
    if (!exists) return true;
    // Another copy of the program may take a name meanwhile: the next free one is tried.
    while (!backup.empty()) {
      if (Rename_IOFiles(file, backup)) return true;
      if (Result_IOBase != -48) {
        IOError_Alert("renaming Configuration file");
        return false;
      }
      backup = FreeBackupName(file);
    }
    OK_Alert("New Configuration not saved. Could not rename old Configuration file.");
    return false;
  };
  return qm::SetupWindow.storeSettings(defaults, resetWindows, keepOld);
}

bool AskRestart(const std::string& what) {
  return YesNo_Alert(what + ", you have to re-start " + ProgramName() + " now:", false);
}

void RestartWith(const std::string& what, bool defaults, bool resetWindows) {
  if (qm::ConfigurationLocked()) {
    WriteAlertLine_TermIO(kLocked);
    return;
  }
  if (!AskRestart(what)) return;
  // The end goes through the questions a quit asks: a pool changed and not saved is saved or
  // left as the user says, and Cancel there keeps the program running.
  if (!qm::SetupWindow.askBeforeRestart()) return;
  if (StoreForRestart_33(defaults, resetWindows)) qm::SetupWindow.terminate();
}

void ShowRestartMessage_48() {
  RestartWith("To activate the new setting(s)", false, false);
}

void StoreSettings_18() {
  if (!CheckTraceAssignment_17()) return;
  (void)qm::SetupWindow.storeSettings(false, false, [] { return true; });
  SetTitle_SetupDialog();
  Update_ModDialog(D());
}

void StoreAsSettings_160() {
  if (!Finished() || !CheckTraceAssignment_17()) return;
  char path[256] = {};
  Assign_Strings(path, SettingsFile_StimBase);
  // Never one of the open data set's files or another file the program holds, under any
  // spelling or through a link (refused before anything is asked).
  if (!SelectFile_FileIO(path, "Configuration file", ".set", 0, false, &qm::kConfigurationWriter))
    return;
  Assign_Strings(SettingsFile_StimBase, path);
  StoreSettings_18();
}

void DefWindowPos_34() {
  RestartWith("To reset the positions of all windows", false, true);
}

void DefaultSettings_35() {
  RestartWith("To set all settings back to their default value", true, false);
}

// ---- the apply step ---------------------------------------------------------------------------

bool DoBeforeDone_51() {
  if (!CheckTraceAssignment_17()) return false;
  Hide_ModDialog(D());
  editingOpen = false;
  if (State_StimBase.RunState != kTerminate && !State_StimBase.QuitRequested) {
    // The items mark that a restart setting was edited; whether it still differs is decided
    // now, so editing a value and setting it back asks nothing.
    if (RestartMessage_8 && !DiffersFromStart()) RestartMessage_8 = false;
    if (RestartMessage_8) ShowRestartMessage_48();
    ActivateDacFactors_SetupDialogFill();
    ResetSettings_Amplifier();
    ClearOld_IOControls();
    ConfigureTrace_OsciDialog();
    UpdateZorvLists_PgfFill(true);
    UpdateValueList_ProtFill();
    if (ReloadLookupTables_12) {
      ReloadLookupTables_12 = false;
      LoadAllTables_Lookups(false);
    }
    if (NewExpNumber_13) {
      NewExpNumber_13 = false;
      SetNewExpNumber_FileIO();
    }
    if (RecreateIODialog_10) {
      RecreateIODialog_10 = false;
      Recreate_IOControls();
    }
    if (RecreateAmplDial_9) {
      RecreateAmplDial_9 = false;
      Recreate_Amplifier();
    }
    if (RecreateCtrlDialog_11) {
      RecreateCtrlDialog_11 = false;
      qm::SetupWindow.recreateControl();
    }
  }
  EnableAllMenus_SetupDialog();
  return true;
}

// ---- callbacks --------------------------------------------------------------------------------

bool CheckModification_16(int32_t item) {
  const DialogItem* i = Item(item);
  if (i == nullptr) return false;
  if (!i->Executable || !i->Visible || !i->Enabled) return true;
  return TraceItemRefused(item);
}

// The demo item shows whether the interface is closed; the AD checkboxes end at the
// interface's channel count.
void RedoActivationChannels() {
  if (Present(kDemoMode_SetupDialogFill))
    Item(kDemoMode_SetupDialogFill)->OwnStore.Boolean = Status_ITC() == 0;
  const int32_t adcs = std::clamp(NumberAdcChannels_ITCBase, 0, 16);
  for (int32_t n : {247, 248})
    if (DialogItem* boxes = Item(n))
      if (adcs > 0 && adcs < boxes->Precision) boxes->Precision = int16_t(adcs);
}

void Activate_SetupDialog() {
  if (D()->Active) return;
  qm::setup_dialog::DefinePathProcs();
  StopTestVavar_Amplifier();
  DisableAllMenus_SetupDialog();
  RedoActivationChannels();
  if (!editingOpen) {
    editingOpen = true;
    for (int32_t i = 0; i < 8; ++i) DacFactors_SetupDialogBase[i] = S().DacTheo[i].Factor;
    DacTheoChanged_SetupDialogBase = false;
    RecreateIODialog_10 = RecreateAmplDial_9 = RecreateCtrlDialog_11 = false;
    ReloadLookupTables_12 = false;
    TcModeModified_14 = false;
    std::memcpy(Old_TcEnumerator_5, S().TcEnumerator, sizeof Old_TcEnumerator_5);
    std::memcpy(Old_TcKind_6, S().TcKind, sizeof Old_TcKind_6);
  }
  UpdateTraceKindLists_SetupDialog();
  qm::setup_dialog::Activated();
}

void EventNotProcessed_84(KeyCode& key, uint8_t& character, ModifierSet&) {
  if (key != 2 || character != kEscape) return;
  if (!DoBeforeDone_51()) return;
  if (Dialog_OsciDialog.Open && Dialog_OsciDialog.Shown) (void)qm::IOControlsFrame.toOsci();
}

bool HideDialog_57(int32_t) { return DoBeforeDone_51(); }

void SwitchToWindow_58() {
  if (!Finished()) return;
  const bool front = D()->StaysInFront;
  D()->StaysInFront = false;
  if (DoBeforeDone_51()) qm::IOControlsFrame.listSwitch(S().WindowSwitch[kSwitchEntry]);
  D()->StaysInFront = front;
}

void ResetColors_85() {
  if (D()->Open) SetColors_DialogUt(D(), nullptr);
}

bool BroadcastCall_86(int32_t message) {
  if (!D()->Open) return true;
  DialogRecord* const previous = DialogPtr_ModDialog;
  switch (message) {
    case 1:
      Update_ModDialog(D());
      break;
    case 2:
      ResetColors_85();
      Update_ModDialog(D());
      break;
    case 3:
      SetFont_DialogUt(D(), nullptr);
      Update_ModDialog(D());
      break;
    case 5:
      DialogPtr_ModDialog = D();
      MoveHideIcon_DialogUt(kWindowSwitch_SetupDialogFill, true);
      DialogPtr_ModDialog = previous;
      UpdateItem_ModDialog(D(), kWindowSwitch_SetupDialogFill);
      break;
    case 6:
      DialogPtr_ModDialog = D();
      MoveHideIcon_DialogUt(kWindowSwitch_SetupDialogFill, false);
      DialogPtr_ModDialog = previous;
      Update_ModDialog(D());
      break;
    default:
      break;
  }
  return true;
}

// ---- bindings ---------------------------------------------------------------------------------

void Bind(int32_t item, void* variable, DialogProc execute = NoProc_ModDialogUt) {
  if (Present(item)) FillProcField_ModDialogUt(D(), item, variable, execute, NoProc_ModDialogUt);
}

void Drag(int32_t item, const char* unit, uint8_t format, uint8_t type, int16_t width,
          int16_t digits, double step, double minimum, double maximum, bool relative = false,
          uint8_t zero = 0) {
  if (!Present(item)) return;
  FillDragField_ModDialogUt(D(), item, unit, int(std::strlen(unit)), format, type, width, digits,
                            step, minimum, maximum, 0, relative, zero);
}

void Formats() {
  Drag(12, "", kInteger, kInt16Value, 8, 6, 1, 4, 32);
  Drag(14, "", kInteger, kInt16Value, 8, 6, 1, 4, 32);
  Drag(5, " x", kFixed, kLongRealValue, 6, 2, 0.01, -1, 10, false, 1);
  Drag(10, "", kInteger, kInt32Value, 9, 9, 1, 16382, 100000000.1);
  Drag(7, "", kInteger, kByteValue, 2, 2, 1, 2, 9);
  Drag(8, "", kInteger, kInt32Value, 9, 9, 1, 16382, 100000000.1);
  Drag(16, " s", kEngineering, kLongRealValue, 12, 6, 0.001, 0.001, 1);
  Drag(71, "", kFixed, kLongRealValue, 8, 3, 0.001, -1, 1);
  Drag(73, " A/mV", kEngineering, kLongRealValue, 12, 6, 0, -kLargest, kLargest, true);
  if (Present(73)) Item(73)->Scale = 0.001;
  Drag(75, "", kFixed, kLongRealValue, 8, 3, 0.001, -1, 1);
  Drag(115, "", kInteger, kInt32Value, 8, 6, 1, 1, 1000000, true);
  Drag(117, " B", kEngineering, kLongRealValue, 8, 6, 1000, 1000000, 2147483647);
  Drag(136, "", kInteger, kInt16Value, 8, 6, 1, 3, 24);
  Drag(135, "", kInteger, kInt16Value, 8, 6, 1, 8, 12);
  Drag(138, "", kInteger, kInt16Value, 8, 6, 1, 6, 10);
  Drag(139, "", kInteger, kInt16Value, 8, 6, 1, 6, 10);
  Drag(141, "", kFixed, kLongRealValue, 6, 3, 0.001, 0.001, 1);
  Drag(142, "", kFixed, kLongRealValue, 6, 3, 0.001, 0.001, 1);
  Drag(245, "", kEngineering, kLongRealValue, 7, 7, 0, -kLargest, kLargest);
  Drag(384, "", kInteger, kInt32Value, 6, 6, 256, 256, 102400);
  Drag(385, "", kInteger, kInt32Value, 6, 6, 1, 8, 1024);
  Drag(382, "", kInteger, kInt32Value, 9, 9, 1, 1, 10000);
  Drag(387, " s", kEngineering, kLongRealValue, 12, 6, 0.05, 0.05, 1);
  Drag(393, "", kEngineering, kLongRealValue, 12, 6, 0.01, 0, 100, false, 1);
}

void FillProcs_186() {
  SettingsRecord& s = S();
  Bind(kSave_SetupDialogFill, nullptr, StoreSettings_18);
  Bind(kSaveAs_SetupDialogFill, nullptr, StoreAsSettings_160);
  Bind(kSetDefWind_SetupDialogFill, nullptr, DefWindowPos_34);
  Bind(kSetDef_SetupDialogFill, nullptr, DefaultSettings_35);
  Bind(120, nullptr, Select_ButtonColors);
  Bind(121, nullptr, [] { qm::SetupWindow.selectLineColors(); });
  Bind(122, nullptr, [] { qm::SetupWindow.selectFonts(); });
  Bind(kWindowSwitch_SetupDialogFill, &s.WindowSwitch[kSwitchEntry], SwitchToWindow_58);
  if (DialogItem* list = Item(kWindowSwitch_SetupDialogFill)) list->ClickExecutes = true;
  SetCommandKey_ModDialogUt(D(), kWindowSwitch_SetupDialogFill, 2, ' ', 0, false, false);
  // Items whose change takes effect at the next start or in a rebuilt window.
  Bind(12, &s.ShownTraces, SetRestartMessage_39);
  Bind(14, &s.ShownListValues, SetRestartMessage_39);
  Bind(131, &s.ShowPgfLeaks, SetRestartMessage_39);
  Bind(145, &s.ShowSol, SetRecreateIOControls_41);
  Bind(251, &s.ShowDigIn, SetRecreateIOControls_41);
  Bind(252, &s.ShowDigOut, SetRecreateIOControls_41);
  Bind(250, &s.ShowDacs, SetRecreateIOControls_41);
  Bind(247, &s.ShowAdcs, SetRecreateIOControls_41);
  if (DialogItem* boxes = Item(247)) boxes->ValueType = kSet16Value;
  if (DialogItem* labels = Item(248)) {
    labels->DrawProc = MultiCheckLabel_ModDialogIcons;
    labels->Executable = false;
  }
  Bind(129, &s.ShowCapTrack, SetRecreateAmplDial_40);
  Bind(130, &s.ShowCSlow2, SetRecreateAmplDial_40);
  Bind(132, &s.HideCompItems, SetRecreateAmplDial_40);
  Bind(133, &s.HideChargeItems, SetRecreateAmplDial_40);
  Bind(134, &s.HideDensityItems, SetRecreateAmplDial_40);
  Bind(126, &s.HideCtrlPGF, SetRecreateCtrlDialog_42);
  Bind(127, &s.HideCtrlProt, SetRecreateCtrlDialog_42);
  Bind(115, &s.NextExpNumber, SetExpNumber_45);
  // Items bound straight to their setting.
  Bind(16, &s.MinWaitTime);
  Bind(104, &s.VerifyExit);
  Bind(105, &s.BreakStore);
  Bind(106, &s.AskForData);
  Bind(107, &s.StoreOnExit);
  Bind(108, &s.UseBundle);
  Bind(123, &s.WipeAtStart);
  Bind(135, &s.TimerDigits);
  Bind(138, &s.GridXdigits);
  Bind(139, &s.GridYdigits);
  Bind(141, &s.GraphdX);
  Bind(142, &s.GraphdY);
  Bind(128, &s.ShowAmplState);
  Bind(380, &s.OnlineExtend);
  Bind(382, &s.OnlineMaxSwp);
  Bind(384, &s.OnlineSweeps);
  Bind(385, &s.OnlineResults);
  Bind(387, &s.ScrollRate);
  Bind(389, &s.CompressVectors);
  Bind(390, &s.IncludeAnaHeaders);
  Bind(391, &s.ClearComment);
  Bind(392, &s.TestScalingEnabled);
  for (int32_t i = 1; i <= 32; ++i) {
    Bind(277 + 3 * i, &s.TcKind[i], SetTraceKind_82);
    Bind(278 + 3 * i, LowByteAdr_ModDialogUt(&s.TcEnumerator[i], 2));
  }
  Bind(kTrUndo_SetupDialogFill, nullptr, UndoTraceAssignments_49);
  Bind(kTrReset_SetupDialogFill, nullptr, ResetTraceAssignments_185);
  Bind(23, nullptr);
  if (Present(23)) FillEdittextField_ModDialogUt(D(), 23, s.Username, 79);
  for (int32_t n : {26, 27, 28})
    if (DialogItem* i = Item(n)) i->Enabled = ProgramKind_StimBase != AnalysisKind_StimBase;
  if (DialogItem* i = Item(kConfSerial_SetupDialogFill)) i->Visible = s.SerialOn != 0;
  qm::setup_dialog::FillItemProcs();
  Formats();
  SetProcs_ModDialog(D(), CheckModification_16, D()->Procs.Resize, Activate_SetupDialog,
                     D()->Procs.Deactivate, D()->Procs.BeforeEvent, EventNotProcessed_84,
                     D()->Procs.AfterEvent, D()->Procs.PrepareUpdate, HideDialog_57,
                     BroadcastCall_86, D()->Procs.ExecuteCheck);
}

}  // namespace

// ---- exported ---------------------------------------------------------------------------------

void SetRestartMessage_SetupDialog() { SetRestartMessage_39(); }
void SetRecreateIOControls_SetupDialog() { SetRecreateIOControls_41(); }
void SetRecreateAmplDial_SetupDialog() { SetRecreateAmplDial_40(); }
void SetRecreateCtrlDialog_SetupDialog() { SetRecreateCtrlDialog_42(); }
void SetReloadLookupTables_SetupDialog() { ReloadLookupTables_12 = true; }
void SetExpNumber_SetupDialog() { SetExpNumber_45(); }

void UpdateTraceKindLists_SetupDialog() {
  const std::string blanks(15, ' ');
  char name[64];
  for (int32_t i = 1; i <= 32; ++i) {
    const int32_t list = 278 + 3 * i;
    if (!Present(list)) continue;
    const int32_t kind = S().TcKind[i];
    const int32_t n = TraceKindCount(kind);
    int16_t& value = S().TcEnumerator[i];
    if (n > 0 && value >= n) value = int16_t(n - 1);
    for (int32_t e = 1; e <= 32; ++e) {
      if (e <= n) {
        name[0] = 0;
        TcKind_to_String_DialogUt(kind, e - 1, name, 63);
        const std::string text(name, strnlen(name, sizeof name));
        ChangeListText_ModDialogUt(D(), list, e, qm::ViewText(text), qm::ViewHigh(text));
        EnableItemInList_ModDialogUt(D(), list, e,
                                     kind != 2 || !IsAmplifierChannel_Amplifier(e - 1));
      } else {
        ChangeListText_ModDialogUt(D(), list, e, qm::ViewText(blanks), qm::ViewHigh(blanks));
        EnableItemInList_ModDialogUt(D(), list, e, false);
      }
    }
    if (value < 0 || value >= 32 || !ItemEnabled_ModDialogUt(D(), list, value + 1)) value = 0;
  }
  if (D()->Open && D()->ActivePane == 6) Update_ModDialog(D());
}

void InitModule_SetupDialog() {
  InitModule_SetupDialogBase();
  OldMenuState_4 = 0;
  MenuStateIsValid_7 = false;
  RestartMessage_8 = false;
  RecreateAmplDial_9 = RecreateIODialog_10 = RecreateCtrlDialog_11 = false;
  ReloadLookupTables_12 = false;
  NewExpNumber_13 = false;
  TcModeModified_14 = false;
  editingOpen = false;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : ItemVector_SetupDialogBase) i = nullptr;
  qm::SetupWindow.initDialogs();
}

void Shutdown_SetupDialog() {
  qm::SetupWindow.shutdownDialogs();
  Shutdown_ModDialog(D());
  editingOpen = false;  // a window made again starts a new editing
}

bool Initialize_SetupDialog() {
  SelectedAdcTheo_SetupDialogBase = 0;
  SelectedDacTheo_SetupDialogBase = 0;
  const int32_t k = ProgramKind_StimBase;
  if ((k == PatchClampKind_StimBase || k == AnalysisKind_StimBase) && S().ActiveAmpl == 4)
    SelectedAdcTheo_SetupDialogBase = 1;
  const int16_t size = S().DialogFontSize > 0 ? S().DialogFontSize : 10;
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_SetupDialogBase, true, true, "Configuration",
                                    "Configuration", S().DialogFont, size,
                                    kItemCount_SetupDialogBase, S().SetupLeft,
                                    int16_t(S().SetupTop + 498), 664, 498, 900)) {
    OK_Alert("Cannot setup Configuration Dialog");
    return false;
  }
  if (!InitDialog_SetupDialogFill()) {
    OK_Alert("Cannot initialize Configuration Dialog");
    return false;
  }
  FillProcs_186();
  EnableSerial_SetupDialogFill();
  CheckAllValues_ModDialogUt(D());
  SetTitle_SetupDialog();
  startValues = ValuesNow();
  return true;
}

bool ExitDialog_SetupDialog() { return DoBeforeDone_51(); }

void SetTitle_SetupDialog() {
  if (!D()->Open) return;
  const std::string title = qm::setup_dialog::TitleFor(SettingsFile_StimBase);
  SetTitle_ModDialog(D(), qm::ViewText(title), qm::ViewHigh(title));
}

void DisableAllMenus_SetupDialog() {
  if (MenuStateIsValid_7) return;
  MenuStateIsValid_7 = true;
  DisableAll_ModMenus(OldMenuState_4, false, true);
}

void EnableAllMenus_SetupDialog() {
  if (!MenuStateIsValid_7) return;
  MenuStateIsValid_7 = false;
  ReEnableAll_ModMenus(OldMenuState_4, true);
}

namespace qm::setup_dialog {

bool ApplyChanges() { return DoBeforeDone_51(); }
void ClearAmplifierWindowFlag() { RecreateAmplDial_9 = false; }
void RedoActivationChannels() { ::RedoActivationChannels(); }

Pending PendingActions() {
  return {RestartMessage_8,   RecreateIODialog_10, RecreateAmplDial_9, RecreateCtrlDialog_11,
          ReloadLookupTables_12, NewExpNumber_13,  MenuStateIsValid_7};
}

std::string TitleFor(const char* raw) {
  std::string path(raw, strnlen(raw, 256));
  if (path.size() > 48) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
      path.resize(dot);
  }
  std::string title = "Configuration:  ";
  if (path.size() <= 48) {
    title += path;
  } else {
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() <= 38 && !folder.empty()) {
      const int32_t room = 48 - int32_t(name.size());
      if (room < int32_t(folder.size()) - 6) folder = folder.substr(0, size_t(room)) + ".../";
      title += folder;
    }
    title += name;
  }
  if (title.size() > 79) title.resize(79);
  return title;
}

}  // namespace qm::setup_dialog

void GetBusTypes_SetupDialog(uint8_t kind, uint8_t& number, bool& pci, bool& usb) {
  pci = kind <= 2;
  usb = kind <= 1 || kind == 3;
  if (pci && usb) {
    if (number > 5) number = 3;
  } else if (pci) {
    if (number >= 3) number = 0;
  } else if (number < 3 || number > 5) {
    number = 3;
  }
}

void BoardText_SetupDialog(char* text, int high, int32_t number, bool usb) {
  const uint8_t kind = Settings_Setup.ADBoard;
  const char* board = nullptr;
  if (usb) {
    if (kind == 0) board = ". USB-16 Card";
    else if (kind == 1) board = ". USB-18 Card";
  } else {
    if (kind == 0) board = ". PCI-16 board";
    else if (kind == 1) board = ". PCI-18 board";
    else if (kind == 2) board = ". PCI-1600 board";
  }
  const std::string out = board ? std::to_string(number + 1) + board : (usb ? "USB" : "PCI");
  Assign_Strings(text, high, out.c_str(), int(out.size()) - 1);
}
