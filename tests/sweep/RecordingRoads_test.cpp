// One random valid sequence recorded in pairs of ways that must store the same thing, each into
// a data file of its own that is closed and opened again before the two are compared trace by
// trace and point by point: the three "FileFlush" modes and a switch between them while the
// series runs, "Update File" tried while a series runs and done between two series, a series
// broken after some sweeps and recorded whole once more as the next series, gap-free against
// ordinary, one long sweep read in chunks while it runs against the same sweep read whole. The
// stored traces are read back through every read the program has: whole and raw, with the
// settings applied, into a display slot's memory, page by page, and through the display.
//
// Each case comes from its seed alone; a failing one prints its seed and its sequence. What
// may differ between two ways is stated where it is allowed, with the rule behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer.h"
#include "Continuous.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "Display.h"
#include "FileIO.h"
#include "GapFree.h"
#include "Pulsed.h"
#include "RandomSeries.h"
#include "SimItcDevices.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

using qm::test::rs::CasePlan;
using qm::test::rs::Describe;
using qm::test::rs::FitSweepIntervalToPulses;
using qm::test::rs::MakeCase;
using qm::test::rs::SegPlan;

// ---- What a file holds -------------------------------------------------------------------------

struct StoredTrace {
  int32_t adc = 0, leakNumber = 0, points = 0, averageCount = 0, traceId = 0;
  uint16_t dataKind = 0;
  uint8_t format = 0;
  double xInterval = 0, zero = 0, factor = 0, yRange = 0, holding = 0;
  std::vector<float> samples;
};
struct StoredSweep {
  int32_t count = 0;
  double time = 0;
  std::vector<StoredTrace> traces;
};
struct StoredSeries {
  int32_t numberSweeps = 0;
  std::vector<StoredSweep> sweeps;
};
using StoredFile = std::vector<StoredSeries>;

// Sweep times never count. The stored samples of a compressed trace are compressed as one run
// with the conditioning samples cut out, on every road: a part group that a stored segment
// leaves before a conditioning segment is completed by the next stored samples. Only a trace
// whose stored samples end in a part of a group may be filled up to the points planned at the
// set-up with the samples that follow its last stored one (as a sweep read in chunks or one
// without conditioning segments is: those samples are what the board read after the stored
// ones), or end with the last whole group (as a sweep copied segment by segment does): such
// traces may have one point more than the other, or differ in their last point; the points
// before must not differ. `lastGroupMayDiffer` holds the sample interval of the case then, 0
// otherwise.
double lastGroupMayDiffer = 0;

void ExpectSameTrace(const StoredTrace& a, const StoredTrace& b) {
  EXPECT_EQ(a.adc, b.adc);
  EXPECT_EQ(a.leakNumber, b.leakNumber);
  EXPECT_EQ(a.dataKind, b.dataKind);
  EXPECT_EQ(a.traceId, b.traceId);
  EXPECT_EQ(a.averageCount, b.averageCount);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.xInterval, b.xInterval);
  EXPECT_EQ(a.factor, b.factor);
  EXPECT_EQ(a.yRange, b.yRange);
  EXPECT_EQ(a.holding, b.holding);
  EXPECT_NEAR(a.zero, b.zero, 1e-6 + 1e-6 * std::fabs(a.zero));
  size_t common = a.samples.size();
  const bool compressed = lastGroupMayDiffer > 0 && a.xInterval > 1.5 * lastGroupMayDiffer;
  if (compressed) {
    const size_t na = a.samples.size(), nb = b.samples.size();
    EXPECT_LE(std::max(na, nb) - std::min(na, nb), 1u) << "points " << na << " against " << nb;
    common = std::min(na, nb);
    if (na == nb && common > 0) --common; // both filled up, each with what followed it
  } else {
    ASSERT_EQ(a.points, b.points);
    ASSERT_EQ(a.samples.size(), b.samples.size());
  }
  for (size_t i = 0; i < common; ++i)
    if (a.samples[i] != b.samples[i]) {
      ADD_FAILURE() << "point " << i << " of " << a.samples.size() << ": " << a.samples[i]
                    << " against " << b.samples[i];
      return;
    }
}

void ExpectSameSweeps(const StoredSeries& a, const StoredSeries& b, size_t sweeps) {
  ASSERT_GE(a.sweeps.size(), sweeps);
  ASSERT_GE(b.sweeps.size(), sweeps);
  for (size_t w = 0; w < sweeps; ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w + 1));
    const StoredSweep& x = a.sweeps[w];
    const StoredSweep& y = b.sweeps[w];
    EXPECT_EQ(x.count, y.count);
    ASSERT_EQ(x.traces.size(), y.traces.size());
    for (size_t t = 0; t < x.traces.size(); ++t) {
      SCOPED_TRACE("trace " + std::to_string(t + 1));
      ExpectSameTrace(x.traces[t], y.traces[t]);
    }
  }
}

void ExpectSameFile(const StoredFile& a, const StoredFile& b) {
  ASSERT_EQ(a.size(), b.size()) << "series";
  for (size_t s = 0; s < a.size(); ++s) {
    SCOPED_TRACE("series " + std::to_string(s + 1));
    EXPECT_EQ(a[s].numberSweeps, b[s].numberSweeps);
    ASSERT_EQ(a[s].sweeps.size(), b[s].sweeps.size()) << "sweeps";
    ExpectSameSweeps(a[s], b[s], a[s].sweeps.size());
  }
}

// ---- The ways of recording ---------------------------------------------------------------------

struct Road {
  int8_t flush = 2;
  int8_t flushAfter = -1; // >= 0: "FileFlush" set to this once `atSweeps` sweeps are stored
  bool updateWhileRunning = false; // "Update File" once `atSweeps` sweeps are stored
  bool readWhileRunning = false;   // the sweeps recorded so far read then, as the display does
  bool updateBetween = false;      // "Update File" between the two series
  int32_t atSweeps = 0;
  int32_t breakAfter = 0; // > 0: the first series is stopped once this many sweeps are stored
  int32_t series = 1;     // the sequence recorded this many times, one series after the other
  bool gapFree = false;
  bool wholeSweeps = false; // long sweeps read whole instead of in chunks while they run
  // How a sweep read in chunks is shown: 0 as the program starts, 1 on a fixed X width of a
  // part of the sweep, 2 in a ring of trace buffers shorter than the sweep.
  int32_t paging = 0;
};

// The case with its continuous segments made constant ones.
CasePlan Ordinary(const CasePlan& c) {
  CasePlan o = c;
  for (auto& h : o.chans)
    for (SegPlan& g : h.segs)
      if (g.cls == SegmentClass::Continuous) g.cls = SegmentClass::Constant;
  return o;
}

class RecordingRoadsTest : public qm::test::rs::RandomSeriesTest,
                           public ::testing::WithParamInterface<uint32_t> {
protected:
  void SetUp() override {
    RandomSeriesTest::SetUp();
    OpenBoard();
    OpenFile();
    InitModule_GapFree();
    const std::string folder = dir.file("tmp");
    ASSERT_TRUE(qm::platform::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder + "/");
  }
  void TearDown() override {
    Shutdown_GapFree();
    RandomSeriesTest::TearDown();
  }

  // TRUE when the sequence checks take the case as it stands.
  bool Takes(const CasePlan& c) {
    StimulationRecord* s = Build(c);
    bool warn = false;
    const double si = s->SampleInterval;
    const bool ok = Check_CheckStim(pool, s, warn, false, false) && s->SampleInterval == si &&
                    std::fabs(NearestSampleInterval_StimGen(*s) - si) < 1e-9 * si &&
                    qm::test::rs::AveragesFit(c);
    void* node = s;
    Delete_Tree(pool, node);
    return ok;
  }

  // A case from the seed on that the sequence checks take as it stands, shaped by `shape`
  // (which may change it; FALSE: draw another), and its `twin` too when one is given.
  template <typename Shape>
  bool ValidCase(uint32_t seed, CasePlan& c, Shape shape,
                 CasePlan (*twin)(const CasePlan&) = nullptr) {
    for (uint32_t attempt = 0; attempt < 200; ++attempt) {
      c = MakeCase(seed * 1000 + attempt);
      if (shape(c) && Takes(c) && (!twin || Takes(twin(c)))) return true;
    }
    ADD_FAILURE() << "no valid case from seed " << seed;
    return false;
  }

  // Records the case along the road into a file of its own and reads back what the file holds
  // once closed and opened again.
  StoredFile Record(const CasePlan& c, const Road& road, const char* name) {
    CloseFiles_FileIO(true);
    qm::test::SetDataFile(dir.file(name + std::to_string(++files_)) + ".dat");
    Settings_Setup.FileFlush = road.flush;
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    StimulationRecord* s = Build(c);
    SettingsRecord& st = Settings_Setup;
    const SettingsRecord settings = st;
    const int32_t room = State_StimBase.MaxSamplePoints;
    if (road.paging != 0) {
      double length = 0;
      bool longSweeps = false, segment = false;
      WillBeContinuous_Continuous(s, length, longSweeps, segment);
      if (road.paging == 1) {
        st.FixedXWidth = true;
        st.FixedXmin = 0;
        st.FixedXmax = std::max(0.4, 0.3 * length);
      } else {
        State_StimBase.MaxSamplePoints = std::max(1000, int32_t(0.3 * length / c.si));
      }
    }
    s->GapFreeMode = road.gapFree;
    s->NoContinuousRedraw = road.wholeSweeps;
    Refresh(s);
    static int32_t average = 1;
    average = c.average;
    const double step = std::clamp(c.si * 8, 1e-3, 0.5);
    for (int32_t n = 1; n <= road.series; ++n) {
      qm::test::SweepRoadRig rig(&clock, step);
      qm::SweepRoad().RunningAverage = [] { return average; };
      qm::test::SweepRoadRig::Options o;
      int waited = 0;
      bool acted = false;
      o.onPass = [&](int64_t) {
        if (AqDescr_StimRun.TriggerWait && ++waited % 20 == 0) qm::platform::FireSimItcTrigger();
        // The sweeps recorded whole: a sweep is in the tree from its set-up on, and pending
        // until it has been read and shown.
        const AcquisitionDescriptor& a = AqDescr_StimRun;
        const int32_t stored =
            (a.Series ? Entries_Tree(a.Series) : 0) - (a.Sweep && a.Sweep->Pending ? 1 : 0);
        if (n == 1 && !acted && road.atSweeps > 0 && stored >= road.atSweeps) {
          acted = true;
          if (road.flushAfter >= 0) Settings_Setup.FileFlush = road.flushAfter;
          if (road.updateWhileRunning) DoUpdate_FileIO();
          if (road.readWhileRunning) ReadRecorded(a.Series, stored);
        }
        return n == 1 && road.breakAfter > 0 && stored >= road.breakAfter;
      };
      const auto run = rig.Run(s, o);
      EXPECT_FALSE(run.setupFailed) << name << "\n" << qm::console_record::Text();
      EXPECT_FALSE(run.stepFailed) << name << "\n" << qm::console_record::Text();
      if (n == 1 && road.updateBetween) DoUpdate_FileIO();
    }
    st = settings;
    State_StimBase.MaxSamplePoints = room;
    Settings_Setup.FileFlush = road.flush;
    return ReadBack(name);
  }

  // What the open file holds after closing and opening it again, each trace read whole.
  StoredFile ReadBack(const char* name) {
    CloseFiles_FileIO(true);
    StoredFile out;
    if (!OpenFiles_FileIO(true, false, 5, true)) {
      ADD_FAILURE() << name << " does not open again\n" << qm::console_record::Text();
      return out;
    }
    BufferHandle heap = Create_Buffer("RecordingRoads", 2);
    void* root = State_StimBase.CurrTree->DataRoot;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, g), se));
        StoredSeries ss;
        ss.numberSweeps = series->NumberSweeps;
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
          StoredSweep sw;
          sw.count = sweep->SweepCount;
          sw.time = sweep->Time;
          for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
            auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
            StoredTrace st;
            st.adc = t->AdcChannel;
            st.leakNumber = t->LeakNumber;
            st.points = t->DataPoints;
            st.averageCount = t->AverageCount;
            st.traceId = t->TraceNumber;
            st.dataKind = t->DataKind;
            st.format = t->DataFormat;
            st.xInterval = t->XInterval;
            st.zero = t->ZeroData;
            st.factor = t->DataFactor;
            st.yRange = t->YRange;
            st.holding = t->Holding;
            if (t->DataPoints > 0) {
              t->DataBuffer = nullptr;
              EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false))
                  << name;
              const auto* f = static_cast<const float*>(t->DataBuffer);
              if (f) st.samples.assign(f, f + t->LoadedPoints);
              DeallocateTrace_DataFile(t);
            }
            sw.traces.push_back(st);
          }
          ss.sweeps.push_back(sw);
        }
        out.push_back(ss);
      }
    Delete_Buffer(heap);
    return out;
  }

  int32_t files_ = 0;   // every recording goes into a new file
  StoredSeries midway_; // the sweeps read while the series ran

  // The first `sweeps` sweeps of the series being recorded, read from the file into a display
  // slot's memory as the display reads an earlier sweep while a series runs; the records are
  // left as they are.
  void ReadRecorded(SeriesRecord* series, int32_t sweeps) {
    midway_ = {};
    for (int32_t w = 1; w <= sweeps && w <= Entries_Tree(series); ++w) {
      void* sweep = Get_Tree(series, w);
      StoredSweep sw;
      sw.count = static_cast<SweepRecord*>(sweep)->SweepCount;
      for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
        if (!GetStore_Tree(t)) continue; // shown from memory, never written to the file
        StoredTrace st;
        st.adc = t->AdcChannel;
        st.points = t->DataPoints;
        float* f = nullptr;
        if (t->DataPoints > 0) {
          EXPECT_TRUE(LoadTempTrace_DataFile(sweep, t, 1, f, t->DataPoints, 0, false, false));
          if (f) st.samples.assign(f, f + std::min(t->DataPoints, State_StimBase.MaxSamplePoints));
        }
        sw.traces.push_back(st);
      }
      midway_.sweeps.push_back(sw);
    }
  }

  // Shapes a case into sweeps of a second or more that are read in chunks.
  static bool LastsASecond(CasePlan& k) {
    // Sweeps read in chunks have no leaks and no averaging.
    k.leaks = 0;
    k.leakDelay = 0;
    k.average = 1;
    k.trigger = 0;
    for (auto& h : k.chans)
      h.leakOn = false, h.leakStore = 0;
    if (k.si < 1e-4) k.si = 1e-4;
    // A stored segment at the end makes the sweep last a second.
    SegPlan tail;
    tail.samples = int(std::ceil(1.05 / k.si));
    tail.v = 0.03;
    for (auto& h : k.chans)
      if (&h == &k.chans[0] || !h.own) h.segs.push_back(tail);
    return k.sweeps <= 3;
  }

  // Shapes a case into one sweep that ends in a continuous segment; FALSE when it cannot be.
  static bool EndsContinuous(CasePlan& k) {
    k.sweeps = 1;
    k.leaks = 0;
    k.leakDelay = 0;
    k.average = 1;
    k.trigger = 0;
    k.sweepInterval = 0;
    for (auto& h : k.chans)
      h.leakOn = false, h.leakStore = 0;
    if (k.dataStartSeg == int(k.chans[0].segs.size())) k.dataStartSeg = 0, k.dataStartSamples = 0;
    for (auto& h : k.chans)
      if (&h == &k.chans[0] || !h.own) {
        SegPlan& g = h.segs.back();
        g.cls = SegmentClass::Continuous;
        g.storage = SegmentStorage::Stored;
        g.dsamples = 0;
        g.ft = 1;
        g.fromHolding = false;
      }
    // A sweep read in chunks converts every channel's samples in steps that hold a whole
    // number of each one's compression groups; a sweep shorter than one step is refused
    // ("Channel compression(s) too extreme for continuous operation!").
    int64_t step = 1, longest = 0;
    for (const auto& h : k.chans) {
      if (step % h.cf) step *= h.cf;
      int64_t n = 0;
      for (const SegPlan& g : h.segs)
        n += g.samples;
      longest = std::max(longest, n);
    }
    // A continuous segment follows one that plays to a DAC.
    return k.chans[0].segs.size() >= 2 && longest >= 2 * step;
  }

  // A series stopped after `k` sweeps (and the sequence recorded again behind it) against the
  // whole one.
  static void ExpectBrokenSeries(const StoredFile& got, const StoredFile& want, int32_t k) {
    ASSERT_EQ(got.size(), 2u);
    // The sweep that runs when the stop comes is kept as far as it was recorded ("Save after
    // Break"), or is not stored when its vavar had not begun; the sweeps before it are whole.
    ASSERT_GE(Sweeps(got), size_t(k));
    ASSERT_LE(Sweeps(got), size_t(k + 1));
    EXPECT_EQ(got[0].numberSweeps, int32_t(Sweeps(got)));
    ExpectSameSweeps(got[0], want[0], size_t(k));
    if (Sweeps(got) == size_t(k + 1)) {
      SCOPED_TRACE("the sweep cut off");
      const StoredSweep& part = got[0].sweeps[size_t(k)];
      const StoredSweep& full = want[0].sweeps[size_t(k)];
      EXPECT_EQ(part.count, full.count);
      ASSERT_LE(part.traces.size(), full.traces.size());
      for (size_t t = 0; t < part.traces.size(); ++t) {
        const std::vector<float>& a = part.traces[t].samples;
        const std::vector<float>& b = full.traces[t].samples;
        EXPECT_EQ(part.traces[t].adc, full.traces[t].adc);
        ASSERT_LE(a.size(), b.size()) << "trace " << t + 1;
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "trace " << t + 1;
      }
    }
    SCOPED_TRACE("the series after the broken one");
    EXPECT_EQ(got[1].sweeps.size(), want[1].sweeps.size());
    ExpectSameSweeps(got[1], want[1], want[1].sweeps.size());
  }

  // Shapes a case into one a stream can run; FALSE when it cannot be.
  static bool StreamFits(CasePlan& k) {
    // A stream waits for a trigger at its start only; slow intervals run without one.
    k.trigger = std::min<uint8_t>(k.trigger, 1);
    if (k.si >= 0.05) return false;
    FitSweepIntervalToPulses(k);
    return k.sweeps * k.average * (k.leaks + 1) > 1;
  }

  // Shapes a case into sweeps of a second or more that a stream can run.
  static bool LongStreamFits(CasePlan& k) {
    return LastsASecond(k) && k.sweeps >= 2 && StreamFits(k);
  }

  // The case run as one stream and read whole sweep by sweep.
  void LongStreamPair(const CasePlan& c) {
    SCOPED_TRACE(Describe(c));
    Road whole;
    whole.wholeSweeps = true;
    StoredFile want = Record(c, whole, "whole");
    Road stream;
    stream.gapFree = true;
    StoredFile got = Record(c, stream, "stream");
    lastGroupMayDiffer = c.si;
    ExpectSameFile(got, want);
    lastGroupMayDiffer = 0;
  }

  // The case as one stream and as an ordinary series.
  void GapFreePair(const CasePlan& c) {
    SCOPED_TRACE(Describe(c));
    Road ordinary;
    const StoredFile want = Record(c, ordinary, "ordinary");
    Road stream;
    stream.gapFree = true;
    const StoredFile got = Record(c, stream, "stream");
    lastGroupMayDiffer = c.si;
    ExpectSameFile(got, want);
    lastGroupMayDiffer = 0;
    if (HasFailure() || got.empty()) return;
    const std::vector<StoredSweep>& w = got[0].sweeps;
    for (size_t n = 1; n < w.size(); ++n) {
      const double samples = (w[n].time - w[0].time) / c.si;
      EXPECT_NEAR(samples, std::round(samples), 1e-3) << "sweep " << n + 1;
      EXPECT_GT(w[n].time, w[n - 1].time);
    }
  }

  // The case of sweeps of a second or more read in chunks and read whole.
  void ChunkPair(const CasePlan& c, int32_t paging = 0) {
    SCOPED_TRACE(Describe(c));
    {
      StimulationRecord* s = Build(c);
      double length = 0;
      bool longSweeps = false, segment = false;
      WillBeContinuous_Continuous(s, length, longSweeps, segment);
      void* node = s;
      Delete_Tree(pool, node);
      ASSERT_TRUE(longSweeps) << "not read in chunks";
    }
    Road whole;
    whole.wholeSweeps = true;
    StoredFile want = Record(c, whole, "whole");
    Road chunks;
    chunks.paging = paging;
    SCOPED_TRACE("paging " + std::to_string(paging));
    StoredFile got = Record(c, chunks, "chunks");
    lastGroupMayDiffer = c.si;
    ExpectSameFile(got, want);
    lastGroupMayDiffer = 0;
  }

  // The case ending in a continuous segment and with that segment a constant one.
  void ContinuousPair(const CasePlan& c, int32_t paging = 0) {
    SCOPED_TRACE(Describe(c));
    StoredFile want = Record(Ordinary(c), Road(), "constant");
    Road continuous;
    continuous.paging = paging;
    SCOPED_TRACE("paging " + std::to_string(paging));
    StoredFile got = Record(c, continuous, "continuous");
    lastGroupMayDiffer = c.si;
    ExpectSameFile(got, want);
    lastGroupMayDiffer = 0;
  }

  // A case written out by hand recorded into a new file of its own and read back against the
  // designed stimulus.
  void AgainstTheDesign(const CasePlan& c, const char* name) {
    CloseFiles_FileIO(true);
    qm::test::SetDataFile(dir.file(name + std::to_string(++files_)) + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    qm::ConsoleAlertLines().clear();
    RandomSeriesTest::RunFixed(c);
  }

  // A case written out by hand; the sequence checks must take it as it stands.
  void ExpectValid(const CasePlan& c) {
    StimulationRecord* s = Build(c);
    bool warn = false;
    EXPECT_TRUE(Check_CheckStim(pool, s, warn, false, false)) << Describe(c);
    void* node = s;
    Delete_Tree(pool, node);
  }

  static size_t Sweeps(const StoredFile& f, size_t series = 0) {
    return f.size() > series ? f[series].sweeps.size() : 0;
  }
};

// The number of random cases of each pair; QM_CASES asks for more.
uint32_t Cases() {
  const char* n = std::getenv("QM_CASES");
  return n && std::atoi(n) > 0 ? uint32_t(std::atoi(n)) : 8;
}

// ---- FileFlush ---------------------------------------------------------------------------------

// When the trees reach the disk (after each sweep, after each series, when the file is updated
// or closed) changes nothing the file holds once it is closed: every mode, and a mode changed
// while the series runs.
TEST_P(RecordingRoadsTest, EveryFlushModeStoresTheSame) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, [](CasePlan& k) { return k.sweeps >= 2; }));
  SCOPED_TRACE(Describe(c));
  Road r2;
  r2.series = 2;
  const StoredFile want = Record(c, r2, "flush2");
  ASSERT_EQ(want.size(), 2u);
  ASSERT_EQ(Sweeps(want), size_t(c.sweeps));
  for (int8_t flush : {0, 1}) {
    Road r = r2;
    r.flush = flush;
    SCOPED_TRACE("FileFlush " + std::to_string(flush));
    ExpectSameFile(Record(c, r, flush ? "flush1" : "flush0"), want);
  }
  for (int8_t from : {0, 1, 2}) {
    Road r = r2;
    r.flush = from;
    r.flushAfter = int8_t((from + 2) % 3);
    r.atSweeps = 1;
    SCOPED_TRACE("FileFlush " + std::to_string(from) + " then " + std::to_string(r.flushAfter));
    ExpectSameFile(Record(c, r, "switched"), want);
  }
}

// ---- Update File -------------------------------------------------------------------------------

// "Update File" while a series runs is refused with its message and changes nothing; between
// two series it writes the trees, and the second series goes on behind the first.
TEST_P(RecordingRoadsTest, UpdatingTheFileChangesNothingStored) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, [](CasePlan& k) { return k.sweeps >= 2; }));
  SCOPED_TRACE(Describe(c));
  for (int8_t flush : {0, 1, 2}) {
    SCOPED_TRACE("FileFlush " + std::to_string(flush));
    Road plain;
    plain.flush = flush;
    plain.series = 2;
    const StoredFile want = Record(c, plain, "plain");
    Road r = plain;
    r.updateWhileRunning = true;
    r.readWhileRunning = true;
    r.atSweeps = 1 + int32_t(GetParam() % uint32_t(c.sweeps - 1));
    r.updateBetween = true;
    qm::ConsoleAlertLines().clear();
    midway_ = {};
    ExpectSameFile(Record(c, r, "updated"), want);
    EXPECT_TRUE(LineShown("File cannot be updated while acquiring!"));
    // What the display read of the earlier sweeps while the series ran is what they store.
    ASSERT_EQ(midway_.sweeps.size(), size_t(r.atSweeps));
    for (size_t w = 0; w < midway_.sweeps.size(); ++w) {
      const StoredSweep& m = midway_.sweeps[w];
      const StoredSweep& f = want[0].sweeps[w];
      ASSERT_EQ(m.traces.size(), f.traces.size()) << "sweep " << w + 1;
      for (size_t t = 0; t < m.traces.size(); ++t) {
        EXPECT_EQ(m.traces[t].points, f.traces[t].points);
        EXPECT_TRUE(m.traces[t].samples == f.traces[t].samples)
            << "sweep " << w + 1 << " trace " << t + 1 << " read while the series ran";
      }
    }
  }
}

// ---- A broken series ---------------------------------------------------------------------------

// A series stopped after k sweeps keeps those k sweeps as the whole series stores them, and
// the sequence recorded again right after is stored as if nothing had been broken before it.
TEST_P(RecordingRoadsTest, ABrokenSeriesKeepsItsSweepsAndLeavesTheNextAsIfAlone) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, [](CasePlan& k) { return k.sweeps >= 2; }));
  SCOPED_TRACE(Describe(c));
  Road whole;
  whole.series = 2;
  const StoredFile want = Record(c, whole, "whole");
  ASSERT_EQ(want.size(), 2u);
  for (int32_t k = 1; k < c.sweeps; ++k) {
    SCOPED_TRACE("broken after sweep " + std::to_string(k));
    Road r = whole;
    r.breakAfter = k;
    r.flush = int8_t((GetParam() + uint32_t(k)) % 3);
    SCOPED_TRACE("FileFlush " + std::to_string(r.flush));
    ExpectBrokenSeries(Record(c, r, "broken"), want, k);
  }
}

// ---- Gap-free ----------------------------------------------------------------------------------

// A series run as one stream stores the samples an ordinary series stores. Only the sweep
// times differ: a stream's sweep starts at the stream's start plus the samples played before
// it, so that sweeps follow each other a whole number of sample intervals apart.
TEST_P(RecordingRoadsTest, AGapFreeSeriesStoresWhatAnOrdinaryOneStores) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, StreamFits));
  GapFreePair(c);
}

// A stream stopped after some sweeps keeps them as the ordinary series stores them.
TEST_P(RecordingRoadsTest, ABrokenStreamKeepsItsSweeps) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, [](CasePlan& k) { return k.sweeps >= 2 && StreamFits(k); }));
  SCOPED_TRACE(Describe(c));
  Road whole;
  whole.series = 2;
  const StoredFile want = Record(c, whole, "whole");
  const int32_t k = 1 + int32_t(GetParam() % uint32_t(c.sweeps - 1));
  SCOPED_TRACE("broken after sweep " + std::to_string(k));
  Road r = whole;
  r.gapFree = true;
  r.breakAfter = k;
  lastGroupMayDiffer = c.si; // the samples after a stream's vavar are the stream's next ones
  ExpectBrokenSeries(Record(c, r, "broken"), want, k);
  lastGroupMayDiffer = 0;
}

// ---- Long sweeps -------------------------------------------------------------------------------

// A sweep of a second or more is read in chunks while it runs; read whole after it ran, it
// stores the same, its zero offsets too: both measure them in the same samples.
TEST_P(RecordingRoadsTest, ALongSweepReadInChunksStoresWhatItStoresReadWhole) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, LastsASecond));
  ChunkPair(c, int32_t(GetParam() % 3));
}

// Sweeps of a second or more run as one stream store what they store read whole one by one.
TEST_P(RecordingRoadsTest, LongSweepsAsOneStreamStoreWhatTheyStoreReadWhole) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, LongStreamFits));
  LongStreamPair(c);
}

// A sweep that ends in a continuous segment (its level held, the sweep read in chunks) stores
// what the same sweep ending in a constant segment of that duration stores.
TEST_P(RecordingRoadsTest, ASweepEndingContinuousStoresWhatAnOrdinaryOneStores) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, EndsContinuous, Ordinary));
  ContinuousPair(c, int32_t(GetParam() % 3));
}

// ---- Every read of the stored samples ----------------------------------------------------------

// What a file holds is read back the same whichever way the program reads it: whole and raw,
// a piece at a time from any point, with the settings applied (the zero offset subtracted or
// not), into a display slot's memory without touching the trace's record, and page by page
// through the display with the pages smaller than the traces.
TEST_P(RecordingRoadsTest, EveryReadGivesTheStoredPoints) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(GetParam(), c, [](CasePlan&) { return true; }));
  SCOPED_TRACE(Describe(c));
  Road road;
  road.gapFree = GetParam() % 3 == 0 && c.sweeps * c.average * (c.leaks + 1) > 1 &&
                 c.trigger <= 1 && c.sweepInterval == 0 && c.si < 0.05;
  const StoredFile want = Record(c, road, "reads");
  ASSERT_FALSE(want.empty());
  SettingsRecord& st = Settings_Setup;
  st.SubtractLeak = true;
  st.SubRefSeries = st.SubTBuffers = false;
  for (double& b : st.DigBandwidth)
    b = 0;
  st.FixedXWidth = false;
  st.StartTime = 0; // a page is the series' page width
  st.EndTime = 1;
  std::mt19937 r(GetParam());
  BufferHandle heap = Create_Buffer("Reads", 2);
  void* root = State_StimBase.CurrTree->DataRoot;
  ASSERT_EQ(Entries_Tree(Get_Tree(root, 1)), 1);
  auto* series = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, 1), 1));
  const int32_t room = State_StimBase.MaxSamplePoints;
  for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
    void* sweep = Get_Tree(series, w);
    for (int32_t k = 1; k <= Entries_Tree(sweep); ++k) {
      SCOPED_TRACE("sweep " + std::to_string(w) + " trace " + std::to_string(k));
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, k));
      const std::vector<float>& ref = want[0].sweeps[size_t(w - 1)].traces[size_t(k - 1)].samples;
      const int32_t n = int32_t(ref.size());
      if (n == 0) continue;
      auto expectSlice = [&](const float* f, int32_t first, int32_t count, const char* how) {
        ASSERT_NE(f, nullptr) << how;
        for (int32_t i = 0; i < count; ++i)
          if (f[i] != ref[size_t(first + i)]) {
            ADD_FAILURE() << how << ": point " << first + i << " of " << n << " is " << f[i]
                          << ", stored " << ref[size_t(first + i)];
            return;
          }
      };
      // Pieces from any point, some running past the end.
      for (int piece = 0; piece < 4; ++piece) {
        const int32_t first = int32_t(r() % uint32_t(n));
        const int32_t count = 1 + int32_t(r() % uint32_t(n));
        t->DataBuffer = nullptr;
        ASSERT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, count, first, true, false));
        EXPECT_EQ(t->FirstLoadedPoint, first);
        ASSERT_EQ(t->LoadedPoints, std::min(count, n - first));
        expectSlice(static_cast<const float*>(t->DataBuffer), first, t->LoadedPoints, "piece");
        DeallocateTrace_DataFile(t);
      }
      // With the settings applied: nothing but the zero offset changes the points here.
      for (bool zero : {false, true}) {
        st.SubtractZero = zero;
        t->DataBuffer = nullptr;
        ASSERT_TRUE(LoadTrace_DataFile(sweep, t, heap, n, 0, true, false));
        ASSERT_EQ(t->LoadedPoints, n);
        const auto* f = static_cast<const float*>(t->DataBuffer);
        if (!zero || t->ZeroData == 0) {
          expectSlice(f, 0, n, "with the settings");
        } else {
          for (int32_t i = 0; i < n; ++i)
            if (std::fabs(f[i] - (ref[size_t(i)] - t->ZeroData)) > 1e-6) {
              ADD_FAILURE() << "zero subtracted: point " << i << " is " << f[i] << ", stored "
                            << ref[size_t(i)] << " less " << t->ZeroData;
              break;
            }
        }
        DeallocateTrace_DataFile(t);
      }
      st.SubtractZero = false;
      // Into a slot's memory: the record stays as it was.
      {
        const TraceRecord before = *t;
        float* f = nullptr;
        const int32_t first = int32_t(r() % uint32_t(n));
        ASSERT_TRUE(LoadTempTrace_DataFile(sweep, t, 1, f, n, first, false, false));
        expectSlice(f, first, std::min(n - first, room), "slot");
        EXPECT_EQ(t->DataBuffer, before.DataBuffer);
        EXPECT_EQ(t->LoadedPoints, before.LoadedPoints);
        EXPECT_EQ(t->FirstLoadedPoint, before.FirstLoadedPoint);
      }
      // Through the display, a page at a time, pages of a few points.
      const int32_t pagePoints = 3 + int32_t(r() % 9u);
      State_StimBase.MaxSamplePoints = std::max(2 * pagePoints, 16);
      const double saved = series->PageWidth;
      series->PageWidth = pagePoints * t->XInterval;
      int32_t seen = 0, before = 0;
      for (int32_t i = 0; i < n && t->TimeOffset + i * t->XInterval < 0; ++i)
        ++before;
      for (int32_t page = 1; page <= n / pagePoints + 2; ++page) {
        State_Display.PageNumber = page;
        t->DataBuffer = nullptr;
        t->DataHeap = nullptr;
        ASSERT_TRUE(LoadTrace_Display(series, sweep, t, true)) << "page " << page;
        double xMin = 0, xMax = 0;
        PageBounds_Display(series, xMin, xMax);
        // Every point on the page is held, and what is held is the stored points.
        for (int32_t i = 0; i < n; ++i) {
          const double x = t->TimeOffset + i * t->XInterval;
          if (x < xMin - 1e-9 || x > xMax + 1e-9) continue;
          EXPECT_GE(i, t->FirstLoadedPoint) << "page " << page;
          EXPECT_LT(i, t->FirstLoadedPoint + t->LoadedPoints) << "page " << page;
          ++seen;
        }
        if (t->LoadedPoints > 0)
          expectSlice(static_cast<const float*>(t->DataBuffer), t->FirstLoadedPoint,
                      t->LoadedPoints, "page");
      }
      // (Points before the time zero lie before the first page, which starts there.)
      EXPECT_GE(seen, n - before) << "points on no page";
      State_Display.PageNumber = 1;
      series->PageWidth = saved;
      State_StimBase.MaxSamplePoints = room;
      t->DataBuffer = nullptr;
      t->LoadedPoints = 0;
    }
  }
  Delete_Buffer(heap);
}

INSTANTIATE_TEST_SUITE_P(Random, RecordingRoadsTest, ::testing::Range(uint32_t(1), Cases() + 1));

// Cases that once stored differently along two ways.
using FixedRoadsTest = RecordingRoadsTest;

// A segment played in the first sweep only follows a stored segment that ends in a part of a
// compression group. In the second sweep it takes no samples; read in chunks, it took the
// part group's samples and passed over them as if they were conditioning: every later point
// was made of the wrong samples, and a trace left short of its last point kept the sweep
// running until the board's input overflowed.
TEST_F(FixedRoadsTest, ASegmentNotPlayedInASweepLeavesAPartGroupToTheNextStoredSegment) {
  CasePlan c;
  c.si = 0.01;
  c.sweeps = 2;
  qm::test::rs::ChanPlan h;
  SegPlan a, first, b, d, tail;
  a.samples = 40;
  a.dsamples = 16; // 56 samples in the second sweep: two more than whole groups of three
  a.v = -0.06;
  first.samples = 25;
  first.storage = SegmentStorage::FirstSweep;
  first.v = -0.02;
  b.samples = 21;
  b.v = 0.01;
  d.samples = 4;
  d.cls = SegmentClass::Ramp;
  d.v = 0.05;
  tail.samples = 106;
  tail.v = 0.03;
  h.segs = {a, first, b, d, tail};
  h.cf = 3;
  c.chans = {h};
  ExpectValid(c);
  ChunkPair(c);
}

// Leak pulses that alternate over the averaged sweeps too, run as one stream: the stream's
// pulses are made before the sweep has a trace and before any repetition is stored, so every
// repetition played the pattern of the first, and the averaged leak (read back as if the
// pattern had turned over) summed to nothing: the main trace went uncorrected.
TEST_F(FixedRoadsTest, AStreamTurnsAlternatingLeaksOverFromOneAveragedSweepToTheNext) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.average = 2;
  c.leaks = 2;
  c.leakDelay = 0.005;
  qm::test::rs::ChanPlan h;
  SegPlan a, b;
  a.samples = 10;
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
  ExpectValid(c);
  GapFreePair(c);
}

// A sweep read in chunks whose trace stores few points behind a long conditioning segment: the
// chunks, capped at the points the trace still has room for, were cut to that many samples,
// conditioning ones included, so the conversion fell behind the reading with every chunk, and
// the points behind it were never converted once the last chunk was read.
TEST_F(FixedRoadsTest, ConditioningSamplesDoNotHoldBackTheStoredPointsOfAChunkedSweep) {
  CasePlan c;
  c.si = 1e-4;
  c.sweeps = 1;
  qm::test::rs::ChanPlan h;
  SegPlan a, b;
  a.samples = 40;
  a.storage = SegmentStorage::NotStored;
  a.v = -0.04;
  b.samples = 5;
  b.v = 0.06;
  b.cls = SegmentClass::Continuous;
  h.segs = {a, b};
  c.chans = {h};
  ExpectValid(c);
  ContinuousPair(c);
}

// A sequence ending in a continuous segment with a count of leak pulses left in it that none
// of its channels plays (the editor shows no leak items): the leak vavars ran after the first
// sweep's continuous segment, the sweep was finished twice, its second append to the tree file
// failed and the series was dropped with every sample recorded. No leak pulses follow a
// continuous segment: the series is stored as the same sequence without the count stores it.
TEST_F(FixedRoadsTest, AContinuousSegmentPlaysNoLeakPulsesThatNoChannelUses) {
  CasePlan c;
  c.si = 1e-4;
  c.sweeps = 3;
  c.leaks = 4;
  c.leakDelay = 0.01;
  qm::test::rs::ChanPlan h;
  SegPlan a, b;
  a.samples = 40;
  a.v = -0.04;
  b.samples = 60;
  b.v = 0.06;
  b.cls = SegmentClass::Continuous;
  h.segs = {a, b};
  c.chans = {h};
  ExpectValid(c);
  ContinuousPair(c);
}

// A sweep read in chunks and shown a page at a time, the page narrower than the sweep (a fixed
// X width): a trace waits at its page's end for the next page, which the lead trace opens. A
// trace with conditioning segments of its own ran on after the lead trace had all its points;
// no page followed, and the rest of its points were lost.
TEST_F(FixedRoadsTest, ATraceLongerThanTheLeadTraceKeepsItsPointsWhenNoPageFollows) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(1, c, EndsContinuous, Ordinary));
  ContinuousPair(c, 1); // a page of 0.4 s
}

// Slow sweeps read in chunks and shown a page at a time, the lead trace planned with a point
// from a part group that it never made: it opened no further page, yet counted as unfinished,
// so a trace waiting at its page's end lost the rest of its points (4 of 5 stored, 561). Where
// the lead made its last point after such a trace was held in the same pass, the sweep ended
// with that trace short as well (5 of 9 stored, 729). The part groups of these cases lie before
// conditioning segments, and now join the stored samples after them: the lead traces make every
// point planned, and the traces waiting behind them store all of theirs.
TEST_F(FixedRoadsTest, ALeadTraceThatCanMakeNoMorePointsLeavesTheOthersTheirs) {
  for (uint32_t seed : {562u, 730u}) {
    SCOPED_TRACE(seed);
    CasePlan c;
    ASSERT_TRUE(ValidCase(seed, c, EndsContinuous, Ordinary));
    ContinuousPair(c, 1); // a page of 0.4 s
  }
}

// Leak pulses play a channel's stored segments one after the other. A channel with segment times
// of its own that plays a segment it does not store before the data start had its leak traces
// begin as far into the pulses as the first channel's conditioning put them, not its own: the
// leaks were subtracted a segment out of step, and the last points of the corrected trace were
// left uncorrected (an ordinary series) or corrected with what followed (a stream).
TEST_F(FixedRoadsTest, AChannelWithItsOwnTimesTakesItsLeaksFromWhereItsDataBegin) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(1125, c, [](CasePlan& k) { return k.sweeps >= 2 && StreamFits(k); }));
  ASSERT_TRUE(c.chans[1].own && c.chans[1].leakOn && c.dataStartSeg > 0);
  RandomSeriesTest::RunFixed(c); // against the model
  GapFreePair(c);
}

// Long sweeps of one stream, shown a page at a time: a trace whose planned points outnumber
// what its segments make (a part group of its last stored samples that only conditioning
// samples follow) had converted all it could, yet at its page's end it still held the reading
// back for a page only it would have filled: the first sweep never ended.
TEST_F(FixedRoadsTest, ATraceWithNothingLeftToConvertDoesNotHoldTheReadingBack) {
  CasePlan c;
  ASSERT_TRUE(ValidCase(303, c, LongStreamFits));
  LongStreamPair(c);
}

// Stored segments that end in a part of a compression group before a conditioning segment: the
// stored samples are compressed as one run with the conditioning samples cut out, the point
// spanning a gap made of the samples on both sides by the channel's compression mode. Both
// copies dropped the part group, so every later point was made a few samples out of step and
// the trace stored a point less (10 stored, 7 conditioning, 14 stored at a factor of 3 are 24
// stored samples, 8 points; 7 were stored). Each case is checked against the designed stimulus
// read whole, read in chunks while it runs (chunks of 5 or 8 samples, which end inside groups
// and inside the group held across a gap), as one stream, and ending in a continuous segment.
struct GapCase {
  const char* name;
  std::vector<int> segments;  // samples of each segment; negative: a conditioning segment
  int cf, cmode, cskip;
  int points;                 // the points stored, 0: the last may be filled up or left out
};

const GapCase kGapCases[] = {
    {"first sample of each group", {10, -7, 14}, 3, 0, 0, 8},
    {"mean of each group", {10, -7, 14}, 3, 2, 0, 8},
    {"a group across two gaps, its first sample skipped", {10, -7, 1, -6, 13}, 4, 2, 1, 6},
    {"the gap's rest begun at a chunk's last sample", {10, -9, 15}, 4, 2, 0, 6},
    {"a part group at the sweep's end after a gap", {10, -7, 1}, 3, 2, 0, 0},
};

CasePlan GapPlan(const GapCase& g, double si, int sweeps, bool endsContinuous) {
  CasePlan c;
  c.si = si;
  c.sweeps = sweeps;
  qm::test::rs::ChanPlan h;
  double v = -0.06;
  for (int n : g.segments) {
    SegPlan s;
    s.samples = std::abs(n);
    s.v = v;
    v += 0.035;
    if (n < 0) {
      s.storage = SegmentStorage::NotStored;
    } else {
      s.cls = SegmentClass::Ramp; // every sample another level: a shifted group shows
    }
    h.segs.push_back(s);
  }
  if (endsContinuous) h.segs.back().cls = SegmentClass::Continuous;
  h.cf = g.cf;
  h.cmode = g.cmode;
  h.cskip = g.cskip;
  c.chans = {h};
  return c;
}

TEST_F(FixedRoadsTest, APartGroupBeforeAConditioningSegmentJoinsTheNextStoredSegment) {
  for (const GapCase& g : kGapCases) {
    SCOPED_TRACE(g.name);
    const int paging = int(&g - kGapCases) % 3;
    // Sweeps of a few seconds, read in chunks while they run and read whole.
    {
      const CasePlan c = GapPlan(g, 0.1, 1, false);
      ExpectValid(c);
      AgainstTheDesign(c, "design"); // in chunks
      if (g.points > 0) {
        Road whole;
        whole.wholeSweeps = true;
        StoredFile w = Record(c, whole, "whole");
        StoredFile k = Record(c, Road(), "chunks");
        for (StoredFile* f : {&w, &k}) {
          ASSERT_EQ(f->size(), 1u);
          ASSERT_EQ((*f)[0].sweeps.size(), 1u);
          ASSERT_EQ((*f)[0].sweeps[0].traces.size(), 1u);
          EXPECT_EQ((*f)[0].sweeps[0].traces[0].points, g.points);
        }
      }
      ChunkPair(c, paging);
    }
    // Two short sweeps: copied whole, against the designed stimulus, and as one stream.
    {
      const CasePlan c = GapPlan(g, 1e-3, 2, false);
      ExpectValid(c);
      AgainstTheDesign(c, "design");
      GapFreePair(c);
    }
    // Long sweeps as one stream, and a sweep ending in a continuous segment (read in chunks of
    // 8 samples) against the same sweep ending in a constant one (copied whole).
    {
      const CasePlan c = GapPlan(g, 0.1, 2, false);
      LongStreamPair(c);
    }
    {
      const CasePlan c = GapPlan(g, 1e-3, 1, true);
      ExpectValid(c);
      ContinuousPair(c, paging);
    }
  }
}

} // namespace
