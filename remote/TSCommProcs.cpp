#include "TSCommProcs.h"

// stub: until TSCommProcs is built; no batch notices are written yet.
void NotifyExternal_TSCommProcs() {}

// stub: until TSCommProcs is built
void InitModule_TSCommProcs() {}
