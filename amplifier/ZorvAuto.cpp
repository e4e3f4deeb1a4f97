// amplifier/ZorvAuto.cpp
#include "ZorvAuto.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ADMeasure.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LinSearch.h"
#include "Mouse.h"
#include "RealTime.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvAmpInit.h"
#include "ZorvCSlowFit.h"
#include "ZorvError.h"
#include "ZorvPanel.h"
#include "ZorvTypes.h"

// Runs the amplifier's automatic adjustments (slow and fast capacitance, leak, pipette offset,
// series resistance) and its noise and monitor readings. An adjustment saves the settings it
// changes, switches to a measuring configuration, samples the response to a square wave or a
// steady level, turns it into a correction sent through the panel setters, then puts the settings
// back. The routines share the work buffers, the board state and Error_ZorvError, so they cannot
// overlap. A slow-capacitance run may leave its configuration active for the next one; the other
// adjustments reset it before saving anything.
CFastTable CFastTable_ZorvAuto;
// While this is false, Expired reports no timeout, and a search ends only by its own result or
// trial limit.
bool CheckTimeout_ZorvAuto = true;

namespace {

// The work buffers, shared by every measurement of the module: one acquisition uses at most
// 4800 samples and one period of the averaged response at most 400.
constexpr int32_t kDataHigh = 4800;
constexpr int32_t kSumHigh = 400;
// The two sample buffers have no fixed direction. The square-wave runs put the stimulus here and
// the response in StimArray_3, while the G-leak run does the reverse. Anything that samples into
// this buffer destroys a wave waiting to be reused.
int16_t DataArray_2[kDataHigh + 1];
int16_t StimArray_3[kDataHigh + 1];
int16_t AvgArray_4[kSumHigh + 1];
int32_t SumArray_5[kSumHigh + 1];

constexpr double kClipVolts = 8.0;
constexpr uint8_t kMuxCurrent = 14;  // multiplexer input of the pipette current
constexpr uint8_t kMuxVoltage = 10;  // multiplexer input of the command potential

AmplifierState& S() {
  return State_ZorvTypes;
}
ZorvBoardState& B() {
  return BoardState_ZorvAmpBase;
}

double Now() {
  return GetTime_RealTime();
}

bool Expired(double deadline) {
  return CheckTimeout_ZorvAuto && Now() > deadline;
}

// Nearest integer, halves away from zero.
int32_t Round(double x) {
  return int32_t(std::lround(x));
}

// A channel outside the table is clamped into it and a zero entry becomes 1, so callers can divide
// by the result.
double UnitsPerVolt(int32_t adc) {
  const double u = AdcUnitsPerVolt_ITCBase[std::clamp<int32_t>(adc, 0, AdcCodes_ITCBase - 1)];
  return u != 0 ? u : 1.0;
}

// Up minus down: entry j of the period sums becomes the response j samples after a rising
// step less that after a falling one.
void Difference(int32_t h) {
  // Works in place: the first half is overwritten while the second keeps the raw falling-step
  // sums. It must therefore run exactly once after each averaging, and after any step that needs
  // the raw sums. With h = 50, entry 0 becomes sum 0 less sum 50.
  for (int32_t j = 0; j < h && j + h <= kSumHigh; ++j) SumArray_5[j] -= SumArray_5[j + h];
}

// Both bounds are inclusive, so from 10 to 13 averages four samples; to must not be below from.
double MeanOf(const int16_t* data, int32_t from, int32_t to) {
  double sum = 0;
  for (int32_t i = from; i <= to; ++i) sum += data[i];
  return sum / double(to - from + 1);
}

// The cursor shape at the start of an operation, put back on every way out.
class CursorKeeper {
 public:
  CursorKeeper() : shape_(GetCursorShape_Mouse()) {}
  ~CursorKeeper() { SetCursorShape_Mouse(shape_); }
  CursorKeeper(const CursorKeeper&) = delete;
  CursorKeeper& operator=(const CursorKeeper&) = delete;

 private:
  CursorShape shape_;
};

// The DA channel of the square waves and the test-DAC switch argument that goes with it.
int32_t SquareWaveDac(bool allowTestDac, bool& q) {
  // The test DAC is taken only if the caller allows it, the user chose it and the external path is
  // 1. The flag also tells AutoSample_23 to leave out the holding level, which belongs on the
  // stimulus DAC.
  q = allowTestDac && S().AutoStimOnTestDac && S().ExtStimPath == 1;
  return q ? S().TestDac : S().StimDac;
}

}  // namespace

// ---- the temporary state -------------------------------------------------------------------

void InitModule_ZorvAuto() {
  CheckTimeout_ZorvAuto = true;
  InitTempState_ZorvAuto();
  CFastTable_ZorvAuto = CFastTable{};
}

void InitTempState_ZorvAuto() {
  ZorvBoardState& b = B();
  b.TempStateActive = false;
  b.TemplateHalfPeriod = 50;
  b.TemplateVHold = 0;
  b.VpSearchStep = 0.001;
  b.LastSearchTime = 0;
  // Gives the saved fields real values from the start, instead of leaving them unset until the
  // first C-slow run.
  CopyTempState_20();
}

void CopyTempState_20() {
  ZorvBoardState& b = B();
  const AmplifierState& s = S();
  b.SavedCSlowRange = s.CSlowRange;
  b.SavedMux = s.Mux;
  b.SavedFilter1 = s.Filter1;
  b.SavedF2Frequency = s.F2Frequency;
  b.SavedGain = s.Gain;
  b.SavedRsOn = s.RsOn;
  b.SavedRsFraction = s.RsFraction;
  b.SavedStimFilter = s.StimFilter;
  b.SavedCSlow = s.CSlow;
  b.SavedGSeries = s.GSeries;
}

// C-slow, G-series and the C-slow range are put back by the C-slow compensation itself.
void DoResetTempState_21() {
  // Works on a copy, so the saved values stay fixed whatever the setters do to the live board
  // state. Filter 1 goes back before the F2 frequency, the order used by the other restores in
  // this module.
  const ZorvBoardState b = B();
  SetMux_ZorvPanel(b.SavedMux);
  SetFilter1_ZorvPanel(b.SavedFilter1);
  SetF2Frequency_ZorvPanel(b.SavedF2Frequency);
  SetGain_ZorvPanel(b.SavedGain);
  SetRsOn_ZorvPanel(b.SavedRsOn);
  SetRsFraction_ZorvPanel(b.SavedRsFraction);
  SetStimFilter_ZorvPanel(b.SavedStimFilter);
  if (S().RsOn) SetRsComp_ZorvPanel(S().RsFraction);
  B().TempStateActive = false;
}

void ResetTempState_ZorvAuto() {
  if (B().TempStateActive) DoResetTempState_21();
}

// ---- monitors and the gentle mode switch ---------------------------------------------------

double Sample_ZorvAuto(int32_t channel, int32_t points, bool viaMux) {
  // Twelve extra samples pay for the ten dropped at the start and the two at the end. A request
  // for 100 points takes 112 and averages samples 10 to 109. A request for 500 is cut to 400
  // samples and averages 388 of them; the least average is over four.
  const int32_t n = std::clamp(points + 12, int32_t(16), int32_t(400));
  double interval = 1e-4;
  // The samples overwrite the square-wave template a kept C-slow configuration would reuse.
  B().TemplateHalfPeriod = 0;
  std::fill(std::begin(DataArray_2), std::end(DataArray_2), int16_t(0));
  Sample_ZorvAD(channel, interval, DataArray_2, kDataHigh, n, viaMux);
  double m = MeanOf(DataArray_2, 10, n - 3);
  // The multiplexer offset is in ADC units, so it has to be added before the conversion to volts.
  if (viaMux) m += GetMuxAdcOffset_ZorvPanel();
  return AdcRealUnitsToVolts_ITC(channel, m);
}

double ReadVmon_ZorvAuto(int32_t points) {
  AmplifierState& s = S();
  // With a voltage monitor of its own the amplifier is read directly. Otherwise the command
  // potential is read through the multiplexer, where it appears inverted and multiplied by the
  // stimulus scale: at a scale of 10, a reading of -0.7 V means 0.07 V. The multiplexer is
  // switched back only if it was moved.
  if (IsZorvN_ZorvAmpBase || s.HasInternalVmon)
    return Sample_ZorvAuto(s.VmonAdc, points, false) * s.VmonFactor - s.VmonOffset;
  const uint8_t previous = s.Mux;
  if (previous != kMuxVoltage) SetMux_ZorvPanel(kMuxVoltage);
  const double scale = s.StimDacScale != 0 ? s.StimDacScale : 1.0;
  const double v = Sample_ZorvAuto(s.MuxAdc, points, true) / -scale;
  if (previous != kMuxVoltage) SetMux_ZorvPanel(previous);
  return v;
}

double ReadImon_ZorvAuto(int32_t points) {
  const double gain = S().CurrentGain;
  return gain != 0 ? Sample_ZorvAuto(S().ImonAdc, points, false) / gain : 0;
}

// Reads the level the cell has now and makes it the holding value of the new mode before
// switching, so the switch starts from where the cell already is. Mode 2 takes over the current,
// the other modes the voltage.
bool SetModeGently_ZorvAuto(uint8_t mode) {
  AmplifierState& s = S();
  ResetTempState_ZorvAuto();
  if (mode == 2) {
    // Range 0 is kept only if the amplifier has HasCC10; any other case goes to range 1. Range 2
    // thus moves down to 1, and range 0 without the option moves up to 1. If the range already
    // fits, the gain is left alone.
    const uint8_t target = (s.Range == 0 && s.HasCC10) ? 0 : 1;
    // Towards the less sensitive range the gain goes down first, so nothing saturates.
    if (s.Range < target) {
      SetGain_ZorvPanel(0);
      SetRange_ZorvPanel(target);
    } else if (s.Range > target) {
      SetRange_ZorvPanel(target);
      SetGain_ZorvPanel(5);
    }
    s.CCIHold = ReadImon_ZorvAuto(500);
  } else {
    double v = ReadVmon_ZorvAuto(500);
    // A reading outside -200 to +100 mV is replaced by 0 V. The rest is rounded to 2 mV steps:
    // -61.3 mV is -30.65 steps, rounds to -31 and gives -62 mV.
    if (v < -0.2 || v > 0.1) v = 0;
    s.VHold = Round(v / 0.002) * 0.002;
  }
  SetMode_ZorvPanel(mode);
  return true;
}

double CSlowFilterDelay_ZorvAuto() {
  return S().Filter1 == 1 ? 0.000032 : 0.000059;
}

// ---- square waves and charge integrals -----------------------------------------------------

int32_t MaxCycles_19(int32_t h, int32_t c) {
  // The most cycles whose points, with two extra cycles, fit the 4800-sample buffer. For h = 50
  // that is 48 - 2 = 46. The unsigned comparison turns a negative request into a huge number, so
  // it too yields the maximum.
  const int32_t most = h > 0 ? 4800 / (2 * h) - 2 : 0;
  return uint32_t(c) < uint32_t(most) ? c : most;
}

// Adds the two extra cycles that MaxCycles_19 leaves room for: h = 50 and c = 46 give 100 x 48 =
// 4800 points, exactly the buffer.
int32_t PointsFromCycles_18(int32_t h, int32_t c) {
  return 2 * h * (c + 2);
}

// Widening to 32 bits before taking the magnitude matters, because -32768 has no positive
// counterpart in 16 bits.
double FindMax_22(int32_t adc, const int16_t* buffer, int32_t high, int32_t n) {
  int32_t most = 0;
  for (int32_t i = 0; i < n && i <= high; ++i) most = std::max(most, std::abs(int32_t(buffer[i])));
  return AdcUnitsToVolts_ITC(adc, most);
}

// Acquires the square-wave response and halves the amplitude until it no longer clips. On return
// the amplitude is the one really used, so callers must divide by that and not by what they asked
// for. FALSE means either an error or clipping at the smallest wave; Error_ZorvError tells them
// apart.
bool AutoSample_23(double& amplitude, int16_t* response, int32_t high, int32_t h, int32_t c,
                   double dt, double deadline, bool allowTestDac) {
  CursorKeeper cursor;
  SetWaitCursor_Mouse();
  AmplifierState& s = S();
  const int32_t points = std::min(PointsFromCycles_18(h, c), std::min(high, kDataHigh));
  double ampDac = amplitude * s.StimDacScale;
  deadline -= dt * points;  // the acquisition must end before the caller's deadline
  bool q = false;
  const int32_t dac = SquareWaveDac(allowTestDac, q);
  // The holding level as the holding setter gives it, with the stimulus DAC's offset of the
  // calibration: the wave's last sample stays on the DAC after the run.
  const double perVolt = dac >= 0 && dac < DacCodes_ITCBase ? DacUnitsPerVolt_ITCBase[dac] : 0;
  const double holdDac =
      s.VHold * s.StimDacScale + (perVolt > 0 ? s.StimDacOffset / perVolt : 0.0);
  for (;;) {
    if (Error_ZorvError != 0) return false;
    if (Expired(deadline)) {
      Error_ZorvError = 18;
      return false;
    }
    double output = ampDac;
    const int32_t a = VoltsToDacUnits_ITC(dac, output);
    // The wave is built anew on each try, since the amplitude has changed and the holding level
    // was added into the same buffer.
    MakeSquareWave_ADMeasure(a, h, c, DataArray_2, kDataHigh);
    if (!q) {
      double hold = holdDac;
      const int32_t units = VoltsToDacUnits_ITC(dac, hold);
      for (int32_t i = 0; i < points; ++i)
        DataArray_2[i] = int16_t(std::clamp<int32_t>(DataArray_2[i] + units, -32768, 32767));
    }
    double interval = dt;
    StimAndSample_ZorvAD(dac, s.MuxAdc, interval, DataArray_2, kDataHigh, response, high, points,
                         q, true);
    // Only the first one and a half cycles are searched for clipping; the later cycles repeat
    // them.
    const double peak = FindMax_22(s.MuxAdc, response, high, 3 * h);
    ampDac *= 0.5;
    double half = ampDac;
    // Stops when the peak is below 8 V, or when the next halving would leave fewer than 4 DAC
    // units. In the second case the result is still FALSE if the response clipped.
    if (peak < kClipVolts || std::abs(VoltsToDacUnits_ITC(dac, half)) < 4) {
      amplitude = s.StimDacScale != 0 ? output / s.StimDacScale : output;
      return peak < kClipVolts;
    }
  }
}

// Integrates the first n samples less the next n, so a steady current cancels and the transient
// remains. The divisor 4 fits a wave between plus and minus the amplitude: each step is twice the
// amplitude, and Difference joins two of them. The sums still cover all cycles, so callers divide
// by the cycle count.
double DoDelta_24(int32_t adc, double amplitude, const int32_t* sums, int32_t high, double dt,
                  int32_t first, int32_t n) {
  double sum = 0;
  for (int32_t i = first; i < first + n && i + n <= high; ++i) sum += double(sums[i]) - sums[i + n];
  return amplitude != 0 ? AdcRealUnitsToVolts_ITC(adc, sum) * dt / (4 * amplitude) : 0;
}

// The plain integral in the same units as DoDelta_24, but without a second window, so a steady
// current does count in it.
double IntFromTo_25(int32_t adc, double amplitude, const int32_t* sums, int32_t high, double dt,
                    int32_t first, int32_t n) {
  double sum = 0;
  for (int32_t i = first; i < first + n && i <= high; ++i) sum += sums[i];
  return amplitude != 0 ? AdcRealUnitsToVolts_ITC(adc, sum) * dt / (4 * amplitude) : 0;
}

// ---- C-slow ----------------------------------------------------------------------------------

namespace {

// The values of one C-slow run, shared by its steps.
struct CSlowRun {
  double dt = 0;        // sample interval, s
  double tau = 0;       // C-slow / G-series, s
  double T = 0;         // tau in samples
  double d = 0;         // filter delay, s
  double A = 0;         // square-wave amplitude, V
  double s = 0;         // summed monitor volts to amperes per cycle
  double D = 0, Q04 = 0, Q24 = 0;
  double deadline = 0;
  int32_t k = 0;        // start estimates since the iteration began
  int32_t c = 0;        // cycles
  int32_t n = 1;        // tau in whole samples
  int32_t L = 1;        // latency, samples
  bool ok = false;
  bool done = false;
};

// Aims at four samples per time constant, but not below 5 us, and picks the filter to match:
// filter 1 when a quarter of tau is under 11 us, else filter 2. The delay is read last because it
// depends on the filter just set. A tau of 160 us asks for 40 us and selects filter 2 with its 59
// us delay.
double GoodSampInt_26(double tau, double& d, double& smallest) {
  smallest = 5e-6;
  const double x = std::max(tau / 4, smallest);
  const uint8_t filter = x < 11e-6 ? 1 : 2;
  if (S().Filter1 != filter) SetFilter1_ZorvPanel(filter);
  const double interval = CheckSampleInterval_ITC(x);
  d = CSlowFilterDelay_ZorvAuto();
  return interval;
}

void SampParams_32(double dt, double T, double d, int32_t& n, int32_t& L) {
  n = std::max(1, Round(T));
  L = std::max(1, int32_t(1 + d / dt));
}

// Adds the corrections to the present values, or starts from zero when replacing. In a fit run
// both go to their floor values, which leaves the transient almost uncompensated for the fit.
void AssignCSlowValues_31(double dC, double dG, double& tau, bool replace) {
  AmplifierState& s = S();
  if (s.FitCSlow2) {
    s.CSlow = 0;
    s.GSeries = 0;
  } else {
    if (replace) {
      s.CSlow = 0;
      s.GSeries = 0;
    }
    s.GSeries += dG;
    s.CSlow += dC;
  }
  // The negated comparisons also catch a value that is not a number, which a plain less-than test
  // would let through. The floor on G-series keeps the division for tau from blowing up.
  if (!(s.GSeries >= 1e-10)) s.GSeries = 1e-10;
  if (!(s.CSlow >= 5e-14)) s.CSlow = 5e-14;
  SetGSeries_ZorvPanel(s.GSeries);
  SetCSlow_ZorvPanel(s.CSlow);
  tau = s.GSeries > 0 ? s.CSlow / s.GSeries : 0;
}

// Turns ADC counts summed over all cycles into amperes for one cycle.
double SumScale(const CSlowRun& r) {
  return 1.0 / (UnitsPerVolt(S().MuxAdc) * S().CurrentGain * r.c);
}

// A first estimate from the decay of the uncompensated response. FALSE only with an error.
bool InitCSlow_33(CSlowRun& r) {
  AmplifierState& s = S();
  r.tau = 160e-6;
  ++r.k;
  const uint8_t range = s.CSlowRange;
  SetCSlowRange_ZorvPanel(0);
  const int32_t h = 50;
  // Tries up to six sample intervals until the fitted time constant spans 3 to 10 samples. A
  // longer one doubles tau, which stretches the interval, and a shorter one multiplies tau by 0.4
  // unless the interval is already at 5 us. The raw sums are used here, so Difference must wait
  // until the fit is accepted.
  for (int32_t attempt = 0; attempt < 6; ++attempt) {
    double smallest = 0;
    r.dt = std::min(GoodSampInt_26(r.tau, r.d, smallest), 4e-3);
    r.L = int32_t(2 * r.d / r.dt) + 1;
    r.ok = AutoSample_23(r.A, StimArray_3, kDataHigh, h, r.c, r.dt, r.deadline, true);
    if (Error_ZorvError != 0) return false;
    B().TemplateHalfPeriod = h;
    B().TemplateVHold = s.VHold;
    AverageCycles_ADMeasure(h, r.c, StimArray_3, kDataHigh, SumArray_5, kSumHigh, AvgArray_4,
                            kSumHigh);
    if (s.SubtractCSlow2 && !s.FitCSlow2 &&
        !DoSubtract_ZorvCSlowFit(SumArray_5, kSumHigh, 2 * r.A, r.dt, SumScale(r), h, r.L))
      s.SubtractCSlow2 = false;
    double amp = 0, base = 0;
    r.ok = GetTauFromSquareWave_ADMeasure(r.L, h, r.c, r.dt, true, SumArray_5, kSumHigh, r.T,
                                          amp, base);
    if (r.T > h / 5) {
      r.ok = false;
      r.tau *= 2;
    } else if (r.T < 3 && r.dt > 5e-6) {
      r.ok = false;
      r.tau *= 0.4;
    }
    if (r.ok) break;
  }
  const bool estimated = r.ok;
  if (r.ok) {
    SampParams_32(r.dt, r.T, r.d, r.n, r.L);
    // Both integration windows, 2n samples each from the latency on, have to lie inside the
    // half-period.
    if (r.L + 4 * r.n < h) {
      Difference(h);
      // For a decay with time constant tau, the integral from 0 to 2 tau less that from 2 tau to 4
      // tau is (1 - exp(-2)) squared, about 0.75 of the whole charge. Dividing by 0.75 recovers
      // the capacitance, and C divided by tau gives G-series.
      const double C = DoDelta_24(s.MuxAdc, r.A, SumArray_5, kSumHigh, r.dt, r.L, 2 * r.n) *
                       r.s / 0.75;
      AssignCSlowValues_31(C, C / r.T / r.dt, r.tau, true);
    } else {
      r.ok = false;
    }
  }
  // The acquisition may have reduced the amplitude because the uncompensated response is large;
  // the iteration that follows works on a smaller residual and starts again from the user's value.
  if (estimated) r.A = s.AutoCSlowAmplitude;
  SetCSlowRange_ZorvPanel(range);
  return true;
}

// Iterates towards C-slow and G-series: choose interval and half-period from the present tau,
// acquire, measure what is left of the transient, correct. TRUE once both corrections of a pass
// are within tolerance. Only the first run after CSlowEstimated was cleared makes a fresh
// estimate; later runs start from the present values.
bool DoCSlow_34(CSlowRun& r) {
  AmplifierState& s = S();
  ZorvBoardState& b = B();
  r.A = s.AutoCSlowAmplitude;
  r.done = false;
  if (!b.CSlowEstimated) {
    b.CSlowEstimated = true;
    if (!InitCSlow_33(r)) return false;
  } else {
    r.tau = s.GSeries > 0 ? s.CSlow / s.GSeries : 160e-6;
    r.ok = true;
  }
  r.k = 0;
  int32_t pass = 0;
  bool going = true;
  bool q = false;
  const int32_t dac = SquareWaveDac(true, q);
  while (going && !r.done) {
    double smallest = 0;
    r.dt = GoodSampInt_26(r.tau, r.d, smallest);
    r.T = r.tau / r.dt;
    SampParams_32(r.dt, r.T, r.d, r.n, r.L);
    // The half-period covers the latency and four time constants. With tau 160 us sampled at 40
    // us, n is 4, the latency int(1 + 59 / 40) = 2 samples, and h is 18.
    int32_t h = r.L + 4 * r.n;
    if (h > 50) {
      h = 50;
      going = false;  // the transient is too slow for a half-period: acquire, judge nothing
    } else if (s.FitCSlow2) {
      h = 50;
    }
    // The wave left in DataArray_2 is reused only if the configuration is still active and
    // half-period and holding potential are unchanged. Sample_ZorvAuto sets the kept half-period
    // to 0 after overwriting the buffer, which forces a new wave here.
    if (!b.TempStateActive || b.TemplateHalfPeriod != h || b.TemplateVHold != s.VHold ||
        s.FitCSlow2) {
      r.ok = AutoSample_23(r.A, StimArray_3, kDataHigh, h, r.c, r.dt, r.deadline, true);
      if (Error_ZorvError != 0) return false;
      b.TemplateHalfPeriod = h;
      b.TemplateVHold = s.VHold;
    } else {
      double interval = r.dt;
      StimAndSample_ZorvAD(dac, s.MuxAdc, interval, DataArray_2, kDataHigh, StimArray_3,
                           kDataHigh, PointsFromCycles_18(h, r.c), q, true);
      if (Expired(r.deadline)) {
        Error_ZorvError = 18;
        return false;
      }
    }
    if (!r.ok || !going) {
      going = false;
      continue;
    }
    AverageCycles_ADMeasure(h, r.c, StimArray_3, kDataHigh, SumArray_5, kSumHigh, AvgArray_4,
                            kSumHigh);
    Difference(h);
    const double f = SumScale(r);
    if (s.FitCSlow2 &&
        !DoFit_ZorvCSlowFit(SumArray_5, kSumHigh, 4 * r.A, r.dt, f, h, r.L))
      s.SubtractCSlow2 = false;
    if (s.SubtractCSlow2 &&
        !DoSubtract_ZorvCSlowFit(SumArray_5, kSumHigh, 4 * r.A, r.dt, f, h, r.L))
      s.SubtractCSlow2 = false;
    // Three charges per volt, hence in farads: D compares the first and second tau, Q04 covers 0
    // to 4 tau, Q24 the part from 2 to 4 tau.
    r.D = DoDelta_24(s.MuxAdc, r.A, SumArray_5, kSumHigh, r.dt, r.L, r.n) * r.s;
    r.Q04 = IntFromTo_25(s.MuxAdc, r.A, SumArray_5, kSumHigh, r.dt, r.L, 4 * r.n) * r.s;
    r.Q24 = IntFromTo_25(s.MuxAdc, r.A, SumArray_5, kSumHigh, r.dt, r.L + 2 * r.n, 2 * r.n) * r.s;
    // For a residual C decaying exactly with tau, D is about 0.400 C, Q04 0.982 C and Q24 0.117 C.
    // The first line then gives 1.212 - 0.157 - 0.055 = 1.00 C, and the second 1.00 C / tau.
    const double dC = 1.235 * r.Q04 - 0.392 * r.D - 0.469 * r.Q24;
    const double dG = (2.995 * r.D - 0.418 * r.Q04 + 1.84 * r.Q24) / (r.n * r.dt);
    const double relC = s.CSlow > 0 ? std::fabs(dC / s.CSlow) : 1;
    const double relG = s.GSeries > 0 ? std::fabs(dG / s.GSeries) : 1;
    if (relC > 1 || relG > 1) {
      if (!InitCSlow_33(r)) return false;  // a correction above 100 %: estimate afresh
    } else {
      AssignCSlowValues_31(dC, dG, r.tau, false);
      r.T = r.tau / r.dt;
    }
    if (s.FitCSlow2) {
      going = false;
      r.done = false;
    } else {
      // Ends the run after four fresh estimates or eleven passes. The first three passes must come
      // within 2 %, later ones within 10 %, so a noisy recording can still finish.
      if (r.k > 3) going = false;
      const double tolerance = pass <= 2 ? 0.02 : 0.1;
      if (relC < tolerance && relG < tolerance) r.done = true;
      ++pass;
      if (pass > 10) going = false;
    }
  }
  return r.done;
}

// C-slow, G-series and the C-slow range as they were before the measurement configuration.
void RestoreCSlow() {
  AmplifierState& s = S();
  s.CSlow = B().SavedCSlow;
  s.GSeries = B().SavedGSeries;
  SetCSlowRange_ZorvPanel(B().SavedCSlowRange);
}

}  // namespace

// With keep, the measuring configuration stays active after a run without acquisition error, so
// repeated calls skip the set-up and can reuse the wave. ResetTempState_ZorvAuto has to end it.
// Without keep, the settings are restored here, and after a failure C-slow and G-series as well.
bool CSlow_ZorvAuto(bool keep) {
  CursorKeeper cursor;
  AmplifierState& s = S();
  ZorvBoardState& b = B();
  CSlowRun r;
  r.deadline = Now() + s.AutoCSlowTimeout;
  Error_ZorvError = 0;
  // The limited count is written back to the setting: 60 becomes 46, the most that fit at a
  // half-period of 50, and a negative count also becomes 46.
  s.AutoCSlowCycles = int16_t(MaxCycles_19(50, s.AutoCSlowCycles));
  r.c = s.AutoCSlowCycles;
  if (!(keep && b.TempStateActive)) {
    // An active configuration left by an earlier run already holds the user's settings in
    // the saved fields; copying again would save the measurement configuration instead.
    if (!b.TempStateActive) CopyTempState_20();
    SetRsOn_ZorvPanel(false);
    SetRsFraction_ZorvPanel(0);
    SetMux_ZorvPanel(kMuxCurrent);
    SetStimFilter_ZorvPanel(true);
    switch (s.Range) {
      case 0: SetGain_ZorvPanel(5); break;
      case 1: SetGain_ZorvPanel(2); break;
      case 2: SetGain_ZorvPanel(0); break;
      default: break;
    }
  }
  if (s.FitCSlow2) {
    // A fit run measures with the compensation range at 0; for the other runs a range of 0 is
    // replaced by a working one, the smaller up to 80 pF.
    SetCSlowRange_ZorvPanel(0);
  } else if (s.CSlowRange == 0) {
    const bool low = s.Range == 2 || (!s.CFastHigh && s.CSlow <= 8e-11);
    SetCSlowRange_ZorvPanel(low ? 2 : 3);
  }
  r.s = s.CurrentGain != 0 && r.c > 0 ? 1.0 / (r.c * s.CurrentGain) : 0;
  bool ok = DoCSlow_34(r);
  if (s.FitCSlow2) {
    ok = true;
    s.FitCSlow2 = false;
    RestoreCSlow();
    DoResetTempState_21();
  } else {
    if (ok) {
      // A pure transient cancels in this combination (0.500 - 0.811 + 0.310 is about 0), which
      // leaves the steady conductance g. That is G-series and membrane in series, so the membrane
      // part is g x Gs / (Gs - g): 10 nS measured with Gs of 100 nS gives 11.1 nS.
      const double g = (1.25 * r.D - 0.826 * r.Q04 + 2.65 * r.Q24) / (r.n * r.dt);
      s.MembraneConductance = s.GSeries != g ? g * s.GSeries / (s.GSeries - g) : 0;
    }
    if (Error_ZorvError == 0 && keep) {
      b.TempStateActive = true;
    } else {
      if (!ok) RestoreCSlow();
      DoResetTempState_21();
    }
    if (ok) {
      s.AutoCSlowStatus = 1;
    } else {
      s.AutoCSlowStatus = 2;
      // Set only after the choice above, which must see acquisition errors alone; a timeout keeps
      // its own code.
      if (Error_ZorvError == 0) Error_ZorvError = 19;
    }
  }
  Flush_ZorvPanel();
  return ok;
}

// ---- C-fast ----------------------------------------------------------------------------------

namespace {

// One section is its sample interval followed by three matrices of 16 x 16 values: 1 + 3 x 256 =
// 769 words.
constexpr int32_t kSectionWords = 769;

// The charge in samples first .. first+n-1 less that in the next n samples, per cycle and per
// volt of step (V s / V); divided by the current gain a capacitance.
double DeltaIntegral_28(double& amplitude, double dt, double deadline, int32_t c, int32_t first,
                        int32_t n) {
  // The half-period just holds both windows: first = 1 and n = 7 give 15 samples. With first = 1
  // the sample at the step itself is left out.
  const int32_t h = first + 2 * n;
  AutoSample_23(amplitude, StimArray_3, kDataHigh, h, c, dt, deadline, false);
  if (Error_ZorvError != 0) return 0;
  AverageCycles_ADMeasure(h, c, StimArray_3, kDataHigh, SumArray_5, kSumHigh, AvgArray_4,
                          kSumHigh);
  Difference(h);
  return DoDelta_24(S().MuxAdc, amplitude, SumArray_5, kSumHigh, dt, first, n) / c;
}

// Works in two stages. Up to six times the residual charge is added to C-fast 2, until it falls
// below the tolerance. Then all sixteen time constants are tried, and the one with the least
// residual in the shorter window nT is kept.
bool DoCFastOnce_29(double tolerance, double dt, double deadline, int32_t nA, int32_t nT) {
  AmplifierState& s = S();
  for (int32_t i = 0; i < 6; ++i) {
    double a = 0.01;
    const double e = DeltaIntegral_28(a, dt, deadline, 10, 1, nA) / s.CurrentGain;
    if (Error_ZorvError != 0) return false;
    const double c2 = s.CFast2 + e;
    // C-fast 2 cannot go below zero. With C-fast 2 at 0.3 pF and a residual of -0.5 pF, c2 is -0.2
    // pF: C-fast 1 drops by 0.2 pF and C-fast 2 becomes 0, so the total is still corrected by -0.5
    // pF.
    if (c2 >= 0) {
      SetCFast2_ZorvPanel(c2);
    } else {  // the deficit moves to C-fast 1
      SetCFast1_ZorvPanel(s.CFast1 + c2);
      SetCFast2_ZorvPanel(0);
    }
    if (std::fabs(e) < tolerance) break;
  }
  double best = 1e20;
  bool chosen = false;
  double kept = s.CFastTau;
  for (int32_t j = 0; j < 16; ++j) {
    SetCFastTau_ZorvPanel(Scale_ZorvScale.CFastTaus[j]);
    double a = 0.01;
    const double e = std::fabs(DeltaIntegral_28(a, dt, deadline, 10, 1, nT));
    if (Error_ZorvError != 0) return false;
    if (e < best) {
      best = e;
      kept = s.CFastTau;
      chosen = true;
    }
  }
  SetCFastTau_ZorvPanel(kept);
  return chosen;
}

bool CFastComputed_30() {
  CursorKeeper cursor;
  AmplifierState& s = S();
  struct Row {
    uint8_t gain;
    double tolerance;
    int32_t nA, nT;
  };
  // One row per current range: measuring gain, tolerance in farads, and the window lengths for
  // amplitude and time constant in 5 us samples.
  static const Row kLow[3] = {{5, 1e-13, 7, 2}, {3, 2e-14, 7, 2}, {0, 1e-14, 7, 2}};
  static const Row kHigh[3] = {{4, 1e-12, 9, 3}, {1, 2e-13, 9, 3}, {0, 1e-13, 9, 3}};
  if (s.Range > 2) return false;
  // Must come before the settings are read below; otherwise a C-slow configuration still active
  // would be saved and put back as the user's.
  ResetTempState_ZorvAuto();
  const double deadline = Now() + TimeoutCFast_ZorvAmpBase;
  Error_ZorvError = 0;
  const uint8_t filter1 = s.Filter1, gain = s.Gain, mux = s.Mux;
  const double f2 = s.F2Frequency, cFast1 = s.CFast1, cFast2 = s.CFast2;
  const bool stimFilter = s.StimFilter, rsOn = s.RsOn;
  const Row row = (s.CFastHigh ? kHigh : kLow)[s.Range];
  SetGain_ZorvPanel(row.gain);
  SetFilter1_ZorvPanel(1);
  SetMux_ZorvPanel(kMuxCurrent);
  SetStimFilter_ZorvPanel(false);
  SetRsOn_ZorvPanel(false);
  bool ok = DoCFastOnce_29(row.tolerance, 5e-6, deadline, row.nA, row.nT);
  // The amplitudes of the first round were found with the old time constant, so a second round
  // trims them with the new one.
  if (Error_ZorvError == 0) ok = DoCFastOnce_29(row.tolerance, 5e-6, deadline, row.nA, row.nT);
  if (Error_ZorvError != 0) {
    SetCFast1_ZorvPanel(cFast1);
    SetCFast2_ZorvPanel(cFast2);
  }
  SetFilter1_ZorvPanel(filter1);
  SetF2Frequency_ZorvPanel(f2);
  SetGain_ZorvPanel(gain);
  SetMux_ZorvPanel(mux);
  SetStimFilter_ZorvPanel(stimFilter);
  SetRsOn_ZorvPanel(rsOn);
  if (ok) {
    s.AutoCFastStatus = 1;
  } else {
    s.AutoCFastStatus = 2;
    if (Error_ZorvError != 18) Error_ZorvError = 19;
  }
  return ok;
}

// Words of one matrix row (16 values) of a section of the table.
const float* TableRow(int32_t section, int32_t matrix, int32_t row) {
  // Skips the interval word at the head of the section. Section 1, matrix 2, row 3 starts at word
  // 769 + 1 + 512 + 48 = 1330.
  return &CFastTable_ZorvAuto.Words[kSectionWords * section + 1 + 256 * matrix + 16 * row];
}

double SectionInterval(int32_t section) {
  const double t = CFastTable_ZorvAuto.Words[kSectionWords * section];
  // A table without a usable interval gets the interface's shortest one.
  return std::isfinite(t) && t > 0 && t < 1e-2 ? t : 5e-6;
}

// The row of the present time constant: row r belongs to (r + 1) x 0.5 us. A calibration
// with time constants beyond the table's sixteen rows uses the last row.
int32_t TableRowIndex() {
  // A time constant of 1.5 us gives 3 - 1 = row 2; one too short for the table lands on row 0.
  const int32_t r = Round(S().CFastTau / 0.5e-6) - 1;
  return std::clamp(r, 0, 15);
}

float DotProduct_38(const float* a, const float* b, int32_t n) {
  float sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// The response function: current after the falling step less that after the rising one, per
// volt of command (S), 16 samples.
bool GetFunction_37(double dt, double& amplitude, int32_t h, int32_t c, float* F,
                    double deadline) {
  const bool ok = AutoSample_23(amplitude, StimArray_3, kDataHigh, h, c, dt, deadline, false);
  if (Error_ZorvError != 0) return false;
  AverageCycles_ADMeasure(h, c, StimArray_3, kDataHigh, SumArray_5, kSumHigh, AvgArray_4,
                          kSumHigh);
  // Needs the raw sums, since it reads both halves of the period; calling Difference first would
  // spoil the first half. A zero scale gives a zero response, and h must be at least 16.
  const double scale = UnitsPerVolt(S().MuxAdc) * amplitude * S().CurrentGain * 2 * c;
  for (int32_t i = 0; i < 16; ++i)
    F[i] = scale != 0 ? float((double(SumArray_5[h + i]) - SumArray_5[i]) / scale) : 0.0f;
  return ok;
}

// One step of the table method: measures the response, multiplies it with the table rows of the
// present time constant and subtracts the products from the two amplitudes. It reports stable only
// when nothing clipped and the amplitudes hardly moved.
void SetAmpsAndTau_39(double deadline, int32_t c, int32_t& section, uint8_t& filter, bool& ok,
                      bool& stable, bool adjustTau) {
  AmplifierState& s = S();
  double amplitude = 0.01;
  const int32_t keptSection = section;
  const int32_t r = TableRowIndex();
  float F[16] = {};
  ok = GetFunction_37(SectionInterval(section), amplitude, 16, c, F, deadline);
  if (Error_ZorvError != 0) return;
  const double oldTau = s.CFastTau, old1 = s.CFast1, old2 = s.CFast2;
  // An amplitude below 9 mV shows that AutoSample_23 halved the 10 mV it was given because the
  // response clipped.
  if (!ok || amplitude < 0.009) {
    stable = false;
    if (filter == 1) {  // clipped at 30 kHz: measure again at 10 kHz with its section
      SetFilter1_ZorvPanel(2);
      section = 0;
      amplitude = 0.01;
      ok = GetFunction_37(SectionInterval(section), amplitude, 16, c, F, deadline);
      if (Error_ZorvError != 0) return;
    }
  } else {
    stable = true;
    ok = true;
  }
  const double d1 = DotProduct_38(TableRow(section, 0, r), F, 16);
  const double d2 = DotProduct_38(TableRow(section, 1, r), F, 16);
  if (adjustTau && ok) {
    const double d3 = DotProduct_38(TableRow(section, 2, r), F, 16);
    // The 0.2 pF added to the divisor keeps a small C-fast 2 from causing huge steps, and the
    // limits hold a step to 0.75 us. With d3 = 0.1 pF and C-fast 2 = 0.3 pF, q is 0.2 and tau
    // falls by 0.06 us, never under 1.5 us.
    const double q = std::clamp(d3 / (std::fabs(s.CFast2) + 2e-13), -2.5, 2.5);
    SetCFastTau_ZorvPanel(std::max(s.CFastTau - 3e-7 * q, 1.5e-6));
  }
  s.CFast1 -= d1;
  s.CFast2 -= d2;
  // A negative amplitude is taken from the other one, which keeps the sum: -0.1 and 0.5 pF become
  // 0 and 0.4 pF. If the sum itself is negative, both end at 0.
  if (s.CFast1 < 0) {
    s.CFast2 += s.CFast1;
    s.CFast1 = 0;
    if (s.CFast2 < 0) s.CFast2 = 0;
  } else if (s.CFast2 < 0) {
    s.CFast1 += s.CFast2;
    s.CFast2 = 0;
    if (s.CFast1 < 0) s.CFast1 = 0;
  }
  SetCFast1_ZorvPanel(s.CFast1);
  SetCFast2_ZorvPanel(s.CFast2);
  // The two changes are added before the 0.1 pF test, so charge merely shifted from one amplitude
  // to the other does not count as unstable.
  if (stable)
    stable = std::fabs((old1 - s.CFast1) + (old2 - s.CFast2)) < 1e-13 &&
             std::fabs(oldTau - s.CFastTau) < 1e-6;
  // A fallback to the 10 kHz filter lasts for this step only; the next one tries the original
  // filter and section again.
  section = keptSection;
  if (s.Filter1 != filter) SetFilter1_ZorvPanel(filter);
}

bool CFastLookup_40() {
  CursorKeeper cursor;
  AmplifierState& s = S();
  ResetTempState_ZorvAuto();
  const double deadline = Now() + TimeoutCFast_ZorvAmpBase;
  Error_ZorvError = 0;
  const uint8_t filter1 = s.Filter1, mux = s.Mux, gain = s.Gain;
  const double f2 = s.F2Frequency, rsFraction = s.RsFraction, cFast1 = s.CFast1,
               cFast2 = s.CFast2;
  const bool rsOn = s.RsOn, stimFilter = s.StimFilter;
  SetRsOn_ZorvPanel(false);
  SetRsFraction_ZorvPanel(0);
  SetMux_ZorvPanel(kMuxCurrent);
  SetStimFilter_ZorvPanel(false);
  SetGain_ZorvPanel(0);
  if (s.Filter1 != 1 && s.Filter1 != 2) SetFilter1_ZorvPanel(1);
  uint8_t filter = s.Filter1;
  // The table section has to match the filter and range: 0 for filter 2, and for filter 1 section
  // 2 in range 2, else 1.
  int32_t section = filter == 2 ? 0 : (s.Range == 2 ? 2 : 1);
  const int32_t c = MaxCycles_19(16, 40);
  // Three stable steps are needed, not necessarily in a row, within 21 steps. Once a lookup has
  // been run, later ones start with one to their credit and need only two more within 11 steps.
  int32_t good = 0, most = 20;
  if (B().CFastLookupDone) {
    good = 1;
    most = 10;
  } else {
    B().CFastLookupDone = true;
  }
  bool ok = false, stable = false;
  int32_t steps = 0;
  for (;;) {
    SetAmpsAndTau_39(deadline, c, section, filter, ok, stable, true);
    if (Error_ZorvError != 0) break;
    ++steps;
    if (stable) ++good;
    if (good > 2 || steps > most) break;
  }
  // A last step with the time constant held fixed, so the amplitudes fit the tau that is finally
  // kept.
  if (Error_ZorvError == 0) SetAmpsAndTau_39(deadline, c, section, filter, ok, stable, false);
  if (Error_ZorvError != 0) {
    ok = false;
    SetCFast1_ZorvPanel(cFast1);
    SetCFast2_ZorvPanel(cFast2);
  }
  SetFilter1_ZorvPanel(filter1);
  SetF2Frequency_ZorvPanel(f2);
  SetRsOn_ZorvPanel(rsOn);
  SetRsFraction_ZorvPanel(rsFraction);
  SetMux_ZorvPanel(mux);
  SetGain_ZorvPanel(gain);
  SetStimFilter_ZorvPanel(stimFilter);
  if (ok && good >= 3) {
    s.AutoCFastStatus = 1;
    return true;
  }
  if (Error_ZorvError == 0) Error_ZorvError = 19;
  s.AutoCFastStatus = 2;
  return false;
}

}  // namespace

bool CFast_ZorvAuto() {
  // The table method needs a loaded table and the low C-fast range; otherwise, or when the
  // caller's flag demands it, the iterative search is used.
  const bool computed =
      S().CFastHigh || ComputedCFast_ZorvAmpBase || !CFastFileLoaded_ZorvAmpInit;
  const bool ok = computed ? CFastComputed_30() : CFastLookup_40();
  Flush_ZorvPanel();
  return ok;
}

// ---- G-leak ----------------------------------------------------------------------------------

bool GLeak_ZorvAuto() {
  AmplifierState& s = S();
  ResetTempState_ZorvAuto();
  CursorKeeper cursor;
  const double deadline = Now() + TimeoutGLeak_ZorvAmpBase;
  Error_ZorvError = 0;
  const double gLeak = s.GLeak, f2 = s.F2Frequency;
  const uint8_t filter1 = s.Filter1, mux = s.Mux;
  SetMux_ZorvPanel(kMuxCurrent);
  SetFilter1_ZorvPanel(2);
  // Two levels 10 mV either side of the holding potential, as the DAC really outputs them.
  double vLow = (s.VHold - 0.01) * s.StimDacScale;
  double vHigh = (s.VHold + 0.01) * s.StimDacScale;
  const int16_t low = int16_t(VoltsToDacUnits_ITC(s.StimDac, vLow));
  const int16_t high = int16_t(VoltsToDacUnits_ITC(s.StimDac, vHigh));
  // Each level lasts 2400 samples of 60 us, or 144 ms. The means below use only the last 1200
  // samples of each, so the capacitive transient after the step has passed.
  std::fill(StimArray_3, StimArray_3 + 2400, low);
  std::fill(StimArray_3 + 2400, StimArray_3 + 4800, high);
  StimArray_3[kDataHigh] = 0;
  bool ok = false;
  // The first pass measures and corrects the leak, the second measures what is left. A residual
  // under 10 nS after the last measurement counts as success.
  for (int32_t pass = 0; pass < 2; ++pass) {
    SetWaitCursor_Mouse();
    if (Expired(deadline)) {
      Error_ZorvError = 18;
      continue;
    }
    double interval = 60e-6;
    StimAndSample_ZorvAD(s.StimDac, s.ImonAdc, interval, StimArray_3, kDataHigh, DataArray_2,
                         kDataHigh, 4800, false, false);
    // The wave ends on the upper level, so the holding potential has to be set again.
    SetVHold_ZorvPanel(s.VHold);
    const double iHigh = AdcRealUnitsToVolts_ITC(s.ImonAdc, MeanOf(DataArray_2, 3600, 4799));
    const double iLow = AdcRealUnitsToVolts_ITC(s.ImonAdc, MeanOf(DataArray_2, 1200, 2399));
    const double step = s.StimDacScale != 0 ? (vHigh - vLow) / s.StimDacScale : 0;
    const double g = step != 0 && s.CurrentGain != 0 ? (iHigh - iLow) / step / s.CurrentGain : 0;
    ok = g < 1e-8;  // a negative residual counts as below
    SetGLeak_ZorvPanel(s.GLeak + g);
  }
  SetMux_ZorvPanel(mux);
  SetFilter1_ZorvPanel(filter1);
  SetF2Frequency_ZorvPanel(f2);
  if (!ok) {
    if (Error_ZorvError == 0) Error_ZorvError = 19;
    SetGLeak_ZorvPanel(gLeak);
  }
  return ok;
}

// ---- pipette offset --------------------------------------------------------------------------

namespace {

// Moves the pipette offset step by step until the mean current meets the search's goal. A search
// that ends at a limit of the range fails without an error code, as does one that runs out of
// trials; only a timeout sets 18.
bool AdjustVpOffset_35(double deadline) {
  AmplifierState& s = S();
  ZorvBoardState& b = B();
  // At a stimulus scale of 10 this is 31.25 uV, the same as the fallback. The starting step is
  // held between one and twenty such steps.
  const double minStep = s.StimDacScale != 0 ? 0.0003125 / s.StimDacScale : 0.00003125;
  b.VpSearchStep = std::clamp(b.VpSearchStep, minStep, 20 * minStep);
  const double step0 = b.VpSearchStep;
  const ScaleRecord& cal = Scale_ZorvScale;
  const double factor = cal.VpOffsetFactor != 0 ? cal.VpOffsetFactor : 10240.0;
  // The limits are the offsets at DAC codes 0 and 4095. With the default factor of 10240 they lie
  // about 0.4 V apart.
  const double lo = -cal.VpOffsetDacOffset / factor;
  const double hi = (4095 - cal.VpOffsetDacOffset) / factor;
  Error_ZorvError = 0;
  LinSearchRecord search;
  Init_LinSearch(lo, hi, step0, minStep, 200 * minStep, search);
  const int32_t most = int32_t((hi - lo) / step0);
  for (int32_t trials = 1;; ++trials) {
    SetWaitCursor_Mouse();
    double interval = 20e-6;
    Sample_ZorvAD(s.ImonAdc, interval, DataArray_2, kDataHigh, 4800, false);
    // Only the second half of the 96 ms recording counts, which gives the current time to settle
    // after the last offset change.
    const double m = MeanOf(DataArray_2, 2400, 4799);
    Next_LinSearch(s.VpOffset, m, search);
    SetVpOffset_ZorvPanel(s.VpOffset);
    if (search.Done) return !search.AtLimit;
    if (Expired(deadline)) {
      Error_ZorvError = 18;
      return false;
    }
    if (trials > most) return false;
  }
}

bool DoVpOffset_36(double deadline) {
  AmplifierState& s = S();
  ResetTempState_ZorvAuto();
  const uint8_t filter1 = s.Filter1, gain = s.Gain, mux = s.Mux;
  const double f2 = s.F2Frequency, vpOffset = s.VpOffset, gLeak = s.GLeak;
  // The leak compensation adds a current of its own, which would shift the zero being searched
  // for.
  SetGLeak_ZorvPanel(0);
  SetGain_ZorvPanel(0);
  SetFilter1_ZorvPanel(2);
  SetMux_ZorvPanel(kMuxCurrent);
  SetVHold_ZorvPanel(-s.VLiquidJunction);
  // The starting step shrinks as the gain rises: 2e7 / 1e11 V/A is 0.2 mV. A zero gain gives 0,
  // which the search raises to its smallest step.
  B().VpSearchStep = s.CurrentGain != 0 ? 2e7 / s.CurrentGain : 0;
  bool ok = AdjustVpOffset_35(deadline);
  if (gain != s.Gain) {  // a second, finer search at the user's gain
    SetGain_ZorvPanel(gain);
    if (ok) {
      B().VpSearchStep = s.CurrentGain != 0 ? 2e7 / s.CurrentGain : 0;
      ok = AdjustVpOffset_35(deadline);
    }
  }
  SetMux_ZorvPanel(mux);
  SetFilter1_ZorvPanel(filter1);
  SetF2Frequency_ZorvPanel(f2);
  SetGLeak_ZorvPanel(gLeak);
  if (!ok) SetVpOffset_ZorvPanel(vpOffset);
  return ok;
}

}  // namespace

bool VpOffset_ZorvAuto() {
  CursorKeeper cursor;
  SetWaitCursor_Mouse();
  const bool ok = DoVpOffset_36(Now() + TimeoutOffset_ZorvAmpBase);
  // Starts the waiting time that Search_ZorvAuto observes, whether the search succeeded or not.
  B().LastSearchTime = Now();
  return ok;
}

bool Search_ZorvAuto() {
  AmplifierState& s = S();
  if (B().LastSearchTime + s.SearchDelay > Now()) return false;
  ResetTempState_ZorvAuto();
  const double deadline = Now() + TimeoutOffset_ZorvAmpBase;
  Error_ZorvError = 0;
  CursorKeeper cursor;
  SetWaitCursor_Mouse();
  const uint8_t filter1 = s.Filter1, mux = s.Mux;
  const double f2 = s.F2Frequency, vpOffset = s.VpOffset, gLeak = s.GLeak;
  SetGLeak_ZorvPanel(0);
  SetFilter1_ZorvPanel(2);
  SetMux_ZorvPanel(kMuxCurrent);
  SetVHold_ZorvPanel(-s.VLiquidJunction);
  // Widens the step left by the last search, since the offset may have drifted meanwhile;
  // AdjustVpOffset_35 still limits it to twenty smallest steps. Unlike the full procedure, this
  // one search stays at the user's gain.
  B().VpSearchStep *= 8;
  const bool ok = AdjustVpOffset_35(deadline);
  SetMux_ZorvPanel(mux);
  SetFilter1_ZorvPanel(filter1);
  SetF2Frequency_ZorvPanel(f2);
  SetGLeak_ZorvPanel(gLeak);
  if (!ok) {
    // The full procedure takes over when the quick search fails. The settings are already back at
    // this point because it saves and restores them itself, and it has only the time left before
    // the same deadline.
    SetVpOffset_ZorvPanel(vpOffset);
    DoVpOffset_36(deadline);
  }
  B().LastSearchTime = Now();
  return ok;
}

// ---- Rs compensation -------------------------------------------------------------------------

namespace {

// One measurement of the current's response to a step: TRUE when it could be judged; ringing
// when the undershoot below the baseline, less four noise deviations, exceeds factor x peak.
bool MeasureRsComp_41(double factor, double deadline, bool& ringing) {
  AmplifierState& s = S();
  // At 200 samples per half-period no more than 4800 / 400 - 2 = 10 cycles fit, whatever the
  // setting says.
  const int32_t c = MaxCycles_19(200, s.AutoCSlowCycles);
  double amplitude = s.AutoCSlowAmplitude;
  const bool ok = AutoSample_23(amplitude, StimArray_3, kDataHigh, 200, c, 5e-6, deadline, false);
  if (!ok || Error_ZorvError != 0) return false;
  AverageCycles_ADMeasure(200, c, StimArray_3, kDataHigh, SumArray_5, kSumHigh, AvgArray_4,
                          kSumHigh);
  // The last 40 samples before the half-period's end serve as the baseline, and their mean square
  // after subtraction as the noise variance.
  const int32_t base = int32_t(MeanOf(AvgArray_4, 159, 198));
  double noise = 0;
  for (int32_t i = 0; i < 200; ++i) {
    AvgArray_4[i] = int16_t(std::clamp<int32_t>(AvgArray_4[i] - base, -32768, 32767));
    if (i >= 159 && i <= 198) noise += double(AvgArray_4[i]) * AvgArray_4[i];
  }
  noise /= 40;
  int32_t p = 0;
  for (int32_t i = 1; i < 200; ++i)
    if (AvgArray_4[i] > AvgArray_4[p]) p = i;
  if (p == 0) return false;  // the peak must follow the step
  const double most = AvgArray_4[p];
  // The undershoot is sought only after the peak has decayed to the baseline. A response that
  // never gets there cannot be judged.
  int32_t q = -1;
  for (int32_t i = p; i <= 198; ++i)
    if (AvgArray_4[i] <= 0) {
      q = i;
      break;
    }
  if (q < 0) return false;
  int32_t least = AvgArray_4[q];
  for (int32_t i = q; i < 200; ++i) least = std::min<int32_t>(least, AvgArray_4[i]);
  // With a peak of 1000, a noise variance of 25 and a factor of 0.1, a minimum of -130 leaves 130
  // - 4 x 5 = 110, above the limit of 100, and counts as ringing.
  ringing = (-least - 4 * std::sqrt(noise)) > factor * most;
  return true;
}

}  // namespace

// Raises the compensated fraction until the current starts to ring, closes in on that border with
// shrinking steps, and finally backs off by the given amount. After a failed measurement the old
// fraction and mode return. Running out of trials keeps the fraction reached but returns FALSE.
bool RsComp_ZorvAuto(double ringingFactor, double backOff) {
  AmplifierState& s = S();
  if (s.Mode == 2) return false;
  ResetTempState_ZorvAuto();
  const uint8_t cSlowRange = s.CSlowRange, mux = s.Mux;
  const bool stimFilter = s.StimFilter, separate = s.RsCorrectionSeparate;
  const double fraction = s.RsFraction;
  const uint8_t mode = GetRsMode_ZorvPanel(s.RsTau);
  SetCSlowRange_ZorvPanel(0);
  SetStimFilter_ZorvPanel(false);
  SetMux_ZorvPanel(kMuxCurrent);
  if (mode == 0) SetRsMode_ZorvPanel(2);
  SetRsCorrection_ZorvPanel(0.4, 0.4, false);
  bool done = false, failed = false, previous = false, first = true;
  int32_t count = 0;
  Error_ZorvError = 0;
  const double deadline = Now() + TimeoutRsComp_ZorvAmpBase;
  double step = 0.04;
  do {
    ++count;
    bool ringing = false;
    failed = !MeasureRsComp_41(ringingFactor, deadline, ringing);
    if (Error_ZorvError != 0) {
      failed = true;
    } else if (!failed) {
      step = ringing ? -std::fabs(step) : std::fabs(step);
      if (first) {
        first = false;
      } else if (ringing != previous) {
        // Each change between ringing and quiet halves the step: 0.04, 0.02, 0.01. The next change
        // at 0.01 ends the search; the limit of 0.011 leaves room for rounding.
        if (std::fabs(step) <= 0.011)
          done = true;
        else
          step /= 2;
      }
      s.RsFraction = done ? s.RsFraction - backOff : s.RsFraction + step;
      previous = ringing;
      SetRsComp_ZorvPanel(s.RsFraction);
    }
  } while (!done && !failed && count <= 25);
  if (failed) {
    SetRsMode_ZorvPanel(mode);
    SetRsComp_ZorvPanel(fraction);
  } else if (mode != 0 && GetRsMode_ZorvPanel(s.RsTau) != mode) {
    SetRsMode_ZorvPanel(mode);
  }
  if (separate) SetRsCorrection_ZorvPanel(s.RsFraction, s.RsFraction, true);
  SetMux_ZorvPanel(mux);
  SetStimFilter_ZorvPanel(stimFilter);
  SetCSlowRange_ZorvPanel(cSlowRange);
  Flush_ZorvPanel();
  return done;
}

// ---- noise -----------------------------------------------------------------------------------

void MeasureVariance_ZorvAuto(int32_t adc, double interval, double& within, double& means,
                              bool muxAdc) {
  ResetTempState_ZorvAuto();
  SetQMuxAdc_ZorvPanel(muxAdc);
  Variance_ADMeasure(adc, interval, within, means);
}

namespace {
// The square root of a variance in ADC units is an rms value, converted first to volts and then by
// the gain to amperes. The flag chooses the variance of the block means instead of that within the
// blocks. A zero gain gives 0.
double NoiseAmps(bool blockMeans) {
  const AmplifierState& s = S();
  double within = 0, means = 0;
  MeasureVariance_ZorvAuto(s.ImonAdc, 1e-4, within, means, false);
  const double units = std::sqrt(std::max(0.0, blockMeans ? means : within));
  return s.CurrentGain != 0 ? AdcRealUnitsToVolts_ITC(s.ImonAdc, units) / s.CurrentGain : 0;
}
}  // namespace

double MeasureNoise_ZorvAuto() {
  return NoiseAmps(false);
}

double Measure50HzNoise_ZorvAuto() {
  return NoiseAmps(true);
}
