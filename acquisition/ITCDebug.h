// acquisition/ITCDebug.h
#pragma once
#include <cstddef>
#include <cstdint>

// Callers test the status before building a line; the array templates pass the last index as the
// limit, so char[256] gives 255.
extern uint8_t DebugStatus_ITCDebug;

void DebugTitleAndTime_ITCDebug(const char* title, char* line, int high);
void DebugWrite_ITCDebug(const char* line, int high);

template <std::size_t N> void DebugTitleAndTime_ITCDebug(const char* title, char (&line)[N]) {
  DebugTitleAndTime_ITCDebug(title, line, int(N) - 1);
}
template <std::size_t N> void DebugWrite_ITCDebug(const char (&line)[N]) {
  DebugWrite_ITCDebug(line, int(N) - 1);
}
