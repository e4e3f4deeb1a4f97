#include "TSComm.h"

// stub: until TSComm is built
void InitModules_TSComm() {}

// stub: until TSComm is built
void Close_TSComm() {}
