#include "TSCommProcs.h"

#include "BatchComm.h"

// stub: until TSCommProcs is built; no batch notices are written yet.
void NotifyExternal_TSCommProcs() {}

// stub: until TSCommProcs is built; the words are answered as unknown ones.
void Command_TSCommProcs() { Error_BatchComm = NotFound_BatchComm; }

// stub: until TSCommProcs is built
void InitModule_TSCommProcs() {}
