#include "OnlineRun.h"

// stub: until OnlineRun is built
void ClearGraphs_OnlineRun() {}
