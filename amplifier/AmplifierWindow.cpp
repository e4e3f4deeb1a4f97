// The "Amplifier" window and the module's start and end. The external amplifier of this system
// has no panel of its own, so the window holds a single "Switch to" list; it stays out of sight
// until items are configured or a macro is recorded, when every window shows its switch list.
#include "Amplifier.h"

#include "ADInit.h"
#include "Alert.h"
#include "AmplifierLink.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"

namespace {

DialogRecord Dialog_5;
constexpr int16_t kItemCount = 1;
DialogItem* Items_4[kItemCount + 1];
constexpr int32_t kWindowSwitch = 1;
// The window's entry in the settings' window-switch choices.
constexpr int32_t kSwitchEntry = 69;
// The layout version of the program's stored dialog layouts and macros.
constexpr int16_t kMacroVersion = 900;

DialogRecord* D() { return &Dialog_5; }

void SwitchToWindow_107() { qm::Switcher.listSwitch(Settings_Setup.WindowSwitch[kSwitchEntry]); }

bool HideDialog_108(int32_t) {
  Hide_ModDialog(D());
  return true;
}

void Activate_109() { DisableEditMenu_CopyToClipboard(); }

void ResetColors_110() {
  if (!Dialog_5.Open) return;
  SetColors_DialogUt(D(), nullptr);
  Update_ModDialog(D());
}

bool BroadcastCall_111(int32_t message) {
  return AnswerBroadcast_DialogUt(D(), message, ResetColors_110, nullptr, kWindowSwitch);
}

void FillProcs_112() {
  FillProcField_ModDialogUt(D(), kWindowSwitch, &Settings_Setup.WindowSwitch[kSwitchEntry],
                            SwitchToWindow_107, nullptr);
  // A choice in the list switches at once.
  if (DialogItem* list = qm::dialog::ItemOf(D(), kWindowSwitch)) list->ClickExecutes = true;
  const DialogCallbacks& p = Dialog_5.Procs;
  SetProcs_ModDialog(D(), p.Help, p.Resize, Activate_109, p.Deactivate, p.BeforeEvent,
                     p.NotProcessed, p.AfterEvent, p.PrepareUpdate, HideDialog_108,
                     BroadcastCall_111, p.ExecuteCheck);
}

void FillDialog_113() {
  // Left of the window's edge, that is out of sight (see MoveHideIcon_DialogUt).
  FillTextField_ModDialogUt(D(), kWindowSwitch, kListItem, "WindowSwitch", 1, "", -157, 20, 153,
                            14);
  SetColors_DialogUt(D(), nullptr);
}

void CreateLists_114() { qm::Switcher.createMenuList(D(), kWindowSwitch); }

}  // namespace

bool InitializeDialog_Amplifier() {
  const SettingsRecord& s = Settings_Setup;
  if (!InitializeRecord_ModDialogUt(D(), Items_4, true, true, "Amplifier", "Amplifier",
                                    s.DialogFont, s.DialogFontSize, kItemCount, s.AmplLeft,
                                    int16_t(s.AmplTop + s.AmplHeight), s.AmplWidth, s.AmplHeight,
                                    kMacroVersion)) {
    OK_Alert("Cannot setup Amplifier Dialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 1, FillDialog_113, CreateLists_114, true, true, false,
                            s.AmplShow, false, "Amplifier")) {
    OK_Alert("Cannot initialize Amplifier Dialog");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_112();
  DialogPtr_ModDialog = previous;
  return true;
}

void Recreate_Amplifier() {}

void InitModules_Amplifier() {
  DialogPtr_Amplifier = &Dialog_5;
  EnableITC_Amplifier = true;
  DebugOutput_Amplifier = false;
  EISCurrentRanges_Amplifier = 0;
  ClearRecord_ModDialogUt(&Dialog_5);
  for (DialogItem*& item : Items_4) item = nullptr;
  InitAllModules_ADInit();
  // The data file keeps amplifier states through these.
  qm::AmplifierData = {.fileToState = FileToState_Amplifier,
                       .stateToFile = StateToFile_Amplifier,
                       .fileV8ToStateV9 = FileV8ToStateV9_Amplifier,
                       .stateV9ToFileV8 = StateV9ToFileV8_Amplifier,
                       .useStateTree = UseStateTree_Amplifier,
                       .moveStates = MoveStates_Amplifier,
                       .mapTrace = MapTrace_Amplifier,
                       .dataFactor = GetDataFactor_Amplifier};
}

void Shutdown_Amplifier() {
  Shutdown_ADInit();
  if (DialogPtr_Amplifier != nullptr) Shutdown_ModDialog(DialogPtr_Amplifier);
}
