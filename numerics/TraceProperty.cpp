#include "TraceProperty.h"

#include "SettingsRecord.h"

int32_t TBufferCorrIndex_TraceProperty(int32_t traceCount) {
  if (traceCount < 0 || traceCount >= kTraceSlots_Setup) return 0;
  return (Settings_Setup.DrawKind[traceCount] >> 11) & 7;
}

// stub: until TraceProperty is built
void InitModule_TraceProperty() {}

// stub: until TraceProperty is built
void Shutdown_TraceProperty() {}
