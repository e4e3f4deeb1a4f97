// The control window's clock tick when nothing is due (the first call of every main-loop pass)
// against the bare read of the program clock: the tick may cost no more than that read and a
// comparison.
#include <benchmark/benchmark.h>

#include "ControlDialog.h"
#include "RealTime.h"
#include "SameRunRatio.h"
#include "StimBase.h"

using qm::bench::TimeRuns;

namespace {

constexpr int kTicks = 10000;  // per timed run, so that the timer's own cost does not count

void Prepare() {
  InitModule_RealTime();
  InitModule_StimBase();
  InitModule_ControlDialog();
  // Nothing due: the clock comparison and the clock fields lie far ahead.
  TimerTick_ControlDialog();
  State_StimBase.NextTimerDisplay() = GetTime_RealTime() + 1e9;
}

void BM_TimerTickIdle(benchmark::State& state) {
  Prepare();
  TimerTick_ControlDialog();
  TimeRuns(state, "tick", [] {
    for (int i = 0; i < kTicks; ++i) TimerTick_ControlDialog();
  });
}

void BM_ClockRead(benchmark::State& state) {
  Prepare();
  double sum = 0;
  TimeRuns(state, "clock", [&] {
    for (int i = 0; i < kTicks; ++i) sum += GetTime_RealTime();
    benchmark::DoNotOptimize(sum);
  });
  qm::bench::ReportRatio(state, "tick", "clock", "x_clock");
}

}  // namespace

BENCHMARK(BM_TimerTickIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockRead)->Unit(benchmark::kMicrosecond);
