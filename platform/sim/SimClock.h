#pragma once
// The clock a simulated device runs on. By default the monotonic clock, so samples appear
// in real time; tests hand the devices a manual clock they advance themselves, which makes
// FIFO fill levels, timeouts and trigger waits deterministic.
#include <atomic>
#include <cstdint>

namespace qm::platform {

class SimClock {
 public:
  virtual ~SimClock() = default;
  // Nanoseconds on a clock that never goes back. Callable from any thread.
  virtual int64_t NowNs() = 0;
  // TRUE when the clock moves with real time, so a device can sleep until a time on it.
  virtual bool FollowsRealTime() const { return false; }
};

// The system's monotonic clock.
class MonotonicSimClock final : public SimClock {
 public:
  int64_t NowNs() override;
  bool FollowsRealTime() const override { return true; }
};

// A clock that moves only when told to. With an automatic step above 0 every reading
// advances it by that step first, so a polling loop under test makes progress without a
// second thread.
class ManualSimClock final : public SimClock {
 public:
  explicit ManualSimClock(int64_t startNs = 0) : now_(startNs) {}
  int64_t NowNs() override;
  // The time without the automatic step: a reader that must not move the clock.
  int64_t PeekNs() const { return now_.load(); }
  void Advance(int64_t ns) { now_.fetch_add(ns > 0 ? ns : 0); }
  void AdvanceSeconds(double s) { Advance(static_cast<int64_t>(s * 1e9 + 0.5)); }
  // Moves the clock to t; a t in the past is ignored (the clock never goes back).
  void Set(int64_t t);
  void SetAutoStep(int64_t ns) { autoStep_.store(ns > 0 ? ns : 0); }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int64_t> autoStep_{0};
};

// The shared monotonic clock the devices use unless given another.
SimClock& DefaultSimClock();

}  // namespace qm::platform
