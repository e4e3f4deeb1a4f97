#include "Filter.h"

#include <cmath>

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

// The middle section, where all but about 2n outputs are: four outputs are accumulated side by
// side so the additions overlap, each in the same order as a single output would be.
template <typename T>
void FilterMiddle(const FilterParameters& p, const T* x, T* y, int32_t from, int32_t to) {
  const int32_t n = p.HalfWidth;
  const double* w = p.Coefficients + n;
  const int32_t taps = p.ForwardTaps < n ? p.ForwardTaps : n;
  int32_t i = from;
  for (; i + 3 <= to; i += 4) {
    double a0 = w[0] * double(x[i]), a1 = w[0] * double(x[i + 1]);
    double a2 = w[0] * double(x[i + 2]), a3 = w[0] * double(x[i + 3]);
    int32_t j = 1;
    for (; j <= taps; ++j) {
      const double we = w[j], wl = w[-j];
      a0 += we * double(x[i - j]);
      a0 += wl * double(x[i + j]);
      a1 += we * double(x[i + 1 - j]);
      a1 += wl * double(x[i + 1 + j]);
      a2 += we * double(x[i + 2 - j]);
      a2 += wl * double(x[i + 2 + j]);
      a3 += we * double(x[i + 3 - j]);
      a3 += wl * double(x[i + 3 + j]);
    }
    for (; j <= n; ++j) {
      const double we = w[j];
      a0 += we * double(x[i - j]);
      a1 += we * double(x[i + 1 - j]);
      a2 += we * double(x[i + 2 - j]);
      a3 += we * double(x[i + 3 - j]);
    }
    y[i] = T(a0);
    y[i + 1] = T(a1);
    y[i + 2] = T(a2);
    y[i + 3] = T(a3);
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
