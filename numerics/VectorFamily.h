#pragma once
// The operations shared by VectorReal (single) and VectorLongReal (double), written once over the
// element type T; only those two modules include this header.
//
// Precision of the single family: Add, Subtract, Multiply, Divide, Accumulate, the squares and
// cubes of PowerInt and the products of Correlate are computed in T; Scale, Offset, ScaleAndAdd,
// Inverse, Compress, ln, exp, sqrt and Power compute in double and round to T; sums, means,
// variances and scalar products accumulate in double; Limits compares in T; Clip, Search and
// Histogram compare each element widened to double. For T = double all of this is double.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "LongMath.h"
#include "VectorKernels.h"

namespace qm::vecfam {

using qm::vec::IsFinite;
using qm::vec::Map1;
using qm::vec::Map2;
using qm::vec::Reduce1;
using qm::vec::Reduce2;

template <class T> void Set(T* d, int32_t n, double value) {
  if (!d || n <= 0) return;
  qm::vec::Fill(d, n, T(value));
}

template <class T> void Copy(const T* s, T* d, int32_t n) {
  if (!s || !d || n <= 0 || s == d) return;
  std::memmove(d, s, size_t(n) * sizeof(T));
}

template <class T>
void CopySkip(const T* s, T* d, int32_t n, int32_t sourceStep, int32_t destinationStep) {
  if (!s || !d || n <= 0) return;
  for (int64_t j = 0; j < n; ++j)
    d[j * destinationStep] = s[j * sourceStep];
}

template <class T> void FromInt32(const int32_t* s, T* d, int32_t n) {
  if (!s || !d || n <= 0) return;
  Map1(s, d, n, [](int32_t x) { return T(x); });
}

template <class T> void ToInt32(const T* s, int32_t* d, int32_t n) {
  if (!s || !d || n <= 0) return;
  Map1(s, d, n, [](T x) { return qm::vec::TruncToInt32(double(x)); });
}

template <class T> void Offset(const T* s, T* d, int32_t n, double offset) {
  if (!s || !d || n <= 0) return;
  if (offset == 0.0) {
    Copy(s, d, n);
    return;
  }
  Map1(s, d, n, [=](T x) { return T(double(x) + offset); });
}

template <class T> void Negate(const T* s, T* d, int32_t n) {
  if (!s || !d || n <= 0) return;
  Map1(s, d, n, [](T x) { return -x; }); // flips the sign bit only: 0.0 becomes -0.0
}

template <class T> void Scale(const T* s, T* d, int32_t n, double factor, double offset) {
  if (!s || !d || n <= 0) return;
  if (factor == 0.0) {
    Set(d, n, offset); // whatever the source holds, non-numbers included
  } else if (factor == 1.0) {
    Offset(s, d, n, offset);
  } else if (factor == -1.0) {
    if (offset == 0.0)
      Negate(s, d, n);
    else
      Map1(s, d, n, [=](T x) { return T(offset - double(x)); });
  } else if (offset == 0.0) {
    Map1(s, d, n, [=](T x) { return T(factor * double(x)); });
  } else {
    Map1(s, d, n, [=](T x) { return T(factor * double(x) + offset); });
  }
}

template <class T>
void ScaleAndAdd(const T* first, const T* second, T* d, int32_t n, double factor) {
  if (!first || !second || !d || n <= 0) return;
  if (factor == 0.0) {
    Copy(second, d, n);
  } else if (factor == 1.0) {
    Map2(first, second, d, n, [](T a, T b) { return T(double(b) + double(a)); });
  } else if (factor == -1.0) {
    Map2(first, second, d, n, [](T a, T b) { return T(double(b) - double(a)); });
  } else {
    Map2(first, second, d, n, [=](T a, T b) { return T(double(b) + factor * double(a)); });
  }
}

template <class T> void Add(const T* a, const T* b, T* d, int32_t n) {
  if (!a || !b || !d || n <= 0) return;
  Map2(a, b, d, n, [](T x, T y) { return T(x + y); });
}

template <class T> void Subtract(const T* a, const T* b, T* d, int32_t n) {
  if (!a || !b || !d || n <= 0) return;
  Map2(a, b, d, n, [](T x, T y) { return T(x - y); });
}

template <class T> void Multiply(const T* a, const T* b, T* d, int32_t n) {
  if (!a || !b || !d || n <= 0) return;
  Map2(a, b, d, n, [](T x, T y) { return T(x * y); });
}

template <class T> void Divide(const T* a, const T* b, T* d, int32_t n) {
  if (!a || !b || !d || n <= 0) return;
  Map2(a, b, d, n, [](T x, T y) { return T(x / y); });
}

template <class T> void Accumulate(const int16_t* s, const T* accumulator, T* d, int32_t n) {
  if (!s || !accumulator || !d || n <= 0) return;
  Map2(s, accumulator, d, n, [](int16_t x, T a) { return T(a + T(x)); });
}

template <class T> void Inverse(const T* s, T* d, int32_t n, double numerator) {
  if (!s || !d || n <= 0) return;
  Map1(s, d, n, [=](T x) { return T(numerator / double(x)); });
}

template <class T> void Ln(const T* s, T* d, int32_t n) {
  if (!s || !d || n <= 0) return;
  for (int32_t i = 0; i < n; ++i)
    d[i] = T(std::log(double(s[i])));
}

template <class T> void Exp(const T* s, T* d, int32_t n) {
  if (!s || !d || n <= 0) return;
  for (int32_t i = 0; i < n; ++i)
    d[i] = T(std::exp(double(s[i])));
}

template <class T> void Sqrt(const T* s, T* d, int32_t n) {
  if (!s || !d || n <= 0) return;
  for (int32_t i = 0; i < n; ++i)
    d[i] = T(std::sqrt(double(s[i])));
}

template <class T> void Power(const T* s, T* d, int32_t n, double exponent) {
  if (!s || !d || n <= 0) return;
  if (exponent == 0.0) {
    Set(d, n, 1.0);
  } else if (exponent == 1.0) {
    Copy(s, d, n);
  } else if (exponent == -1.0) {
    Inverse(s, d, n, 1.0);
  } else {
    for (int32_t i = 0; i < n; ++i)
      d[i] = T(std::pow(double(s[i]), exponent));
  }
}

template <class T> void PowerInt(const T* s, T* d, int32_t n, int32_t exponent) {
  if (!s || !d || n <= 0) return;
  switch (exponent) {
  case 0:
    Set(d, n, 1.0);
    break;
  case 1:
    Copy(s, d, n);
    break;
  case 2:
    Map1(s, d, n, [](T x) { return T(x * x); });
    break;
  case 3:
    Map1(s, d, n, [](T x) { return T(x * x * x); });
    break;
  case -1:
    Inverse(s, d, n, 1.0);
    break;
  default:
    Power(s, d, n, double(exponent));
    break;
  }
}

template <class T> double GroupSum(const T* s, int32_t k) {
  return Reduce1<double>(s, k, [](T x) { return double(x); });
}

template <class T>
void Compress(const T* s, T* d, int32_t n, int32_t k, double factor, double offset) {
  if (!s || !d || k <= 0 || n < k || n % k != 0) return;
  if (k == 1) {
    Scale(s, d, n, factor, offset);
    return;
  }
  const double f = factor / k;
  const int32_t groups = n / k;
  // Group g is read (from index g*k on) before result g is written, so in place works.
  for (int32_t g = 0; g < groups; ++g)
    d[g] = T(f * GroupSum(s + int64_t(g) * k, k) + offset);
}

template <class T>
void CompressAndAdd(const T* s, T* d, int32_t n, int32_t k, double factor, double offset) {
  if (!s || !d || n <= 0 || k <= 0 || n % k != 0) return;
  const double f = factor / k;
  const int32_t groups = n / k;
  for (int32_t g = 0; g < groups; ++g)
    d[g] = T(double(d[g]) + f * GroupSum(s + int64_t(g) * k, k) + offset);
}

template <class T> double Sum(const T* data, int32_t n, bool skipNonNumbers) {
  if (!data || n <= 0) return 0.0;
  if (!skipNonNumbers) return Reduce1<double>(data, n, [](T x) { return double(x); });
  return Reduce1<double>(data, n, [](T x) {
    const double v = double(x);
    return IsFinite(v) ? v : 0.0;
  });
}

template <class T> double Mean(const T* data, int32_t n, bool skipNonNumbers) {
  if (!data || n <= 0) return 0.0;
  if (!skipNonNumbers) return Sum(data, n, false) / n;
  const double s = Sum(data, n, true);
  const double valid =
      Reduce1<double>(data, n, [](T x) { return IsFinite(double(x)) ? 1.0 : 0.0; });
  if (valid == 0.0) return NaN_LongMath;
  return s / valid;
}

template <class T> double Variance(const T* data, int32_t n, double& mean) {
  if (!data || n < 2) return 0.0;
  const double s = Sum(data, n, false);
  const double q = Reduce1<double>(data, n, [](T x) { return double(x) * double(x); });
  mean = s / n;
  return (q - s * mean) / (n - 1);
}

template <class T> double ScalarProduct(const T* a, const T* b, int32_t n) {
  if (!a || !b || n <= 0) return 0.0;
  return Reduce2<double>(a, b, n, [](T x, T y) { return double(x) * double(y); });
}

template <class T> void Correlate(const T* a, const T* b, T* result, int32_t n, bool circular) {
  if (!a || !b || !result || n <= 0) return;
  // Products in T, summed in double.
  auto product = [](T x, T y) { return double(T(x * y)); };
  for (int32_t lag = 0; lag < n; ++lag) {
    double s = Reduce2<double>(a, b + lag, n - lag, product);
    if (circular && lag > 0) s += Reduce2<double>(a + (n - lag), b, lag, product);
    result[lag] = T(s);
  }
}

template <class T>
void Limits(const T* data, int32_t n, double& minimum, double& maximum, int32_t& minimumIndex,
            int32_t& maximumIndex, bool zerosCount) {
  minimumIndex = 0;
  maximumIndex = 0;
  if (!data || n <= 0) return;
  minimum = double(data[0]);
  maximum = double(data[0]);
  auto skipped = [=](T x) { return !IsFinite(double(x)) || (!zerosCount && x == T(0)); };
  int32_t i = 0;
  while (i < n && skipped(data[i]))
    ++i;
  if (i == n) return; // nothing counted: the first element and index 0 stand
  T mn = data[i], mx = data[i];
  minimumIndex = maximumIndex = i;
  for (++i; i < n; ++i) {
    const T x = data[i];
    if (skipped(x)) continue;
    if (x < mn) {
      mn = x;
      minimumIndex = i;
    } else if (x > mx) {
      mx = x;
      maximumIndex = i;
    }
  }
  minimum = double(mn);
  maximum = double(mx);
}

template <class T>
void Clip(const T* s, T* d, int32_t n, double lowLimit, double lowValue, int32_t& lowCount,
          double highLimit, double highValue, int32_t& highCount) {
  if (!s || !d || n <= 0) return;
  const T low = T(lowValue), high = T(highValue);
  if (!(lowLimit < highLimit)) {
    Set(d, n, lowValue);
    return;
  }
  uint32_t lows = 0, highs = 0;
  for (int32_t i = 0; i < n; ++i) {
    const T x = s[i];
    const double v = double(x);
    if (v <= lowLimit) {
      d[i] = low;
      ++lows;
    } else if (v >= highLimit) {
      d[i] = high;
      ++highs;
    } else {
      d[i] = x; // non-numbers are copied
    }
  }
  lowCount = int32_t(uint32_t(lowCount) + lows);
  highCount = int32_t(uint32_t(highCount) + highs);
}

template <class T> int32_t Search(const T* data, int32_t n, double low, double high) {
  if (!data) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const double v = double(data[i]);
    if (low <= v && v <= high) return i;
  }
  return -1;
}

template <class T>
void Histogram(const T* data, int32_t n, double offset, double binWidth, T* bins,
               int32_t numberOfBins, int32_t& underflow, int32_t& overflow) {
  if (!data || !bins || n <= 0 || numberOfBins <= 0 || !(binWidth > 0.0)) return;
  using Count = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  static_assert(sizeof(Count) == sizeof(T));
  underflow = 0;
  overflow = 0;
  // Counts live as integers in the bins' own storage, then become values of T in place.
  std::memset(bins, 0, size_t(numberOfBins) * sizeof(T));
  for (int32_t i = 0; i < n; ++i) {
    const double b = (offset + double(data[i])) / binWidth;
    // Truncation toward zero: values within one width below -offset land in bin 0. A
    // non-number, or a bin outside the 32-bit range, counts as underflow.
    const int32_t bin = qm::vec::TruncToInt32(b);
    if (bin < 0) {
      ++underflow;
    } else if (bin >= numberOfBins) {
      ++overflow;
    } else {
      qm::vec::CountInBin<Count>(bins, bin);
    }
  }
  qm::vec::CountsToValues<Count>(bins, numberOfBins);
}

template <class T> void InsertSort(T* data, int32_t n) {
  if (!data || n <= 1) return;
  // Only strictly greater elements move, so equal ones keep their order and nothing moves past
  // a NaN (every comparison with it is false).
  for (int32_t i = 1; i < n; ++i) {
    const T v = data[i];
    int32_t j = i;
    while (j > 0 && data[j - 1] > v) {
      data[j] = data[j - 1];
      --j;
    }
    data[j] = v;
  }
}

} // namespace qm::vecfam
