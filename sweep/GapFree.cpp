#include "GapFree.h"

// stub: until GapFree is built
void InitModule_GapFree() {}

// stub: until GapFree is built
void Shutdown_GapFree() {}

// stub: until GapFree is built
bool IsAcquiring_GapFree() { return false; }
