#include "OnlineProcs.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "Alert.h"
#include "Graphics.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "IOFiles.h"
#include "ModDialog.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineEntries.h"
#include "OnlineFill.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "OnlineFile.h"
#include "PgfDialog.h"
#include "Stim.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

// Path of the analysis file last merged; empty when none.
char MergeName_2[256] = {};

// The defaults of an axis: 0 to 1.0, automatic after each sweep, linear, grid, nice values
// and labels on.
void InitScalingRecord_92(GraphScalingRecord& s) {
  s = {};
  s.Max = 1.0;
  s.FixedMax = 1.0;
  s.GridFactor = 1.0;
  s.AxisSetting = 1;
  s.TicCount = 3;
  s.ScaleMode = 2;
  s.Grid = true;
  s.NiceValues = true;
  s.Labels = true;
  s.NiceTics = 5;
}

bool In(uint8_t k, std::initializer_list<std::pair<int, int>> ranges) {
  for (auto [a, b] : ranges)
    if (k >= a && k <= b) return true;
  return false;
}

// The whole-trace kinds whose "Ramps only" option shares the fit flag, with cursors relative
// to the trace by default.
bool TraceCursorKind(uint8_t k) { return In(k, {{25, 25}, {39, 47}, {70, 70}, {78, 78}}); }

// The text of a fixed string without leading and trailing blanks.
std::string Trimmed(const char* text, int high) {
  std::string t = qm::dialog::Text(text, high);
  const size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

}  // namespace

void InitVariables_OnlineProcs() {
  MasterPool_OnlineBase = nullptr;
  MasterRoot_OnlineBase = nullptr;
  MasterMethod_OnlineBase = 0;
  OnlinePool_OnlineBase = nullptr;
  OnlineRoot_OnlineBase = nullptr;
  OnlineMethod_OnlineBase = nullptr;
  OnlineFunction_OnlineBase = nullptr;
  ActiveMethodIndex_OnlineBase = 1;
  MethodScrollOffset_OnlineBase = 0;
  ActiveFunctionIndex_OnlineBase = 1;
  FunctionScrollOffset_OnlineBase = 0;
  ActiveGraphIndex_OnlineBase = 0;
  GraphScrollOffset_OnlineBase = 0;
  AbsoluteXSegOffset_OnlineBase = 0;
  AbsoluteYSegOffset_OnlineBase = 0;
  std::memset(MergeName_2, 0, sizeof MergeName_2);
}

void FillDefaultRoot_OnlineProcs(void* root) {
  if (!root) return;
  auto& r = *static_cast<AnalysisRootRecord*>(root);
  r.Version = 11;
  std::memset(r.GraphWindow, 0, sizeof r.GraphWindow);
  r.WindowsAssigned = false;
}

void FillDefaultMethod_OnlineProcs(void* root, void* method) {
  if (!method) return;
  auto& m = *static_cast<AnalysisMethodRecord*>(method);
  std::memset(m.Name, 0, sizeof m.Name);
  m.SharedXWindow1 = m.SharedXWindow2 = false;
  m.Expanded = 0;
  const RGBColor colours[Entries_OnlineTree] = {Red_Graphics, Blue_Graphics, Green_Graphics,
                                                Black_Graphics};
  for (AnalysisGraphRecord& g : m.Graphs) {
    std::memset(g.Header, 0, sizeof g.Header);
    g.Active = false;
    g.Overlay = true;
    g.OverlaySweeps = true;
    g.Wrap = 0;
    g.Normalize = 0;
    g.Sort = false;
    InitScalingRecord_92(g.XScaling);
    InitScalingRecord_92(g.YScaling);
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      GraphEntryRecord& entry = g.Entries[e];
      entry.XFunction = entry.YFunction = 1;
      entry.MarkerSize = 3;
      entry.MarkerType = 3;
      entry.EntryOn = false;
      entry.Connect = true;
      entry.TraceColor = true;
      entry.Color = colours[e];
    }
  }
  // Default names are not made unique: they count the methods, the new one included.
  const std::string name = Settings_Setup.OnlineControl == 2
                               ? std::string("unnamed")
                               : "Def-" + std::to_string(root ? Entries_Tree(root) : 1);
  Assign_Strings(m.Name, name);
}

void FillDefaultFunction_OnlineProcs(void* function, uint8_t kind) {
  if (!function) return;
  auto& f = *static_cast<AnalysisFunctionRecord*>(function);
  f.Kind = kind;
  f.Mark = 0;
  f.LeftBound = 0.0;
  f.RightBound = 1.0;
  f.Constant = 0.0;
  f.TraceCount = 1;
  f.XSegmentOffset = 0;
  f.YSegmentOffset = 0;
  f.ToNotebook = true;
  f.CursorSource = 0;
  f.CursorAnchor = 0;
  f.Baseline = 0;
  f.SearchDirection = 0;
  f.TargetValue = 0;
  f.SourceValue = 0;
  f.LeftOperand = 1;
  f.RightOperand = In(kind, {{11, 11}, {13, 13}, {15, 16}, {53, 53}, {66, 66}, {79, 79},
                             {102, 105}})
                       ? 0
                       : 1;
  // The stored flag leaves the extremum fit out for measuring kinds; for the whole-trace kinds
  // it is "Ramps only", off by default.
  const bool traceCursors = TraceCursorKind(kind);
  f.DoFit = !traceCursors;
  f.CursorMode = traceCursors ? 1 : 0;
  if ((kind == 27 || kind == 78) && OnlineFunction_OnlineBase) {
    // A function changed to an equation kind keeps its equation only when it parses.
    AnalysisFunctionRecord* active = OnlineFunction_OnlineBase;
    const std::string equation = Trimmed(active->Equation, int(sizeof active->Equation) - 1);
    std::memset(active->Equation, 0, sizeof active->Equation);
    Assign_Strings(active->Equation, equation);
    if (!CheckParserText_OnlineProcs(false)) std::memset(f.Equation, 0, sizeof f.Equation);
  }
  std::memset(f.UserName, 0, sizeof f.UserName);
  std::memset(f.Name, 0, sizeof f.Name);
  f.AnchorPosition = 0;
  f.SegmentStart = 0;
  f.SegmentPoints = 0;
  CheckFunction_OnlineProcs(&f);
  FunctionName_OnlineFill(f);
}

void CheckFunction_OnlineProcs(void* function) {
  if (!function) return;
  auto& f = *static_cast<AnalysisFunctionRecord*>(function);
  const uint8_t k = f.Kind;
  if (k == 50 || k == 51 || k == 66) f.Constant = 0;
  if (k == 53 || k == 103 || k == 104) {
    f.Constant = 0;
    if (f.RightOperand < 0) f.RightOperand = 0;
  }
  if (In(k, {{7, 16}, {66, 66}, {75, 77}, {79, 79}, {99, 99}, {102, 102}, {105, 105}}))
    f.XSegmentOffset = 0;
  if (k >= 84 && k <= 95) {
    f.XSegmentOffset = 0;
    f.YSegmentOffset = 0;
    f.Constant = 0.2;
    f.AnchorPosition = 0;
  }
  CheckOperands_OnlineProcs(function);
}

void CheckOperands_OnlineProcs(void* function) {
  if (!function) return;
  auto& f = *static_cast<AnalysisFunctionRecord*>(function);
  const uint8_t k = f.Kind;
  if ((k >= 29 && k <= 38) || k >= 65) {
    if (f.LeftOperand < 0) f.LeftOperand = 1;
  }
  if (k >= 29 && k <= 32 && f.RightOperand < 0) f.RightOperand = 1;
}

bool NameIsUnique_OnlineProcs(const char* name, int high, void* root, void* except) {
  for (int32_t i = 1; root && i <= Entries_Tree(root); ++i) {
    auto* m = static_cast<AnalysisMethodRecord*>(Get_Tree(root, i));
    if (m && m != except && EqualCap_Strings(m->Name, name, high)) return false;
  }
  return true;
}

namespace {

// Makes name (31 characters) unique under root: with ask the user edits it first; a clash asks
// for a new name or gives up. Every round starts again from the name passed in.
bool UniqueName_97(char (&name)[32], void* root, void* except, bool ask) {
  for (;;) {
    char work[32] = {};
    Assign_Strings(work, name);
    if (ask) {
      if (!EditString_Alert("Name of new analysis method:", work)) return false;
      const std::string trimmed = Trimmed(work, int(sizeof work) - 1);
      std::memset(work, 0, sizeof work);
      Assign_Strings(work, trimmed);
    }
    if (NameIsUnique_OnlineProcs(work, int(sizeof work) - 1, root, except)) {
      std::memcpy(name, work, sizeof name);
      return true;
    }
    const std::string message =
        "Method name \"" + qm::dialog::Text(work) + "\" already exists:";
    if (Choice_Alert(message, "", "Cancel", "New Name", 3) != 3) return false;
    ask = true;
  }
}

// Every stimulation of the data file that names the method under its old name (any case)
// names it under the new one.
void RenameInStimTree_100(const char (&oldName)[32], const char (&newName)[32]) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->StimRoot) return;
  bool changed = false;
  for (int32_t i = 1; i <= Entries_Tree(t->StimRoot); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(t->StimRoot, i));
    if (!s || !EqualCap_Strings(s->AnalysisName, oldName)) continue;
    std::memcpy(s->AnalysisName, newName, sizeof s->AnalysisName);
    changed = true;
  }
  if (changed) UpdateReplay_PgfDialog(true);
}

}  // namespace

bool qm::online::AllocateOnline() {
  if (!OnlinePool_OnlineBase) {
    OnlinePool_OnlineBase = Define_Tree("Online.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                                        FileSizes_OnlineFile, FileToRam_OnlineFile,
                                        RamToFile_OnlineFile, RecordInit_OnlineFile);
    if (!OnlinePool_OnlineBase) {
      WriteAlertLine_TermIO("Error defining Analysis Tree. ");
      OK_Alert("Error defining Analysis Tree. ");
      return false;
    }
    OnlineRoot_OnlineBase =
        static_cast<AnalysisRootRecord*>(Create_Tree(OnlinePool_OnlineBase, nullptr));
    if (!OnlineRoot_OnlineBase) return false;
    FillDefaultRoot_OnlineProcs(OnlineRoot_OnlineBase);
  }
  OnlineMethod_OnlineBase = static_cast<AnalysisMethodRecord*>(
      Create_Tree(OnlinePool_OnlineBase, OnlineRoot_OnlineBase));
  if (!OnlineMethod_OnlineBase) {
    WriteAlertLine_TermIO("Error creating Analysis. ");
    OK_Alert("Error creating Analysis. ");
    return false;
  }
  FillDefaultMethod_OnlineProcs(OnlineRoot_OnlineBase, OnlineMethod_OnlineBase);
  OnlineFunction_OnlineBase = static_cast<AnalysisFunctionRecord*>(
      Create_Tree(OnlinePool_OnlineBase, OnlineMethod_OnlineBase));
  if (!OnlineFunction_OnlineBase) return false;
  FillDefaultFunction_OnlineProcs(OnlineFunction_OnlineBase, 7);
  return true;
}

void DoNameOnline_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) return;
  DialogItem* item = qm::dialog::ItemOf(&Dialog_OnlineDialog, qm::online::kName);
  const std::string text = item ? Trimmed(item->Text, 79) : std::string();
  char name[32] = {};
  Assign_Strings(name, text);
  // An empty name would leave the method out of every lookup by name: the old one stays.
  if (!text.empty()) {
    if (NameIsUnique_OnlineProcs(text.c_str(), int(text.size()) - 1, OnlineRoot_OnlineBase, m)) {
      if (Settings_Setup.OnlineControl == 2) RenameInStimTree_100(m->Name, name);
      std::memcpy(m->Name, name, sizeof m->Name);
    } else {
      RestoreLastValue_ModDialog(&Dialog_OnlineDialog);
      if (UniqueName_97(name, OnlineRoot_OnlineBase, m, false))
        std::memcpy(m->Name, name, sizeof m->Name);
    }
  }
  if (item) {
    std::memset(item->Text, 0, sizeof item->Text);
    Assign_Strings(item->Text, m->Name);
    UpdateItem_ModDialog(&Dialog_OnlineDialog, qm::online::kName);
  }
  SetOnlinePool_OnlineProcs(ActiveMethodIndex_OnlineBase);
}

namespace {

// "Analysis:  " and the analysis file's name without its extension, or "Analysis" alone.
void SetTitle_101(bool named) {
  if (!Dialog_OnlineDialog.Open) return;
  std::string title = "Analysis";
  if (named) {
    std::string name = qm::dialog::Text(Settings_Setup.OnlineFile);
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    title += ":  " + name;
  }
  if (title.size() > 79) title.resize(79);
  DialogItem* t = qm::dialog::ItemOf(&Dialog_OnlineDialog, 0, true);
  if (!t) return;
  std::memset(t->Text, 0, sizeof t->Text);
  Assign_Strings(t->Text, 79, title.c_str(), int(title.size()));
  SetTitle_ModDialog(&Dialog_OnlineDialog, t->Text, 79);
}

// Switches off the graph copies of the per-channel display in every method of root.
void CollapseRoot(void* root) {
  if (Settings_Setup.MultiChannels < 2 || !root) return;
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    auto* m = static_cast<AnalysisMethodRecord*>(Get_Tree(root, i));
    for (int32_t g = 2; m && g < Graphs_OnlineTree; ++g) m->Graphs[g].Active = false;
  }
}

}  // namespace

void Collapse_OnlineProcs() { CollapseRoot(OnlineRoot_OnlineBase); }

bool Save_OnlineProcs() {
  if (qm::ConfigurationLocked()) {
    WriteAlertLine_TermIO("Cannot save analysis: Configuration is locked.");
    return false;
  }
  if (State_StimBase.OnlineReadOnly) {
    WriteAlertLine_TermIO("Cannot save analysis: Analysis is read-only.");
    return false;
  }
  // The analysis file holds the analysis pool. While the data file's assigned pool is in use
  // (the quit question can still ask to save), the analysis pool is the one kept aside.
  const bool assignedInUse = MasterPool_OnlineBase && MasterPool_OnlineBase != OnlinePool_OnlineBase;
  const TreePtr pool = assignedInUse ? MasterPool_OnlineBase : OnlinePool_OnlineBase;
  void* const root = assignedInUse ? MasterRoot_OnlineBase : OnlineRoot_OnlineBase;
  if (!pool || !root || Entries_Tree(root) == 0 || (!assignedInUse && !OnlineMethod_OnlineBase)) {
    OK_Alert("Empty analysis methods cannot be saved.");
    return false;
  }
  if (!SelectFile_FileIO(Settings_Setup.OnlineFile, "Analysis file", ".onl", 0, false))
    return false;
  CollapseRoot(root);
  const int32_t code = Store_TreeFiles(Settings_Setup.OnlineFile, nullptr, pool, true);
  const bool stored = code == 0;
  if (stored) {
    State_StimBase.OnlineModified = false;
  } else {
    char text[256] = {};
    Message_IOFiles(code, text);
    // The file that could not be written is named on a line of its own.
    const std::string message = "Error: " + qm::dialog::Text(text) + "\r   \"" +
                                qm::dialog::Text(Settings_Setup.OnlineFile) + "\"";
    OK_Alert(message.c_str(), int(message.size()));
  }
  Expand_OnlineProcs();
  SetTitle_101(true);
  return stored;
}

// stub: until OnlineProcs is built; loads the default analysis file only, and leaves an empty
// pool when it cannot be read.
bool Load_OnlineProcs(bool) {
  if (qm::ConfigurationLocked()) {
    WriteAlertLine_TermIO("Cannot load new analysis: Configuration is locked.");
    return false;
  }
  if (OnlinePool_OnlineBase) Shutdown_Tree(OnlinePool_OnlineBase);
  OnlineMethod_OnlineBase = nullptr;
  OnlineFunction_OnlineBase = nullptr;
  OnlineRoot_OnlineBase = nullptr;
  OnlinePool_OnlineBase = Define_Tree("Online.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                                      FileSizes_OnlineFile, FileToRam_OnlineFile,
                                      RamToFile_OnlineFile, RecordInit_OnlineFile);
  if (!OnlinePool_OnlineBase) return false;
  int32_t levels = 0, sizes[Levels_OnlineTree + 1] = {};
  void* root = nullptr;
  const char* path = Settings_Setup.OnlineFile;
  const bool loaded =
      path[0] != '\0' &&
      Load_TreeFiles(path, int(sizeof Settings_Setup.OnlineFile) - 1, nullptr, OnlinePool_OnlineBase,
                     levels, sizes, Levels_OnlineTree + 1, root) == 0 &&
      root != nullptr;
  if (!loaded) {
    root = Create_Tree(OnlinePool_OnlineBase, nullptr);
    FillDefaultRoot_OnlineProcs(root);
  }
  OnlineRoot_OnlineBase = static_cast<AnalysisRootRecord*>(root);
  return loaded;
}

// stub: until OnlineProcs is built; the label is the function's name.
void GenerateFunctionLabel_OnlineProcs(char* text, int high, int32_t n, bool) {
  if (!text || high < 0) return;
  text[0] = '\0';
  AnalysisFunctionRecord* f = nullptr;
  if (GetFunction_OnlineFill(n, f) && f) Assign_Strings(text, high, f->Name, int(sizeof f->Name) - 1);
}

// stub: until OnlineProcs is built
void Expand_OnlineProcs() {}

namespace {

// Writes the texts of four slot switches from the children of parent after offset and marks the
// active one; number labels (when given) show the children's numbers.
void ShowSlots(void* parent, int32_t offset, int32_t active, int32_t firstSlot, bool functions) {
  for (int32_t slot = 1; slot <= 4; ++slot) {
    DialogItem* item = qm::dialog::ItemOf(&Dialog_OnlineDialog, firstSlot + 2 * (slot - 1));
    if (!item) continue;
    std::memset(item->Text, 0, sizeof item->Text);
    void* child = parent ? Get_Tree(parent, offset + slot) : nullptr;
    if (child && functions) {
      auto* f = static_cast<AnalysisFunctionRecord*>(child);
      FunctionName_OnlineFill(*f);
      Assign_Strings(item->Text, f->Name);
    } else if (child) {
      Assign_Strings(item->Text, static_cast<AnalysisMethodRecord*>(child)->Name);
    }
    qm::dialog::SetBoundBoolean(item, child != nullptr && slot == active);
    if (DialogItem* label = qm::dialog::ItemOf(&Dialog_OnlineDialog, firstSlot + 2 * (slot - 1) + 1)) {
      const std::string number = std::to_string(offset + slot);
      std::memset(label->Text, 0, sizeof label->Text);
      Assign_Strings(label->Text, number.c_str(), int(number.size()));
    }
    UpdateItem_ModDialog(&Dialog_OnlineDialog, firstSlot + 2 * (slot - 1));
    UpdateItem_ModDialog(&Dialog_OnlineDialog, firstSlot + 2 * (slot - 1) + 1);
  }
}

}  // namespace

// stub: until OnlineProcs is built
void UpdateFunctionPool_OnlineProcs() {
  if (!Dialog_OnlineDialog.Open) return;
  const int32_t active = ActiveFunctionIndex_OnlineBase - FunctionScrollOffset_OnlineBase;
  ShowSlots(OnlineMethod_OnlineBase, FunctionScrollOffset_OnlineBase, active, qm::online::kAna1,
            true);
}

// stub: until OnlineProcs is built
void SetOnlinePool_OnlineProcs(int32_t) { SetOnline_OnlineProcs(); }

namespace {

// The method slots follow the pool in use, its scrolling and its active method, so that they
// never show the names of another pool or of methods no longer there.
void ShowMethodSlots() {
  if (!Dialog_OnlineDialog.Open) return;
  ShowSlots(OnlineRoot_OnlineBase, MethodScrollOffset_OnlineBase, ActiveMethodIndex_OnlineBase,
            qm::online::kOA1, false);
}

}  // namespace

// stub: until OnlineProcs is built
void SetOnline_OnlineProcs() {
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  const int32_t n = MethodScrollOffset_OnlineBase + ActiveMethodIndex_OnlineBase;
  ShowMethodSlots();
  if (!root || n < 1 || n > Entries_Tree(root)) return;
  OnlineMethod_OnlineBase = static_cast<AnalysisMethodRecord*>(Get_Tree(root, n));
  OnlineFunction_OnlineBase =
      Entries_Tree(OnlineMethod_OnlineBase) > 0
          ? static_cast<AnalysisFunctionRecord*>(Get_Tree(OnlineMethod_OnlineBase, 1))
          : nullptr;
  qm::online::BindItems();
  ActivateFunctionKind_OnlineFill(true);
}

// stub: until OnlineProcs is built
void DoSetOnlineGraph_OnlineProcs(int32_t index) {
  if (index >= 0 && index < StoredGraphs_OnlineTree) ActiveGraphIndex_OnlineBase = index;
}

// ---- the Analysis window's buttons ----------------------------------------------------------

// stub: until OnlineProcs is built
void DoLoad_OnlineProcs() {}
void DoSave_OnlineProcs() { Save_OnlineProcs(); }
// stub: until OnlineProcs is built
void DoMerge_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoDeleteOnline_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoNewOnline_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoCopyOnline_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoMoveOnline_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoSetOnlinePool_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoBeginOnlineScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoLeftOnlineScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoRightOnlineScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoEndOnlineScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoSetActiveFunction_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoBeginFunctionScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoLeftFunctionScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoRightFunctionScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoEndFunctionScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoNewFunction_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoCopyFunction_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoDeleteFunction_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoMoveFunction_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoChangeActiveFunction_OnlineProcs() {}
// stub: until OnlineProcs is built
void SetTraceCount_OnlineProcs() {}
// stub: until OnlineProcs is built
void UpdateTraceCount_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoBeginGraphScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoLeftGraphScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoRightGraphScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoEndGraphScroll_OnlineProcs() {}
// stub: until OnlineProcs is built
void SetOnlineGraph_OnlineProcs() {}
// stub: until OnlineProcs is built
void SetOnlineWindow_OnlineProcs() {}
// stub: until OnlineProcs is built
void CopyGraph_OnlineProcs() {}
// stub: until OnlineProcs is built
void DoPrint_OnlineProcs() {}
// stub: until OnlineProcs is built
void SetScalingProperties_OnlineProcs() {}
// stub: until OnlineProcs is built
void SetSharedX_OnlineProcs() {}
// stub: until OnlineProcs is built
void SetGraphXEntry_OnlineProcs() {}
// stub: until OnlineProcs is built
void SetGraphYEntry_OnlineProcs() {}
// stub: until OnlineProcs is built
void GetGraphEntry_OnlineProcs() {}
// stub: until OnlineProcs is built
void CopyXfixed_OnlineProcs() {}
// stub: until OnlineProcs is built
void CopyYfixed_OnlineProcs() {}

// stub: until OnlineProcs is built
void SetEntryProperties_OnlineProcs() {
  const int32_t k = GetActiveItem_ModDialog(&Dialog_OnlineDialog) - qm::online::kEMore0;
  if (!OnlineMethod_OnlineBase || k < 0 || k >= Entries_OnlineTree) return;
  SetEntryProperties_OnlineEntries(
      &OnlineMethod_OnlineBase->Graphs[ActiveGraphIndex_OnlineBase].Entries[k]);
}

// stub: until OnlineProcs is built
void CheckDoFit_OnlineProcs() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (f && qm::IsWholeTraceKind(f->Kind) && f->DoFit && f->CursorMode == 1) {
    f->CursorMode = 0;
    UpdateItem_ModDialog(&Dialog_OnlineDialog, qm::online::kCursor);
  }
}

// stub: until OnlineProcs is built
bool CheckParserText_OnlineProcs(bool) { return true; }
