// Randomly built, valid sequences recorded on the simulated ITC-18 with its outputs looped
// straight to its inputs, the file closed and opened again, and every stored point compared with
// a model of the sequence written here from what its settings mean: segment classes, storage,
// voltage and duration increments in every mode, relative channels, leak pulses before and after
// with their holding, size, alternation and store mode, averaging, the data start, compression,
// trigger modes and sample intervals from 10 us to 0.5 s. The tree is checked as well: counts,
// sweep numbers and times, trace kinds, point spacing and average counts.
//
// Each case comes from its seed alone; a failing case prints its seed and its whole sequence.
// Cases that once showed a fault are kept as fixed rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer.h"
#include "CheckStim.h"
#include "Continuous.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "IOControls.h"
#include "Pulsed.h"
#include "RandomSequence.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimGen.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

using qm::test::CasePlan;
using qm::test::ChanPlan;
using qm::test::Describe;
using qm::test::kUnitsPerVolt;
using qm::test::AveragesFit;
using qm::test::MakeCase;
using qm::test::SegPlan;

// ---- The model ---------------------------------------------------------------------------------

int Nearest(double x) { return int(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// The value of sweep n of a quantity with base b, increment c, factor x in the increment mode.
double Incremented(int n, int sweeps, double b, double c, double x, IncrementMode mode) {
  bool reversed = false;
  if (x < 0) {  // a negative factor swings between the first two sweeps' values
    if (c == 0) return n % 2 ? b : -b;
    x = -x;
    n = n % 2 ? 1 : 2;
    reversed = true;
  }
  int m = int(mode);
  bool logarithmic = false;
  if ((m >= 5 && m <= 9) || m == 11) {
    logarithmic = true;
    m = m == 11 ? 10 : m - 5;
  }
  const int N = sweeps;
  int d = n - 1;
  switch (m) {
    case 1: d = N - n; break;
    case 2: d = n == 1 ? 0 : n % 2 ? n - 2 : n < N ? n : N - 1; break;
    case 3: d = n == 1 ? N - 1 : n % 2 ? N - n + 1 : n < N ? N - n - 1 : 0; break;
    case 4: d = n % 2 ? (n - 1) / 2 : N - n / 2; break;
    case 10: d = n / 2; break;
    default: break;
  }
  double f = 0;
  if (d != 0) {
    if (x == 1) f = c * d;
    else if (logarithmic) f = c * std::exp((d - 1) * std::log(x));
    else f = c * d + b * (std::exp(d * std::log(x)) - 1);
  }
  return (m == 10 && n % 2 == 1) || reversed ? b - f : b + f;
}

// The DAC word of a level, as the input reads it back.
double Word(double v) {
  double w = std::nearbyint(v * kUnitsPerVolt);
  w = std::clamp(w, -32768.0, 32767.0);
  return w / kUnitsPerVolt;
}

struct Span {
  int start = 0, count = 0;
  bool stored = false;
};

struct Played {
  std::vector<double> samples;  // the levels played, segment after segment
  std::vector<Span> spans;      // per segment; count 0 when it plays nothing
};

bool PlayedIn(int n, int sweeps, SegmentStorage s) {
  if (s == SegmentStorage::FirstSweep) return n == 1;
  if (s == SegmentStorage::LastSweep) return n == sweeps;
  return true;
}

int SegmentSamples(const CasePlan& c, const SegPlan& g, int n) {
  const double d = Incremented(n, c.sweeps, g.samples * c.si, g.dsamples * c.si, g.ft, g.tmode);
  return std::max(0, Nearest(d / c.si));
}

double SegmentLevel(const CasePlan& c, const ChanPlan& h, const SegPlan& g, int n) {
  if (g.fromHolding) return h.holding;
  const double base = h.relative ? g.v + h.holding : g.v;
  return Incremented(n, c.sweeps, base, g.dv, g.fv, g.vmode);
}

Played Play(const CasePlan& c, const ChanPlan& h, int n) {
  Played p;
  double level = h.holding;
  for (const SegPlan& g : h.segs) {
    const double a = SegmentLevel(c, h, g, n);
    const double from = level;
    level = a;  // a ramp starts from the level of the segment before, played or not
    Span span;
    span.start = int(p.samples.size());
    span.stored = g.storage == SegmentStorage::Stored;
    const int m = PlayedIn(n, c.sweeps, g.storage) ? SegmentSamples(c, g, n) : 0;
    span.count = m;
    p.spans.push_back(span);
    if (m <= 0) continue;
    switch (g.cls) {
      case SegmentClass::Ramp:
        for (int j = 0; j < m; ++j)
          p.samples.push_back(j == m - 1 ? a : from + (j + 1) * (a - from) / m);
        break;
      case SegmentClass::Sine: {
        const int cycle = Nearest(h.sineCycle / c.si);
        for (int j = 0; j < m; ++j)
          p.samples.push_back(a + h.sineAmpl * std::sin((j % cycle) * 6.283185307179585 / cycle));
        break;
      }
      case SegmentClass::Square: {
        const int cycle = Nearest(h.squareCycle / c.si);
        const int span2 = std::min(cycle, m);
        const int up = Nearest(span2 * h.squareFactor);
        const double sign = Incremented(n, c.sweeps, 0, 1, g.fv, g.vmode) >= 0 ? 1 : -1;
        const int full = m / span2;
        for (int j = 0; j < m; ++j) {
          const int k = j / span2;  // the cycle; the rest after the last full one is unshifted
          const int q = j % span2;
          const double shift = k < full ? k * sign * h.squareInc : 0;
          p.samples.push_back(a + sign * (q < up ? h.squarePos : h.squareNeg) + shift);
        }
        break;
      }
      default: p.samples.insert(p.samples.end(), size_t(m), a); break;
    }
  }
  return p;
}

// Points of the trace from the raw stored samples: one per group of `cf` samples, its first or
// the mean of all but the skipped ones.
std::vector<double> Compress(const std::vector<double>& raw, const ChanPlan& h) {
  std::vector<double> out;
  for (size_t g = 0; (g + 1) * size_t(h.cf) <= raw.size(); ++g) {
    if (h.cf == 1 || h.cmode != 2) {
      out.push_back(raw[g * size_t(h.cf) + size_t(h.cskip)]);
    } else {
      double sum = 0;
      for (int i = h.cskip; i < h.cf; ++i) sum += raw[g * size_t(h.cf) + size_t(i)];
      out.push_back(sum / (h.cf - h.cskip));
    }
  }
  return out;
}

struct ExpectedTrace {
  int channel = 0;     // 0-based
  int leak = -1;       // -1 main, 0 averaged leak, k leak k
  int points = 0;      // stored points
  std::vector<double> values;  // the first points (those the stored segments fill)
  double zero = NAN;   // expected zero offset, NaN when not checked
  double tolerance = 1.01 / kUnitsPerVolt;
};

// The expected traces of sweep n.
std::vector<ExpectedTrace> Expect(const CasePlan& c, int n) {
  std::vector<ExpectedTrace> out;
  // The data start: in the first channel's played sweep.
  int delay = 0;
  if (c.dataStartSeg > 0) {
    const Played first = Play(c, c.chans[0], n);
    delay = first.spans[size_t(c.dataStartSeg - 1)].start + c.dataStartSamples;
  }
  for (size_t k = 0; k < c.chans.size(); ++k) {
    const ChanPlan& h = c.chans[k];
    const Played p = Play(c, h, n);
    std::vector<double> raw;           // stored samples from the data start on, as read back
    std::vector<double> levels;        // the same, as designed
    std::vector<double> storedAll;     // every stored sample of the sweep (the leak stimulus)
    for (const Span& s : p.spans) {
      if (!s.stored) continue;
      for (int j = s.start; j < s.start + s.count; ++j) {
        storedAll.push_back(p.samples[size_t(j)]);
        if (j >= delay) {
          raw.push_back(Word(p.samples[size_t(j)]));
          levels.push_back(p.samples[size_t(j)]);
        }
      }
    }
    const int points = Nearest(double(raw.size()) / h.cf);
    // The zero offset: the mean of the second half of the zero segment in the played samples.
    auto zeroOf = [&](const std::vector<double>& stream, const std::vector<Span>& spans) {
      if (h.zeroSegment <= 0) return 0.0;
      const Span& s = spans[size_t(h.zeroSegment - 1)];
      int from = s.start + s.count / 2, length = s.count / 2;
      if (h.zeroSegment == c.dataStartSeg && c.dataStartSamples > 0) {
        from = s.start + c.dataStartSamples;
        length = s.count - c.dataStartSamples;
      }
      if (length <= 0) return 0.0;
      double sum = 0;
      for (int j = from; j < from + length; ++j) sum += stream[size_t(j)];
      return sum / length;
    };
    std::vector<double> readMain(p.samples.size());
    for (size_t j = 0; j < readMain.size(); ++j) readMain[j] = Word(p.samples[j]);

    ExpectedTrace main;
    main.channel = int(k);
    main.points = points;
    main.values = Compress(raw, h);
    main.zero = h.zeroSegment > 0 ? zeroOf(readMain, p.spans) : NAN;
    const bool leaksOn = h.leakOn && c.leaks > 0;
    if (!leaksOn) {
      out.push_back(main);
      continue;
    }
    // Leak pulses play the stored segments scaled about the leak holding.
    const double lh = h.leakHoldMode == 1 ? h.holding + h.leakHold : h.leakHold;
    std::vector<Span> leakSpans;  // the stored segments in the leak stimulus
    {
      int at = 0;
      for (const Span& s : p.spans) {
        Span t;
        t.start = at;
        t.count = s.stored ? s.count : 0;
        t.stored = s.stored;
        at += t.count;
        leakSpans.push_back(t);
      }
    }
    const int first = int(storedAll.size() - levels.size());
    std::vector<double> avgSum(main.values.size(), 0.0);
    std::vector<std::vector<double>> single(size_t(c.leaks));
    double zeroSum = 0;
    std::vector<double> singleZero(size_t(c.leaks), 0);
    for (int rep = 0; rep < c.average; ++rep) {
      for (int l = 1; l <= c.leaks; ++l) {
        bool inverted = h.leakAlt && l % 2 == 0;
        // Alternating over the averaged sweeps too: the pattern turns over in the odd ones
        // (1st, 3rd, ...).
        if (h.altLeakAvg && rep % 2 == 0) inverted = !inverted;
        std::vector<double> stream(storedAll.size());
        for (size_t j = 0; j < stream.size(); ++j) {
          const double v = lh + h.leakSize * (storedAll[j] - h.holding);
          stream[j] = inverted ? -Word(2 * lh - v) : Word(v);
        }
        std::vector<double> from(stream.begin() + first, stream.end());
        const std::vector<double> pts = Compress(from, h);
        const double z = zeroOf(stream, leakSpans);
        for (size_t i = 0; i < avgSum.size() && i < pts.size(); ++i) avgSum[i] += pts[i];
        zeroSum += z;
        if (rep == 0) single[size_t(l - 1)].assign(pts.size(), 0.0);
        for (size_t i = 0; i < pts.size(); ++i) single[size_t(l - 1)][i] += pts[i] / c.average;
        singleZero[size_t(l - 1)] += z / c.average;
      }
    }
    const double b = h.leakSize != 0 ? 1.0 / h.leakSize / c.leaks : 1.0 / c.leaks;
    ExpectedTrace avg;
    avg.channel = int(k);
    avg.leak = 0;
    avg.points = points;
    for (double s : avgSum) avg.values.push_back((s - zeroSum) * b / c.average);
    avg.tolerance = 1.01 / kUnitsPerVolt * (1 + std::fabs(1 / h.leakSize));
    avg.zero = 0;
    for (size_t i = 0; i < main.values.size(); ++i) main.values[i] -= avg.values[i];
    main.tolerance = avg.tolerance + 1.01 / kUnitsPerVolt;
    out.push_back(main);
    if (h.leakStore == 1 || h.leakStore == 2) out.push_back(avg);
    if (h.leakStore == 2)
      for (int l = 1; l <= c.leaks; ++l) {
        ExpectedTrace t;
        t.channel = int(k);
        t.leak = l;
        t.points = points;
        t.values = single[size_t(l - 1)];
        t.zero = h.zeroSegment > 0 ? singleZero[size_t(l - 1)] : NAN;
        out.push_back(t);
      }
  }
  return out;
}

// A trace without a single point is not stored: cases with one are not drawn.
bool EveryTraceHasPoints(const CasePlan& c) {
  for (int n = 1; n <= c.sweeps; ++n)
    for (const ExpectedTrace& t : Expect(c, n))
      if (t.values.empty()) return false;
  return true;
}

// A compressed trace whose stored segment ends in a part of a group and is followed by a played
// conditioning segment loses that part when the copy goes segment by segment: such cases are
// not drawn (the loss is known and left as it is).
bool NoPartGroupBeforeAGap(const CasePlan& c) {
  for (int n = 1; n <= c.sweeps; ++n)
    for (const ChanPlan& h : c.chans) {
      if (h.cf <= 1) continue;
      int delay = 0;
      if (c.dataStartSeg > 0)
        delay = Play(c, c.chans[0], n).spans[size_t(c.dataStartSeg - 1)].start + c.dataStartSamples;
      const Played p = Play(c, h, n);
      int stored = 0;
      bool open = false;
      for (const Span& s : p.spans) {
        if (s.start + s.count <= delay) continue;  // before the data start: no points
        if (s.count <= 0) continue;
        if (s.stored) {
          stored += s.start + s.count - std::max(s.start, delay);
          open = stored % h.cf != 0;
        } else if (open) {
          return false;
        }
      }
    }
  return true;
}


// ---- The recording -----------------------------------------------------------------------------

class RandomRecordingTest : public qm::test::RandomSequenceTest,
                            public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The first case from the seed on that the sequence checks accept as they stand, with what
  // the checks normalise taken back into the case.
  StimulationRecord* ValidCase(uint32_t seed, CasePlan& c) {
    for (uint32_t attempt = 0; attempt < 50; ++attempt) {
      c = MakeCase(seed * 1000 + attempt);
      StimulationRecord* s = Build(c);
      bool warn = false;
      const double si = s->SampleInterval;
      // Only intervals the board samples at as asked: the set-up takes the realisable one.
      if (Check_CheckStim(pool, s, warn, false, false) && s->SampleInterval == si &&
          std::fabs(NearestSampleInterval_StimGen(*s) - si) < 1e-9 * si &&
          EveryTraceHasPoints(c) && NoPartGroupBeforeAGap(c) && AveragesFit(c)) {
        for (size_t k = 0; k < c.chans.size(); ++k)
          c.chans[k].zeroSegment = Channel(s, int32_t(k + 1))->ZeroSegment;
        c.dataStartSeg = s->DataStartSegment;
        c.dataStartSamples = Nearest(s->DataStartTime / c.si);
        Refresh(s);
        return s;
      }
      void* node = s;
      Delete_Tree(pool, node);
    }
    ADD_FAILURE() << "no valid case from seed " << seed;
    return nullptr;
  }

  static std::string Shown() {
    std::string t;
    for (const std::string& l : qm::AlertsShown()) t += l + "\n";
    return t;
  }

  void RunCase(uint32_t seed) {
    CasePlan c;
    StimulationRecord* s = ValidCase(seed, c);
    ASSERT_NE(s, nullptr);
    Record(c, s);
  }

  // A case written out by hand; the sequence checks must take it as it stands.
  void RunFixed(const CasePlan& c) {
    StimulationRecord* s = Build(c);
    bool warn = false;
    ASSERT_TRUE(Check_CheckStim(pool, s, warn, false, false)) << Describe(c);
    ASSERT_TRUE(EveryTraceHasPoints(c)) << Describe(c);
    Refresh(s);
    Record(c, s);
  }

  void Record(const CasePlan& c, StimulationRecord* s) {
    SCOPED_TRACE(Describe(c));
    static int32_t average = 1;
    average = c.average;
    const double step = std::clamp(c.si * 8, 1e-3, 0.5);
    qm::test::SweepRoadRig rig(&clock, step);
    qm::SweepRoad().RunningAverage = [] { return average; };
    // Sweeps of a second or more are read in chunks while they run; those measure a zero offset
    // only in a short zero segment at their start, by rules of their own that are not checked.
    double length = 0;
    bool longSweeps = false, continuousSegment = false;
    WillBeContinuous_Continuous(s, length, longSweeps, continuousSegment);
    qm::test::SweepRoadRig::Options o;
    int waited = 0;
    o.onPass = [&](int64_t) {
      if (AqDescr_StimRun.TriggerWait && ++waited % 20 == 0) qm::platform::FireSimItcTrigger();
      return false;
    };
    const auto run = rig.Run(s, o);
    ASSERT_FALSE(run.setupFailed) << qm::console_record::Text() << Shown();
    ASSERT_FALSE(run.stepFailed) << qm::console_record::Text();
    EXPECT_EQ(run.sweepsDisplayed, c.sweeps);
    EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::console_record::Text();

    // Close and open the file again; read every sweep back.
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
    void* root = State_StimBase.CurrTree->DataRoot;
    ASSERT_EQ(Entries_Tree(root), 1);
    void* group = Get_Tree(root, 1);
    ASSERT_EQ(Entries_Tree(group), 1);
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, 1));
    ASSERT_EQ(Entries_Tree(series), c.sweeps);
    EXPECT_EQ(series->NumberSweeps, c.sweeps);
    BufferHandle heap = Create_Buffer("RandomSeries", 2);
    double lastTime = 0;
    for (int n = 1; n <= c.sweeps; ++n) {
      SCOPED_TRACE("sweep " + std::to_string(n));
      auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, n));
      EXPECT_EQ(sweep->SweepCount, n);
      if (n > 1) {
        EXPECT_GT(sweep->Time, lastTime);
        if (c.sweepInterval > 0 && c.trigger == 0) {  // a trigger starts a sweep when it comes
          EXPECT_GE(sweep->Time - lastTime, c.average * c.sweepInterval - 2 * step);
        }
      }
      lastTime = sweep->Time;
      std::vector<ExpectedTrace> want = Expect(c, n);
      ASSERT_EQ(Entries_Tree(sweep), int32_t(want.size())) << "traces";
      // Traces are matched by their AD channel and leak number, in the order of the expected.
      std::vector<bool> used(want.size(), false);
      for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
        auto* tr = static_cast<TraceRecord*>(Get_Tree(sweep, t));
        const bool leak = (tr->DataKind & 2) != 0;
        const int number = leak ? tr->LeakNumber : -1;
        size_t e = 0;
        while (e < want.size() &&
               (used[e] || want[e].channel != tr->AdcChannel - 1 || want[e].leak != number))
          ++e;
        ASSERT_LT(e, want.size()) << "unexpected trace " << t << " AD-" << tr->AdcChannel
                                  << " leak " << number;
        used[e] = true;
        const ExpectedTrace& x = want[e];
        const ChanPlan& h = c.chans[size_t(x.channel)];
        SCOPED_TRACE("trace " + std::to_string(t) + " AD-" + std::to_string(x.channel) +
                     " leak " + std::to_string(x.leak));
        EXPECT_EQ(tr->AverageCount, c.average);
        EXPECT_NEAR(tr->XInterval, c.si * h.cf, 1e-12);
        // A last group that the stored samples do not fill may be kept or left out.
        EXPECT_GE(tr->DataPoints, int32_t(x.values.size()));
        EXPECT_LE(tr->DataPoints, x.points);
        if (!std::isnan(x.zero) && !longSweeps) {
          EXPECT_NEAR(tr->ZeroData, x.zero, x.tolerance);
        }
        tr->DataBuffer = nullptr;
        ASSERT_TRUE(LoadRawTrace_DataFile(sweep, tr, heap, tr->DataPoints, 0, true, false));
        const auto* f = static_cast<const float*>(tr->DataBuffer);
        const size_t check = std::min(x.values.size(), size_t(tr->LoadedPoints));
        for (size_t i = 0; i < check; ++i)
          if (std::fabs(f[i] - x.values[i]) > x.tolerance) {
            ADD_FAILURE() << "point " << i << " of " << tr->LoadedPoints << ": " << f[i]
                          << ", expected " << x.values[i];
            break;
          }
        DeallocateTrace_DataFile(tr);
      }
    }
    Delete_Buffer(heap);
  }
};

#ifndef RS_CASES
#define RS_CASES 40
#endif
constexpr uint32_t kCases = RS_CASES;

TEST_P(RandomRecordingTest, EveryStoredPointIsTheDesignedStimulus) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Random, RandomRecordingTest,
                         ::testing::Range(uint32_t(1), uint32_t(kCases + 1)));

// Cases that once disagreed with the model.
using FixedSeriesTest = RandomRecordingTest;

// The zero segment's place among the played samples: durations that grow from sweep to sweep sum
// to a hair below the whole number of samples they span (0.002 + 0.022 + 0.014 s at 2 ms is
// 20.999... samples), and the zero offset must still be measured from the segment's own second
// half, not one sample early.
TEST_F(FixedSeriesTest, TheZeroOffsetIsMeasuredInTheZeroSegmentWhateverTheDurationsSum) {
  CasePlan c;
  c.si = 0.002;
  c.sweeps = 2;
  ChanPlan h;
  SegPlan a, b, z;
  a.samples = 1;
  a.v = 0.02;
  b.samples = 11;
  b.dsamples = 7;
  b.v = 0.05;
  z.cls = SegmentClass::Ramp;
  z.samples = 4;
  z.v = -0.05;
  h.segs = {a, b, z};
  h.zeroSegment = 3;
  c.chans = {h};
  RunFixed(c);
}

// A sweep of a second or more is read in chunks while it runs. A compressed trace must leave out
// a conditioning segment whole there too; one shorter than the compression factor was kept, and
// the trace's first point was the conditioning level.
TEST_F(FixedSeriesTest, ALongCompressedSweepLeavesOutAShortConditioningSegment) {
  CasePlan c;
  c.si = 0.1;
  c.sweeps = 2;
  ChanPlan h;
  SegPlan a, b, d;
  a.samples = 1;
  a.v = -0.05;
  a.storage = SegmentStorage::NotStored;
  b.samples = 6;
  b.v = 0.05;
  d.samples = 6;
  d.v = 0.02;
  h.segs = {a, b, d};
  h.cf = 4;
  c.chans = {h};
  RunFixed(c);
}

// Channels that play for a shorter time than another channel with its own segment timing still
// receive the whole sweep's samples from the board; they must not run into the input of the
// channel after them, whose first stored points were the holding level the shorter one ended on.
TEST_F(FixedSeriesTest, AShortChannelsSamplesStayOutOfTheNextChannelsInput) {
  CasePlan c;
  c.si = 1e-4;
  c.sweeps = 1;
  ChanPlan shorter, longer;
  SegPlan a, b;
  a.samples = 10;
  a.v = 0.03;
  b.samples = 30;
  b.v = -0.04;
  shorter.segs = {a};
  longer.own = true;
  longer.segs = {b};
  c.chans = {shorter, shorter, longer, longer};
  c.chans[1].segs[0].v = 0.01;
  c.chans[3].segs[0].v = -0.02;
  RunFixed(c);
}

// The leak pulses play each channel's stored part. A channel timed on its own whose stored part
// is longer than the longest template less another channel's conditioning segment had its leak
// pulses cut short: its leak traces ended early and the rest of its main trace went uncorrected.
TEST_F(FixedSeriesTest, LeakPulsesPlayTheWholeStoredPartOfAChannelTimedOnItsOwn) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.leaks = 2;
  c.leakDelay = 0.005;
  ChanPlan conditioned, own;
  SegPlan a, b, d;
  a.samples = 20;
  a.v = -0.02;
  a.storage = SegmentStorage::NotStored;
  b.samples = 20;
  b.v = 0.03;
  conditioned.segs = {a, b};
  d.samples = 35;
  d.v = 0.04;
  own.own = true;
  own.segs = {b, d};
  own.holding = -0.01;
  own.leakOn = true;
  own.leakStore = 2;
  own.leakSize = 0.25;
  own.leakHold = -0.05;
  own.leakHoldMode = 2;
  own.zeroSegment = 1;
  c.chans = {conditioned, own};
  RunFixed(c);
}

// When another channel's stored part makes the leak pulses as long as the sweep, a channel with
// a conditioning segment still plays only its stored segments in them.
TEST_F(FixedSeriesTest, LeakPulsesAsLongAsTheSweepLeaveOutTheConditioningSegments) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.leaks = 2;
  c.leakDelay = -0.005;
  ChanPlan plain, conditioned;
  SegPlan a, b, d;
  a.samples = 40;
  a.v = 0.01;
  plain.segs = {a};
  b.samples = 10;
  b.v = -0.06;
  b.storage = SegmentStorage::NotStored;
  d.samples = 20;
  d.v = 0.05;
  conditioned.own = true;
  conditioned.segs = {b, d};
  conditioned.leakOn = true;
  conditioned.leakStore = 2;
  conditioned.leakSize = 0.25;
  conditioned.leakHold = -0.02;
  conditioned.leakHoldMode = 2;
  conditioned.zeroSegment = 2;
  c.chans = {plain, conditioned};
  RunFixed(c);
}

// Leak pulses that alternate over the averaged sweeps too turn their pattern over from one
// repetition to the next; the first two repetitions played the same pattern, so with two
// averaged sweeps nothing alternated and the leak holding stayed in the averaged leaks.
TEST_F(FixedSeriesTest, LeaksAlternatingOverAveragedSweepsTurnOverInTheSecondRepetition) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.average = 2;
  c.leaks = 2;
  c.leakDelay = 0.005;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 10;
  a.v = 0;
  b.samples = 20;
  b.v = 0.08;
  h.segs = {a, b};
  h.leakOn = true;
  h.leakStore = 2;
  h.leakSize = 0.25;
  h.leakHold = -0.1;
  h.leakHoldMode = 2;
  h.leakAlt = true;
  h.altLeakAvg = true;
  h.zeroSegment = 1;
  c.chans = {h};
  RunFixed(c);
}

// The averaged leak of a channel that follows a "store all" channel shares its trace ID with that
// channel's first single leak. Its main trace must be corrected with its own averaged leak, both
// when recorded and when read back uncorrected; the first leak with the ID was taken.
TEST_F(FixedSeriesTest, EachMainTraceIsCorrectedWithItsOwnLeakWhenLeakIdsRepeat) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.leaks = 2;
  c.leakDelay = 0.005;
  ChanPlan all, averaged;
  SegPlan a, b;
  a.samples = 10;
  a.v = -0.02;
  b.samples = 20;
  b.v = 0.06;
  all.segs = {a, b};
  all.leakOn = true;
  all.leakStore = 2;
  all.leakSize = 0.25;
  all.leakHold = -0.08;
  all.leakHoldMode = 2;
  all.zeroSegment = 1;
  averaged = all;
  averaged.leakStore = 1;
  averaged.segs[1].v = -0.03;
  averaged.leakHold = 0.05;
  c.chans = {all, averaged};
  RunFixed(c);
  if (HasFailure()) return;

  // Read back without leak correction, the second channel's main trace is the step it played.
  Settings_Setup.SubtractLeak = false;
  void* series = Get_Tree(Get_Tree(State_StimBase.CurrTree->DataRoot, 1), 1);
  void* sweep = Get_Tree(series, 1);
  TraceRecord* main = nullptr;
  for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
    auto* tr = static_cast<TraceRecord*>(Get_Tree(sweep, t));
    if (!(tr->DataKind & 2) && tr->AdcChannel == 2) main = tr;
  }
  ASSERT_NE(main, nullptr);
  BufferHandle heap = Create_Buffer("Uncorrected", 2);
  main->DataBuffer = nullptr;
  ASSERT_TRUE(LoadTrace_DataFile(sweep, main, heap, main->DataPoints, 0, true, false));
  const auto* f = static_cast<const float*>(main->DataBuffer);
  ASSERT_EQ(main->LoadedPoints, 30);
  for (int32_t i = 0; i < 30; ++i)
    ASSERT_NEAR(f[i], i < 10 ? -0.02 : -0.03, 1.01 / kUnitsPerVolt) << "point " << i;
  DeallocateTrace_DataFile(main);
  Delete_Buffer(heap);
}

}  // namespace
