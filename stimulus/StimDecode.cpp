#include "StimDecode.h"

void* GetTraceADSource_StimDecode(const TraceRecord&, void*) {
  // stub: until StimDecode is built
  return nullptr;
}
