#include "TraceProperty.h"

// stub: until TraceProperty is built
void InitModule_TraceProperty() {}

// stub: until TraceProperty is built
void Shutdown_TraceProperty() {}

// stub: until TraceProperty is built
bool Initialize_TraceProperty() {
  return true;
}

// stub: until TraceProperty is built
void Show_TraceProperty() {}
