#include "OnlineRun.h"

// stub: until OnlineRun is built
void ClearGraphs_OnlineRun() {}

// stub: until OnlineRun is built
void OfflineAnalysis_OnlineRun(void*, void*, void*, bool, bool) {}
// stub: until OnlineRun is built
void OnlineAnalysis_OnlineRun(void*, void*, void*, int32_t, bool) {}

// stub: until OnlineRun is built
bool Initialize_OnlineRun() { return true; }

// stub: until OnlineRun is built
void ClearGraph_OnlineRun(int32_t) {}
