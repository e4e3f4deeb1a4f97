/*
 * Reads real time from the steady clock, or a hand-moved time from one atomic counter that threads
 * can share without a lock.
 */
#include "SimClock.h"

#include <chrono>

namespace qm::platform {

int64_t MonotonicSimClock::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ManualSimClock::NowNs() {
  const int64_t step = autoStep_.load();
  if (step > 0) return now_.fetch_add(step) + step;
  return now_.load();
}

void ManualSimClock::Set(int64_t t) {
  int64_t cur = now_.load();
  // A failed exchange reloads cur, so the loop also ends once another thread has moved the clock
  // to t or beyond.
  while (t > cur && !now_.compare_exchange_weak(cur, t)) {
  }
}

SimClock& DefaultSimClock() {
  static MonotonicSimClock clock;  // built on first use, never in a static initialiser
  return clock;
}

}  // namespace qm::platform
