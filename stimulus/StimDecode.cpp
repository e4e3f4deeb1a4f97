#include "StimDecode.h"

void* GetTraceADSource_StimDecode(const TraceRecord&, void*) {
  // stub: until StimDecode is built
  return nullptr;
}

void* GetTraceDASource_StimDecode(const TraceRecord&, void*) {
  // stub: until StimDecode is built
  return nullptr;
}

int32_t ChannelPoints_StimDecode(int32_t, void*, void*, void*) {
  // stub: until StimDecode is built
  return 0;
}
