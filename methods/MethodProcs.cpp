#include "MethodProcs.h"

bool Create_MethodProcs(MethodList& list, const char*, int, char* message, int messageHigh) {
  // stub: until MethodProcs is built; the list stays nil (no methods).
  list = nullptr;
  if (message && messageHigh >= 0) message[0] = 0;
  return true;
}

void Shutdown_MethodProcs(MethodList& list) {
  // stub: until MethodProcs is built
  list = nullptr;
}

int32_t GetEntries_MethodProcs(MethodList) {
  // stub: until MethodProcs is built
  return 0;
}
