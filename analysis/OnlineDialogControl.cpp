// The online control modes, the pool assigned to the data file, its three buttons and the
// protocol's Analysis event.
#include <cstring>
#include <string>

#include "Alert.h"
#include "LogUtil.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineEntries.h"
#include "OnlineFill.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "PgfDialog.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

using namespace qm::online;

// Switches the analysis window between the analysis pool and the pool of the open data file. The
// pool, root, method and function in use are shared globals: a mode switch repoints them through
// UsePool, looks the active method up again in the new pool, lets MakeSureMethodAndFunction fill
// what is missing and ends in ActivateAnalysis, which brings the method into view.
// StartOnlineControl has to run first, because it records the analysis pool that later switches
// return to. Series and methods are linked only by name, so copying, cleaning and duplicating all
// work through case-insensitive name lookups.
uint8_t qm::online::ControlPosition = 0;

namespace {

std::string Text(const char* s, int high) { return qm::dialog::Text(s, high); }

// Returns a reference into the settings, so assigning to Mode() changes the stored setting itself;
// there is no second copy to keep in step.
int8_t& Mode() { return Settings_Setup.OnlineControl; }

TreeHandle* Data() { return State_StimBase.CurrTree; }
// Null both when no data file is open and when the file has no such tree; callers test for null
// instead of checking the two cases.
TreePtr AssignedPool() { return Data() ? Data()->OnlinePlotTree : nullptr; }
// Gives the root only while the tree exists, so a root is not handed out without its pool.
AnalysisRootRecord* AssignedRoot() {
  return Data() && Data()->OnlinePlotTree ? static_cast<AnalysisRootRecord*>(Data()->OnlinePlotRoot)
                                          : nullptr;
}

// Positions count from 1. A null root gives null, which lets callers chain lookups without testing
// the root first.
AnalysisMethodRecord* MethodAt(void* root, int32_t n) {
  return root ? static_cast<AnalysisMethodRecord*>(Get_Tree(root, n)) : nullptr;
}

// 0 means no active method. Callers about to activate turn 0 into 1.
int32_t ActiveIndex() { return OnlineMethod_OnlineBase ? GetEntry_Tree(OnlineMethod_OnlineBase) : 0; }

void Log(const std::string& line) { WriteToLog_LogUtil(line); }

void ShowAlert(const char* text) { OK_Alert(text, int(std::strlen(text))); }

// Activates method n (from 1) of the pool in use: the method list scrolls so that the slot
// shows it.
void ActivateAnalysis(int32_t n, bool force) {
  WriteToLogInt_LogUtil("OnlineDialog.ActivateAnalysis Index", n);
  int32_t offset = MethodScrollOffset_OnlineBase;
  // A method above the visible slots is brought to slot 2, so its predecessor stays in view: n = 3
  // with offset 4 gives offset 1 and slot 2. For n = 1 the offset would be -1, which the clamp
  // below turns into 0, giving slot 1.
  if (n - offset < 1) offset = n - 2;
  // Only slots 1 to 3 are used. A method below them lands in the last one: n = 5 with offset 0
  // gives offset 2 and slot 3.
  if (n - offset >= 4) offset = n - 3;
  if (offset < 0) offset = 0;
  const int32_t slot = n - offset;
  const bool changed = offset != MethodScrollOffset_OnlineBase || slot != ActiveMethodIndex_OnlineBase;
  MethodScrollOffset_OnlineBase = offset;
  ActiveMethodIndex_OnlineBase = slot;
  // When neither offset nor slot moved, the refresh is skipped. Callers pass force when the pool
  // or its contents changed, since the same slot may then stand for another method.
  if (force || changed) SetOnline_OnlineProcs();
}

// The placeholder method of a new data file: the only method, named by no stimulation.
bool DeleteFirstUnassigned(TreePtr pool, void* root) {
  // Two or more methods mean the pool is already in real use, so nothing is deleted.
  if (!pool || !root || Entries_Tree(root) != 1) return false;
  void* method = Get_Tree(root, 1);
  StimulationRecord* stim = nullptr;
  if (MethodInStimTree_OnlineDialog(static_cast<AnalysisMethodRecord*>(method)->Name, 31, stim))
    return false;
  // The shared pointers are cleared before the node is deleted, otherwise they would refer to a
  // deleted record. The caller then has to choose a new active method.
  if (method == OnlineMethod_OnlineBase) {
    OnlineMethod_OnlineBase = nullptr;
    OnlineFunction_OnlineBase = nullptr;
  }
  Cancel_OnlineEntries(static_cast<AnalysisMethodRecord*>(method));
  Delete_Tree(pool, method);
  return true;
}

// A method with a function in the pool in use, the first function active.
void MakeSureMethodAndFunction() {
  TreePtr pool = OnlinePool_OnlineBase;
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  if (!pool || !root) return;
  // An active method is kept; only a missing one is replaced by the first of the root, which is
  // created with defaults when the root is empty. If creation fails, the function returns with the
  // pointers as they are.
  if (!OnlineMethod_OnlineBase) {
    if (Entries_Tree(root) == 0) {
      void* m = Create_Tree(pool, root);
      if (!m) return;
      FillDefaultMethod_OnlineProcs(root, m);
    }
    OnlineMethod_OnlineBase = MethodAt(root, 1);
  }
  if (Entries_Tree(OnlineMethod_OnlineBase) == 0) {
    void* f = Create_Tree(pool, OnlineMethod_OnlineBase);
    if (!f) return;
    FillDefaultFunction_OnlineProcs(f, 7);
  }
  // The function is reset to the first even when another one was active, so calling this also
  // drops the user's function choice.
  OnlineFunction_OnlineBase = static_cast<AnalysisFunctionRecord*>(Get_Tree(OnlineMethod_OnlineBase, 1));
}

// A new data file's pool takes the analysis pool's graph windows once.
bool CopyGraphWindows() {
  AnalysisRootRecord* assigned = AssignedRoot();
  AnalysisRootRecord* master = MasterRoot_OnlineBase;
  // WindowsAssigned works as a latch: once set in the data file's root, its own graph windows are
  // no longer overwritten. An analysis pool that has no windows assigned yet is not copied, so the
  // latch stays open for a later call.
  if (!assigned || !master || assigned == master || assigned->WindowsAssigned ||
      !master->WindowsAssigned)
    return false;
  std::memcpy(assigned->GraphWindow, master->GraphWindow, sizeof assigned->GraphWindow);
  assigned->WindowsAssigned = true;
  return true;
}

// Leaves method and function null, because the old ones belong to the other pool. A caller that
// still needs the previous method must keep its name or pointer beforehand and set a new method
// afterwards.
void UsePool(TreePtr pool, AnalysisRootRecord* root) {
  Cancel_OnlineEntries(nullptr);
  OnlinePool_OnlineBase = pool;
  OnlineRoot_OnlineBase = root;
  OnlineMethod_OnlineBase = nullptr;
  OnlineFunction_OnlineBase = nullptr;
}

// The exception is compared by address, not by name, so a second method bearing the same name as
// the excepted one is still found.
bool MethodExists(void* root, const char* name, int high, const AnalysisMethodRecord* except) {
  for (int32_t i = 1; root && i <= Entries_Tree(root); ++i) {
    AnalysisMethodRecord* m = MethodAt(root, i);
    if (m != except && EqualCap_Strings(m->Name, 31, name, high)) return true;
  }
  return false;
}

// Copies the method as the last method of the root; the copy, nil when it failed.
AnalysisMethodRecord* CopyMethod(TreePtr pool, void* root, AnalysisMethodRecord* method,
                                 int32_t position = 0) {
  if (!pool || !root || !method) return nullptr;
  // Zero or less means append: with two methods in the root the copy goes to position 3. The copy
  // is then read back from that same position.
  if (position <= 0) position = Entries_Tree(root) + 1;
  if (!Copy_Tree(pool, method, root, position)) return nullptr;
  auto* copy = MethodAt(root, position);
  if (copy) copy->Expanded = 0;
  return copy;
}

StimulationRecord* SelectedStimulation() {
  TreeHandle* t = Data();
  // Both a series and its stimulation must be current; otherwise the pool buttons have no target
  // and report that.
  if (!t || !t->CurrSeries || !t->CurrStim) return nullptr;
  return static_cast<StimulationRecord*>(t->CurrStim);
}

void SetStimulationName(StimulationRecord* stim, const char* name) {
  // The whole field is cleared first, so a shorter name leaves no characters of a longer one
  // behind it.
  std::memset(stim->AnalysisName, 0, sizeof stim->AnalysisName);
  Assign_Strings(stim->AnalysisName, 31, name, 31);
}

}  // namespace

// ---- looking methods up ------------------------------------------------------------------------

void NameToMethod_OnlineDialog(const char* name, int high, void* root,
                               AnalysisMethodRecord*& method, int32_t& index) {
  // Both results are reset before any early return, so callers can test them without initialising.
  // An empty name finds nothing, even if a method has an empty name.
  method = nullptr;
  index = 0;
  if (!name || !root || name[0] == '\0') return;
  WriteToLogString_LogUtil("OnlineDialog.NameToMethod", Text(name, high));
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    WriteToLogInt_LogUtil("   Analysis Index", i);
    AnalysisMethodRecord* m = MethodAt(root, i);
    WriteToLogString_LogUtil("   EntryName", Text(m->Name, 31));
    if (EqualCap_Strings(m->Name, 31, name, high)) {
      method = m;
      index = i;
      return;
    }
  }
  Log("  Method = NIL -> RETURN with Analysis Index 0");
}

// Searches the root in use, which in mode 2 is the data file's and otherwise the analysis pool's.
// SelectAnalysis_OnlineDialog searches the same root.
bool AnalysisFound_OnlineDialog(const char* name, int high) {
  Log("OnlineDialog.GetAnalysisIndex");
  AnalysisMethodRecord* m = nullptr;
  int32_t index = 0;
  NameToMethod_OnlineDialog(name, high, OnlineRoot_OnlineBase, m, index);
  return m != nullptr;
}

bool SelectAnalysis_OnlineDialog(const char* name, int high) {
  if (!name || name[0] == '\0' || !OnlineMethod_OnlineBase) return false;
  // When the active method already bears the name, the search and the scrolling are skipped, and a
  // later method of the same name is not considered.
  if (EqualCap_Strings(OnlineMethod_OnlineBase->Name, 31, name, high)) return true;
  Log("OnlineDialog.GetAnalysisIndex");
  AnalysisMethodRecord* m = nullptr;
  int32_t index = 0;
  NameToMethod_OnlineDialog(name, high, OnlineRoot_OnlineBase, m, index);
  if (!m) return false;
  ActivateAnalysis(index, false);
  return true;
}

bool MethodInStimTree_OnlineDialog(const char* name, int high, StimulationRecord*& stimulation) {
  stimulation = nullptr;
  TreeHandle* t = Data();
  if (!t || !t->StimRoot || !name || name[0] == '\0') return false;
  for (int32_t i = 1; i <= Entries_Tree(t->StimRoot); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(t->StimRoot, i));
    // Stimulations that name no analysis are passed over; the first match in tree order is
    // returned.
    if (s->AnalysisName[0] != '\0' && EqualCap_Strings(s->AnalysisName, 31, name, high)) {
      stimulation = s;
      return true;
    }
  }
  return false;
}

// ---- the modes ---------------------------------------------------------------------------------

void qm::online::ShowPoolButtons() {
  // Both conditions are needed: mode 2 alone is not enough when the assigned pool is switched off.
  // The two button groups are shown in turn, never together.
  const bool assigned = Mode() == 2 && UseAssignedPool_OnlineBase;
  for (int32_t i : {kAssign, kDuplicate, kCopyToPool}) HideShow_OnlineFill(i, assigned);
  for (int32_t i : {kLoad, kSave, kMerge, kDelete}) HideShow_OnlineFill(i, !assigned);
  if (DialogItem* title = qm::dialog::ItemOf(&Dialog_OnlineDialog, kOABack)) {
    std::memset(title->Text, 0, sizeof title->Text);
    Assign_Strings(title->Text, assigned ? "Analysis Methods:  Assigned Pool"
                                         : "Analysis Methods:  Analysis Pool");
  }
}

// Translates the mode into a popup position. With the assigned pool the two are equal; without it
// mode 2 has no entry and "none" moves up, so mode 3 is shown at position 2 and mode 1 at position
// 1. ControlChosen makes the reverse step.
void qm::online::ShowControl() {
  const int32_t mode = Mode();
  if (UseAssignedPool_OnlineBase)
    ControlPosition = uint8_t(mode >= 0 && mode <= 3 ? mode : 1);
  else
    ControlPosition = uint8_t(mode == 3 ? 2 : mode == 1 ? 1 : 0);
}

void qm::online::ControlChosen() {
  // The choice is acted on only once the selection is finished, so moving through the popup does
  // not switch pools.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  int32_t mode = ControlPosition;
  if (!UseAssignedPool_OnlineBase && mode == 2) mode = 3;
  SwitchOnlineControl_OnlineDialog(mode);
  // Shown again because the switch can be refused; the popup then returns to the mode still in
  // force.
  ShowControl();
}

// Pools change only when mode 2 is entered or left; a change among 0, 1 and 3 keeps the pool and
// active method and updates just the mode. If the target pool is missing, it returns before
// anything changed.
void SwitchOnlineControl_OnlineDialog(int32_t m) {
  const int32_t current = Mode();
  if (m == current) return;
  Log("OnlineDialog.SwitchOnlineControl");
  // An out-of-range mode becomes 1, which may be the current one, hence the second comparison
  // below.
  if (m > 3) m = 1;
  if (m == current) return;
  bool switched = false;
  if (m != 2 && current == 2) {
    if (!MasterPool_OnlineBase) {
      ShowAlert("OnlineControl: cannot switch - target is NIL");
      return;
    }
    MasterMethod_OnlineBase = ActiveIndex();
    // The name is copied before UsePool, which clears the active method. It is then used to find
    // the counterpart in the analysis pool.
    char name[32] = {};
    if (OnlineMethod_OnlineBase) Assign_Strings(name, OnlineMethod_OnlineBase->Name);
    UsePool(MasterPool_OnlineBase, MasterRoot_OnlineBase);
    AnalysisMethodRecord* found = nullptr;
    int32_t index = 0;
    NameToMethod_OnlineDialog(name, 31, OnlineRoot_OnlineBase, found, index);
    OnlineMethod_OnlineBase = found ? found : MethodAt(OnlineRoot_OnlineBase, MasterMethod_OnlineBase);
    switched = true;
    Log("    (1) tree_switched = TRUE");
  } else if (m == 2) {
    if (!AssignedPool() || !AssignedRoot()) {
      ShowAlert("OnlineControl: cannot switch - target is NIL");
      return;
    }
    MasterMethod_OnlineBase = ActiveIndex();
    // Kept across UsePool, which clears only the shared pointer. The record itself lives on in the
    // analysis pool and serves as the source of the copy.
    AnalysisMethodRecord* previous = OnlineMethod_OnlineBase;
    UsePool(AssignedPool(), AssignedRoot());
    AnalysisMethodRecord* found = nullptr;
    int32_t index = 0;
    if (previous) NameToMethod_OnlineDialog(previous->Name, 31, OnlineRoot_OnlineBase, found, index);
    if (!found) {
      // The placeholder goes before the copy is made: with a real method added, the root would
      // have two entries and the placeholder would no longer be recognised.
      DeleteFirstUnassigned(OnlinePool_OnlineBase, OnlineRoot_OnlineBase);
      found = CopyMethod(OnlinePool_OnlineBase, OnlineRoot_OnlineBase, previous);
      if (!found) {
        WriteAlertLine_TermIO("Method failed to be copied to data tree.");
        found = MethodAt(OnlineRoot_OnlineBase, 1);
      }
    }
    OnlineMethod_OnlineBase = found;
    switched = true;
    Log("    (2) tree_switched = TRUE");
    if (CopyGraphWindows()) Log("    (3) tree_switched = TRUE");
  }
  // Runs before the mode is stored and the slots are set, so that ActivateAnalysis has a method to
  // show. After a switch it also supplies the active function, which UsePool cleared.
  MakeSureMethodAndFunction();
  Mode() = int8_t(m);
  ShowPoolButtons();
  ShowControl();
  ActivateAnalysis(ActiveIndex() > 0 ? ActiveIndex() : 1, switched);
  if (!Dialog_OnlineDialog.Open) return;
  if (switched)
    Update_ModDialog(&Dialog_OnlineDialog);
  else
    UpdateItem_ModDialog(&Dialog_OnlineDialog, kOnlineControl);
}

void qm::online::StartOnlineControl() {
  Log("OnlineDialog.InitializeOnlineControl");
  // The pool in use at this moment is taken as the analysis pool, so this must precede the UsePool
  // call below. Taken later, it would record the data file's pool, and leaving mode 2 would lead
  // back there.
  MasterPool_OnlineBase = OnlinePool_OnlineBase;
  MasterRoot_OnlineBase = OnlineRoot_OnlineBase;
  MasterMethod_OnlineBase = ActiveIndex();
  // The stored setting may hold any byte; values outside 0 to 3 are corrected in the settings
  // themselves.
  if (Mode() > 3 || Mode() < 0) Mode() = 1;
  if (Mode() == 2 && AssignedPool() && AssignedRoot()) {
    UsePool(AssignedPool(), AssignedRoot());
    OnlineMethod_OnlineBase = MethodAt(OnlineRoot_OnlineBase, 1);
    CopyGraphWindows();
  }
  MakeSureMethodAndFunction();
  ShowPoolButtons();
  ShowControl();
  // The pool in use may have changed above, or got its first method: the slots show it, kept
  // where they were when they already show the active method.
  const int32_t active = ActiveIndex();
  // Scroll offset plus slot is the method's position: offset 2 and slot 3 stand for method 5. If
  // that is already the active one, a refresh is enough and the scrolling stays.
  if (active > 0 && active == MethodScrollOffset_OnlineBase + ActiveMethodIndex_OnlineBase)
    SetOnline_OnlineProcs();
  else
    ActivateAnalysis(active > 0 ? active : 1, true);
}

void ResetOnlineControl_OnlineDialog() {
  Log("OnlineDialog.ResetOnlineControl");
  TreePtr pool = AssignedPool();
  AnalysisRootRecord* root = AssignedRoot();
  if (pool && root) {
    // The pool is given a first method and function in every mode, not only in mode 2, so a later
    // switch to it does not meet an empty tree.
    if (Entries_Tree(root) == 0)
      if (void* m = Create_Tree(pool, root)) FillDefaultMethod_OnlineProcs(root, m);
    if (AnalysisMethodRecord* first = MethodAt(root, 1); first && Entries_Tree(first) == 0)
      if (void* f = Create_Tree(pool, first)) FillDefaultFunction_OnlineProcs(f, 7);
  }
  // Outside mode 2 the window works on the analysis pool, which opening or closing a data file
  // does not replace.
  if (Mode() != 2) return;
  if (pool && root) {
    UsePool(pool, root);
    OnlineMethod_OnlineBase = MethodAt(root, 1);
    CopyGraphWindows();
  } else {
    // With the data file's pool gone, the window falls back to the analysis pool while the mode
    // stays 2. The remembered method position is tried first, then the first method.
    UsePool(MasterPool_OnlineBase, MasterRoot_OnlineBase);
    OnlineMethod_OnlineBase = MethodAt(OnlineRoot_OnlineBase, MasterMethod_OnlineBase);
    if (!OnlineMethod_OnlineBase) OnlineMethod_OnlineBase = MethodAt(OnlineRoot_OnlineBase, 1);
  }
  if (OnlineMethod_OnlineBase && Entries_Tree(OnlineMethod_OnlineBase) > 0)
    OnlineFunction_OnlineBase = static_cast<AnalysisFunctionRecord*>(Get_Tree(OnlineMethod_OnlineBase, 1));
  ActivateAnalysis(ActiveIndex() > 0 ? ActiveIndex() : 1, true);
}

void CleanAssignedPool_OnlineDialog() {
  Log("OnlineDialog.CleanAssignedPool");
  TreePtr pool = AssignedPool();
  AnalysisRootRecord* root = AssignedRoot();
  if (!pool || !root || Entries_Tree(root) == 0) return;
  bool deleted = false;
  // Runs from the last method down, because a deletion shifts the positions after it. Deleting
  // method 3 leaves 1 and 2 where they are, still to be visited.
  for (int32_t i = Entries_Tree(root); i >= 1; --i) {
    AnalysisMethodRecord* m = MethodAt(root, i);
    WriteToLogString_LogUtil("  Method", Text(m->Name, 31));
    StimulationRecord* stim = nullptr;
    if (MethodInStimTree_OnlineDialog(m->Name, 31, stim)) continue;
    if (m == OnlineMethod_OnlineBase) {
      OnlineMethod_OnlineBase = nullptr;
      OnlineFunction_OnlineBase = nullptr;
    }
    Cancel_OnlineEntries(m);
    void* node = m;
    Delete_Tree(pool, node);
    deleted = true;
  }
  // If the cleaning removed the active method, another becomes active; a pool in use that was
  // emptied gets a default method again.
  MakeSureMethodAndFunction();
  ActivateAnalysis(ActiveIndex() > 0 ? ActiveIndex() : 1, deleted);
}

// TRUE also covers the cases with nothing to do: assigned pool switched off, empty name, mode 3,
// no pool in the file. A method that is not found is reported to the user but still returns TRUE.
bool CopyOnlinePlot_OnlineDialog(char* name, int high) {
  if (!UseAssignedPool_OnlineBase || !name || name[0] == '\0') return true;
  const int32_t mode = Mode();
  WriteToLogString_LogUtil("OnlineDialog.CopyOnlinePlot: Copy Method to data file", Text(name, high));
  WriteToLogInt_LogUtil("OnlineControl", mode);
  AnalysisMethodRecord* source = nullptr;
  if (mode == 1 || mode == 2) {
    Log("   -> NameToMethod: OnlineBase.MasterRoot (Source)");
    int32_t index = 0;
    NameToMethod_OnlineDialog(name, high, MasterRoot_OnlineBase, source, index);
  } else if (mode == 0) {
    // In mode 0 the active method does the evaluation, so it is copied whatever name the series
    // carries.
    source = OnlineMethod_OnlineBase;
  } else {
    return true;
  }
  bool placeholderDeleted = false;
  if (source) {
    TreePtr pool = AssignedPool();
    AnalysisRootRecord* root = AssignedRoot();
    if (!pool || !root) {
      Log("   OnlinePlotTree is NIL !!!!");
      return true;
    }
    Log("   -> NameToMethod: StimBase.State.CurrTree.OnlinePlotRoot (Target)");
    AnalysisMethodRecord* target = nullptr;
    int32_t index = 0;
    NameToMethod_OnlineDialog(source->Name, 31, root, target, index);
    WriteToLogInt_LogUtil("      NameToMethod: AnalIndex", index);
    // A method of that name already in the file is left untouched, so its settings there are not
    // overwritten by the analysis pool's.
    if (!target) {
      placeholderDeleted = DeleteFirstUnassigned(pool, root);
      if (!CopyMethod(pool, root, source)) return false;
    }
    // A source found by name already matches; the name is rewritten when mode 0 took an active
    // method that is called differently, so that the series names the method that was copied.
    if (!EqualCap_Strings(name, high, source->Name, 31)) {
      std::memset(name, 0, size_t(high) + 1);
      Assign_Strings(name, high, source->Name, 31);
      UpdateReplay_PgfDialog();
    }
  } else {
    Log("   SourceMethod = NIL -> Creating Analysis-Plot failed");
    WriteAlertLine_TermIO("Creating Analysis-Plot failed: Analysis method \"" + Text(name, high) +
                          "\" not found");
  }
  CopyGraphWindows();
  // Only in mode 2 is the changed pool the one on display, so only then is the display set again.
  if (placeholderDeleted && mode == 2) {
    Log("   -> OnlineProcs.SetOnline ");
    SetOnline_OnlineProcs();
  }
  return true;
}

// ---- the pool buttons --------------------------------------------------------------------------

void qm::online::DoAssign() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) return;
  StimulationRecord* stim = SelectedStimulation();
  if (!stim) {
    ShowAlert("Assign failed: no Series is selected in the tree.");
    return;
  }
  SetStimulationName(stim, m->Name);
  UpdateReplay_PgfDialog();
}

namespace {

// The stem a duplicate's name is built on: a name ending in "_" and one or two characters
// loses that ending (it is a duplicate already). A test before the name's first character
// counts as not matching.
std::string DuplicateStem(const std::string& name, bool& duplicate) {
  // "Leak_1" and "Leak_12" both give "Leak_", and so does plain "Leak", though only the first two
  // count as duplicates. The ending may be any characters, so "IV_A" is taken as a duplicate of
  // "IV".
  const size_t n = name.size();
  std::string stem = name;
  duplicate = false;
  if (n >= 2 && name[n - 2] == '_') {
    stem = name.substr(0, n - 2);
    duplicate = true;
  } else if (n >= 3 && name[n - 3] == '_') {
    stem = name.substr(0, n - 3);
    duplicate = true;
  }
  // Leaves room for the underscore and two digits: 28 + 1 + 2 = 31 characters, the longest name
  // that fits with its terminator.
  if (stem.size() > 28) stem.resize(28);
  return stem + "_";
}

}  // namespace

// Gives the selected series a method of its own. A method that is already a duplicate with a
// unique name is merely assigned when the series names none, and refused when the series already
// names it; otherwise a copy is made and assigned.
void qm::online::DoDuplicate() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) return;
  StimulationRecord* stim = SelectedStimulation();
  if (!stim) {
    ShowAlert("Duplicate failed: no Series is selected in the tree.");
    return;
  }
  void* root = OnlineRoot_OnlineBase;
  bool duplicate = false;
  const std::string stem = DuplicateStem(Text(m->Name, 31), duplicate);
  if (duplicate) {
    const bool otherBearsIt = MethodExists(root, m->Name, 31, m);
    if (stim->AnalysisName[0] != '\0') {
      if (EqualCap_Strings(stim->AnalysisName, 31, m->Name, 31) && !otherBearsIt) {
        ShowAlert("Duplicate: this method is already assigned to the selected series.");
        return;
      }
    } else if (!otherBearsIt) {
      SetStimulationName(stim, m->Name);
      return;
    }
  }
  std::string name;
  // Takes the first free number. The method itself is not excepted here, so duplicating "Leak_1"
  // tries "Leak_1", finds it taken and settles on "Leak_2".
  for (int32_t i = 1; i <= 99 && name.empty(); ++i) {
    const std::string candidate = stem + std::to_string(i);
    if (!MethodExists(root, candidate.c_str(), int(candidate.size()), nullptr)) name = candidate;
  }
  if (name.empty()) {
    ShowAlert("Duplicate failed: could not generate new name.");
    return;
  }
  // The copy still bears the original's name until it is renamed below; the series is linked only
  // afterwards, since the link is the name.
  AnalysisMethodRecord* copy = CopyMethod(OnlinePool_OnlineBase, root, m);
  if (!copy) {
    ShowAlert("Duplicate failed: method could not be copied.");
    return;
  }
  std::memset(copy->Name, 0, sizeof copy->Name);
  Assign_Strings(copy->Name, 31, name.c_str(), int(name.size()));
  SetStimulationName(stim, copy->Name);
  ActivateAnalysis(GetEntry_Tree(copy), false);
  UpdateReplay_PgfDialog();
}

void qm::online::DoCopyToPool() {
  Log("OnlineDialog.DoCopyToPool");
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) {
    Log("   OnlineMethod = NIL -> RETURN");
    return;
  }
  TreePtr pool = MasterPool_OnlineBase;
  AnalysisRootRecord* root = MasterRoot_OnlineBase;
  if (!pool || !root) return;
  char name[32] = {};
  Assign_Strings(name, m->Name);
  int32_t position = 0;
  AnalysisMethodRecord* existing = nullptr;
  // Ends in three ways: cancelled with nothing changed, a free name with position 0, which
  // appends, or "Replace" with the position of the existing method. "New Name" asks again,
  // starting from the name just entered.
  for (;;) {
    if (!EditString_Alert("Name of new analysis method:", name)) return;
    TrimLeading_Strings(name, ' ');
    TrimTrailing_Strings(name, ' ');
    int32_t index = 0;
    NameToMethod_OnlineDialog(name, 31, root, existing, index);
    if (!existing) break;
    const std::string question = "Method \"" + Text(name, 31) + "\" already exists in pool:";
    const int answer = Choice_Alert(question, "Cancel", "Replace", "New Name", 3);
    if (answer == 1) return;
    if (answer == 2) {
      // Remembered so that the copy takes the place of the method deleted: replacing number 2 of 4
      // puts the copy at 2 again, and the order of the pool is kept.
      position = index;
      break;
    }
  }
  if (existing) {
    if (existing == OnlineMethod_OnlineBase) OnlineMethod_OnlineBase = nullptr;
    Cancel_OnlineEntries(existing);
    void* node = existing;
    Delete_Tree(pool, node);
  }
  AnalysisMethodRecord* copy = CopyMethod(pool, root, m, position);
  if (!copy) {
    ShowAlert("\"CopyToPool\" failed: method could not be copied.");
    return;
  }
  std::memset(copy->Name, 0, sizeof copy->Name);
  Assign_Strings(copy->Name, name);
  // Set only after the copy succeeded, since it is the analysis pool that has now changed.
  State_StimBase.OnlineModified = true;
}

// ---- the protocol's Analysis event -------------------------------------------------------------

bool ExecuteEvent_OnlineDialog(const char* name, int high, uint8_t action, uint8_t clear,
                               bool setWindows, uint16_t window1, uint16_t window2) {
  // A method named that the pool does not have would leave the analysis as it was while the
  // run went on as if it had changed it: the event fails, changing nothing.
  if (action == 1 && (!OnlineRoot_OnlineBase || !AnalysisFound_OnlineDialog(name, high))) {
    // The length is bounded by high + 1 characters, so a name that fills its buffer without a
    // terminator is not read past its end; a null name is printed as empty.
    const std::string method(name != nullptr && high >= 0 ? name : "",
                             name != nullptr && high >= 0 ? strnlen(name, size_t(high) + 1) : 0);
    WriteAlertLine_TermIO(" ## Analysis method not found: \"" + method + "\" ## ");
    return false;
  }
  // Without a root there is no analysis to change; the event then counts as done, skipping the
  // clearing and the window settings too.
  if (!OnlineRoot_OnlineBase) return true;
  if (action == 1) {
    // The method is selected before the mode changes. Coming from mode 2, the switch to 0 carries
    // the name just selected over to the analysis pool.
    if (SelectAnalysis_OnlineDialog(name, high)) SwitchOnlineControl_OnlineDialog(0);
  } else if (action == 2) {
    SwitchOnlineControl_OnlineDialog(0);
  } else if (action == 3) {
    SwitchOnlineControl_OnlineDialog(1);
  } else if (action == 4) {
    // "None" is mode 3; with the assigned pool in use action 4 means that pool instead, and "none"
    // is reached by action 5.
    SwitchOnlineControl_OnlineDialog(UseAssignedPool_OnlineBase ? 2 : 3);
  } else if (action == 5 && UseAssignedPool_OnlineBase) {
    SwitchOnlineControl_OnlineDialog(3);
  }
  if (clear == 1)
    ClearGraphs_OnlineRun();
  else if (clear > 1)
    ClearGraph_OnlineRun(clear - 2);
  // The event's window sets are applied only when no more than one channel is set; otherwise they
  // are ignored and the event still succeeds.
  if (setWindows && Settings_Setup.MultiChannels <= 1) ApplyGraphWindows(window1, window2);
  return true;
}
