// acquisition/ADMeasure.cpp
#include "ADMeasure.h"

#include "ITC.h"
#include "LongMath.h"
#include "VectorInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

double DacToAdcDelay_ADMeasure;
double SampleCorrection_ADMeasure;
double InputFilterTau_ADMeasure;
double OutputFilterTau_ADMeasure;

int16_t StimArray_ADMeasure[1202];
int16_t DataArray_ADMeasure[1202];
int32_t SumArray_ADMeasure[1202];
int16_t AvgArray_ADMeasure[1202];

namespace {

constexpr int32_t kHigh = 1201;  // highest index of the module's buffers
constexpr int32_t kHalf = 50;    // half period of the square and triangle tests, points
constexpr int32_t kCycles = 10;  // periods averaged by those tests
constexpr int32_t kPoints = 1200;

int16_t Clamp16(int64_t v) {
  return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

// The write position (points counted as written) and write pointer the builders share with
// their steps. Element `High` is never written.
struct WaveWriter {
  int16_t* Buffer;
  int32_t High;
  int64_t Pos;
  int64_t At;
};

// Appends k points of one value. When they do not fit, the value fills what is left below
// the last element and nothing advances.
bool FillSquareTemplate_24(WaveWriter& w, int64_t value, int64_t k) {
  const int16_t v = Clamp16(value);
  if (w.Pos + k <= w.High) {
    std::fill(w.Buffer + w.At, w.Buffer + w.At + k, v);
    w.At += k;
    w.Pos += k;
    return true;
  }
  const int64_t rest = std::min(w.High - w.Pos, w.High - w.At);
  if (rest > 0) std::fill(w.Buffer + w.At, w.Buffer + w.At + rest, v);
  return false;
}

// Appends a copy of the k points at `from`; writes nothing when they do not fit.
bool CopyToTemplate_23(WaveWriter& w, int64_t from, int64_t k) {
  if (w.Pos + k > w.High || w.At + k > w.High) return false;
  std::memmove(w.Buffer + w.At, w.Buffer + from, size_t(k) * sizeof(int16_t));
  w.At += k;
  w.Pos += k;
  return true;
}

// One period of 2h points at the pointer: a sine of amplitude a beginning with its negative
// half. The whole period must lie below the last element.
bool FillSineTemplate_25(WaveWriter& w, int64_t a, int64_t h) {
  if (w.At + 2 * h > w.High) return false;
  int16_t* t = w.Buffer + w.At;
  for (int64_t j = 1; j <= h / 2; ++j) {
    const int64_t c = int64_t(double(a) * std::sin(M_PI * double(j) / double(h)));
    t[j] = t[h - j] = Clamp16(-c);
    t[h + j] = t[2 * h - j] = Clamp16(c);
  }
  w.Pos = h;
  return true;
}

// One triangle period at the pointer: 0, down to -a at a quarter, 0, +a at three quarters.
bool FillRampTemplate_26(WaveWriter& w, int64_t a, int64_t h) {
  if (w.At + 2 * h > w.High) return false;
  int16_t* t = w.Buffer + w.At;
  const double slope = 2.0 * double(a) / double(h);
  for (int64_t j = 1; j <= h / 2; ++j) {
    const int64_t d = int64_t(slope * double(j));
    t[j] = t[h - j] = Clamp16(-d);
    t[h + j] = t[2 * h - j] = Clamp16(d);
  }
  w.Pos = h;
  return true;
}

// Zeros, then up to n + 1 triangle periods starting a quarter period into the buffer.
void MakeRampWave_27(int32_t amplitude, int32_t h, int32_t n, int16_t* buffer, int32_t high) {
  if (buffer == nullptr || high < 1) return;
  std::fill(buffer, buffer + high, int16_t(0));
  if (h < 1) return;
  const int64_t start = h / 2;
  WaveWriter w{buffer, high, 0, start};
  if (!FillRampTemplate_26(w, amplitude, h)) return;
  for (int64_t i = 0; i <= n && CopyToTemplate_23(w, start, 2 * int64_t(h)); ++i) {
  }
}

// Sums n periods of 2h points beginning at `start` and averages them. Nothing is written
// when sums or average cannot hold a period; periods reaching beyond the data leave both 0.
void DoAverageCycles_28(int32_t h, int64_t start, int32_t n, const int16_t* data,
                        int32_t dataHigh, int32_t* sums, int32_t sumsHigh, int16_t* average,
                        int32_t averageHigh) {
  if (h < 1 || data == nullptr || sums == nullptr || average == nullptr) return;
  const int64_t period = 2 * int64_t(h);
  if (period - 1 > sumsHigh || period - 1 > averageHigh) return;
  std::fill(sums, sums + period, 0);
  if (n > 0 && (start < 0 || start + n * period - 1 > dataHigh)) {
    std::fill(average, average + period, int16_t(0));
    return;
  }
  for (int64_t c = 0; c < n; ++c)
    AccumArray32_VectorInt(data + start + c * period, sums, sums, int32_t(period));
  DivArray32_VectorInt(sums, average, int32_t(period), n);
}

// DAC-to-ADC shift with the ADC latency, s.
double GetPhaseShift_22(int32_t dacChannel, int32_t adcChannel, double interval) {
  return GetDacToAdcPhase_ADMeasure(dacChannel, adcChannel, interval) +
         GetAdcLatency_ADMeasure(interval) * interval;
}

// Gain and phase (radians, in (-3pi/2, pi/2]) of x + iy; near the imaginary axis the
// arctangent is taken to first order.
void ConvertToPolar_29(double x, double y, double& gain, double& phase) {
  gain = std::sqrt(x * x + y * y);
  phase = 0.0;
  if (gain == 0.0) return;
  if (x < 0.0) {
    phase = -M_PI;
    x = -x;
    y = -y;
  }
  if (x > 0.001 * std::fabs(y)) {
    phase += std::atan(y / x);
  } else if (y > 0.0) {
    phase += M_PI / 2 - x / y;
  } else if (y < 0.0) {
    phase += -M_PI / 2 - x / y;
  }
}

// The square test shared by gain, time constant and step response: half a period at A/2,
// 11 periods of +-A, half a period at -A/2, out and in for 1200 points, 10 periods averaged.
// The amplitude becomes the voltage actually output and the interval the one used. A test
// whose amplitude converts to 0 DAC units outputs nothing and returns false.
bool RunSquareTest(int32_t dacChannel, int32_t adcChannel, double& amplitude, double& interval) {
  const int32_t units = VoltsToDacUnits_ITC(dacChannel, amplitude);
  if (units == 0) return false;
  MakeSquareWave_ADMeasure(units, kHalf, kCycles, StimArray_ADMeasure, kHigh);
  StimAndSample_ITC(dacChannel, adcChannel, interval, StimArray_ADMeasure, kHigh,
                    DataArray_ADMeasure, kHigh, kPoints);
  AverageCycles_ADMeasure(kHalf, kCycles, DataArray_ADMeasure, kHigh, SumArray_ADMeasure, kHigh,
                          AvgArray_ADMeasure, kHigh);
  return true;
}

// 50 points per channel sampled at 20 us while the interface is open; each mean in volts.
void QuickMeans(int32_t channels, int32_t adc1, int32_t adc2, double& mean1, double& mean2) {
  mean1 = mean2 = 0.0;
  if (Status_ITC() < 1) return;
  if (adc1 < 0 || adc1 >= AdcCodes_ITCBase || adc2 < 0 || adc2 >= AdcCodes_ITCBase) return;
  constexpr int32_t kQuickPoints = 50;
  int16_t samples[2][kQuickPoints] = {};
  int16_t* adcBuffers[2] = {samples[0], samples[1]};
  int16_t noStimulus[1] = {0};
  int16_t* dacBuffers[1] = {noStimulus};
  const int16_t dacList[1] = {0};
  const int16_t adcList[2] = {int16_t(adc1), int16_t(adc2)};
  double interval = 2e-5;
  if (!PolyStimAndSample_ITC(0, channels, 0, kQuickPoints, 0, dacList, adcList, interval,
                             dacBuffers, adcBuffers))
    return;
  mean1 = Mean_VectorInt(samples[0], kQuickPoints) / AdcUnitsPerVolt_ITCBase[adc1];
  if (channels > 1)
    mean2 = Mean_VectorInt(samples[1], kQuickPoints) / AdcUnitsPerVolt_ITCBase[adc2];
}

}  // namespace

// ---- module frame ----------------------------------------------------------------------------

void Body_ADMeasure() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_ITCBase();
  Body_LongMath();
  Body_ITC();
  Body_VectorInt();
}

void InitModule_ADMeasure() {
  DacToAdcDelay_ADMeasure = 0.0;
  SampleCorrection_ADMeasure = 0.0;
  InputFilterTau_ADMeasure = 0.0;
  OutputFilterTau_ADMeasure = 0.0;
}

// ---- corrections -----------------------------------------------------------------------------

void GetCorrections_ADMeasure(BoardType kind, double& delay, double& inputTau, double& outputTau,
                              double& sampleCorrection) {
  delay = inputTau = outputTau = sampleCorrection = 0.0;
  switch (kind) {
  case ITC16_ITCBase:
    delay = -1.1e-6;
    outputTau = 4.5e-7;
    sampleCorrection = -1.0;
    break;
  case ITC18_ITCBase:
    delay = -1.5e-6;
    inputTau = 1.1e-6;
    outputTau = 4.5e-7;
    sampleCorrection = -1.0;
    break;
  case ITC1600_ITCBase:
    delay = 3.2e-6;
    inputTau = 1.1e-6;
    outputTau = 4.5e-7;
    sampleCorrection = -1.0;
    break;
  case Tarvix_ITCBase:
    delay = -4.65e-6;
    inputTau = 1.5e-7;
    outputTau = 4.0e-7;
    sampleCorrection = -1.0;
    break;
  default: break;
  }
}

Corrections_ADMeasure ActiveCorrections_ADMeasure() {
  if (BoardIsSimulated_ITC()) return {};
  return {DacToAdcDelay_ADMeasure, InputFilterTau_ADMeasure, OutputFilterTau_ADMeasure,
          SampleCorrection_ADMeasure, true};
}

int32_t GetAdcLatency_ADMeasure(double) { return 0; }

int32_t ResponseDelay_ADMeasure(double interval) {
  return ActiveCorrections_ADMeasure().SteppedOutput ? 1 - GetAdcLatency_ADMeasure(interval) : 0;
}

double GetDacToAdcPhase_ADMeasure(int32_t dacChannel, int32_t adcChannel, double interval) {
  const int16_t dacs[1] = {int16_t(dacChannel)};
  const int16_t adcs[1] = {int16_t(adcChannel)};
  double dacOffsets[DacCodes_ITCBase] = {};
  double adcOffsets[AdcCodes_ITCBase] = {};
  double used = interval;
  // A refused layout, or a kind without channel offsets, shifts neither channel.
  if (!GetOffsets_ITC(0, 1, 1, dacs, adcs, used, dacOffsets, adcOffsets))
    dacOffsets[0] = adcOffsets[0] = 0.0;
  const Corrections_ADMeasure c = ActiveCorrections_ADMeasure();
  return dacOffsets[0] - adcOffsets[0] + c.Delay + c.SampleCorrection * interval;
}

// ---- waveforms -------------------------------------------------------------------------------

void MakeSquareWave_ADMeasure(int32_t amplitude, int32_t h, int32_t n, int16_t* buffer,
                              int32_t high) {
  if (buffer == nullptr || high < 1) return;
  const int64_t a = amplitude;
  WaveWriter w{buffer, high, 0, 0};
  int64_t i = 0;
  if (h >= 1 && FillSquareTemplate_24(w, a / 2, h)) {
    const int64_t templateStart = w.At;
    if (FillSquareTemplate_24(w, -a, h) && FillSquareTemplate_24(w, a, h)) {
      while (i < n && CopyToTemplate_23(w, templateStart, 2 * int64_t(h))) ++i;
      FillSquareTemplate_24(w, -(a / 2), h);
    }
  }
  buffer[0] = 0;
  if (i > 0) buffer[w.At - 1] = 0;
}

void MakeSineWave_ADMeasure(int32_t amplitude, int32_t h, int32_t n, int16_t* buffer,
                            int32_t high) {
  if (buffer == nullptr || high < 1) return;
  std::fill(buffer, buffer + high, int16_t(0));
  if (h < 1) return;
  WaveWriter w{buffer, high, 0, h};
  int64_t i = 0;
  // The first copy lands on the template itself.
  if (FillSineTemplate_25(w, amplitude, h))
    while (i <= n && CopyToTemplate_23(w, h, 2 * int64_t(h))) ++i;
  if (i > 0) buffer[w.At - 1] = 0;
}

// ---- averaging and analysis ------------------------------------------------------------------

void AverageCycles_ADMeasure(int32_t h, int32_t n, const int16_t* data, int32_t dataHigh,
                             int32_t* sums, int32_t sumsHigh, int16_t* average,
                             int32_t averageHigh) {
  DoAverageCycles_28(h, 2 * int64_t(h), n, data, dataHigh, sums, sumsHigh, average, averageHigh);
}

double PeakAmplitude_ADMeasure(const int16_t* average, int32_t high, int32_t h, int32_t m) {
  if (average == nullptr || m <= 0 || h < m) return 0.0;
  const int64_t off = (int64_t(h) - m + 1) / 2;
  if (off + h + m - 1 > high) return 0.0;
  const double s1 = Sum_VectorInt(average + off, m);
  const double s2 = Sum_VectorInt(average + off + h, m);
  return (s1 - s2) / m / 2.0;
}

bool GetTauFromSquareWave_ADMeasure(int32_t start, int32_t h, int32_t n, double interval,
                                    bool exponential, const int32_t* sums, int32_t high,
                                    double& tau, double& amp, double& base) {
  tau = exponential ? 1e6 : 0.0;
  amp = 0.0;
  base = 0.0;
  const int64_t latency = GetAdcLatency_ADMeasure(interval);
  const int64_t i0 = int64_t(start) + latency;
  const int64_t halfEnd = int64_t(h) + latency - 1;
  const int64_t limit = (int64_t(h) + latency) / 2;
  if (sums == nullptr || h < 1 || i0 < 0 || halfEnd < 0) return false;
  // The furthest point read: three points spaced by the search distance, plus half a period.
  const int64_t furthest = i0 < limit ? 2 * limit - i0 + h : i0 + h;
  if (std::max(furthest, halfEnd) > high) return false;

  const int64_t y1 = sums[i0];
  const int64_t y3 = sums[halfEnd];
  const int64_t mid = (y1 + y3) / 2;
  int64_t k = i0;
  if (y1 > y3) {
    while (k < limit && sums[k] > mid) ++k;
  } else {
    while (k < limit && sums[k] < mid) ++k;
  }
  const int64_t d = k - i0;
  const int64_t Y1 = int64_t(sums[i0]) - sums[i0 + h];
  const int64_t Y2 = int64_t(sums[k]) - sums[k + h];
  const int64_t Y3 = int64_t(sums[k + d]) - sums[k + d + h];
  base = double((Y1 - Y3) / 4);
  if (Y2 == Y3) return false;

  const double r = double(Y1 - Y2) / double(Y2 - Y3);
  if (exponential) {
    if (!(r > 1.01)) return false;
    tau = double(d) / std::log(r);
  } else {
    const double q = std::fabs(double(Y3 - Y2)) / std::fabs(double(Y3 - Y1));
    if (!(q >= 0.01)) {
      tau = 0.0;
      return false;
    }
    tau = -double(d) / std::log(q);
  }
  const double m = double(Y1 - Y2) * r / (r - 1.0);  // the exponential's amplitude at i0
  if (n == 0) return false;
  if (exponential && start > 0)
    amp = m * std::exp(start / tau) * 0.25 / n;  // extrapolated back to index 0
  else
    amp = m * 0.25 / n;
  base = (double(Y1) - m) * 0.5 / n;
  return true;
}

double DelayTime_ADMeasure(const int32_t* sums, int32_t high, int32_t start, int32_t h,
                           int32_t dacChannel, int32_t adcChannel, double interval) {
  if (sums == nullptr || h < 1 || 2 * int64_t(h) - 1 > high) return 0.0;
  int64_t k = int64_t(start) + GetAdcLatency_ADMeasure(interval);
  if (k < 0) return 0.0;
  const int64_t end = sums[2 * int64_t(h) - 1];
  const int64_t mid = (int64_t(sums[h - 1]) + end) / 2;
  if (end < mid) {
    while (k < h && sums[k] < mid) ++k;  // the first half rises
  } else {
    while (k < h && sums[k] > mid) ++k;
  }
  if (k >= h || k == 0) return 0.0;
  const double t = interval * double(k) + GetPhaseShift_22(dacChannel, adcChannel, interval);
  const int64_t step = int64_t(sums[k]) - sums[k - 1];
  if (step == 0) return t;
  const double frac = double(mid - sums[k]) / double(step);
  return std::fabs(frac) <= 1.0 ? t + interval * frac : t;
}

// ---- measurements ----------------------------------------------------------------------------

double Gain_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                      double interval) {
  if (!RunSquareTest(dacChannel, adcChannel, amplitude, interval)) return 1e-10;
  const double peak = PeakAmplitude_ADMeasure(AvgArray_ADMeasure, kHigh, kHalf, 40);
  return AdcRealUnitsToVolts_ITC(adcChannel, peak) / amplitude;
}

bool TimeConstant_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                            double interval, int32_t start, bool exponential, double& tau,
                            double& amp, double& base) {
  if (!RunSquareTest(dacChannel, adcChannel, amplitude, interval)) {
    tau = 1e-6;
    amp = base = 0.0;
    return false;
  }
  double t = 0, a = 0, b = 0;
  const bool ok = GetTauFromSquareWave_ADMeasure(start, kHalf, kCycles, interval, exponential,
                                                 SumArray_ADMeasure, kHigh, t, a, b);
  tau = t * interval;
  amp = AdcRealUnitsToVolts_ITC(adcChannel, a) / amplitude;
  base = AdcRealUnitsToVolts_ITC(adcChannel, b) / amplitude;
  return ok;
}

void RiseTime_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                        double interval, double& gain, double& residual0, double& residual1,
                        double& residual2) {
  gain = residual0 = residual1 = residual2 = 0.0;
  if (!RunSquareTest(dacChannel, adcChannel, amplitude, interval)) return;
  const double p = AdcRealUnitsToVolts_ITC(
      adcChannel, PeakAmplitude_ADMeasure(AvgArray_ADMeasure, kHigh, kHalf, 40));
  // No step in the response: there is no level to measure the early points against.
  if (p == 0.0) return;
  // The signed peak serves either sign of the path: 1 at the previous level, 0 at the new one.
  double* residuals[3] = {&residual0, &residual1, &residual2};
  for (int j = 0; j < 3; ++j)
    *residuals[j] = (p - AdcUnitsToVolts_ITC(adcChannel, AvgArray_ADMeasure[j])) / (2.0 * p);
  gain = std::fabs(p / amplitude);
}

void GainAndPhase_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                            double interval, uint32_t pointsPerCycle, uint32_t cycles,
                            double& gain, double& phase) {
  gain = phase = 0.0;
  const int64_t P = pointsPerCycle;
  int64_t C = cycles;
  if (P < 2 || P > 100 || C == 0) return;
  const int64_t periods = kHigh / P;
  if (periods < 2) return;
  if (C + 2 > periods) C = periods - 2;
  if (C < 1) return;
  const int64_t T = C + 2;

  const int32_t units = VoltsToDacUnits_ITC(dacChannel, amplitude);
  if (units == 0) return;
  for (int64_t k = 0; k < P; ++k)
    StimArray_ADMeasure[k] =
        Clamp16(std::lround(units * std::sin(2.0 * M_PI / double(P) * (double(k) + 0.5))));
  for (int64_t c = 1; c < T; ++c)
    std::memcpy(StimArray_ADMeasure + c * P, StimArray_ADMeasure, size_t(P) * sizeof(int16_t));
  StimAndSample_ITC(dacChannel, adcChannel, interval, StimArray_ADMeasure, kHigh,
                    DataArray_ADMeasure, kHigh, int32_t(P * T));
  SetDacReal_ITC(dacChannel, 0.0);

  // The first two periods are settling time.
  std::fill(SumArray_ADMeasure, SumArray_ADMeasure + P, 0);
  for (int64_t c = 2; c < T; ++c)
    AccumArray32_VectorInt(DataArray_ADMeasure + c * P, SumArray_ADMeasure, SumArray_ADMeasure,
                           int32_t(P));

  // The reference counts points, so the DAC-to-ADC shift enters as a shift in points.
  const double delta = GetPhaseShift_22(dacChannel, adcChannel, interval) / interval;
  double S = 0.0, Q = 0.0;
  for (int64_t k = 0; k < P; ++k) {
    const double angle = 2.0 * M_PI / double(P) * (double(k) + 0.5 + delta);
    S += SumArray_ADMeasure[k] * std::sin(angle);
    Q += SumArray_ADMeasure[k] * std::cos(angle);
  }
  const double norm = double(P) * double(C) * amplitude / 2.0;
  const double x = AdcRealUnitsToVolts_ITC(adcChannel, S) / norm;
  const double y = AdcRealUnitsToVolts_ITC(adcChannel, Q) / norm;
  ConvertToPolar_29(x, y, gain, phase);
  if (P > 2) {
    if (phase < -4.712388980384689) phase += 2.0 * M_PI;
    phase *= 57.29578;
    const double a = M_PI / double(P);
    // The stepped output's attenuation at this frequency, which a simulated board's output
    // has not.
    if (ActiveCorrections_ADMeasure().SteppedOutput) gain *= a / std::sin(a);
  } else {
    phase = 0.0;
    gain /= 2.0;
  }
}

double MeanFromRamp_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                              double interval, double from, double to) {
  // The window stays inside the half period.
  double low = from * kHalf, up = to * kHalf + 0.9999;
  if (!(low >= 0.0)) low = 0.0;
  if (low > kHalf) low = kHalf;
  if (!(up >= 0.0)) up = 0.0;
  if (up > kHalf) up = kHalf;
  const int32_t first = int32_t(low), last = int32_t(up);
  const int32_t length = last - first;
  if (length <= 0) return 0.0;

  const int32_t units = VoltsToDacUnits_ITC(dacChannel, amplitude);
  MakeRampWave_27(units, kHalf, kCycles, StimArray_ADMeasure, kHigh);
  StimAndSample_ITC(dacChannel, adcChannel, interval, StimArray_ADMeasure, kHigh,
                    DataArray_ADMeasure, kHigh, kPoints);
  // From the first negative peak on: [0, 50) follows the rising branch, [50, 100) the falling.
  DoAverageCycles_28(kHalf, kHalf, kCycles, DataArray_ADMeasure, kHigh, SumArray_ADMeasure,
                     kHigh, AvgArray_ADMeasure, kHigh);
  const double rising = Sum_VectorInt(AvgArray_ADMeasure + first, length);
  const double falling = Sum_VectorInt(AvgArray_ADMeasure + first + kHalf, length);
  return AdcRealUnitsToVolts_ITC(adcChannel, (rising - falling) / length / 2.0);
}

void MeanAndRms_ADMeasure(int32_t adcChannel, double interval, uint32_t points, double& mean,
                          double& rms) {
  mean = rms = 0.0;
  const int64_t latency = GetAdcLatency_ADMeasure(interval);
  if (points <= 1) return;
  const int32_t n = points > uint32_t(kHigh) ? kHigh + 1 : int32_t(points);
  Sample_ITC(adcChannel, interval, DataArray_ADMeasure, kHigh, n);
  // The first point and the latency are skipped.
  const int64_t count = n - latency - 1;
  if (count <= 0) return;
  ComputeMeanAndRms_ADMeasure(adcChannel, DataArray_ADMeasure + latency + 1, int32_t(count), mean,
                              rms);
}

void ComputeMeanAndRms_ADMeasure(int32_t adcChannel, int16_t* data, int32_t count, double& mean,
                                 double& rms) {
  mean = rms = 0.0;
  if (data == nullptr || count <= 0) return;
  const double m = Mean_VectorInt(data, count);
  mean = AdcRealUnitsToVolts_ITC(adcChannel, m);
  // 16-bit arithmetic that wraps, as the values are kept.
  Offset_VectorInt(data, data, count, int16_t(uint16_t(-int32_t(m))), false);
  if (count < 2) return;  // one value has no spread
  rms = AdcRealUnitsToVolts_ITC(
      adcChannel, std::sqrt(ScalarProduct_VectorInt(data, data, count) / (count - 1)));
}

void Variance_ADMeasure(int32_t adcChannel, double interval, double& noise, double& drift) {
  constexpr int32_t kRecords = 10, kBlocks = 8, kBlock = 64;
  double noiseSum = 0.0, driftSum = 0.0;
  for (int32_t r = 0; r < kRecords; ++r) {
    double used = interval;
    Sample_ITC(adcChannel, used, DataArray_ADMeasure, kHigh, kBlocks * kBlock);
    int32_t means[kBlocks];
    double meanOfMeans = 0.0;
    for (int32_t b = 0; b < kBlocks; ++b) {
      int16_t* block = DataArray_ADMeasure + b * kBlock;
      int32_t sum = 0;
      for (int32_t i = 0; i < kBlock; ++i) sum += block[i];
      means[b] = sum / kBlock;
      meanOfMeans += means[b];
      for (int32_t i = 0; i < kBlock; ++i) {
        const int32_t v = block[i] - means[b];
        noiseSum += double(v) * v;
        block[i] = Clamp16(v);
      }
    }
    meanOfMeans /= kBlocks;
    for (int32_t b = 0; b < kBlocks; ++b)
      driftSum += (means[b] - meanOfMeans) * (means[b] - meanOfMeans);
  }
  // Degrees of freedom: 63 per block of 64, 7 among eight block means.
  noise = noiseSum / (kRecords * kBlocks * (kBlock - 1));
  drift = driftSum / (kRecords * (kBlocks - 1));
}

double SampleMean_ADMeasure(int32_t adcChannel) {
  double mean = 0.0, unused = 0.0;
  QuickMeans(1, adcChannel, adcChannel, mean, unused);
  return mean;
}

void Sample2Means_ADMeasure(int32_t adcChannel1, int32_t adcChannel2, double& mean1,
                            double& mean2) {
  QuickMeans(2, adcChannel1, adcChannel2, mean1, mean2);
}

void DataArrayInfo_ADMeasure(const char*, int) {}
