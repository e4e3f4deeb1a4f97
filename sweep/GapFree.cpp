#include "GapFree.h"

// stub: until GapFree is built
void InitModule_GapFree() {}

// stub: until GapFree is built
void Shutdown_GapFree() {}

// stub: until GapFree is built; every series is a normal one.
bool IsGapFree_GapFree() { return false; }

// stub: until GapFree is built; every sequence is accepted.
bool CheckStimulus_GapFree(void*, char* message, int high) {
  if (message && high >= 0) message[0] = 0;
  return true;
}

// stub: until GapFree is built; no gap-free acquisition runs.
bool IsAcquiring_GapFree() { return false; }
