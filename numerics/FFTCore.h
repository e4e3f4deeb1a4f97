#pragma once
// The radix-2 transform shared by the double and the single FFT modules.
#include <cmath>
#include <cstdint>
#include <utility>

namespace qm::fft {

// True for 1, 2, 4, ...: the butterflies would index past the arrays otherwise.
inline bool IsPowerOfTwo(int32_t n) { return n >= 1 && (n & (n - 1)) == 0; }

// In-place transform with sign s (-1 forward, +1 reverse), not divided by n.
// Twiddle factors follow a trigonometric recurrence over m. The butterflies of one pass touch
// disjoint pairs, so they are done block by block over runs of m (their twiddles computed ahead
// by the same recurrence): the results are identical to walking m in the outer loop, but large
// transforms stay in cache. For single data tr/ti are formed in double and rounded to single,
// the butterfly sums are done in single.
template <typename T>
void Transform(int32_t n, T* re, T* im, double s) {
  if (re == nullptr || im == nullptr || !IsPowerOfTwo(n)) return;
  // Bit-reversal permutation.
  int32_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    int32_t m = n / 2;
    while (m >= 2 && j >= m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  constexpr int32_t kRun = 512;
  double twr[kRun];
  double twi[kRun];
  int32_t mmax = 1;
  while (mmax < n) {
    const int32_t step = 2 * mmax;
    const double theta = s * 3.141592653589793 / mmax;
    const double h = std::sin(0.5 * theta);
    const double wpr = -2.0 * h * h;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int32_t m0 = 0; m0 < mmax; m0 += kRun) {
      const int32_t run = (mmax - m0 < kRun) ? mmax - m0 : kRun;
      for (int32_t k = 0; k < run; ++k) {
        twr[k] = wr;
        twi[k] = wi;
        const double w = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + w * wpi + wi;
      }
      for (int32_t b = 0; b < n; b += step) {
        T* ra = re + b + m0;
        T* ia = im + b + m0;
        T* rb = ra + mmax;
        T* ib = ia + mmax;
        for (int32_t k = 0; k < run; ++k) {
          const T tr = static_cast<T>(twr[k] * static_cast<double>(rb[k]) -
                                      twi[k] * static_cast<double>(ib[k]));
          const T ti = static_cast<T>(twr[k] * static_cast<double>(ib[k]) +
                                      twi[k] * static_cast<double>(rb[k]));
          rb[k] = ra[k] - tr;
          ib[k] = ia[k] - ti;
          ra[k] = ra[k] + tr;
          ia[k] = ia[k] + ti;
        }
      }
    }
    mmax = step;
  }
}

}  // namespace qm::fft
