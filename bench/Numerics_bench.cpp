// Our FFT against FFTW on the same split-complex data, and the Gaussian filter against a plain
// pass over the same samples. Each pair reports the ratio (ours / limit) as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FFTLongReal.h"
#include "FFTReal.h"
#include "Filter.h"

#ifdef QM_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

// Times our FFT, FFTW and the Gaussian filter on generated samples, each on its own and then as
// ratios. The FFT benchmarks share one input holder that restores its arrays before every
// transform, because the transforms overwrite their input. The ratio benchmarks hand two callables
// to a helper that alternates between them and divides the fastest times, so a figure above 1
// means our side is slower. This timer calls its function at least once and returns the mean
// seconds per call.
template <typename F>
double SecondsPerCall(F&& fn, double seconds = 0.3) {
  using clock = std::chrono::steady_clock;
  int reps = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    fn();
    ++reps;
    // The clock is read after every call, so the loop overshoots the limit by at most one call:
    // with a limit of 0.05 s, a call of 10 ms runs about 5 times and a call of 2 s runs once.
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  return elapsed / reps;
}

// Ours against the limit, timed in alternating rounds; the fastest round of each counts, so a
// burst of load from other work on the machine does not land on one side only.
template <typename F, typename G>
double SameRunRatio(F&& ours, G&& limit) {
  // Start values far above any real timing, so the first round replaces both.
  double best = 1e30, bestLimit = 1e30;
  for (int round = 0; round < 7; ++round) {
    best = std::min(best, SecondsPerCall(ours, 0.05));
    bestLimit = std::min(bestLimit, SecondsPerCall(limit, 0.05));
  }
  return best / bestLimit;
}

// Keeps the generated input in re0 and im0 and works in re and im. All four have the same length
// n, which the byte counts in Reset rely on.
template <typename T>
struct FFTData {
  std::vector<T> re0, im0, re, im;
  explicit FFTData(int n) : re0(n), im0(n), re(n), im(n) {
    for (int i = 0; i < n; ++i) {
      re0[i] = T(std::sin(0.001 * i) + 0.25 * std::cos(0.37 * i));
      im0[i] = T(0.5 * std::cos(0.013 * i));
    }
  }
  void Reset() {
    std::memcpy(re.data(), re0.data(), re.size() * sizeof(T));
    std::memcpy(im.data(), im0.data(), im.size() * sizeof(T));
  }
};

// The two overloads let the templates below pick the routine by pointer type: double goes to the
// LongReal transform, float to the Real one.
void Forward(int n, double* re, double* im) { Forward_FFTLongReal(n, re, im); }
void Forward(int n, float* re, float* im) { Forward_FFTReal(n, re, im); }

template <typename T>
void BM_FFT_Quellmar(benchmark::State& state) {
  const int n = 1 << state.range(0);
  FFTData<T> d(n);
  for (auto _ : state) {
    // The previous pass left its spectrum in re and im; without the copy the next pass would
    // transform that instead of the signal. The copy is inside the timed loop here and in the FFTW
    // benchmark alike.
    d.Reset();
    Forward(n, d.re.data(), d.im.data());
    benchmark::DoNotOptimize(d.re.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FFT_Quellmar<double>)->Arg(10)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFT_Quellmar<float>)->Arg(10)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);

#ifdef QM_HAVE_FFTW
// The split-array interface transforms our layout directly; swapping re/im gives sign -1.
struct FFTWDouble {
  fftw_plan plan;
  FFTWDouble(int n, double* re, double* im) {
    // Length n with input and output stride 1; the rank 0 with a null pointer after it asks for a
    // single transform, not a batch.
    fftw_iodim dim{n, 1, 1};
    plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
  }
  // The object owns its plan, so it must not be copied: two destructors would destroy the same
  // plan.
  ~FFTWDouble() { fftw_destroy_plan(plan); }
  void Run(double* re, double* im) { fftw_execute_split_dft(plan, re, im, re, im); }
};
struct FFTWSingle {
  fftwf_plan plan;
  FFTWSingle(int n, float* re, float* im) {
    fftwf_iodim dim{n, 1, 1};
    plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
  }
  ~FFTWSingle() { fftwf_destroy_plan(plan); }
  void Run(float* re, float* im) { fftwf_execute_split_dft(plan, re, im, re, im); }
};

template <typename T, typename Fftw>
void BM_FFT_FFTW_SameData(benchmark::State& state) {
  const int n = 1 << state.range(0);
  FFTData<T> d(n);
  // Planning with FFTW_MEASURE overwrites the arrays, which does no harm since Reset refills them
  // before each run. The plan is made outside the loop, so its cost is not timed.
  Fftw fftw(n, d.re.data(), d.im.data());
  for (auto _ : state) {
    d.Reset();
    fftw.Run(d.re.data(), d.im.data());
    benchmark::DoNotOptimize(d.re.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FFT_FFTW_SameData<double, FFTWDouble>)
    ->Arg(10)
    ->Arg(16)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFT_FFTW_SameData<float, FFTWSingle>)
    ->Arg(10)
    ->Arg(16)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);

// The ratio of the two, timed in alternating rounds in one run.
template <typename T, typename Fftw>
void BM_FFT_RatioToFFTW(benchmark::State& state) {
  const int n = 1 << state.range(0);
  FFTData<T> d(n);
  Fftw fftw(n, d.re.data(), d.im.data());
  double ratio = 0;
  for (auto _ : state) {
    // Both sides restore the input first, as a caller's fresh data would be.
    ratio = SameRunRatio(
        [&] {
          d.Reset();
          Forward(n, d.re.data(), d.im.data());
        },
        [&] {
          d.Reset();
          fftw.Run(d.re.data(), d.im.data());
        });
  }
  state.counters["ratio_ours_to_fftw"] = ratio;
  std::printf("FFT %s 2^%d: ours / FFTW %.2f\n", sizeof(T) == 8 ? "double" : "single",
              int(state.range(0)), ratio);
}
// One iteration is enough because SameRunRatio repeats the work itself: 7 rounds of two sides at
// 0.05 s or more each, at least 0.7 s in all.
BENCHMARK(BM_FFT_RatioToFFTW<double, FFTWDouble>)->Arg(10)->Arg(16)->Arg(20)->Iterations(1);
BENCHMARK(BM_FFT_RatioToFFTW<float, FFTWSingle>)->Arg(10)->Arg(16)->Arg(20)->Iterations(1);
#endif

constexpr int kFilterSamples = 1000000;

struct FilterData {
  std::vector<float> x, y;
  FilterData() : x(kFilterSamples), y(kFilterSamples) {
    // The product needs 64 bits: the last index gives 999,999 * 7919, about 7.9e9. The remainder
    // runs from 0 to 12 and adds a jitter of 0 to 1.2 to the sine.
    for (int i = 0; i < kFilterSamples; ++i)
      x[i] = float(std::sin(0.01 * i) + 0.1 * double((int64_t(i) * 7919) % 13));
  }
};

void BM_GaussFilter_1M(benchmark::State& state) {
  FilterData d;
  FilterParameters p{};
  double fc = 0.01;  // 46 coefficients on each side of the centre
  // The coefficients are set once before the loop, so the benchmark times the filtering alone.
  SetGaussFilterParam_Filter(p, fc, 0.0, false);
  for (auto _ : state) {
    RealParam_Filter(p, d.x.data(), d.y.data(), kFilterSamples);
    benchmark::DoNotOptimize(d.y.data());
  }
  state.SetItemsProcessed(state.iterations() * kFilterSamples);
  state.counters["half_width"] = p.HalfWidth;
}
BENCHMARK(BM_GaussFilter_1M)->Unit(benchmark::kMillisecond);

// The yardstick for the filter: one load, one multiplication in double and one store per sample.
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
}
BENCHMARK(BM_PlainPass_SameSamples)->Unit(benchmark::kMillisecond);

void BM_GaussFilter_RatioToPlainPass(benchmark::State& state) {
  FilterData d;
  FilterParameters p{};
  double fc = 0.01;
  SetGaussFilterParam_Filter(p, fc, 0.0, false);
  double ratio = 0;
  for (auto _ : state) {
    ratio = SameRunRatio([&] { RealParam_Filter(p, d.x.data(), d.y.data(), kFilterSamples); },
                         [&] { PlainPass(d.x.data(), d.y.data(), kFilterSamples); });
  }
  state.counters["ratio_filter_to_plain"] = ratio;
  // The 93 is fixed text, from 2 * 46 + 1 weights at fc = 0.01; a change of fc must change it too.
  std::printf("Gaussian filter, 1M samples, 93 weights: filter / plain pass %.1f\n", ratio);
}
BENCHMARK(BM_GaussFilter_RatioToPlainPass)->Iterations(1);

}  // namespace
