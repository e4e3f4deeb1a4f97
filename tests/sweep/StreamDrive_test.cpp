// Random series driven through the sweep road the way the main loop drives them, with the way
// of driving drawn from the seed as well: gap-free streams on either simulated board, with
// file blocks and memory windows of many sizes, output queues short or long, main-loop passes
// from a fraction of a sample to longer than a block (and now and then longer than the
// stimulus handed ahead lasts), triggers, the user stopping or breaking at a random pass, and a
// file call failing at a random moment; long sweeps read in chunks with one or more continuous
// segments, compression, rings, and storing on or off. Every stored point is compared with the
// model of the sequence (RandomSeries.h); the stream itself is checked sample for sample: what
// the inputs took is what the outputs put out at the same place, none lost or repeated, and
// each sweep's time is the stream's start plus the samples played before it.
//
// Each case comes from its seed alone; a failing one prints its seed, its sequence and its
// drive. QM_STREAM_CASES asks for more cases, QM_STREAM_FIRST for other seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Alert.h"
#include "FileCalls.h"
#include "GapFree.h"
#include "GapFreeStream.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "RandomSeries.h"
#include "SimItcDevices.h"
#include "StimRun.h"

namespace {

using namespace qm::test::rs;
namespace pf = qm::platform;

// How a case is driven.
struct Drive {
  bool itc1600 = false;
  int32_t block = 0;      // samples per channel of a file block; 0: the program's own
  int64_t window = 0;     // samples of the stream's memory windows; 0: the program's own
  int32_t fifo = 0;       // the output queue's length; 0: the board's own
  double pass = 0;        // seconds between two passes of the main loop
  bool overrun = false;   // ... longer than the stimulus handed ahead lasts
  int64_t stopAt = -1;    // the pass at which the user stops; -1: never
  bool viaBreak = false;  // ... with "Break" (the sweep running is kept as far as it got)
  bool breakStore = true;
  std::string Text() const {
    std::ostringstream o;
    o << (itc1600 ? "ITC-1600" : "ITC-18") << ", block " << block << ", window " << window
      << ", queue " << fifo << ", pass " << pass << " s" << (overrun ? " (overrun)" : "");
    if (stopAt >= 0)
      o << ", " << (viaBreak ? "break" : "stop") << " at pass " << stopAt
        << (breakStore ? "" : " without BreakStore");
    return o.str();
  }
};

// The sampled stream as the file holds it when the series ends.
std::vector<std::vector<int16_t>> sampled;
int32_t sampledChannels = 0;
void KeepSampled() {
  sampled.clear();
  for (int32_t c = 0; c < sampledChannels; ++c)
    sampled.push_back(qm::test::TempFileStream(
        c, sampledChannels, qm::gapfree::AdcSamplesWritten()));
}

// Every stored trace of the data file, closed and opened again read-only, under its sweep's
// number and its AD channel, kind and leak number; empty when there is no file.
using Keyed = std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::vector<float>>;
Keyed ReopenedByTrace(const std::string& path) {
  CloseFiles_FileIO(true);
  Keyed out;
  pf::PathInfo info;
  if (!pf::StatPath(path, info)) return out;  // a new file is made once something is stored
  qm::test::SetDataFile(path);
  if (!OpenFiles_FileIO(true, false, 5, true)) {
    ADD_FAILURE() << "reopening failed\n" << qm::console_record::Text();
    return out;
  }
  BufferHandle heap = Create_Buffer("Keyed", 2);
  for (void* series : qm::test::AllSeries(State_StimBase.CurrTree->DataRoot))
    for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
      auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
      for (int32_t k = 1; k <= Entries_Tree(sweep); ++k) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, k));
        std::vector<float>& v =
            out[{sweep->SweepCount, t->AdcChannel, int32_t(t->DataKind), t->LeakNumber}];
        if (t->DataPoints <= 0) continue;
        t->DataBuffer = nullptr;
        EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false));
        const auto* f = static_cast<const float*>(t->DataBuffer);
        if (f) v.assign(f, f + t->LoadedPoints);
        DeallocateTrace_DataFile(t);
      }
    }
  Delete_Buffer(heap);
  CloseFiles_FileIO(false);
  return out;
}

// The random series with the program's gap-free module ready, its temporary files in a folder
// of the test.
class DriveTest : public RandomSeriesTest {
 protected:
  void SetUp() override {
    RandomSeriesTest::SetUp();
    InitModule_GapFree();
    const std::string folder = dir.file("tmp");
    ASSERT_TRUE(pf::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder + "/");
  }
  void TearDown() override {
    pf::ResetFileCalls();
    qm::gapfree::SetStreamEndHook(nullptr);
    qm::gapfree::SetWindowSamples(0);
    Shutdown_GapFree();
    RandomSeriesTest::TearDown();
  }
  void RecordFailing(const CasePlan& c, StimulationRecord* s, double pass, uint32_t seed);
};

class StreamDriveTest : public DriveTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void OpenItc(bool itc1600, int32_t fifo) {
    const pf::SimItcKind kind = itc1600 ? pf::SimItcKind::Itc1600 : pf::SimItcKind::Itc18;
    const BoardType board = itc1600 ? ITC1600_ITCBase : ITC18_ITCBase;
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    pf::SimItcConfig c = pf::GetSimItcConfig(kind);
    c.ModelCellOn = false;
    pf::SetSimItcConfig(kind, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(board);
    if (fifo > 0) SetFIFOLength_ITC(fifo);
    ASSERT_TRUE(InitInterface_ITC(board)) << ErrorText_ITCBase;
    clock.SetAutoStep(0);
  }

  // Shapes a drawn case into one a stream can run.
  static void StreamShape(CasePlan& k) {
    // A stream waits for a trigger at its start only, and runs at 20 ms or faster.
    k.trigger = std::min<uint8_t>(k.trigger, 1);
    if (k.si >= 0.05) k.si = 0.01;
    if (k.sweeps * k.average * (k.leaks + 1) < 2) k.sweeps = 2 + int(k.seed % 3);
    FitSweepIntervalToPulses(k);
  }

  // The board of the seed: the sequence checks take only intervals it samples at as asked.
  static bool Board1600(uint32_t seed) { return (seed * 2654435761u >> 7) % 2 == 1; }

  Drive DrawDrive(uint32_t seed, const CasePlan& c, bool stops) {
    std::mt19937 r(seed * 7919u + 13u);
    auto pick = [&](int n) { return int(r() % uint32_t(n)); };
    Drive d;
    d.itc1600 = Board1600(seed);
    static const int32_t blocks[] = {0, 1500, 2048, 4000, 9000};
    d.block = blocks[pick(5)];
    static const int64_t windows[] = {0, 7, 64, 500, 3000};
    d.window = windows[pick(5)];
    d.fifo = seed % 3 == 0 ? 8192 : 0;
    // The pass: a fraction of a sample, a few samples, a millisecond, or nearly as long as the
    // stimulus handed ahead to the output queue lasts (half the queue, at most a block); now
    // and then longer than that, when the queue runs dry.
    const int32_t channels = int32_t(c.chans.size());
    const int32_t queue = d.fifo > 0 ? d.fifo : 16384;
    const int32_t block = d.block > 0 ? d.block : State_StimBase.MaxStimPoints;
    const double lead = std::min(queue / channels / 2, block) * c.si;
    switch (pick(6)) {
      case 0: d.pass = 0.37 * c.si; break;
      case 1: d.pass = 3 * c.si; break;
      case 2: d.pass = 1e-3; break;
      case 3: d.pass = std::min(0.8 * lead, 0.01); break;
      case 4: d.pass = 0.8 * lead; break;
      default: d.pass = 1.5 * lead; d.overrun = true; break;
    }
    if (!d.overrun) d.pass = std::min(d.pass, 0.8 * lead);
    if (stops) {
      d.viaBreak = pick(2) == 1;
      d.breakStore = pick(3) != 0;
    }
    return d;
  }

  void RunFailing(uint32_t seed);

  // The seed's case shaped for a stream, on the seed's board, as a gap-free sequence; nullptr
  // when the case cannot be made.
  StimulationRecord* StreamCase(uint32_t seed, CasePlan& c) {
    vary = StreamShape;
    OpenItc(Board1600(seed), seed % 3 == 0 ? 8192 : 0);
    StimulationRecord* s = ValidCase(seed, c);
    if (!s) return nullptr;
    s->GapFreeMode = true;
    Refresh(s);
    return s;
  }

  // Records the case as a stream along the drive, against the model and the stream's own
  // record of what it put out.
  void RunStream(uint32_t seed, bool stops) {
    CasePlan c;
    StimulationRecord* s = StreamCase(seed, c);
    ASSERT_NE(s, nullptr);
    Drive d = DrawDrive(seed, c, stops);
    OpenFile();
    if (d.block > 0) State_StimBase.MaxStimPoints = d.block;
    qm::gapfree::SetWindowSamples(d.window);
    Settings_Setup.BreakStore = d.breakStore;
    passStep = d.pass;
    // A queue that runs dry stops the series with the interface's message; what was stored
    // before stays.
    mayFail = d.overrun;
    // The passes the whole series takes, roughly, for a stop somewhere in it.
    if (stops) {
      double length = 0;
      for (int n = 1; n <= c.sweeps; ++n) length += double(Play(c, c.chans[0], n).samples.size());
      length = std::max(length * c.average * (c.leaks + 1) * c.si, c.sweeps * c.sweepInterval);
      std::mt19937 r(seed);
      d.stopAt = 1 + int64_t(r() % uint32_t(std::max<int64_t>(2, int64_t(length / d.pass))));
    }
    SCOPED_TRACE(d.Text());
    std::vector<std::vector<int16_t>> stimulus;
    sampledChannels = 0;
    sampled.clear();
    qm::gapfree::SetStreamEndHook(KeepSampled);
    eachPass = [&](int64_t pass) {
      if (pass == 0) {
        // Built before anything ran: the whole stimulus stream.
        const StimulationRecord* fs = AqDescr_StimRun.FileStimulation;
        sampledChannels = std::max(fs->DacCount, fs->AdcCount);
        for (int32_t k = 0; k < sampledChannels; ++k)
          stimulus.push_back(qm::test::TempFileStream(
              k, sampledChannels, qm::gapfree::DacSamplesWritten()));
      }
      if (pass != d.stopAt) return false;
      if (d.viaBreak) State_StimBase.RunState = 4;
      return true;
    };
    StoredSeries kept;
    Record(c, s, &kept);
    if (HasFailure()) return;
    // What the inputs took is what the outputs put out at the same place in the stream.
    const int64_t acquired = qm::gapfree::AdcSamplesWritten();
    ASSERT_EQ(sampled.size(), stimulus.size());
    for (size_t k = 0; k < sampled.size(); ++k) {
      ASSERT_EQ(int64_t(sampled[k].size()), acquired);
      for (int64_t i = 0; i < acquired; ++i)
        if (sampled[k][size_t(i)] != stimulus[k][size_t(i)]) {
          ADD_FAILURE() << "channel " << k << ": stream sample " << i << " of " << acquired
                        << " is " << sampled[k][size_t(i)] << ", put out "
                        << stimulus[k][size_t(i)];
          break;
        }
    }
    // Each sweep starts where its first vavar lies in the stream.
    const int32_t perSweep = c.average * (c.leaks + 1);
    for (size_t n = 1; n < kept.sweeps.size(); ++n) {
      const AqBlock& b = qm::gapfree::Block(int32_t(n) * perSweep);
      const double samples = (kept.sweeps[n].record.Time - kept.sweeps[0].record.Time) / c.si;
      EXPECT_NEAR(samples, double(b.Start), 1e-3) << "sweep " << n + 1;
    }
  }
};

// A file call failing at a random moment of a stream.
void StreamDriveTest::RunFailing(uint32_t seed) {
  CasePlan c;
  StimulationRecord* s = StreamCase(seed, c);
  ASSERT_NE(s, nullptr);
  Drive d = DrawDrive(seed, c, false);
  if (d.overrun) d.pass /= 2;
  if (d.block > 0) State_StimBase.MaxStimPoints = d.block;
  qm::gapfree::SetWindowSamples(d.window);
  SCOPED_TRACE(d.Text());
  RecordFailing(c, s, d.pass, seed);
  // The series is over: its stream is dropped, and the file stays only for the next one.
  EXPECT_FALSE(IsAcquiring_GapFree());
}

// The case recorded cleanly and once more with a file call of a random kind failing at a
// random moment of the series (in the data file or the stream's temporary one): what the
// second run stored is the clean run's, sweep for sweep, and when anything is missing the user
// was told; the file opens again.
void DriveTest::RecordFailing(const CasePlan& c, StimulationRecord* s, double pass,
                              uint32_t seed) {
  SCOPED_TRACE(Describe(c));
  static int32_t average = 1;
  average = c.average;
  struct CallKind {
    pf::FileCall call;
    int error;
    const char* name;
  };
  static const CallKind kinds[] = {
      {pf::FileCall::Write, ENOSPC, "write"}, {pf::FileCall::Read, EIO, "read"},
      {pf::FileCall::Truncate, EIO, "truncate"}, {pf::FileCall::Sync, EIO, "sync"},
      {pf::FileCall::Seek, EIO, "seek"}};
  // The failure is armed once the file is open: the series is the moment it hits. The sweep
  // that ran when it hit: every sweep before it was stored whole.
  std::function<void()> arm;
  int32_t hitIn = 0;
  auto record = [&](const std::string& name, int64_t counts[5]) {
    CloseFiles_FileIO(true);
    qm::test::SetDataFile(dir.file(name) + ".dat");
    qm::console_record::Clear();
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    qm::AlertsShown().clear();
    qm::ConsoleAlertLines().clear();
    State_StimBase.RunState = 0;
    pf::ResetFileCalls();
    if (arm) arm();
    qm::test::SweepRoadRig rig(&clock, pass);
    qm::SweepRoad().RunningAverage = [] { return average; };
    qm::test::SweepRoadRig::Options o;
    int waited = 0;
    hitIn = 0;
    auto hit = [] {
      int64_t n = 0;
      for (const CallKind& k : kinds) n += pf::FailedFileCalls(k.call);
      return n > 0;
    };
    auto look = [&] {
      if (hitIn == 0 && hit()) hitIn = AqDescr_StimRun.Sweep ? AqDescr_StimRun.Sweep->SweepCount : 1;
    };
    o.onPass = [&](int64_t) {
      look();
      if (AqDescr_StimRun.TriggerWait && ++waited % 20 == 0) fireTrigger();
      return false;
    };
    const auto r = rig.Run(s, o);
    // On the last pass: while the sweep after the last one shown ran or was stored.
    if (hitIn == 0) hitIn = hit() ? r.sweepsDisplayed + 1 : INT32_MAX;
    for (int k = 0; counts && k < 5; ++k) counts[k] = pf::FileCallCount(kinds[k].call);
    pf::ResetFileCalls();
    CloseFiles_FileIO(true);
    return r;
  };
  int64_t counts[5] = {};
  const auto clean = record("clean", counts);
  ASSERT_FALSE(clean.setupFailed || clean.stepFailed) << qm::console_record::Text();
  const Keyed want = ReopenedByTrace(dir.file("clean") + ".dat");
  std::vector<int> made;
  for (int k = 0; k < 5; ++k)
    if (counts[k] > 0) made.push_back(k);
  ASSERT_FALSE(made.empty());
  std::mt19937 r(seed * 31u + 5u);
  const CallKind& kind = kinds[made[r() % made.size()]];
  const int64_t nth = 1 + int64_t(r() % uint64_t(counts[&kind - kinds]));
  const bool persisting = r() % 4 == 0;
  SCOPED_TRACE(std::string(kind.name) + " call " + std::to_string(nth) +
               (persisting ? " and every later one" : "") + " fails");
  arm = [&] { pf::FailFileCall(kind.call, nth, kind.error, persisting); };
  (void)record("failing", nullptr);
  const bool told = !qm::AlertsShown().empty() || !qm::ConsoleAlertLines().empty();
  const Keyed got = ReopenedByTrace(dir.file("failing") + ".dat");
  // Every trace stored is the clean run's, those of the sweeps before the failure always. Only
  // from the sweep before the one that ran when it hit on (it may still have been storing) may
  // a trace hold less, none, or (an averaged sweep stored in place with each repetition) an
  // earlier repetition's average, and only after a message.
  bool same = got.size() == want.size();
  for (const auto& [key, points] : got) {
    const auto w = want.find(key);
    ASSERT_NE(w, want.end()) << "sweep " << std::get<0>(key) << " AD-" << std::get<1>(key)
                             << " is not in the clean run";
    const bool equal = points == w->second;
    same = same && equal;
    if (equal || (told && std::get<0>(key) >= hitIn - 1)) continue;
    ADD_FAILURE() << "sweep " << std::get<0>(key) << " AD-" << std::get<1>(key) << " kind "
                  << std::get<2>(key) << " leak " << std::get<3>(key) << ": " << points.size()
                  << " points, " << w->second.size() << " in the clean run";
  }
  if (!same) {
    EXPECT_TRUE(told) << "kept " << got.size() << " of " << want.size()
                      << " traces without a message";
    if (std::getenv("QM_STREAM_VERBOSE")) {
      std::string shown;
      for (const std::string& l : qm::AlertsShown()) shown += l + "\n";
      std::printf("%s\n---- alerts\n%s", qm::console_record::Text().c_str(), shown.c_str());
    }
  }
}

TEST_P(StreamDriveTest, AStreamStoresEverySampleItPutOutWhateverTheDrive) {
  RunStream(GetParam(), false);
}

TEST_P(StreamDriveTest, AStoppedStreamKeepsWhatItRecorded) { RunStream(GetParam(), true); }

TEST_P(StreamDriveTest, AFailingFileCallLosesNothingStoredUntold) { RunFailing(GetParam()); }

// ---- Sweeps read in chunks ---------------------------------------------------------------------

// How a sweep read in chunks is driven.
struct ChunkDrive {
  int32_t shape = 0;      // 0 a second or more long, 1 ends continuous, 2 more continuous segments
  bool store = true;      // the traces are written to the file
  int32_t ring = 0;       // the sweep sample limit, below the sweep's samples; 0: the program's own
  bool fixedWidth = false;
  double pass = 0;
  int64_t stopAt = -1;
  bool viaBreak = false;
  bool breakStore = true;
  std::string Text() const {
    static const char* shapes[] = {"long sweeps", "ends continuous", "continuous segments"};
    std::ostringstream o;
    o << shapes[shape] << (store ? "" : ", not stored") << ", ring " << ring
      << (fixedWidth ? ", fixed X width" : "") << ", pass " << pass << " s";
    if (stopAt >= 0)
      o << ", " << (viaBreak ? "break" : "stop") << " at pass " << stopAt
        << (breakStore ? "" : " without BreakStore");
    return o.str();
  }
};

class ChunkDriveTest : public DriveTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    OpenBoard();
    OpenFile();
  }

  static ChunkDrive DrawDrive(uint32_t seed, bool stops) {
    std::mt19937 r(seed * 104729u + 7u);
    auto pick = [&](int n) { return int(r() % uint32_t(n)); };
    ChunkDrive d;
    d.shape = pick(3);
    d.store = pick(4) != 0;
    d.fixedWidth = pick(4) == 0;
    d.ring = pick(3) == 0 ? 1000 + pick(4000) : 0;
    if (stops) {
      d.viaBreak = pick(2) == 1;
      d.breakStore = pick(3) != 0;
    }
    return d;
  }

  // Shapes a drawn case into sweeps read in chunks: no leaks, no averaging, and a second or
  // more long, or ending in a continuous segment, or with continuous segments inside as well.
  static void Shape(CasePlan& k, int32_t shape) {
    k.leaks = 0;
    k.leakDelay = 0;
    k.average = 1;
    k.trigger = std::min<uint8_t>(k.trigger, 1);
    for (auto& h : k.chans) h.leakOn = false, h.leakStore = 0;
    if (k.si < 1e-4) k.si = 1e-4;
    if (k.si > 5e-3) k.si = 5e-3;
    auto timed = [&](ChanPlan& h) { return &h == &k.chans[0] || !h.own; };
    if (shape == 0) {
      SegPlan tail;
      tail.samples = int(std::ceil(1.05 / k.si));
      tail.v = 0.03;
      for (auto& h : k.chans)
        if (timed(h)) h.segs.push_back(tail);
      k.sweeps = std::min(k.sweeps, 3);
      return;
    }
    k.sweeps = 1;
    k.sweepInterval = 0;
    for (auto& h : k.chans) {
      if (!timed(h)) continue;
      // A continuous segment follows one that plays to a DAC, and lasts a good while.
      SegPlan lead;
      lead.samples = 3;
      lead.v = -0.01;
      if (h.segs.empty() || h.segs.back().storage == SegmentStorage::NotStored) h.segs.push_back(lead);
      for (size_t i = 1; shape == 2 && i < h.segs.size(); i += 2) {
        SegPlan& g = h.segs[i];
        g.cls = SegmentClass::Continuous;
        g.dsamples = 0;
        g.ft = 1;
        g.fromHolding = false;
      }
      SegPlan tail;
      tail.cls = SegmentClass::Continuous;
      tail.samples = 200 + int(k.seed % 3000);
      tail.v = 0.02;
      h.segs.push_back(tail);
    }
    if (k.dataStartSeg > int(k.chans[0].segs.size())) k.dataStartSeg = 0, k.dataStartSamples = 0;
  }

  void Run(uint32_t seed, bool stops, bool failing = false) {
    ChunkDrive d = DrawDrive(seed, stops);
    vary = [&](CasePlan& k) { Shape(k, d.shape); };
    CasePlan c;
    StimulationRecord* s = ValidCase(seed, c);
    ASSERT_NE(s, nullptr);
    double length = 0;
    bool longSweeps = false, segment = false;
    WillBeContinuous_Continuous(s, length, longSweeps, segment);
    ASSERT_TRUE(longSweeps || segment) << "not read in chunks";
    const int32_t channels = int32_t(c.chans.size());
    const double lead = 0.5 * 16384 / channels * c.si;
    std::mt19937 r(seed);
    static const double passes[] = {0.37, 3, 40, 400};
    d.pass = std::min(lead, std::max(passes[r() % 4] * c.si, 1e-4));
    if (d.ring > 0) State_StimBase.MaxSamplePoints = d.ring;
    if (d.fixedWidth) {
      Settings_Setup.FixedXWidth = true;
      Settings_Setup.FixedXmin = 0;
      Settings_Setup.FixedXmax = std::max(0.4, 0.3 * length);
    }
    for (int32_t k = 1; k <= Entries_Tree(s); ++k) Channel(s, k)->Write = d.store;
    Refresh(s);
    Settings_Setup.BreakStore = d.breakStore;
    passStep = d.pass;
    if (stops) d.stopAt = 1 + int64_t(r() % uint32_t(std::max(2.0, c.sweeps * length / d.pass)));
    SCOPED_TRACE(d.Text());
    if (failing) {
      if (d.store) RecordFailing(c, s, d.pass, seed);
      return;
    }
    eachPass = [&](int64_t pass) {
      if (pass != d.stopAt) return false;
      if (d.viaBreak) State_StimBase.RunState = 4;
      return true;
    };
    checkModel = d.store;
    // A page narrower than the sweeps' minimum page is widened, and says so.
    expectedLines = {"## Page width increased to minimum of "};
    StoredSeries kept;
    Record(c, s, &kept);
    if (!d.store) {
      // Nothing is written, and nothing in the file says otherwise.
      for (const StoredSweep& w : kept.sweeps)
        for (const StoredTrace& t : w.traces) EXPECT_EQ(t.points.size(), 0u);
    }
  }
};

TEST_P(ChunkDriveTest, ASweepReadInChunksStoresEverySampleWhateverTheDrive) {
  Run(GetParam(), false);
}

TEST_P(ChunkDriveTest, AStoppedSweepReadInChunksKeepsWhatItRecorded) { Run(GetParam(), true); }

// A file call failing at a random moment of sweeps read in chunks.
TEST_P(ChunkDriveTest, AFailingFileCallLosesNothingStoredUntold) { Run(GetParam(), false, true); }

// The number of random cases; QM_STREAM_CASES asks for more, QM_STREAM_FIRST for other seeds.
uint32_t First() {
  const char* n = std::getenv("QM_STREAM_FIRST");
  return n && std::atoi(n) > 0 ? uint32_t(std::atoi(n)) : 1;
}
uint32_t Cases() {
  const char* n = std::getenv("QM_STREAM_CASES");
  return n && std::atoi(n) > 0 ? uint32_t(std::atoi(n)) : 12;
}
INSTANTIATE_TEST_SUITE_P(Random, StreamDriveTest,
                         ::testing::Range(First(), First() + Cases()));
INSTANTIATE_TEST_SUITE_P(Random, ChunkDriveTest, ::testing::Range(First(), First() + Cases()));
// Seeds whose sweeps wait longer than the stimulus handed ahead to the interface lasts (short
// file blocks at 10 us): the stream must go on during the wait.
INSTANTIATE_TEST_SUITE_P(LongWaits, StreamDriveTest, ::testing::Values(568u, 590u, 651u));

}  // namespace
