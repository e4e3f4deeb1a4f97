/*
 * Keeps a table of changer positions, edits it in a two-pane window and drives the DA and digital
 * outputs of the position switched to. Window clicks, protocol events and window creation all end
 * in Switch_16, which refuses during a Series, records the current position, updates the radio
 * buttons, drives the outputs and stores the solution in use. The window fields are bound directly
 * to the table, so an edit reaches the hardware at the next switch. Module initialisation clears
 * the table, so it has to run before the settings are read, and the window is built from those
 * settings afterwards.
 */
#include "SolChanger.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "ControlLink.h"
#include "DialogUt.h"
#include "IOControls.h"
#include "MarkerDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "SolFile.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TextFile.h"

DialogRecord Dialog_SolChanger = {};

namespace {

using namespace qm::sol_changer;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
// Equals the highest item number, kWindowSwitch. Item numbers start at 1, hence the extra element
// in Items_1.
constexpr int16_t kItems = 142;
constexpr int16_t kWidth = 374;
constexpr uint8_t kFixed = 1;
// Codes of ChangerPosition::Kind, which are also the entries of the output list bound to it. A bit
// number is the kind minus kFirstBit, so kind 13 is bit 0 and kind 28 is bit 15.
constexpr uint8_t kOff = 9, kWord = 11, kFirstBit = 13, kLastBit = 28;
constexpr int32_t kSolutionEntries = 31;

DialogItem* Items_1[kItems + 1] = {};
ChangerPosition Solutions_4[kPositions] = {};
// Number of rows in use, position 0 included, so 9 means "off" plus eight solutions. Loops over
// outputs and radio buttons stop here, not at kPositions.
int32_t ActiveSolutions_5 = 9;
// The count as it stands in the settings. It is kept apart from the shown count because it may be
// 0 or out of range until Initialize_SolChanger checks it.
int32_t StoredSolutions_6 = 0;
int32_t Current_7 = 0;
bool SetOn_8[kPositions] = {};
uint8_t ListChoice_9[kPositions] = {};
// The list entry last set for each row, kept between calls because the conversions between
// solution number and list entry take it as an argument.
int32_t LastEntry_10[kPositions] = {};
// Entry of the count list, which is the shown count minus 2: entry 0 reads "1 Solution" and means
// two positions, entry 7 means nine.
uint8_t CountChoice_11 = 7;
uint8_t SwitchChoice_12 = 0;

DialogRecord* D() { return &Dialog_SolChanger; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
// Guards access to items that were not filled in, such as the Internal lists of a potentiostat
// program.
bool Exists(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem;
}
// Does nothing until the window is open and shown, so the state functions can also run while it is
// being built or hidden.
void Redraw(int32_t item) {
  if (D()->Open && D()->Shown && Exists(item)) UpdateItem_ModDialog(D(), item);
}
// Leaves 11 units under the last row: nine rows give 193, and RowBottom(8) is 182.
int16_t Height(int32_t count) { return int16_t(16 * count + 49); }
bool HasInternal() { return ProgramKind_StimBase != PotentiostatKind_StimBase; }
bool IsDac(uint8_t kind) { return kind <= 7; }
bool IsBit(uint8_t kind) { return kind >= kFirstBit && kind <= kLastBit; }
// The position whose item was executed last.
int32_t Row(int32_t first) { return GetActiveItem_ModDialog(D()) - first; }
bool Selecting() { return GetSelectionMode_ModDialog() == kStillSelecting; }

void SetVisible(int32_t item, bool on) {
  if (DialogItem* i = Item(item)) i->Visible = on && i->Kind != kNotKnownItem;
}

// Which items a row shows: rows beyond the shown count none; position 0 has no solution; the
// voltage only for a DA kind, the word only for the word kind.
void Visibility_13() {
  // Goes through the whole table rather than just the shown rows, so rows dropped by a smaller
  // count are hidden as well.
  for (int32_t p = 0; p < kPositions; ++p) {
    const bool row = p < ActiveSolutions_5;
    const uint8_t kind = Solutions_4[p].Kind;
    SetVisible(kSet + p, row);
    SetVisible(kSolIndex + p, row && p > 0);
    SetVisible(kSolList + p, row && p > 0);
    SetVisible(kDacKind + p, row);
    SetVisible(kDacVolt + p, row && IsDac(kind));
    SetVisible(kDigValue + p, row && kind == kWord);
    SetVisible(kInternal + p, row && p > 0 && HasInternal());
    SetVisible(kSolutionH + p, row);
  }
}

// Rewrites the flag of each shown row, so exactly one is on for a valid position. It is also used
// to undo a click that was refused.
void SetRadios_14(int32_t position) {
  for (int32_t p = 0; p < ActiveSolutions_5; ++p) {
    SetOn_8[p] = p == position;
    Redraw(kSet + p);
  }
}

// Releases the outputs of every other shown position, then drives the chosen one. A DA channel
// the chosen position drives itself is not set to 0 V first, so the changer never passes
// through "off" on the way; a digital word is never cleared here.
void Drive_15(int32_t position) {
  // Works in two passes, release and then drive. With position 2 on DA 3 at 5 V, another row on DA
  // 1 sets DA 1 to 0 V, while another row on DA 3 is skipped and DA 3 goes straight to 5 V.
  const ChangerPosition& chosen = Solutions_4[position];
  // Remembers the DA channels already set to 0 V, so several rows sharing one channel cause a
  // single write.
  bool released[8] = {};
  for (int32_t p = 0; p < ActiveSolutions_5; ++p) {
    if (p == position) continue;
    const uint8_t kind = Solutions_4[p].Kind;
    if (IsDac(kind)) {
      if (kind != chosen.Kind && !released[kind]) {
        SetDac_IOControls(kind, 0);
        released[kind] = true;
      }
    } else if (IsBit(kind)) {
      SetDig_IOControls(kind - kFirstBit, false);
    }
  }
  // Has to follow the releases: a bit shared with another row has just been cleared and is set
  // again here. A position of the "off" kind matches no branch and drives nothing.
  if (chosen.Kind == kWord) SetDigs_IOControls(uint16_t(chosen.Digital));
  else if (IsDac(chosen.Kind)) SetDac_IOControls(chosen.Kind, chosen.Voltage);
  else if (IsBit(chosen.Kind)) SetDig_IOControls(chosen.Kind - kFirstBit, true);
}

// The common path for every switch. It returns false without touching any output when the position
// is outside the shown rows or a Series is being acquired.
bool Switch_16(int32_t position) {
  if (position < 0 || position >= ActiveSolutions_5) return false;
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO(std::string_view("Cannot change solutions while acquiring a Series!"));
    // A click has already changed the bound radio flag, so the buttons are put back to the
    // position still in effect.
    SetRadios_14(Current_7);
    return false;
  }
  Current_7 = position;
  SetRadios_14(position);
  Drive_15(position);
  // Position 0 carries no solution, so switching to it leaves the internal and external solution
  // settings as they were.
  if (position >= 1) {
    const ChangerPosition& p = Solutions_4[position];
    if (p.Internal) Settings_Setup.IntSols[0] = p.Solution;
    else Settings_Setup.ExtSols[0] = p.Solution;
    UpdateSolutions_IOControls(false, false);
  }
  return true;
}

// ---- item procedures ---------------------------------------------------------------------------

void Set_17() {
  const int32_t p = Row(kSet);
  if (p >= 0 && p < kPositions) Switch_16(p);
}

// Runs after the number was edited in place and brings the list into line with it; SolList_19 does
// the reverse. While a drag is still going on it returns at once, so the lookup is made for the
// final number.
void SolIndex_18() {
  if (Selecting()) return;
  const int32_t p = Row(kSolIndex);
  if (p < 1 || p >= kPositions) return;
  SolutionIndexToList_IOControls(D(), kSolList + p, Solutions_4[p].Solution, LastEntry_10[p],
                                 false, true);
  Redraw(kSolIndex + p);
}

void SolList_19() {
  const int32_t p = Row(kSolList);
  if (p < 1 || p >= kPositions) return;
  SolutionListToIndex_IOControls(D(), kSolList + p, kSolIndex + p, Solutions_4[p].Solution,
                                 LastEntry_10[p]);
}

// The kind decides whether the row shows a voltage, a word or neither, so visibility is recomputed
// once the selection is finished. The outputs stay as they are until the next switch.
void DacKind_20() {
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  Visibility_13();
  if (D()->Shown) Update_ModDialog(D());
}

// The count includes position 0 and is held within 2 to 17. The stored count and the list entry
// are set even when the shown count stays the same, so a stored 0 or 1 is replaced by a valid
// value.
void ChangeCount_21(int32_t count) {
  count = std::clamp(count, 2, kPositions);
  StoredSolutions_6 = count;
  CountChoice_11 = uint8_t(count - 2);
  if (count != ActiveSolutions_5) {
    ActiveSolutions_5 = count;
    // The window is resized and redrawn only if it exists; otherwise the new count is simply
    // remembered.
    if (D()->Open) {
      SetWindowPos_ModDialog(D(), 0, 0, Height(count), kWidth);
      Visibility_13();
      if (D()->Shown) Update_ModDialog(D());
    }
  }
  Redraw(kSolutionCount);
}

void SolutionCount_22() {
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  ChangeCount_21(int32_t(CountChoice_11) + 2);
}

// Marks the chosen tab, activates its pane and recomputes row visibility. Initialize_SolChanger
// passes false for redraw because it updates the window itself at the end.
void ShowPane_23(int32_t tab, bool redraw) {
  for (int32_t t : {kControl, kConfigure})
    if (DialogItem* i = Item(t)) i->Style = t == tab ? 1 : 0;
  SetActivePane_ModDialog(D(), tab);
  Visibility_13();
  if (redraw && D()->Shown) Update_ModDialog(D());
}

void Control_24() { ShowPane_23(kControl, true); }
void Configure_25() { ShowPane_23(kConfigure, true); }
void Switch_26() { qm::Switcher.listSwitch(SwitchChoice_12); }

// Closing hides the window and leaves the record, the position table and the outputs alone.
bool Close_27(int32_t) {
  Hide_ModDialog(D());
  return true;
}

bool Broadcast_28(int32_t message) {
  return AnswerWindowBroadcast_DialogUt(D(), message, nullptr, kWindowSwitch, int16_t(kWidth - 165), int16_t(104 - kWidth));
}

// ---- building the window -----------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height = 14) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

int16_t RowBottom(int32_t p) { return int16_t(54 + 16 * p); }

// Both panes use the same area: "Set" and the output list of a row both start at 80, which works
// because they belong to different panes. The row labels lie outside both pane ranges.
void FillDialog_29() {
  Fill(kControl, kPaneItem, "Control", kMacro, "Control", 5, 20, 80, 18);
  Fill(kConfigure, kPaneItem, "Configure", kMacro, "Configure", 88, 20, 80, 18);
  Fill(kSolIndexH, kTextItem, "SolIndexH", kNoMacro, "Index", 125, 36, 60);
  Fill(kSolListH, kTextItem, "SolListH", kNoMacro, "Solution", 190, 36, 120);
  Fill(kSolutionCount, kListItem, "SolutionCount", kMacro, "", 230, 20, 110);
  for (int32_t p = 0; p < kPositions; ++p) {
    const std::string n = std::to_string(p + 1);
    const int16_t y = RowBottom(p);
    Fill(kSolutionH + p, kTextItem, "SolutionH" + n, kNoMacro,
         p == 0 ? std::string("Off") : "Solution " + std::to_string(p), 5, y, 74);
    Fill(kSet + p, kRadioButtonItem, "Set" + n, kMacro, "Set", 80, y, 42);
    Fill(kSolIndex + p, kDragItem, "SolIndex" + n, kMacro, "", 125, y, 60);
    Fill(kSolList + p, kListItem, "SolList" + n, kMacro, "", 190, y, 180);
    Fill(kDacKind + p, kListItem, "DacKind" + n, kMacro, "", 80, y, 110);
    Fill(kDacVolt + p, kDragItem, "DacVolt" + n, kMacro, "", 195, y, 70);
    Fill(kDigValue + p, kDragItem, "DigValue" + n, kMacro, "", 195, y, 70);
    // Without internal solutions these items stay unfilled, so the code that builds lists, binds
    // variables and sets visibility has to allow for their absence.
    if (HasInternal())
      Fill(kInternal + p, kListItem, "Internal" + n, kMacro, "", 270, y, 100);
  }
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", int16_t(104 - kWidth), 20, 160);
  SetColors_DialogUt(D(), nullptr);
}

void AddEntry(int32_t item, std::string_view text) {
  AddListItem_ModDialogUt(D(), item, qm::ViewText(text), qm::ViewHigh(text));
}

void CreateLists_30() {
  const std::string blanks(40, ' ');
  for (int32_t p = 0; p < kPositions; ++p) {
    CreateMenuList_ModDialogUt(D(), kSolList + p, "");
    // Blank placeholders that reserve 31 entries per row; UpdateSolutionMenus_SolChanger has the
    // real solutions entered once the window is open.
    for (int32_t e = 0; e < kSolutionEntries; ++e) AddEntry(kSolList + p, blanks);
    CreateMenuList_ModDialogUt(D(), kDacKind + p, "");
    DacList_DialogUt(D(), kDacKind + p, true, true, true, true, false);
    UpdateDacMenu_DialogUt(D(), kDacKind + p, false, false, false, true, true, 0);
    if (HasInternal()) {
      CreateMenuList_ModDialogUt(D(), kInternal + p, "");
      AddEntry(kInternal + p, "External Solution");
      AddEntry(kInternal + p, "Internal Solution");
    }
  }
  CreateMenuList_ModDialogUt(D(), kSolutionCount, "");
  AddEntry(kSolutionCount, "1 Solution");
  // Sixteen entries in all, matching counts 2 to 17: "16 Solutions" is entry 15 and stands for 17
  // positions.
  for (int32_t n = 2; n <= 16; ++n) AddEntry(kSolutionCount, std::to_string(n) + " Solutions");
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

void Bind(int32_t item, void* variable, DialogProc execute) {
  if (Exists(item)) FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

// Binds items to the addresses of the module's static tables, so those must stay in place as long
// as the window exists. Voltage, word and internal choice have no handler: editing them changes
// the table and drives nothing.
void FillProcs_31() {
  Bind(kControl, nullptr, Control_24);
  Bind(kConfigure, nullptr, Configure_25);
  for (int32_t p = 0; p < kPositions; ++p) {
    ChangerPosition& s = Solutions_4[p];
    Bind(kSet + p, &SetOn_8[p], Set_17);
    Bind(kSolIndex + p, &s.Solution, SolIndex_18);
    FillDragField_ModDialogUt(D(), kSolIndex + p, "", 0, kInt32Value, 9, 0, 1, -2147483648.0,
                              2147483647.0, 1, false, 0);
    Bind(kSolList + p, &ListChoice_9[p], SolList_19);
    Bind(kDacKind + p, &s.Kind, DacKind_20);
    Bind(kDacVolt + p, &s.Voltage, nullptr);
    FillDragField_ModDialogUt(D(), kDacVolt + p, " V", kFixed, kLongRealValue, 8, 3, 0.001,
                              -10.24, 10.24, 1, false, 0);
    Bind(kDigValue + p, &s.Digital, nullptr);
    FillDragField_ModDialogUt(D(), kDigValue + p, "", 0, kInt32Value, 6, 0, 1, 0, 65535, 1,
                              false, 0);
    Bind(kInternal + p, &s.Internal, nullptr);
  }
  Bind(kSolutionCount, &CountChoice_11, SolutionCount_22);
  Bind(kWindowSwitch, &SwitchChoice_12, Switch_26);
  // The panes are given as item number ranges, so the order of the Item enum matters: 3 to 55
  // belong to Control and 56 to 124 to Configure. An item inserted elsewhere would land on the
  // wrong pane.
  SetPaneRange_ModDialogUt(D(), 1, kSet, kSolListH);
  SetPaneRange_ModDialogUt(D(), 2, kDacKind, kSolutionCount);
  SetPaneOwner_ModDialogUt(D(), 1, kControl);
  SetPaneOwner_ModDialogUt(D(), 2, kConfigure);
  // Replaces just the close and broadcast handlers; the others are passed back as they were.
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, D()->Procs.Activate,
                     D()->Procs.Deactivate, D()->Procs.BeforeEvent, D()->Procs.NotProcessed,
                     D()->Procs.AfterEvent, D()->Procs.PrepareUpdate, Close_27, Broadcast_28,
                     D()->Procs.ExecuteCheck);
}

bool RunEvent(const SolChangerParams& params, char* reply, int high) {
  return ExecuteEvent_SolChanger(params, reply, high);
}

}  // namespace

bool ProcessSettings_SolChanger(bool) {
  ProcessInt_TextFile("SolChanger_Solutions", StoredSolutions_6);
  for (int32_t p = 0; p < kPositions; ++p) {
    ChangerPosition& s = Solutions_4[p];
    ProcessIndexedByte_TextFile("SolChanger_Kind", s.Kind, p);
    ProcessIndexedLongReal_TextFile("SolChanger_Volt", s.Voltage, p);
    // Stored as a 16-bit integer, shown and used as the word 0 .. 65535.
    int16_t word = int16_t(uint16_t(s.Digital));
    ProcessIndexedInt16_TextFile("SolChanger_Digital", word, p);
    // Going back through the unsigned type keeps the upper half of the range: 40000 is held as
    // -25536 in 16 bits and becomes 40000 again.
    s.Digital = uint16_t(word);
    ProcessIndexedBool_TextFile("SolChanger_Internal", s.Internal, p);
    ProcessIndexedInt32_TextFile("SolChanger_SolIndex", s.Solution, p);
    // A damaged file must not choose a separator or an entry beyond the list.
    if (s.Kind > 29 || s.Kind == 8 || s.Kind == 10 || s.Kind == 12) s.Kind = kOff;
  }
  return true;
}

// Resets the module's memory to its defaults and installs the runner's service. Calling it after
// the settings were read would discard the positions and the count.
void InitModule_SolChanger() {
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : Items_1) i = nullptr;
  for (ChangerPosition& p : Solutions_4) p = ChangerPosition{};
  ActiveSolutions_5 = 9;
  StoredSolutions_6 = 0;
  Current_7 = 0;
  for (bool& b : SetOn_8) b = false;
  for (uint8_t& c : ListChoice_9) c = 0;
  for (int32_t& e : LastEntry_10) e = 0;
  CountChoice_11 = 7;
  SwitchChoice_12 = 0;
  qm::RunServices.solChanger = RunEvent;
}

void Shutdown_SolChanger() { Shutdown_ModDialog(D()); }

// Returns at once when the window is already open, so a repeated call does not switch the changer
// back to position 0.
bool Initialize_SolChanger() {
  if (D()->Open) return true;
  // A stored count outside 1 to 17 falls back to 9; 0, the value before any settings are read, is
  // such a case.
  ActiveSolutions_5 = StoredSolutions_6 >= 1 && StoredSolutions_6 <= kPositions ? StoredSolutions_6
                                                                                  : 9;
  // A stored count of 1 is taken as it is read, but the list offers 2 and more.
  CountChoice_11 = uint8_t(std::max(ActiveSolutions_5, 2) - 2);
  SettingsRecord& s = Settings_Setup;
  const int16_t left = s.SolChangerLeft != 0 ? s.SolChangerLeft : 100;
  const int16_t top = s.SolChangerTop != 0 ? s.SolChangerTop : 100;
  const int16_t height = Height(ActiveSolutions_5);
  // The vertical position handed over is the bottom edge: with the default top of 100 and nine
  // rows it is 100 + 193 = 293.
  if (!InitializeRecord_ModDialogUt(D(), Items_1, true, true, "Solution Changer", "SolChanger",
                                    s.DialogFont, s.DialogFontSize, kItems, left,
                                    int16_t(top + height), kWidth, height, 900)) {
    OK_Alert("Cannot setup Solution Changer Dialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_29, CreateLists_30, true, true, false,
                            s.SolChangerShow, false, "SolChanger")) {
    Shutdown_ModDialog(D());
    OK_Alert("Cannot initialize Solution Changer Dialog");
    return false;
  }
  // The current dialog pointer is set to this window while the procedures are filled in, then
  // restored so that the caller's dialog stays current.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_31();
  DialogPtr_ModDialog = previous;
  ShowPane_23(kControl, false);
  // Has to come after the window is opened, since it returns without effect on a closed one.
  UpdateSolutionMenus_SolChanger();
  StoreAndAlert_ModDialog(D(), "SolChanger");
  // Creating the window releases every configured output.
  Switch_16(0);
  if (D()->Shown) Update_ModDialog(D());
  return true;
}

void UpdateSolutionMenus_SolChanger() {
  if (!D()->Open) return;
  // Starts at 1 because position 0 has no solution list in use.
  for (int32_t p = 1; p < ActiveSolutions_5; ++p)
    LastEntry_10[p] = UpdateSolutionMenu_IOControls(D(), kSolList + p, Solutions_4[p].Solution);
  if (D()->Shown) Update_ModDialog(D());
}

namespace {
// The changer offers the solutions of the switched-on base. A base that is off (its window may
// well be open) is switched on here when the user wants it, by the rules of the
// configuration's "Solution Base" switch, rather than only naming that switch.
bool BaseSwitchedOn() {
  // Returns true with the base on, either already or after the user agreed. Any answer other than
  // the third button, "Activate", leaves it off.
  if (Settings_Setup.SolBaseOn) return true;
  Beep_Alert();
  if (Choice_Alert("\"Solution Base\" must be activated in the Configuration Window previously!",
                   "Cancel", "", "Activate", 3) != 3)
    return false;
  // The flag is set before the activation and taken back if that fails, so a failed attempt leaves
  // the setting off.
  Settings_Setup.SolBaseOn = true;
  if (!Activate_SolFile()) {
    Settings_Setup.SolBaseOn = false;
    return false;
  }
  // The I/O control window gains its lists of the base's solutions, as after the switch.
  Recreate_IOControls();
  UpdateSolutionMenus_SolChanger();
  return true;
}
}  // namespace

// The window is created before the base is checked, so declining the question still leaves it set
// up, just not brought to the front.
void ToFront_SolChanger() {
  if (!Initialize_SolChanger()) return;
  if (BaseSwitchedOn()) BringToFront_ModDialog(D());
}

// All checks come first, then the marker, then the switch. The marker's result is ignored, so a
// marker that fails does not keep the solution from changing.
bool ExecuteEvent_SolChanger(const SolChangerParams& params, char* error, int errorHigh) {
  // A position the changer does not have switches nothing: the event fails and says so, as a
  // run must not go on as if the solution had changed.
  if (!D()->Open) {
    WriteAlertLine_TermIO(std::string_view(" ## Solution Changer not set up ## "));
    return false;
  }
  const int32_t position = params.SolNumber;
  // With nine positions the highest valid number is 8; 9 is refused with a message naming 1 to 8
  // and off.
  if (position >= ActiveSolutions_5) {
    WriteAlertLine_TermIO(" ## Solution Changer position not found: " + std::to_string(position) +
                          " (it has 1 to " + std::to_string(ActiveSolutions_5 - 1) +
                          ", and off) ## ");
    return false;
  }
  // Refused before the marker, so the file never records a change that did not happen.
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO(std::string_view("Cannot change solutions while acquiring a Series!"));
    return false;
  }
  if (params.SetMarker != 0) {
    int32_t index = 0;
    // Index of the last character, as the marker call expects: five characters give 4 and an empty
    // text gives -1. The length is bounded by the array, so a text that fills it without a
    // terminator is not read past its end.
    const int high = int(strnlen(params.MarkerText, sizeof params.MarkerText)) - 1;
    (void)AddMarker_MarkerDialog(1, 0, GetTime_RealTime(), params.MarkerText, high, index, error,
                                 errorHigh);
  }
  Switch_16(position);
  return true;
}

ChangerPosition* qm::sol_changer::Positions() { return Solutions_4; }
// A reference to the live count: writing through it skips the limits, resizing and redrawing that
// ChangeCount performs.
int32_t& qm::sol_changer::ShownCount() { return ActiveSolutions_5; }
int32_t& qm::sol_changer::StoredCount() { return StoredSolutions_6; }
int32_t qm::sol_changer::Current() { return Current_7; }
void qm::sol_changer::SwitchTo(int32_t position) { Switch_16(position); }
void qm::sol_changer::ChangeCount(int32_t count) { ChangeCount_21(count); }
void qm::sol_changer::ShowPane(int32_t tab) { ShowPane_23(tab, true); }
