/*
 * Turns stretches of trace samples into single results such as means, extrema, sums by sign,
 * threshold crossings and the timing of a rise and decay, and rewrites samples point by point
 * through an equation. Positions travel as fractional indices within the range handed in and are
 * then shifted by the range's first index to become a time or an X value. Extremum, crossing and
 * rise measurements report failure as NaN. Baseline correction, automatic peak bounds and the rise
 * measurement share one scratch vector, so each overwrites what another left there. Equation,
 * imaging and solution lookups go through a replaceable table of hooks.
 */
#include "OnlineFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "LongMath.h"
#include "DataFile.h"
#include "Display.h"
#include "Filter.h"
#include "ModDialog.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "Parser.h"
#include "PolynomialFit.h"
#include "ProbeSelector.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "VectorReal.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Valid(double x) { return std::isfinite(x); }


// The mean of the valid samples; NaN for none.
double ValidMean(const float* s, int32_t n) {
  double sum = 0;
  int32_t valid = 0;
  // A null pointer skips the loop, so it gives NaN just as an empty range does.
  for (int32_t i = 0; s && i < n; ++i) {
    const double x = double(s[i]);
    const bool ok = std::isfinite(x);
    // A NaN or infinite sample adds nothing to the sum and is not counted, so 1, NaN, 3 gives 4 /
    // 2 = 2.
    sum += ok ? x : 0.0;
    valid += ok ? 1 : 0;
  }
  return valid > 0 ? sum / valid : kNaN;
}

int32_t SweepNumber(const void* sweep) {
  return sweep ? static_cast<const SweepRecord*>(sweep)->SweepCount : 0;
}

// ---- services of higher modules ----------------------------------------------------------------

// The point's own names; anything else is unknown.
bool PointNames(bool mode, const char* name, const char*, int, int32_t&, double, bool& isValue,
                double& value, char* errorText, int errorHigh, void* context) {
  // The context is the point that PlainPoint hands to the parser.
  const auto* p = static_cast<const qm::TraceEquationPoint*>(context);
  isValue = false;
  // The terminating zero takes part in the comparison, so a longer name such as "XY" does not
  // match "X".
  auto is = [&](const char* n) { return std::strncmp(name, n, 26) == 0; };
  if (mode && p) {
    if (is("X")) value = p->x, isValue = true;
    else if (is("Y")) value = p->y, isValue = true;
    else if (is("Q")) value = p->q, isValue = true;
    else if (is("DT")) value = p->dt, isValue = true;
    else if (is("I")) value = p->index, isValue = true;
    if (isValue) return true;
  }
  // With mode off or no point, a known name ends here as well.
  Assign_Strings(errorText, errorHigh, "Unknown token");
  return false;
}

bool PlainPoint(const char* text, int high, qm::TraceEquationPoint& point, double& result,
                char* message, int messageHigh) {
  // The parse starts at the beginning of the text; the point's address goes along as the context
  // that PointNames casts back.
  int32_t position = 0;
  return StringToReal_Parser(text, high, result, message, messageHigh, position, PointNames,
                             &point);
}
bool NoImaging(const TraceRecord&) { return false; }
double NoWavelength(const TraceRecord&, int32_t, void*) { return kNaN; }
bool NoSolutionBase(int32_t, double&) { return false; }

// The order must follow the members of the struct, since the entries are bound by position.
// ResetOnlineFitHooks copies this table back.
constexpr qm::OnlineFitServices kDefaultHooks = {PlainPoint, NoImaging, NoWavelength,
                                                 NoSolutionBase};
// The live table, shared by the functions below; they look up a hook at the moment of the call, so
// a replacement takes effect at once.
qm::OnlineFitServices hooks_ = kDefaultHooks;

// ---- samples and scratch ------------------------------------------------------------------------

// The part of a trace held in memory: data[0] is trace sample `first`.
struct Held {
  const float* data = nullptr;
  int32_t first = 0;
  int32_t count = 0;
  // The end is exclusive: first 100 and count 50 cover samples 100 to 149.
  bool Has(int32_t i) const { return data && i >= first && i < first + count; }
  // Takes a trace index, not an index into data, and does no range check; Has(i) must hold first.
  double At(int32_t i) const { return double(data[i - first]); }
};

bool HeldSamples(void* series, void* sweep, TraceRecord* trace, Held& h) {
  // Clears the result first, so a failure never leaves the samples of an earlier call in it.
  h = Held{};
  if (!trace) return false;
  h.data = GetTraceData_Display(series, sweep, trace, true);
  if (!h.data) return false;
  // With a positive LoadedPoints the data starts at FirstLoadedPoint; otherwise the whole trace is
  // taken to be there from sample 0.
  const bool loaded = trace->LoadedPoints > 0;
  h.first = loaded ? trace->FirstLoadedPoint : 0;
  h.count = loaded ? trace->LoadedPoints : trace->DataPoints;
  return true;
}

// The scratch vector as floats when it holds `floats` of them; nil otherwise.
float* Scratch(int64_t floats) {
  auto* s = static_cast<float*>(State_StimBase.ScratchVector);
  // The product is formed in 64 bits so that a large float count cannot wrap before it is compared
  // with the size in bytes. Callers get the same memory each time, so two results from here cannot
  // be kept side by side.
  if (!s || floats < 0 || floats * int64_t(sizeof(float)) > State_StimBase.ScratchSize)
    return nullptr;
  return s;
}

// The mean of the valid samples among those of [from, from + count) that are held.
double HeldMean(const Held& h, int32_t from, int32_t count) {
  // Clips the request to what is held: with samples 100 to 149 held, from 90 and count 20 become
  // 100 to 110, the mean of ten samples. No overlap gives NaN.
  const int32_t a = std::max(from, h.first);
  const int32_t b = std::min(from + count, h.first + h.count);
  if (!h.data || b <= a) return kNaN;
  return ValidMean(h.data + (a - h.first), b - a);
}

// ---- positions ----------------------------------------------------------------------------------

// The X trace of trace count xTraceCount in the sweep, its held samples, and the index i of
// the measured trace mapped onto it by time.
bool GetVoltageTrace_13(void* series, void* sweep, const TraceRecord* trace, int32_t xTraceCount,
                        double i, Held& x, double& mapped, char* unit, int unitHigh) {
  TraceRecord* xTrace = nullptr;
  if (!sweep || !TraceCountToTrace_Display(sweep, xTraceCount, xTrace) || !xTrace) return false;
  if (!HeldSamples(series, sweep, xTrace, x)) return false;
  // Guards the division below; the negated test also rejects a NaN interval.
  if (!(xTrace->XInterval > 0)) return false;
  // Both traces may differ in sampling and start. Index 100 at an interval of 2 with equal offsets
  // is time 200, which is index 50 in an X trace with an interval of 4. The result can be
  // fractional, negative or past the end, so callers must check it.
  mapped = (i * trace->XInterval + trace->TimeOffset - xTrace->TimeOffset) / xTrace->XInterval;
  if (unit) Assign_Strings(unit, unitHigh, xTrace->YUnit);
  return true;
}

// The X position at the fractional index i of the trace: the X trace's value (the mean of
// `width` points around it) or, without an X trace, the stimulus amplitude (an imaging trace's
// wavelength).
double IndexToAmplitude_14(void* stimulation, void* series, void* sweep, const TraceRecord* trace,
                           double i, int32_t xTraceCount, int32_t width, char* unit,
                           int unitHigh) {
  if (!trace) return kNaN;
  // Trace counts start at 1, so anything lower means that there is no X trace.
  if (xTraceCount < 1) {
    if (hooks_.isImagingTrace(*trace))
      return hooks_.imagingWavelength(*trace, SweepNumber(sweep), stimulation);
    // The stimulus is read at a whole index, so nothing is interpolated on this path.
    double amplitude = kNaN;
    char own[9] = {};
    if (!stimulation || !IndexToAmplitude_StimDecode(trace, stimulation, SweepNumber(sweep),
                                                     TruncInt32_LongMath(i), amplitude, own))
      return kNaN;
    if (unit) Assign_Strings(unit, unitHigh, own);
    return amplitude;
  }
  Held x;
  double mapped = 0;
  if (!GetVoltageTrace_13(series, sweep, trace, xTraceCount, i, x, mapped, unit, unitHigh) ||
      !Valid(mapped) || mapped < 0)
    return kNaN;
  // b is the whole part of the position and c the number of samples a window reaches back from it;
  // width 5 gives c = 2, width 4 gives c = 1.
  const int32_t b = TruncInt32_LongMath(mapped);
  const int32_t c = (width - 1) / 2;
  double y0 = kNaN, y1 = kNaN;
  // Near the start a window would begin before sample 0, so single samples are used there even
  // when a width was asked for.
  if (width < 2 || b < c) {
    if (!x.Has(b)) return kNaN;
    y0 = x.At(b);
    // At the last sample there is no following one: its own value stands.
    y1 = x.Has(b + 1) ? x.At(b + 1) : y0;
  } else {
    // The two windows lie one sample apart, and the result is interpolated between their means.
    // Position 10.25 with width 5 takes samples 8 to 12 and 9 to 13.
    y0 = HeldMean(x, b - c, width);
    y1 = x.Has(b - c + 1) ? HeldMean(x, b - c + 1, width) : y0;
    // b - c + width is the last sample of the second window. If it is not held, that mean would
    // cover fewer samples than the first, so the first one stands alone.
    if (!x.Has(b - c + width)) y1 = y0;
  }
  // The fraction of the position weighs the two values: 2 and 4 at position 10.25 give 2.5.
  return y0 + (mapped - b) * (y1 - y0);
}

// The time of the fractional index i of the bounded range.
double OffsetFromLeftCursorToTime_16(const AnalysisFunctionRecord& f, const TraceRecord* trace,
                                     double i, int32_t segmentStart, int32_t first) {
  // Mode 1 counts from the start of the trace, the others from the start of the segment. With i =
  // 2.5, first = 100 and segmentStart = 80 that is 102.5 or 22.5 intervals.
  double t = (f.CursorMode == 1 ? i + first : i + first - segmentStart) * trace->XInterval;
  if (trace->OwnXAxis) t += trace->XStart;
  return t;
}

// The n samples less the straight line from the mean of the first to the mean of the last
// a points, into the scratch vector; nil when it cannot hold them.
const float* MakeBaselineCorrectedTrace_17(const float* samples, int32_t n) {
  float* out = Scratch(n);
  if (!out || n < 2) return nullptr;
  // Longer ranges average more points at each end, so that a single noisy sample does not tilt the
  // line.
  const int32_t a = n >= 100 ? 5 : (n >= 50 ? 3 : 1);
  const double m0 = ValidMean(samples, a);
  const double m1 = ValidMean(samples + (n - a), a);
  // There are n - 1 steps between n samples, so the line is m0 at k = 0 and m1 at k = n - 1. If
  // one end has no valid sample, its mean is NaN and so is the whole output.
  const double slope = (m1 - m0) / double(n - 1);
  for (int32_t k = 0; k < n; ++k) out[k] = float(double(samples[k]) - (m0 + k * slope));
  return out;
}

// ---- the extremum --------------------------------------------------------------------------------

enum class Choice { Maximum, Minimum, Larger };

Choice ChoiceOf(uint8_t kind) {
  // The kinds without a fixed direction, such as 7, 14 and 53, fall to the default and are decided
  // by magnitude.
  switch (kind) {
    case 8: case 76: case 104: return Choice::Maximum;
    case 9: case 75: case 103: return Choice::Minimum;
    default: return Choice::Larger;
  }
}

struct Candidate {
  double position;  // fractional index within the range
  double value;
};

Candidate Choose(Choice c, const Candidate& minimum, const Candidate& maximum) {
  switch (c) {
    case Choice::Maximum: return maximum;
    case Choice::Minimum: return minimum;
    default:  // equal magnitudes take the maximum
      // A minimum of -5 wins over a maximum of 3. A comparison with NaN is false, which also
      // yields the maximum.
      return std::fabs(minimum.value) > std::fabs(maximum.value) ? minimum : maximum;
  }
}

// The extremum of n samples by the kind: its fractional index and value; with the fit, the
// extremum of a cubic fitted around it.
Candidate ComputeExtrema_15(const float* s, int32_t n, Choice choice, bool fit,
                            int32_t segmentPoints) {
  // The raw extremum comes first; it is the result without a fit and the centre of the fitted
  // window with one.
  double minimum = kNaN, maximum = kNaN;
  int32_t minimumIndex = 0, maximumIndex = 0;
  Limits_VectorReal(s, n, minimum, maximum, minimumIndex, maximumIndex, true);
  const Candidate chosen =
      Choose(choice, {double(minimumIndex), minimum}, {double(maximumIndex), maximum});
  if (!fit || !Valid(chosen.value)) return chosen;
  const int32_t index = int32_t(chosen.position);
  // The window reaches a twentieth of the segment to either side, but at least 5 and at most 40
  // points: 400 segment points give 20, thus up to 41 samples. The minimum of 5 can exceed a short
  // range, so lo and hi are cut to the range afterwards.
  int32_t h = segmentPoints / 20;
  if (h > n) h = n;
  h = std::clamp(h, 5, 40);
  int32_t lo = index - h;
  if (lo <= 0) lo = 0;
  int32_t hi = index + h;
  if (hi >= n) hi = n - 1;
  const int32_t m = hi - lo + 1;
  // Too few points for a useful curve; the raw extremum stands.
  if (m < 3) return chosen;
  PolynomialCoefficients c{};
  // A failed fit does not fall back to the raw extremum: the NaN value makes the caller return
  // NaN.
  if (!DoFit_PolynomialFit(s + lo, m, 3, c)) return {0, kNaN};
  const double range = std::fabs(maximum - minimum);
  // Coefficients this small against the range of the data count as zero, which keeps them out of
  // the divisors below.
  const double eps = range * 1e-15;
  const double L = hi - lo;
  // The polynomial runs in samples from lo, so positions within the range must have lo subtracted
  // before they go in; a0 is its value at lo itself.
  auto p = [&](double x) { return c.a0 + x * (c.a1 + x * (c.a2 + x * c.a3)); };
  const double pE = p(L);
  const Candidate atLo{double(lo), c.a0}, atHi{double(hi), pE};
  Candidate low{}, high{};  // the candidate minimum and maximum
  // Practically a straight line: both extremes lie at the ends of the window, and the sign of the
  // slope tells which is which.
  if (std::fabs(c.a3) < eps && std::fabs(c.a2) < eps) {
    if (c.a1 <= 0) {
      high = atLo;
      low = atHi;
    } else {
      low = atLo;
      high = atHi;
    }
  } else if (std::fabs(c.a3) < eps) {
    // The vertex of a parabola lies at -a1 / (2 a2): a1 = -4 and a2 = 1 put it 2 samples after lo.
    // Clamping keeps the answer within the fitted window, where the curve is backed by data.
    const double v = std::clamp(lo - c.a1 / (2 * c.a2), double(lo), double(hi));
    const Candidate vertex{v, p(v - lo)};
    // An upward parabola has its minimum at the vertex and its maximum at the higher end; a
    // downward one the reverse.
    if (c.a2 >= 0) {
      low = vertex;
      high = pE <= c.a0 ? atLo : atHi;
    } else {
      high = vertex;
      low = pE >= c.a0 ? atLo : atHi;
    }
  } else {
    // The discriminant of the derivative 3 a3 x² + 2 a2 x + a1; only a positive one gives two
    // turning points.
    const double D = 4 * c.a2 * c.a2 - 12 * c.a3 * c.a1;
    if (D > 0) {
      const double centre = lo - (2 * c.a2) / (6 * c.a3);
      const double spread = std::sqrt(D) / (6 * c.a3);
      // At centre + spread the second derivative equals the root of D, which is positive, so this
      // is the minimum for either sign of a3: spread carries that sign.
      const double rMin = centre + spread, rMax = centre - spread;
      auto inside = [&](double r) { return r >= lo && r <= hi; };
      // A turning point outside the window is no use; the lower or the higher end of the window
      // takes its place.
      low = inside(rMin) ? Candidate{rMin, p(rMin - lo)} : (pE <= c.a0 ? atHi : atLo);
      high = inside(rMax) ? Candidate{rMax, p(rMax - lo)} : (c.a0 <= pE ? atHi : atLo);
    } else if (c.a3 < 0) {
      high = atLo;
      low = atHi;
    } else {
      low = atLo;
      high = atHi;
    }
  }
  return Choose(choice, low, high);
}

bool IsExtremumKind(uint8_t k) {
  switch (k) {
    case 7: case 8: case 9: case 14: case 53: case 75: case 76: case 103: case 104: return true;
    default: return false;
  }
}
// These kinds report the X value at the extremum, which is why their RightOperand can name an X
// trace.
bool IsXKind(uint8_t k) { return k == 53 || k == 103 || k == 104; }

// ---- threshold crossings ---------------------------------------------------------------------------

// Mean of the valid samples of window k (w samples from k); NaN when none is valid.
double Window(const float* s, int32_t k, int32_t w) {
  if (w == 1) return double(s[k]);
  return ValidMean(s + k, w);
}

// The first crossing of x as a fractional index (n + 1 when none), or with counting the number
// of crossings; -1 for an unknown direction or windows that all equal x (0 when counting).
double FindThresholdCrossingIndex_18(double x, const float* s, int32_t n, int32_t w,
                                     bool counting, uint8_t direction) {
  if (direction > 2) return -1;
  if (w < 1) w = 1;
  // Windows may start at 0 to last: n = 10 and w = 3 give 7. A negative value means that not even
  // one window fits.
  const int32_t last = n - w;  // the last window
  if (!s || last < 0) return counting ? 0 : -1;
  // Leading windows that equal x lie on neither side, so they are passed over before the starting
  // side is judged.
  int32_t k = 0;
  while (k <= last && Window(s, k, w) == x) ++k;
  if (k > last) return counting ? 0 : -1;
  // rising: the next condition is a window at or above x; else at or below.
  bool rising;
  bool armed;  // the window that must precede a crossing that counts has been seen
  switch (direction) {
    case 1: rising = false; armed = false; break;  // below first, then up
    case 2: rising = true; armed = false; break;   // above first, then down
    // The starting side is known here, so the first change to the other side already counts.
    default: rising = Window(s, k, w) < x; armed = true; break;
  }
  auto meets = [&](int32_t j) {
    const double m = Window(s, j, w);
    return rising ? m >= x : m <= x;
  };
  // Whole-window steps are used only when the range holds more than ten windows; otherwise each
  // window is tested in turn.
  const bool coarse = w > 1 && 10 * w < n;
  int32_t count = 0;
  while (k <= last) {
    // The first window from k on that meets the condition: by whole windows, then back to
    // single samples within the last step.
    int32_t found = -1;
    int32_t j = k;
    if (coarse) {
      // Remembers the last window that failed. With w = 5 and k = 0, if windows 0 and 5 fail and
      // 10 meets, the fine search runs from 6. If the steps run past the end, it also covers the
      // windows left over there.
      int32_t before = k - 1;
      while (j <= last && !meets(j)) {
        before = j;
        j += w;
      }
      j = std::max(before + 1, k);
    }
    for (; j <= last; ++j)
      if (meets(j)) {
        found = j;
        break;
      }
    if (found < 0) break;
    const bool crossing = armed;
    if (crossing) {
      if (!counting) {
        const double mk = Window(s, found, w);
        // The window before found lies on the other side of x, so the crossing is interpolated
        // between the two. At found = 0 there is none, and the step of 0 gives no fraction.
        const double mp = found > 0 ? Window(s, found - 1, w) : mk;
        const double step = mk - mp;
        const double fraction = step != 0 && Valid(step) ? (mk - x) / step : 0.0;
        // w / 2 moves the position from the start of the window to its middle. With w = 1, x = 5,
        // a 3 at index 6 and a 7 at index 7, the fraction is 2 / 4 and the result 0 + 7 - 0.5 =
        // 6.5.
        return double(w / 2) + found - fraction;
      }
      // The search has to follow crossings both ways to stay in step, but with direction 1 or 2
      // only those in that direction are counted.
      if (direction == 0 || (direction == 1 && rising) || (direction == 2 && !rising)) ++count;
    }
    // After each hit the opposite condition is sought from the next window on, so up and down
    // crossings alternate.
    armed = true;
    rising = !rising;
    k = found + 1;
  }
  // n + 1 lies beyond any position in the range, which lets callers detect it with i > count.
  return counting ? double(count) : double(n + 1);
}

}  // namespace

// ---- exported ------------------------------------------------------------------------------------

int32_t ComputeTraceEquation_OnlineFit(void* context, double xStart, double xInterval,
                                       int32_t points, int32_t firstIndex, float* samples,
                                       const char* equation, int equationHigh,
                                       TraceDataProc proc, char* message, int high) {
  if (message && high >= 0) message[0] = '\0';
  float single = 0;
  // Without samples a single point may still be evaluated, as long as no context is given; its
  // result goes into the local and is dropped, leaving the return value and the message.
  if (!samples) {
    if (points > 1 || context) {
      Assign_Strings(message, high, "Equation: calling with illegal parameters");
      return 0;
    }
    samples = &single;
  }
  if (points <= 0) return 0;
  qm::TraceEquationPoint point{context, proc, xStart, double(samples[0]), 0.0, 0.0, firstIndex};
  for (int32_t k = 0; k < points; ++k) {
    double result = 0;
    // On failure the return value is the number of points already replaced; samples from k on keep
    // their old values.
    if (!hooks_.evaluatePoint(equation, equationHigh, point, result, message, high)) return k;
    // The old sample must be kept before it is overwritten: the integral and the difference for
    // the next point are formed from the input, not from results.
    const double y0 = double(samples[k]);
    samples[k] = float(result);
    ++point.index;
    if (k + 1 < points) {
      const double y1 = double(samples[k + 1]);
      point.x += xInterval;
      // A trapezoid between neighbouring input samples: 2 and 4 at an interval of 0.5 add 1.5 to q
      // and make dt 4.
      point.q += (y0 + y1) * xInterval / 2;
      point.dt = (y1 - y0) / xInterval;
      point.y = y1;
    }
  }
  return points;
}

double SegmentAmplitude_OnlineFit(const SweepRecord* sweep, const TraceRecord* trace,
                                  void* stimulation, void* segment) {
  if (!sweep || !trace || !stimulation || !segment) return kNaN;
  auto* channel = IsOnlineAnalysis_OnlineBase
                      ? static_cast<StimChannelRecord*>(
                            GetTraceDASource_StimDecode(*trace, stimulation))
                      : nullptr;
  // Holding is saved before the fixup and put back at the end, so the adjustment lasts for this
  // computation only. An early return in between would leave the stimulation changed.
  const double holding = channel ? channel->Holding : 0.0;
  if (channel)
    FixupHolding_ProbeSelector(const_cast<TraceRecord*>(trace), stimulation, channel);
  const double amplitude =
      hooks_.isImagingTrace(*trace)
          ? hooks_.imagingWavelength(*trace, sweep->SweepCount, stimulation)
          : SegmentAmplitude_StimDecode(sweep, trace, stimulation, segment);
  if (channel) channel->Holding = holding;
  return amplitude;
}

double ComputeMean_OnlineFit(const TraceRecord*, const float* samples, int32_t count) {
  return ValidMean(samples, count);
}

double SolutionToValue_OnlineFit(const TraceRecord* trace, bool internal) {
  if (!trace) return kNaN;
  double value = 0;
  // The hook is asked first; the value stored in the trace is used when it declines.
  if (hooks_.solutionValue(internal ? trace->InternalSolution : trace->ExternalSolution, value))
    return value;
  return internal ? trace->Aux424 : trace->Aux432;
}

// Finds bounds around a peak from the slope of the smoothed segment: from the steepest rise to the
// steepest decline after the top. A false return leaves f, first and last as they were.
bool ComputeAutoPeak_OnlineFit(AnalysisFunctionRecord& f, void* series, void* sweep,
                               TraceRecord* trace, void* stimulation, const float* samples,
                               int32_t segmentStart, int32_t segmentPoints, int32_t& first,
                               int32_t& last) {
  const int32_t n = segmentPoints;
  if (!samples || !trace || n < 4 || !(trace->XInterval > 0)) return false;
  // A tenth of the segment plus one, at most 51 samples: 200 points give 21, 1000 points give 51.
  const int32_t w = std::clamp(n / 10 + 1, 1, 51);
  // The X values at the start and at the end of the segment tell a falling from a rising peak.
  double startX = kNaN, endX = kNaN;
  if (IsXKind(f.Kind) && f.RightOperand >= 1) {
    Held x;
    double mapped0 = 0, mapped1 = 0;
    // The second position is that of the last w samples of the segment, the counterpart of the
    // first w.
    if (!GetVoltageTrace_13(series, sweep, trace, f.RightOperand, segmentStart, x, mapped0,
                            nullptr, 0) ||
        !GetVoltageTrace_13(series, sweep, trace, f.RightOperand, segmentStart + n - w, x,
                            mapped1, nullptr, 0))
      return false;
    startX = HeldMean(x, TruncInt32_LongMath(mapped0), w);
    endX = HeldMean(x, TruncInt32_LongMath(mapped1), w);
  } else {
    startX = IndexToAmplitude_14(stimulation, series, sweep, trace, segmentStart, 0, w, nullptr, 0);
    endX = IndexToAmplitude_14(stimulation, series, sweep, trace, segmentStart + n - w, 0, w,
                               nullptr, 0);
  }
  if (!Valid(startX) || !Valid(endX)) return false;
  bool falling = false;
  switch (ChoiceOf(f.Kind)) {
    case Choice::Minimum: falling = true; break;
    case Choice::Maximum: falling = false; break;
    // For kinds judged by magnitude, an X value that drops from start to end marks a falling peak.
    default: falling = startX > endX; break;
  }
  // The smoothing filter pads the samples with k copies at either end at the start of the
  // scratch vector; the smoothed samples go behind that padded copy.
  FilterParameters filter{};
  double corner = 10.0 * trace->XInterval;
  const int32_t k = SetGaussFilterParam_Filter(filter, corner, 0.0, false);
  // The padded copy takes n + 2k floats and the smoothed samples another n, together 2(n + k).
  // With n = 1000 and k = 12 that is 2024, and the smoothed samples begin at 1024.
  float* scratch = Scratch(2 * (int64_t(n) + k));
  if (k <= 0 || !scratch) {
    WriteAlertLine_TermIO("Auto Peak: data exceed allocated scratch memory.");
    return false;
  }
  float* d = scratch + n + 2 * k;
  if (!ApplyFilterToBuffer_DataFile(samples, d, n, 10.0 * trace->XInterval)) {
    WriteAlertLine_TermIO("Auto Peak: data exceed allocated scratch memory.");
    return false;
  }
  // Replaces the samples by their steps in place; going forward is safe because d[i + 1] is still
  // a sample when it is read. A falling peak is negated so that the search below handles rising
  // ones only. The last entry stays a sample, hence n - 1 derivatives.
  for (int32_t i = 0; i + 1 < n; ++i) {
    const float step = d[i + 1] - d[i];
    d[i] = falling ? -step : step;
  }
  const int32_t m = n - 1;  // derivatives
  // r is the steepest rise, and the first of equal ones.
  int32_t r = 0;
  for (int32_t i = 1; i < m; ++i)
    if (d[i] > d[r]) r = i;
  // q is the top: the first step after r that no longer rises. If there is none, the peak does not
  // finish within the segment and no bounds are set.
  int32_t q = -1;
  for (int32_t i = r + 1; i < m; ++i)
    if (d[i] <= 0) {
      q = i;
      break;
    }
  if (q < 0) return false;
  // e is the steepest decline from the top on.
  int32_t e = q;
  for (int32_t i = q + 1; i < m; ++i)
    if (d[i] < d[e]) e = i;
  // The bounds are stored as fractions of the segment, while first and last are trace indices.
  // With n = 200, r = 50, e = 90 and a segment start of 1000 they are 0.25 and 0.45, and 1050 and
  // 1090.
  f.LeftBound = double(r) / n;
  f.RightBound = double(e) / n;
  first = segmentStart + r;
  last = segmentStart + e;
  if (&f == OnlineFunction_OnlineBase && Dialog_OnlineDialog.Open) {
    UpdateItem_ModDialog(&Dialog_OnlineDialog, 64);
    UpdateItem_ModDialog(&Dialog_OnlineDialog, 65);
  }
  return true;
}

double MinMax_OnlineFit(AnalysisFunctionRecord& f, void* series, void* sweep, TraceRecord* trace,
                        void* stimulation, void*, void*, const float* samples,
                        int32_t segmentStart, int32_t segmentPoints, int32_t first,
                        int32_t last) {
  // Both ends are included. samples[0] belongs to trace sample first, so positions found here need
  // first added to become trace indices.
  const int32_t n = last - first + 1;
  if (!samples || !trace || n < 1 || !IsExtremumKind(f.Kind)) return kNaN;
  const float* s = samples;
  // A single point has no line to subtract and is used as it is.
  if (f.Baseline == 1 && n > 1) {
    s = MakeBaselineCorrectedTrace_17(samples, n);
    if (!s) return kNaN;
  }
  const Candidate c = ComputeExtrema_15(s, n, ChoiceOf(f.Kind), !f.DoFit, segmentPoints);
  // The anchor is a time counted from the start of the range, whatever the kind returns, and it is
  // set even when the value turns out invalid.
  f.AnchorPosition = c.position * trace->XInterval;
  if (!Valid(c.value)) return kNaN;
  switch (f.Kind) {
    case 7: case 8: case 9:
      return c.value;
    case 14: case 75: case 76:
      return OffsetFromLeftCursorToTime_16(f, trace, c.position, segmentStart, first);
    default:  // 53, 103, 104
      // The X lookup needs an index into the trace, not into the range.
      return IndexToAmplitude_14(stimulation, series, sweep, trace, c.position + first,
                                 f.RightOperand, 1, nullptr, 0);
  }
}

double ComputeAnodicIntegral_OnlineFit(const float* samples, int32_t count) {
  double sum = 0;
  // NaN samples fail the comparison and drop out. The result is a plain sum, not scaled by the
  // sample interval.
  for (int32_t i = 0; samples && i < count; ++i)
    if (samples[i] > 0) sum += double(samples[i]);
  return sum;
}

double ComputeCathodicIntegral_OnlineFit(const float* samples, int32_t count) {
  double sum = 0;
  for (int32_t i = 0; samples && i < count; ++i)
    if (samples[i] < 0) sum -= double(samples[i]);
  return sum;
}

double ComputeThresholdTime_OnlineFit(AnalysisFunctionRecord& f, const TraceRecord* trace,
                                      double threshold, const float* samples, int32_t count,
                                      int32_t averaged, int32_t segmentStart, int32_t first) {
  if (!trace) return kNaN;
  const double i = FindThresholdCrossingIndex_18(threshold, samples, count, averaged, false,
                                                 f.SearchDirection);
  // Rejects the -1 for a failed search and the count + 1 for no crossing; the negated test catches
  // NaN too. The anchor is therefore set only for a crossing that was found.
  if (!(i > 0) || i > count) return kNaN;
  f.AnchorPosition = i * trace->XInterval;
  return OffsetFromLeftCursorToTime_16(f, trace, i, segmentStart, first);
}

double ComputeThresholdCrossings_OnlineFit(double threshold, const float* samples,
                                           int32_t count, int32_t averaged, uint8_t direction) {
  const double n = FindThresholdCrossingIndex_18(threshold, samples, count, averaged, true,
                                                 direction);
  // No crossings is a valid result of 0; only the -1 of an unknown direction becomes NaN.
  return n < 0 ? kNaN : n;
}

double ComputeThresholdAmpl_OnlineFit(AnalysisFunctionRecord& f, void* stimulation, void* series,
                                      void* sweep, TraceRecord* trace, int32_t xTraceCount,
                                      double threshold, const float* samples, int32_t count,
                                      int32_t averaged, int32_t first, char* unit,
                                      int unitHigh) {
  if (!trace) return kNaN;
  const double i = FindThresholdCrossingIndex_18(threshold, samples, count, averaged, false,
                                                 f.SearchDirection);
  if (!(i > 0) || i > count) return kNaN;
  // The X value is averaged over as many points as the threshold search used, with at least one.
  return IndexToAmplitude_14(stimulation, series, sweep, trace, i + first, xTraceCount,
                             std::max<int32_t>(averaged, 1), unit, unitHigh);
}

double RiseTimeFit_OnlineFit(void* stimulation, void* sweep, TraceRecord* trace,
                             AnalysisFunctionRecord& f) {
  const uint8_t kind = f.Kind;
  if (kind < 84 || kind > 95 || !stimulation || !sweep || !trace || !(trace->XInterval > 0))
    return kNaN;
  auto* da = static_cast<StimChannelRecord*>(GetTraceDASource_StimDecode(*trace, stimulation));
  auto* ad = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*trace, stimulation));
  if (!da || !ad) return kNaN;
  // The segment must have another one before it to serve as the baseline, hence at least 2.
  const int32_t y = ad->RelYSegment + f.YSegmentOffset + AbsoluteYSegOffset_OnlineBase;
  if (y < 2 || !Get_Tree(da, y - 1) || !Get_Tree(da, y)) return kNaN;
  Held held;
  if (!HeldSamples(GetParent_Tree(sweep), sweep, trace, held)) return kNaN;
  const int32_t points = held.first + held.count;  // samples at hand end here
  const double dt = trace->XInterval;
  const int32_t n0 = SweepNumber(sweep);

  // The baseline: the mean of the segment before.
  int32_t baseFirst = 0;
  double baseDuration = 0;
  SegmentLength_StimDecode(n0, stimulation, da, dt, y - 1, baseFirst, baseDuration);
  const int32_t baseEnd =
      baseFirst + qm::SampleIndex(baseDuration / dt, qm::SampleRounding::Down);
  if (baseFirst < 0) baseFirst = 0;
  // The baseline segment must have been sampled to its end; a part missing at its start merely
  // shortens the mean.
  if (baseEnd > points) return kNaN;
  const double B = HeldMean(held, baseFirst, baseEnd - baseFirst);
  if (kind == 84) return B;

  // The measured stretch over segments y and y + 1.
  int32_t S = 0, next = 0;
  double T = 0, nextDuration = 0;
  SegmentLength_StimDecode(n0, stimulation, da, dt, y, S, T);
  // The following segment is optional; without it the stretch is segment y alone.
  if (Get_Tree(da, y + 1)) {
    SegmentLength_StimDecode(n0, stimulation, da, dt, y + 1, next, nextDuration);
    T += nextDuration;
  }
  // The bounds are fractions of the total duration. S = 1000, T = 64, dt = 0.5 and bounds 0.25 and
  // 0.5 give samples 1032 up to but not including 1064.
  int32_t first = S + qm::SampleIndex(f.LeftBound * T / dt, qm::SampleRounding::Nearest);
  int32_t end = S + qm::SampleIndex(f.RightBound * T / dt, qm::SampleRounding::Down);
  first = std::max(first, held.first);
  end = std::min(end, points);
  const int32_t n = end - first;
  float* s = Scratch(n);
  if (n < 1 || !s || !Valid(B)) return kNaN;
  // From here on levels are relative to the baseline.
  for (int32_t i = 0; i < n; ++i) s[i] = float(held.At(first + i) - B);

  double minimum = kNaN, maximum = kNaN;
  int32_t minIndex = 0, maxIndex = 0;
  Limits_VectorReal(s, n, minimum, maximum, minIndex, maxIndex, true);
  if (!Valid(maximum)) return kNaN;
  // The minimum is meant to follow the peak. When the lowest sample does not lie after it, the
  // last sample of the stretch is used instead.
  if (minIndex <= maxIndex) {
    minIndex = n - 1;
    minimum = double(s[n - 1]);
  }
  // Adding o turns an index within s into one counted from the start of segment y, so returned
  // times refer to that start even when the left bound cut samples off.
  const int32_t o = first - S;
  switch (kind) {
    case 85: return maximum;
    case 86: return (maxIndex + o) * dt;
    case 87: return minimum;
    case 88: return (minIndex + o) * dt;
    default: break;
  }
  // Constant is the fraction left out at either end: 0.1 with a peak of 50 gives levels of 5 and
  // 45.
  const double low = maximum * f.Constant;
  const double high = maximum * (1 - f.Constant);
  const double half = maximum / 2;
  // The time of a crossing of v between samples j - 1 and j.
  auto cross = [&](int32_t j, double v) {
    // Linear between the two samples, so j must be at least 1. With 4 and 8 around v = 5 at j = 3
    // the time is 2.25 dt.
    const double a = s[j - 1], b = s[j];
    return dt * (j - 1 + (v - a) / (b - a));
  };
  if (kind >= 89 && kind <= 91) {
    // The search for high goes on from where low was reached, and neither passes the peak. If the
    // first sample is already at a level, its time is 0, as there is no earlier sample to
    // interpolate with.
    int32_t j = 0;
    while (j < maxIndex && j < n && s[j] < low) ++j;
    const double tL = j > 0 ? cross(j, low) : 0.0;
    while (j < maxIndex && j < n && s[j] < high) ++j;
    const double tH = j > 0 ? cross(j, high) : 0.0;
    // o cancels out in a difference of two times, so only the absolute time of kind 91 needs it.
    if (kind == 89) return tH - tL;
    if (kind == 90) return (high - low) / (tH - tL);
    return tL + o * dt;
  }
  // Decay from the peak on.
  int32_t j = maxIndex + 1;
  if (j >= n) return kNaN;
  while (j < n && s[j] > high) ++j;
  if (j >= n) return kNaN;
  const double tD = cross(j, high);
  if (kind == 94) return tD + o * dt;
  double tM = kNaN;
  while (j < n && s[j] > low) {
    // Only the first sample at or below half the peak sets the time.
    if (!Valid(tM) && s[j] <= half) tM = cross(j, half);
    ++j;
  }
  // A steep decay can pass half and low within one step, which ends the loop before half is noted:
  // with a peak of 50 and levels of 25 and 5, 30 followed by 4 does so.
  if (!Valid(tM) && j < n && s[j] <= half) tM = cross(j, half);
  // Returned before the check on j, because half may have been reached even if low never is; if
  // not, tM is still NaN and so is the result.
  if (kind == 95) return tM - tD;
  if (j >= n) return kNaN;
  const double tE = cross(j, low);
  if (kind == 92) return tE - tD;
  return (low - high) / (tE - tD);  // 93
}

// Hands out the live table itself, so an assignment through the reference changes the behaviour of
// the functions above until the reset.
qm::OnlineFitServices& qm::OnlineFitHooks() { return hooks_; }
void qm::ResetOnlineFitHooks() { hooks_ = kDefaultHooks; }
