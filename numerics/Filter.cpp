#include "Filter.h"

#include <cmath>
#include <cstring>

#include "SimdLevel.h"

// The wide vector types only live inside always-inline kernels of one file; the note that
// passing them by value changes the calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "TermIO.h"

FilterParameters FilterParameters_Filter;

namespace {
constexpr int32_t kMaxHalfWidth = 249;
constexpr double kClampedCorner = 0.004216;  // the corner of a 249-coefficient half width

void NormaliseWeights(FilterParameters& p, int32_t n) {
  double s = 0.0;
  for (int32_t i = 0; i <= 2 * n; ++i) s += p.Coefficients[i];
  for (int32_t i = 0; i <= 2 * n; ++i) p.Coefficients[i] /= s;
}

// One output: centre, then for each j the earlier sample before the later one.
// earlier(i, j) and later(i, j) supply the samples with the section's edge rules.
template <typename T, typename Earlier, typename Later>
inline void FilterRange(const FilterParameters& p, T* y, int32_t from, int32_t to, int32_t J,
                        const T* x, Earlier earlier, Later later) {
  const double* w = p.Coefficients + p.HalfWidth;  // w[j], j from -n to n
  const int32_t taps = p.ForwardTaps;
  for (int32_t i = from; i <= to; ++i) {
    double acc = w[0] * double(x[i]);
    for (int32_t j = 1; j <= J; ++j) {
      acc += w[j] * double(earlier(i, j));
      if (j <= taps) acc += w[-j] * double(later(i, j));
    }
    y[i] = T(acc);
  }
}

// The middle section, where all but about 2n outputs are, runs across outputs: each vector lane
// holds one output, U vectors side by side keep the adders busy, and every lane adds its
// products in exactly the order of the single output above (a product rounded, then added:
// this file is compiled without fused multiply-adds, so every path gives the same bits).
template <typename VD>
[[gnu::always_inline]] inline VD Splat(double s) {
  constexpr int L = sizeof(VD) / sizeof(double);
  VD v;
  for (int k = 0; k < L; ++k) v[k] = s;
  return v;
}

template <typename T, typename VD>
[[gnu::always_inline]] inline VD LoadAsDouble(const T* p) {
  constexpr int L = sizeof(VD) / sizeof(double);
  typedef T VT __attribute__((vector_size(L * sizeof(T))));
  VT v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, VD);
}

template <typename T, typename VD>
[[gnu::always_inline]] inline void StoreFromDouble(T* p, VD v) {
  constexpr int L = sizeof(VD) / sizeof(double);
  typedef T VT __attribute__((vector_size(L * sizeof(T))));
  const VT r = __builtin_convertvector(v, VT);
  std::memcpy(p, &r, sizeof r);
}

// Filters stretches of whole blocks of L*U outputs from `from` on; returns the first output not
// done. The samples of a stretch are first copied, as doubles, into L rows that hold them at
// L different alignments, so that every vector of samples a weight meets is one aligned load
// (unaligned wide loads that straddle cache lines would halve the speed). Single samples are
// thus converted once per row instead of once for every weight they meet.
template <typename T, typename VD, int U>
[[gnu::always_inline]] inline int32_t Middle(const double* w, int32_t taps, int32_t n,
                                             const T* x, T* y, int32_t from, int32_t to) {
  constexpr int32_t L = sizeof(VD) / sizeof(double);
  constexpr int32_t B = L * U;
  constexpr int32_t kStretch = 512 / B * B;
  constexpr int32_t kLead = (kMaxHalfWidth + L) / L * L;
  constexpr int32_t kRow = (kLead + kStretch + kMaxHalfWidth + 2 * L) / L * L;
  alignas(64) double rows[L][kRow];
  const int32_t lead = (n + L) / L * L;  // row position of the stretch's first output
  // rows[s] + lead + s, indexed by the sample offset t from the stretch's first output; its
  // vector at t is aligned when t + s is a multiple of L.
  double* at[L];
  for (int32_t s = 0; s < L; ++s) at[s] = rows[s] + lead + s;
  int32_t i = from;
  while (to - i + 1 >= B) {
    const int32_t outs = to - i + 1 >= kStretch ? kStretch : (to - i + 1) / B * B;
    int32_t t = -n;
    for (; t + L <= outs + n; t += L) {
      const VD v = LoadAsDouble<T, VD>(x + i + t);
      std::memcpy(at[0] + t, &v, sizeof v);
    }
    for (; t < outs + n; ++t) at[0][t] = double(x[i + t]);
    for (int32_t s = 1; s < L; ++s)
      std::memcpy(at[s] - n, at[0] - n, size_t(outs + 2 * n) * sizeof(double));
    for (int32_t o = 0; o < outs; o += B) {
      VD a[U];
      const VD w0 = Splat<VD>(w[0]);
#pragma GCC unroll 16
      for (int u = 0; u < U; ++u) a[u] = w0 * LoadAsDouble<double, VD>(at[0] + o + u * L);
      int32_t j = 1;
      for (; j <= taps; ++j) {
        const VD we = Splat<VD>(w[j]), wl = Splat<VD>(w[-j]);
        const double* e = at[j % L] + o - j;
        const double* l = at[(L - j % L) % L] + o + j;
#pragma GCC unroll 16
        for (int u = 0; u < U; ++u) {
          a[u] += we * LoadAsDouble<double, VD>(e + u * L);
          a[u] += wl * LoadAsDouble<double, VD>(l + u * L);
        }
      }
      for (; j <= n; ++j) {
        const VD we = Splat<VD>(w[j]);
        const double* e = at[j % L] + o - j;
#pragma GCC unroll 16
        for (int u = 0; u < U; ++u) a[u] += we * LoadAsDouble<double, VD>(e + u * L);
      }
#pragma GCC unroll 16
      for (int u = 0; u < U; ++u) StoreFromDouble<T, VD>(y + i + o + u * L, a[u]);
    }
    i += outs;
  }
  return i;
}

typedef double V8D __attribute__((vector_size(64)));
typedef double V4D __attribute__((vector_size(32)));
typedef double V2D __attribute__((vector_size(16)));

#if QM_SIMD_X86
template <typename T>
QM_TARGET_AVX512 int32_t MiddleAvx512(const double* w, int32_t taps, int32_t n, const T* x, T* y,
                                      int32_t from, int32_t to) {
  return Middle<T, V8D, 8>(w, taps, n, x, y, from, to);
}
template <typename T>
QM_TARGET_AVX2 int32_t MiddleAvx2(const double* w, int32_t taps, int32_t n, const T* x, T* y,
                                  int32_t from, int32_t to) {
  return Middle<T, V4D, 8>(w, taps, n, x, y, from, to);
}
#endif
template <typename T>
int32_t MiddleBaseline(const double* w, int32_t taps, int32_t n, const T* x, T* y, int32_t from,
                       int32_t to) {
  return Middle<T, V2D, 4>(w, taps, n, x, y, from, to);
}

template <typename T>
void FilterMiddle(const FilterParameters& p, const T* x, T* y, int32_t from, int32_t to) {
  const int32_t n = p.HalfWidth;
  const double* w = p.Coefficients + n;
  const int32_t taps = p.ForwardTaps < n ? p.ForwardTaps : n;
  int32_t i = from;
  switch (qm::simd::Best()) {
#if QM_SIMD_X86
    case qm::simd::Level::kAvx512: i = MiddleAvx512(w, taps, n, x, y, i, to); break;
    case qm::simd::Level::kAvx2: i = MiddleAvx2(w, taps, n, x, y, i, to); break;
#endif
    default: i = MiddleBaseline(w, taps, n, x, y, i, to); break;
  }
  if (i <= to) {
    FilterRange(
        p, y, i, to, n, x, [&](int32_t a, int32_t j) { return x[a - j]; },
        [&](int32_t a, int32_t j) { return x[a + j]; });
  }
}

template <typename T>
bool Apply(const FilterParameters& p, const T* x, T* y, int32_t count) {
  const int32_t n = p.HalfWidth;
  if (count < n) {
    WriteLine_TermIO("GaussFilter: More Filter Coefficients than Data Points.");
    return false;
  }
  if (x == nullptr || y == nullptr || count <= 0) return false;
  const int32_t last = count - 1;
  const bool usePreceding = p.UsePreceding;

  // Head: indices before 0 repeat x[0] (or read what lies in front), past last repeat x[last].
  const int32_t headEnd = n < last ? n : last;
  FilterRange(
      p, y, 0, headEnd, headEnd, x,
      [&](int32_t i, int32_t j) { return (i - j < 0 && !usePreceding) ? x[0] : x[i - j]; },
      [&](int32_t i, int32_t j) { return i + j > last ? x[last] : x[i + j]; });

  // Middle: every index inside the array, no edge tests.
  int32_t i = headEnd + 1;
  const int32_t midEnd = last - n - 1;
  if (i <= midEnd) {
    FilterMiddle(p, x, y, i, midEnd);
    i = midEnd + 1;
  }

  // Tail: indices past last repeat or mirror the last sample.
  if (!p.SkipTail && i <= last) {
    if (p.MirrorEnd) {
      FilterRange(
          p, y, i, last, n, x, [&](int32_t a, int32_t j) { return x[a - j]; },
          [&](int32_t a, int32_t j) { return a + j > last ? x[2 * last - (a + j)] : x[a + j]; });
    } else {
      FilterRange(
          p, y, i, last, n, x, [&](int32_t a, int32_t j) { return x[a - j]; },
          [&](int32_t a, int32_t j) { return a + j > last ? x[last] : x[a + j]; });
    }
  }

  if (p.Delayed) {
    const int32_t k = p.ForwardTaps;
    if (k > 0) {
      for (int32_t a = last; a >= k; --a) y[a] = y[a - k];
      for (int32_t a = 0; a < k && a <= last; ++a) y[a] = y[0];
    }
  }
  return true;
}
}  // namespace

int32_t SetGaussFilterParam_Filter(FilterParameters& p, double& fc, double delayFactor,
                                   bool delayed) {
  p.Delayed = delayed;
  if (delayed) {
    p.DelayFactor = delayFactor;
    if (!(delayFactor > 0.0)) {
      WriteLine_TermIO("GaussFilter: Illegal DelayFactor.");
      return 0;
    }
  } else {
    p.ForwardTaps = 0;
  }
  double sigma = 0.132505 / fc;
  double sigma2 = sigma * sigma;
  int32_t n;
  // A corner frequency of 0, below 0 or NaN has no meaningful width: it is built as the widest
  // filter, like any corner below the range.
  if (fc > 0.0 && sigma < 0.62) {
    n = 1;
    p.Coefficients[1] = 1.0 - sigma2;
    p.Coefficients[2] = 0.5 * sigma2;
    p.Coefficients[0] = p.Coefficients[2];
    p.Delayed = false;
    p.DelayFactor = 0.0;
  } else {
    const double width = fc > 0.0 ? 3.5 * sigma : HUGE_VAL;
    if (!(width < kMaxHalfWidth + 1.0)) {
      WriteString_TermIO("Filter: Too many coefficients: ");
      WriteInt_TermIO(width < 2147483647.0 ? int32_t(width) : 2147483647, 6);
      WriteLn_TermIO();
      n = kMaxHalfWidth;
      fc = kClampedCorner;
      sigma = 0.132505 / fc;
      sigma2 = sigma * sigma;
    } else {
      n = int32_t(width);
    }
    p.Coefficients[n] = 1.0;
    double s = 0.5;
    for (int32_t i = 1; i <= n; ++i) {
      const double g = std::exp(-(0.5 / sigma2) * double(i) * double(i));
      p.Coefficients[n + i] = g;
      p.Coefficients[n - i] = g;
      s += g;
    }
    s = 2.0 * s;
    for (int32_t i = 0; i <= 2 * n; ++i) p.Coefficients[i] /= s;
  }
  if (p.Delayed) {
    const double look = 1.0 / (p.DelayFactor * fc);
    const int32_t k = look < 2147483647.0 ? int32_t(look) : 2147483647;
    p.ForwardTaps = k;
    const int32_t m = n - k;
    for (int32_t i = 0; i < m; ++i) p.Coefficients[i] = 0.0;
    if (m == 1) {
      p.Coefficients[1] = 0.5 * p.Coefficients[1];
    } else {
      for (int32_t i = 0; i < m; ++i)
        p.Coefficients[m + i] *= 0.5 - 0.5 * std::cos(3.14159 * double(i) / double(m - 1));
    }
    NormaliseWeights(p, n);
  } else {
    p.ForwardTaps = n;
  }
  p.HalfWidth = n;
  return n;
}

int32_t SetGaussFilter_Filter(double& fc, double delayFactor, bool delayed) {
  return SetGaussFilterParam_Filter(FilterParameters_Filter, fc, delayFactor, delayed);
}

bool RealParam_Filter(const FilterParameters& p, const float* source, float* destination,
                      int32_t count) {
  return Apply(p, source, destination, count);
}

bool LongrealParam_Filter(const FilterParameters& p, const double* source, double* destination,
                          int32_t count) {
  return Apply(p, source, destination, count);
}

bool Real_Filter(const float* source, float* destination, int32_t count) {
  return RealParam_Filter(FilterParameters_Filter, source, destination, count);
}

bool Longreal_Filter(const double* source, double* destination, int32_t count) {
  return LongrealParam_Filter(FilterParameters_Filter, source, destination, count);
}

void InitModule_Filter() {
  // Zeros until the first set-up; the option flags cleared, so the module's own record repeats
  // the first and last samples and computes the tail.
  FilterParameters_Filter = FilterParameters{};
}
