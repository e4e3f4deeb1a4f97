#include "TSCommProcs.h"

// stub: until TSCommProcs is built; no batch notices are written yet.
void NotifyExternal_TSCommProcs() {}
