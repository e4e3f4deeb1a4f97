// numerics/tracebuffers/TraceBufferMenu.cpp
// The "Buffer" menu: the target buffer, the full-trace switch, and the buffer operations,
// imports and exports on the target. Also the operation on every marked trace below the replay
// selection, which walks the data tree itself.
#include "TraceBuffer.h"

#include <algorithm>
#include <string>

#include "Alert.h"
#include "DialogUt.h"
#include "Display.h"
#include "FormulaLink.h"
#include "ModDialogLoop.h"
#include "ModMenus.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace qm {
// Zero means that the menu has not been created. UpdateMenu_TraceBuffer tests this handle and the
// source menu's before it uses them, so it may be called before InstallMenu_TraceBuffer has run.
MenuHandle TraceBufferMenu = 0;
MenuHandle TraceBufferImportMenu = 0;
MenuHandle TraceBufferExportMenu = 0;
MenuHandle TraceBufferSourceMenu = 0;
} // namespace qm

namespace {

// Item numbers of "Buffer".
enum : int16_t {
  // The numbers are positions in the order in which InstallMenu_TraceBuffer appends the items,
  // separators included. They fit exactly four buffers: items 1 to 4 are the buffers, 5 is a
  // separator and 6 is the full-trace switch. Another buffer count or an inserted item shifts
  // everything behind it, and these values must follow.
  kBuffer1 = 1,
  kFullTrace = 6,
  kClearAll = 8,
  kClear = 9,
  kShow = 10,
  kScale = 11,
  kEquation = 12,
  kImport = 14,
  kExport = 15,
  kAddTrace = 17,
  kSubtractTrace = 18,
  kAccumulateTrace = 19,
  kDeaccumulateTrace = 20,
  kHeading = 22,
  kUse = 23,
  kMarkedAdd = 24,
  kMarkedDeaccumulate = 27,
  kReplace = 29,
};

// The menu layer takes the index of the last character rather than a length, hence the size less
// one.
void Append(MenuHandle menu, const std::string& text) {
  AppendItem_ModMenus(menu, text.c_str(), int(text.size()) - 1);
}

void Update() {
  UpdateMenu_TraceBuffer();
}

// UpdateMenu_TraceBuffer only sets the check of the target and clears no other, so the old check
// has to be removed here. Whether the item was checked must be read before that loop, which would
// otherwise make every choice look like a new target.
void SelectBuffer_1() {
  const int16_t item = SelectedItem_ModMenus;
  MenuHandle m = qm::TraceBufferMenu;
  const bool wasChecked = GetItemChecked_ModMenus(m, item);
  for (int16_t k = kBuffer1; k < kBuffer1 + Buffers_TraceBuffer; ++k)
    CheckItem_ModMenus(m, k, false);
  // Choosing the target again keeps its samples.
  qm::SelectTraceBufferTarget(item - kBuffer1, !wasChecked);
  Update();
}

void FullTrace_2() {
  Settings_Setup.TBufFullTrace = !Settings_Setup.TBufFullTrace;
  Update();
}

void ClearAll_3() {
  qm::ClearAllTraceBuffers();
}
void Clear_4() {
  qm::ClearTraceBuffer();
}
void Show_5() {
  const int32_t i = qm::CheckedTraceBufferTarget();
  if (i >= 0) qm::ShowTraceBuffer(i);
}
void Scale_6() {
  qm::ScaleTraceBuffer();
}
void Equation_7() {
  qm::EquationTraceBuffer();
}
void TraceOperation_8() {
  // Items 17 to 20 become operations 1 to 4: add, subtract, accumulate, deaccumulate. The marked
  // items 24 to 27 map to the same four numbers, so both groups must keep this order.
  qm::TraceOperationTraceBuffer(int8_t(SelectedItem_ModMenus - kAddTrace + 1));
}
// The heading lies in the range of items that UpdateMenu_TraceBuffer enables, so it can be chosen,
// and choosing it does nothing.
void Heading_9() {}
void MarkedOperation_10() {
  qm::MarkedOperationTraceBuffer(int8_t(SelectedItem_ModMenus - kMarkedAdd + 1));
}
void Replace_11() {
  qm::ReplaceSelectedTraceWithBuffer();
}

void Source_12() {
  const int32_t i = qm::CheckedTraceBufferTarget();
  if (i < 0) return;
  // SourceTrace holds the item number, counted from 1. The marked operation subtracts 1 to get the
  // trace selection.
  Current_TraceBuffer[i].SourceTrace = SelectedItem_ModMenus;
  Update();
}

void Import_13() {
  const int32_t i = qm::CheckedTraceBufferTarget();
  if (i < 0) {
    WriteAlertLine_TermIO("No TraceBuffer selected!");
    return;
  }
  // The import gives no result back, so the buffer is refreshed and shown again in every case,
  // also after a cancelled file dialog or a failed read.
  qm::HideTraceBuffer(i);
  qm::ImportTraceBuffer(SelectedItem_ModMenus);
  qm::RefreshTraceBuffer(i);
  qm::ShowTraceBuffer(i);
  Update();
}

void Export_14() {
  const int32_t i = qm::CheckedTraceBufferTarget();
  if (i < 0) return;
  if (Current_TraceBuffer[i].Points <= 0) {
    WriteAlertLine_TermIO("No data in TraceBuffer!");
    return;
  }
  // The submenu's item numbers 1 to 4 are the kinds that ExportTraceBuffer switches on, so the
  // items and its cases must stay in the same order.
  qm::ExportTraceBuffer(SelectedItem_ModMenus);
  Update();
}

// ---- the marked operation ----------------------------------------------------------------

struct MarkedWalk {
  TreeHandle* tree;
  int32_t index;
  int32_t traceCount; // the trace count chosen in "  Use"
  bool failed = false;
};

// Applies the operation to every marked trace of the chosen count in the sweep, last first.
bool VisitSweep(MarkedWalk& w, void* group, void* series, void* sweep) {
  // Returns false only when an operation failed; a sweep without a matching marked trace counts as
  // done.
  for (int32_t k = Entries_Tree(sweep); k >= 1; --k) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, k));
    if (!t || !GetMark_Tree(t) || t->TraceCount != w.traceCount) continue;
    // The tree's current position is moved to the sweep of the trace being processed and is not
    // put back here. Callers must therefore take their group, series and level before the walk
    // starts.
    w.tree->CurrGroup = group;
    w.tree->CurrSeries = series;
    w.tree->CurrSweep = sweep;
    w.tree->CurrLevel = 3;
    qm::ApplyTraceBufferOperation(w.index, group, series, sweep, t);
    if (Current_TraceBuffer[w.index].Failed) return false;
  }
  return true;
}

// Holds while the user has the run waiting; FALSE once a stop, break or end is asked for.
bool GoOn() {
  // Polls once even when the run is not waiting, so each sweep of a longer walk gives a stop the
  // chance to arrive.
  Poll_ModDialogLoop();
  while (State_StimBase.RunState == 1 && !State_StimBase.QuitRequested) Poll_ModDialogLoop();
  return State_StimBase.RunState < 3;
}

// The state is polled after each successful sweep, the last one included, so a stop during the
// last sweep also makes the walk return false.
bool VisitSeries(MarkedWalk& w, void* group, void* series) {
  for (int32_t k = 1; k <= Entries_Tree(series); ++k)
    if (!VisitSweep(w, group, series, Get_Tree(series, k)) || !GoOn()) return false;
  return true;
}

bool VisitGroup(MarkedWalk& w, void* group) {
  for (int32_t k = 1; k <= Entries_Tree(group); ++k)
    if (!VisitSeries(w, group, Get_Tree(group, k))) return false;
  return true;
}

} // namespace

namespace qm {

void MarkedOperationTraceBuffer(int8_t operation) {
  const int32_t i = CheckedTraceBufferTarget();
  TreeHandle* t = State_StimBase.CurrTree;
  if (i < 0 || !t || !t->DataFile.IsOpen || !t->DataRoot) return;
  // Tested before anything is changed: without marks the buffer keeps its previous operation and
  // the display is not erased.
  if (!TargetHasMarks_TreeProcs()) return;
  Current_TraceBuffer[i].Operation = operation;
  // A stop left from an earlier run must not end this walk before it starts.
  StateRecord& st = State_StimBase;
  // A leftover state of 3 would make GoOn return false after the first sweep. While a series is
  // acquired or a protocol executes, the state belongs to that run and is left alone.
  if (!st.AcquiringSeries && !st.ExecutingProtocol) st.RunState = 0;
  bool asyncUpdates = false;
  // From here to the restoring calls below there must be no early return, or async updates, the
  // marked-only setting and the drawing block would stay changed.
  BlockAsyncUpdates_DialogUt(asyncUpdates);
  const bool markedOnly = State_StimBase.MarkedTargetsOnly;
  State_StimBase.MarkedTargetsOnly = false;
  Erase_Display(false, true);
  TraceBufferDrawingBlocked = true;
  const int32_t position = Current_TraceBuffer[i].SourceTrace;
  // Source item 1 becomes selection 0. The clamp keeps the value within a byte: a position of 0
  // gives -1, which would wrap to 255 without it.
  MarkedWalk w{t, i, TraceSelectionToTraceCount_TraceBuffer(uint8_t(std::clamp(position - 1, 0, 255)))};
  // Copied now because VisitSweep overwrites the tree's current group and series. The level is
  // likewise evaluated once, before the walk changes it to 3.
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  bool ok = true;
  switch (t->CurrLevel) {
  case 0:
    for (int32_t k = 1; ok && k <= Entries_Tree(t->DataRoot); ++k)
      ok = VisitGroup(w, Get_Tree(t->DataRoot, k));
    break;
  case 1:
    // A missing group, series or sweep at the levels below the root counts as a failure, not as an
    // empty walk.
    ok = group && VisitGroup(w, group);
    break;
  case 2:
    ok = series && VisitSeries(w, group, series);
    break;
  case 3:
    ok = t->CurrSweep && VisitSweep(w, group, series, t->CurrSweep);
    break;
  case 4:
    if (auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
        trace && GetMark_Tree(trace) && trace->TraceCount == w.traceCount) {
      ApplyTraceBufferOperation(i, group, series, t->CurrSweep, trace);
      ok = !Current_TraceBuffer[i].Failed;
    }
    break;
  default:
    WriteAlertLine_TermIO("illegal Tree level.");
    break;
  }
  // A walk ended by the user counts as failed too. The flag is read again after the refresh, so
  // the value the refresh leaves decides whether the buffer is shown.
  Current_TraceBuffer[i].Failed = !ok;
  RefreshTraceBuffer(i);
  const bool failed = Current_TraceBuffer[i].Failed;
  RestoreAsyncUpdates_DialogUt(asyncUpdates);
  State_StimBase.MarkedTargetsOnly = markedOnly;
  // Cleared before ShowTraceBuffer, which would otherwise run with drawing still blocked.
  TraceBufferDrawingBlocked = false;
  if (!failed) {
    ShowTraceBuffer(i);
    UpdateMenu_TraceBuffer();
  }
}

// The editor's callback takes no argument, so the index is kept here. The question then returns
// for the buffer that was edited, even if another target has been chosen meanwhile.
int32_t equationBuffer = 0;  // the trace buffer whose equation the editor has open

void AskEquation(int32_t i);

// After the equation editor's Done the question comes back with the new equation.
void EquationEdited() { AskEquation(equationBuffer); }

// Answer 3 applies the equation, 2 opens the editor, and anything else leaves without a change.
// Edit and Done can alternate until the user picks Cancel or Do It.
void AskEquation(int32_t i) {
  if (i < 0 || i >= Buffers_TraceBuffer) return;
  const char* equation = Settings_Setup.TBufEquation[i];
  const bool has = equation[0] != '\0';
  const std::string message = "Apply Equation to Trace Buffer " + std::to_string(i + 1) +
                              ":\r\r\t" + (has ? "\"" + std::string(equation) + "\"" :
                                                 std::string("equation is empty"));
  // The last argument names Do It when there is an equation and Edit when it is empty.
  const int answer = Choice_Alert(message, "Cancel", "Edit", "Do It", has ? 3 : 2);
  if (answer == 3) {
    ApplyEquationTraceBuffer(i, true);
    ShowTraceBuffer(i);
    return;
  }
  if (answer != 2) return;
  equationBuffer = i;
  // The editor works directly on the settings' text and gets the index of its last character as
  // the limit. The buffer index has to be stored before this call, since EquationEdited reads it.
  qm::Formulas.editEquation(Settings_Setup.TBufEquation[i],
                            int(sizeof Settings_Setup.TBufEquation[i]) - 1, "Equation:", true,
                            false, EquationEdited);
}

void EquationTraceBuffer() {
  const int32_t i = CheckedTraceBufferTarget();
  if (i < 0) return;
  AskEquation(i);
}

} // namespace qm

bool InstallMenu_TraceBuffer() {
  using namespace qm;
  SetupTraceBuffers();
  MenuHandle& m = TraceBufferMenu;
  CreateMenu_ModMenus(m, "Buffer");
  // Without the main menu the submenus are not built either, and the result is still true.
  if (m == 0) return true;
  for (int32_t k = 1; k <= Buffers_TraceBuffer; ++k)
    Append(m, "Buffer " + std::to_string(k));
  for (const char* text :
       {"-", "Use Full Trace", "-", "Clear All", "Clear", "Show", "Scale", "Equation", "-",
        "Import", "Export", "-", "Add Trace", "Subtract Trace", "Accumulate Trace",
        "Deaccumulate Trace", "-", "With Marked Target and Children", "  Use", "  Add",
        "  Subtract", "  Accumulate", "  Deaccumulate", "-", "Replace Target Trace"})
    Append(m, text);
  for (int16_t k = kBuffer1; k < kBuffer1 + Buffers_TraceBuffer; ++k)
    SetItemProc_ModMenus(m, k, SelectBuffer_1);
  SetItemProc_ModMenus(m, kFullTrace, FullTrace_2);
  SetItemProc_ModMenus(m, kClearAll, ClearAll_3);
  SetItemProc_ModMenus(m, kClear, Clear_4);
  SetItemProc_ModMenus(m, kShow, Show_5);
  SetItemProc_ModMenus(m, kScale, Scale_6);
  SetItemProc_ModMenus(m, kEquation, Equation_7);
  for (int16_t k = kAddTrace; k <= kDeaccumulateTrace; ++k)
    SetItemProc_ModMenus(m, k, TraceOperation_8);
  SetItemProc_ModMenus(m, kHeading, Heading_9);
  for (int16_t k = kMarkedAdd; k <= kMarkedDeaccumulate; ++k)
    SetItemProc_ModMenus(m, k, MarkedOperation_10);
  SetItemProc_ModMenus(m, kReplace, Replace_11);

  CreateMenu_ModMenus(TraceBufferImportMenu, "ImportBuffer");
  for (const char* text : {"Add ASCII file", "Add Binary file", "Add Igor Wave"})
    Append(TraceBufferImportMenu, text);
  for (int16_t k = 1; k <= 3; ++k)
    SetItemProc_ModMenus(TraceBufferImportMenu, k, Import_13);
  AttachMenu_ModMenus(TraceBufferImportMenu, m, kImport);

  CreateMenu_ModMenus(TraceBufferExportMenu, "ExportBuffer");
  for (const char* text :
       {"as ASCII file", "as Binary file", "as Igor Wave", "as Stimulus Template file"})
    Append(TraceBufferExportMenu, text);
  for (int16_t k = 1; k <= 4; ++k)
    SetItemProc_ModMenus(TraceBufferExportMenu, k, Export_14);
  AttachMenu_ModMenus(TraceBufferExportMenu, m, kExport);

  CreateMenu_ModMenus(TraceBufferSourceMenu, "TraceSource");
  // The number of source items is fixed when the menu is installed, one for each shown trace up to
  // the menu's item limit.
  const int32_t n = std::min<int32_t>(Settings_Setup.ShownTraces, kMaxItems_ModMenus);
  for (int32_t p = 0; p < n; ++p) {
    char name[40] = {};
    TraceMenuIndex_to_Name_DialogUt(p, "", name, 39);
    // A trace without a name still gets an item, so that item p + 1 keeps standing for trace p.
    Append(TraceBufferSourceMenu, name[0] ? std::string(name) : std::string(" "));
    SetItemProc_ModMenus(TraceBufferSourceMenu, int16_t(p + 1), Source_12);
  }
  AttachMenu_ModMenus(TraceBufferSourceMenu, m, kUse);

  AppendMenu_ModMenus(m);
  UpdateMenu_TraceBuffer();
  return true;
}

void UpdateMenu_TraceBuffer() {
  using namespace qm;
  MenuHandle m = TraceBufferMenu;
  if (m == 0) return;
  const int32_t i = CheckedTraceBufferTarget();
  const bool target = i >= 0;
  if (target) CheckItem_ModMenus(m, int16_t(kBuffer1 + i), true);
  if (target && TraceBufferSourceMenu != 0)
    for (int16_t k = 1; k <= CountItems_ModMenus(TraceBufferSourceMenu); ++k)
      CheckItem_ModMenus(TraceBufferSourceMenu, k, k == Current_TraceBuffer[i].SourceTrace);
  // This loop must come before the exceptions below, because it would enable Export and the two
  // Deaccumulate items again.
  for (int16_t k = kShow; k <= kReplace; ++k)
    EnableItem_ModMenus(m, k, target);
  if (target && Current_TraceBuffer[i].Points <= 0) EnableItem_ModMenus(m, kExport, false);
  // With a target the item shows its count, such as "Accumulate Trace (3)"; without one the plain
  // text replaces an earlier count.
  std::string text = "Accumulate Trace";
  if (target) {
    text += " (" + std::to_string(Current_TraceBuffer[i].AccumulateCount) + ")";
    const bool any = Current_TraceBuffer[i].AccumulateCount > 0;
    EnableItem_ModMenus(m, kDeaccumulateTrace, any);
    EnableItem_ModMenus(m, kMarkedDeaccumulate, any);
  }
  SetItemText_ModMenus(m, kAccumulateTrace, text.c_str(), int(text.size()) - 1);
  CheckItem_ModMenus(m, kFullTrace, Settings_Setup.TBufFullTrace);
}
