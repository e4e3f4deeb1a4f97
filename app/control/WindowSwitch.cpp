/*
 * Holds a table of named windows and runs the procedure that brings one forward, chosen by menu
 * item, function key, list entry or name. InitModule_WindowSwitch clears the table and fills the
 * hooks other modules call; SetSwitchProc_WindowSwitch then registers targets, and
 * AppendSwitchMenu_WindowSwitch turns the named ones into menu items. Later renames and key texts
 * find an item as first item plus target index, so named targets must have no gaps. The two
 * functions for the vavar-generator editor also save and restore its pool positions.
 */
#include "WindowSwitch.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Amplifier.h"
#include "ControlDialog.h"
#include "ControlLink.h"
#include "DialogUt.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfProcs.h"
#include "ProtDialog.h"
#include "SetupDialog.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TermWindow.h"

int32_t FirstSwitchItem_WindowSwitch = 0;

namespace {

constexpr int32_t kTargets = SwitchTargets_WindowSwitch;
constexpr int32_t kGenericSlots = 24;  // slots with a generic procedure of their own

SwitchTarget SwitchList_3[kTargets];
// The Windows menu the targets were appended to; 0 before the menus exist.
MenuHandle SwitchMenu_6 = 0;
bool bodyDone = false;

std::string Name(int32_t i) { return qm::dialog::Text(SwitchList_3[i].name); }

// Tells the user that a window asked for does not exist: on the console while work runs,
// else with a beep and an alert.
void ReportNotActivated(const std::string& name) {
  const std::string message = "The Window \"" + name + "\" is not yet activated!";
  if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO(message);
  } else {
    Beep_Alert();
    OK_Alert(message);
  }
}

void SwitchToTarget_21(int32_t i) {
  const SwitchTarget& t = SwitchList_3[i];
  // A target may be registered without a window, so the pointer is tested before Open is read
  // through it.
  if (t.data == nullptr || !t.data->Open) {
    ReportNotActivated(Name(i));
    return;
  }
  if (AllowToSwitch_WindowSwitch()) BringToFront_ModDialog(t.data);
}

// The name the window switcher shows for a window; the fallback when it is not registered.
std::string NameOfWindow(const DialogRecord* window, const char* fallback) {
  for (int32_t i = 0; i < kTargets; ++i)
    if (SwitchList_3[i].data == window && SwitchList_3[i].name[0] != '\0') return Name(i);
  return fallback;
}

// A switch procedure takes no argument, so the slot number is built into the function: ToTarget<3>
// calls SwitchToTarget_21(3).
template <int I> void ToTarget() { SwitchToTarget_21(I); }

// ToTarget0_23 .. ToTarget23_46, one per slot.
const SwitchProc_WindowSwitch kGenericProcs[kGenericSlots] = {
    ToTarget<0>,  ToTarget<1>,  ToTarget<2>,  ToTarget<3>,  ToTarget<4>,  ToTarget<5>,
    ToTarget<6>,  ToTarget<7>,  ToTarget<8>,  ToTarget<9>,  ToTarget<10>, ToTarget<11>,
    ToTarget<12>, ToTarget<13>, ToTarget<14>, ToTarget<15>, ToTarget<16>, ToTarget<17>,
    ToTarget<18>, ToTarget<19>, ToTarget<20>, ToTarget<21>, ToTarget<22>, ToTarget<23>};

// Slots 24 .. 31 have no generic procedure of their own: they switch to target 0.
void SetTargetProc_47(int32_t i) {
  SwitchList_3[i].procedure = kGenericProcs[i < kGenericSlots ? i : 0];
}

// A key of 0 or less means none. The name "Notes" with key 7 becomes "Notes  (F7)".
std::string MakeMenuText_22(int32_t i, int32_t key) {
  std::string text = Name(i);
  if (key > 0) text += "  (F" + std::to_string(key) + ")";
  return text;
}

int32_t KeyOf(int32_t i) { return State_StimBase.FunctionKeys[i]; }

bool HasOwnCommandKey(int16_t item) {
  char key = 0;
  GetCommandKey_ModMenus(SwitchMenu_6, item, key);
  return key != 0;
}

void SetMenuText(int16_t item, const std::string& text) {
  SetItemText_ModMenus(SwitchMenu_6, item, text.c_str(), int(text.size()) - 1);
}

// While the editor shows a replayed stimulation it keeps the pool positions of before; going
// back to pool mode restores them. TRUE when the editor was re-activated in its place.
bool LeaveReplayTemplate() {
  if (!State_StimBase.ShowReplaySeq) return false;
  // The editor is deactivated while the replay flag is still set and activated again after the
  // pool positions are back, so neither call meets a mixture of the two states.
  Deactivate_PgfDialog();
  State_StimBase.ShowReplaySeq = false;
  SeqScrollOffset_PgfBase = OldSeqScrollOffset_PgfBase;
  ChnScrollOffset_PgfBase = OldChnScrollOffset_PgfBase;
  ActiveSeqIndex_PgfBase = OldActiveSeqIndex_PgfBase;
  ActiveChnIndex_PgfBase = OldActiveChnIndex_PgfBase;
  // With the editor not active the answer is false although the mode was left, and
  // ToPGF_WindowSwitch goes on to bring the window forward.
  if (Dialog_PgfDialog.Active) {
    Activate_PgfDialog();
    return true;
  }
  return false;
}

}  // namespace

void InitModule_WindowSwitch() {
  FirstSwitchItem_WindowSwitch = 0;
  SwitchMenu_6 = 0;
  // The key listing of the dialogs names the switch items of the Windows menu.
  qm::dialog::SwitchKeys = {
      [] { return SwitchMenu_6; }, [] { return int16_t(FirstSwitchItem_WindowSwitch); },
      [](int16_t item) {
        // With the first item at 1, menu item 3 is target 2. While the first item is still 0 there
        // is no menu, and the answer is 0, as it is outside the 32 targets.
        const int32_t i = item - FirstSwitchItem_WindowSwitch;
        return i >= 0 && i < kTargets && FirstSwitchItem_WindowSwitch > 0 ? KeyOf(i) : 0;
      },
      AppendTarget_WindowSwitch};
  for (int32_t i = 0; i < kTargets; ++i) {
    // Clearing the entry also clears its procedure, so the generic one has to be set afterwards.
    SwitchList_3[i] = SwitchTarget{};
    SetTargetProc_47(i);
  }
  // The "Switch to" lists and the protocols' Switch events of the modules below app/.
  qm::Switcher = {.createMenuList = CreateMenuList_WindowSwitch,
                  .listSwitch = ListSwitch_WindowSwitch,
                  .stringToTarget = StringToTarget_WindowSwitch,
                  .appendTarget = AppendTarget_WindowSwitch};
}

void Body_WindowSwitch() {
  if (bodyDone) return;
  bodyDone = true;
}

void ToTarget_WindowSwitch() {}

void SetSwitchProc_WindowSwitch(int32_t i, const char* name, int high, DialogRecord* data,
                                SwitchProc_WindowSwitch procedure) {
  if (i < 0 || i >= kTargets) return;
  SwitchTarget& t = SwitchList_3[i];
  if (name != nullptr)
    Assign_Strings(t.name, name, high);
  else
    Clear_Strings(t.name);
  t.data = data;
  // Null counts like the marker, so registration never leaves a slot without a procedure.
  if (procedure == ToTarget_WindowSwitch || procedure == nullptr)
    SetTargetProc_47(i);
  else
    t.procedure = procedure;
}

void ChangeItemText_WindowSwitch(int32_t i, const char* text) {
  if (i < 0 || i >= kTargets || text == nullptr) return;
  Assign_Strings(SwitchList_3[i].name, std::string_view(text));
  // The table has the new name by now, so a rename before the menu exists shows once the items are
  // appended.
  if (SwitchMenu_6 == 0 || FirstSwitchItem_WindowSwitch <= 0) return;
  const auto item = int16_t(FirstSwitchItem_WindowSwitch + i);
  if (HasOwnCommandKey(item))
    SetMenuText(item, Name(i));
  else
    SetMenuText(item, MakeMenuText_22(i, KeyOf(i)));
}

void AppendSwitchMenu_WindowSwitch(MenuHandle windowsMenu) {
  SwitchMenu_6 = windowsMenu;
  // Read before the first append, so it is the number target 0 will get: 1 in an empty menu.
  FirstSwitchItem_WindowSwitch = CountItems_ModMenus(windowsMenu) + 1;
  // The key text "  (F12)" has 7 characters. With a longest name of 14, widest is 21 and the texts
  // are filled with blanks to 19.
  size_t widest = 0;
  for (int32_t i = 0; i < kTargets; ++i)
    if (SwitchList_3[i].name[0] != '\0')
      widest = std::max(widest, Name(i).size() + std::string("  (F12)").size());
  for (int32_t i = 0; i < kTargets; ++i) {
    if (SwitchList_3[i].name[0] == '\0') continue;
    std::string text = Name(i);
    // Room for a later "  (Fn)" without the menu growing wider.
    if (widest >= 2 && text.size() < widest - 2) text.append(widest - 2 - text.size(), ' ');
    AppendItem_ModMenus(windowsMenu, text.c_str(), int(text.size()) - 1);
    // The count just after the append is the new item's number. The item is given the procedure
    // held now, so a target has to be registered before this runs.
    SetItemProc_ModMenus(windowsMenu, int16_t(CountItems_ModMenus(windowsMenu)),
                         SwitchList_3[i].procedure);
  }
}

void AssignFunctionKeys_WindowSwitch() {
  if (SwitchMenu_6 == 0 || FirstSwitchItem_WindowSwitch <= 0) return;
  for (int32_t i = 0; i < kTargets; ++i) {
    if (SwitchList_3[i].name[0] == '\0') continue;
    const auto item = int16_t(FirstSwitchItem_WindowSwitch + i);
    // Built anew from the name, so a second call replaces the old key instead of adding to it.
    if (!HasOwnCommandKey(item)) SetMenuText(item, MakeMenuText_22(i, KeyOf(i)));
  }
}

bool ExecFunctionKey_WindowSwitch(KeyCode& code) {
  if (code < 25 || code > 39) return false;
  // Code 29, for instance, gives n = 5. If two targets share a key, the one with the lower index
  // runs.
  const int32_t n = code - 24;
  for (int32_t i = 0; i < kTargets; ++i) {
    if (KeyOf(i) != n) continue;
    if (SwitchList_3[i].procedure != nullptr) SwitchList_3[i].procedure();
    code = 1;
    return true;
  }
  return false;
}

void CreateMenuList_WindowSwitch(DialogRecord* dialog, int32_t item) {
  CreateMenuList_ModDialogUt(dialog, item, "");
  // Stops at the first free entry rather than skipping it: ListSwitch_WindowSwitch takes the entry
  // number as the target number, and a skipped gap would shift the later ones.
  for (int32_t i = 0; i < kTargets && SwitchList_3[i].name[0] != '\0'; ++i) {
    const std::string entry = "Switch to " + Name(i);
    AddListItem_ModDialogUt(dialog, item, entry.c_str(), int(entry.size()) - 1);
  }
}

void ListSwitch_WindowSwitch(int32_t entry) {
  const uint8_t mode = GetSelectionMode_ModDialog();
  if (mode == kStillSelecting || mode == kSelectionCancelled) return;
  if (entry >= 0 && entry < kTargets && SwitchList_3[entry].procedure != nullptr)
    SwitchList_3[entry].procedure();
}

// 0 is also the number of the first target, so the caller cannot tell that target from an unknown
// name.
uint8_t StringToTarget_WindowSwitch(const char* name) {
  if (name == nullptr) return 0;
  for (int32_t i = 0; i < kTargets; ++i)
    if (SwitchList_3[i].name[0] != '\0' &&
        EqualCap_Strings(SwitchList_3[i].name, std::string_view(name)))
      return uint8_t(i);
  return 0;
}

void AppendTarget_WindowSwitch(int32_t i, char* text, int high) {
  if (i < 0 || i >= kTargets || text == nullptr || high < 0) return;
  Concat_Strings(text, high, Name(i));
}

bool AllowToSwitch_WindowSwitch() {
  if (InPollLoop_TermWindow) return true;
  return !IsFrontOnly_ModDialog() && AllowToSwitch_PgfProcs();
}

bool ToOsci_WindowSwitch() {
  return AllowToSwitch_WindowSwitch() && BringToFront_ModDialog(&Dialog_OsciDialog);
}

bool ToProtocol_WindowSwitch() {
  return AllowToSwitch_WindowSwitch() && BringToFront_ModDialog(&Dialog_ProtDialog);
}

bool ToControl_WindowSwitch() {
  return AllowToSwitch_WindowSwitch() && BringToFront_ModDialog(&Dialog_ControlDialog);
}

bool ToPGF_WindowSwitch() {
  if (!AllowToActivate_PgfDialog() || !AllowToSwitch_WindowSwitch()) return false;
  if (LeaveReplayTemplate()) return true;
  return BringToFront_ModDialog(&Dialog_PgfDialog);
}

bool ToReplayPGF_WindowSwitch() {
  if (!AllowReplayTemplate_PgfDialog() || !AllowToSwitch_WindowSwitch()) return false;
  // The positions are saved only on entering the mode. Saving again while the template shows would
  // overwrite the pool positions with those of the template.
  if (!State_StimBase.ShowReplaySeq) {
    Deactivate_PgfDialog();
    State_StimBase.ShowReplaySeq = true;
    CurrentReplaySeq_PgfBase = State_StimBase.SelectedStimulation;
    OldSeqScrollOffset_PgfBase = SeqScrollOffset_PgfBase;
    OldChnScrollOffset_PgfBase = ChnScrollOffset_PgfBase;
    OldActiveSeqIndex_PgfBase = ActiveSeqIndex_PgfBase;
    OldActiveChnIndex_PgfBase = ActiveChnIndex_PgfBase;
    // Offsets count from 0 and the active indices from 1, so the template opens at its first
    // sequence and channel.
    SeqScrollOffset_PgfBase = 0;
    ChnScrollOffset_PgfBase = 0;
    ActiveSeqIndex_PgfBase = 1;
    ActiveChnIndex_PgfBase = 1;
    if (Dialog_PgfDialog.Active) {
      Activate_PgfDialog();
      return true;
    }
  }
  return BringToFront_ModDialog(&Dialog_PgfDialog);
}

void ToSetup_WindowSwitch() {
  if (State_StimBase.ConfigLocked) {
    WriteAlertLine_TermIO("Cannot open Configuration Window: Configuration is locked.");
    return;
  }
  if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) {
    // The flags are read a second time after this call, so work that ends with the test vavar does
    // not keep the window shut.
    StopTestVavar_Amplifier();
    if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) {
      WriteAlertLine_TermIO("Cannot open Configuration Window: still executing or acquiring... ");
      return;
    }
  }
  // Without this the menu item would do nothing at all when the window was never built.
  if (!Dialog_SetupDialog.Open) {
    ReportNotActivated(NameOfWindow(&Dialog_SetupDialog, "Configuration"));
    return;
  }
  if (AllowToSwitch_WindowSwitch()) BringToFront_ModDialog(&Dialog_SetupDialog);
}

bool ToNotebook_WindowSwitch() {
  if (!AllowToSwitch_WindowSwitch()) return false;
  DoOpen_TermWindow();
  return true;
}

void DeactivateNotebook_WindowSwitch() { MoveToEnd_TermWindow(); }

namespace qm::window_switch {
// The pointer leads into the live table, so a later registration or rename shows through it.
const SwitchTarget* Target(int32_t i) {
  return i >= 0 && i < kTargets ? &SwitchList_3[i] : nullptr;
}
}  // namespace qm::window_switch
