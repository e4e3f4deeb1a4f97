// A sweep is computed piece by piece while it runs when it lasts a second or more, when it ends
// in a continuous segment or when it runs gap-free; a shorter one is read whole once it has run.
// What the two compute from the same samples must be the same: each case here records one
// sequence read whole (as a short sweep is), in pieces while it runs, and as one gap-free stream,
// on the simulated ITC-18 with its outputs looped straight to its inputs, reads every stored
// trace back from the file and compares them point by point, and with the closed form of what
// the trace must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Continuous.h"
#include "FileCalls.h"
#include "GapFree.h"
#include "OnlineFit.h"
#include "ParserProcs.h"
#include "AnalysisHooks.h"
#include "FormulaLink.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimGen.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TarvixSimRig.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

constexpr double kSi = 50e-6;
constexpr double kUnits = 3200;  // the simulated board's units per volt

struct StoredTrace {
  int32_t points = 0;
  double zero = 0, xInterval = 0, xStart = 0;
  std::string label;
  std::vector<float> samples;
};
using StoredSweep = std::vector<StoredTrace>;

// How a recording is read.
enum class Road { Whole, Pieces, GapFree };
const char* Name(Road r) {
  return r == Road::Whole ? "read whole" : r == Road::Pieces ? "in pieces" : "gap-free";
}

// What the board plays and reads for a level in volts.
double Quantised(double v) { return std::nearbyint(v * kUnits) / kUnits; }

class PiecesAndWholeTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    InitModule_GapFree();
    const std::string folder = dir.file("tmp");
    ASSERT_TRUE(qm::platform::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder + "/");
    Settings_Setup.SubtractZero = false;
    OpenBoard();
  }
  void TearDown() override {
    Shutdown_GapFree();
    qm::ResetFormulas();
    qm::ResetOnlineFitHooks();
    SweepSeriesTest::TearDown();
    unit.reset();
    tarvix.reset();
  }

  // The simulated Tarvix unit instead of the ITC-18, its analog outputs looped straight back.
  void OpenTarvix() {
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    tarvix = std::make_unique<qm::test::TarvixSimRig>();
    qm::platform::SimTarvixConfig t;
    t.VolumePath = tarvix->dir.path() + "/Orlu Tarvix Sim";
    unit = std::make_unique<qm::platform::SimTarvixUnit>(t, &clock);
    ASSERT_TRUE(unit->Start());
    clock.SetAutoStep(100000);  // the start-up watches the unit for up to a second
    Settings_Setup.ADBoard = uint8_t(Tarvix_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(Tarvix_ITCBase)) << ErrorText_ITCBase;
    clock.SetAutoStep(20000);
  }
  std::unique_ptr<qm::test::TarvixSimRig> tarvix;
  std::unique_ptr<qm::platform::SimTarvixUnit> unit;

  // A virtual channel computing `text`, stored as 4-byte reals.
  StimChannelRecord* AddComputed(StimulationRecord* s, const char* text, int32_t factor = 1) {
    StimChannelRecord* c = AddChannel(s, 0, 0);
    c->DacMode = 0;
    c->AdcMode = 4;
    c->CompressionMode = 1;
    c->CompressionFactor = factor;
    std::snprintf(c->BuildInstruction, sizeof c->BuildInstruction, "%s", text);
    return c;
  }

  // Records the sequence along the road into a data file of its own and reads back every sweep
  // of its one series. `onPass` as the rig's.
  std::vector<StoredSweep> Record(StimulationRecord* s, Road road,
                                  std::function<bool(int64_t)> onPass = nullptr,
                                  qm::test::SweepRoadRig::Result* result = nullptr,
                                  int32_t traceBufferPoints = 0) {
    CloseFiles_FileIO(true);
    qm::test::SetDataFile(dir.file("rec" + std::to_string(++files_)) + ".dat");
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    s->NoContinuousRedraw = road == Road::Whole;
    s->GapFreeMode = road == Road::GapFree;
    State_StimBase.RunState = 0;
    Refresh(s);
    // Trace buffers shorter than the sweep while it records (read back whole afterwards).
    const int32_t room = State_StimBase.MaxSamplePoints;
    if (traceBufferPoints > 0) State_StimBase.MaxSamplePoints = traceBufferPoints;
    {
      qm::test::SweepRoadRig rig(&clock);
      qm::test::SweepRoadRig::Options o;
      o.onPass = onPass;
      o.maxPasses = 400000;
      const auto r = rig.Run(s, o);
      EXPECT_FALSE(r.setupFailed) << Name(road) << "\n" << qm::console_record::Text();
      EXPECT_FALSE(r.stepFailed) << Name(road) << "\n" << qm::console_record::Text();
      if (result) *result = r;
    }
    State_StimBase.MaxSamplePoints = room;
    s->NoContinuousRedraw = false;
    s->GapFreeMode = false;
    return ReadBack();
  }

  std::vector<StoredSweep> ReadBack() {
    CloseFiles_FileIO(true);
    std::vector<StoredSweep> out;
    if (!OpenFiles_FileIO(true, false, 5, true)) {
      ADD_FAILURE() << "reopening failed\n" << qm::console_record::Text();
      return out;
    }
    BufferHandle heap = Create_Buffer("PiecesAndWhole", 2);
    void* root = Set().DataRoot;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
        void* series = Get_Tree(Get_Tree(root, g), se);
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          void* sweep = Get_Tree(series, w);
          StoredSweep sw;
          for (int32_t k = 1; k <= Entries_Tree(sweep); ++k) {
            auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, k));
            StoredTrace st;
            st.points = t->DataPoints;
            st.zero = t->ZeroData;
            st.xInterval = t->XInterval;
            st.xStart = t->XStart;
            st.label = t->Label;
            if (t->DataPoints > 0) {
              t->DataBuffer = nullptr;
              EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false));
              if (const auto* f = static_cast<const float*>(t->DataBuffer))
                st.samples.assign(f, f + t->LoadedPoints);
              DeallocateTrace_DataFile(t);
            }
            sw.push_back(st);
          }
          out.push_back(sw);
        }
      }
    Delete_Buffer(heap);
    return out;
  }

  // The two recordings hold the same sweeps, trace for trace and point for point.
  static void ExpectSame(const std::vector<StoredSweep>& got, const std::vector<StoredSweep>& want,
                         double tolerance = 0) {
    ASSERT_EQ(got.size(), want.size()) << "sweeps";
    for (size_t w = 0; w < got.size(); ++w) {
      ASSERT_EQ(got[w].size(), want[w].size()) << "traces of sweep " << w + 1;
      for (size_t k = 0; k < got[w].size(); ++k) {
        SCOPED_TRACE("sweep " + std::to_string(w + 1) + " trace " + std::to_string(k + 1) + " (" +
                     want[w][k].label + ")");
        const StoredTrace &a = got[w][k], &b = want[w][k];
        EXPECT_EQ(a.points, b.points);
        EXPECT_NEAR(a.zero, b.zero, 1e-9);
        ASSERT_EQ(a.samples.size(), b.samples.size());
        for (size_t i = 0; i < a.samples.size(); ++i) {
          const bool same = std::isnan(b.samples[i])
                                ? std::isnan(a.samples[i])
                                : std::fabs(a.samples[i] - b.samples[i]) <=
                                      tolerance * std::max(1.0f, std::fabs(b.samples[i]));
          if (!same) {
            ADD_FAILURE() << "point " << i << " of " << a.samples.size() << ": " << a.samples[i]
                          << " against " << b.samples[i];
            return;
          }
        }
      }
    }
  }

  int files_ = 0;
};

// ---- a short sweep that ends in a continuous segment ---------------------------------------------

// Three segments of 0.1015 s (2,030 samples at 50 µs), the last of class continuous, one
// channel and four: the sweep ends once its samples are read, and holds the stimulus whole, as
// the same sweep ending in a constant segment does.
TEST_F(PiecesAndWholeTest, AShortSweepEndingInAContinuousSegmentEndsWhenItsSamplesAreRead) {
  for (bool onTarvix : {false, true})
  for (int channels : {1, 4}) {
    SCOPED_TRACE(onTarvix ? "Tarvix" : "ITC-18");
    if (onTarvix && !unit) OpenTarvix();
    SCOPED_TRACE(std::to_string(channels) + " channels");
    StimulationRecord* s = Sequence(("Cont" + std::to_string(channels) + (onTarvix ? "T" : "I")).c_str(), kSi,
                                    {0.1015, 0.1015, 0.1015}, {0.0, 0.5, -0.3});
    for (int16_t k = 1; k < channels; ++k) AddChannel(s, k, k);
    for (int32_t c = 1; c <= channels; ++c)
      Segment(s, c, 3)->Class = SegmentClass::Continuous;
    qm::test::SweepRoadRig::Result r;
    const double limit = 20;  // simulated seconds
    double began = -1;
    const auto got = Record(
        s, Road::Pieces,
        [&](int64_t) {
          const double now = qm::SweepRoad().Now();
          if (began < 0) began = now;
          return now - began > limit;
        },
        &r);
    EXPECT_FALSE(r.stopped) << "the sweep still ran after " << limit << " s";
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), size_t(channels));
    for (int32_t c = 0; c < channels; ++c) {
      const std::vector<float>& v = got[0][size_t(c)].samples;
      ASSERT_EQ(v.size(), 6090u) << "channel " << c + 1;
      const double levels[3] = {0.0, 0.5, -0.3};
      for (size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR(v[i], Quantised(levels[i / 2030]), 1e-6) << "channel " << c + 1 << " point " << i;
    }
    for (int32_t c = 1; c <= channels; ++c) Segment(s, c, 3)->Class = SegmentClass::Constant;
    ExpectSame(got, Record(s, Road::Whole));
  }
}

// A board that stops delivering before the sweep's samples are all in (here the Tarvix unit
// started without after-stimulus points, its inputs lagging its outputs): the sweep ends on the
// read time-out with what was read, and says so, instead of waiting for ever.
TEST_F(PiecesAndWholeTest, ASweepWhoseBoardStopsDeliveringEndsOnItsReadTimeout) {
  OpenTarvix();
  StimulationRecord* s = Sequence("Stall", kSi, {0.1015, 0.1015, 0.1015}, {0.0, 0.5, -0.3});
  Segment(s, 1, 3)->Class = SegmentClass::Continuous;
  const int32_t after = AfterStimPoints_StimGen;
  AfterStimPoints_StimGen = 0;
  qm::test::SweepRoadRig::Result r;
  double began = -1;
  qm::ConsoleAlertLines().clear();
  const auto got = Record(
      s, Road::Pieces,
      [&](int64_t) {
        const double now = qm::SweepRoad().Now();
        if (began < 0) began = now;
        return now - began > 60;
      },
      &r);
  AfterStimPoints_StimGen = after;
  EXPECT_FALSE(r.stopped) << "the sweep still ran after 60 s";
  EXPECT_TRUE(LineShown("Read Timeout")) << qm::console_record::Text();
  ASSERT_EQ(got.size(), 1u);
  const std::vector<float>& v = got[0][0].samples;
  EXPECT_GT(v.size(), 6000u);
  EXPECT_LE(v.size(), 6090u);
  // (Without after-stimulus points the continuous segment plays no level of its own.)
  for (size_t i = 0; i < 4060; ++i) ASSERT_NEAR(v[i], Quantised(i < 2030 ? 0.0 : 0.5), 1e-6) << i;
}

// ---- equations ---------------------------------------------------------------------------------------

// Computed traces in equation form: x runs from the trace's x start over the whole sweep, and
// TR[1] reads trace 1 at the same point, read whole, in pieces and gap-free alike.
TEST_F(PiecesAndWholeTest, AnEquationSeesTheWholeSweepInEveryPiece) {
  qm::InstallAnalysisHooks();
  InitModule_ParserProcs();
  StimulationRecord* s = Sequence("Equations", kSi, {0.5, 0.5, 0.5}, {-0.2, 0.6, -0.635});
  Segment(s, 1, 2)->Class = SegmentClass::Ramp;
  s->NumberSweeps = 2;
  AddComputed(s, "\"x*1000\"");
  AddComputed(s, "\"TR[1]*2\"");
  AddComputed(s, "\"TR[1]+x\"");
  const auto whole = Record(s, Road::Whole);
  ASSERT_EQ(whole.size(), 2u);
  for (const StoredSweep& w : whole) {
    ASSERT_EQ(w.size(), 4u);
    const std::vector<float>& t1 = w[0].samples;
    ASSERT_EQ(t1.size(), 30000u);
    for (size_t k = 1; k < 4; ++k) ASSERT_EQ(w[k].samples.size(), t1.size()) << k;
    for (size_t i = 0; i < t1.size(); ++i) {
      const double x = w[1].xStart + double(i) * w[1].xInterval;
      ASSERT_NEAR(w[1].samples[i], x * 1000, 1e-6 * std::max(1.0, x * 1000)) << i;
      ASSERT_NEAR(w[2].samples[i], 2.0 * t1[i], 1e-6) << i;
      ASSERT_NEAR(w[3].samples[i], t1[i] + x, 1e-6) << i;
    }
  }
  for (Road road : {Road::Pieces, Road::GapFree}) {
    SCOPED_TRACE(Name(road));
    ExpectSame(Record(s, road), whole, 1e-6);
  }
  EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::console_record::Text();
}

// ---- a computed trace on a compressed channel ------------------------------------------------------

// T1*2 on a virtual channel compressed by 2: point i, at 2·i sample intervals, is twice trace 1
// at that time; in a short sweep and in a long one.
TEST_F(PiecesAndWholeTest, ACompressedComputedTraceIsComputedAtItsOwnTimes) {
  for (double third : {0.01, 0.4}) {
    SCOPED_TRACE(std::to_string(3 * third) + " s");
    StimulationRecord* s = Sequence("Compressed", kSi, {third, third, third}, {0.1, -0.3, 0.2});
    Segment(s, 1, 2)->Class = SegmentClass::Ramp;
    AddComputed(s, "T1*2", 2);
    const auto whole = Record(s, Road::Whole);
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_EQ(whole[0].size(), 2u);
    const std::vector<float>& t1 = whole[0][0].samples;
    const std::vector<float>& c = whole[0][1].samples;
    ASSERT_EQ(c.size(), t1.size() / 2);
    EXPECT_NEAR(whole[0][1].xInterval, 2 * kSi, 1e-12);
    for (size_t i = 0; i < c.size(); ++i) ASSERT_NEAR(c[i], 2.0 * t1[2 * i], 1e-6) << i;
    if (third > 0.1) ExpectSame(Record(s, Road::Pieces), whole);
  }
}

// ---- a computed trace reading one of a higher trace count --------------------------------------

// "T1*2;TCOUNT=5" and then "T5+1": the second reads the first, computed before it although its
// trace count is higher; in a short sweep and in a long one.
TEST_F(PiecesAndWholeTest, AComputedTraceReadsATraceComputedLaterInTraceCountOrder) {
  for (double third : {0.01, 0.4}) {
    SCOPED_TRACE(std::to_string(3 * third) + " s");
    StimulationRecord* s = Sequence("Order", kSi, {third, third, third}, {0.1, -0.3, 0.2});
    AddComputed(s, "T1*2; TCOUNT=5");
    AddComputed(s, "T5+1");
    for (Road road : {Road::Whole, Road::Pieces}) {
      if (road == Road::Pieces && third < 0.1) continue;
      SCOPED_TRACE(Name(road));
      const auto got = Record(s, road);
      ASSERT_EQ(got.size(), 1u);
      ASSERT_EQ(got[0].size(), 3u);
      const std::vector<float>& t1 = got[0][0].samples;
      // Trace 2 (trace count 5) is "T1*2", trace 3 (trace count 2) "T5+1".
      const std::vector<float>& twice = got[0][1].samples;
      const std::vector<float>& plus = got[0][2].samples;
      ASSERT_EQ(plus.size(), t1.size());
      ASSERT_EQ(twice.size(), t1.size());
      for (size_t i = 0; i < t1.size(); ++i) {
        ASSERT_NEAR(twice[i], 2.0 * t1[i], 1e-6) << i;
        ASSERT_NEAR(plus[i], 2.0 * t1[i] + 1, 1e-6) << i;
      }
    }
  }
}

// ---- what is computed from the AD samples -------------------------------------------------------

// Four channels, DA k to AD k, zero segment 1 (21.2 ms at -0.07 V x k), compressed by 1, 7
// ("mean"), 7 ("single sample") and 3 ("mean"): the zero offsets are those of the samples, and
// every point is the same, read whole, in pieces and gap-free.
TEST_F(PiecesAndWholeTest, ZeroOffsetsAndCompressedPointsDoNotDependOnThePieces) {
  StimulationRecord* s = Sequence("Zero", kSi, {0.0212, 0.5, 0.9988}, {-0.07, 0.1, -0.05});
  Segment(s, 1, 2)->Class = SegmentClass::Ramp;
  s->NumberSweeps = 2;
  for (int16_t k = 1; k < 4; ++k) AddChannel(s, k, k);
  const int32_t factor[4] = {1, 7, 7, 3};
  const uint16_t mode[4] = {0, 2, 0, 2};
  for (int32_t c = 1; c <= 4; ++c) {
    StimChannelRecord* ch = Channel(s, c);
    ch->ZeroSegment = 1;
    ch->CompressionFactor = factor[c - 1];
    ch->CompressionMode = mode[c - 1];
    for (int32_t k = 1; k <= 3; ++k) Segment(s, c, k)->Voltage *= c;
  }
  const auto whole = Record(s, Road::Whole);
  ASSERT_EQ(whole.size(), 2u);
  for (int32_t c = 0; c < 4; ++c)
    EXPECT_NEAR(whole[0][size_t(c)].zero, Quantised(-0.07 * (c + 1)), 1e-9) << c + 1;
  for (Road road : {Road::Pieces, Road::GapFree}) {
    SCOPED_TRACE(Name(road));
    ExpectSame(Record(s, road), whole);
  }
}

// A segment not stored in the middle and a compressed "mean" trace whose stored samples end in
// a part of a group: no point is made of samples past the sweep, in pieces as read whole.
TEST_F(PiecesAndWholeTest, APartGroupAfterAConditioningSegmentMakesNoPointInPieces) {
  // 424 stored, 2,000 not stored, 27,994 stored samples: 28,418 stored, 4,059 groups of 7 and 5
  // samples over.
  StimulationRecord* s = Sequence("Gap", kSi, {424 * kSi, 2000 * kSi, 27994 * kSi},
                                  {0.05, -0.1, 0.2});
  Segment(s, 1, 2)->Storage = SegmentStorage::NotStored;
  Segment(s, 1, 3)->Class = SegmentClass::Ramp;
  s->NumberSweeps = 2;
  Channel(s, 1)->CompressionFactor = 7;
  Channel(s, 1)->CompressionMode = 2;
  const auto whole = Record(s, Road::Whole);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0][0].points, 4059);
  for (Road road : {Road::Pieces, Road::GapFree}) {
    SCOPED_TRACE(Name(road));
    ExpectSame(Record(s, road), whole);
  }
}

// The Gaussian low-pass filter that a compression by f applies first, written out from its
// rule: weights from the centre out, summing to 1 over both sides.
std::vector<double> FilterWeights(int32_t f) {
  const double sigma = 0.132505 * f;  // the corner lies at 1 / f of the sample rate
  if (sigma < 0.62) return {1 - sigma * sigma, 0.5 * sigma * sigma};
  std::vector<double> w(size_t(3.5 * sigma) + 1, 1.0);
  double sum = 0.5;
  for (size_t i = 1; i < w.size(); ++i) sum += w[i] = std::exp(-0.5 * double(i * i) / (sigma * sigma));
  for (double& x : w) x /= 2 * sum;
  return w;
}

// The points a filtered compression by f makes of a run of samples: the run filtered whole (its
// first and last samples repeated beyond it), then each group's first sample or its mean.
std::vector<double> FilteredPoints(const std::vector<double>& samples, int32_t f, bool mean) {
  const std::vector<double> w = FilterWeights(f);
  const int64_t n = int64_t(samples.size()) / f * f, h = int64_t(w.size()) - 1;
  auto at = [&](int64_t i) { return samples[size_t(std::clamp<int64_t>(i, 0, n - 1))]; };
  std::vector<double> smooth(static_cast<size_t>(n)), points;
  for (int64_t i = 0; i < n; ++i) {
    double y = w[0] * at(i);
    for (int64_t j = 1; j <= h; ++j) y += w[size_t(j)] * (at(i - j) + at(i + j));
    smooth[size_t(i)] = y;
  }
  for (int64_t g = 0; g < n; g += f) {
    double v = 0;
    for (int64_t i = 0; i < (mean ? f : 1); ++i) v += smooth[size_t(g + i)];
    points.push_back(mean ? v / f : v);
  }
  return points;
}

// Four channels, each with its own levels, DA to its own AD (the second and third crossed),
// compressed with the digital filter by their own factors, single sample and mean, stored as
// 2-byte words and as reals: every channel holds the filter and compression of its own
// samples across the segment borders and the pieces, read whole, in pieces and gap-free, and
// in a short sweep whose last segment is continuous, read into trace buffers shorter than the
// sweep.
TEST_F(PiecesAndWholeTest, EveryFilteredChannelHoldsItsOwnSamplesFilteredAcrossSegmentsAndPieces) {
  struct Row {
    int16_t io;       // DA and AD
    int32_t factor;
    uint16_t mode;    // 1 reals, 2 mean, 4 filter
    std::vector<double> levels;
  };
  const Row rows[] = {{0, 4, 2 | 4, {0.04, 0.2, -0.1, 0.3}},
                      {2, 2, 4, {-0.3, 0.15, 0.45, -0.05}},
                      {1, 3, 2 | 4, {0.25, -0.2, 0.05, 0.35}},
                      {3, 7, 1 | 2 | 4, {-0.1, 0.4, -0.35, 0.1}}};
  auto build = [&](const char* name, std::vector<double> durations) {
    StimulationRecord* s = Sequence(name, kSi, durations);
    for (size_t c = 1; c < std::size(rows); ++c) AddChannel(s, rows[c].io, rows[c].io);
    for (int32_t c = 1; c <= 4; ++c) {
      const Row& row = rows[c - 1];
      StimChannelRecord* ch = Channel(s, c);
      ch->CompressionFactor = row.factor;
      ch->CompressionMode = row.mode;
      for (int32_t k = 1; k <= int32_t(durations.size()); ++k)
        Segment(s, c, k)->Voltage = row.levels[size_t(k - 1)];
    }
    return s;
  };
  // Each trace against its rule (stored as words: within half a word) and the roads against
  // the sweep read whole.
  auto expectRule = [&](const std::vector<StoredSweep>& got, const std::vector<double>& durations) {
    for (const StoredSweep& sweep : got) {
      ASSERT_EQ(sweep.size(), std::size(rows));
      for (size_t c = 0; c < std::size(rows); ++c) {
        SCOPED_TRACE("channel " + std::to_string(c + 1));
        const Row& row = rows[c];
        std::vector<double> samples;
        for (size_t k = 0; k < durations.size(); ++k)
          samples.insert(samples.end(), size_t(std::lround(durations[k] / kSi)),
                         Quantised(row.levels[k]));
        const std::vector<double> want = FilteredPoints(samples, row.factor, row.mode & 2);
        const std::vector<float>& v = sweep[c].samples;
        ASSERT_EQ(v.size(), want.size());
        const double tolerance = row.mode & 1 ? 1e-5 : 0.5 / kUnits + 1e-5;
        for (size_t i = 0; i < v.size(); ++i)
          ASSERT_NEAR(v[i], want[i], tolerance) << "point " << i << " of " << v.size();
      }
    }
  };
  const std::vector<double> longer = {0.2, 0.6, 0.4, 0.3};
  StimulationRecord* s = build("Filter", longer);
  s->NumberSweeps = 2;
  const auto whole = Record(s, Road::Whole);
  ASSERT_EQ(whole.size(), 2u);
  expectRule(whole, longer);
  for (Road road : {Road::Pieces, Road::GapFree}) {
    SCOPED_TRACE(Name(road));
    const auto got = Record(s, road);
    expectRule(got, longer);
    ExpectSame(got, whole, 1e-6);
  }
  // Short and long sweeps ending in a continuous segment, read into trace buffers shorter than
  // the sweep (a ring of pages), against the same sweeps ending in a constant one.
  const std::vector<double> shorter = {0.1, 0.07, 0.08, 0.05};
  for (const auto& [durations, pagePoints] :
       {std::pair{shorter, 2000}, std::pair{longer, 6000}}) {
    SCOPED_TRACE(pagePoints == 2000 ? "a ring of pages, 0.3 s" : "a ring of pages, 1.5 s");
    s = build("FilterRing", durations);
    const auto one = Record(s, Road::Whole);
    expectRule(one, durations);
    for (int32_t c = 1; c <= 4; ++c) Segment(s, c, 4)->Class = SegmentClass::Continuous;
    const int32_t room = State_StimBase.MaxSamplePoints;
    const auto ring = Record(s, Road::Pieces, nullptr, nullptr, pagePoints);
    EXPECT_EQ(State_StimBase.MaxSamplePoints, room);
    expectRule(ring, durations);
    ExpectSame(ring, one, 1e-6);
  }
}

// "Break if >" on the AD samples ends the series in the sweep whose samples meet it, short,
// long and gap-free, and says so. With "Subtract Zero" the samples less the zero offset of
// segment 1 are compared: a level above it by less than the break level never breaks, and the
// zero segment's own samples are not compared before its zero offset is known; a level above
// it by more breaks in the first sweep, which is kept up to the break.
TEST_F(PiecesAndWholeTest, ABreakConditionOnTheSamplesEndsShortAndLongSeriesAlike) {
  struct Row {
    bool subtractZero;
    std::vector<double> levels;
    size_t sweeps;
  };
  const Row rows[] = {{false, {0.0, 0.3, 0.0}, 1},
                      {true, {0.25, 0.4, 0.25}, 5},
                      {true, {0.25, 0.5, 0.25}, 1}};
  for (const Row& row : rows)
  for (double third : {0.1, 0.5})
  for (Road road : {Road::Pieces, Road::GapFree}) {
    if (road == Road::GapFree && third < 0.5) continue;
    SCOPED_TRACE(std::string(row.subtractZero ? "less the zero, " : "") + "level " +
                 std::to_string(row.levels[1]) + ", " + std::to_string(3 * third) + " s, " +
                 Name(road));
    StimulationRecord* s = Sequence("Break", kSi, {third, third, third}, row.levels);
    s->NumberSweeps = 5;
    Channel(s, 1)->BreakMode = 1;
    Channel(s, 1)->BreakLevel = 0.2;
    Channel(s, 1)->ZeroSegment = row.subtractZero ? 1 : 0;
    Settings_Setup.SubtractZero = row.subtractZero;
    qm::ConsoleAlertLines().clear();
    const auto got = Record(s, road);
    Settings_Setup.SubtractZero = false;
    EXPECT_EQ(LineShown("Break condition"), row.sweeps < 5) << qm::console_record::Text();
    EXPECT_EQ(got.size(), row.sweeps);
    if (got.size() != row.sweeps) continue;
    const size_t segment = size_t(std::lround(third / kSi));
    if (row.sweeps == 5) {
      for (const StoredSweep& w : got) EXPECT_EQ(w[0].samples.size(), 3 * segment);
    } else {
      // Up to the first sample above the level, the samples stored as read (the zero offset
      // beside them).
      const std::vector<float>& v = got[0][0].samples;
      ASSERT_GT(v.size(), segment);
      for (size_t i = 0; i <= segment; ++i)
        ASSERT_NEAR(v[i], Quantised(row.levels[i < segment ? 0 : 1]), 1e-6) << i;
      if (row.subtractZero) {
        EXPECT_NEAR(got[0][0].zero, Quantised(row.levels[0]), 1e-9);
      }
    }
  }
}

// The break condition reads the AD samples: a computed trace whose channel carries a break
// mode ends no series, read whole or in pieces.
TEST_F(PiecesAndWholeTest, AComputedTraceEndsNoSeriesWhateverTheSweepsLength) {
  for (double third : {0.1, 0.5})
  for (Road road : {Road::Whole, Road::Pieces, Road::GapFree}) {
    if (road != Road::Whole && third < 0.5) continue;
    SCOPED_TRACE(std::to_string(3 * third) + " s, " + Name(road));
    StimulationRecord* s = Sequence("CompBreak", kSi, {third, third, third}, {0.0, 0.3, 0.0});
    s->NumberSweeps = 3;
    StimChannelRecord* c = AddComputed(s, "T1*2");
    c->BreakMode = 1;
    c->BreakLevel = 0.2;
    qm::ConsoleAlertLines().clear();
    const auto got = Record(s, road);
    EXPECT_FALSE(LineShown("Break condition")) << qm::console_record::Text();
    ASSERT_EQ(got.size(), 3u);
    for (const StoredSweep& w : got) EXPECT_EQ(w[1].samples.size(), w[0].samples.size());
  }
}

}  // namespace
