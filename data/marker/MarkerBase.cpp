// data/marker/MarkerBase.cpp
#include "MarkerBase.h"

// Holds the in-memory record sizes of the marker tree, root level first.
int32_t RamSizes_MarkerBase[2];

void InitModule_MarkerBase() {
  RamSizes_MarkerBase[0] = int32_t(sizeof(MarkerRootRecord));
  RamSizes_MarkerBase[1] = int32_t(sizeof(MarkerRecord));
}
