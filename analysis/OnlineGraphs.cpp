#include "OnlineGraphs.h"

#include "OnlineBase.h"

// stub: until OnlineGraphs is built
void InitGraphProperties_OnlineGraphs(AnalysisMethodRecord*, int32_t) {}

bool qm::online::GraphWindowChanged[3] = {};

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

// stub: until OnlineGraphs is built
bool Initialize_OnlineGraphs() {
  qm::online::GraphWindowChanged[1] = qm::online::GraphWindowChanged[2] = false;
  return true;
}

// stub: until OnlineGraphs is built
void Shutdown_OnlineGraphs() {}
