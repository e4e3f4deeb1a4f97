// The Tarvix back end's calibration: 10 million input samples calibrated in place and 10
// million output samples calibrated into its cache, with a scale and an offset that are not
// the defaults, against memcpy of the same bytes (the machine's limit for moving them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "SameRunRatio.h"
#include "TarvixInterface.h"
#include "TarvixInterfaceState.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kSamples = 10'000'000;

struct CalibrateRig {
  std::vector<int16_t> input, output, copy;
  CalibrateRig() : input(kSamples), output(kSamples), copy(kSamples) {
    for (int32_t i = 0; i < kSamples; ++i) {
      input[size_t(i)] = int16_t((i * 37) % 60000 - 30000);
      output[size_t(i)] = int16_t((i * 11) % 60000 - 30000);
    }
    InitModule_TarvixInterface();
    SetAdcScale_TarvixInterface(0, 0, 0.0003125 * 1.013, 0.0021);
    SetDacScale_TarvixInterface(0, 0, 0.0003125 * 0.987, -0.0013);
    qm::tarvixif::CreateCacheBuffer_44(1, kSamples);
  }
};

CalibrateRig& Rig() {
  static CalibrateRig rig;
  return rig;
}

void BM_TarvixCalibrate_10M(benchmark::State& state) {
  CalibrateRig& r = Rig();
  const int16_t channel[1] = {0};
  int16_t* inputs[1] = {r.input.data()};
  int16_t* outputs[1] = {r.output.data()};
  int16_t* target[1] = {nullptr};
  TimeRuns(state, "calibrate", [&] {
    qm::tarvixif::ScaleInputData_46(1, kSamples, channel, inputs, 0);
    qm::tarvixif::ScaleOutputData_45(1, kSamples, channel, outputs, 0, target);
  });
  benchmark::DoNotOptimize(target[0]);
  state.SetItemsProcessed(state.iterations() * 2 * int64_t(kSamples));
}

void BM_RawMemcpy_SameSamples_Tarvix(benchmark::State& state) {
  CalibrateRig& r = Rig();
  TimeRuns(state, "memcpy", [&] {
    std::memcpy(r.copy.data(), r.input.data(), size_t(kSamples) * 2);
    std::memcpy(r.input.data(), r.copy.data(), size_t(kSamples) * 2);
  });
  benchmark::DoNotOptimize(r.input.data());
  state.SetItemsProcessed(state.iterations() * 2 * int64_t(kSamples));
  qm::bench::ReportRatio(state, "calibrate", "memcpy", "x_memcpy");
}

}  // namespace

BENCHMARK(BM_TarvixCalibrate_10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemcpy_SameSamples_Tarvix)->Unit(benchmark::kMillisecond);
