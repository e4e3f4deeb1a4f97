#include "RealTime.h"

#include <chrono>

double GetTime_RealTime() {  // stub: until RealTime is built
  // 1 January 1990 is 631152000 seconds after the Unix epoch.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count() - 631152000.0;
}
