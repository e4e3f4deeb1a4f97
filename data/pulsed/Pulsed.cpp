// data/pulsed/Pulsed.cpp
#include "Pulsed.h"

int32_t RamSizes_Pulsed[Levels_Pulsed];

void InitModule_Pulsed() {
  RamSizes_Pulsed[0] = int32_t(sizeof(RootRecord));
  RamSizes_Pulsed[1] = int32_t(sizeof(GroupRecord));
  RamSizes_Pulsed[2] = int32_t(sizeof(SeriesRecord));
  RamSizes_Pulsed[3] = int32_t(sizeof(SweepRecord));
  RamSizes_Pulsed[4] = int32_t(sizeof(TraceRecord));
}
