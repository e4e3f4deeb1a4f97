#include "Stim.h"

namespace {
constexpr int32_t kRamSizes[Levels_Stim] = {
    int32_t(sizeof(StimRootRecord)), int32_t(sizeof(StimulationRecord)),
    int32_t(sizeof(StimChannelRecord)), int32_t(sizeof(StimSegmentRecord))};
}

// Constant-initialised, so trees defined before the start-up sequence runs get the sizes too.
int32_t RamSizes_Stim[Levels_Stim] = {kRamSizes[0], kRamSizes[1], kRamSizes[2], kRamSizes[3]};

void InitModule_Stim() {
  for (int32_t l = 0; l < Levels_Stim; ++l) RamSizes_Stim[l] = kRamSizes[l];
}
