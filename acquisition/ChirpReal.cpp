// acquisition/ChirpReal.cpp
#include "ChirpReal.h"

#include "ADMeasure.h"
#include "BinSearch.h"
#include "FFTReal.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LongMath.h"
#include "VectorInt.h"
#include "VectorReal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kDegrees = 57.29577951308233;  // per radian

float* Real1 = nullptr;
float* Imag1 = nullptr;
float* Real2 = nullptr;
float* Imag2 = nullptr;

bool IsChirpLength(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

// Points the four quarters into the work buffer; FALSE (pointers unchanged) when n is not a
// chirp length or the buffer holds fewer than 4n values.
bool SetPointers_14(int32_t n, float* buffer, int32_t high) {
  if (!IsChirpLength(n) || buffer == nullptr || int64_t(high) + 1 < 4 * int64_t(n)) return false;
  Real1 = buffer;
  Imag1 = buffer + n;
  Real2 = buffer + 2 * int64_t(n);
  Imag2 = buffer + 3 * int64_t(n);
  return true;
}

// Brings a phase (degrees) into [lower, lower + 360).
void KeepInBounds_15(double& phase, double lower) {
  if (phase >= lower && phase < lower + 360.0) return;
  // One turn off, the common case of a sum of two phases in bounds.
  if (phase >= lower + 360.0 && phase < lower + 720.0) {
    phase -= 360.0;
    if (phase >= lower && phase < lower + 360.0) return;
  } else if (phase < lower && phase >= lower - 360.0) {
    phase += 360.0;
    if (phase >= lower && phase < lower + 360.0) return;
  }
  if (!std::isfinite(phase) || !std::isfinite(lower)) return;
  phase -= 360.0 * std::floor((phase - lower) / 360.0);
  while (phase < lower) phase += 360.0;  // rounding may leave it on the far edge
  while (phase >= lower + 360.0) phase -= 360.0;
}

// What the searches need of a transfer function: the first bin to try and the highest bin
// filled. FALSE when the layout of 2n values does not fit or the interval is not positive.
bool SearchRange(double interval, int32_t n, const float* tf, int32_t high, double startHz,
                 int32_t& start, int32_t& upper) {
  if (tf == nullptr || n < 4 || int64_t(high) + 1 < 2 * int64_t(n) || !(interval > 0.0))
    return false;
  upper = n / 2 - 1;
  const double x = startHz * interval;
  double bin = x < 0.25 ? std::trunc(x * n) : double(n / 4);
  if (!(bin >= 1.0)) bin = 1.0;
  start = int32_t(bin);
  return true;
}

// Bisection over bins 1 .. upper for the highest bin whose condition is FALSE (the condition
// is FALSE below the crossing and TRUE above it). `failed` when a limit was reached first.
template <class Condition>
int32_t SearchBins(int32_t start, int32_t upper, Condition condition, bool& failed) {
  BinSearchRecord record;
  Init_BinSearch(1, upper, std::max(start / 2, 1), 1, record);
  int32_t bin = std::clamp(start, 1, upper);
  // Stepping outward by at least one bin, the search ends well within this many tries.
  for (int64_t tries = 0; tries < int64_t(upper) + 64 && !record.Done; ++tries)
    Next_BinSearch(bin, condition(bin), record);
  failed = !record.Done || record.AtLimit;
  return bin;
}

}  // namespace

void Body_ChirpReal() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_LongMath();
  Body_ADMeasure();
  Body_ITC();
  Body_ITCBase();
  Body_VectorInt();
  Body_VectorReal();
}

void MakeChirp_ChirpReal(int32_t n, float* buffer, int32_t high) {
  if (!SetPointers_14(n, buffer, high)) return;
  Set_VectorReal(buffer, 4 * n, 0.0);
  // The transform of a single 1 at point 1 gives the unit phasors e^(-2 pi i k / n).
  Real1[1] = 1.0f;
  Forward_FFTReal(n, Real1, Imag1);
  // Bin i gets the phasor of i^2 mod n: a linear sweep, mirrored into a real signal.
  int32_t idx = 1;
  for (int32_t i = 1; i < n / 2; ++i) {
    Real2[i] = Real2[n - i] = Real1[idx];
    Imag2[i] = Imag1[idx];
    Imag2[n - i] = -Imag1[idx];
    idx += 2 * i + 1;
    if (idx >= n) idx -= n;
  }
  Real2[n / 2] = 1.0f;
  Imag2[n / 2] = 0.0f;
  Reverse_FFTReal(n, Real2, Imag2);
  Scale_VectorReal(Real2, Real2, n, std::sqrt(0.5 / n), 0.0);
}

bool AcquireAverage_ChirpReal(int32_t dacChannel, int32_t adcChannel, double amplitude,
                              double& interval, int32_t n, uint32_t repeats, uint32_t sweeps,
                              float* buffer, int32_t high, int16_t* samples, int32_t high2,
                              double& dacUnits) {
  dacUnits = 0.0;
  if (repeats < 1 || sweeps < 1 || samples == nullptr) return false;
  if (!SetPointers_14(n, buffer, high)) return false;
  const int64_t total = int64_t(n) * (int64_t(repeats) + 1);
  if (total > int64_t(high2) + 1) return false;

  Set_VectorReal(Real1, n, 0.0);
  const int32_t units = VoltsToDacUnits_ITC(dacChannel, amplitude);
  dacUnits = units;
  Scale_VectorReal(Real2, Imag2, n, units, 0.0);
  const int32_t latency = GetAdcLatency_ADMeasure(interval);
  // A simulated board's response is not moved: each sample belongs to the stimulus sample of
  // its own slot (ResponseDelay_ADMeasure).
  const bool aligned = !ActiveCorrections_ADMeasure().SteppedOutput;
  for (uint32_t sweep = 0; sweep < sweeps; ++sweep) {
    ScaleAndRound_VectorInt(Imag2, samples, n, 1.0, 0.0, true);
    for (int64_t j = 1; j <= repeats; ++j) Copy_VectorInt(samples, samples + j * n, n);
    // The response replaces the stimulus in the same buffer.
    StimAndSample_ITC(dacChannel, adcChannel, interval, samples, high2, samples, high2,
                      int32_t(total));
    SetDacReal_ITC(dacChannel, 0.0);
    if (aligned) {
      // as converted
    } else if (latency == 0) {
      std::memmove(samples + 1, samples, size_t(total - 1) * sizeof(int16_t));
    } else if (latency > 1 && latency <= total) {
      std::memmove(samples, samples + latency - 1, size_t(total - latency + 1) * sizeof(int16_t));
    }
    // The first block is settling time.
    for (int64_t j = 1; j <= repeats; ++j) Accumulate_VectorReal(samples + j * n, Real1, Real1, n);
  }
  Scale_VectorReal(Real1, Real1, n, 1.0 / (double(repeats) * double(sweeps)), 0.0);
  double lowest = 0, highest = 0;
  int32_t lowAt = 0, highAt = 0;
  Limits_VectorReal(Real1, n, lowest, highest, lowAt, highAt, true);
  return !(lowest < -32000.0 || highest > 32000.0);
}

void TransformResponse_ChirpReal(int32_t n, double amplitude, double minPhase,
                                 int32_t dacChannel, int32_t adcChannel, double interval,
                                 float* buffer, int32_t high) {
  if (!SetPointers_14(n, buffer, high)) return;
  TransformResponseExt_ChirpReal(n, amplitude, minPhase, dacChannel, adcChannel, interval, Real1,
                                 Imag1, Real1, Imag1, 2);
}

void TransformResponseExt_ChirpReal(int32_t n, double amplitude, double minPhase,
                                    int32_t dacChannel, int32_t adcChannel, double interval,
                                    float* re, float* im, float* gains, float* phases,
                                    uint32_t s) {
  TransformResponseBins_ChirpReal(n, amplitude, minPhase, dacChannel, adcChannel, interval, re,
                                  im, gains, phases, s, n);
}

namespace {

// What the timing and filters add to the phase of every bin and the factors that undo their
// attenuation: the same for every response of one length, interval, channel pair and filter
// set, so that a series of sweeps works them out once.
struct BinCorrections {
  int32_t n = 0, k = 0;
  double interval = 0, shift = 0, inputTau = 0, outputTau = 0;
  bool squared = false, steppedOutput = false;
  std::vector<double> phase, stepped, inputAtt, outputAtt;  // by bin, from bin 1
};
BinCorrections Corrections_;

// The filters and the stepped output are the open interface's (none on a simulated board).
const BinCorrections& CorrectionsFor(int32_t n, int32_t k, double interval, double shift,
                                     double inputTau, double outputTau, bool squared,
                                     bool steppedOutput) {
  BinCorrections& c = Corrections_;
  if (c.n == n && c.k == k && c.interval == interval && c.shift == shift &&
      c.inputTau == inputTau && c.outputTau == outputTau && c.squared == squared &&
      c.steppedOutput == steppedOutput)
    return c;
  c.n = n;
  c.k = k;
  c.interval = interval;
  c.shift = shift;
  c.inputTau = inputTau;
  c.outputTau = outputTau;
  c.squared = squared;
  c.steppedOutput = steppedOutput;
  const int32_t m = n / k;
  const int32_t half = m / 2;
  const double dOmega = 2.0 * M_PI / (interval * m);
  c.phase.assign(size_t(std::max(half, 1)), 0.0);
  c.stepped = c.inputAtt = c.outputAtt = c.phase;
  int64_t idx = 1;  // i^2, the chirp's own phase in units of 360/m
  for (int32_t i = 1; i < half; ++i) {
    const double ppc = double(n) / i;  // points per period of bin i
    const double omega = dOmega * i;
    double att = TimeConstant_ChirpReal(inputTau, omega);
    if (squared) att *= att;
    // Remove the chirp's own phase, add half a point of delay (the stepped output's lag),
    // remove the DAC-to-ADC shift and add back the lag of the two first-order filters.
    // The chirp's own phase grows with the square of the bin: whole turns are taken off.
    c.phase[size_t(i)] = double(idx % m) * 360.0 / m + (steppedOutput ? 180.0 / ppc : 0.0) -
                         omega * shift * kDegrees + kDegrees * std::atan(omega * inputTau) +
                         kDegrees * std::atan(omega * outputTau);
    // Undo the stepped output's and the two filters' attenuation.
    const double a = M_PI / ppc;
    c.stepped[size_t(i)] = steppedOutput ? a / std::sin(a) : 1.0;
    c.inputAtt[size_t(i)] = att;
    c.outputAtt[size_t(i)] = TimeConstant_ChirpReal(outputTau, omega);
    idx += 2 * int64_t(i) + 1;
  }
  return c;
}

}  // namespace

void TransformResponseBins_ChirpReal(int32_t n, double amplitude, double minPhase,
                                     int32_t dacChannel, int32_t adcChannel, double interval,
                                     float* re, float* im, float* gains, float* phases,
                                     uint32_t s, int32_t lastBin) {
  if (!IsChirpLength(n) || re == nullptr || im == nullptr || gains == nullptr ||
      phases == nullptr || s < 2 || s > uint32_t(n) || amplitude == 0.0 || !(interval > 0.0))
    return;
  const int32_t k = int32_t(s / 2);
  const int32_t m = n / k;
  const int32_t half = m / 2;
  const int32_t end = std::min(half, lastBin < half ? lastBin + 1 : half);

  Scale_VectorReal(re, re, n, std::sqrt(2.0) / (amplitude * std::sqrt(double(n))), 0.0);
  Set_VectorReal(im, n, 0.0);
  Forward_FFTReal(n, re, im);

  const double shift = GetDacToAdcPhase_ADMeasure(dacChannel, adcChannel, interval) / k;
  const double gf = 1.0 / std::sqrt(double(k));
  const Corrections_ADMeasure active = ActiveCorrections_ADMeasure();
  const BinCorrections& c =
      CorrectionsFor(n, k, interval, shift, active.InputTau, active.OutputTau,
                     GetBoardType_ITC() == Tarvix_ITCBase, active.SteppedOutput);
  // One phase variable runs through the bins: a bin of magnitude 0 carries the phase of the
  // bin before it, and the first bin starts from 0.
  double ph = 0.0;
  for (int32_t i = 1; i < end; ++i) {
    double mag = 0.0;
    ConvertToPolar_ChirpReal(re[i], im[i], mag, ph);
    ph += c.phase[size_t(i)];
    const double g = mag * gf * c.stepped[size_t(i)] / c.inputAtt[size_t(i)] / c.outputAtt[size_t(i)];
    KeepInBounds_15(ph, minPhase);
    gains[i] = float(g);
    phases[i] = float(ph);
  }
}

void TransferFunctionRatio_ChirpReal(int32_t n, float* first, int32_t high1, const float* second,
                                     int32_t high2, double minPhase) {
  if (n < 1 || first == nullptr || second == nullptr || int64_t(high1) + 1 < 2 * int64_t(n) ||
      int64_t(high2) + 1 < 2 * int64_t(n))
    return;
  TransferFunctionRatioExt_ChirpReal(n, first, first + n, second, second + n, minPhase);
}

void TransferFunctionRatioExt_ChirpReal(int32_t n, float* gains1, float* phases1,
                                        const float* gains2, const float* phases2,
                                        double minPhase) {
  if (n < 1 || gains1 == nullptr || phases1 == nullptr || gains2 == nullptr || phases2 == nullptr)
    return;
  for (int32_t i = 0; i <= n / 2; ++i) {
    gains1[i] = float(double(gains1[i]) / double(gains2[i]));
    double d = double(phases1[i]) - double(phases2[i]);
    KeepInBounds_15(d, minPhase);
    phases1[i] = float(d);
  }
}

bool FindCornerFrequencyAndQ_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                                       double seekPhase, double startHz, double& frequency,
                                       double& q) {
  frequency = q = 0.0;
  int32_t start = 0, upper = 0;
  if (!SearchRange(interval, n, tf, high, startHz, start, upper)) return false;
  const float* gains = tf;
  const float* phases = tf + n;
  const double g1 = gains[1];
  bool failed = false;
  const int32_t b = SearchBins(start, upper, [&](int32_t i) {
    double p = phases[i];
    KeepInBounds_15(p, seekPhase - 180.0);
    return seekPhase > p;
  }, failed);
  const double pA = phases[b], gA = gains[b], pB = phases[b + 1], gB = gains[b + 1];
  double f = b, g = gA;
  if (std::fabs(pB - pA) > 0.01) {
    const double t = (seekPhase - pA) / (pB - pA);
    if (t > 0.0 && t < 1.0) {
      f = b + t;
      g = (1.0 - t) * gA + t * gB;
    }
  }
  frequency = f / (interval * n);
  q = std::fabs(g1) > 1e-6 * g ? g / g1 : 0.0;
  return !failed;
}

bool FindFrequency_ChirpReal(double fraction, double interval, int32_t n, const float* tf,
                             int32_t high, double startHz, double& frequency) {
  frequency = 0.0;
  int32_t start = 0, upper = 0;
  if (!SearchRange(interval, n, tf, high, startHz, start, upper)) return false;
  const float* gains = tf;
  const double level = fraction * gains[1];
  bool failed = false;
  const int32_t b =
      SearchBins(start, upper, [&](int32_t i) { return level > gains[i]; }, failed);
  const double gA = gains[b], gB = gains[b + 1], g1 = gains[1];
  double f = b;
  if (g1 != 0.0 && std::fabs((gB - gA) / g1) > 0.01) {
    const double t = (level - gA) / (gB - gA);
    if (t > 0.0 && t < 1.0) f = b + t;
  }
  frequency = f / (interval * n);
  return !failed;
}

bool FindMinus3db_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                            double startHz, double& frequency) {
  return FindFrequency_ChirpReal(0.707, interval, n, tf, high, startHz, frequency);
}

void FindFrequencyAtMaximum_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                                      double startHz, int32_t width, double& frequency) {
  frequency = 0.0;
  int32_t start = 0, upper = 0;
  if (!SearchRange(interval, n, tf, high, startHz, start, upper)) return;
  double best = -1.797693134862314e308;
  int32_t bestBin = 0;
  for (int32_t i = start; i <= upper; ++i) {
    double v = 0.0;
    if (width > 0) {
      // Only filled bins count: the window ends at the highest one.
      const int32_t last = int32_t(std::min<int64_t>(int64_t(i) + width - 1, upper));
      double sum = 0.0;
      for (int32_t j = i; j <= last; ++j) sum += tf[j];
      v = sum / (last - i + 1);
    }
    if (v > best) {
      best = v;
      bestBin = i;
    }
  }
  frequency = bestBin / (interval * n);
}

bool FindGainFromFreq_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                                double targetHz, double& gain) {
  gain = 0.0;
  if (tf == nullptr) return false;
  // Bins from n/2 on are not filled by the transform.
  const double b = std::round(targetHz * interval * n);
  if (!(b >= 1.0) || b >= double(n / 2) || b > double(high)) return false;
  gain = tf[int32_t(b)];
  return true;
}

void ConvertToPolar_ChirpReal(double x, double y, double& magnitude, double& phase) {
  magnitude = std::sqrt(x * x + y * y);
  if (magnitude == 0.0) return;
  double angle;
  if (std::fabs(x) > 0.001 * std::fabs(y)) {
    if (x > 0.0)
      angle = y > 0.0 ? std::atan(y / x) : 2.0 * M_PI + std::atan(y / x);
    else
      angle = M_PI + std::atan(y / x);
  } else {
    // Near the imaginary axis the arctangent to first order.
    angle = y > 0.0 ? M_PI / 2 - x / y : 3.0 * M_PI / 2 - x / y;
  }
  phase = angle * 180.0 / M_PI - 360.0;
}

double TimeConstant_ChirpReal(double tau, double omega) {
  const double wt = omega * tau;
  return 1.0 / std::sqrt(1.0 + wt * wt);
}
