// Vector operations on 10 million samples against a plain memcpy of the same number of bytes in
// the same run. The memcpy row of each pair carries the ratio (operation time / memcpy time) as
// the counter "x_memcpy"; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SameRunRatio.h"
#include "VectorInt.h"
#include "VectorLongReal.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kSamples = 10'000'000;

struct VectorBuffers {
  std::vector<int16_t> samples;
  std::vector<double> doubles;
  std::vector<double> copy;
};

// Built on first use and touched once, so no page faults land inside a timed loop.
VectorBuffers& Buffers() {
  static VectorBuffers b = [] {
    VectorBuffers v;
    v.samples.resize(kSamples);
    for (int32_t i = 0; i < kSamples; ++i)
      v.samples[i] = int16_t(int64_t(i) * 7919 % 65536 - 32768);
    v.doubles.assign(kSamples, 0.5);
    v.copy.assign(kSamples, 0.0);
    return v;
  }();
  return b;
}

void ReportRatio(benchmark::State& state, const std::string& operation, const std::string& raw) {
  qm::bench::ReportRatio(state, operation, raw, "x_memcpy");
}

// Samples to scaled doubles, as the display and analysis do: exact conversion, then the
// calibration factor and offset applied in place.
void BM_SamplesToScaledDoubles(benchmark::State& state) {
  VectorBuffers& b = Buffers();
  TimeRuns(state, "convert", [&] {
    LFloat_VectorInt(b.samples.data(), b.doubles.data(), kSamples);
    Scale_VectorLongReal(b.doubles.data(), b.doubles.data(), kSamples, 3.0517578125e-4, -0.125);
  });
  benchmark::DoNotOptimize(b.doubles.data());
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * int64_t(sizeof(double)));
}

// memcpy of as many bytes as the conversion produces (10 million doubles).
void BM_RawMemcpy_SameBytes_Convert(benchmark::State& state) {
  VectorBuffers& b = Buffers();
  TimeRuns(state, "convert_raw", [&] {
    std::memcpy(b.copy.data(), b.doubles.data(), size_t(kSamples) * sizeof(double));
  });
  benchmark::DoNotOptimize(b.copy.data());
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * int64_t(sizeof(double)));
  ReportRatio(state, "convert", "convert_raw");
}

void BM_SumDoubles(benchmark::State& state) {
  VectorBuffers& b = Buffers();
  double sum = 0;
  TimeRuns(state, "sum", [&] { sum += Sum_VectorLongReal(b.doubles.data(), kSamples, false); });
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * int64_t(sizeof(double)));
}

// memcpy of the bytes the sum reads (10 million doubles).
void BM_RawMemcpy_SameBytes_Sum(benchmark::State& state) {
  VectorBuffers& b = Buffers();
  TimeRuns(state, "sum_raw", [&] {
    std::memcpy(b.copy.data(), b.doubles.data(), size_t(kSamples) * sizeof(double));
  });
  benchmark::DoNotOptimize(b.copy.data());
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * int64_t(sizeof(double)));
  ReportRatio(state, "sum", "sum_raw");
}

} // namespace

BENCHMARK(BM_SamplesToScaledDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemcpy_SameBytes_Convert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemcpy_SameBytes_Sum)->Unit(benchmark::kMillisecond);
