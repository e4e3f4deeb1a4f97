#include "OnlineProcs.h"

#include <cstring>
#include <string>

#include "Alert.h"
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
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

void DefaultScaling(GraphScalingRecord& s) {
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

}  // namespace

// stub: until OnlineProcs is built
void FillDefaultRoot_OnlineProcs(void* root) {
  if (!root) return;
  auto& r = *static_cast<AnalysisRootRecord*>(root);
  r.Version = 11;
  std::memset(r.GraphWindow, 0, sizeof r.GraphWindow);
  r.WindowsAssigned = false;
}

// stub: until OnlineProcs is built
void FillDefaultMethod_OnlineProcs(void* root, void* method) {
  if (!method) return;
  auto& m = *static_cast<AnalysisMethodRecord*>(method);
  const int32_t mark = m.Mark;
  m = {};
  m.Mark = mark;
  const std::string name = Settings_Setup.OnlineControl == 2
                               ? std::string("unnamed")
                               : "Def-" + std::to_string(root ? Entries_Tree(root) : 1);
  Assign_Strings(m.Name, name.c_str(), int(name.size()));
  static constexpr RGBColor kColours[Entries_OnlineTree] = {
      {65535, 0, 0}, {0, 0, 65535}, {0, 65535, 0}, {0, 0, 0}};
  for (AnalysisGraphRecord& g : m.Graphs) {
    g.Overlay = true;
    g.OverlaySweeps = true;
    DefaultScaling(g.XScaling);
    DefaultScaling(g.YScaling);
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      GraphEntryRecord& entry = g.Entries[e];
      entry.XFunction = entry.YFunction = 1;
      entry.MarkerSize = 3;
      entry.Color = kColours[e];
      entry.MarkerType = 3;
      entry.Connect = true;
      entry.TraceColor = true;
    }
  }
}

// stub: until OnlineProcs is built
void FillDefaultFunction_OnlineProcs(void* function, uint8_t kind) {
  if (!function) return;
  auto& f = *static_cast<AnalysisFunctionRecord*>(function);
  const int32_t mark = f.Mark;
  f = {};
  f.Mark = mark;
  f.Kind = kind;
  f.LeftBound = 0.0;
  f.RightBound = 1.0;
  f.TraceCount = 1;
  f.LeftOperand = 1;
  f.ToNotebook = true;
  FunctionName_OnlineFill(f);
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
void DoNameOnline_OnlineProcs() {}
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
