/*
 * Fills the table of in-memory record sizes, root to sweep, from sizeof; Body_PulsedV8 does so
 * once, InitModule_PulsedV8 at each call.
 */
#include "PulsedV8.h"

int32_t RamSizes_PulsedV8[Levels_PulsedV8];

void InitModule_PulsedV8() {
  RamSizes_PulsedV8[0] = int32_t(sizeof(V8RootRecord));
  RamSizes_PulsedV8[1] = int32_t(sizeof(V8GroupRecord));
  RamSizes_PulsedV8[2] = int32_t(sizeof(V8SeriesRecord));
  RamSizes_PulsedV8[3] = int32_t(sizeof(V8SweepRecord));
}

void Body_PulsedV8() {
  static bool done = false;
  if (done) return;
  done = true;
  InitModule_PulsedV8();
}
