#include "OnlineProcs.h"

#include <cstring>
#include <string>

#include "OnlineBase.h"
#include "OnlineFill.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "Tree.h"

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

// stub: until OnlineProcs is built
bool Save_OnlineProcs() { return true; }

// stub: until OnlineProcs is built
bool Load_OnlineProcs(bool) { return false; }

// stub: until OnlineProcs is built
void Expand_OnlineProcs() {}

// stub: until OnlineProcs is built
void UpdateFunctionPool_OnlineProcs() {}

// stub: until OnlineProcs is built
void SetOnlinePool_OnlineProcs(int32_t) {}

// stub: until OnlineProcs is built
void SetOnline_OnlineProcs() {}

// stub: until OnlineProcs is built
void DoSetOnlineGraph_OnlineProcs(int32_t index) {
  if (index >= 0 && index < StoredGraphs_OnlineTree) ActiveGraphIndex_OnlineBase = index;
}
