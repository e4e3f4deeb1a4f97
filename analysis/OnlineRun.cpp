#include "OnlineRun.h"

#include <algorithm>
#include <limits>

#include "OnlineBase.h"
#include "OnlineFill.h"
#include "OnlineGraphs.h"

// stub: until OnlineRun is built
void ClearGraphs_OnlineRun() {}

// stub: until OnlineRun is built
void OfflineAnalysis_OnlineRun(void*, void*, void*, bool, bool) {}
// stub: until OnlineRun is built
void OnlineAnalysis_OnlineRun(void*, void*, void*, int32_t, bool) {}

// stub: until OnlineRun is built
bool Initialize_OnlineRun() { return true; }

bool UseYSegment_OnlineRun(const AnalysisFunctionRecord& function) {
  const uint8_t k = function.Kind;
  return !((k >= 4 && k <= 6) || k == 26 || k == 54);
}

// stub: until OnlineRun is built
void ClearGraph_OnlineRun(int32_t) {}

// stub: until OnlineRun is built
bool ForEachDo_OnlineRun(int32_t graph, bool allRows, int32_t& row, int32_t& state) {
  if (graph < 0 || graph >= Graphs_OnlineTree) return false;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  const int32_t newest = std::min<int32_t>(d.Newest, int32_t(d.Rows.size()) - 1);
  if (newest < 0) return false;
  if (state == 0) {
    row = allRows ? 0 : newest;
    state = 1;
    return true;
  }
  if (!allRows || row >= newest) return false;
  ++row;
  return true;
}

namespace {
const GraphValueSlot* Slot(int32_t row, int32_t graph, int32_t entry) {
  if (graph < 0 || graph >= Graphs_OnlineTree || entry < 0 || entry >= Entries_OnlineTree)
    return nullptr;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  if (row < 0 || row >= int32_t(d.Rows.size())) return nullptr;
  return &d.Rows[size_t(row)].Slots[entry];
}
}  // namespace

// stub: until OnlineRun is built
double GetResult_X_OnlineRun(int32_t row, int32_t graph, int32_t entry) {
  const GraphValueSlot* s = Slot(row, graph, entry);
  return s ? s->X : std::numeric_limits<double>::quiet_NaN();
}

// stub: until OnlineRun is built
double GetResult_Y_OnlineRun(int32_t row, int32_t graph, int32_t entry) {
  const GraphValueSlot* s = Slot(row, graph, entry);
  return s ? s->Y : std::numeric_limits<double>::quiet_NaN();
}

// stub: until OnlineRun is built
bool IsParametric_OnlineRun(int32_t graph) {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m || graph < 0 || graph >= Graphs_OnlineTree) return false;
  for (const GraphEntryRecord& e : m->Graphs[graph].Entries) {
    AnalysisFunctionRecord* f = nullptr;
    if (e.EntryOn && GetFunction_OnlineFill(e.YFunction, f) && qm::IsWholeTraceKind(f->Kind))
      return true;
  }
  return false;
}

bool HasParametric_OnlineRun() {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    if (IsParametric_OnlineRun(g)) return true;
  return false;
}

// stub: until OnlineRun is built
void OnlinePlot_OnlineRun(void*, void*, void*, bool) {}

// stub: until OnlineRun is built
int32_t GetNoteResultCount_OnlineRun() { return 0; }
// stub: until OnlineRun is built
int32_t GetNoteResults_OnlineRun(double*) { return 0; }
// stub: until OnlineRun is built
int32_t GetNoteResultsDescr_OnlineRun(char (*)[40]) { return 0; }
