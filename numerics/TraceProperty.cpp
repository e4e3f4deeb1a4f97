#include "TraceProperty.h"

#include "SettingsRecord.h"

int32_t TBufferCorrIndex_TraceProperty(int32_t traceCount) {
  if (traceCount < 0 || traceCount >= kTraceSlots_Setup) return 0;
  return (Settings_Setup.DrawKind[traceCount] >> 11) & 7;
}

void SyncTBufScale_TraceProperty() {
  SettingsRecord& s = Settings_Setup;
  for (int b = 0; b < 4; ++b) {
    const int from = s.TBufScale[b];
    const int to = 33 + b;
    if (from < 1 || from >= kTraceSlots_Setup) continue;
    s.FixedYmin[to] = s.FixedYmin[from];
    s.FixedYmax[to] = s.FixedYmax[from];
    s.DispGain[to] = s.DispGain[from];
    s.DispOffset[to] = s.DispOffset[from];
    s.AutoGain[to] = s.AutoGain[from];
    s.AutoOffset[to] = s.AutoOffset[from];
  }
}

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
