// The sequence pool of the vavar-generator editor: paging, names, selecting, creating,
// copying, moving, deleting and renaming sequences, the pool file, and the item access the
// other parts of PgfProcs share.
#include "PgfProcs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "CheckStim.h"
#include "ControlLink.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "OpenSet.h"
#include "ModDialog.h"
#include "OnlineDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PgfProcsLocal.h"
#include "ProbeSelector.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::pgf_procs {

// ---- items --------------------------------------------------------------------------------------

DialogItem* Item(int32_t item) { return qm::dialog::ItemOf(&Dialog_PgfDialog, item); }

int32_t ActiveItem() { return GetActiveItem_ModDialog(&Dialog_PgfDialog); }

bool Selecting() { return GetSelectionMode_ModDialog() == kStillSelecting; }

bool Finished() { return GetSelectionMode_ModDialog() == kSelectionFinished; }

void ClearLastSelected() { LastSelectedItem_ModDialog = 0; }

void RestoreItem() {
  if (ActiveItem() != 0) RestoreLastValue_ModDialog(&Dialog_PgfDialog);
}

void Refuse() {
  // Called also by other windows (the control window's pool row): only an editor item that is
  // being executed has a last value to put back.
  if (ActiveItem() != 0) RestoreLastValue_ModDialog(&Dialog_PgfDialog);
  ClearLastSelected();
}

namespace {

const void* ValueAddress(const DialogItem* item) {
  return item->Variable != nullptr ? item->Variable : static_cast<const void*>(&item->OwnStore);
}

double ReadValue(const DialogItem* item, const void* v) {
  switch (item->ValueType) {
  case kLongRealValue: return *static_cast<const double*>(v);
  case kRealValue: return *static_cast<const float*>(v);
  case kInt32Value: return *static_cast<const int32_t*>(v);
  case kInt16Value: return *static_cast<const int16_t*>(v);
  case kSet16Value: return *static_cast<const uint16_t*>(v);
  case kBooleanValue:
  case kByteValue: return *static_cast<const uint8_t*>(v);
  default: return 0;
  }
}

int32_t Rounded(double x) { return int32_t(x < 0 ? x - 0.5 : x + 0.5); }

}  // namespace

double ItemReal(int32_t number) {
  const DialogItem* item = Item(number);
  return item != nullptr ? ReadValue(item, ValueAddress(item)) : 0.0;
}

int32_t ItemValue(int32_t number) { return Rounded(ItemReal(number)); }

void SetItemValue(int32_t number, int32_t value) {
  DialogItem* item = Item(number);
  if (item == nullptr) return;
  void* v = item->Variable != nullptr ? item->Variable : static_cast<void*>(&item->OwnStore);
  switch (item->ValueType) {
  case kLongRealValue: *static_cast<double*>(v) = value; break;
  case kRealValue: *static_cast<float*>(v) = float(value); break;
  case kInt32Value: *static_cast<int32_t*>(v) = value; break;
  case kInt16Value: *static_cast<int16_t*>(v) = int16_t(value); break;
  case kSet16Value: *static_cast<uint16_t*>(v) = uint16_t(value); break;
  case kBooleanValue: *static_cast<uint8_t*>(v) = value != 0 ? 1 : 0; break;
  case kByteValue: *static_cast<uint8_t*>(v) = uint8_t(value); break;
  default: break;
  }
}

namespace {

// The dialog's record of the last change, when it belongs to the item being executed.
const MacroItem* LastChange() {
  const int32_t item = ActiveItem();
  if (item == 0 || Dialog_PgfDialog.LastAction.ItemNumber != item) return nullptr;
  return &Dialog_PgfDialog.LastAction;
}

}  // namespace

int32_t LastItemValue() {
  const int32_t number = ActiveItem();
  const MacroItem* last = LastChange();
  const DialogItem* item = Item(number);
  if (last == nullptr || item == nullptr) return ItemValue(number);
  switch (item->ValueType) {
  case kLongRealValue: return Rounded(last->Value.LReal);
  case kRealValue: return Rounded(last->Value.Real);
  case kInt32Value: return last->Value.Int32;
  case kInt16Value: return last->Value.Int16;
  case kSet16Value: return last->Value.Words[0];
  case kByteValue:
    return item->Kind == kListItem || item->Kind == kFramedListItem ? last->Value.Int16
                                                                    : last->Value.Bytes[0];
  default: return last->Value.Bytes[0];
  }
}

uint16_t ItemOptions(int32_t number) {
  const DialogItem* item = Item(number);
  if (item == nullptr || item->KindPart.List.SecondaryAdr == nullptr) return 0;
  return uint16_t(*item->KindPart.List.SecondaryAdr);
}

void SetItemOptions(int32_t number, uint16_t options) {
  DialogItem* item = Item(number);
  if (item != nullptr && item->KindPart.List.SecondaryAdr != nullptr)
    *item->KindPart.List.SecondaryAdr = int16_t(options);
}

uint16_t LastItemOptions() {
  const MacroItem* last = LastChange();
  return last != nullptr ? last->Value.Words[1] : ItemOptions(ActiveItem());
}

std::string ItemText(int32_t number) {
  const DialogItem* item = Item(number);
  if (item == nullptr) return {};
  if (item->Variable != nullptr && item->ValueType == kStringValue) {
    const char* s = static_cast<const char*>(item->Variable);
    return std::string(s, strnlen(s, 256));
  }
  return qm::dialog::Text(item->Text);
}

void SetItemText(int32_t number, const std::string& text) {
  DialogItem* item = Item(number);
  if (item == nullptr) return;
  if (item->Variable != nullptr && item->ValueType == kStringValue) {
    const int high = std::clamp<int>(item->Width, 0, 255);
    Assign_Strings(static_cast<char*>(item->Variable), high, text.c_str(), int(text.size()) - 1);
  } else {
    Assign_Strings(item->Text, text.c_str(), int(text.size()) - 1);
  }
}

void RedrawItem(int32_t number) {
  if (Item(number) != nullptr && Dialog_PgfDialog.Open)
    UpdateItem_ModDialog(&Dialog_PgfDialog, number);
}

void NotebookAlert(const std::string& line) { WriteAlertLine_TermIO(line); }

void Alert(const std::string& text) { OK_Alert(text); }

// ---- records --------------------------------------------------------------------------------------

int32_t PoolCount() {
  return PgfPoolRoot_PgfBase != nullptr ? Entries_Tree(PgfPoolRoot_PgfBase) : 0;
}

StimulationRecord* CurrentSequence() { return GetCurrentSequence_PgfDialog(); }

StimChannelRecord* ChannelOf(StimulationRecord* sequence, int32_t index) {
  return static_cast<StimChannelRecord*>(Get_Tree(sequence, index));
}

StimChannelRecord* CurrentChannel() {
  return ChannelOf(CurrentSequence(), ActiveChnIndex_PgfBase);
}

StimSegmentRecord* SegmentOf(StimChannelRecord* channel, int32_t index) {
  return static_cast<StimSegmentRecord*>(Get_Tree(channel, index));
}

int32_t ChannelCount(StimulationRecord* sequence) { return Entries_Tree(sequence); }

int32_t SegmentCount(StimChannelRecord* channel) { return Entries_Tree(channel); }

void* CurrentTree() {
  return State_StimBase.ShowReplaySeq ? nullptr : static_cast<void*>(PgfPoolTree_PgfBase);
}

StimulationRecord* DoFindSequence_76(const std::string& name, const StimulationRecord* except) {
  for (int32_t i = 1; i <= PoolCount(); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (s != nullptr && s != except && qm::dialog::Text(s->EntryName) == name) return s;
  }
  return nullptr;
}

}  // namespace qm::pgf_procs

using namespace qm::pgf_procs;

namespace {

constexpr int32_t kSeqPage = 6;
constexpr int32_t kSeqStep = 5;

StimulationRecord* PoolEntry(int32_t n) {
  return static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, n));
}

std::string Name(const char (&field)[32]) { return qm::dialog::Text(field); }

void SetName(char (&field)[32], const std::string& name) {
  Assign_Strings(field, name.c_str(), int(name.size()) - 1);
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool ValidName_79(std::string& name) {
  name = Trimmed(name);
  if (name.empty()) {
    Alert("Empty Name String !");
    return false;
  }
  if (DoFindSequence_76(name, nullptr) != nullptr) {
    Alert("Name already taken !");
    return false;
  }
  return true;
}

bool NewSequenceName_80(const char* prompt, std::string& name) {
  char text[32] = {};
  Assign_Strings(text, name.c_str(), int(name.size()) - 1);
  if (EditString_Alert(prompt, int(std::strlen(prompt)) - 1, text, 31)) {
    name = qm::dialog::Text(text);
    if (ValidName_79(name)) return true;
  }
  ClearLastSelected();
  return false;
}

void TryScrollSeq_81(uint8_t how) {
  if (State_StimBase.ShowReplaySeq) return;
  DoScroll_PgfProcs(ActiveSeqIndex_PgfBase, SeqScrollOffset_PgfBase, PoolCount(), kSeqPage,
                    kSeqStep, false, how);
}

void PoolChanged() {
  State_StimBase.PgfModified = true;
  qm::ControlWindow.updateSequencePool();
}

void SelectChannelOne() {
  ActiveChnIndex_PgfBase = 1;
  ChnScrollOffset_PgfBase = 0;
  OldChnScrollOffset_PgfBase = 0;
}

// The editor's fields are bound to the records of the sequence it shows. Once another sequence
// is current they are bound to it at once, not only after the user's next event reaches the
// window: what acts next (the next line of a played macro, a partner's next Set line, the
// editor behind another window) then acts on the sequence now selected, and only its button
// is on.
void ShowSelectedSequence(const StimulationRecord* before) {
  if (CurrentSequence() == before) return;
  SelectChannelOne();
  UpdateEverything_PgfBase(false);
}

// The name proposed for a new entry: base followed by the next entry number, cut to the 31
// characters a name holds.
std::string Numbered(const std::string& base) {
  return (base + std::to_string(PoolCount() + 1)).substr(0, 31);
}

}  // namespace

// ---- paging -----------------------------------------------------------------------------------

void DoScroll_PgfProcs(int32_t& active, int32_t& offset, int32_t count, int32_t page, int32_t step,
                       bool clampToPage, uint8_t how) {
  int32_t pageLast = page - 1;
  int32_t absolute = active + offset;
  if (count < 1) count = 1;
  if (pageLast > count) pageLast = count;
  if (step > count) step = count;
  switch (how) {
  case 0: offset -= step; break;
  case 1: offset += step; break;
  case 2: offset = 0; absolute = 1; break;
  case 3: offset = count; absolute = count; break;
  default: break;
  }
  if (offset < -1) {
    offset = 0;
    absolute = 1;
  } else if (offset < 0) {
    offset = 0;
  } else {
    const int32_t limit = clampToPage ? count - pageLast : count - page;
    if (limit <= 0)
      offset = 0;
    else if (offset > limit)
      offset = limit;
  }
  active = absolute - offset;
  if (active <= 0)
    active = 1;
  else if (active > page)
    active = page;
}

namespace {
// A scroll keeps the sequence selected where the page allows; at the pool's ends it selects
// the first or the last one.
void ScrollSeq(uint8_t how) {
  const StimulationRecord* before = CurrentSequence();
  TryScrollSeq_81(how);
  ShowSelectedSequence(before);
}
}  // namespace

void DoLeftSeqScroll_PgfProcs() { ScrollSeq(0); }
void DoRightSeqScroll_PgfProcs() { ScrollSeq(1); }
void DoBeginSeqScroll_PgfProcs() { ScrollSeq(2); }
void DoEndSeqScroll_PgfProcs() { ScrollSeq(3); }

// ---- names and sequences ------------------------------------------------------------------------

StimulationRecord* FindSequence_PgfProcs(const char* name) {
  if (name == nullptr) return nullptr;
  return DoFindSequence_76(std::string(name, strnlen(name, 256)), nullptr);
}

void TrimName_PgfProcs(char* name, int high) {
  if (name == nullptr || high < 0) return;
  const std::string t = Trimmed(std::string(name, strnlen(name, size_t(high) + 1)));
  Clear_Strings(name, high);
  Assign_Strings(name, high, t.c_str(), int(t.size()) - 1);
}

StimulationRecord* CreateSequence_PgfProcs(const char* name) {
  TreePtr tree = PgfPoolTree_PgfBase;
  if (tree == nullptr || PgfPoolRoot_PgfBase == nullptr) return nullptr;
  void* sequence = Create_Tree(tree, PgfPoolRoot_PgfBase);
  void* channel = sequence != nullptr ? Create_Tree(tree, sequence) : nullptr;
  void* segment = channel != nullptr ? Create_Tree(tree, channel) : nullptr;
  if (segment == nullptr) {
    Delete_Tree(tree, sequence);
    return nullptr;
  }
  auto* s = static_cast<StimulationRecord*>(sequence);
  FillDefaultStimulation_PgfPool(s, name);
  FillDefaultChannel_PgfPool(static_cast<StimChannelRecord*>(channel));
  FillDefaultStimSegment_PgfPool(s, static_cast<StimSegmentRecord*>(segment));
  return s;
}

void CheckScrollOffset_PgfProcs(int32_t n) {
  if (SeqScrollOffset_PgfBase >= n || SeqScrollOffset_PgfBase + kSeqPage < n)
    SeqScrollOffset_PgfBase = std::max<int32_t>(0, (n - 1) / kSeqPage * kSeqPage);
  const int32_t before = ActiveSeqIndex_PgfBase;
  ActiveSeqIndex_PgfBase = n - SeqScrollOffset_PgfBase;
  if (ActiveSeqIndex_PgfBase != before) {
    ActiveChnIndex_PgfBase = 1;
    ChnScrollOffset_PgfBase = 0;
  }
}

bool SetPoolSequence_PgfProcs(int32_t index, bool check, bool create) {
  if (State_StimBase.ShowReplaySeq) return true;
  if (check && !SequenceWithoutErrors_78("Errors in Sequence prevent switching Sequence!"))
    return false;
  if (index >= 1 && index <= PoolCount()) {
    CheckScrollOffset_PgfProcs(index);
    return true;
  }
  if (!create) return false;
  std::string name = Numbered("Sequence-");
  if (State_StimBase.PgfReadOnly) {
    NotebookAlert("Cannot modify a read-only pgf-template.");
    Refuse();
    return false;
  }
  if (!NewSequenceName_80("New Entry-Name", name)) {
    Refuse();
    return false;
  }
  StimulationRecord* s = CreateSequence_PgfProcs(name.c_str());
  if (s == nullptr) {
    Refuse();
    Alert("Creating new Sequence failed");
    return false;
  }
  InitSeqMenu_PgfBase(s, true);
  TryScrollSeq_81(3);
  PoolChanged();
  return true;
}

void DoSetPoolSequence_PgfProcs() {
  if (Selecting()) return;
  const int32_t item = ActiveItem();
  if (item < kFirstSeqButton) return;
  const int32_t index = SeqScrollOffset_PgfBase + (item - kFirstSeqButton) / 2 + 1;
  const StimulationRecord* before = CurrentSequence();
  if (SetPoolSequence_PgfProcs(index, true, true)) ShowSelectedSequence(before);
}

void DoNewSequence_PgfProcs() {
  if (Selecting()) return;
  const StimulationRecord* before = CurrentSequence();
  if (SetPoolSequence_PgfProcs(PoolCount() + 1, true, true)) ShowSelectedSequence(before);
}

void DoCopySequence_PgfProcs() {
  if (Selecting()) return;
  SequenceWithoutErrors_78("Errors in Sequence prevent copying Sequence!");
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr || State_StimBase.ShowReplaySeq) return;
  std::string name = Numbered(Name(s->EntryName) + "-");
  if (!NewSequenceName_80("New Entry-Name", name)) return;
  const int32_t position = PoolCount() + 1;
  StimulationRecord* copy = nullptr;
  if (Copy_Tree(PgfPoolTree_PgfBase, s, PgfPoolRoot_PgfBase, position)) copy = PoolEntry(position);
  if (copy == nullptr) {
    Alert("Copying of Sequence failed");
    return;
  }
  SetName(copy->EntryName, name);
  InitSeqMenu_PgfBase(copy, true);
  CheckScrollOffset_PgfProcs(position);
  TryScrollSeq_81(3);
  ShowSelectedSequence(s);
  PoolChanged();
}

void DoMoveSequence_PgfProcs() {
  if (Selecting()) return;
  SequenceWithoutErrors_78("Errors in Sequence prevent moving Sequence!");
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr || State_StimBase.ShowReplaySeq) return;
  const int32_t last = PoolCount() + 1;
  const int32_t old = GetEntry_Tree(s);
  int32_t target = Number_Alert("Position to which to move:", old);
  if (target < 1) target = 1;
  if (old < target) ++target;  // the copy goes in before the old entry is removed
  if (target > last) target = last;
  if (target == old) {
    ClearLastSelected();
    return;
  }
  if (!Copy_Tree(PgfPoolTree_PgfBase, s, PgfPoolRoot_PgfBase, target)) {
    Alert("Moving of sequence failed !");
    return;
  }
  void* node = s;
  Delete_Tree(PgfPoolTree_PgfBase, node);
  if (old < target) --target;
  CheckScrollOffset_PgfProcs(target);
  TryScrollSeq_81(5);
  UpdateAll_PgfBase();
  PoolChanged();
}

void DoDeleteSequence_PgfProcs() {
  if (Selecting()) return;
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr || State_StimBase.ShowReplaySeq) return;
  if (!YesNo_Alert("Really Delete this sequence ?", true)) return;
  const int32_t index = ActiveSeqIndex_PgfBase + SeqScrollOffset_PgfBase;
  void* node = s;
  if (PoolCount() <= 1) {
    // The pool is never left empty: the old sequence goes only once its successor exists. The
    // delete is done then, and the message tells what took the sequence's place.
    if (CreateSequence_PgfProcs("New") == nullptr) {
      Alert("The last sequence cannot be removed: no new sequence could be made in its place.");
      return;
    }
    Delete_Tree(PgfPoolTree_PgfBase, node);
    qm::NoticeAlert("The last sequence cannot be entirely removed.");
  } else {
    Delete_Tree(PgfPoolTree_PgfBase, node);
    if (PoolCount() < index) ActiveSeqIndex_PgfBase -= 1;
    if (ActiveSeqIndex_PgfBase < 1) {
      // The first button of a page was the last entry: show the page before.
      CheckScrollOffset_PgfProcs(PoolCount());
    }
  }
  ActivateChecks_77(false, true);
  RedrawItem(kCheckingItem);
  InitAll_PgfBase(CurrentSequence(), true, false);
  UpdateCartoon_PgfBase();
  PoolChanged();
}

void DoEntryName_PgfProcs() {
  if (Selecting()) return;
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr) return;
  // The name keeps 31 characters: the uniqueness test must see the name as it is stored, or
  // a longer text whose beginning is another sequence's name would make two of one name.
  std::string text = Trimmed(Trimmed(ItemText(kEntryItem).substr(0, 79)).substr(0, 31));
  // When the item writes straight into the name, the name before the edit is the one that
  // counts: it is put back for the comparison and the uniqueness test.
  const DialogItem* item = Item(kEntryItem);
  if (item != nullptr && item->Variable == s->EntryName &&
      Dialog_PgfDialog.LastAction.ItemNumber == kEntryItem)
    SetName(s->EntryName, qm::dialog::Text(Dialog_PgfDialog.LastAction.Text).substr(0, 31));
  if (!text.empty() && text != Name(s->EntryName) && ValidName_79(text)) {
    SetName(s->EntryName, text);
    SetItemText(kEntryItem, Name(s->EntryName));
    PoolChanged();
    return;
  }
  Refuse();
}

void DoAnalName_PgfProcs() {
  if (Selecting()) return;
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr) return;
  const std::string text = Trimmed(ItemText(kAnalNameItem).substr(0, 79));
  SetName(s->AnalysisName, text);
  const std::string name = Name(s->AnalysisName);
  if (!name.empty() && !AnalysisFound_OnlineDialog(name.c_str(), int(name.size()) - 1))
    NotebookAlert("Analysis \"" + name + "\" not found in Analysis Tree!");
  SetItem_PgfBase(kAnalNameItem, nullptr, !name.empty());
}

void CopyToPool_PgfProcs(StimulationRecord* stimulation) {
  if (stimulation == nullptr) return;
  std::string name = Name(stimulation->EntryName);
  if (!NewSequenceName_80("Name this entry", name)) return;
  const int32_t position = PoolCount() + 1;
  StimulationRecord* copy = nullptr;
  if (Copy_Tree(PgfPoolTree_PgfBase, stimulation, PgfPoolRoot_PgfBase, position))
    copy = PoolEntry(position);
  if (copy == nullptr) {
    Alert("Copying of sequence to PGF-pool failed !");
    return;
  }
  CollapseStimSeq_ProbeSelector(copy, true, false);
  const bool wasReplay = State_StimBase.ShowReplaySeq;
  State_StimBase.ShowReplaySeq = false;
  State_StimBase.PgfModified = true;
  copy->Valid = true;
  SetName(copy->EntryName, name);
  TryScrollSeq_81(3);
  InitAll_PgfBase(copy, true, true);
  UpdateAll_PgfBase();
  qm::ControlWindow.updateSequencePool();
  if (wasReplay) Activate_PgfDialog();
}

// ---- the pool file ------------------------------------------------------------------------------

namespace {

std::string WithExtension(std::string path, const char* extension) {
  char buffer[256] = {};
  Assign_Strings(buffer, path.c_str(), int(path.size()) - 1);
  StripExtension_IOBase(buffer);
  return qm::dialog::Text(buffer) + extension;
}

std::string OpenDataFilePath() {
  const TreeHandle* t = State_StimBase.CurrTree;
  return t != nullptr ? qm::dialog::Text(t->DataFilePath) : std::string();
}

}  // namespace

bool ChangeFiles_PgfProcs(bool saving) {
  if (State_StimBase.AcquiringSeries) {
    NotebookAlert("File cannot be opened while acquiring! ");
    return false;
  }
  char path[256] = {};
  Assign_Strings(path, Settings_Setup.PgfFile);
  if (!SelectFile_FileIO(path, "PGF file", ".pgf", saving ? 0 : 3, false,
                         saving ? &qm::kSequencePoolWriter : nullptr))
    return false;
  const std::string chosen = qm::dialog::Text(path);
  if (!saving) {
    Assign_Strings(Settings_Setup.PgfFile, path);
    return true;
  }
  const std::string data = WithExtension(chosen, ".dat");
  const std::string open = OpenDataFilePath();
  if (!open.empty() && EqualCap_Strings(data.c_str(), int(data.size()) - 1, open.c_str(),
                                        int(open.size()) - 1)) {
    Beep_Alert();
    Alert("This name is used by the current data file!");
    return false;
  }
  int32_t length = 0;
  if (Lookup_IOFiles(data, length)) {
    Beep_Alert();
    Alert("There is already a data file with that name!");
    return false;
  }
  const std::string pgf = WithExtension(chosen, ".pgf");
  Assign_Strings(Settings_Setup.PgfFile, pgf.c_str(), int(pgf.size()) - 1);
  return true;
}

namespace {
// Sequences made or changed since the pool was saved are asked about before another pool
// takes their place, as the quit asks about them: "Save" stores the pool (under a name the
// user confirms), "Don't Save" lets them go. FALSE: the user kept them (Cancel, or a store
// that did not happen), and nothing is loaded.
bool MayReplacePool() {
  if (!Modified_PgfPool() || State_StimBase.PgfReadOnly) return true;
  switch (Choice_Alert("The PGF-pool was modified:", "Save", "Don't Save", "Cancel", 1)) {
    case 1: return ChangeFiles_PgfProcs(true) && Save_PgfPool();
    case 2: return true;
    default: return false;
  }
}
}  // namespace

void DoLoad_PgfProcs() {
  if (Selecting()) return;
  if (!MayReplacePool()) {
    ClearLastSelected();
    return;
  }
  char remembered[256] = {};
  Assign_Strings(remembered, Settings_Setup.PgfFile);
  const bool chosen = ChangeFiles_PgfProcs(false);
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  const bool loaded = chosen && Load_PgfPool();
  bool replaced = loaded;
  if (chosen && !loaded) {
    if (PgfPoolRoot_PgfBase != nullptr)
      Assign_Strings(Settings_Setup.PgfFile, remembered);
    else if (GenDefPool_PgfPool())
      replaced = true;
    else
      Alert("Default PGF-pool could not be created!");
  }
  if (loaded) {
    ActivateChecks_77(false, true);
    if (!CheckingEnabled_PgfBase) ActivateChecks_77(false, true);
    SetTitle_PgfBase();
  }
  // Every window that names the pool's sequences shows the pool now in memory before anything
  // else can act on it: the editor, and the control window's row, whose buttons a click reads
  // by their place in the pool.
  if (replaced) {
    SelectChannelOne();
    UpdateEverything_PgfBase(false);
    qm::ControlWindow.updateSequencePool();
  }
  RestoreAsyncUpdates_DialogUt(saved);
}

void DoLoadAndUpdate_PgfProcs() {
  DoLoad_PgfProcs();
  SelectChannelOne();
  UpdateEverything_PgfBase();
  qm::ControlWindow.updateSequencePool();
}

bool LoadNew_PgfProcs(char* reply, int high) {
  std::string answer;
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  // A file that does not load leaves the sequences in use as they are, edits and all; only
  // without any comes the default pool.
  bool kept = false;
  if (Load_PgfPool()) {
    ActivateChecks_77(false, false);
    if (!CheckingEnabled_PgfBase) answer = "error_pgf_invalid";
  } else {
    answer = "error_file_not_loaded";
    kept = PgfPoolRoot_PgfBase != nullptr;
    if (!kept) GenDefPool_PgfPool();
  }
  if (!kept) {
    SelectChannelOne();
    SetTitle_PgfBase();
    UpdateEverything_PgfBase();
    qm::ControlWindow.updateSequencePool();
  }
  RestoreAsyncUpdates_DialogUt(saved);
  if (reply != nullptr) {
    Clear_Strings(reply, high);
    Assign_Strings(reply, high, answer.c_str(), int(answer.size()) - 1);
  }
  return answer.empty();
}

void DoMerge_PgfProcs() {
  if (Selecting()) return;
  // The merged sequences are in the pool: the control window's row shows them at once.
  if (Merge_PgfPool()) qm::ControlWindow.updateSequencePool();
}

void DoSave_PgfProcs() {
  if (Selecting()) return;
  SequenceWithoutErrors_78("Errors in Sequence prevent storing Sequence!");
  for (int32_t i = 1; i <= PoolCount(); ++i) {
    const StimulationRecord* s = PoolEntry(i);
    if (s != nullptr && !s->Valid) {
      Alert("Cannot store PGF-file: Some sequences are invalid!");
      return;
    }
  }
  if (ChangeFiles_PgfProcs(true)) Save_PgfPool();
  SetTitle_PgfBase();
}
