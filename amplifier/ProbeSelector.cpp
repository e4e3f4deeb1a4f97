#include "ProbeSelector.h"

// stub: until ProbeSelector is built
void InitModule_ProbeSelector() {}

// stub: until ProbeSelector is built
void Shutdown_ProbeSelector() {}

// stub: until ProbeSelector is built; no probe selector follows the pool's parameters yet.
void UpdateParams_ProbeSelector() {}
