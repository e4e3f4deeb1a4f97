#include "GapFree.h"

// stub: until GapFree is built
void InitModule_GapFree() {}

// stub: until GapFree is built
void Shutdown_GapFree() {}

// stub: until GapFree is built; every series is a normal one.
bool IsGapFree_GapFree() { return false; }
