#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "FFTLongReal.h"
#include "FFTReal.h"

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
  Forward_FFTLongReal(n, re.data(), im.data());
  PlainOrder(n, pr.data(), pi.data(), -1.0);
  Reverse_FFTReal(n, fre.data(), fim.data());
  PlainOrder(n, pfr.data(), pfi.data(), 1.0);
  EXPECT_EQ(re, pr);
  EXPECT_EQ(im, pi);
  EXPECT_EQ(fre, pfr);
  EXPECT_EQ(fim, pfi);
}
