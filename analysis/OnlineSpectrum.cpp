/*
 * Sums the spectra of consecutive full blocks in static work arrays and returns the logarithm of
 * their mean, together with a matching frequency axis. Density and frequency take N from the same
 * function, so equal sample counts give lines that belong together. The work arrays are shared, so
 * two computations must not overlap.
 */
#include "OnlineSpectrum.h"

#include <cmath>

#include "FFTLongReal.h"
#include "VectorLongReal.h"
#include "VectorReal.h"

namespace {

constexpr int32_t kMaxBlock = 1024;

double RealPart_3[kMaxBlock];
double ImmaginaryPart_4[kMaxBlock];
double AccumulatedSpectrum_5[kMaxBlock];

// Adds the density of one block of N samples to the accumulated spectrum.
void AccumulateOneBlock_5(const float* samples, int32_t N, double interval) {
  ShortToLong_VectorReal(samples, RealPart_3, N);
  Set_VectorLongReal(ImmaginaryPart_4, N, 0.0);
  Forward_FFTLongReal(N, RealPart_3, ImmaginaryPart_4);
  // The factor 2 adds the share of the negative frequencies, which are not summed.
  const double scale = 2.0 * interval / N;
  for (int32_t i = 0; i < N / 2; ++i) {
    const double re = RealPart_3[i + 1], im = ImmaginaryPart_4[i + 1];
    AccumulatedSpectrum_5[i] += (re * re + im * im) * scale;
  }
}

// The blocks of the samples accumulated; FALSE for blocks below 16 samples.
bool Accumulate_6(const float* samples, int32_t count, double interval, int32_t& blocks) {
  blocks = 0;
  const int32_t N = GetInputPointsPerSpectrum_OnlineSpectrum(count);
  if (!samples || N < 16 || count < N) return false;
  Set_VectorLongReal(AccumulatedSpectrum_5, N / 2, 0.0);
  // An incomplete last block is left out: 2500 samples give two blocks of 1024, and 452 samples
  // stay unused.
  for (int32_t start = 0; count - start >= N; start += N) {
    AccumulateOneBlock_5(samples + start, N, interval);
    ++blocks;
  }
  return true;
}

}  // namespace

int32_t GetInputPointsPerSpectrum_OnlineSpectrum(int32_t samples) {
  if (samples >= kMaxBlock) return kMaxBlock;
  // 20 samples give 16, as 32 would exceed them. Fewer than 8 still give 8, which the callers
  // reject.
  int32_t n = 8;
  while (n * 2 <= samples) n *= 2;
  return n;
}

int32_t GetOutputPointsPerSpectrum_OnlineSpectrum(int32_t samples) {
  return GetInputPointsPerSpectrum_OnlineSpectrum(samples) / 2;
}

int32_t ComputeDensity_OnlineSpectrum(double* out, const float* samples, int32_t count,
                                      double interval) {
  int32_t blocks = 0;
  if (!out || !Accumulate_6(samples, count, interval, blocks)) return 0;
  const int32_t lines = GetOutputPointsPerSpectrum_OnlineSpectrum(count);
  // A line without any power gives minus infinity.
  for (int32_t i = 0; i < lines; ++i) out[i] = std::log10(AccumulatedSpectrum_5[i] / blocks);
  return lines;
}

int32_t ComputeFrequency_OnlineSpectrum(double* out, const float*, int32_t count,
                                        double interval) {
  const int32_t N = GetInputPointsPerSpectrum_OnlineSpectrum(count);
  if (!out || N <= 15) return 0;
  for (int32_t i = 0; i < N / 2; ++i) out[i] = std::log10((i + 1) / (interval * N));
  return N / 2;
}
