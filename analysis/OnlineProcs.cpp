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
#include "OpenSet.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "OnlineFile.h"
#include "PgfDialog.h"
#include "Stim.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "OnlineProcsLocal.h"
#include "IOBase.h"
#include "LogUtil.h"
#include "Encode.h"
#include "OnlineFunction.h"
#include "OnlineScale.h"
#include "RemoteLink.h"
#include "TellTaleFile.h"
#include <algorithm>

using namespace qm::online::procs;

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
  ResetEditState();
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

// Makes name (31 characters) unique under root: with ask the user edits it first; a clash asks
// for a new name or gives up. Every round starts again from the name passed in.
bool qm::online::procs::UniqueName_97(char (&name)[32], void* root, void* except, bool ask) {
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

namespace {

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

// "Analysis:  " and the analysis file's name without its extension, or "Analysis" alone.
void qm::online::procs::SetTitle_101(bool named) {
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

namespace {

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
  // The methods' file is never one of the open data set's files or another file the program
  // holds, under any spelling or through a link (refused before anything is asked); their own
  // file they are written to under any of its names.
  if (!SelectFile_FileIO(Settings_Setup.OnlineFile, "Analysis file", ".onl", 0, false,
                         &qm::kAnalysisMethodsWriter))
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
  // The graph copies of the channels come back at once, not only at the next change.
  for (int32_t i = 1; i <= Entries_Tree(root); ++i)
    if (auto* m = static_cast<AnalysisMethodRecord*>(Get_Tree(root, i))) m->Expanded = 0;
  Expand_OnlineProcs();
  SetTitle_101(true);
  return stored;
}


// ---- the pool from and to files ---------------------------------------------------------------

void (*qm::online::PrintGraphs)() = [] {};

namespace {

constexpr const char* kPrompt = "Analysis file";

void Log(const std::string& line) { WriteToLog_LogUtil(line); }

TreePtr DefineAnalysisTree(const char* heap) {
  return Define_Tree(heap, int(std::strlen(heap)) - 1, Levels_OnlineTree, RamSizes_OnlineTree,
                     Levels_OnlineTree, FileSizes_OnlineFile, Levels_OnlineTree, FileToRam_OnlineFile,
                     RamToFile_OnlineFile, RecordInit_OnlineFile);
}

// The pool variables start afresh; the merge path is kept, so that the next merge starts where
// the last one was taken from.
void ResetPoolVariables() {
  char merge[sizeof MergeName_2];
  std::memcpy(merge, MergeName_2, sizeof merge);
  InitVariables_OnlineProcs();
  std::memcpy(MergeName_2, merge, sizeof merge);
}

// A fresh master pool with one default method.
bool InitAnalyses_94() {
  ResetPoolVariables();
  if (!qm::online::AllocateOnline()) {
    OK_Alert("OnlineDialog: Cannot allocated analysis function.");
    return false;
  }
  MasterPool_OnlineBase = OnlinePool_OnlineBase;
  MasterRoot_OnlineBase = OnlineRoot_OnlineBase;
  return true;
}

void FixScaling_102(GraphScalingRecord& s) {
  if (!(s.GridFactor >= 0.01)) s.GridFactor = 0.01;
  if (s.GridFactor > 100) s.GridFactor = 100;
  if (s.ScaleMode != 0) s.Centered = false;
  if (s.ScaleMode == 0) s.NiceValues = false;
  if (s.FixedMin == s.FixedMax) {
    s.FixedMin = s.Min;
    s.FixedMax = s.Max;
  }
}

// A loaded root: the scalings keep their invariants, the graph windows count as assigned.
void FixOnlineTree_103(void* rootNode) {
  auto* root = static_cast<AnalysisRootRecord*>(rootNode);
  if (!root) return;
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    auto* m = static_cast<AnalysisMethodRecord*>(Get_Tree(root, i));
    if (!m) continue;
    for (AnalysisGraphRecord& graph : m->Graphs) {
      FixScaling_102(graph.XScaling);
      FixScaling_102(graph.YScaling);
    }
  }
  root->WindowsAssigned = true;
}

// The amplifier's template beside the program's common files.
std::string TemplatePath() {
  const StateRecord& st = State_StimBase;
  const char* amp = st.AmplifierKind == 3 ? "Galdo" : st.MultiAmplifiers ? "Multi" : "Single";
  return qm::JoinPath(Settings_Setup.CommonPath,
                      std::string("Setup_Protocols") + Separator_IOBase + "DefAnal_" + amp + ".onl");
}

// The default analysis file of the program kind in the common folder.
std::string DefaultAnalysisPath() {
  static const char* const names[4] = {"DefAnal", "DefAnalLumeran", "DefAnalDrommel",
                                       "DefAnalQuellmar"};
  const int kind = std::clamp(int(ProgramKind_StimBase), 0, 3);
  return qm::JoinPath(Settings_Setup.CommonPath, std::string(names[kind]) + ".onl");
}

void SetPath(char (&path)[256], const std::string& text) {
  std::memset(path, 0, sizeof path);
  Assign_Strings(path, 255, text.c_str(), int(text.size()));
}

// The heap a load reads into: one that neither the pool in use nor the master pool lives in,
// as a tree defined in a heap of that name would wipe the one living there.
bool LivesIn(TreePtr tree, const char* heap) {
  if (!tree || !tree->Heap) return false;
  char name[32] = {};
  GetName_Buffer(tree->Heap, name);
  return std::strcmp(name, heap) == 0;
}

const char* SpareHeap() {
  static const char* const kHeaps[] = {"Online.OR", "Online2.OR", "Online3.OR"};
  for (const char* heap : kHeaps)
    if (!LivesIn(OnlinePool_OnlineBase, heap) && !LivesIn(MasterPool_OnlineBase, heap)) return heap;
  return kHeaps[0];  // not reached: two pools live in two heaps at most
}

// Reads the file into pool; 0 or the tree file's error.
int32_t ReadInto(const char* path, TreePtr pool, void*& root) {
  int32_t levels = 0, sizes[Levels_OnlineTree + 1] = {};
  root = nullptr;
  const int32_t code = Load_TreeFiles(path, int(std::strlen(path)) - 1, nullptr, pool, levels,
                                      sizes, Levels_OnlineTree + 1, root);
  if (code == 0 && !root) return -1;
  return code;
}

// Why ReadInto failed: the tree file's error (a file that could not be opened or read), or a
// file that holds no methods.
std::string ReadError() {
  return Error_Tree[0] != 0 ? qm::dialog::Text(Error_Tree) : std::string("no analysis methods");
}

// The pool in use goes; the data file's assigned pool stays with its data file.
void FreePoolInUse() {
  ForgetEdits(nullptr);
  const TreePtr assigned = State_StimBase.CurrTree ? State_StimBase.CurrTree->OnlinePlotTree : nullptr;
  TreePtr master = MasterPool_OnlineBase ? MasterPool_OnlineBase : OnlinePool_OnlineBase;
  TreePtr inUse = OnlinePool_OnlineBase;
  if (inUse && inUse != assigned && inUse != master) Shutdown_Tree(inUse);
  if (master && master != assigned) Shutdown_Tree(master);
  OnlinePool_OnlineBase = nullptr;
  MasterPool_OnlineBase = nullptr;
}

}  // namespace

namespace {

// templateAllowed: a fresh configuration may start from the amplifier's template instead of
// the analysis path.
bool LoadPool(bool withSelector, bool templateAllowed) {
  Log("OnlineProcs.Load");
  bool useTemplate = false;
  std::string path;
  // The file of the methods in use: a chosen file that cannot be read does not take its place.
  char ownFile[sizeof Settings_Setup.OnlineFile];
  std::memcpy(ownFile, Settings_Setup.OnlineFile, sizeof ownFile);
  if (withSelector) {
    Log("  Open FileSelector for loading ONL file");
    if (qm::ConfigurationLocked()) {
      WriteAlertLine_TermIO("Cannot load new analysis: Configuration is locked.");
      return false;
    }
    if (!SelectFile_FileIO(Settings_Setup.OnlineFile, (std::string("Select existing ") + kPrompt + ":").c_str(),
                           ".onl", 1, false))
      return false;
    path = qm::dialog::Text(Settings_Setup.OnlineFile);
  } else {
    Log("  Open ONL File without opening FileSelector.");
    useTemplate = templateAllowed &&
                  (Settings_Setup.DefaultsAtStart || Exists_TellTaleFile("StoreDef.On")) &&
                  ProgramKind_StimBase == 0 && !State_StimBase.OnlineModified;
    // Without a template installed, a fresh configuration starts from its analysis path.
    int32_t length = 0;
    if (useTemplate && !Lookup_IOFiles(TemplatePath(), length))
      useTemplate = false;
    path = useTemplate ? TemplatePath() : qm::dialog::Text(Settings_Setup.OnlineFile);
  }
  Log("  File to load " + path);
  bool savedUpdates = false;
  BlockAsyncUpdates_DialogUt(savedUpdates);

  // The file is read whole into a tree of its own and replaces the pool only once it loaded: a
  // file that cannot be read leaves the methods in use as they are, edits and all.
  TreePtr loaded = DefineAnalysisTree(SpareHeap());
  void* root = nullptr;
  bool success = false;
  if (!loaded) {
    WriteAlertLine_TermIO("Error defining Analysis Tree. ");
    if (State_StimBase.ShowAlerts) OK_Alert("Error defining Analysis Tree. ");
  } else {
    const int32_t code = ReadInto(path.c_str(), loaded, root);
    success = code == 0;
    if (!success) {
      // A set-up whose methods were never stored has no file of its own yet (the pool starts
      // with its default method): only a file that is damaged, or another one that is missing,
      // is worth a word.
      int32_t length = 0;
      const bool notYetMade = !withSelector && code < 0 && path == DefaultAnalysisPath() &&
                              !Lookup_IOFiles(path, length);
      const std::string text = code < 0 ? ReadError() : qm::dialog::Text(Error_Tree);
      if (!notYetMade) WriteAlertLine_TermIO("## " + text + ": \"" + path + "\". ## ");
      if (withSelector) OK_Alert("Error reading Analysis Tree: " + text);
      Shutdown_Tree(loaded);
    }
  }
  if (!success) {
    std::memcpy(Settings_Setup.OnlineFile, ownFile, sizeof ownFile);
    if (OnlinePool_OnlineBase || MasterPool_OnlineBase) {
      RestoreAsyncUpdates_DialogUt(savedUpdates);
      return false;
    }
  }

  // While the data file's assigned pool is in use, only the master pool is replaced: the
  // assigned pool stays in use and belongs to its data file.
  const bool assignedInUse = MasterPool_OnlineBase && MasterPool_OnlineBase != OnlinePool_OnlineBase;
  const TreePtr keptPool = assignedInUse ? OnlinePool_OnlineBase : nullptr;
  AnalysisRootRecord* const keptRoot = assignedInUse ? OnlineRoot_OnlineBase : nullptr;
  const int32_t keptRow = ActiveMethodIndex_OnlineBase, keptOffset = MethodScrollOffset_OnlineBase;
  if (success) {
    FreePoolInUse();
    ResetPoolVariables();
    OnlinePool_OnlineBase = loaded;
    OnlineRoot_OnlineBase = static_cast<AnalysisRootRecord*>(root);
    MasterPool_OnlineBase = OnlinePool_OnlineBase;
    MasterRoot_OnlineBase = OnlineRoot_OnlineBase;
    if (LoadResult_OnlineFile == 2)
      WriteLine_TermIO(" \".onl\"-file swapped. ");
    else if (OnlineRoot_OnlineBase->Version < Version_OnlineFile)
      WriteLine_TermIO(" \".onl\"-file converted. ");
    if (useTemplate && !qm::ConfigurationLocked() && !State_StimBase.OnlineReadOnly &&
        !AmplOnly_StimBase && !State_StimBase.GLPMode && Entries_Tree(OnlineRoot_OnlineBase) > 0) {
      SetPath(Settings_Setup.OnlineFile, DefaultAnalysisPath());
      int32_t length = 0;
      if (!Lookup_IOFiles(Settings_Setup.OnlineFile, length) &&
          Store_TreeFiles(Settings_Setup.OnlineFile, nullptr, OnlinePool_OnlineBase, true) == 0)
        useTemplate = false;
    }
    State_StimBase.OnlineModified = useTemplate;
    if (!withSelector) GetFullPath_FileIO(Settings_Setup.OnlineFile, 255);
    OnlineReadOnly_FileIO();
    FixOnlineTree_103(OnlineRoot_OnlineBase);
    if (Entries_Tree(OnlineRoot_OnlineBase) == 0) {
      // A file without methods: the pool gets its default method, so that one is active.
      TreePtr pool = OnlinePool_OnlineBase;
      OnlineMethod_OnlineBase = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, OnlineRoot_OnlineBase));
      if (OnlineMethod_OnlineBase) {
        FillDefaultMethod_OnlineProcs(OnlineRoot_OnlineBase, OnlineMethod_OnlineBase);
        FillDefaultFunction_OnlineProcs(Create_Tree(pool, OnlineMethod_OnlineBase), 7);
      }
    }
  } else {
    // Nothing in memory to keep (the start): a fresh pool of one default method.
    InitAnalyses_94();
  }

  if (assignedInUse) {
    // The assigned pool stays in use; the loaded pool waits as the master pool.
    MasterMethod_OnlineBase = 1;
    OnlinePool_OnlineBase = keptPool;
    OnlineRoot_OnlineBase = keptRoot;
    OnlineMethod_OnlineBase = keptRoot ? static_cast<AnalysisMethodRecord*>(Get_Tree(keptRoot, keptOffset + keptRow)) : nullptr;
    if (!OnlineMethod_OnlineBase && keptRoot)
      OnlineMethod_OnlineBase = static_cast<AnalysisMethodRecord*>(Get_Tree(keptRoot, 1));
  } else {
    OnlineMethod_OnlineBase =
        OnlineRoot_OnlineBase ? static_cast<AnalysisMethodRecord*>(Get_Tree(OnlineRoot_OnlineBase, 1)) : nullptr;
  }
  SwitchMethod_96(OnlineMethod_OnlineBase);
  SetTitle_101(success);
  ReInitialize_99(true);
  if (success) qm::FileOpened(Settings_Setup.OnlineFile, "read");
  if (Dialog_OnlineDialog.Open) UpdateItem_ModDialog(&Dialog_OnlineDialog, qm::online::kOnlineControl);
  RestoreAsyncUpdates_DialogUt(savedUpdates);
  return success;
}

}  // namespace

bool Load_OnlineProcs(bool withSelector) { return LoadPool(withSelector, true); }

bool qm::online::LoadNamedFile() { return LoadPool(false, false); }

void DoLoad_OnlineProcs() { Load_OnlineProcs(true); }
void DoSave_OnlineProcs() { Save_OnlineProcs(); }

void DoMerge_OnlineProcs() {
  if (MergeName_2[0] == '\0') std::memcpy(MergeName_2, Settings_Setup.OnlineFile, sizeof MergeName_2);
  if (qm::ConfigurationLocked()) {
    WriteAlertLine_TermIO("Cannot merge to analysis: Configuration is locked.");
    return;
  }
  if (State_StimBase.OnlineReadOnly) {
    WriteAlertLine_TermIO("Cannot merge to analysis: Analysis is read-only.");
    return;
  }
  if (!SelectFile_FileIO(MergeName_2, (std::string("Select existing ") + kPrompt + ":").c_str(), ".onl",
                         3, false))
    return;
  TreePtr merge = DefineAnalysisTree("OnlineMerge.OR");
  if (!merge) {
    OK_Alert("Error defining Analysis Merge Tree. ");
    return;
  }
  Collapse_OnlineProcs();
  void* mergeRoot = nullptr;
  int32_t code = ReadInto(MergeName_2, merge, mergeRoot);
  bool failed = code != 0;
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  if (!failed && root) {
    FixOnlineTree_103(mergeRoot);
    for (int32_t i = 1; i <= Entries_Tree(mergeRoot); ++i) {
      auto* m = static_cast<AnalysisMethodRecord*>(Get_Tree(mergeRoot, i));
      char name[32] = {};
      std::memcpy(name, m->Name, sizeof name);
      name[31] = '\0';
      if (!UniqueName_97(name, root, nullptr, false)) continue;  // "Cancel": this method only
      std::memcpy(m->Name, name, sizeof name);
      m->Expanded = 0;
      if (!Copy_Tree(OnlinePool_OnlineBase, m, root, Entries_Tree(root) + 1)) {
        failed = true;
        break;
      }
    }
    Expand_OnlineProcs();
  }
  if (failed) {
    const std::string text = code < 0 ? ReadError() : qm::dialog::Text(Error_Tree);
    OK_Alert("Error Merging File \"" + qm::dialog::Text(MergeName_2) + "\": " + text);
  }
  Shutdown_Tree(merge);
  State_StimBase.OnlineModified = true;
  ReInitialize_99(true);
}

namespace {

// Stimulations that name the method (any case) name no method any more.
void RemoveRefrencesInStimTree_104(const char (&name)[32]) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->StimRoot) return;
  bool cleared = false;
  for (int32_t i = 1; i <= Entries_Tree(t->StimRoot); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(t->StimRoot, i));
    if (!s || !EqualCap_Strings(s->AnalysisName, name)) continue;
    std::memset(s->AnalysisName, 0, sizeof s->AnalysisName);
    cleared = true;
  }
  if (cleared) UpdateReplay_PgfDialog(true);
}

}  // namespace

void DoDeleteOnline_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  if (!m || !root) return;
  if (Settings_Setup.OnlineControl == 2) {
    StimulationRecord* stim = nullptr;
    if (MethodInStimTree_OnlineDialog(m->Name, int(sizeof m->Name) - 1, stim) && stim) {
      const std::string question = std::string("This method is assigned e.g. to PGF-Template") +
                                   LF_Alert + TAB_Alert + "\"" + qm::dialog::Text(stim->EntryName) +
                                   "\"" + LF_Alert + "Delete method and all references:";
      if (Choice_Alert(question, "Cancel", "Delete", "", 1) != 2) return;
      char name[32] = {};
      std::memcpy(name, m->Name, sizeof name);
      RemoveRefrencesInStimTree_104(name);
    }
  } else if (!YesNo_Alert("Really delete this analysis method?", false)) {
    return;
  }
  int32_t index = ActiveMethodIndex_OnlineBase + MethodScrollOffset_OnlineBase;
  if (Entries_Tree(root) <= 1) {
    AnalysisMethodRecord* const old = m;
    if (!qm::online::AllocateOnline()) return;
    ForgetEdits(old);
    void* node = old;
    Delete_Tree(OnlinePool_OnlineBase, node);
    index = 1;
    ActiveMethodIndex_OnlineBase = 1;
    MethodScrollOffset_OnlineBase = 0;
  } else {
    ForgetEdits(m);
    void* node = m;
    Delete_Tree(OnlinePool_OnlineBase, node);
    const int32_t remaining = Entries_Tree(root);
    if (index > remaining) {
      index = remaining;
      if (ActiveMethodIndex_OnlineBase > 1) {
        --ActiveMethodIndex_OnlineBase;
      } else if (MethodScrollOffset_OnlineBase < 2) {
        ActiveMethodIndex_OnlineBase = 1;
        MethodScrollOffset_OnlineBase = 0;
      } else {
        --MethodScrollOffset_OnlineBase;
      }
    }
  }
  OnlineMethod_OnlineBase = static_cast<AnalysisMethodRecord*>(Get_Tree(root, index));
  SwitchMethod_96(OnlineMethod_OnlineBase);
  ReInitialize_99(true);
}

void qm::online::procs::ForgetEdits(const AnalysisMethodRecord* method) {
  Cancel_OnlineEntries(method);
  Cancel_OnlineScale(method);
  Cancel_OnlineFunction(method);
}

// ---- function labels ----------------------------------------------------------------------------

void GenerateFunctionLabel_OnlineProcs(char* text, int high, int32_t n, bool storedOnly) {
  if (!text || high < 0) return;
  std::memset(text, 0, size_t(high) + 1);
  AnalysisFunctionRecord* f = nullptr;
  if (!GetFunction_OnlineFill(n, f) || !f) return;
  if (storedOnly && Settings_Setup.MultiChannels >= 2 && !GetStore_Tree(f)) return;
  AnalysisFunctionRecord named = *f;
  FunctionName_OnlineFill(named);
  std::string label = qm::dialog::Text(named.Name);
  const uint8_t k = f->Kind;
  const bool noTrace = k <= 3 || k == 24 || (k >= 27 && k <= 38) || k == 51 || k == 52 ||
                       (k >= 60 && k <= 65) || k == 73 || k == 74;
  if (f->UserName[0] == '\0' && Settings_Setup.MultiChannels < 2 && !noTrace) {
    if (f->TraceCount <= 32)
      label += "_" + std::to_string(f->TraceCount);
    else
      label += "_B" + std::to_string(f->TraceCount - 32);
  }
  Assign_Strings(text, std::min(high, 63), label.c_str(), int(label.size()));
}

// ---- the multi-channel expansion ----------------------------------------------------------------

int32_t qm::online::procs::GetVisibleFunctions_67(void* method) {
  if (!method) return 0;
  const int32_t count = Entries_Tree(method);
  if (Settings_Setup.MultiChannels < 2) return count;
  int32_t visible = 0;
  while (visible < count && GetStore_Tree(Get_Tree(method, visible + 1))) ++visible;
  return visible;
}

namespace {

// The first reference of the pattern (any case) up to its "]" gets the value, or its number
// plus the value when relative; a bracket without a whole number is left alone.
void FindAndFixup_68(char (&text)[64], const char* pattern, int32_t value, bool relative) {
  std::string t = qm::dialog::Text(text);
  std::string upper = t;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  const size_t at = upper.find(pattern);
  if (at == std::string::npos) return;
  const size_t start = at + std::strlen(pattern);
  const size_t end = t.find(']', start);
  if (end == std::string::npos) return;
  const std::string inside = t.substr(start, end - start);
  int32_t number = 0;
  if (inside.empty() || Integer_Encode(inside.c_str(), int(inside.size()) - 1, number) >= 0) return;
  const std::string replaced =
      t.substr(0, start) + std::to_string(relative ? number + value : value) + t.substr(end);
  std::memset(text, 0, sizeof text);
  Assign_Strings(text, 63, replaced.c_str(), int(replaced.size()));
}

bool IsFormula(const char (&equation)[64]) { return equation[0] != '\0' && equation[0] != '@'; }

void FixupTraceEquation_69(AnalysisFunctionRecord& f, int32_t j, int32_t count) {
  if (!IsFormula(f.Equation)) return;
  FindAndFixup_68(f.Equation, "F[", j * count, true);
  FindAndFixup_68(f.Equation, "V[", j, true);
  FindAndFixup_68(f.Equation, "TR[", j + 1, false);
}

void CloneFunction_70(const AnalysisFunctionRecord& source, AnalysisFunctionRecord& target, int32_t j,
                      int32_t count) {
  const int32_t mark = target.Mark;
  target = source;
  target.Mark = mark;
  target.TraceCount = int16_t(j + 1);
  SetStore_Tree(&target, false);
  const int16_t c = int16_t(j * count);
  const uint8_t k = target.Kind;
  if ((k >= 29 && k <= 38) || k == 65 || k == 73 || k == 74 || k == 100 || k == 101) {
    target.LeftOperand = int16_t(target.LeftOperand + c);
    target.RightOperand = int16_t(target.RightOperand + c);
  } else if (k == 53 || k == 66 || k == 79 || k == 103 || k == 104) {
    target.RightOperand = int16_t(target.RightOperand + c);
  } else if (k == 78) {
    FixupTraceEquation_69(target, j, count);
  }
  FunctionName_OnlineFill(target);
}

void CloneGraphs_71(AnalysisMethodRecord& m, int32_t count) {
  const int32_t n = Settings_Setup.MultiChannels;
  for (int32_t g = 2; g < 2 * n && g < Graphs_OnlineTree; ++g) {
    m.Graphs[g] = m.Graphs[g % 2];
    for (GraphEntryRecord& e : m.Graphs[g].Entries) {
      e.XFunction = int16_t(e.XFunction + count * (g / 2));
      e.YFunction = int16_t(e.YFunction + count * (g / 2));
    }
  }
  for (int32_t g = 2 * n; g < Graphs_OnlineTree; ++g) m.Graphs[g].Active = false;
}

void ExpansionError(const char* line) { WriteAlertLine_TermIO(line, int(std::strlen(line))); }

}  // namespace

void qm::online::procs::ExpandMethod_73(AnalysisMethodRecord* m) {
  if (!m) return;
  WriteToLogString_LogUtil("OnlineProcs.ExpandMethod", m->Name);
  if (m->Expanded) return;
  const int32_t n = std::min<int32_t>(Settings_Setup.MultiChannels, Graphs_OnlineTree / 2);
  const int32_t count = GetVisibleFunctions_67(m);
  for (int32_t i = 1; i <= count; ++i) {
    auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, i));
    if (!f) {
      ExpansionError("  ## Error while expanding analysis: source function not be found ## ");
      return;
    }
    f->TraceCount = 1;
    if (f->Kind == 78 && IsFormula(f->Equation)) FindAndFixup_68(f->Equation, "TR[", 1, false);
  }
  for (int32_t j = 1; j < n; ++j)
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t at = i + j * count;
      auto* target = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, at));
      if (!target) {
        target = static_cast<AnalysisFunctionRecord*>(Insert_Tree(OnlinePool_OnlineBase, m, at));
        if (!target) {
          ExpansionError("  ## Error while expanding analysis: function could not be created ## ");
          return;
        }
      }
      CloneFunction_70(*static_cast<AnalysisFunctionRecord*>(Get_Tree(m, i)), *target, j, count);
    }
  for (int32_t i = Entries_Tree(m); i > n * count; --i) {
    void* f = Get_Tree(m, i);
    if (f == OnlineFunction_OnlineBase) OnlineFunction_OnlineBase = nullptr;
    Delete_Tree(OnlinePool_OnlineBase, f);
  }
  if (!OnlineFunction_OnlineBase && m == OnlineMethod_OnlineBase)
    OnlineFunction_OnlineBase = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, 1));
  CloneGraphs_71(*m, count);
  m->Expanded = 1;
}

void Expand_OnlineProcs() {
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  const int32_t n = std::min<int32_t>(Settings_Setup.MultiChannels, Graphs_OnlineTree / 2);
  if (!root || n < 2) return;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) root->GraphWindow[g] = g < 2 * n ? 1 : 0;
  for (int32_t i = 1; i <= Entries_Tree(root); ++i)
    ExpandMethod_73(static_cast<AnalysisMethodRecord*>(Get_Tree(root, i)));
}
