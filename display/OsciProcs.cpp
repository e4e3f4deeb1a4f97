#include "OsciProcs.h"

// stub: until OsciProcs is built
void SetTraceCenter_OsciProcs(TraceRecord*, double, int32_t) {}
