#include "ITCDebug.h"

uint8_t DebugStatus_ITCDebug = 0;

void DebugTitleAndTime_ITCDebug(const char*, char* line, int high) {
  // stub: until ITCDebug is built
  if (high >= 0) line[0] = 0;
}

void DebugWrite_ITCDebug(const char*, int) {
  // stub: until ITCDebug is built
}
