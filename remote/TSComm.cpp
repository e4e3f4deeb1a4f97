#include "TSComm.h"
#include "RemoteHooks.h"

// stub: until TSComm is built
void InitModules_TSComm() { qm::InstallBatchHooks(); }

// stub: until TSComm is built
void Close_TSComm() {}

// stub: until TSComm is built
void Activate_TSComm() {}

// stub: until TSComm is built
void Process_TSComm() {}
