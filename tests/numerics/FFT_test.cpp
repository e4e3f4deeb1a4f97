#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "FFTCore.h"
#include "FFTLongReal.h"
#include "FFTReal.h"
#include "SimdLevel.h"

namespace {

// The textbook loop order (twiddle recurrence in the outer loop), as a yardstick for the
// blocked order the modules use: both must give bit-identical results.
template <typename T>
void PlainOrder(int n, T* re, T* im, double s) {
  int j = 0;
  for (int i = 0; i < n; ++i) {
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    int m = n / 2;
    while (m >= 2 && j >= m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  for (int mmax = 1; mmax < n; mmax *= 2) {
    int step = 2 * mmax;
    double th = s * 3.141592653589793 / mmax;
    double wpr = -2.0 * std::sin(th / 2) * std::sin(th / 2);
    double wpi = std::sin(th), wr = 1, wi = 0;
    for (int m = 0; m < mmax; ++m) {
      for (int i = m; i < n; i += step) {
        int k = i + mmax;
        T tr = T(wr * double(re[k]) - wi * double(im[k]));
        T ti = T(wr * double(im[k]) + wi * double(re[k]));
        re[k] = re[i] - tr;
        im[k] = im[i] - ti;
        re[i] = re[i] + tr;
        im[i] = im[i] + ti;
      }
      double w = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + w * wpi + wi;
    }
  }
}

}  // namespace

TEST(FFT, SmallKnownTransforms) {
  struct Case {
    std::vector<double> re, wantRe, wantIm;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {{1, 1, 1, 1}, {4, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 1, 0, 0}, {1, 0, -1, 0}, {0, -1, 0, 1}},
  };
  for (const auto& c : cases) {
    std::vector<double> re = c.re, im(4, 0.0);
    Forward_FFTLongReal(4, re.data(), im.data());
    std::vector<float> fr(c.re.begin(), c.re.end()), fi(4, 0.0f);
    Forward_FFTReal(4, fr.data(), fi.data());
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(re[k], c.wantRe[k], 1e-12);
      EXPECT_NEAR(im[k], c.wantIm[k], 1e-12);
      EXPECT_NEAR(fr[k], c.wantRe[k], 1e-6);
      EXPECT_NEAR(fi[k], c.wantIm[k], 1e-6);
    }
  }
  // The reverse transform has the opposite sign.
  double re[4] = {0, 1, 0, 0}, im[4] = {0, 0, 0, 0};
  Reverse_FFTLongReal(4, re, im);
  EXPECT_NEAR(im[1], 1.0, 1e-12);
  EXPECT_NEAR(im[3], -1.0, 1e-12);
}

TEST(FFT, SinglePointAndBadSizesLeaveArraysAlone) {
  for (int n : {1, 0, -4, 3, 6}) {
    double re[8] = {5, 6, 7, 8, 9, 10, 11, 12}, im[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Forward_FFTLongReal(n, re, im);
    EXPECT_EQ(re[0], 5.0) << n;
    EXPECT_EQ(re[1], 6.0) << n;
    EXPECT_EQ(im[0], 1.0) << n;
  }
}

TEST(FFT, MatchesDirectSumAndRoundTrips) {
  const int n = 64;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> re(n), im(n);
  for (int i = 0; i < n; ++i) {
    re[i] = u(gen);
    im[i] = u(gen);
  }
  auto r = re, i2 = im;
  Forward_FFTLongReal(n, r.data(), i2.data());
  for (int k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (int t = 0; t < n; ++t)
      sum += std::complex<double>(re[t], im[t]) * std::polar(1.0, -2 * M_PI * k * t / n);
    EXPECT_NEAR(r[k], sum.real(), 1e-11);
    EXPECT_NEAR(i2[k], sum.imag(), 1e-11);
  }
  Reverse_FFTLongReal(n, r.data(), i2.data());
  for (int t = 0; t < n; ++t) {
    EXPECT_NEAR(r[t], n * re[t], 1e-10);
    EXPECT_NEAR(i2[t], n * im[t], 1e-10);
  }
}

// The plain transform, kept for sizes below one vector batch and for a shortage of memory,
// walks its butterflies block by block: bit-identical to the textbook order.
TEST(FFT, BlockedOrderIsBitIdenticalToPlainOrder) {
  const int n = 1 << 13;  // passes wider than one block of twiddles
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> re(n), im(n);
  std::vector<float> fre(n), fim(n);
  for (int i = 0; i < n; ++i) {
    re[i] = u(gen);
    im[i] = u(gen);
    fre[i] = float(re[i]);
    fim[i] = float(im[i]);
  }
  auto pr = re, pi = im;
  auto pfr = fre, pfi = fim;
  qm::fft::Transform<double>(n, re.data(), im.data(), -1.0);
  PlainOrder(n, pr.data(), pi.data(), -1.0);
  qm::fft::Transform<float>(n, fre.data(), fim.data(), 1.0);
  PlainOrder(n, pfr.data(), pfi.data(), 1.0);
  EXPECT_EQ(re, pr);
  EXPECT_EQ(im, pi);
  EXPECT_EQ(fre, pfr);
  EXPECT_EQ(fim, pfi);
}

namespace {

// Largest difference between two transforms relative to the largest magnitude of the
// reference.
template <typename T>
double RelativeDifference(const std::vector<T>& re, const std::vector<T>& im,
                          const std::vector<T>& wantRe, const std::vector<T>& wantIm) {
  double diff = 0, scale = 0;
  for (size_t k = 0; k < re.size(); ++k) {
    diff = std::max(diff, std::hypot(double(re[k]) - double(wantRe[k]),
                                     double(im[k]) - double(wantIm[k])));
    scale = std::max(scale, std::hypot(double(wantRe[k]), double(wantIm[k])));
  }
  return diff / scale;
}

template <typename T>
void CompareWithPlainOrder(int n, double tolerance, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<T> re(n), im(n);
  for (int i = 0; i < n; ++i) {
    // A tone, a step and noise: large and small bins in one spectrum.
    re[i] = T(std::sin(0.37 * i) + (i < n / 3 ? 0.5 : 0.0) + 0.1 * u(gen));
    im[i] = T(0.5 * std::cos(0.013 * i) + 0.1 * u(gen));
  }
  for (double sign : {-1.0, 1.0}) {
    auto wantRe = re, wantIm = im;
    PlainOrder(n, wantRe.data(), wantIm.data(), sign);
    using qm::simd::Level;
    for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
      qm::simd::SetCap(level);
      auto gotRe = re, gotIm = im;
      if constexpr (sizeof(T) == 8) {
        (sign < 0 ? Forward_FFTLongReal : Reverse_FFTLongReal)(n, gotRe.data(), gotIm.data());
      } else {
        (sign < 0 ? Forward_FFTReal : Reverse_FFTReal)(n, gotRe.data(), gotIm.data());
      }
      EXPECT_LE(RelativeDifference(gotRe, gotIm, wantRe, wantIm), tolerance)
          << "n " << n << " sign " << sign << " level " << int(level) << " bytes " << sizeof(T);
    }
    qm::simd::SetCap(Level::kAvx512);
  }
}

}  // namespace

// The vector kernels against the textbook radix-2 order over every size from 2 to 2^20, both
// precisions, both directions and every vector path this processor has.
TEST(FFT, VectorKernelsAgreeWithPlainOrderOverAllSizes) {
  std::mt19937 gen(17);
  for (int k = 1; k <= 20; ++k) {
    CompareWithPlainOrder<double>(1 << k, 1e-12, gen);
    CompareWithPlainOrder<float>(1 << k, 1e-5, gen);
  }
}
