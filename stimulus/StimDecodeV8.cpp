/*
 * Computes, from an old sequence's stored settings, the voltage, duration and sample position of a
 * segment in a given sweep. A sweep number first becomes a step count, which scales the increment
 * and factor applied to a base value. Voltages and durations are built on that, and positions come
 * from summed durations divided by the sample interval. Results are worked out afresh from the
 * tree nodes at each call, so no cached value can go stale when a record changes.
 */
#include "StimDecodeV8.h"

#include <algorithm>
#include <cmath>

#include "LongMath.h"
#include "Tree.h"

namespace {

enum : uint8_t { kIncrease = 0, kDecrease, kInterleavedIncrease, kInterleavedDecrease, kAlternate };
enum : uint8_t { kConstant = 0, kRamp, kContinuous };
constexpr uint8_t kAbsoluteVoltage = 2;
constexpr uint8_t kRelativeVoltage = 1;
constexpr uint8_t kIncrementedHolding = 0;
constexpr uint8_t kFollowingHolding = 3;

// Counts from a damaged file may lie anywhere: sums are formed wide and kept in range.
int32_t Clamped_0(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Points of a time, rounded; a time that gives no finite count (no sample interval, a damaged
// value) gives 0 points.
int32_t Points_1(double time, double sampleInterval) {
  // Written as a negated comparison so that a NaN interval is caught along with zero and negative
  // ones.
  if (!(sampleInterval > 0.0)) return 0;
  const double p = std::round(time / sampleInterval);
  if (!std::isfinite(p)) return 0;
  // Converting a double outside the int32 range is undefined in C++, so both limits are tested
  // before the cast.
  if (p > double(INT32_MAX)) return INT32_MAX;
  if (p < double(INT32_MIN)) return INT32_MIN;
  return int32_t(p);
}

// The step count of a sweep under the sequence's increment mode.
int64_t Steps_2(int64_t s, const StimV8SequenceRecord& q) {
  const int64_t n = q.NumberSweeps;
  switch (q.IncrementMode) {
    case kDecrease:
      return n - s;
    case kInterleavedIncrease:
    case kInterleavedDecrease: {
      // Sweeps after the first swap in pairs, and an even last sweep keeps its place. With 6
      // sweeps k runs 1, 3, 2, 5, 4, 6, so the steps are 0, 2, 1, 4, 3, 5, or 5, 3, 4, 1, 2, 0
      // when decreasing.
      int64_t k = s - 1;
      if (s <= 1) k = 1;
      if (s % 2 == 0) k = s < n ? s + 1 : n;
      return q.IncrementMode == kInterleavedIncrease ? k - 1 : n - k;
    }
    case kAlternate:
      // Works from both ends towards the middle: 5 sweeps give the steps 0, 4, 1, 3, 2.
      return s % 2 == 0 ? n - s / 2 : s / 2;
    default:
      // kIncrease and any mode byte without a case of its own count up from 0 at sweep 1.
      return s - 1;
  }
}

bool ScanRates_3(const StimV8SequenceRecord& q) { return (q.Flags & ScanRatesBit_StimV8) != 0; }

double IncrementedVoltage_4(int32_t sweep, const StimV8SequenceRecord* q,
                            const StimV8SegmentRecord& g) {
  return IncrementedValue_StimDecodeV8(sweep, q, g.Voltage, g.VoltageIncrement, g.VoltageFactor);
}

// The voltage of a segment in a sweep when the sweep's holding is holding.
double VoltageWithHolding_5(double holding, int32_t sweep, const StimV8SequenceRecord* q,
                            const StimV8SegmentRecord& g) {
  // With scan rates on, voltages count as absolute whatever the VoltageMode, which matches the
  // ramp durations, since those are computed without a holding.
  if (q->VoltageMode == kAbsoluteVoltage || ScanRates_3(*q)) return IncrementedVoltage_4(sweep, q, g);
  double v = g.Voltage;
  if (g.IsHolding)
    v = holding;
  else if (q->VoltageMode == kRelativeVoltage)
    v = holding + g.Voltage;
  // The holding is already part of the base here, so a factor other than 1 scales it together with
  // the segment's own voltage.
  return IncrementedValue_StimDecodeV8(sweep, q, v, g.VoltageIncrement, g.VoltageFactor);
}

StimV8SegmentRecord* Segment_6(StimV8SequenceRecord* q, int32_t n) {
  return static_cast<StimV8SegmentRecord*>(Get_Tree(q, n));
}

}  // namespace

void Body_StimDecodeV8() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_StimV8();
  Body_PulsedV8();
  Body_LongMath();
}

double IncrementedValue_StimDecodeV8(int32_t sweep, const StimV8SequenceRecord* sequence,
                                     double value, double increment, double factor) {
  if (!sequence) return value;
  const int32_t k = Clamped_0(Steps_2(sweep, *sequence));
  if (k == 0) return value;
  if (factor == 1.0) return value + increment * k;
  if (!(factor > 0.0)) return value;
  // With value 10, increment 5, factor 2 and k = 3, this form gives 10 + 5 * 4 = 30, while the
  // other gives 5 * 3 + 10 * 8 = 95.
  if (sequence->FactorForm)
    return value + increment * powerI_LongMath(factor, Clamped_0(int64_t(k) - 1));
  return increment * k + value * powerI_LongMath(factor, k);
}

double SegmentDuration_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence,
                                    StimV8SegmentRecord* segment) {
  if (!sequence || !segment) return 0.0;
  const StimV8SegmentRecord& g = *segment;
  if (!ScanRates_3(*sequence))
    return IncrementedValue_StimDecodeV8(sweep, sequence, g.Duration, g.DurationIncrement,
                                         g.DurationFactor);
  // With scan rates on, DurationFactor holds a ramp's rate, so it is not used as a factor: 1.0 is
  // passed and the increment is purely linear.
  if (g.Class != kRamp)
    return IncrementedValue_StimDecodeV8(sweep, sequence, g.Duration, g.DurationIncrement, 1.0);
  // A falling rate is a rate too: the duration is never negative.
  const double rate = std::fabs(
      IncrementedValue_StimDecodeV8(sweep, sequence, g.DurationFactor, g.DurationIncrement, 1.0));
  if (rate == 0.0) return 0.0;
  const StimV8SegmentRecord* previous = Segment_6(sequence, GetEntry_Tree(segment) - 1);
  if (!previous) return 0.0;
  // A ramp from -0.08 to 0.02 at a rate of 0.5 lasts 0.1 / 0.5 = 0.2 s.
  return std::fabs(IncrementedVoltage_4(sweep, sequence, g) -
                   IncrementedVoltage_4(sweep, sequence, *previous)) /
         rate;
}

double SegmentVoltage_StimDecodeV8(const V8SeriesRecord* series, int32_t sweep,
                                   StimV8SequenceRecord* sequence, StimV8SegmentRecord* segment) {
  if (!sequence || !segment) return 0.0;
  const bool needsHolding = sequence->VoltageMode != kAbsoluteVoltage && !ScanRates_3(*sequence);
  const double holding = needsHolding ? SweepHolding_StimDecodeV8(series, sweep, sequence) : 0.0;
  return VoltageWithHolding_5(holding, sweep, sequence, *segment);
}

void GetSegmentIndex_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence, int32_t n,
                                  int32_t& pointsBefore, int32_t& points) {
  pointsBefore = 0;
  points = 0;
  StimV8SegmentRecord* target = sequence ? Segment_6(sequence, n) : nullptr;
  if (!target) return;
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    StimV8SegmentRecord* g = Segment_6(sequence, i);
    // The target's own duration is summed too, because the position is derived from where the
    // segment ends.
    if (g->Class != kContinuous) sum += SegmentDuration_StimDecodeV8(sweep, sequence, g);
  }
  const double si = sequence->SampleInterval;
  points = Points_1(SegmentDuration_StimDecodeV8(sweep, sequence, target), si);
  // Rounding the end and subtracting the points keeps the two results adding up to the rounded
  // end. Two segments of 1.4 intervals each end at 2.8, rounded to 3; the second has 1 point, so 2
  // lie before it.
  pointsBefore = Clamped_0(int64_t(Points_1(sum, si)) - points);
}

int32_t DataDelay_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence) {
  if (!sequence || sequence->TriggerCount <= 0) return 0;
  // The first trigger block marks the data start, as a segment position and a time within that
  // segment.
  const StimV8Trigger& t = sequence->Triggers[0];
  int32_t before = 0, points = 0;
  GetSegmentIndex_StimDecodeV8(sweep, sequence, t.Segment, before, points);
  return Clamped_0(int64_t(before) + Points_1(t.Time, sequence->SampleInterval));
}

void SegmentPoints_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence, int32_t n,
                                int32_t& pointsBefore, int32_t& points) {
  pointsBefore = 0;
  points = 0;
  if (!sequence) return;
  const bool dataStart = sequence->TriggerCount > 0;
  if (dataStart && n < sequence->Triggers[0].Segment) return;
  GetSegmentIndex_StimDecodeV8(sweep, sequence, n, pointsBefore, points);
  if (points <= 0 || !dataStart) return;
  const int32_t delay = DataDelay_StimDecodeV8(sweep, sequence);
  // With a delay of 120, a segment at 100 with 50 points stores 30 points from position 0, and the
  // next one, at 150, starts at 30. A delay past the segment's end leaves 0 points.
  if (delay > pointsBefore) {
    // The data start lies inside this segment: only its part after the start is stored.
    points = Clamped_0(std::max<int64_t>(0, int64_t(points) - (int64_t(delay) - pointsBefore)));
    pointsBefore = 0;
  } else {
    pointsBefore = Clamped_0(int64_t(pointsBefore) - delay);
  }
}

double SeriesHolding_StimDecodeV8(const V8SeriesRecord* series) {
  if (!series) return 0.0;
  switch (series->RecordingMode) {
    case 5:
      return series->CellPotential;
    case 1:
      // Modes 0 and 1 reverse the sign of Holding: with a cell potential of -0.06 and a Holding of
      // 0.02, mode 1 gives -0.08 and mode 0 gives -0.02.
      return series->CellPotential - series->Holding;
    case 0:
      return -series->Holding;
    default:
      return series->Holding;
  }
}

double SweepHolding_StimDecodeV8(const V8SeriesRecord* series, int32_t sweep,
                                 StimV8SequenceRecord* sequence) {
  double holding = SeriesHolding_StimDecodeV8(series);
  if (!sequence) return holding;
  if (sequence->HoldingMode == kIncrementedHolding)
    return holding + sequence->HoldingIncrement * (double(sweep) - 1.0);
  if (sequence->HoldingMode != kFollowingHolding || sweep <= 1) return holding;
  const StimV8SegmentRecord* last = Segment_6(sequence, Entries_Tree(sequence));
  // A last segment that sits at the holding hands the series holding on as it is.
  if (!last || last->IsHolding) return holding;
  // Each sweep starts where the previous one ended.
  for (int32_t s = 1; s < sweep; ++s) holding = VoltageWithHolding_5(holding, s, sequence, *last);
  return holding;
}

int32_t GetAdcChannels_StimDecodeV8(const StimV8SequenceRecord* sequence) {
  if (!sequence) return 1;
  bool seen[5] = {};
  int32_t count = 0;
  // The count comes from the record, so it is capped at TriggerCount_StimV8 before it indexes
  // Triggers.
  const int32_t blocks = sequence->TriggerCount < TriggerCount_StimV8 ? sequence->TriggerCount
                                                                      : TriggerCount_StimV8;
  for (int32_t i = 0; i < blocks; ++i) {
    const uint16_t code = sequence->Triggers[i].DaBitsLow;
    int32_t channel = -1;
    if (code <= 3)
      channel = code;
    else if (code >= 5 && code <= 12)
      channel = 4;  // every digital bit is the one digital output
    // Each output counts once, and codes outside both ranges keep -1 and are skipped: codes 0, 0,
    // 6, 9 mark two outputs, so the result is 3.
    if (channel >= 0 && !seen[channel]) {
      seen[channel] = true;
      ++count;
    }
  }
  return count + 1;
}
