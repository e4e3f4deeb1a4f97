/*
 * Computes what a stimulus does in a given sweep: the voltage and duration of each segment, when
 * the stored data begin, and how many points result. Values flow upward: the increment rules give
 * a segment's voltage and time, these give the data delay and the stored points, and the forms for
 * channels, sweeps and series take sums, maxima or minima of them. Sweeps and segments are
 * numbered from 1, and times become counts by rounding. Reading a value can change the records,
 * because a segment that refers to a root parameter gets the parameter written into its own field.
 */
#include "StimDecode.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "ChannelExtensions.h"
#include "EncodeNext.h"
#include "LongMath.h"
#include "PgfBase.h"
#include "Pulsed.h"
#include "StimRecords.h"
#include "TraceExtensions.h"
#include "Tree.h"

namespace {

using Stimulation = StimulationRecord;
using Channel = StimChannelRecord;
using Segment = StimSegmentRecord;

// The casts are unchecked; the caller must pass a node of the matching tree level or nil, and nil
// stays nil.
Stimulation* Stim(void* p) { return static_cast<Stimulation*>(p); }
Channel* Chan(void* p) { return static_cast<Channel*>(p); }
Segment* Seg(void* p) { return static_cast<Segment*>(p); }

// Child i (1-based) of a tree node; nil for a nil node or a position outside its children.
void* Child(void* node, int32_t i) {
  if (!node || i < 1 || i > Entries_Tree(node)) return nullptr;
  return Get_Tree(node, i);
}
int32_t Children(void* node) { return node ? Entries_Tree(node) : 0; }

// With no stimulation there are 0 sweeps, so loops over the sweeps do not run.
int32_t Sweeps(void* stimulation) { return stimulation ? Stim(stimulation)->NumberSweeps : 0; }

// A time converted to a count: the nearest integer, halves away from zero, held inside the
// 32-bit range (NaN counts 0) so that absurd durations cannot overflow the conversion.
int32_t Nearest(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  // The limits are compared as doubles before the cast, because casting an out-of-range double to
  // an integer is undefined.
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

// A count of samples over an interval: 0 when the interval is not positive.
int32_t Samples(double duration, double interval) {
  return interval > 0 ? qm::SampleIndex(duration / interval, qm::SampleRounding::Nearest) : 0;
}

// x to the power k; the power 0 of any factor is 1 (exp(0 * ln 0) would be NaN for a factor 0).
double Power(double x, double k) { return k == 0 ? 1.0 : std::exp(k * std::log(x)); }

// Modes 5 to 9 are the logarithmic twins of 0 to 4, and 11 is that of 10. LinearMode maps them
// back, so 7 steps in the order of 2 and differs just in the size of its steps.
bool IsLogMode(uint8_t m) { return (m >= 5 && m <= 9) || m == 11; }
uint8_t LinearMode(uint8_t m) {
  if (m >= 5 && m <= 9) return uint8_t(m - 5);
  if (m == 11) return 10;
  return m;
}

// How many increments sweep n is away from the base value. For modes 0 to 4 and n from 1 to
// sweeps, the results are the numbers 0 to sweeps - 1 in different orders, so each step is played
// once. Mode 0 counts up and mode 1 counts down.
int32_t StepIndex(int32_t n, int32_t sweeps, uint8_t mode) {
  const bool odd = (n % 2) != 0;
  switch (mode) {
    case 0: return n - 1;
    case 1: return sweeps - n;
    // Steps swap in pairs after the first: six sweeps give 0, 2, 1, 4, 3, 5. The last even sweep
    // would ask for step 6, which does not exist, and takes 5 instead.
    case 2:
      if (n == 1) return 0;
      if (odd) return n - 2;
      return n < sweeps ? n : sweeps - 1;
    // The mirror image of mode 2: six sweeps give 5, 3, 4, 1, 2, 0.
    case 3:
      if (n == 1) return sweeps - 1;
      if (odd) return sweeps - n + 1;
      return n < sweeps ? sweeps - n - 1 : 0;
    // Odd sweeps climb from the bottom while even ones descend from the top: six sweeps give 0, 5,
    // 1, 4, 2, 3.
    case 4: return odd ? (n - 1) / 2 : sweeps - n / 2;
    // Gives distances 0, 1, 1, 2, 2, 3; IncrementedValue_StimDecode subtracts them in odd sweeps,
    // so the values alternate around the base.
    case 10: return n / 2;
    default: return n - 1;
  }
}

// Source 1 means that the segment follows the holding; sources from 2 on select a root parameter,
// and below that the segment's own voltage applies.
bool HoldingSourced(const Segment* s) { return s->VoltageSource == 1; }

}  // namespace

// ---- segment values and increments ------------------------------------------------------

double IncrementedValue_StimDecode(int32_t n, void* stimulation, double base, double increment,
                                   double factor, uint8_t mode) {
  if (!stimulation) return 0;
  bool reversed = false;
  // A negative factor makes the value toggle between two states. Without an increment they are
  // base and -base; otherwise every odd sweep is treated as sweep 1 and every even one as sweep 2,
  // and the step is subtracted. With base 10, increment 5, factor -1 and mode 0 the sweeps give
  // 10, 5, 10, 5.
  if (factor < 0) {
    if (increment == 0) return (n % 2 != 0) ? base : -base;
    factor = -factor;
    n = (n % 2 != 0) ? 1 : 2;
    reversed = true;
  }
  const bool logarithmic = IsLogMode(mode);
  mode = LinearMode(mode);
  const int32_t d = StepIndex(n, Sweeps(stimulation), mode);
  double f = 0;
  // Step 0 is the bare base and must skip the formulas, since the logarithmic one would use the
  // power -1. Logarithmic steps with increment 10 and factor 2 are 10, 20, 40. The linear form
  // scales the base and adds the increments: base 10, factor 2, increment 1 and step 3 give f = 3
  // + 70, hence 83.
  if (d != 0) {
    if (factor == 1)
      f = increment * d;
    else if (logarithmic)
      f = increment * Power(factor, d - 1);
    else
      f = increment * d + base * (Power(factor, d) - 1);
  }
  // In the alternating mode odd sweeps lie below the base: with increment 5 the sweeps give base,
  // base + 5, base - 5, base + 10.
  if ((mode == 10 && n % 2 != 0) || reversed) return base - f;
  return base + f;
}

// Replaces the value by a root parameter when the source asks for one. The value is a reference
// into the segment record, so the record keeps the parameter afterwards. Each row holds ten
// parameters: source 4 in row 1 reads index 12. An index outside the table leaves the value as it
// was.
double VoltageParameter_StimDecode(double& value, int32_t source, int32_t row) {
  auto* root = static_cast<StimRootRecord*>(PgfPoolRoot_PgfBase);
  if (source >= 2 && root) {
    const int32_t i = row * 10 + (source - 2);
    if (i >= 0 && i < ParamCount_Stim) value = root->Params[i];
  }
  return value;
}

// Works like the voltage form without rows, but a negative parameter counts as 0, so a parameter
// cannot make a duration negative. It is also used for scan rates.
double DurationParameter_StimDecode(double& value, int32_t source) {
  auto* root = static_cast<StimRootRecord*>(PgfPoolRoot_PgfBase);
  if (source >= 2 && root) {
    const int32_t i = source - 2;
    if (i < ParamCount_Stim) value = root->Params[i] < 0 ? 0 : root->Params[i];
  }
  return value;
}

// True for segments stored in every sweep. First-sweep and last-sweep segments do not count as
// stored here, so the timing code treats them as conditioning segments in the sweep that plays
// them.
bool SegmentStored_StimDecode(void* segment) {
  return segment && Seg(segment)->Storage == SegmentStorage::Stored;
}

// Tells whether the sweep plays the segment, whether or not its data are kept: a segment marked as
// not stored is still played. With a single sweep, both first-sweep and last-sweep segments play.
bool SegmentInTemplate_StimDecode(int32_t n, void* stimulation, void* segment) {
  if (!segment) return false;
  switch (Seg(segment)->Storage) {
    case SegmentStorage::LastSweep: return n == Sweeps(stimulation);
    case SegmentStorage::FirstSweep: return n == 1;
    default: return true;
  }
}

namespace {

// The channel's build instruction may restrict its stimulus to a list of sweeps:
// "STIMSWP(1,3-5,8)" in any case. An unclosed list silences the channel in every sweep.
bool ActiveSweep_58(int32_t n, void* channel) {
  const char* text = Chan(channel)->BuildInstruction;
  constexpr int high = int(sizeof Chan(channel)->BuildInstruction) - 1;
  int32_t length = 0;
  while (length <= high && text[length]) ++length;
  // Without an instruction, or without the keyword further down, there is no restriction and the
  // channel is active in every sweep.
  if (length == 0) return true;
  static const char key[] = "STIMSWP(";
  constexpr int32_t keyLength = 8;
  int32_t at = -1;
  // Finds the first place where the keyword matches, raising the text to capitals one character at
  // a time so that the record itself is not changed.
  for (int32_t i = 0; i + keyLength <= length && at < 0; ++i) {
    bool match = true;
    for (int32_t j = 0; j < keyLength && match; ++j) {
      unsigned char c = static_cast<unsigned char>(text[i + j]);
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      match = c == static_cast<unsigned char>(key[j]);
    }
    if (match) at = i;
  }
  if (at < 0) return true;
  int32_t pos = at + keyLength;
  bool closed = false;
  for (int32_t i = pos; i < length; ++i)
    if (text[i] == ')') closed = true;
  if (!closed) return false;
  // Checks the character at which the number reader stopped. The length test comes first because
  // strchr also finds the terminating zero of its list.
  auto follows = [&](const char* allowed) {
    return pos < length && std::strchr(allowed, text[pos]) != nullptr;
  };
  // Reads single numbers and ranges until one fits. For "1,3-5,8)" and sweep 4, the 1 is passed
  // over, then 3 and 5 are read as a range and 4 lies within it. A malformed entry ends the
  // search, and the channel is then inactive unless an earlier entry fitted.
  while (pos < length) {
    int32_t k = 0;
    if (!Integer_EncodeNext(text, high, pos, k)) break;
    if (!follows(" ),-")) break;
    // Tested before a range is looked at, so the first number of a range counts even when the
    // range runs backwards: "5-3" selects sweep 5 alone.
    if (n == k) return true;
    if (text[pos] == '-') {
      ++pos;
      int32_t k2 = 0;
      if (!Integer_EncodeNext(text, high, pos, k2)) break;
      if (!follows(" ),")) break;
      if (k <= n && n <= k2) return true;
    }
    // The closing bracket ends the list, so other text may follow it in the instruction.
    if (pos < length && text[pos] == ')') break;
    ++pos;
  }
  return false;
}

}  // namespace

// Compares each sweep with sweep 1. A list that names every sweep, or none of them, makes all
// sweeps alike and returns false.
bool qm::SweepListVaries(void* stimulation, void* channel) {
  if (!stimulation || !channel || Chan(channel)->BuildInstruction[0] == 0) return false;
  const bool first = ActiveSweep_58(1, channel);
  for (int32_t n = 2; n <= Sweeps(stimulation); ++n)
    if (ActiveSweep_58(n, channel) != first) return true;
  return false;
}

namespace {

double GetSegmentVoltage_59(int32_t n, void* stimulation, void* channel, void* segment,
                            double holding, bool holdingInForce) {
  if (!channel || !segment) return 0;
  // In a sweep that its list leaves out, the channel gives the voltage of its first segment
  // throughout, with that segment's own increments still applied.
  if (!ActiveSweep_58(n, channel)) {
    segment = Child(channel, 1);
    if (!segment) return 0;
  }
  Segment* s = Seg(segment);
  double v = VoltageParameter_StimDecode(s->Voltage, s->VoltageSource, 0);
  // A segment that follows the holding takes it unchanged; its increment and factor are ignored.
  // With holdingInForce the caller already passes the holding valid for this sweep; otherwise it
  // is first carried forward through the earlier sweeps.
  if (HoldingSourced(s))
    return holdingInForce ? holding : ChannelHolding_StimDecode(n, stimulation, channel, holding);
  // For a relative channel the holding joins the base before the increments, so the factor scales
  // the sum. Holding -70, voltage 20 and factor 2 without increment give -50 at step 0 and -100 at
  // step 1.
  if (Chan(channel)->StimToDacID & RelativeBit_Stim)
    v = holdingInForce ? holding + v
                       : v + ChannelHolding_StimDecode(n, stimulation, channel, holding);
  return IncrementedValue_StimDecode(n, stimulation, v, s->DeltaVIncrement, s->DeltaVFactor,
                                     uint8_t(s->VIncMode));
}

// A current-clamp analog channel on the stimulus scale is edited in nA-like units of 1e-9.
double VoltageToAmplitude_74(void* channel, double v) {
  const Channel* c = Chan(channel);
  if (c && c->AmplMode == 2 && c->DacMode == 1 && (c->StimToDacID & StimScaleBit_Stim))
    return v * 1e-9;
  return v;
}

// The voltage of a segment in sweep n as the scan-rate ramps see it: no relative holding and
// no active-sweep list.
double PlainVoltage(int32_t n, void* stimulation, Segment* s, double holding) {
  if (HoldingSourced(s)) return holding;
  double v = VoltageParameter_StimDecode(s->Voltage, s->VoltageSource, 0);
  return IncrementedValue_StimDecode(n, stimulation, v, s->DeltaVIncrement, s->DeltaVFactor,
                                     uint8_t(s->VIncMode));
}

// Returns the 1-based position, or 0 when the segment is not a child of the channel;
// SegmentDuration_StimDecode treats 0 like the first segment.
int32_t PositionOf(void* channel, void* segment) {
  for (int32_t i = 1; i <= Children(channel); ++i)
    if (Get_Tree(channel, i) == segment) return i;
  return 0;
}

}  // namespace

// The holding passed in is the one before sweep 1. Where the channel chains its holding, the value
// for sweep n is worked out from it here, so callers must not pass one already carried forward.
double SegmentVoltage_StimDecode(int32_t n, void* stimulation, void* channel, void* segment,
                                 double holding) {
  return GetSegmentVoltage_59(n, stimulation, channel, segment, holding, false);
}

// Without chaining, the channel's flag is cleared during the calculation, which makes
// ChannelHolding_StimDecode return the holding as given. The flag lives in the shared record and
// must be restored before returning. During the call the record differs from what the user set, so
// nothing else may read it meanwhile.
double SegmentTemplateVoltage_StimDecode(int32_t n, void* stimulation, void* channel,
                                         void* segment, double holding, bool chainHolding) {
  if (!channel) return 0;
  const bool saved = Chan(channel)->SetLastSegAmpl;
  if (!chainHolding) Chan(channel)->SetLastSegAmpl = false;
  const double v = SegmentVoltage_StimDecode(n, stimulation, channel, segment, holding);
  Chan(channel)->SetLastSegAmpl = saved;
  return v;
}

// Finds the direction of the voltage step by applying the increment rules to base 0 and increment
// 1. With factor -1 and mode 0, odd sweeps give 0 and hence 1, and even sweeps give -1. A step of
// zero counts as positive.
double SegmentBaseSign_StimDecode(int32_t n, void* stimulation, void* segment) {
  if (!segment) return 1;
  const Segment* s = Seg(segment);
  return IncrementedValue_StimDecode(n, stimulation, 0, 1, s->DeltaVFactor,
                                     uint8_t(s->VIncMode)) >= 0
             ? 1
             : -1;
}

// The holding in force at the start of sweep n. When the channel keeps the amplitude of its last
// segment, each earlier sweep leaves its end level as the holding of the next. With holding 0 and
// a relative last segment of 10 without increments, sweep 3 starts at 20. The first sweep starts
// from the holding passed in.
double ChannelHolding_StimDecode(int32_t n, void* stimulation, void* channel, double holding) {
  if (!channel) channel = Child(stimulation, 1);
  if (!channel || !Chan(channel)->SetLastSegAmpl || n <= 1) return holding;
  for (int32_t i = 1; i <= n - 1; ++i) {
    for (int32_t k = Children(channel); k >= 1; --k) {
      void* segment = Get_Tree(channel, k);
      if (!SegmentInTemplate_StimDecode(n, stimulation, segment)) continue;
      // A last segment that follows the holding leaves it unchanged. The voltage is asked for with
      // the holding marked as in force; otherwise the earlier sweeps would be chained again on top
      // of it.
      if (!HoldingSourced(Seg(segment)))
        holding = GetSegmentVoltage_59(i, stimulation, channel, segment, holding, true);
      // One segment per sweep decides, the last that is played; the loop runs from the end to find
      // it.
      break;
    }
  }
  return holding;
}

// For a plain segment the duration is its time with the increments applied. With scan rates in use
// a ramp is instead defined by its rate, and its time follows from the voltages at its two ends.
double SegmentDuration_StimDecode(int32_t n, void* stimulation, void* channel, void* segment) {
  if (!stimulation || !segment) return 0;
  Segment* s = Seg(segment);
  const Stimulation* st = Stim(stimulation);
  const bool ramp = s->Class == SegmentClass::Ramp;
  if (!st->UseScanRates || !ramp) {
    // With scan rates in use the time factor does not act on segments other than ramps; their time
    // increment still does.
    const double factor = st->UseScanRates ? 1.0 : s->DeltaTFactor;
    const double base = DurationParameter_StimDecode(s->Duration, s->DurationSource);
    return IncrementedValue_StimDecode(n, stimulation, base, s->DeltaTIncrement, factor,
                                       uint8_t(s->TIncMode));
  }
  // The increments and the parameter source of the duration act on the rate here, and the
  // parameter is written into the scan rate field.
  const double rate = IncrementedValue_StimDecode(
      n, stimulation, DurationParameter_StimDecode(s->ScanRate, s->DurationSource),
      s->DeltaTIncrement, s->DeltaTFactor, uint8_t(s->TIncMode));
  // A rate of zero would divide by zero; such a ramp takes no time.
  if (rate == 0) return 0;
  const int32_t p = PositionOf(channel, segment);
  Segment* previous = nullptr;
  if (p > 1) {
    previous = Seg(Child(channel, p - 1));
    if (!previous) return 0;
  }
  // The holding is worked out only where an end of the ramp depends on it: for the first segment,
  // or when either segment follows the holding.
  double h = 0;
  if (p <= 1 || HoldingSourced(s) || HoldingSourced(previous))
    h = ChannelHolding_StimDecode(n, stimulation, channel, channel ? Chan(channel)->Holding : 0);
  const double start = previous ? PlainVoltage(n, stimulation, previous, h) : h;
  const double end = PlainVoltage(n, stimulation, s, h);
  // The sign is dropped, so ramps up and down both last a positive time: from 0 to 0.1 at a rate
  // of 0.5 takes 0.2.
  return std::fabs((end - start) / rate);
}

double SegmentAmplitude_StimDecode(const SweepRecord* sweep, const TraceRecord* trace,
                                   void* stimulation, void* segment) {
  if (!sweep || !trace) return 0;
  void* source = GetTraceDASource_StimDecode(*trace, stimulation);
  if (!source) return 0;
  const Channel* c = Chan(source);
  // Prefers the holding recorded with the sweep over the channel's present setting. The range
  // check keeps the index within the 16 output channels.
  const double holding = (c->DacMode == 1 && c->DacChannel >= 0 && c->DacChannel <= 15)
                             ? sweep->SwHolding[c->DacChannel]
                             : c->Holding;
  return VoltageToAmplitude_74(
      source, SegmentVoltage_StimDecode(sweep->SweepCount, stimulation, source, segment, holding));
}

double OldTraceHolding_StimDecode(const TraceRecord* trace, int32_t n, void* stimulation) {
  if (!trace) return 0;
  void* source = GetTraceDASource_StimDecode(*trace, stimulation);
  if (!source) return 0;
  // Starts from the channel's own holding, not from one recorded in a sweep, and carries it
  // forward to sweep n.
  return VoltageToAmplitude_74(
      source, ChannelHolding_StimDecode(n, stimulation, source, Chan(source)->Holding));
}

// ---- durations, sample counts and lengths -------------------------------------------------

namespace {

double SI(void* stimulation) { return stimulation ? Stim(stimulation)->SampleInterval : 0; }

bool IsContinuous(void* segment) { return Seg(segment)->Class == SegmentClass::Continuous; }

// Timing of segment k: its start, its duration (0 when not stored), and the time of the
// conditioning segments before it split at time x.
void GetSegmentTimes_63(int32_t n, void* stimulation, void* channel, int32_t k, double x,
                        double& start, double& duration, double& before, double& after) {
  // Walks the segments in playing order, with start as the running time. Take conditioning 10,
  // stored 20, conditioning 10, then segment 4 with x at 5. The first segment is split into 5
  // before and 5 after, the third adds 10 after, and the results are start 40, before 5 and after
  // 15.
  start = duration = before = after = 0;
  for (int32_t i = 1; i <= k; ++i) {
    void* segment = Child(channel, i);
    if (!segment) {
      // A missing segment has no timing, so start and duration return to 0; the conditioning times
      // summed so far remain.
      start = duration = 0;
      return;
    }
    // A segment not played in this sweep takes no time in it.
    const double d = SegmentInTemplate_StimDecode(n, stimulation, segment)
                         ? SegmentDuration_StimDecode(n, stimulation, channel, segment)
                         : 0;
    if (i < k) {
      if (!SegmentStored_StimDecode(segment)) {
        if (x <= start) {
          after += d;
        } else if (x < start + d) {
          after += start + d - x;
          before += x - start;
        } else {
          before += d;
        }
      }
      start += d;
    } else {
      duration = SegmentStored_StimDecode(segment) ? d : 0;
    }
  }
}

// The data start segment is a segment number of the first channel: segments numbered below it
// lie before the data of every channel timed by the first channel. A channel with its own
// timing numbers its segments its own way; where its data begin follows from the delay alone.
bool BeforeDataStart(void* stimulation, void* channel, int32_t k) {
  // With a data start segment of 0 the comparison fails for every valid segment number, so nothing
  // is cut.
  return k < Stim(stimulation)->DataStartSegment &&
         GetChannelTimeSource_StimDecode(channel) == Child(stimulation, 1);
}

// Stored points of segments 1 .. k at the given spacing; stops at the first stored segment
// whose end reaches the point limit and reports it as reached.
void GetSegmentPoints_61(int32_t n, void* stimulation, void* channel, double spacing, int32_t k,
                         int32_t limit, double& before, double& points, void*& reached) {
  before = points = 0;
  reached = nullptr;
  if (!stimulation || !channel || spacing <= 0 || BeforeDataStart(stimulation, channel, k))
    return;
  double conditioning = 0;
  const double delay = DataDelay_StimDecode(n, stimulation, conditioning);
  // total is the sweep time up to the end of segment i, stored is the kept time of the segments
  // before it, and p is the kept part of segment i itself.
  double total = 0, stored = 0, p = 0;
  for (int32_t i = 1; i <= k; ++i) {
    void* segment = Child(channel, i);
    if (!segment) {
      before = stored / spacing;
      points = p / spacing;
      return;
    }
    const double d = SegmentInTemplate_StimDecode(n, stimulation, segment)
                         ? SegmentDuration_StimDecode(n, stimulation, channel, segment)
                         : 0;
    total += d;
    if (SegmentStored_StimDecode(segment)) {
      // The delay cuts off the beginning of the data. With delay 15, a first segment of 10 gives
      // nothing, and a second of 20, ending at 30, gives 15; a segment starting after the delay
      // counts in full.
      p = total < delay ? 0 : (total < delay + d ? total - delay : d);
      // Samples are counted from 0: a segment ending at point e holds the points below e, and
      // point e is the first of the next segment.
      if (Nearest((stored + p) / spacing) > limit) {
        reached = segment;
        before = stored / spacing;
        points = p / spacing;
        return;
      }
      // The last segment asked for is left out of the sum, so that before and points stay
      // separate.
      if (i < k) stored += p;
    } else {
      p = 0;
    }
  }
  before = stored / spacing;
  points = p / spacing;
}

void GetSegmentLength_66(int32_t n, void* stimulation, void* channel, int32_t k, double& start,
                         double& duration) {
  start = duration = 0;
  if (!stimulation || !channel || BeforeDataStart(stimulation, channel, k)) return;
  double conditioning = 0;
  const double delay = DataDelay_StimDecode(n, stimulation, conditioning);
  double segmentStart = 0, before = 0, after = 0;
  GetSegmentTimes_63(n, stimulation, channel, k, delay, segmentStart, duration, before, after);
  // A segment that is not stored reports its start in the sweep as played, with duration 0, and
  // not a position within the data.
  if (duration <= 0) {
    start = segmentStart;
    return;
  }
  // The position within the stored data is the time since the delay, less the conditioning time
  // that lies after the delay, because that leaves no data.
  start = segmentStart - delay - after;
  // The segment began before the data did, so the missing part comes off its duration: start 10,
  // duration 20 and delay 15 give -5, hence start 0 and duration 15. A segment wholly before the
  // data ends with a negative duration and becomes 0.
  if (start < 0) {
    duration += start;
    start = 0;
  }
  if (duration < 0) start = duration = 0;
}

// Sums what is stored of each segment after the data delay. The segments are those of the time
// source, so a channel without its own timing gets the length of the first channel.
double ChannelLength_67(int32_t n, void* stimulation, void* channel, bool continuousToo) {
  void* source = GetChannelTimeSource_StimDecode(channel);
  double sum = 0;
  for (int32_t k = 1; k <= Children(source); ++k) {
    if (!continuousToo && IsContinuous(Get_Tree(source, k))) continue;
    double start = 0, duration = 0;
    GetSegmentLength_66(n, stimulation, source, k, start, duration);
    sum += duration;
  }
  return sum;
}

// Summed durations of the time source's segments: those played in sweep n when played is
// TRUE, else those whose storage is not "not stored".
double ChannelTemplateLength_64(int32_t n, void* stimulation, void* channel, bool played,
                                bool continuousToo) {
  // Unlike ChannelLength_67, this sums full durations: neither the data delay nor the conditioning
  // segments played in the sweep are taken off.
  void* source = GetChannelTimeSource_StimDecode(channel);
  double sum = 0;
  for (int32_t k = 1; k <= Children(source); ++k) {
    void* segment = Get_Tree(source, k);
    if (!continuousToo && IsContinuous(segment)) continue;
    const bool counts = played ? SegmentInTemplate_StimDecode(n, stimulation, segment)
                               : Seg(segment)->Storage != SegmentStorage::NotStored;
    if (counts) sum += SegmentDuration_StimDecode(n, stimulation, source, segment);
  }
  return sum;
}

// Decides whether the maximum and minimum forms must look at every sweep or can take sweep 1 for
// all. A new setting that lets a duration change between sweeps has to be tested here too, or
// those forms will give sizes that do not fit later sweeps.
bool VariableChannelDuration_56(void* stimulation, void* channel) {
  void* source = GetChannelTimeSource_StimDecode(channel);
  if (!stimulation || !source) return false;
  const bool scanRates = Stim(stimulation)->UseScanRates;
  auto voltageSteps = [](const Segment* s) {
    return s->DeltaVFactor != 1 || s->DeltaVIncrement != 0;
  };
  for (int32_t k = 1; k <= Children(source); ++k) {
    const Segment* s = Seg(Get_Tree(source, k));
    if (s->DeltaTFactor != 1 || s->DeltaTIncrement != 0) return true;
    // A segment played in the first or the last sweep only makes that sweep's template longer
    // than the others'; the sizes taken from sweep 1 would not hold the last sweep.
    if (s->Storage == SegmentStorage::FirstSweep || s->Storage == SegmentStorage::LastSweep)
      return true;
    // A scan-rate ramp lasts as long as its voltage step, which moves with either end.
    if (scanRates && s->Class == SegmentClass::Ramp &&
        (voltageSteps(s) || (k > 1 && voltageSteps(Seg(Get_Tree(source, k - 1))))))
      return true;
  }
  return false;
}

bool VariableSweepDuration_57(void* stimulation) {
  for (int32_t c = 1; c <= Children(stimulation); ++c)
    if (VariableChannelDuration_56(stimulation, Get_Tree(stimulation, c))) return true;
  return false;
}

int32_t CondPoints_65(int32_t n, void* stimulation, void* channel) {
  double sum = 0;
  for (int32_t k = 1; k <= Children(channel); ++k) {
    void* segment = Get_Tree(channel, k);
    // Only what the sweep plays is cut from its template: a first- or last-sweep segment
    // counted in the other sweeps made their leak template short of the stored part.
    if (!SegmentStored_StimDecode(segment) && SegmentInTemplate_StimDecode(n, stimulation, segment))
      sum += SegmentDuration_StimDecode(n, stimulation, channel, segment);
  }
  // The times are summed before the one conversion, so rounding errors of single segments do not
  // add up.
  return Samples(sum, SI(stimulation));
}

// The most points among the sweep's channels. The linked channel supplies the timing, while the
// channel itself supplies its compression.
int32_t SweepPoints_72(int32_t n, void* stimulation) {
  int32_t most = 0;
  for (int32_t c = 1; c <= Children(stimulation); ++c) {
    void* channel = Get_Tree(stimulation, c);
    void* link = Child(stimulation, Chan(channel)->LinkChannel);
    if (!link) break;
    const int32_t points = ChannelPoints_StimDecode(n, stimulation, link, channel);
    if (points > most) most = points;
  }
  return most;
}

// A channel's stored part can change from sweep to sweep with its own durations, and, when
// the data start at a segment of the first channel, with the durations that place it.
bool VariableStoredDuration(void* stimulation, void* channel) {
  if (VariableChannelDuration_56(stimulation, channel)) return true;
  return stimulation && Stim(stimulation)->DataStartSegment > 0 &&
         VariableChannelDuration_56(stimulation, Child(stimulation, 1));
}

// The last sweep a form looks at: all sweeps when a duration can vary, else sweep 1 alone.
int32_t LastSweep(void* stimulation, bool variable) {
  // Gives 0 when there are no sweeps, so that the maximum over them is 0 too.
  const int32_t sweeps = Sweeps(stimulation);
  return variable ? sweeps : (sweeps >= 1 ? 1 : 0);
}

template <typename F>
double MaxOverSweeps(int32_t last, F value) {
  // Starting at 0 makes 0 the result for an empty range and the floor for negative values; a NaN
  // fails the comparison and is passed over.
  double most = 0;
  for (int32_t n = 1; n <= last; ++n) {
    const double v = value(n);
    if (v > most) most = v;
  }
  return most;
}

template <typename F>
double MaxOverChannels(void* stimulation, F value) {
  double most = 0;
  for (int32_t c = 1; c <= Children(stimulation); ++c) {
    const double v = value(Get_Tree(stimulation, c));
    if (v > most) most = v;
  }
  return most;
}

}  // namespace

double DataDelay_StimDecode(int32_t n, void* stimulation, double& conditioning) {
  conditioning = 0;
  if (!stimulation) return 0;
  const Stimulation* st = Stim(stimulation);
  void* first = Child(stimulation, 1);
  // Without a data start segment the data begin with the sweep. The segment number refers to the
  // first channel, which therefore sets the delay for the whole stimulation.
  if (st->DataStartSegment <= 0 || !first) return 0;
  double start = 0, duration = 0, before = 0, after = 0;
  GetSegmentTimes_63(n, stimulation, first, st->DataStartSegment, 0, start, duration, before,
                     after);
  // With x at the sweep start every conditioning segment before segment k lies after x.
  conditioning = before + after;
  // The start time is an offset into the data start segment: with segments of 10 and 20 before it
  // and an offset of 5, the delay is 35.
  const double delay = start + st->DataStartTime;
  // Shorter than one sample, the data start with the sweep. The comparison allows for the
  // rounding of summed durations: a delay of one sample made of stepped durations can come out
  // a hair below the sample interval, and cutting it dropped the first segment into the data.
  return delay < st->SampleInterval * (1 - 1e-9) ? 0 : delay;
}

int32_t DelaySamples_StimDecode(int32_t n, void* stimulation) {
  double conditioning = 0;
  return Samples(DataDelay_StimDecode(n, stimulation, conditioning), SI(stimulation));
}

int32_t MaxDelaySamples_StimDecode(void* stimulation) {
  int32_t most = 0;
  // Looks at every sweep, since durations before the data start can change from one to the next.
  for (int32_t n = 1; n <= Sweeps(stimulation); ++n) {
    const int32_t v = DelaySamples_StimDecode(n, stimulation);
    if (v > most) most = v;
  }
  return most;
}

void SegmentSamples_StimDecode(int32_t n, void* stimulation, void* channel, int32_t k,
                               int32_t& firstSample, int32_t& count) {
  // Counts samples from the data start for stored and unstored segments alike, so conditioning
  // segments take up positions here, unlike in SegmentPoints_StimDecode.
  firstSample = count = 0;
  if (!stimulation || !channel) return;
  double sum = 0;
  for (int32_t i = 1; i < k; ++i) {
    void* segment = Child(channel, i);
    if (!segment) return;
    if (SegmentInTemplate_StimDecode(n, stimulation, segment))
      sum += SegmentDuration_StimDecode(n, stimulation, channel, segment);
  }
  void* segment = Child(channel, k);
  if (!segment) return;
  const double d = SegmentInTemplate_StimDecode(n, stimulation, segment)
                       ? SegmentDuration_StimDecode(n, stimulation, channel, segment)
                       : 0;
  double conditioning = 0;
  const double delay = DataDelay_StimDecode(n, stimulation, conditioning);
  const double si = SI(stimulation);
  firstSample = Samples(sum - delay, si);
  count = Samples(d, si);
  // A segment that starts before the data is cut at the front: first sample -5 with count 20
  // becomes first sample 0 with count 15. If it also ends before the data, the count is 0.
  if (firstSample < 0) {
    count += firstSample;
    firstSample = 0;
    if (count < 0) count = 0;
  }
}

int32_t SegmentPoints_StimDecode(int32_t n, void* stimulation, void* channel, double spacing,
                                 int32_t k, int32_t& pointsBefore, int32_t& points) {
  double before = 0, p = 0;
  void* reached = nullptr;
  // The limit is the largest integer, so no segment is reported as reached and all segments up to
  // k are counted.
  GetSegmentPoints_61(n, stimulation, channel, spacing, k, std::numeric_limits<int32_t>::max(),
                      before, p, reached);
  pointsBefore = Nearest(before);
  points = Nearest(p);
  return points;
}

int32_t SegmentLength_StimDecode(int32_t n, void* stimulation, void* channel, double spacing,
                                 int32_t k, int32_t& startPoint, double& duration) {
  double start = 0;
  GetSegmentLength_66(n, stimulation, channel, k, start, duration);
  // The start goes back twice, in the parameter and as the return value; a spacing that is not
  // positive gives 0.
  startPoint = spacing > 0 ? qm::SampleIndex(start / spacing, qm::SampleRounding::Nearest) : 0;
  return startPoint;
}

int32_t ChannelPoints_StimDecode(int32_t n, void* stimulation, void* daChannel,
                                 void* adChannel) {
  if (!stimulation || !daChannel || !adChannel) return 0;
  const int32_t compression = Chan(adChannel)->CompressionFactor;
  // Compression widens the spacing of the stored points; a factor of 0 or 1 means none. With
  // factor 4, a stored time of 1000 sample intervals gives 250 points.
  const double spacing = SI(stimulation) * (compression > 1 ? compression : 1);
  // The stored time is summed first and divided once, as the search for the segment of a
  // point does: divided apart, a stored part ending on half a compressed point could round to
  // a count whose last point has no segment, or to one point short of the points that have.
  double before = 0, points = 0;
  void* reached = nullptr;
  // With a spacing of 1.0 the two results are times, not counts; the division by the real spacing
  // follows.
  GetSegmentPoints_61(n, stimulation, daChannel, 1.0, Children(daChannel),
                      std::numeric_limits<int32_t>::max(), before, points, reached);
  const int32_t count = Nearest((before + points) / spacing);
  // A ROI trace of the camera holds one point per camera cycle: the camera's start segment,
  // counted in the channel's stored time, makes no point of its own.
  const Channel* ad = Chan(adChannel);
  const int32_t cycles = Chan(daChannel)->CyclesPerSweep;
  if (ad->AdcMode == 4 && ad->AdcChannel >= 31 && ad->AdcChannel <= 60 && cycles > 0)
    return std::min(count, cycles);
  return count;
}

double SweepLength_StimDecode(int32_t n, void* stimulation) {
  // The longest channel sets the length of the sweep. Continuous segments are included, while
  // ChannelWidth_StimDecode leaves them out.
  return MaxOverChannels(stimulation,
                         [&](void* c) { return ChannelLength_67(n, stimulation, c, true); });
}

double ChannelWidth_StimDecode(int32_t n, void* stimulation, void* channel) {
  if (!stimulation || !channel) return 0;
  return ChannelLength_67(n, stimulation, channel, false);
}

double SweepTemplateLength_StimDecode(int32_t n, void* stimulation) {
  return MaxOverChannels(stimulation, [&](void* c) {
    return ChannelTemplateLength_64(n, stimulation, c, true, false);
  });
}

int32_t SweepTemplatePoints_StimDecode(int32_t n, void* stimulation) {
  return Samples(SweepTemplateLength_StimDecode(n, stimulation), SI(stimulation));
}

int32_t TotalSweepSamples_StimDecode(int32_t n, void* stimulation) {
  // Counts everything that is played, continuous segments included, whereas
  // SweepTemplateLength_StimDecode excludes them.
  const double length = MaxOverChannels(stimulation, [&](void* c) {
    return ChannelTemplateLength_64(n, stimulation, c, true, true);
  });
  return Samples(length, SI(stimulation));
}

int32_t TotalSeriesSamples_StimDecode(void* stimulation) {
  int32_t most = 0;
  for (int32_t n = 1; n <= Sweeps(stimulation); ++n) {
    const int32_t v = TotalSweepSamples_StimDecode(n, stimulation);
    if (v > most) most = v;
  }
  return most;
}

double TotalSeriesDuration_StimDecode(void* stimulation) {
  if (!stimulation) return 0;
  const int32_t sweeps = Sweeps(stimulation);
  double sum = 0;
  // Adds the sweeps one by one because their lengths can differ, then the pauses between them, one
  // fewer than the sweeps: three sweeps of 0.1 with an interval of 1 give 2.3.
  for (int32_t n = 1; n <= sweeps; ++n) sum += SweepTemplateLength_StimDecode(n, stimulation);
  if (sweeps > 1) sum += Stim(stimulation)->SweepInterval * (sweeps - 1);
  return sum;
}

double MinSweepInterval_StimDecode(void* stimulation) {
  if (!stimulation) return 0;
  const int32_t sweeps = Sweeps(stimulation);
  // The last sweep has no successor that must wait for it, so it is left out; a single sweep still
  // counts itself.
  const int32_t last = sweeps <= 1 ? 1 : sweeps - 1;
  int32_t most = 0;
  for (int32_t n = 1; n <= last; ++n) {
    const int32_t v = TotalSweepSamples_StimDecode(n, stimulation);
    if (v > most) most = v;
  }
  // Multiplying the sample count back gives a time that is a whole number of sample intervals.
  return SI(stimulation) * most;
}

int32_t MaxCondPoints_StimDecode(int32_t n, void* stimulation) {
  int32_t most = 0;
  for (int32_t c = 1; c <= Children(stimulation); ++c) {
    const int32_t v = CondPoints_65(n, stimulation, Get_Tree(stimulation, c));
    if (v > most) most = v;
  }
  return most;
}

double PGF_CartoonLength_StimDecode(void* stimulation) {
  return MaxOverChannels(stimulation, [&](void* c) {
    // Counts the segments that are not marked as unstored, in whichever sweep they play, so
    // first-sweep and last-sweep segments take up width in each sweep considered.
    return MaxOverSweeps(LastSweep(stimulation, VariableChannelDuration_56(stimulation, c)),
                         [&](int32_t n) {
                           return ChannelTemplateLength_64(n, stimulation, c, false, false);
                         });
  });
}

double PageWidth_StimDecode(void* stimulation) {
  return MaxOverChannels(stimulation, [&](void* c) {
    // Tests for variation of the stored part, not just of the channel's own durations, because the
    // data delay can also move with the first channel.
    return MaxOverSweeps(LastSweep(stimulation, VariableStoredDuration(stimulation, c)),
                         [&](int32_t n) { return ChannelLength_67(n, stimulation, c, false); });
  });
}

double DefPageWidth_StimDecode(void* stimulation) {
  if (!stimulation) return 1;
  double compression = 1;
  for (int32_t c = 1; c <= Children(stimulation); ++c) {
    const int32_t f = Chan(Get_Tree(stimulation, c))->CompressionFactor;
    if (f > compression) compression = f;
  }
  // The page must hold at least one point of the most compressed channel. Compression 40 at an
  // interval of 0.00005 needs 2, so the width becomes 10, the next of the listed steps; beyond
  // 1000 it is 10000.
  const double needed = compression * SI(stimulation) * 1000;
  for (double width : {1.0, 10.0, 100.0, 1000.0})
    if (width >= needed) return width;
  return 10000;
}

double SampleIntervalToBandwidth_StimDecode(double a, double b) {
  // For a fixed b the formula is its own inverse, which is why both directions share it: a =
  // 0.00002 and b = 5 give 10000, and 10000 with 5 leads back. A product of zero gives 0 instead
  // of a division by zero.
  return a * b != 0 ? 1 / (a * b) : 0;
}

double BandwidthToSampleInterval_StimDecode(double a, double b) {
  return a * b != 0 ? 1 / (a * b) : 0;
}

double MaxChannelTemplateLength_StimDecode(void* stimulation, void* channel) {
  if (!stimulation || !channel) return 0;
  return MaxOverSweeps(LastSweep(stimulation, VariableChannelDuration_56(stimulation, channel)),
                       [&](int32_t n) {
                         return ChannelTemplateLength_64(n, stimulation, channel, true, false);
                       });
}

double MinChannelTemplateLength_StimDecode(void* stimulation, void* channel) {
  if (!stimulation || !channel) return 0;
  const int32_t last = LastSweep(stimulation, VariableChannelDuration_56(stimulation, channel));
  // Without sweeps the search would leave its start value, the largest double, so 0 is returned
  // instead.
  if (last < 1) return 0;
  double least = DBL_MAX;
  for (int32_t n = 1; n <= last; ++n) {
    const double v = ChannelTemplateLength_64(n, stimulation, channel, true, false);
    if (v < least) least = v;
  }
  return least;
}

int32_t MaxChannelTemplatePoints_StimDecode(void* stimulation, void* channel) {
  return Samples(MaxChannelTemplateLength_StimDecode(stimulation, channel), SI(stimulation));
}

int32_t MinChannelTemplatePoints_StimDecode(void* stimulation, void* channel) {
  return Samples(MinChannelTemplateLength_StimDecode(stimulation, channel), SI(stimulation));
}

double MaxSweepTemplateLength_StimDecode(void* stimulation) {
  return MaxOverChannels(stimulation, [&](void* c) {
    return MaxChannelTemplateLength_StimDecode(stimulation, c);
  });
}

double MinSweepTemplateLength_StimDecode(void* stimulation) {
  const int32_t channels = Children(stimulation);
  // Guards the start value in the same way when there are no channels.
  if (channels == 0) return 0;
  double least = DBL_MAX;
  for (int32_t c = 1; c <= channels; ++c) {
    const double v = MinChannelTemplateLength_StimDecode(stimulation, Get_Tree(stimulation, c));
    if (v < least) least = v;
  }
  return least;
}

int32_t MaxSweepTemplatePoints_StimDecode(void* stimulation) {
  return Samples(MaxSweepTemplateLength_StimDecode(stimulation), SI(stimulation));
}

int32_t MinSweepTemplatePoints_StimDecode(void* stimulation) {
  return Samples(MinSweepTemplateLength_StimDecode(stimulation), SI(stimulation));
}

int32_t MaxChannelPoints_StimDecode(void* stimulation, void* channel, void* adChannel) {
  if (!stimulation || !channel) return 0;
  // The counts pass through double, which holds every 32-bit integer exactly, so the cast back
  // loses nothing.
  return int32_t(MaxOverSweeps(
      LastSweep(stimulation, VariableStoredDuration(stimulation, channel)),
      [&](int32_t n) { return ChannelPoints_StimDecode(n, stimulation, channel, adChannel); }));
}

int32_t MaxSweepPoints_StimDecode(void* stimulation) {
  return int32_t(MaxOverSweeps(LastSweep(stimulation, VariableSweepDuration_57(stimulation)),
                               [&](int32_t n) { return SweepPoints_72(n, stimulation); }));
}

double MaxSweepLength_StimDecode(void* stimulation) {
  return MaxOverSweeps(LastSweep(stimulation, VariableSweepDuration_57(stimulation)),
                       [&](int32_t n) { return SweepLength_StimDecode(n, stimulation); });
}

// ---- ranges, the stimulus at a data point, and channel sources ------------------------------

void* GetTraceADSource_StimDecode(const TraceRecord& trace, void* stimulation) {
  return Child(stimulation, trace.AdcChannel);
}

void* GetTraceDASource_StimDecode(const TraceRecord& trace, void* stimulation) {
  void* channel = Child(stimulation, trace.DAChannel);
  // For lock-in and chirp traces the named channel is not the source itself but links to it, so
  // one more link is followed. A link to no existing channel gives nil.
  if (channel &&
      (qm::TraceExtensions.isLockInTrace(trace) || qm::TraceExtensions.isChirpTrace(trace)))
    channel = Child(stimulation, Chan(channel)->LinkChannel);
  return channel;
}

void* GetChannelDASource_StimDecode(void* channel, void* stimulation) {
  if (!channel) return nullptr;
  void* source = Child(stimulation, Chan(channel)->LinkChannel);
  // The extra step starts from the linked channel, but the kind is asked of the channel passed in.
  if (source && (qm::ChannelExtensions.isLockInChannel(channel) ||
                 qm::ChannelExtensions.isChirpChannel(channel)))
    source = Child(stimulation, Chan(source)->LinkChannel);
  return source;
}

void* GetChannelTimeSource_StimDecode(void* channel) {
  if (!channel) return nullptr;
  // A channel with its own timing is its own source; otherwise the first channel of the same
  // stimulation is, or the channel itself when it has no such sibling.
  if (Chan(channel)->OwnSegTime) return channel;
  void* first = Child(GetParent_Tree(channel), 1);
  return first ? first : channel;
}

namespace {

double MinR_55(double a, double b) { return a < b ? a : b; }
double MaxR_54(double a, double b) { return b > a ? b : a; }

// A segment's value changes over the sweeps: the range forms then look at every sweep.
bool VoltageVaries(const Segment* s) {
  return !HoldingSourced(s) && (s->DeltaVFactor != 1 || s->DeltaVIncrement != 0);
}

void GetScanrate_60(void* stimulation, void* channel, int32_t k, int32_t n, double holding,
                    double& minimum, double& maximum) {
  void* segment = Child(channel, k);
  const double d = SegmentDuration_StimDecode(n, stimulation, channel, segment);
  const double v = SegmentVoltage_StimDecode(n, stimulation, channel, segment, holding);
  double start = 0;
  // A ramp starts where the previous segment ends; the first one starts from the holding in force
  // in that sweep.
  if (k == 1) {
    start = ChannelHolding_StimDecode(n, stimulation, channel, holding);
  } else {
    void* previous = Child(channel, k - 1);
    if (!previous) return;
    start = SegmentVoltage_StimDecode(n, stimulation, channel, previous, holding);
  }
  // A ramp without duration has no slope and leaves the range as it is.
  if (d > 0) {
    const double slope = (v - start) / d;
    minimum = MinR_55(minimum, slope);
    maximum = MaxR_54(maximum, slope);
  }
}

}  // namespace

void GetVoltRange_StimDecode(void* stimulation, void* channel, double holding, double& minimum,
                             double& maximum) {
  if (!stimulation || !channel) return;
  const Channel* c = Chan(channel);
  const int32_t sweeps = Sweeps(stimulation);
  // The channel rests at its holding before the first segment, so the range starts there. On the
  // nil return above, the caller's values stay untouched.
  minimum = maximum = ChannelHolding_StimDecode(1, stimulation, channel, holding);
  double above = 0, below = 0;
  bool sine = false, chirp = false;
  for (int32_t k = 1; k <= Children(channel); ++k) {
    void* segment = Get_Tree(channel, k);
    Segment* s = Seg(segment);
    // A square wave turns over with the direction of its voltage step, which toggling and
    // negative factors change from sweep to sweep even where its level stays.
    const bool square = s->Class == SegmentClass::Square;
    // Sweep 1 is enough when the level is the same in all sweeps; a chained holding moves it even
    // without increments.
    const int32_t last = (c->SetLastSegAmpl || VoltageVaries(s) || square) ? sweeps : 1;
    for (int32_t n = 1; n <= last; ++n) {
      const double v = SegmentVoltage_StimDecode(n, stimulation, channel, segment, holding);
      minimum = MinR_55(minimum, v);
      maximum = MaxR_54(maximum, v);
      if (s->Class == SegmentClass::Chirp) chirp = true;
      if (s->Class == SegmentClass::Sine) sine = true;
      if (s->Class != SegmentClass::Square) continue;
      const double cycle = qm::ChannelExtensions.squareCycleDuration(channel, s->Duration);
      if (cycle <= 0) continue;
      const double cycles = Nearest(s->Duration / cycle);
      const double positive = qm::ChannelExtensions.squarePosAmplitude(channel);
      const double negative = qm::ChannelExtensions.squareNegAmplitude(channel);
      // A negative factor turns the wave over in every other sweep, so both directions are tried
      // when there is more than one sweep.
      const int32_t signs = (s->DeltaVFactor < 0 && sweeps > 1) ? 2 : 1;
      double low = 0;
      for (int32_t j = 1; j <= signs; ++j) {
        // Each cycle shifts the wave by the square increment; the drift is the total shift over
        // the segment, in the direction of sweep j.
        const double drift = cycles * c->SquareIncrement *
                             SegmentBaseSign_StimDecode(j, stimulation, segment);
        if (drift >= 0) {
          above = MaxR_54(above, positive + drift);
          low = negative;
        } else {
          above = MaxR_54(above, positive);
          low = negative + drift;
        }
        below = MinR_55(below, low);
        minimum = MinR_55(minimum, v - std::fabs(below));
        maximum = MaxR_54(maximum, v + std::fabs(above));
      }
      // Its two levels in this sweep's direction, and where the steps of the cycles this
      // sweep's duration holds take them.
      const double sign = SegmentBaseSign_StimDecode(n, stimulation, segment);
      const double played = SegmentDuration_StimDecode(n, stimulation, channel, segment);
      // Durations that grow over the sweeps can hold more cycles than the segment's base duration,
      // so the larger count is taken.
      const double steps = MaxR_54(cycles, double(Nearest(played / cycle)));
      const double drift = steps * c->SquareIncrement * sign;
      // Checks each level at the first cycle and after the whole drift; as the shift is linear,
      // the cycles between lie within these two.
      for (double level : {v + sign * positive, v + sign * negative}) {
        minimum = MinR_55(minimum, MinR_55(level, level + drift));
        maximum = MaxR_54(maximum, MaxR_54(level, level + drift));
      }
    }
  }
  // The oscillation is added to the finished range and not to its own segment, so the result can
  // be wider than what is played: -20 to 30 with a sine of amplitude 10 becomes -30 to 40.
  if (sine || chirp) {
    if (sine) {
      above = qm::ChannelExtensions.sineAmplitude(channel);
      below = -above;
    }
    if (chirp) {
      const double a = std::fabs(qm::ChannelExtensions.chirpAmplitude(channel));
      above = MaxR_54(above, a);
      below = MinR_55(below, -a);
    }
    maximum = MaxR_54(maximum, maximum + above);
    minimum = MinR_55(minimum, minimum + below);
  }
  // With a chained holding, the last sweep can start from a level that differs from that of the
  // first.
  const double end = ChannelHolding_StimDecode(sweeps, stimulation, channel, holding);
  minimum = MinR_55(minimum, end);
  maximum = MaxR_54(maximum, end);
}

void GetScanrateRange_StimDecode(void* stimulation, void* channel, double holding,
                                 double& minimum, double& maximum) {
  // The extremes start the wrong way round so that the first slope found replaces both.
  minimum = DBL_MAX;
  maximum = -DBL_MAX;
  bool ramps = false;
  if (stimulation && channel) {
    const int32_t sweeps = Sweeps(stimulation);
    for (int32_t k = 1; k <= Children(channel); ++k) {
      const Segment* s = Seg(Get_Tree(channel, k));
      if (s->Class != SegmentClass::Ramp) continue;
      ramps = true;
      const int32_t last = (Chan(channel)->SetLastSegAmpl || VoltageVaries(s)) ? sweeps : 1;
      for (int32_t n = 1; n <= last; ++n)
        GetScanrate_60(stimulation, channel, k, n, holding, minimum, maximum);
    }
  }
  // Ramps of no duration leave the extremes untouched: they give no slope either.
  if (!ramps || minimum > maximum) minimum = maximum = 0;
}

void GetLeakRange_StimDecode(void* stimulation, void* channel, double& minimum,
                             double& maximum) {
  if (!stimulation || !channel) return;
  const Channel* c = Chan(channel);
  const int32_t sweeps = Sweeps(stimulation);
  // Starts inverted, so that after the loop hi below lo shows that no segment had a voltage of its
  // own.
  double hi = -DBL_MAX, lo = DBL_MAX;
  for (int32_t k = 1; k <= Children(channel); ++k) {
    void* segment = Get_Tree(channel, k);
    const Segment* s = Seg(segment);
    if (HoldingSourced(s)) continue;
    const int32_t last = VoltageVaries(s) ? sweeps : 1;
    for (int32_t n = 1; n <= last; ++n) {
      const double v = SegmentVoltage_StimDecode(n, stimulation, channel, segment, c->Holding);
      hi = MaxR_54(hi, v);
      lo = MinR_55(lo, v);
    }
  }
  // A channel whose segments all follow the holding gives leak pulses of no size.
  if (hi < lo) hi = lo = c->Holding;
  // In mode 1 the leak holding is relative to the channel's holding, otherwise it is absolute.
  const double leakHolding = c->LeakHoldMode == 1 ? c->Holding + c->LeakHold : c->LeakHold;
  // Leak pulses are scaled copies of the distance from the holding. Holding -80, highest level 20,
  // lowest -80 and size 0.25 give up 25 and down 0; around a leak holding of -100 the range is
  // -100 to -75.
  double up = (hi - c->Holding) * c->LeakSize;
  double down = (lo - c->Holding) * c->LeakSize;
  // A negative leak size turns the pulses over: the highest level becomes the lowest.
  if (up < down) std::swap(up, down);
  // Alternating pulses also appear with the opposite sign, so the range becomes symmetric about
  // the leak holding: 25 and 0 turn into 25 and -25. A single leak pulse has nothing to alternate
  // with.
  if (c->LeakAlternate && Stim(stimulation)->NumberLeaks > 1) {
    up = MaxR_54(up, -down);
    down = MinR_55(down, -up);
  }
  maximum = up + leakHolding;
  minimum = down + leakHolding;
}

bool IndexToAmplitude_StimDecode(const TraceRecord* trace, void* stimulation, int32_t n,
                                 int32_t index, double& amplitude, char* unit, int high) {
  // Set before the checks, so a caller who ignores a false result gets NaN and not a plausible
  // number, together with an empty unit.
  amplitude = std::numeric_limits<double>::quiet_NaN();
  if (unit && high >= 0) unit[0] = 0;
  if (!trace || index < 0) return false;
  void* source = GetTraceDASource_StimDecode(*trace, stimulation);
  if (!source || Chan(source)->DacMode == 0) return false;
  const Channel* c = Chan(source);
  const double s = trace->XInterval;
  double before = 0, points = 0;
  void* segment = nullptr;
  // The point index serves as the limit, so the segment reported as reached is the one that holds
  // the point. An index past the stored data reaches none, and the function returns false.
  GetSegmentPoints_61(n, stimulation, source, s, Children(source), index, before, points,
                      segment);
  if (!segment) return false;
  Segment* seg = Seg(segment);
  double v = SegmentVoltage_StimDecode(n, stimulation, source, segment, c->Holding);
  const SegmentClass kind = seg->Class;
  // For the other classes the segment voltage is returned as it stands.
  if (kind == SegmentClass::Ramp || kind == SegmentClass::Sine || kind == SegmentClass::Square) {
    const double d = SegmentDuration_StimDecode(n, stimulation, source, segment);
    // The time within the segment is measured back from its end, because the delay may have cut
    // off its beginning. With spacing 1, duration 20 and 15 points kept, index 0 lies at time 5.
    const double t = d - s * (before + points - index);
    if (kind == SegmentClass::Square) {
      const int32_t period = Nearest(qm::ChannelExtensions.squareCycleDuration(source, d) / s);
      if (period > 0) {
        // The cycle and the place within it come from one count of samples: counted apart, a
        // time a hair short of a whole cycle put the cycle's first point into the cycle before.
        const int32_t steps = Nearest(t / s);
        // Rounds the cycle down for negative counts as well, where plain integer division rounds
        // toward zero: step -1 with period 10 is cycle -1, phase 9.
        const int32_t cycle = steps >= 0 ? steps / period : -((-steps + period - 1) / period);
        int32_t phase = steps % period;
        if (phase < 0) phase += period;
        const double sign = SegmentBaseSign_StimDecode(n, stimulation, segment);
        // The first part of each cycle has the positive level: with period 10 and a factor of 0.5
        // these are phases 0 to 4. A duration factor of 1 or more leaves no negative part.
        const bool positive =
            c->SquareDurFactor >= 1 ||
            phase < Nearest(period * qm::ChannelExtensions.durationFactor(source));
        // Adds the drift of the cycles passed and the level of this half, both in the sweep's
        // direction: cycle 2 with increment 5 and positive amplitude 20 adds 30, or -30 in an
        // inverted sweep.
        v += cycle * sign * c->SquareIncrement +
             sign * (positive ? qm::ChannelExtensions.squarePosAmplitude(source)
                              : qm::ChannelExtensions.squareNegAmplitude(source));
      }
    } else if (kind == SegmentClass::Sine) {
      const int32_t period = Nearest(qm::ChannelExtensions.sineCycleDuration(source, d) / s);
      if (period > 0) {
        // The phase is a whole number of samples within the cycle, so the wave starts at zero:
        // phase 25 of a period of 100 gives the full amplitude.
        int32_t phase = Nearest(t / s) % period;
        if (phase < 0) phase += period;
        v += qm::ChannelExtensions.sineAmplitude(source) *
             std::sin(phase * 6.283185307179585 / period);
      }
    } else {
      const int32_t k = PositionOf(source, segment);
      void* previous = k > 1 ? Child(source, k - 1) : nullptr;
      const double start =
          previous ? SegmentVoltage_StimDecode(n, stimulation, source, previous, c->Holding)
                   : ChannelHolding_StimDecode(n, stimulation, source, c->Holding);
      // Interpolates from the end of the previous segment to this one's voltage; a ramp of no
      // duration keeps its end value.
      if (d > 0) v = start + (t / d) * (v - start);
    }
  }
  amplitude = VoltageToAmplitude_74(source, v);
  if (unit && high >= 0) {
    int32_t i = 0;
    // Stops one place before the last index, which the closing zero needs, and also at the size of
    // the unit field, which may be filled without a zero.
    for (; i < high && i < int32_t(sizeof c->DacUnit) && c->DacUnit[i]; ++i) unit[i] = c->DacUnit[i];
    unit[i] = 0;
  }
  return true;
}
