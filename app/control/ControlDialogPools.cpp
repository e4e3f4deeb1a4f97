// The control window's one-click starts: the sequence bar, the protocol bar, the fixed-protocol
// buttons, protocols run by name and the import of macros files as protocols.
#include <string>
#include <string_view>

#include "Alert.h"
#include "ControlDialog.h"
#include "ControlDialogLocal.h"
#include "EncodeNext.h"
#include "FileSelect.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfProcs.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFill.h"
#include "ProtMacros.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace qm::control {

namespace {

// The macros file path that AppendMacros_ControlDialog hands to the file selector and then to the
// import. The capacity of 256 goes with the last index 255 passed there.
char MacroFile_6[256];
// Bound to the index item in FillPoolProcs. It holds a pool-wide number counted from 1, not a
// button number: with scroll offset 6 and active button 2 it reads 8.
int32_t PgfIndexField = 1;
int32_t ProtIndexField = 1;

bool Acquires() { return !State_StimBase.NoAcquisition; }

std::string NameOf(const StimulationRecord* s) { return dialog::Text(s->EntryName); }
std::string NameOf(const ProtocolRecord* p) { return dialog::Text(p->Name); }

// Zero without a protocol tree, so loops from 1 to the count simply do not run.
int32_t ProtocolCount() {
  return ProtocolRoot_ProtBase != nullptr ? Entries_Tree(ProtocolRoot_ProtBase) : 0;
}

// n counts from 1 over the whole pool, not over the visible bar. Callers that do not take n from
// ProtocolCount test the result for nullptr.
ProtocolRecord* PoolProtocol(int32_t n) {
  if (ProtocolRoot_ProtBase == nullptr) return nullptr;
  return static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, n));
}

ProtocolRecord* ActiveProtocol() {
  return PoolProtocol(ProtScrollOffset_ProtBase + ActiveProtIndex_ProtBase);
}

// Sends a text to a fixed-capacity message (127 characters by the callers' contract).
void SetMessage(char* message, int high, const std::string& text) {
  // high is the last index of the buffer, not its size. A caller that wants no message may pass
  // nullptr or a negative high, and the text is dropped.
  if (message != nullptr && high >= 0) Assign_Strings(message, high, std::string_view(text));
}

// Whichever of its items the user pressed, or the item under execution.
int32_t PressedItem() { return GetActiveItem_ModDialog(&Dialog_ControlDialog); }

void FallBack() { RestoreLastValue_ModDialog(&Dialog_ControlDialog); }

// ---- the sequence bar ----------------------------------------------------------------------

// FALSE with the alert line while a protocol or a series runs.
bool MayStartSequence() {
  if (State_StimBase.ExecutingProtocol) {
    WriteAlertLine_TermIO("Cannot start a Series while executing a protocol!");
    return false;
  }
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot start a Series while acquiring one!");
    return false;
  }
  return true;
}

// Starts whatever sequence is current, so the caller must have selected the wanted one first. The
// bar is refreshed before the start.
void StartCurrentSequence(bool redraw) {
  SetPGFPoolItems_52(redraw);
  StartSeq_ProtRun(GetCurrentSequence_PgfDialog(), false, true);
}

// One procedure serves all six switches and learns from the pressed item which one is meant. With
// scroll offset 6, item 21 is switch 3 and stands for sequence 9.
void DoSetPoolSequence_55() {
  const int32_t item = PressedItem();
  for (int32_t n = 1; n <= kButtonsPerBar; ++n)
    if (item == PgButton(n)) {
      // A blank button stands for no sequence, or for a hidden one, which a button never
      // starts: it only falls back.
      const int32_t number = SeqScrollOffset_PgfBase + n;
      if (GetIndexedSequence_PgfDialog(number) == nullptr || !ExecSequence_ControlDialog(number))
        FallBack();
      return;
    }
}

void UpdatePgfIndex_53() {
  // While the user is still editing the index, a refresh must not overwrite the number being
  // entered.
  if (GetSelectionMode_ModDialog() == kStillSelecting && PressedItem() == kPgfIndex) return;
  PgfIndexField = SeqScrollOffset_PgfBase + ActiveSeqIndex_PgfBase;
}

void DoSetPgfIndex_54() {
  // Called during the entry too; nothing may start before the selection is complete.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  if (!MayStartSequence()) {
    FallBack();
    return;
  }
  CloseIfShowReplay_PgfDialog();
  const int32_t n = PgfIndexField;
  StimulationRecord* sequence = GetIndexedSequence_PgfDialog(n);
  if (sequence == nullptr) {
    WriteAlertLine_TermIO("Sequence[" + std::to_string(n) + "] not found.");
    // Puts the number of the active sequence back in place of the wrong entry. The field is really
    // overwritten here, since the still-selecting case has already returned above.
    UpdatePgfIndex_53();
    Redraw(kPgfIndex);
    return;
  }
  // This call redraws the bar itself when it changes the selection, so the start below refreshes
  // without drawing.
  UpdateSeqPool_ControlDialog(sequence);
  StartCurrentSequence(false);
}

// The labels and names of the bar derive from the scroll offset, so each scroll procedure must
// refresh the bar after the offset has moved.
void DoLeftSeqScroll_56() {
  CloseIfShowReplay_PgfDialog();
  DoLeftSeqScroll_PgfProcs();
  SetPGFPoolItems_52(true);
}

void DoRightSeqScroll_57() {
  CloseIfShowReplay_PgfDialog();
  DoRightSeqScroll_PgfProcs();
  SetPGFPoolItems_52(true);
}

void DoEndSeqScroll_58() {
  CloseIfShowReplay_PgfDialog();
  DoEndSeqScroll_PgfProcs();
  SetPGFPoolItems_52(true);
}

// ---- protocols -----------------------------------------------------------------------------

bool RunBlockingProtocol_61(int32_t index, int32_t offset, char* message, int high) {
  // All refusals come before the selection is touched, so a refused start leaves the active
  // protocol as it was.
  if (AmplOnly_StimBase) {
    SetMessage(message, high, "Executing protocols not supported.");
    return false;
  }
  if (State_StimBase.AcquiringSeries) {
    SetMessage(message, high, "Cannot execute a new protocol while acquiring!");
    return false;
  }
  if (State_StimBase.ExecutingProtocol) {
    SetMessage(message, high, "Cannot execute a new protocol while executing one!");
    return false;
  }
  // The pool number is index + offset. The bar passes its button and the scroll offset, for
  // example 2 and 6 for protocol 8; callers that know the pool number pass it with offset 0.
  SetProtocolByIndex_ProtProcs(index, offset);
  // The selection is verified by its outcome. Only the sum is compared, because the bar may show
  // protocol 8 at another button and offset than the ones passed in. The pointer test also rejects
  // a number with no protocol behind it.
  if (ProtScrollOffset_ProtBase + ActiveProtIndex_ProtBase == index + offset &&
      Protocol_ProtBase == PoolProtocol(index + offset) && Protocol_ProtBase != nullptr) {
    GetMaxEvents_ProtProcs();
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    UpdateProtocolPool_ControlDialog(true);
    // True says that the protocol was selected and handed to the runner; it tells nothing about
    // how the run ends.
    return true;
  }
  SetMessage(message, high, "Protocol not found.");
  return false;
}

// A refused start is told on the console and the pressed item returns to its value.
void RunProtocolFromPool_62(int32_t index, int32_t offset) {
  char message[128] = {};
  if (!RunBlockingProtocol_61(index, offset, message, 127)) {
    WriteAlertLine_TermIO(dialog::Text(message));
    FallBack();
  }
}

void SetProtocolPoolAndGo_63() {
  const int32_t item = PressedItem();
  for (int32_t n = 1; n <= kButtonsPerBar; ++n)
    if (item == PrButton(n)) {
      // A blank button is caught here and falls back silently; passed on, it would put a \"not
      // found\" message on the console.
      if (PoolProtocol(ProtScrollOffset_ProtBase + n) != nullptr)
        RunProtocolFromPool_62(n, ProtScrollOffset_ProtBase);
      else
        FallBack();
      return;
    }
}

void UpdateProtIndex_60() {
  // Same guard as for the sequence index: an entry in progress is left alone.
  if (GetSelectionMode_ModDialog() == kStillSelecting && PressedItem() == kProtIndex) return;
  ProtIndexField = ProtScrollOffset_ProtBase + ActiveProtIndex_ProtBase;
}

void DoSetProtIndex_64() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  // The field is already a pool-wide number, hence offset 0. A number without a protocol ends in
  // the message and the fall back of RunProtocolFromPool_62.
  RunProtocolFromPool_62(ProtIndexField, 0);
}

// Compares addresses, not names. The result 0 means not in the pool and cannot be mistaken for an
// entry, as these count from 1.
int32_t PoolIndexOf(const ProtocolRecord* protocol) {
  for (int32_t i = 1; i <= ProtocolCount(); ++i)
    if (PoolProtocol(i) == protocol) return i;
  return 0;
}

void ExecFixedProtocol_65() {
  const int32_t item = PressedItem();
  // Fixed buttons have consecutive item numbers from 52, so item 54 is slot 3.
  const int32_t slot = item - kFixedFirst + 1;
  if (slot < 1 || slot > FixedCount()) return;
  // The text on the button is the key to the protocol: it is looked up by name, not by its
  // Position.
  const std::string name = TextOf(item);
  if (name.empty()) {
    // An unassigned button must not stay switched on after the press.
    SetValue(item, false);
    Redraw(item);
    return;
  }
  ProtocolRecord* protocol = nullptr;
  if (FindProtocolByName_ProtProcs(name.c_str(), int(name.size()) - 1, protocol, 2)) {
    char message[128] = {};
    if (!RunBlockingProtocol_61(PoolIndexOf(protocol), 0, message, 127))
      WriteAlertLine_TermIO(dialog::Text(message));
  }
  // The value is derived anew whatever happened above: on if this button's protocol is now the
  // active one, off after a failed lookup or when a refused start left another protocol active.
  SetValue(item, protocol != nullptr && ActiveProtocol() == protocol);
  Redraw(item);
}

void AssignProtocol_59() {
  const int32_t n = FixedCount();
  const std::string prompt = "Index of Fixed Protocol [1.." + std::to_string(n) + "]:";
  const int32_t slot = Number_Alert(prompt.c_str(), int(prompt.size()) - 1, 0);
  // Without fixed buttons n is 0 and any answer is refused here.
  if (slot < 1 || slot > n) return;
  // Room for 31 characters and the terminator; the last index 31 is passed on below.
  char name[32] = {};
  Assign_Strings(name, std::string_view(TextOf(FixedButton(slot))));
  const std::string ask = "Name of Fixed Protocol [" + std::to_string(slot) + "]:";
  if (!EditString_Alert(ask.c_str(), int(ask.size()) - 1, name, 31)) return;
  ProtocolRecord* protocol = nullptr;
  // Nothing is changed, and the pool is not marked as modified, when the name is unknown or the
  // protocol already has this slot.
  if (!FindProtocolByName_ProtProcs(name, 31, protocol, 2) || protocol->Position == slot) return;
  // The former holder must give up the slot first, because the refresh favours the earlier
  // protocol in the pool. If protocol 2 kept slot 3 while protocol 5 is assigned to it, protocol 2
  // would win and protocol 5 would lose its new Position.
  for (int32_t i = 1; i <= ProtocolCount(); ++i)
    if (ProtocolRecord* p = PoolProtocol(i); p->Position == slot) p->Position = 0;
  protocol->Position = slot;
  if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  // The refresh also finds a new place for the displaced protocol: its Position is 0 now, so it
  // gets the first free slot, if there is one.
  UpdateProtocolPool_ControlDialog(true);
}

// As with the sequence bar, the scroll procedures first move the offset and then refresh, since
// names, numbers and switch values are computed from it.
void DoBeginProtScroll() {
  DoBeginProtScroll_ProtProcs();
  UpdateProtocolPool_ControlDialog(true);
}
void DoLeftProtScroll() {
  DoLeftProtScroll_ProtProcs();
  UpdateProtocolPool_ControlDialog(true);
}
void DoRightProtScroll() {
  DoRightProtScroll_ProtProcs();
  UpdateProtocolPool_ControlDialog(true);
}
void DoEndProtScroll() {
  DoEndProtScroll_ProtProcs();
  UpdateProtocolPool_ControlDialog(true);
}

// ---- macros --------------------------------------------------------------------------------

constexpr int32_t kMacroLineLength = 255;
constexpr int32_t kMacroNameLength = 31;

// Makes the macro name unique in the pool by a last digit 1 .. 9; FALSE when all are taken.
// A name of the full length gives up its last character to the digit.
bool MakeUnique(std::string& name) {
  if (NameIsUnique_ProtProcs(name.c_str(), int(name.size()) - 1)) return true;
  // Keeps name and digit within 31 characters: a name of 31 is cut to 30, while one of 30 still
  // has room for the digit.
  if (name.size() >= size_t(kMacroNameLength)) name.resize(size_t(kMacroNameLength - 1));
  const std::string base = name;
  // Each try starts from the same base, so a taken \"Ramp\" becomes \"Ramp1\", then \"Ramp2\", and
  // not \"Ramp12\".
  for (char digit = '1'; digit <= '9'; ++digit) {
    name = base + digit;
    if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
    if (NameIsUnique_ProtProcs(name.c_str(), int(name.size()) - 1)) return true;
  }
  // The name now ends in the last digit tried and is still taken; the caller must not use it.
  return false;
}

// An event line of the protocol being built. FALSE after a fatal error.
bool AppendMacroEvent(const std::string& line, bool toShortForm, int32_t& incorrect) {
  // The line must not be empty; DoAppendMacros_66 skips empty lines before calling.
  const bool comment = line[0] == ';';
  // The search starts at the second character, so a line that begins with the word does not count.
  // A bell takes precedence over a comment: \"; Bell\" becomes a Beep event.
  const bool bell = line.find("Bell", 1) != std::string::npos;
  const uint8_t kind = bell ? ProtKind::Beep : comment ? ProtKind::Annotation : ProtKind::Command;
  if (!AppendEvent_ProtDialog(kind, line.c_str(), int(line.size()) - 1)) {
    OK_Alert("New event could not be allocated.");
    return false;
  }
  // Annotations and beeps carry no macro command to check, so they are done here.
  if (kind != ProtKind::Command || Event_ProtBase == nullptr) return true;
  auto& text = Event_ProtBase->Params.Text.Text;
  // The names are replaced before the check, which therefore sees the text in its final form.
  if (toShortForm) ReplaceNameByID_MacrosTools(text);
  if (CheckMacroText_ProtMacros(text)) return true;
  // An incorrect macro stays in the protocol, marked in front of its text, and the import goes on.
  // Only the count and the console report tell of it.
  Insert_Strings(text, std::string_view("#"), 0);
  ++incorrect;
  // The report quotes the line as read from the file, not the converted text, and gives the event
  // position one higher than CurrentEvent_ProtBase.
  const std::string report = " ## Error in protocol " + NameOf(Protocol_ProtBase) + "[" +
                             std::to_string(CurrentEvent_ProtBase + 1) +
                             "]: target item not found: \"" + line + "\". ## ";
  WriteString_TermIO(report.c_str());
  WriteLn_TermIO();
  return true;
}

// A line that starts a new macro. FALSE after a fatal error.
bool StartMacro(const std::string& line) {
  // Reading starts at the third character, where the caller has found a digit. The number itself
  // is not used further; what counts is the position it leaves behind, from which the name is
  // taken.
  int32_t position = 2;
  int32_t index = 0;
  if (!Integer_EncodeNext(line.c_str(), int(line.size()) - 1, position, index)) {
    OK_Alert("Error converting macro index!");
    return false;
  }
  size_t p = size_t(position);
  while (p < line.size() && (line[p] == ' ' || line[p] == ':')) ++p;
  // The name runs up to a semicolon or the line end. In \"M 12: Ramp; slow\" the blank and colon
  // after 12 are skipped and the name is \"Ramp\". Blanks before the semicolon would remain part
  // of it.
  size_t end = line.find(';', p);
  std::string name = line.substr(p, end == std::string::npos ? std::string::npos : end - p);
  if (name.size() > size_t(kMacroNameLength)) name.resize(size_t(kMacroNameLength));
  if (name.empty()) {
    OK_Alert("Macro name is empty!");
    return false;
  }
  // The name is settled before the allocation, so a failure here leaves no unnamed protocol in the
  // pool.
  if (!MakeUnique(name)) {
    OK_Alert("Name generation failed!");
    return false;
  }
  if (!AllocateProtocol_ProtProcs()) {
    OK_Alert("New protocol could not be allocated.");
    return false;
  }
  // Relies on Protocol_ProtBase being the protocol just allocated; the event lines that follow are
  // reported under this name too.
  Assign_Strings(Protocol_ProtBase->Name, std::string_view(name));
  ScrollProtocol_ProtProcs(3, 0, 0);
  return true;
}

// Returns the number of incorrect macros. Zero also stands for a file that could not be opened and
// for a fatal error, so it is no proof of success. Protocols appended before a fatal error are not
// taken back here.
int32_t DoAppendMacros_66(const char* path, int high) {
  char header[256] = {};
  bool toShortForm = false;
  FileHandle file;
  if (!LoadMacroHeader_MacrosTools(path, high, MacrosVersion_MacrosTools, true, true, header,
                                   255, toShortForm, file))
    return 0;
  int32_t incorrect = 0;
  bool ok = true;
  char buffer[kMacroLineLength + 1];
  for (;;) {
    // Set anew for each line, because the call takes the capacity in this variable and leaves the
    // length read in it.
    int32_t count = kMacroLineLength;
    if (!ReadLine_IOBytes(file, count, buffer)) break;
    if (count < 0) count = 0;
    // The length is limited to 0 .. 255 before it is used as an index, so the terminator stays
    // within the 256 bytes of the buffer.
    buffer[count > kMacroLineLength ? kMacroLineLength : count] = '\0';
    const std::string line(buffer);
    if (line.empty()) continue;
    // A digit as third character starts a new macro, unless the line is a comment; anything else
    // is an event. The length is tested before line[2] is read, so short lines count as events.
    const bool eventLine = line[0] == ';' || line.size() < 3 || line[2] < '0' || line[2] > '9';
    ok = eventLine ? AppendMacroEvent(line, toShortForm, incorrect) : StartMacro(line);
    if (!ok) break;
  }
  // Fatal errors leave the loop by break instead of returning, so that the file is closed on this
  // path as well.
  Close_IOBytes(file);
  return ok ? incorrect : 0;
}

}  // namespace

void InitPools() {
  Clear_Strings(MacroFile_6);
  PgfIndexField = 1;
  ProtIndexField = 1;
}

void SetPGFPoolItems_52(bool redraw) {
  // The first switch stands for the whole bar: when it exists, the others are taken to exist, and
  // their records are used below without a test.
  if (WindowOpen() && Item(PgButton(1)) != nullptr) {
    for (int32_t n = 1; n <= kButtonsPerBar; ++n) {
      const int32_t number = SeqScrollOffset_PgfBase + n;
      const StimulationRecord* sequence = GetIndexedSequence_PgfDialog(number);
      DialogItem* button = Item(PgButton(n));
      SetText(PgButton(n), sequence != nullptr ? NameOf(sequence) : std::string());
      // A blank switch stays enabled as long as acquisition is possible; an invalid sequence
      // disables its switch.
      button->Enabled = Acquires() && (sequence == nullptr || sequence->Valid);
      SetValue(PgButton(n), n == ActiveSeqIndex_PgfBase);
      SetText(PgLabel(n), std::to_string(number));
      if (redraw) {
        Redraw(PgLabel(n));
        Redraw(PgButton(n));
      }
    }
    if (redraw) {
      UpdateEverything_PgfBase();
      Redraw(kPgfIndex);
    }
  }
  // Done even when the window is closed or has no sequence bar.
  UpdatePgfList_ProtFill();
}

void FillPoolProcs() {
  DialogRecord* d = &Dialog_ControlDialog;
  // The index item stands for its whole group, here and for the protocols below. The window must
  // be built before this runs, as Item gives nullptr otherwise and nothing is installed.
  if (Item(kPgfIndex) != nullptr) {
    FillProcField_ModDialogUt(d, kPgfIndex, &PgfIndexField, DoSetPgfIndex_54, UpdatePgfIndex_53);
    for (int32_t n = 1; n <= kButtonsPerBar; ++n)
      FillProcField_ModDialogUt(d, PgButton(n), nullptr, DoSetPoolSequence_55, nullptr);
    FillProcField_ModDialogUt(d, kPgfBegin, nullptr, DoBeginSeqScroll_ControlDialog, nullptr);
    FillProcField_ModDialogUt(d, kPgfPageLeft, nullptr, DoLeftSeqScroll_56, nullptr);
    FillProcField_ModDialogUt(d, kPgfPageRight, nullptr, DoRightSeqScroll_57, nullptr);
    FillProcField_ModDialogUt(d, kPgfEnd, nullptr, DoEndSeqScroll_58, nullptr);
  }
  if (Item(kProtIndex) != nullptr) {
    FillProcField_ModDialogUt(d, kProtIndex, &ProtIndexField, DoSetProtIndex_64,
                              UpdateProtIndex_60);
    for (int32_t n = 1; n <= kButtonsPerBar; ++n)
      FillProcField_ModDialogUt(d, PrButton(n), nullptr, SetProtocolPoolAndGo_63, nullptr);
    FillProcField_ModDialogUt(d, kProtBegin, nullptr, DoBeginProtScroll, nullptr);
    FillProcField_ModDialogUt(d, kProtPageLeft, nullptr, DoLeftProtScroll, nullptr);
    FillProcField_ModDialogUt(d, kProtPageRight, nullptr, DoRightProtScroll, nullptr);
    FillProcField_ModDialogUt(d, kProtEnd, nullptr, DoEndProtScroll, nullptr);
  }
  // The fixed buttons are tested one by one, since the settings may count more of them than the
  // window has.
  for (int32_t n = 1; n <= FixedCount(); ++n)
    if (Item(FixedButton(n)) != nullptr)
      FillProcField_ModDialogUt(d, FixedButton(n), nullptr, ExecFixedProtocol_65, nullptr);
  if (Item(kFixedProtAssign) != nullptr)
    FillProcField_ModDialogUt(d, kFixedProtAssign, nullptr, AssignProtocol_59, nullptr);
}

// Neither checks for a running acquisition or protocol nor refreshes the window; that is left to
// the caller, unlike in AppendMacros_ControlDialog.
int32_t ImportMacros(const char* path, int high) { return DoAppendMacros_66(path, high); }

}  // namespace qm::control

using namespace qm::control;

void UpdatePGFPool_ControlDialog() { SetPGFPoolItems_52(true); }

// n is the pool-wide number. False means that nothing was started, either because something is
// running or because the sequence could not be selected; the bar's switches then fall back.
bool ExecSequence_ControlDialog(int32_t n) {
  if (!MayStartSequence()) return false;
  CloseIfShowReplay_PgfDialog();
  // Remembered before the selection changes, so that the bar is drawn again only if the active
  // switch or the scroll offset differs. Restarting the same sequence draws nothing here.
  const int32_t index = ActiveSeqIndex_PgfBase, offset = SeqScrollOffset_PgfBase;
  if (!SetPoolSequence_PgfProcs(n, false, false)) return false;
  StartCurrentSequence(index != ActiveSeqIndex_PgfBase || offset != SeqScrollOffset_PgfBase);
  return true;
}

// Hands back its argument in all cases, so the result does not tell whether the selection
// succeeded.
StimulationRecord* UpdateSeqPool_ControlDialog(StimulationRecord* sequence) {
  if (sequence == nullptr) return nullptr;
  if (sequence == GetCurrentSequence_PgfDialog()) return sequence;
  const int32_t n = GetEntry_Tree(sequence);
  if (SetPoolSequence_PgfProcs(n, false, false)) SetPGFPoolItems_52(true);
  return sequence;
}

void DoBeginSeqScroll_ControlDialog() {
  CloseIfShowReplay_PgfDialog();
  DoBeginSeqScroll_PgfProcs();
  SetPGFPoolItems_52(true);
}

// Besides showing the pool, this settles the Position of the protocols, so it changes records even
// when redraw is false.
void UpdateProtocolPool_ControlDialog(bool redraw) {
  if (!WindowOpen()) return;
  const ProtocolRecord* active = ActiveProtocol();
  if (Item(PrButton(1)) != nullptr) {
    for (int32_t n = 1; n <= kButtonsPerBar; ++n) {
      const int32_t number = ProtScrollOffset_ProtBase + n;
      const ProtocolRecord* protocol = PoolProtocol(number);
      // The first place of an empty pool shows a default name; other places without a protocol
      // stay blank.
      SetText(PrButton(n), protocol != nullptr ? NameOf(protocol)
                           : number == 1        ? std::string("Prot-1")
                                                : std::string());
      SetValue(PrButton(n), n == ActiveProtIndex_ProtBase);
      SetText(PrLabel(n), std::to_string(number));
      if (redraw) {
        Redraw(PrLabel(n));
        Redraw(PrButton(n));
      }
    }
    if (redraw) Redraw(kProtIndex);
  }
  const int32_t slots = FixedCount();
  // All fixed buttons are cleared first, because an empty text is what marks a slot as free in
  // both passes below.
  for (int32_t n = 1; n <= slots; ++n) {
    SetText(FixedButton(n), "");
    SetValue(FixedButton(n), false);
  }
  if (slots > 0 && Item(FixedButton(1)) != nullptr) {
    const int32_t count = ProtocolCount();
    // Explicit positions first: the earlier protocol in pool order keeps a contested slot.
    for (int32_t i = 1; i <= count; ++i) {
      ProtocolRecord* p = PoolProtocol(i);
      // The range is tested before the Position is turned into an item number. With 4 slots and
      // Positions 2, 2, 9, 0 the first protocol keeps slot 2 and the others are set to 0; the
      // second pass then gives them slots 1, 3 and 4.
      if (p->Position >= 1 && p->Position <= slots && TextOf(FixedButton(p->Position)).empty()) {
        SetText(FixedButton(p->Position), NameOf(p));
        SetValue(FixedButton(p->Position), p == active);
      } else {
        p->Position = 0;
      }
    }
    // Then the others in pool order, each in the first free slot.
    int32_t next = 1;
    for (int32_t i = 1; i <= count; ++i) {
      ProtocolRecord* p = PoolProtocol(i);
      if (p->Position > 0) continue;
      while (next <= slots && !TextOf(FixedButton(next)).empty()) ++next;
      // With the slots used up, the remaining protocols keep Position 0 and have no button.
      if (next > slots) break;
      SetText(FixedButton(next), NameOf(p));
      SetValue(FixedButton(next), p == active);
      // Stored in the record, so the next refresh finds it in the first pass and the button keeps
      // its protocol.
      p->Position = next;
    }
  }
  if (redraw)
    for (int32_t n = 1; n <= slots; ++n) Redraw(FixedButton(n));
}

bool IsNonblockingProtocol_ControlDialog(ProtocolRecord* protocol) {
  return qm::IsNonblockingProtocol(protocol);
}

bool RunNonblockingProtocol_ControlDialog(ProtocolRecord* protocol, const char* context,
                                          int contextHigh, bool log, char* message, int high) {
  // No protocol means nothing to do, which counts as success.
  if (protocol == nullptr) return true;
  const int32_t events = Entries_Tree(protocol);
  for (int32_t i = 1; i <= events; ++i) {
    auto* event = static_cast<ProtocolEventRecord*>(Get_Tree(protocol, i));
    if (event == nullptr || event->SwitchedOff) continue;
    if (!Process_NonBlocking_Event_ProtRun(protocol, event, context, contextHigh, log, message,
                                           high)) {
      // The first failing event ends the run, and the events after it are not processed. If this
      // protocol is the current one, its event list is scrolled there; events count from 1 in the
      // tree, so the third one is passed as 2.
      if (protocol == Protocol_ProtBase) DoScroll_ProtProcs(i - 1);
      return false;
    }
  }
  if (protocol == Protocol_ProtBase) DoEnd_ProtProcs();
  return true;
}

bool RunNonblockingProtocolbyName_ControlDialog(const char* name, int nameHigh,
                                                const char* context, int contextHigh, bool log,
                                                char* message, int high) {
  const std::string wanted = name != nullptr ? qm::dialog::Text(name, nameHigh) : std::string();
  // An empty or absent name is a request to run nothing and succeeds, without a message.
  if (wanted.empty()) return true;
  // The context is put in front of the two messages made here; the run itself gets the context
  // separately.
  const std::string prefix = context != nullptr ? qm::dialog::Text(context, contextHigh) : "";
  ProtocolRecord* protocol = nullptr;
  if (!FindProtocolByName_ProtProcs(wanted.c_str(), int(wanted.size()) - 1, protocol, 1)) {
    SetMessage(message, high, prefix + "Protocol not found: \"" + wanted + "\".");
    return false;
  }
  if (!IsNonblockingProtocol_ControlDialog(protocol)) {
    SetMessage(message, high,
               prefix + "Not a \"Non-blocking\" protocol: \"" + wanted + "\".");
    return false;
  }
  return RunNonblockingProtocol_ControlDialog(protocol, context, contextHigh, log, message, high);
}

bool RunProtocolbyName_ControlDialog(const char* name, int high) {
  const std::string wanted = name != nullptr ? qm::dialog::Text(name, high) : std::string();
  if (wanted.empty()) return true;
  ProtocolRecord* protocol = nullptr;
  // An unknown name is reported by the result alone, whereas a refused start below also shows an
  // alert.
  if (!FindProtocolByName_ProtProcs(wanted.c_str(), int(wanted.size()) - 1, protocol, 1))
    return false;
  char message[128] = {};
  if (RunBlockingProtocol_61(PoolIndexOf(protocol), 0, message, 127)) return true;
  OK_Alert(qm::dialog::Text(message));
  return false;
}

// number is pool-wide. The message is filled on refusal and left untouched on success; high is its
// last index.
bool ExecProtocol_ControlDialog(int32_t number, char* message, int high) {
  return RunBlockingProtocol_61(number, 0, message, high);
}

void AppendMacros_ControlDialog() {
  // All refusals come before the file selector, so the user is not asked for a file that could not
  // be imported.
  if (State_StimBase.ProtReadOnly) {
    WriteAlertLine_TermIO("Protocols file is read-only.");
    return;
  }
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot create a new protocol while acquiring!");
    return;
  }
  if (State_StimBase.ExecutingProtocol) {
    WriteAlertLine_TermIO("Cannot create a new protocol while executing one!");
    return;
  }
  if (!Select_FileSelect(MacroFile_6, "*.mac", OpenFlag_FileSelect, "Macros File to append:"))
    return;
  const int32_t incorrect = DoAppendMacros_66(MacroFile_6, 255);
  // Refreshed whatever the import returned, since protocols may have been added before it stopped.
  UpdateEvents_ProtDialog(true);
  UpdateProtocolPool_ControlDialog(true);
  if (incorrect >= 1)
    OK_Alert("There are " + std::to_string(incorrect) +
             " incorrect macros (now marked with \"#\").");
}
