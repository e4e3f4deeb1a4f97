// protocols/ProtProcsItems.cpp
// The item procedures of the protocol editor's event panes: after the user changed an item
// bound to a field of the current event, they check the value, keep the dependent fields
// consistent and refresh the editor. They run with the dialog framework's state: the item's
// dialog is current (DialogPtr_ModDialog), its last action holds the value before the change,
// and most return at once while the user is still selecting.
#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ControlLink.h"
#include "FormulaLink.h"
#include "OnlineDialog.h"
#include "PgfDialog.h"
#include "Amplifier.h"
#include "ModDialog.h"
#include "DialogUt.h"
#include "ITCBase.h"
#include "ModDialogUt.h"
#include "ProtFill.h"
#include "SettingsRecord.h"
#include "ModDialogTools.h"
#include "PgfBase.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtMacros.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

using namespace qm::ProtKind;

namespace {

// Reacts to edits in the event panes by working directly on the record behind Event_ProtBase. A
// typical procedure fetches that record by the kind its pane belongs to, corrects or refuses the
// value, and ends in Refresh, which marks the protocol root as modified and redraws the events.
// The item's variable already holds the new value by then, so going back means PutBack. Further
// procedures fit the panes' popups and fields to the hardware, the settings and the chosen source,
// and the "Edit" buttons pass an event's text or name on to another editor.
bool Selecting() { return ActiveSelectionMode_ModDialogTools == kStillSelecting; }
// Asks for one exact mode. The procedures that may open a prompt or take over a name from a list
// wait for it, where the others only step aside during a running selection.
bool Finished() { return ActiveSelectionMode_ModDialogTools == kSelectionFinished; }

// Returns null when the current event is of another kind, so a caller does not touch a Params
// member that belongs to a different sort of event.
ProtocolEventRecord* Current(ProtocolEventKind kind) {
  ProtocolEventRecord* e = Event_ProtBase;
  return e != nullptr && e->Kind == kind ? e : nullptr;
}

void Refresh() {
  if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  UpdateEvents_ProtDialog(true);
}

void PutBack() { RestoreLastValue_ModDialog(DialogPtr_ModDialog); }

// The operation popups: choosing the input operation gives a new title placeholder, leaving it
// clears the title text.
void OperationRule(uint8_t& op, char* text, int high, uint8_t inputCode,
                   void (*check)(ProtocolEventRecord*)) {
  // The item has already stored the new operation in op. Saving it and putting the old value back
  // is how the rule learns both: after PutBack, op is the previous operation.
  const uint8_t chosen = op;
  PutBack();
  const uint8_t previous = op;
  if (chosen == inputCode) {
    // Choosing the input operation again leaves an existing title untouched.
    if (previous != inputCode) {
      op = inputCode;
      Assign_Strings(text, high, "-- title --");
    }
  } else {
    // The text held a title while input was the operation and has no such meaning for the next
    // one. The new operation is stored before the check runs, because the check picks its limits
    // by it.
    if (previous == inputCode) text[0] = '\0';
    op = chosen;
    check(Event_ProtBase);
  }
  Refresh();
}

// Result and message are dropped, so changing the operation raises no alert here;
// SetValText1_ProtProcs shows the message for the same check.
void CheckValueOperand(ProtocolEventRecord* e) {
  char message[80] = "";
  (void)CheckGetValue_ProtMacros(e->Params.Value, message, 79);
}

// A SetDAC operand index is limited to the range of its operation's family, as a value
// event's is.
void CheckDacOperand(ProtocolEventRecord* e) {
  // The first two families fall back to 0, the third is held at its upper end. With an index of
  // 40, operation 17 gives 0 and operation 22 gives 15. Other operations leave the index alone.
  SetDacParams& p = e->Params.SetDac;
  if (p.DacOp >= 10 && p.DacOp <= 14 && p.DacSource > MaxParamsM1_Amplifier()) p.DacSource = 0;
  if (p.DacOp >= 15 && p.DacOp <= 19 && p.DacSource >= 32) p.DacSource = 0;
  if (p.DacOp >= 20 && p.DacOp <= 24 && p.DacSource > 15) p.DacSource = 15;
}

// Reads at most capacity characters, so a field filled to its end without a terminator is handled.
// Only spaces are cut: "  Seal " becomes "Seal", and a field of nothing but spaces becomes the
// empty string.
std::string Trimmed(const char* s, size_t capacity) {
  std::string t(s, strnlen(s, capacity));
  const size_t first = t.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

}  // namespace

void SetPgfOp_ProtProcs() {
  if (Selecting()) return;
  Refresh();
}

// Operation 26 is the input operation of this event, the same code for which
// SetDacDoEdit_ProtProcs opens the text prompt. For value events the code is 28.
void SetDacOp_ProtProcs() {
  ProtocolEventRecord* e = Current(SetDac);
  if (e == nullptr || Selecting()) return;
  OperationRule(e->Params.SetDac.DacOp, e->Params.SetDac.DacText,
                int(sizeof e->Params.SetDac.DacText) - 1, 26, CheckDacOperand);
}

void SetValOp1_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  OperationRule(e->Params.Value.ValueOp, e->Params.Value.ValueText,
                int(sizeof e->Params.Value.ValueText) - 1, 28, CheckValueOperand);
}

// A failed check is reported, but the text stays as entered so that the user can correct it.
void SetValText1_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  char message[80] = "";
  if (!CheckGetValue_ProtMacros(e->Params.Value, message, 79)) OK_Alert(std::string_view(message));
  Refresh();
}

void SetValOp2_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  char message[80] = "";
  // After a change of operation a copy target that does not pass is cleared without an alert.
  // SetValText2_ProtProcs, called for the text itself, reports the problem and keeps the text.
  if (!CheckCopyValue_ProtMacros(e->Params.Value, message, 79)) e->Params.Value.CopyTarget[0] = '\0';
  Refresh();
}

void SetValText2_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  char message[80] = "";
  if (!CheckCopyValue_ProtMacros(e->Params.Value, message, 79)) OK_Alert(std::string_view(message));
  Refresh();
}

void SetMacroText_ProtProcs() {
  ProtocolEventRecord* e = Current(Command);
  if (e == nullptr || Selecting()) return;
  // Unlike the value texts, a macro text that fails is not kept: after the alert the previous text
  // returns.
  if (!CheckMacroText_ProtMacros(e->Params.Text.Text)) {
    OK_Alert(" ## Error: target item not found ## ");
    PutBack();
  }
  Refresh();
}

void CheckDigNumber_ProtProcs() {
  ProtocolEventRecord* e = Current(SetOneDig);
  if (e == nullptr || Selecting()) return;
  const int32_t highest = std::clamp(State_StimBase.MaxDigitalBit, 0, 15);
  // A number that is too high is lowered, not refused. With a highest bit of 7, an entry of 12
  // becomes 7.
  if (e->Params.Digital.DigBit > highest) e->Params.Digital.DigBit = uint8_t(highest);
  Refresh();
}

void DoPGFBreakKey_ProtProcs() {
  ProtocolEventRecord* e = Event_ProtBase;
  // Series and Sweep events share the Params.Series layout, so both kinds are accepted here.
  if (e == nullptr || (e->Kind != Series && e->Kind != Sweep) || !Finished()) return;
  BreakKeyNameToKeys_ProtProcs(e->Params.Series);
  UpdateEvents_ProtDialog(true);
}

namespace {
// Setting one of New Group, New Experiment, Update and Status switches the other three off;
// Close stands apart.
void FileBox(uint8_t FileParams::*box) {
  // The box is passed as a pointer to member, which lets one routine serve four fields. It already
  // holds its new state; switching a box off leaves the others as they are, so all four may be
  // off.
  ProtocolEventRecord* e = Current(File);
  if (e == nullptr) return;
  FileParams& f = e->Params.File;
  if (f.*box != 0) {
    for (uint8_t FileParams::*other :
         {&FileParams::NewGroup, &FileParams::NewExperiment, &FileParams::UpdateFile,
          &FileParams::FileStatus})
      if (other != box) f.*other = 0;
  }
  Refresh();
}
}  // namespace

void DoNewGroup_ProtProcs() { FileBox(&FileParams::NewGroup); }
void DoNewExperiment_ProtProcs() { FileBox(&FileParams::NewExperiment); }
void DoFileUpdate_ProtProcs() { FileBox(&FileParams::UpdateFile); }
void DoFileStatus_ProtProcs() { FileBox(&FileParams::FileStatus); }
void DoCloseFile_ProtProcs() {
  if (Current(File) != nullptr) Refresh();
}

void DoPgfList_ProtProcs(int32_t entry) {
  ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || (e->Kind != Series && e->Kind != Sweep) || !Finished()) return;
  int32_t n = entry;
  // Entries up to 32 are taken as the sequence's number itself; a higher one asks the user for it.
  // The prompt starts at 0, and 0 or less ends the procedure without a change.
  if (entry > 32) n = Number_Alert("Index of PGF-template to select:", 0);
  if (n <= 0) return;
  const auto* s = PgfPoolRoot_PgfBase != nullptr
                      ? static_cast<const StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, n))
                      : nullptr;
  // Names that begin with an underscore are treated as if the sequence did not exist.
  if (s == nullptr || s->EntryName[0] == '_') {
    WriteAlertLine_TermIO("Sequence-" + std::to_string(n) + " not found.");
    return;
  }
  // The event keeps the sequence's name and not its number, which is why DoEditPgf_ProtProcs has
  // to search the pool by name.
  Assign_Strings(e->Params.Series.SeqName, s->EntryName);
  Refresh();
}

void DoProtList_ProtProcs(int32_t entry) {
  ProtocolEventRecord* e = Current(Chain);
  if (e == nullptr || !Finished()) return;
  int32_t n = entry;
  if (entry > 32) n = Number_Alert("Index of Protocole to select:", 0);
  if (n <= 0) return;
  const auto* p = ProtocolRoot_ProtBase != nullptr
                      ? static_cast<const ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, n))
                      : nullptr;
  if (p == nullptr) {
    WriteAlertLine_TermIO("Protocol-" + std::to_string(n) + " not found.");
    return;
  }
  // Both pointers come from the same tree, so comparing them identifies the protocol itself,
  // whatever its name.
  if (p == Protocol_ProtBase) {
    Beep_Alert();
    OK_Alert("A Protocol cannot chain to itself.");
    return;
  }
  Assign_Strings(e->Params.Text.Text, p->Name);
  Refresh();
}

void FindProtocol_ProtProcs() {
  ProtocolEventRecord* e = Current(Chain);
  if (e == nullptr) return;
  const std::string name = Trimmed(e->Params.Text.Text, sizeof e->Params.Text.Text);
  // The trimmed name is written back before the search, so the event holds the text that was
  // looked up.
  Assign_Strings(e->Params.Text.Text, 79, name.c_str(), int(name.size()));
  ProtocolRecord* p = nullptr;
  // Only a name that leads to the current protocol is taken back here. A name that finds nothing
  // stays in the event.
  if (FindProtocolByName_ProtProcs(name.c_str(), int(name.size()) - 1, p, 1) &&
      p == Protocol_ProtBase) {
    Beep_Alert();
    OK_Alert("A Protocol cannot chain to itself.");
    PutBack();
  }
  Refresh();
}

void DoEditProt_ProtProcs() {
  ProtocolEventRecord* e = Current(Chain);
  if (e == nullptr) return;
  const std::string name = Trimmed(e->Params.Text.Text, sizeof e->Params.Text.Text);
  ProtocolRecord* p = nullptr;
  if (!FindProtocolByName_ProtProcs(name.c_str(), int(name.size()) - 1, p, 2)) return;
  // The index belongs to the protocol being left and is reset before the other one is activated.
  // The scroll at the end then sets Event_ProtBase to the first event of the new protocol.
  CurrentEvent_ProtBase = 0;
  ActivateProtocol_ProtProcs(p);
  DoScroll_ProtProcs(0);
}

namespace {

// Items of the editor window that these procedures change or redraw.
constexpr int32_t kBlockingLabel = 32;
constexpr int32_t kWaitKey = 64, kWaitAny = 65;
constexpr int32_t kDigChannel = 120, kDigBits = 123, kDigBitsLabels = 124, kDigWord = 125;
constexpr int32_t kAnalysisEdit = 201, kAnalysisName = 202, kAnalysisNameCaption = 203,
                  kAnalysisMode = 204;
constexpr int32_t kFilter = 214, kFilterSet = 215, kFilterSelect = 216;
constexpr int32_t kIfOperator = 280, kIfLChannel = 281, kIfRChannel = 284;
constexpr int32_t kThEisEventMode = 430, kThEisDir = 445;
constexpr int32_t kWindowSwitch = 458;

DialogRecord* Editor() { return &Dialog_ProtDialog; }
DialogItem* EditorItem(int32_t item) { return qm::dialog::ItemOf(Editor(), item); }
void Redraw(int32_t item) {
  if (EditorItem(item) != nullptr) UpdateItem_ModDialog(Editor(), item);
}

// The value of a list or popup item of the editor (its entry index from 0); -1 without it.
int32_t ListValue(int32_t item) {
  // The variable is read as one byte, so this fits only items bound to byte fields. Callers treat
  // -1 as a missing item and change nothing, or use a default.
  const DialogItem* it = EditorItem(item);
  if (it == nullptr || it->Variable == nullptr) return -1;
  return *static_cast<const uint8_t*>(it->Variable);
}

// An inactive item is disabled and out of sight.
void SetActive(int32_t item, bool active) {
  DialogItem* it = EditorItem(item);
  if (it == nullptr) return;
  if (active) {
    // Showing an item only sets its flags; the caller redraws it afterwards, as
    // SetOnline_ProtProcs and SetAnyKey_ProtProcs do.
    it->Visible = it->Enabled = true;
  } else {
    HideItem_ModDialog(Editor(), item);
    it->Visible = it->Enabled = false;
  }
}

void NameEntry(int32_t item, int32_t entry, const std::string& text) {
  // The last argument is the index of the text's last character, so an empty text passes -1.
  // Entries count from 1, and callers add 1 to their channel numbers.
  ChangeListText_ModDialogUt(Editor(), item, entry, text.c_str(), int(text.size()) - 1);
}

// The limits match the 16 entries of the digital channel list, whatever the state record says.
int32_t HighestDigitalOutput() { return std::clamp(State_StimBase.MaxDigitalBit, 0, 15); }

// The highest channel the IF operand source offers, within the editor's channel list.
int32_t MaxChannelSelection_110(uint8_t source) {
  // The result is a highest index from 0, not a count: 10 shown list values give 9. Each source
  // has its own limit, and the length of the editor's list caps them all. A source without a case
  // may use the whole list.
  const int32_t n = MaxIfChanM1_ProtFill();
  int32_t m = n;
  switch (source) {
  case 0: m = 15; break;
  case 1: m = HighestDigitalOutput(); break;
  case 2: m = MaxParamsM1_Amplifier(); break;
  case 3: m = std::clamp<int32_t>(Settings_Setup.OnlineResults, 1, 256) - 1; break;
  case 4: m = std::clamp<int32_t>(Settings_Setup.ShownListValues, 1, 32) - 1; break;
  default: break;
  }
  return std::max(0, std::min(n, m));
}

// Names the channel list's entries after the operand's source; the entries beyond the source's
// highest channel are blank and cannot be chosen.
void NameIfChannels(int32_t list, uint8_t source) {
  const int32_t n = MaxIfChanM1_ProtFill();
  const int32_t m = MaxChannelSelection_110(source);
  if (EditorItem(list) == nullptr) return;
  // The AD names come from the shared menu routine, which also disables inputs beyond the board's
  // channels. The loop below therefore neither names nor enables entries for source 0.
  if (source == 0) UpdateAdcMenu_ProtProcs(list);
  for (int32_t i = 0; i <= m; ++i) {
    switch (source) {
    case 1: NameEntry(list, i + 1, "Dig-" + std::to_string(i)); break;
    case 2: {
      char name[32] = "";
      ParamMenuName_Amplifier(i, name, 31);
      NameEntry(list, i + 1, name);
      break;
    }
    case 3: NameEntry(list, i + 1, "Function " + std::to_string(i + 1)); break;
    case 4:
      NameEntry(list, i + 1,
                std::string(Settings_Setup.ValueName[i],
                            strnlen(Settings_Setup.ValueName[i], sizeof Settings_Setup.ValueName[i])));
      break;
    default: break;
    }
    // The AD list has enabled what the board offers.
    if (source != 0) EnableItemInList_ModDialogUt(Editor(), list, i + 1, true);
  }
  // With digital outputs 0 to 7 and a list of 32, entries 1 to 8 read "Dig-0" to "Dig-7" and
  // entries 9 to 32 are blanked. This also removes names left by a source with more channels.
  for (int32_t i = m + 1; i <= n; ++i) {
    NameEntry(list, i + 1, "");
    EnableItemInList_ModDialogUt(Editor(), list, i + 1, false);
  }
}

// Keeps the operand's channel within its source and, for the left operand, the operator
// within what the source allows; then names the channel list and redraws.
void CheckIfSource_114(IfParams& p, bool left) {
  // One routine serves both operands; the references below write straight into the event's fields.
  const uint8_t source = left ? p.IfLeftSource : p.IfRightSource;
  uint8_t& channel = left ? p.IfLeftChannel : p.IfRightChannel;
  const int32_t highest = MaxChannelSelection_110(source);
  // The channel is lowered before the list is renamed and redrawn, so the selection does not end
  // on a blank, disabled entry.
  if (channel > highest) channel = uint8_t(highest);
  const int32_t list = left ? kIfLChannel : kIfRChannel;
  NameIfChannels(list, source);
  if (left) {
    // Sources 13 to 15 accept operators 0 and 1 and turn a higher one into 0. Source 5, sources 10
    // to 12 and those from 16 up accept 0 alone. For the remaining sources the operator stays as
    // it is.
    if (source >= 13 && source <= 15) {
      if (p.IfOperator > 1) p.IfOperator = 0;
    } else if (source == 5 || (source >= 10 && source <= 12) || source >= 16) {
      p.IfOperator = 0;
    }
  }
  Redraw(list);
  if (left) Redraw(kIfOperator);
  UpdateEventList_ProtDialog();
}

// IF and ELSIF events carry the same condition record, so the procedures below serve both.
IfParams* CurrentIf() {
  ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || (e->Kind != If && e->Kind != Elsif)) return nullptr;
  return &e->Params.If;
}

}  // namespace

void CheckIfLSource_ProtProcs() {
  // Checks and redraws without Refresh, so this call does not mark the protocol as modified;
  // DoIfLSource_ProtProcs does the same check and then refreshes.
  if (IfParams* p = CurrentIf()) CheckIfSource_114(*p, true);
}
void CheckIfRSource_ProtProcs() {
  if (IfParams* p = CurrentIf()) CheckIfSource_114(*p, false);
}

void DoIfLSource_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr) return;
  CheckIfSource_114(*p, true);
  Refresh();
}

int32_t UpdateIfRSource_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr) return 0;
  // The popup for the right operand has fewer entries than there are source codes: codes 17 and 18
  // appear as entries 6 and 7. This has to stay the exact inverse of DoIfRSource_ProtProcs, or the
  // popup would show another source than the one stored.
  return p->IfRightSource == 17 ? 6 : p->IfRightSource == 18 ? 7 : p->IfRightSource;
}

void DoIfRSource_ProtProcs(int32_t shown) {
  IfParams* p = CurrentIf();
  if (p == nullptr) return;
  // The code is translated before the check, which works with stored codes and not with popup
  // entries.
  p->IfRightSource = uint8_t(shown == 6 ? 17 : shown == 7 ? 18 : shown);
  CheckIfSource_114(*p, false);
  Refresh();
}

void DoIfLChannel_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr || Selecting()) return;
  // A newly chosen channel goes through the same check as a new source, so it cannot stay above
  // what the source offers.
  CheckIfSource_114(*p, true);
  Refresh();
}

void DoIfRChannel_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr || Selecting()) return;
  CheckIfSource_114(*p, false);
  Refresh();
}

// ---- the panes' popups, boxes and lists ------------------------------------------------------------

void DoSetEventMode_ProtProcs() {
  ProtocolEventRecord* e = Current(ThalesEis);
  const int32_t value = ListValue(kThEisEventMode);
  // A missing or unbound list item gives -1, which must not reach the byte field, where it would
  // be stored as 255.
  if (e == nullptr || Selecting() || value < 0) return;
  e->Params.ThalesEis.ThSet = uint8_t(value);
  Refresh();
}

void DoSetThScanDir_ProtProcs() {
  ProtocolEventRecord* e = Current(ThalesEis);
  const int32_t value = ListValue(kThEisDir);
  if (e == nullptr || Selecting() || value < 0) return;
  e->Params.ThalesEis.DirDown = uint8_t(value);
  Refresh();
}

void SetOnline_ProtProcs() {
  if (Current(Analysis) == nullptr || Selecting()) return;
  // The method's name and its "Edit" button mean something only for "Use Given Method".
  const bool byName = ListValue(kAnalysisMode) == 1;
  // Visibility is settled for all three items before any of them is redrawn, so the redraw sees
  // the final state.
  for (int32_t item : {kAnalysisEdit, kAnalysisName, kAnalysisNameCaption}) SetActive(item, byName);
  for (int32_t item : {kAnalysisEdit, kAnalysisName, kAnalysisNameCaption, kAnalysisMode})
    Redraw(item);
  Refresh();
}

// Points the filter's value field and its "given" box at the slot picked in the selector. Both
// then refer to memory inside the current event's record, so this must run again when another
// event becomes current. Nothing in the event changes, hence no Refresh; with update false the
// redraw is left to the caller.
void SetDigFilter_ProtProcs(bool update) {
  ProtocolEventRecord* e = Current(DigFilter);
  if (e == nullptr || !AlternateDigFilter_ProtFill()) return;
  const int32_t traces = std::clamp<int32_t>(Settings_Setup.ShownTraces, 0, 32);
  // With 16 shown traces, entries 0 to 15 give slots 0 to 15 and entry 16 is the separator.
  // Entries 17 to 20 give slots 32 to 35.
  const int32_t entry = ListValue(kFilterSelect);
  // The selector lists the traces, a separator line, then the four trace buffers, whose
  // filters follow the 32 trace slots of the event.
  int32_t slot = -1;
  if (entry >= 0 && entry < traces)
    slot = entry;
  else if (entry > traces && entry - traces - 1 < 4)
    slot = 32 + (entry - traces - 1);
  // The separator, a missing selector and entries past the buffers leave the fields bound as they
  // were.
  if (slot < 0) return;
  DigFilterParams& p = e->Params.DigFilter;
  if (DialogItem* value = EditorItem(kFilter)) {
    value->ValueType = kRealValue;
    value->Variable = &p.FilterValue[slot];
    value->Minimum = -9.999999999999995e31;
    value->Maximum = 9.999999999999995e31;
  }
  if (DialogItem* given = EditorItem(kFilterSet)) {
    given->ValueType = kBooleanValue;
    given->Variable = &p.FilterGiven[slot];
  }
  if (update) {
    Redraw(kFilter);
    Redraw(kFilterSet);
  }
}

void UpdateAdcMenu_ProtProcs(int32_t item) {
  // The menu is filled first and restricted afterwards. With 8 channels on the board, entries 9 to
  // 16 are disabled.
  UpdateAdcMenu_DialogUt(Editor(), item, false, false, 0);
  // Inputs the board does not have stay in the list (its entries keep their places) but
  // cannot be chosen.
  for (int32_t entry = NumberAdcChannels_ITCBase + 1; entry <= 16; ++entry)
    EnableItemInList_ModDialogUt(Editor(), item, entry, false);
}

void SetDigWord_ProtProcs() {
  if (Current(SetAllDig) == nullptr || Selecting()) return;
  // The word and the row of bits show the same value in two forms, so a change in one redraws the
  // other; SetDigBits_ProtProcs does the reverse.
  Redraw(kDigBits);
  Refresh();
}

void SetDigBits_ProtProcs() {
  if (Current(SetAllDig) == nullptr) return;
  Redraw(kDigWord);
  Refresh();
}

void CheckMaxDigBits_ProtProcs() {
  const int32_t m = HighestDigitalOutput();
  for (int32_t i = 0; i <= m; ++i) {
    NameEntry(kDigChannel, i + 1, "Dig-" + std::to_string(i));
    EnableItemInList_ModDialogUt(Editor(), kDigChannel, i + 1, true);
  }
  for (int32_t i = m + 1; i < 16; ++i) {
    NameEntry(kDigChannel, i + 1, "");
    EnableItemInList_ModDialogUt(Editor(), kDigChannel, i + 1, false);
  }
  // The rows of bits and labels take their length from Precision, here the number of outputs: a
  // highest bit of 7 gives 8.
  for (int32_t item : {kDigBits, kDigBitsLabels})
    if (DialogItem* row = EditorItem(item)) row->Precision = int16_t(m + 1);
}

void SetAnyKey_ProtProcs() {
  ProtocolEventRecord* e = Current(Wait);
  if (e == nullptr) return;
  // A particular key matters only while any key is not accepted, so the key's field disappears
  // when the box is on.
  SetActive(kWaitKey, e->Params.Wait.AnyKey == 0);
  Redraw(kWaitKey);
  Redraw(kWaitAny);
  Refresh();
}

void UpdateBlocking_ProtProcs() {
  DialogItem* label = EditorItem(kBlockingLabel);
  if (label == nullptr) return;
  const char* text = qm::IsNonblockingProtocol(Protocol_ProtBase)
                         ? "\"Non-blocking\" Protocol"
                         : "\"Blocking\" Protocol";
  // Leaves early when the label already shows this text, which avoids a needless redraw when the
  // procedure is called often.
  if (std::strncmp(label->Text, text, sizeof label->Text) == 0) return;
  Assign_Strings(label->Text, 79, text, int(std::strlen(text)) - 1);
  Redraw(kBlockingLabel);
}

void SwitchToWindow_ProtProcs() {
  const int32_t entry = ListValue(kWindowSwitch);
  // Without a usable list item the window set in the settings is taken instead.
  qm::Switcher.listSwitch(entry >= 0 ? entry : Settings_Setup.WindowSwitch[66]);
}

// ---- "Edit" buttons ---------------------------------------------------------------------------

namespace {

// Runs as the callback of the equation editor, so the refresh follows when the editor reports that
// it is done and not when the call that opened it returns.
void ParserDoneProc_111() { Refresh(); }

// The equation editor on an event's equation text; Done refreshes the editor's panes.
void EditEquation(char* text, int high, const char* prompt) {
  qm::Formulas.editEquation(text, high, prompt, false, false, ParserDoneProc_111);
}

// The prompt's length is passed as its last index: "Input Text:" has 11 characters and sizeof
// gives 12, so the argument is 10. The refresh follows whatever the dialog returns.
void EditInputText(char* text, int high) {
  static const char kPrompt[] = "Input Text:";
  (void)EditBigString_Alert(kPrompt, int(sizeof kPrompt) - 2, text, high, true);
  Refresh();
}

}  // namespace

void DoEdit_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr) return;
  ValueParams& p = e->Params.Value;
  // Operation 27 holds an equation and 28 an input text, both in ValueText, so the operation
  // decides which editor opens. For other operations the button does nothing.
  // SetDacDoEdit_ProtProcs works alike with 25 and 26.
  if (p.ValueOp == 27)
    EditEquation(p.ValueText, int(sizeof p.ValueText) - 1, "\"SetValue\" Event Equation:");
  else if (p.ValueOp == 28)
    EditInputText(p.ValueText, int(sizeof p.ValueText) - 1);
}

void SetDacDoEdit_ProtProcs() {
  ProtocolEventRecord* e = Current(SetDac);
  if (e == nullptr) return;
  SetDacParams& p = e->Params.SetDac;
  if (p.DacOp == 25)
    EditEquation(p.DacText, int(sizeof p.DacText) - 1, "\"SetDac\" Event Equation:");
  else if (p.DacOp == 26)
    EditInputText(p.DacText, int(sizeof p.DacText) - 1);
}

void DoEditEquation_ProtProcs() {
  ProtocolEventRecord* e = Current(TraceBuffer);
  if (e == nullptr) return;
  TraceBufferParams& p = e->Params.TraceBuffer;
  EditEquation(p.BufEquation, int(sizeof p.BufEquation) - 1, "\"TraceBuffer\" Event Equation:");
}

void DoEditOnline_ProtProcs() {
  ProtocolEventRecord* e = Current(Analysis);
  if (e == nullptr) return;
  const std::string name = Trimmed(e->Params.Analysis.MethodName, sizeof e->Params.Analysis.MethodName);
  // An empty name is turned away first, so the index passed to the selection below is at least 0.
  if (name.empty()) {
    OK_Alert("Analysis name is undefined.");
    return;
  }
  // The method is selected first, and the analysis window comes to the front only when that
  // succeeds.
  if (SelectAnalysis_OnlineDialog(name.c_str(), int(name.size()) - 1))
    (void)BringToFront_ModDialog(&Dialog_OnlineDialog);
  else
    OK_Alert("Analysis \"" + name + "\" not found.");
}

void DoEditPgf_ProtProcs() {
  ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || (e->Kind != Series && e->Kind != Sweep)) return;
  const std::string name = Trimmed(e->Params.Series.SeqName, sizeof e->Params.Series.SeqName);
  if (name.empty()) {
    OK_Alert("PGF-sequence not defined!");
    return;
  }
  // Tree entries count from 1. Without a loaded pool the loop does not run and the "not found"
  // alert follows. The stored names are compared exactly, upper and lower case included, and the
  // first match ends the search.
  for (int32_t i = 1; PgfPoolRoot_PgfBase != nullptr && i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i) {
    const auto* s = static_cast<const StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (std::string(s->EntryName, strnlen(s->EntryName, sizeof s->EntryName)) == name) {
      (void)BringToFront_ModDialog(&Dialog_PgfDialog);
      return;
    }
  }
  OK_Alert("PGF-sequence not found: " + name);
}

void SwitchToPGF_ProtProcs() { (void)BringToFront_ModDialog(&Dialog_PgfDialog); }
