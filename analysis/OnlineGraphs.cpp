#include "OnlineGraphs.h"

#include "OnlineBase.h"
#include "OnlineFill.h"
#include "SettingsRecord.h"

// stub: until OnlineGraphs is built
void InitGraphProperties_OnlineGraphs(AnalysisMethodRecord*, int32_t) {}

bool qm::online::GraphWindowChanged[3] = {};
bool qm::online::PrintingGraphs = false;

GraphDescriptor GraphDescr_OnlineGraphs[Graphs_OnlineTree];

// stub: until OnlineGraphs is built
void MarkAsChanged_OnlineGraphs(int32_t window) {
  if (window == 1 || window == 2) qm::online::GraphWindowChanged[window] = true;
}

// stub: until OnlineGraphs is built
bool GraphActive_OnlineGraphs(int32_t index) {
  if (!OnlineRoot_OnlineBase || !OnlineMethod_OnlineBase || index < 0 ||
      index >= Graphs_OnlineTree)
    return false;
  return OnlineRoot_OnlineBase->GraphWindow[index] != 0 &&
         OnlineMethod_OnlineBase->Graphs[index].Active;
}

// stub: until OnlineGraphs is built (no window is open)
int32_t WindowMaxSize_OnlineGraphs(int32_t) { return 0; }

void SetMarkerColor_OnlineGraphs(int32_t g, int32_t entry, GraphWindow viewport) {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m || !viewport || g < 0 || g >= Graphs_OnlineTree || entry < 0 ||
      entry >= Entries_OnlineTree)
    return;
  const GraphEntryRecord& e = m->Graphs[g].Entries[entry];
  AnalysisFunctionRecord* y = nullptr;
  if (e.TraceColor && GetFunction_OnlineFill(e.YFunction, y) && y->Kind != 28 &&
      y->TraceCount > 0 && y->TraceCount < kTraceSlots_Setup)
    SetRGBForeColor_Graphics(viewport, Settings_Setup.TraceRGB[y->TraceCount]);
  else
    SetRGBForeColor_Graphics(viewport, e.Color);
}

// stub: until OnlineGraphs is built
bool Initialize_OnlineGraphs() {
  qm::online::GraphWindowChanged[1] = qm::online::GraphWindowChanged[2] = false;
  return true;
}

// stub: until OnlineGraphs is built
void Shutdown_OnlineGraphs() {}
