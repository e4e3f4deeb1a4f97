#include "OnlineGraphs.h"

#include "OnlineBase.h"

// stub: until OnlineGraphs is built
void InitGraphProperties_OnlineGraphs(AnalysisMethodRecord*, int32_t) {}

// stub: until OnlineGraphs is built
void MarkAsChanged_OnlineGraphs(int32_t) {}

// stub: until OnlineGraphs is built
bool GraphActive_OnlineGraphs(int32_t index) {
  if (!OnlineRoot_OnlineBase || !OnlineMethod_OnlineBase || index < 0 ||
      index >= Graphs_OnlineTree)
    return false;
  return OnlineRoot_OnlineBase->GraphWindow[index] != 0 &&
         OnlineMethod_OnlineBase->Graphs[index].Active;
}

// stub: until OnlineGraphs is built
bool Initialize_OnlineGraphs() { return true; }

// stub: until OnlineGraphs is built
void Shutdown_OnlineGraphs() {}
