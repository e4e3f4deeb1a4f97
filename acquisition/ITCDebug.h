// acquisition/ITCDebug.h
// A text trace of the AD/DA layer's FIFO traffic and of the timer task, in a dated file beside
// the program, switched on by the files "ITCDebug.On" (file) and "ADTaskDebug.On" (lines).
#pragma once
#include <cstddef>
#include <cstdint>

extern char DebugFile_ITCDebug[256];
extern bool DebugOn_ITCDebug;
// 0 not asked yet; 1 failed or stopped; 2 asked for, file not open; 3 open and tracing;
// 4 open, lines not written. Only 3 writes lines.
extern uint8_t DebugStatus_ITCDebug;

void Body_ITCDebug();
void InitModule_ITCDebug();
void Activate_ITCDebug();
void Shutdown_ITCDebug();
// line := title, a blank, the time, two blanks.
void DebugTitleAndTime_ITCDebug(const char* title, char* line, int high);
void DebugWrite_ITCDebug(const char* line, int high);

template <std::size_t N> void DebugTitleAndTime_ITCDebug(const char* title, char (&line)[N]) {
  DebugTitleAndTime_ITCDebug(title, line, int(N) - 1);
}
template <std::size_t N> void DebugWrite_ITCDebug(const char (&line)[N]) {
  DebugWrite_ITCDebug(line, int(N) - 1);
}
