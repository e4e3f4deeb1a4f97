#include "StimV8.h"

namespace {
constexpr int32_t kRamSizes[Levels_StimV8] = {int32_t(sizeof(StimV8RootRecord)),
                                              SequenceRamSize_StimV8,
                                              int32_t(sizeof(StimV8SegmentRecord))};
}  // namespace

// Constant-initialised, so a tree defined before the start-up sequence runs gets the sizes too.
int32_t RamSizes_StimV8[Levels_StimV8] = {kRamSizes[0], kRamSizes[1], kRamSizes[2]};

void Body_StimV8() {}

void InitModule_StimV8() {
  for (int32_t l = 0; l < Levels_StimV8; ++l) RamSizes_StimV8[l] = kRamSizes[l];
}
