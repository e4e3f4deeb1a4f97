#pragma once
// Under a real display, QM_HOLD_WINDOW=<seconds> keeps a test's window on the screen for that
// long (events pumped), so that it can be looked at or captured; otherwise nothing happens.
#include <chrono>
#include <cstdlib>

#include "AppRuntime.h"

namespace qm::test {
inline void HoldWindowForEyes() {
  const char* hold = std::getenv("QM_HOLD_WINDOW");
  if (hold == nullptr) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(hold));
  while (std::chrono::steady_clock::now() < until) qm::platform::PumpQtOnce();
}
}  // namespace qm::test
