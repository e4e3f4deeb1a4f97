/*
 * Gives the lower of the processor's vector level, detected once on first use, and an atomically
 * stored cap.
 */
#include "SimdLevel.h"

#include <atomic>

namespace qm::simd {

namespace {
std::atomic<int> cap_{int(Level::kAvx512)};
}

Level Best() {
  static const Level detected = Detect();
  const int cap = cap_.load(std::memory_order_relaxed);
  return int(detected) < cap ? detected : Level(cap);
}

void SetCap(Level cap) { cap_.store(int(cap), std::memory_order_relaxed); }

}  // namespace qm::simd
