// Our FFT against FFTW on the same split-complex data, and the Gaussian filter against a plain
// pass over the same samples. Each pair reports the ratio (ours / limit) as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FFTLongReal.h"
#include "Filter.h"

#ifdef QM_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

template <typename F>
double SecondsPerCall(F&& fn) {
  using clock = std::chrono::steady_clock;
  int reps = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    fn();
    ++reps;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < 0.3);
  return elapsed / reps;
}

struct FFTData {
  std::vector<double> re0, im0, re, im;
  explicit FFTData(int n) : re0(n), im0(n), re(n), im(n) {
    for (int i = 0; i < n; ++i) {
      re0[i] = std::sin(0.001 * i) + 0.25 * std::cos(0.37 * i);
      im0[i] = 0.5 * std::cos(0.013 * i);
    }
  }
  void Reset() {
    std::memcpy(re.data(), re0.data(), re.size() * sizeof(double));
    std::memcpy(im.data(), im0.data(), im.size() * sizeof(double));
  }
};

void BM_FFT_Quellmar(benchmark::State& state) {
  const int n = 1 << state.range(0);
  FFTData d(n);
  for (auto _ : state) {
    d.Reset();
    Forward_FFTLongReal(n, d.re.data(), d.im.data());
    benchmark::DoNotOptimize(d.re.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FFT_Quellmar)->Arg(10)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);

#ifdef QM_HAVE_FFTW
void BM_FFT_FFTW_SameData(benchmark::State& state) {
  const int n = 1 << state.range(0);
  FFTData d(n);
  fftw_iodim dim{n, 1, 1};
  // The split-array interface transforms our layout directly; swapping re/im gives sign -1.
  fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, d.re.data(), d.im.data(),
                                            d.re.data(), d.im.data(), FFTW_MEASURE);
  for (auto _ : state) {
    d.Reset();
    fftw_execute_split_dft(plan, d.re.data(), d.im.data(), d.re.data(), d.im.data());
    benchmark::DoNotOptimize(d.re.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  const double ours = SecondsPerCall([&] {
    d.Reset();
    Forward_FFTLongReal(n, d.re.data(), d.im.data());
  });
  const double fftw = SecondsPerCall([&] {
    d.Reset();
    fftw_execute_split_dft(plan, d.re.data(), d.im.data(), d.re.data(), d.im.data());
  });
  state.counters["ratio_ours_to_fftw"] = ours / fftw;
  fftw_destroy_plan(plan);
}
BENCHMARK(BM_FFT_FFTW_SameData)->Arg(10)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);
#endif

constexpr int kFilterSamples = 1000000;

struct FilterData {
  std::vector<float> x, y;
  FilterData() : x(kFilterSamples), y(kFilterSamples) {
    for (int i = 0; i < kFilterSamples; ++i)
      x[i] = float(std::sin(0.01 * i) + 0.1 * double((int64_t(i) * 7919) % 13));
  }
};

void BM_GaussFilter_1M(benchmark::State& state) {
  FilterData d;
  FilterParameters p{};
  double fc = 0.01;  // 46 coefficients on each side of the centre
  SetGaussFilterParam_Filter(p, fc, 0.0, false);
  for (auto _ : state) {
    RealParam_Filter(p, d.x.data(), d.y.data(), kFilterSamples);
    benchmark::DoNotOptimize(d.y.data());
  }
  state.SetItemsProcessed(state.iterations() * kFilterSamples);
  state.counters["half_width"] = p.HalfWidth;
}
BENCHMARK(BM_GaussFilter_1M)->Unit(benchmark::kMillisecond);

void PlainPass(const float* x, float* y, int count) {
  for (int i = 0; i < count; ++i) y[i] = float(0.5 * double(x[i]));
}

void BM_PlainPass_SameSamples(benchmark::State& state) {
  FilterData d;
  for (auto _ : state) {
    PlainPass(d.x.data(), d.y.data(), kFilterSamples);
    benchmark::DoNotOptimize(d.y.data());
  }
  state.SetItemsProcessed(state.iterations() * kFilterSamples);
  FilterParameters p{};
  double fc = 0.01;
  SetGaussFilterParam_Filter(p, fc, 0.0, false);
  const double filter =
      SecondsPerCall([&] { RealParam_Filter(p, d.x.data(), d.y.data(), kFilterSamples); });
  const double plain = SecondsPerCall([&] { PlainPass(d.x.data(), d.y.data(), kFilterSamples); });
  state.counters["ratio_filter_to_plain"] = filter / plain;
}
BENCHMARK(BM_PlainPass_SameSamples)->Unit(benchmark::kMillisecond);

}  // namespace
