#include "OnlineTree.h"

// Constant-initialised, so that trees defined before the start-up sequence runs get the sizes.
int32_t RamSizes_OnlineTree[Levels_OnlineTree] = {int32_t(sizeof(AnalysisRootRecord)),
                                                  int32_t(sizeof(AnalysisMethodRecord)),
                                                  int32_t(sizeof(AnalysisFunctionRecord))};
