#include "Monitor.h"

// stub: until Monitor is built
void InitModule_Monitor() {}
