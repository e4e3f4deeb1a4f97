#include "ProbeSelector.h"

// stub: until ProbeSelector is built
void InitModule_ProbeSelector() {}

// stub: until ProbeSelector is built
void Shutdown_ProbeSelector() {}
