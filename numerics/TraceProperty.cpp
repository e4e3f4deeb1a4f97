#include "TraceProperty.h"

// stub: until TraceProperty is built
void InitModule_TraceProperty() {}

// stub: until TraceProperty is built
void Shutdown_TraceProperty() {}
