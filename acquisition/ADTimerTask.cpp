// acquisition/ADTimerTask.cpp
#include "ADTimerTask.h"

namespace {
bool TraceOn = false;
}  // namespace

int32_t Start_ADTimerTask(int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, double, int32_t,
                          int32_t) {
  // stub: until ADTimerTask is built
  return -2;
}

void Stop_ADTimerTask() {
  // stub: until ADTimerTask is built
}

bool IsRunning_ADTimerTask() {
  // stub: until ADTimerTask is built
  return false;
}

int32_t GetAvailableData_ADTimerTask(bool& ended) {
  // stub: until ADTimerTask is built
  ended = true;
  return 0;
}

void ReadData_ADTimerTask(int32_t& frames, int32_t, int32_t, int32_t, int32_t, int16_t**, int32_t) {
  // stub: until ADTimerTask is built
  frames = 0;
}

bool AppendData_ADTimerTask(int32_t, int32_t, int32_t, int16_t**, int32_t) {
  // stub: until ADTimerTask is built
  return false;
}

void SetDebug_ADTimerTask(bool on) {
  // stub: until ADTimerTask is built
  TraceOn = on;
}

void InitModule_ADTimerTask() {
  // stub: until ADTimerTask is built
  TraceOn = false;
}

void Shutdown_ADTimerTask() {
  // stub: until ADTimerTask is built
}
