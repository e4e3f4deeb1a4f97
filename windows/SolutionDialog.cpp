// windows/SolutionDialog.cpp
// The solution editor window: its items, opening, the update after every change, stepping,
// selecting, creating, duplicating, deleting, undo, closing and the item check; the store and
// the drop of the solution base. The exports live in SolutionDialogExport.cpp.
#include "SolutionDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "CopyToClipboard.h"
#include "Decode.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "Fonts.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IOControls.h"
#include "InputDialog.h"
#include "ModDialogUt.h"
#include "OpenSet.h"
#include "SettingsRecord.h"
#include "SolChanger.h"
#include "SolFile.h"
#include "SolutionFile.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeFiles.h"

// Holds one window's worth of state: the tree being edited, its root, the solution on show, two
// mode flags and a single undo copy. Show_45 sets this state. After that, the item procedures
// change the tree and end in Update_18, which binds the fields straight to the records' memory
// again, so typed values land in the tree without a copy step. ItemCheck_36 runs before an item
// and decides whether it may act, flagging the base as modified for editing items. Trees are
// borrowed: whoever frees one must first have the window let go of it through Detach_44, as
// ShutdownSolBase_SolutionDialog and DataFileClosed do.
DialogRecord Dialog_SolFile;
TreePtr SolBaseTree_SolutionDialog = nullptr;
SolutionRoot* SolBaseRoot_SolutionDialog = nullptr;
// The solution on show when DONE last closed the base. Its node may have been deleted or replaced
// by an undo since, so Edit_SolutionDialog checks it with InBase before using it.
SolutionRecord* SolBaseSol_SolutionDialog = nullptr;

namespace {

// Items.
enum : int32_t {
  // These numbers index the item table, so their order matters: kFirstRow comes out as 25 and must
  // stay last, because the chemical rows are counted from it.
  kDone = 1, kUndo, kSave, kIndex, kCreate, kDuplicate, kDelete, kNext, kLast, kLabel, kList,
  kEntries, kName, kNumericName, kValue, kPH, kPHComp, kOsmol, kNumericNameH, kPHH, kOsmolH,
  kIndexH, kIngredient, kConc, kFirstRow
};
// A chemical row r (0 .. 11): its list, name and value.
constexpr int32_t RowOp(int32_t r) { return kFirstRow + 3 * r; }
// Each row takes three consecutive item numbers. Row 0 has 25, 26 and 27, and row 11 has 58, 59
// and 60, which is the last defined item; a thirteenth row would need a larger kSlots.
constexpr int32_t RowName(int32_t r) { return kFirstRow + 3 * r + 1; }
constexpr int32_t RowVal(int32_t r) { return kFirstRow + 3 * r + 2; }
constexpr int16_t kSlots = 61;  // items 1 .. 60 are defined
constexpr int16_t kWidth = 451;
constexpr int16_t kHeight = 292;
constexpr int16_t kVersion = 900;
constexpr int32_t kRows = MaxChemicals_Solution;
constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr uint8_t kBold = qm::platform::kFaceBold;

DialogItem* Items_1[kSlots + 1];

// What the window edits.
TreePtr Tree_2 = nullptr;
void* Root_3 = nullptr;
SolutionRecord* Shown_4 = nullptr;
bool Single_5 = false;
bool ReadOnly_6 = false;
// Room for 80 characters and the closing zero. This is the bare title as given by the caller;
// SetTitle_31 adds the suffixes when it builds the visible one.
char Title_7[81];
int32_t Entries_8 = 0;

// The undo copy of the shown solution.
struct UndoCopy {
  // The chemicals are child nodes of the solution in the tree and not part of its record, so
  // copying the record alone would lose them. That is why they are kept beside it.
  SolutionRecord solution;
  ChemicalRecord chemicals[kRows];
  int32_t count;
  bool modified;  // the base's modified flag when the copy was taken
};
UndoCopy Undo_9;

// The row lists write their choice here. The code equals the entry's place after the list's
// heading: Insert 1, Append 2, Delete 3. RowAction_16 uses it up and sets it back to 0.
uint8_t Actions_10[kRows];  // per row: 0 none, 1 insert, 2 append, 3 delete
uint8_t LabelChoice_11 = 0;
uint8_t ListChoice_12 = 0;

// The exports' state.
char ExportFile_13[257];
int32_t PrintFont_45 = 0;
int32_t PrintSize_46 = 11;

DialogRecord* D() { return &Dialog_SolFile; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
StateRecord& St() { return State_StimBase; }

void AlertLine(std::string_view text) { WriteAlertLine_TermIO(text); }

void SetShown(int32_t item, bool shown) {
  // Sets the flag without drawing anything; the screen follows at the next update of the window.
  // An item that does not exist is skipped.
  if (DialogItem* i = Item(item)) i->Visible = shown;
}
void SetEnabled(int32_t item, bool enabled) {
  if (DialogItem* i = Item(item)) i->Enabled = enabled;
}

void RefreshSolutionLists() {
  UpdateSolutionMenus_IOControls();
  UpdateSolutionMenus_SolChanger();
}

// ---- the undo copy -------------------------------------------------------------------------

void TakeUndoCopy_14() {
  // The count and the modified flag are set before the null test, so with nothing shown the copy
  // holds no chemicals from an earlier solution.
  Undo_9.count = 0;
  // Undo puts this flag back as well, so undoing the first edit since a save leaves the base
  // unmodified again.
  Undo_9.modified = St().SolModified;
  if (Shown_4 == nullptr) return;
  Undo_9.solution = *Shown_4;
  const int32_t n = std::min(Entries_Tree(Shown_4), kRows);
  for (int32_t i = 0; i < n; ++i) {
    if (auto* c = static_cast<ChemicalRecord*>(Get_Tree(Shown_4, i + 1))) {
      // Filled by its own counter and not by i, so a missing node leaves no gap: if the second of
      // three is null, entries 0 and 1 hold the first and third.
      Undo_9.chemicals[Undo_9.count] = *c;
      ++Undo_9.count;
    }
  }
}

// ---- binding and the update after a change ---------------------------------------------------

void BindText(int32_t item, char* text, int capacityIndex) {
  FillEdittextField_ModDialogUt(D(), item, text, capacityIndex);
}

void BindValue(int32_t item, double* value) {
  if (DialogItem* i = Item(item)) {
    // The library call sets the variable and the procedures together. The item's present execute
    // procedure is read first and handed back, or binding a new variable would drop it.
    const DialogProc execute = i->ExecuteProc;
    FillProcField_ModDialogUt(D(), item, value, execute, nullptr);
  }
}

// Points the header fields into the shown record itself. It has to run again whenever Shown_4
// changes or its node is replaced, because the fields would otherwise keep writing into the
// previous record.
void BindSolution_15() {
  SolutionRecord* s = Shown_4;
  if (s != nullptr) {
    BindText(kName, s->Name, 79);
    BindText(kNumericName, s->NumericName, 29);
    BindValue(kValue, &s->NumericValue);
    BindValue(kPH, &s->PH);
    BindText(kPHComp, s->PHCompensation, 29);
    BindValue(kOsmol, &s->Osmolarity);
  } else {
    // With no solution the fields are bound to null, so that they do not keep pointers into a tree
    // that is about to be freed.
    for (int32_t i : {kName, kNumericName, kPHComp}) BindText(i, nullptr, -1);
    for (int32_t i : {kValue, kPH, kOsmol}) BindValue(i, nullptr);
  }
  // The index is shown as the text of a button and has no bound variable, so it is written out
  // here on each pass.
  if (DialogItem* index = Item(kIndex)) {
    index->Text[0] = 0;
    if (s != nullptr) Integer_Decode(s->Index, index->Text, 0);
  }
}

// Acts on the first row whose list chose an action; TRUE when rows may have become free.
bool RowAction_16() {
  const int32_t count = Entries_Tree(Shown_4);
  for (int32_t r = 0; r < std::min(count, kRows); ++r) {
    const uint8_t action = Actions_10[r];
    if (action == 0) continue;
    // Cleared before acting, so the same choice is not carried out a second time by the next
    // update.
    Actions_10[r] = 0;
    switch (action) {
      case 3:
        // A solution keeps at least one chemical. CreateOrDuplicate_25 gives a blank solution one
        // entry for the same reason: the row lists hang on existing rows, so an empty solution
        // would offer no way to insert one.
        if (count > 1) {
          void* chemical = Get_Tree(Shown_4, r + 1);
          Delete_Tree(Tree_2, chemical);
        } else {
          OK_Alert("The last entry cannot be deleted.");
        }
        LastSelectedItem_ModDialog = 0;
        return true;
      case 2:
        // Append ignores which row it was chosen on and does nothing once the solution has kRows
        // chemicals.
        if (count < kRows) (void)Create_Tree(Tree_2, Shown_4);
        return false;
      case 1:
        // The new chemical takes the chosen row's own position. Insert on the third row has r = 2
        // and creates position 3, so the former third chemical moves to 4.
        if (count < kRows) (void)Insert_Tree(Tree_2, Shown_4, r + 1);
        return false;
      default:
        return false;
    }
  }
  return false;
}

void ShowRows_17(bool erase) {
  const int32_t count = Entries_Tree(Shown_4);
  for (int32_t r = 0; r < kRows; ++r) {
    // Rows count from 0 and tree positions from 1, hence r + 1. Rows past the last chemical get
    // null and are unbound and hidden below.
    auto* chemical = r < count ? static_cast<ChemicalRecord*>(Get_Tree(Shown_4, r + 1)) : nullptr;
    const int32_t items[3] = {RowOp(r), RowName(r), RowVal(r)};
    if (chemical != nullptr) {
      BindText(RowName(r), chemical->Name, 29);
      BindValue(RowVal(r), &chemical->Concentration);
      for (int32_t i : items) {
        SetShown(i, true);
        SetEnabled(i, true);
      }
      continue;
    }
    // A row without a chemical must not keep a pending action, since it could fire later when the
    // row is in use again.
    Actions_10[r] = 0;
    for (int32_t i : items) {
      DialogItem* item = Item(i);
      if (item == nullptr) continue;
      // Tests the old Visible flag to learn whether the item is still on the screen, so this has
      // to come before the flag is cleared on the next line.
      if (erase && item->Visible && D()->Open) HideItem_ModDialog(D(), i);
      item->Visible = false;
      item->Enabled = false;
    }
    BindText(RowName(r), nullptr, -1);
    BindValue(RowVal(r), nullptr);
  }
}

// The update after every change: binds the shown solution, carries out a row's action (unless
// reset), shows the rows and the counts, and redraws when asked.
void Update_18(bool reset, bool redraw, bool erase) {
  if (Shown_4 == nullptr) {
    Beep_Alert();
    return;
  }
  BindSolution_15();
  // Moving to another solution passes reset, so a choice made on one solution's row is not applied
  // to the next one's. A read-only solution drops its row actions here too.
  if (reset || ReadOnly_6) {
    for (uint8_t& a : Actions_10) a = 0;
    LastSelectedItem_ModDialog = 0;
  } else if (RowAction_16()) {
    // After a delete there may be one row fewer, and the row that fell free has to be wiped from
    // the screen.
    erase = true;
  }
  // Has to follow the row action: inserting or deleting shifts the chemicals, and the rows would
  // otherwise be bound to the wrong nodes or to a deleted one.
  ShowRows_17(erase);
  if (Single_5) {
    Entries_8 = 1;
  } else {
    // A single entry has no neighbours to step to, so the tree is counted and the stepping buttons
    // are set only here. On the third of three solutions kLast is enabled (3 > 1) and kNext is not
    // (3 < 3 fails).
    Entries_8 = Entries_Tree(Root_3);
    const int32_t at = GetEntry_Tree(Shown_4);
    SetEnabled(kDelete, Entries_8 > 1);
    SetEnabled(kLast, at > 1);
    SetEnabled(kNext, at < Entries_8);
  }
  // The I/O controls' and the solution changer's lists show the base's solutions by number and
  // name: they follow every change of it at once, not only when the editor is closed.
  if (Tree_2 != nullptr && Tree_2 == SolBaseTree_SolutionDialog) RefreshSolutionLists();
  // Drawing comes last, once bindings, flags and counts agree with each other.
  if (redraw && D()->Open) Update_ModDialog(D());
}

void UpdateEntries_19() {
  DialogItem* item = Item(kEntries);
  if (item == nullptr) return;
  item->Text[0] = 0;
  // The singular is a special case; other counts, 0 included, go through the number path, as in "0
  // entries" or "12 entries".
  if (Entries_8 == 1) {
    Assign_Strings(item->Text, "1 entry");
  } else {
    Integer_Decode(Entries_8, item->Text, 0);
    Concat_Strings(item->Text, " entries");
  }
}

// ---- the items' procedures -------------------------------------------------------------------

void ShowAt_20(int32_t position) {
  auto* next = static_cast<SolutionRecord*>(Get_Tree(Root_3, position));
  // Stepping before the first or past the last solution finds no node, and the window stays as it
  // is.
  if (next == nullptr) return;
  const bool other = next != Shown_4;
  Shown_4 = next;
  // The undo copy is renewed only when the solution really changes. Showing the same one again
  // keeps the copy, so edits made so far can still be undone.
  if (other) TakeUndoCopy_14();
  Update_18(true, true, true);
}

void Next_21() { ShowAt_20(GetEntry_Tree(Shown_4) + 1); }
void Last_22() { ShowAt_20(GetEntry_Tree(Shown_4) - 1); }

// Searches by the index stored in the record, which is separate from the position in the tree. If
// two solutions carry the same index, the one placed first is returned.
SolutionRecord* FindIndex(int32_t index) {
  const int32_t n = Entries_Tree(Root_3);
  for (int32_t i = 1; i <= n; ++i) {
    auto* s = static_cast<SolutionRecord*>(Get_Tree(Root_3, i));
    if (s != nullptr && s->Index == index) return s;
  }
  return nullptr;
}

void SelectByIndex_23() {
  if (Shown_4 == nullptr) return;
  int32_t index = Shown_4->Index;
  if (!One_InputDialog("Select new Solution:", "     New solution index", &index, kInputLongInt))
    return;
  // A negative index and the index already on show end quietly. The second case also keeps the
  // undo copy from being replaced by the edited state.
  if (index < 0 || index == Shown_4->Index) return;
  SolutionRecord* found = FindIndex(index);
  if (found == nullptr) {
    OK_Alert("This index does not exists.");
    return;
  }
  Shown_4 = found;
  TakeUndoCopy_14();
  Update_18(true, true, true);
}

// The new solution's index: the shown one's plus 1, raised past the solutions that follow in
// ascending order. FALSE when the user cancelled.
bool AskNewIndex_24(int32_t& index) {
  // With solutions 1, 2, 3, 4, 8 and number 2 on show, the suggestion starts at 3, is raised to 4
  // and then 5, and the loop stops at 8, so 5 is offered. This counts on the tree being in
  // ascending index order.
  int32_t suggestion = Shown_4->Index + 1;
  const int32_t n = Entries_Tree(Root_3);
  for (int32_t i = 1; i <= n; ++i) {
    auto* s = static_cast<SolutionRecord*>(Get_Tree(Root_3, i));
    if (s == nullptr) continue;
    if (s->Index == suggestion) {
      ++suggestion;
    } else if (s->Index > suggestion) {
      break;
    }
  }
  for (;;) {
    // Reset on each round, so after a refused index the dialog offers the free suggestion again
    // and not the number that was just typed.
    index = suggestion;
    if (!One_InputDialog("Create new solution record:", "     New solution index", &index,
                         kInputLongInt) ||
        index < 0)
      return false;
    if (FindIndex(index) == nullptr) return true;
    OK_Alert("This index already exists. Try again.");
  }
}

// Both buttons share this path. The new node goes into the tree first and is filled afterwards;
// the undo copy is taken only at the end, so UNDO returns to the freshly made solution and does
// not remove it.
void CreateOrDuplicate_25(bool duplicate) {
  if (ReadOnly_6 || Shown_4 == nullptr) return;
  int32_t index = 0;
  if (!AskNewIndex_24(index)) return;
  // Keeps the tree sorted by index. A new index 5 among 1, 3, 7 stops at the third solution and is
  // inserted at position 3; if no larger index exists, it goes to the end.
  int32_t position = Entries_Tree(Root_3) + 1;
  for (int32_t i = 1; i < position; ++i) {
    auto* s = static_cast<SolutionRecord*>(Get_Tree(Root_3, i));
    if (s != nullptr && s->Index > index) {
      position = i;
      break;
    }
  }
  auto* fresh = static_cast<SolutionRecord*>(Insert_Tree(Tree_2, Root_3, position));
  if (fresh == nullptr) {
    OK_Alert("Creation of new entry failed");
    return;
  }
  // Kept both as the source of a duplicate and as the solution to return to on failure.
  SolutionRecord* previous = Shown_4;
  *fresh = SolutionRecord{};
  fresh->Index = index;
  // Starting values for a blank solution; a duplicate overwrites them with those of its source
  // below.
  fresh->PH = 7.2;
  fresh->Osmolarity = 0.3;
  St().SolModified = true;
  Shown_4 = fresh;
  bool ok = true;
  if (duplicate) {
    *fresh = *previous;
    // Copying the whole record brought the source's index along. Without this line two solutions
    // would share one index.
    fresh->Index = index;
    const int32_t n = std::min(Entries_Tree(previous), kRows);
    for (int32_t i = 1; i <= n && ok; ++i) {
      auto* chemical = static_cast<ChemicalRecord*>(Create_Tree(Tree_2, fresh));
      if (chemical == nullptr)
        ok = false;
      else
        *chemical = *static_cast<ChemicalRecord*>(Get_Tree(previous, i));
    }
  } else {
    // A blank solution starts with one empty chemical, so that it has a row whose list can insert
    // or append more.
    ok = Create_Tree(Tree_2, fresh) != nullptr;
  }
  if (!ok) {
    OK_Alert("Creation of new chem. entry failed");
    void* node = fresh;
    // A solution that did not get its chemicals is taken out again, and the previous one becomes
    // the shown one before anything else reads Shown_4.
    Delete_Tree(Tree_2, node);
    Shown_4 = previous;
    if (!duplicate) Update_18(true, true, true);
    return;
  }
  TakeUndoCopy_14();
  Update_18(true, true, true);
}

void Create_26() { CreateOrDuplicate_25(false); }
void Duplicate_27() { CreateOrDuplicate_25(true); }

void Delete_28() {
  if (ReadOnly_6 || Shown_4 == nullptr) return;
  const int32_t count = Entries_Tree(Root_3);
  // The base keeps at least one solution, so there is one to show after the deletion.
  if (count <= 1) {
    OK_Alert("Last entry cannot be deleted!");
    return;
  }
  if (!YesNo_Alert("Really delete this solution from data base?", true)) return;
  St().SolModified = true;
  // The position has to be read while the node still exists.
  const int32_t at = GetEntry_Tree(Shown_4);
  void* node = Shown_4;
  Delete_Tree(Tree_2, node);
  // The solution that followed moves into the freed position and is shown. Deleting 2 of 3 shows
  // the former third, now at 2; deleting 3 of 3 gives min(3, 2) = 2, the new last one.
  Shown_4 = static_cast<SolutionRecord*>(Get_Tree(Root_3, std::min(at, Entries_Tree(Root_3))));
  // The copy now belongs to the neighbour, so UNDO cannot bring the deleted solution back.
  TakeUndoCopy_14();
  Update_18(true, true, true);
  // The solution deleted from the base may be the one the next series is to record with.
  if (Tree_2 == SolBaseTree_SolutionDialog)
    if (const std::string refusal = qm::ChosenSolutionsRefusal(); !refusal.empty())
      WriteAlertLine_TermIO(refusal);
}

// Puts back the copy from TakeUndoCopy_14. A read-only solution is restored in place without
// touching the tree's structure; otherwise a complete replacement is built next to the old node,
// and the old one is deleted only after that has succeeded.
void DoUndo_29(bool redraw) {
  if (Shown_4 == nullptr) return;
  if (ReadOnly_6) {
    *Shown_4 = Undo_9.solution;
    const int32_t n = std::min(Entries_Tree(Shown_4), Undo_9.count);
    for (int32_t i = 0; i < n; ++i)
      *static_cast<ChemicalRecord*>(Get_Tree(Shown_4, i + 1)) = Undo_9.chemicals[i];
  } else {
    // Inserting at the shown solution's own position puts the replacement directly before it, so
    // once the old node is deleted the order is the same as before.
    auto* fresh =
        static_cast<SolutionRecord*>(Insert_Tree(Tree_2, Root_3, GetEntry_Tree(Shown_4)));
    if (fresh == nullptr) {
      OK_Alert("Error undoing Solution entry");
      return;
    }
    *fresh = Undo_9.solution;
    for (int32_t i = 0; i < Undo_9.count; ++i) {
      auto* chemical = static_cast<ChemicalRecord*>(Create_Tree(Tree_2, fresh));
      if (chemical == nullptr) {
        OK_Alert("Error undoing Chemical entry");
        // Only the unfinished replacement is removed. The edited solution is still in the tree and
        // stays on show.
        void* node = fresh;
        Delete_Tree(Tree_2, node);
        return;
      }
      *chemical = Undo_9.chemicals[i];
    }
    void* old = Shown_4;
    Delete_Tree(Tree_2, old);
    // The solution now lives at another address. The fields still point into the deleted node
    // until Update_18 binds them again.
    Shown_4 = fresh;
    St().SolModified = Undo_9.modified;
  }
  if (redraw) Update_18(true, true, true);
}

void Undo_30() { DoUndo_29(true); }

void SetTitle_31();
void ShowBaseHidden_46();
void NameChanged_47();

void Save_32() {
  (void)Save_SolutionDialog();
  Undo_9.modified = St().SolModified;
  // The file selector writes the chosen path into the settings, and the title shows that file's
  // name.
  SetTitle_31();
}

void RowChange_33() {
  // While the list is still being dragged through, the choice is not final. Acting early would
  // insert or delete for entries merely passed over.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  // Passes reset as false, which lets the action just chosen reach RowAction_16.
  Update_18(false, true, false);
}

void ExportList(uint8_t& choice, void (*run)(int32_t), int32_t item) {
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  const int32_t chosen = choice;
  // Set back to 0, the list's heading, so the list reads "Export Label" or "Export Listing" again
  // when it is redrawn and the same entry can be chosen again.
  choice = 0;
  if (chosen > 0) run(chosen);
  if (D()->Open) UpdateItem_ModDialog(D(), item);
}

void Label_34() { ExportList(LabelChoice_11, qm::solution_dialog::ExportLabel, kLabel); }
void Listing_35() { ExportList(ListChoice_12, qm::solution_dialog::ExportListing, kList); }

// ---- callbacks -----------------------------------------------------------------------------

// Before any item runs; TRUE refuses it.
bool ItemCheck_36(int32_t n) {
  DialogItem* item = Item(n);
  // An item that cannot be used at the moment is refused without a message.
  if (item == nullptr || !item->Executable || !item->Visible || !item->Enabled) return true;
  // Without a solution (no base loaded) an item would change nothing and say it had.
  if (Shown_4 == nullptr && n != kDone) {
    AlertLine("No solution is shown: the Solution Base is not loaded.");
    return true;
  }
  if (St().ExecutingProtocol || St().AcquiringSeries) {
    // During a protocol or a series the user may still look around, save and close. The export
    // lists are refused silently, and the remaining items, UNDO included, with a message.
    if (n == kDone || n == kSave || n == kIndex || n == kNext || n == kLast) return false;
    if (n == kLabel || n == kList) return true;
    AlertLine("Cannot modify: still executing or acquiring... ");
    return true;
  }
  switch (n) {
    case kDone:
    case kUndo:
    case kIndex:
    case kNext:
    case kLast:
    case kLabel:
    case kList:
      return false;
    case kSave:
      if (!St().SetupReadOnly) return false;
      AlertLine("Cannot save Solution Base: Configuration is locked.");
      return true;
    default:
      if (ReadOnly_6) {
        AlertLine("Cannot modify a stored solution record.");
        return true;
      }
      // Typed and dragged values go straight into the record through the bindings, with no
      // procedure of this window in between that could note the change. So the flag is set here,
      // before the item runs.
      St().SolModified = true;
      return false;
  }
}

void Activate_37() { DisableEditMenu_CopyToClipboard(); }

bool Close_38(int32_t) {
  // The window's own close takes the same way as DONE, so the shown solution is remembered and the
  // lists are refreshed in both cases.
  HandleDone_SolutionDialog();
  return true;
}

void ResetColors_39() { SetColors_DialogUt(D(), nullptr); }

bool Broadcast_40(int32_t message) {
  // Messages are answered with true even when the window is not open or the number is not handled
  // here.
  if (!D()->Open) return true;
  switch (message) {
    case 1:
      Update_ModDialog(D());
      break;
    case 2:
      ResetColors_39();
      Update_ModDialog(D());
      break;
    case 3:
      SetFont_DialogUt(D(), nullptr);
      Update_ModDialog(D());
      break;
    default:
      break;
  }
  return true;
}

// ---- the window's items ----------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

void Style(int32_t item, uint8_t face) {
  if (DialogItem* i = Item(item)) i->Style = face;
}
void Centre(int32_t item) {
  if (DialogItem* i = Item(item)) i->Justification = 1;
}

void Drag(int32_t item, const char* unit, double increment, double minimum, double maximum) {
  // Texts are passed with the index of their last character: " M" gives 1 and an empty unit gives
  // -1.
  FillDragField_ModDialogUt(D(), item, unit, int(std::strlen(unit)) - 1, 3, kLongRealValue, 6, 8,
                            increment, minimum, maximum, 1, false, 0);
  Centre(item);
}

void FillDialog_41() {
  Fill(kDone, kButtonItem, "Done", kNoMacro, "DONE", 360, 229, 70, 16);
  Style(kDone, kBold);
  Fill(kUndo, kButtonItem, "Undo", kNoMacro, "UNDO", 360, 205, 70, 16);
  Fill(kSave, kButtonItem, "Save", kNoMacro, "SAVE", 360, 185, 70, 16);
  Fill(kIndex, kButtonItem, "Index", kMacro, "", 20, 24, 72, 16);
  Style(kIndex, kBold);
  Fill(kCreate, kButtonItem, "Create", kNoMacro, "Create Entry", 360, 42, 70, 14);
  Fill(kDuplicate, kButtonItem, "Duplicate", kNoMacro, "Duplic. Entry", 360, 60, 70, 14);
  Fill(kDelete, kButtonItem, "Delete", kNoMacro, "Delete Entry", 360, 78, 70, 14);
  Fill(kNext, kButtonItem, "Next", kMacro, "Next Entry", 360, 96, 70, 14);
  Fill(kLast, kButtonItem, "Last", kMacro, "Prev. Entry", 360, 114, 70, 14);
  Fill(kLabel, kListItem, "Label", kNoMacro, "", 360, 138, 70, 14);
  Fill(kList, kListItem, "List", kNoMacro, "", 360, 158, 70, 14);
  Fill(kEntries, kFramedTextItem, "Entries", kNoMacro, "", 360, 24, 70, 14);
  Centre(kEntries);
  Fill(kName, kEditTextItem, "Name", kMacro, "", 94, 24, 236, 16);
  Style(kName, kBold);
  Fill(kNumericName, kEditTextItem, "NumericName", kMacro, "", 94, 46, 186, 14);
  Fill(kValue, kDragItem, "Value", kMacro, "", 282, 46, 48, 14);
  Drag(kValue, "", 1e-12, 0, 1e12);
  Fill(kPH, kDragItem, "pH", kMacro, "", 52, 64, 40, 14);
  Drag(kPH, "", 1e-6, -2, 16);
  Fill(kPHComp, kEditTextItem, "pHComp", kMacro, "", 94, 64, 140, 14);
  Fill(kOsmol, kDragItem, "Osmol", kMacro, "", 282, 64, 48, 14);
  Drag(kOsmol, "", 1e-12, -2, 1e12);
  Fill(kNumericNameH, kTextItem, "NumericNameH", kNoMacro, "Numeric Name", 20, 46, 72, 14);
  Fill(kPHH, kTextItem, "pHH", kNoMacro, "pH", 20, 64, 30, 14);
  Fill(kOsmolH, kTextItem, "OsmolH", kNoMacro, "Osmol.", 240, 64, 40, 14);
  Fill(kIndexH, kTextItem, "IndexH", kNoMacro, "Index", 20, 90, 30, 14);
  Fill(kIngredient, kTextItem, "Ingredient", kNoMacro, "Ingredient", 55, 90, 200, 14);
  Fill(kConc, kTextItem, "Conc", kNoMacro, "Conc.", 260, 90, 70, 14);
  for (int32_t r = 0; r < kRows; ++r) {
    const std::string row = "Chem" + std::to_string(r);
    // Rows are 16 apart starting at 106, so row 11 lies at 282, just inside the window height of
    // 292. More rows would need a higher window.
    const int16_t bottom = int16_t(106 + 16 * r);
    Fill(RowOp(r), kListItem, row + "Op", kMacro, "", 20, bottom, 30, 14);
    Centre(RowOp(r));
    Fill(RowName(r), kEditTextItem, row + "Name", kMacro, "", 55, bottom, 200, 14);
    Fill(RowVal(r), kDragItem, row + "Val", kMacro, "", 260, bottom, 70, 14);
    Drag(RowVal(r), " M", 1e-12, -2, 1e12);
  }
  SetColors_DialogUt(D(), nullptr);
}

void AddEntries(int32_t item, std::initializer_list<std::string_view> entries) {
  for (std::string_view e : entries)
    AddListItem_ModDialogUt(D(), item, qm::ViewText(e), qm::ViewHigh(e));
}

void CreateLists_42() {
  CreateMenuList_ModDialogUt(D(), kLabel, "");
  // The first entry is the heading, so the choices count from 1: here 3 is Igor Text and 4 is
  // Notebook. The listing below has no Igor entry, which makes its Notebook 3. ExportLabel and
  // ExportListing receive these numbers, so changing the order here changes what they are asked to
  // do.
  AddEntries(kLabel, {"Export Label", "ASCII File", "Printer", "Igor Text", "Notebook"});
  CreateMenuList_ModDialogUt(D(), kList, "");
  AddEntries(kList, {"Export Listing", "ASCII File", "Printer", "Notebook"});
  for (int32_t r = 0; r < kRows; ++r) {
    CreateMenuList_ModDialogUt(D(), RowOp(r), "");
    // The row list's heading is the row number counted from 1, although the item names count from
    // 0: the item "Chem0Op" shows "1".
    AddEntries(RowOp(r), {std::to_string(r + 1), "Insert", "Append", "Delete"});
  }
}

void Bind(int32_t item, void* variable, DialogProc execute, DialogProc update = nullptr) {
  FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void FillProcs_43() {
  // Return makes DONE the default button while the window is in front.
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, true, true);
  Bind(kDone, nullptr, HandleDone_SolutionDialog);
  Bind(kUndo, nullptr, Undo_30);
  Bind(kSave, nullptr, Save_32);
  Bind(kIndex, nullptr, SelectByIndex_23);
  Bind(kCreate, nullptr, Create_26);
  Bind(kDuplicate, nullptr, Duplicate_27);
  Bind(kDelete, nullptr, Delete_28);
  Bind(kNext, nullptr, Next_21);
  Bind(kLast, nullptr, Last_22);
  Bind(kLabel, &LabelChoice_11, Label_34);
  Bind(kList, &ListChoice_12, Listing_35);
  Bind(kEntries, nullptr, nullptr, UpdateEntries_19);
  // Set directly because the name's text is bound separately by BindText; going through Bind would
  // also set the item's variable.
  if (DialogItem* name = Item(kName)) name->ExecuteProc = NameChanged_47;
  for (int32_t r = 0; r < kRows; ++r) Bind(RowOp(r), &Actions_10[r], RowChange_33);
  BindSolution_15();
  ShowRows_17(false);
  // Only the callbacks this window needs are replaced; the others are passed back as they stand,
  // since the call sets the whole group.
  SetProcs_ModDialog(D(), ItemCheck_36, D()->Procs.Resize, Activate_37, D()->Procs.Deactivate,
                     D()->Procs.BeforeEvent, D()->Procs.NotProcessed, D()->Procs.AfterEvent,
                     D()->Procs.PrepareUpdate, Close_38, Broadcast_40, D()->Procs.ExecuteCheck);
}

// The title: the given one, " (read only)", ": " and the base file's name as the Part of the
// window that shows all solutions of a tree while a base path is configured.
void SetTitle_31() {
  // For a read-only base titled "Solution Base" and stored in a file named Lab.sol, the result is
  // "Solution Base (read only): Lab".
  std::string title(Title_7, strnlen(Title_7, sizeof Title_7));
  if (ReadOnly_6) title += " (read only)";
  const bool withBase = !Single_5 && Settings_Setup.SolBaseFile[0] != 0;
  if (withBase) {
    title += ": ";
    char name[257] = {};
    ExtractNameFromPath_IOBase(Settings_Setup.SolBaseFile, 255, name, 256);
    StripExtension_IOBase(name);
    title += name;
  }
  if (D()->Open) SetTitle_ModDialog(D(), qm::ViewText(title), qm::ViewHigh(title));
}

// A solution is still a child of the base root.
bool InBase(const SolutionRecord* solution) {
  // Compares addresses and does not read through the given pointer, so it can be asked about a
  // solution that may have been deleted.
  const int32_t n = Entries_Tree(SolBaseRoot_SolutionDialog);
  for (int32_t i = 1; i <= n; ++i)
    if (Get_Tree(SolBaseRoot_SolutionDialog, i) == solution) return true;
  return false;
}

// Lets go of what the window shows and hides it.
void Detach_44() {
  // The pointers are cleared first because BindSolution_15 and ShowRows_17 read Shown_4: with it
  // null they unhook the fields from the records.
  Tree_2 = nullptr;
  Root_3 = nullptr;
  Shown_4 = nullptr;
  Undo_9.count = 0;
  if (!D()->Open) return;
  BindSolution_15();
  ShowRows_17(false);
  Hide_ModDialog(D());
}

}  // namespace

// ---- the module ------------------------------------------------------------------------------

void Body_SolutionDialog() {}

void InitModule_SolutionDialog() {
  ExportFile_13[0] = 0;
  qm::solution_dialog::PrintFont() = 0;
  qm::solution_dialog::PrintSize() = 11;
  SolBaseTree_SolutionDialog = nullptr;
  SolBaseRoot_SolutionDialog = nullptr;
  SolBaseSol_SolutionDialog = nullptr;
  Entries_8 = 0;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : Items_1) i = nullptr;
  Tree_2 = nullptr;
  Root_3 = nullptr;
  Shown_4 = nullptr;
  Single_5 = false;
  ReadOnly_6 = false;
  Title_7[0] = 0;
  Undo_9 = UndoCopy{};
  for (uint8_t& a : Actions_10) a = 0;
  LabelChoice_11 = 0;
  ListChoice_12 = 0;
}

bool Initialize_SolutionDialog() {
  qm::solution_dialog::PrintFont() = Paladino_Graphics;
  const SettingsRecord& s = Settings_Setup;
  // A font size of zero or less in the settings is replaced by 12.
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 12;
  if (!InitializeRecord_ModDialogUt(D(), Items_1, true, true, "Solution Base", "Solution",
                                    s.DialogFont, size, kSlots, s.SolLeft,
                                    int16_t(s.SolTop + kHeight), kWidth, kHeight, kVersion)) {
    OK_Alert("Cannot setup SolutionDialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_41, CreateLists_42, true, true, false, false,
                            false, "Solution")) {
    Shutdown_ModDialog(D());
    OK_Alert("Cannot initialize SolutionDialog");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  // The procedures are filled in with this window as the library's current dialog; the previous
  // one is put back right after, so the caller's dialog stays current.
  DialogPtr_ModDialog = D();
  FillProcs_43();
  DialogPtr_ModDialog = previous;
  CheckAllValues_ModDialogUt(D());
  StoreAndAlert_ModDialog(D(), "Solution");
  ShowBaseHidden_46();
  return true;
}

void Shutdown_SolutionDialog() {
  Shutdown_ModDialog(D());
  Tree_2 = nullptr;
  Root_3 = nullptr;
  Shown_4 = nullptr;
}

namespace {

// What the window shows from now on, without bringing it to the front.
void Show_45(const char* title, int high, TreePtr tree, SolutionRecord* solution,
             bool singleEntry, bool readOnly) {
  Tree_2 = tree;
  Root_3 = GetRoot_Tree(tree);
  Shown_4 = solution;
  Single_5 = singleEntry;
  ReadOnly_6 = readOnly;
  Undo_9.count = 0;
  Assign_Strings(Title_7, 80, title, high);
  SetTitle_31();
  if (D()->Open) {
    for (int32_t r = 0; r < kRows; ++r) Bind(RowOp(r), &Actions_10[r], RowChange_33);
  }
  // Runs without drawing because the visibility flags are set only below. The caller draws
  // afterwards if it wants the window in front.
  Update_18(true, false, false);
  for (int32_t i : {kEntries, kNext, kLast, kLabel, kList}) SetShown(i, !singleEntry);
  // Items that change or store the whole base need both a full tree and write permission; a single
  // entry or a read-only tree hides them.
  for (int32_t i : {kCreate, kDuplicate, kDelete, kSave}) SetShown(i, !singleEntry && !readOnly);
  SetShown(kUndo, !readOnly);
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t entry = 2; entry <= 4; ++entry)
      EnableItemInList_ModDialogUt(D(), RowOp(r), entry, !readOnly);
  // Taken last, so UNDO goes back to the solution as it was when it came on show.
  TakeUndoCopy_14();
}

// The window shows the base whenever it shows nothing else: before it is first opened and
// after the data file whose solutions it showed was closed. Hidden, its items then answer and
// change the base's solution, as every other window's items answer while it is hidden, and
// opening it later shows that solution.
void ShowBaseHidden_46() {
  // Gives way to anything already on show, so it can be called after loading or closing without
  // disturbing an open editor.
  if (Tree_2 != nullptr || SolBaseTree_SolutionDialog == nullptr) return;
  auto* first = static_cast<SolutionRecord*>(Get_Tree(SolBaseRoot_SolutionDialog, 1));
  if (first == nullptr) return;
  constexpr std::string_view title = "Solution Base";
  Show_45(qm::ViewText(title), qm::ViewHigh(title), SolBaseTree_SolutionDialog, first, false,
          St().SolReadOnly);
}

// A renamed solution of the base is renamed in the lists at once.
void NameChanged_47() {
  if (Tree_2 != nullptr && Tree_2 == SolBaseTree_SolutionDialog) RefreshSolutionLists();
}

}  // namespace

void EditSolution_SolutionDialog(const char* title, int high, TreePtr tree,
                                 SolutionRecord* solution, bool singleEntry, bool readOnly) {
  // Without a tree or a solution the window keeps what it showed before.
  if (tree == nullptr || solution == nullptr) return;
  Show_45(title, high, tree, solution, singleEntry, readOnly);
  if (!D()->Open) return;
  if (!BringToFront_ModDialog(D())) {
    OK_Alert("BringToFront failed!");
    return;
  }
  Update_ModDialog(D());
}

void Edit_SolutionDialog() {
  if (Entries_Tree(SolBaseRoot_SolutionDialog) == 0) {
    OK_Alert("Solution Base is empty!");
    return;
  }
  // The solution the hidden window shows (a partner may have stepped it), else the one shown
  // when it was closed, else the first.
  SolutionRecord* solution = Tree_2 == SolBaseTree_SolutionDialog && Shown_4 != nullptr &&
                                     InBase(Shown_4)
                                 ? Shown_4
                                 : SolBaseSol_SolutionDialog;
  if (solution == nullptr || !InBase(solution))
    solution = static_cast<SolutionRecord*>(Get_Tree(SolBaseRoot_SolutionDialog, 1));
  EditSolution_SolutionDialog("Solution Base", SolBaseTree_SolutionDialog, solution, false,
                              St().SolReadOnly);
}

// Serves DONE and the window's close. For the base it remembers the shown solution, which
// Edit_SolutionDialog falls back on at the next opening.
void HandleDone_SolutionDialog() {
  if (Single_5) {
    DoUndo_29(false);
  } else {
    if (Tree_2 != nullptr && Tree_2 == SolBaseTree_SolutionDialog) SolBaseSol_SolutionDialog = Shown_4;
    RefreshSolutionLists();
  }
  Hide_ModDialog(D());
}

// ---- the solution base ---------------------------------------------------------------------

bool Save_SolutionDialog() {
  // A read-only base counts as a failed save, while having no base loaded counts as success, since
  // there is nothing to store.
  if (St().SolReadOnly) return false;
  if (SolBaseTree_SolutionDialog == nullptr) return true;
  // This is the settings' own buffer and not a copy: a file chosen in the selector becomes the
  // configured base path at once, even if storing then fails.
  char* path = Settings_Setup.SolBaseFile;
  // The base's file is never one of the open data set's files or another file the program
  // holds, under any spelling or through a link (refused before anything is asked); its own
  // file it is written to under any of its names.
  if (!SelectFile_FileIO(path, 255, "Sol file", ".sol", 0, false, &qm::kSolutionBaseWriter))
    return false;
  const std::string chosen(path, strnlen(path, 256));
  // Another program sharing the file may have saved solutions there since it was loaded here.
  if (!qm::ReconcileSolutionBase(chosen)) return false;
  if (Store_TreeFiles(path, 255, nullptr, SolBaseTree_SolutionDialog, true) != 0) {
    std::string message = "Error storing Solution Base '" + std::string(path) + "'";
    // The alert text is cut to 127 characters, as a long path could exceed that.
    if (message.size() > 127) message.resize(127);
    OK_Alert(message);
    return false;
  }
  // Cleared only after the store has succeeded; a cancelled or failed save leaves the base marked
  // as modified.
  St().SolModified = false;
  qm::RememberSolutionBaseFile(chosen);
  return true;
}

// Frees the base without asking about unsaved changes, so a caller that wants them kept has to
// save first. The three base pointers are cleared together, because the root and the remembered
// solution lie inside the freed tree.
void ShutdownSolBase_SolutionDialog() {
  // An editor showing the base lets go of it first.
  if (Tree_2 != nullptr && Tree_2 == SolBaseTree_SolutionDialog) Detach_44();
  if (SolBaseTree_SolutionDialog != nullptr) Shutdown_Tree(SolBaseTree_SolutionDialog);
  SolBaseTree_SolutionDialog = nullptr;
  SolBaseRoot_SolutionDialog = nullptr;
  SolBaseSol_SolutionDialog = nullptr;
  Entries_8 = 0;
}

namespace qm::solution_dialog {

void DataFileClosed() {
  // If the window shows the base or nothing, closing a data file does not concern it.
  if (Tree_2 == nullptr || Tree_2 == SolBaseTree_SolutionDialog) return;
  Detach_44();
  ShowBaseHidden_46();
}

void BaseLoaded() { ShowBaseHidden_46(); }

// For changes made to the base from outside this window. The lists are refreshed even when the
// editor shows another tree, and the undo copy is renewed so that UNDO does not wipe out the
// outside change.
void BaseChanged() {
  RefreshSolutionLists();
  if (Tree_2 == nullptr || Tree_2 != SolBaseTree_SolutionDialog || Shown_4 == nullptr) return;
  TakeUndoCopy_14();
  Update_18(true, true, true);
}

TreePtr EditedTree() { return Tree_2; }
SolutionRecord* Shown() { return Shown_4; }
bool SingleEntry() { return Single_5; }
bool ReadOnly() { return ReadOnly_6; }
int32_t EntryCount() { return Entries_8; }
// Row numbers outside the table are clamped to its ends: with twelve rows, -1 gives row 0 and 50
// gives row 11.
uint8_t& RowAction(int32_t row) { return Actions_10[std::clamp(row, 0, kRows - 1)]; }
char* ExportFileName() { return ExportFile_13; }
// Returns a reference, so callers can set the value through it; Initialize_SolutionDialog sets the
// starting font this way.
int32_t& PrintFont() { return PrintFont_45; }
int32_t& PrintSize() { return PrintSize_46; }

}  // namespace qm::solution_dialog
