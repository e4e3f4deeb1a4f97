// Random continuous and gap-free series run by the protocol runner on the simulated ITC-18 with
// its outputs looped straight to its inputs, on a manual clock, left to finish or stopped, cut
// by Next or broken at a random moment. After every series the data file is closed and read
// again, and everything it holds is checked against a model worked out from the sequences
// alone: each stored point is the stimulus played at its place (no sample lost, none repeated),
// the tree's point counts are what was stored, the write position lies behind every stored
// byte, and the series stored earlier in the file are still there, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "Continuous.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "GapFree.h"
#include "ITC.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTestSetup.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimGen.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

using qm::test::SweepRoadRig;

SweepRoadRig* rig = nullptr;
double RigNow() { return rig->Now(); }
int32_t average = 1;
int32_t Average() { return average; }

constexpr double kUnits = 3200.0;  // AD and DA units per volt at range factor 1

enum class Cut : uint8_t { None, Next, Stop, Break };
const char* CutName(Cut c) {
  switch (c) {
    case Cut::None: return "none";
    case Cut::Next: return "next";
    case Cut::Stop: return "stop";
    case Cut::Break: return "break";
  }
  return "?";
}

struct Segment {
  double duration;
  bool ramp;
  std::vector<int32_t> level;  // per DA channel, DA units
  std::vector<int32_t> step;   // per DA channel, DA units added per sweep
};

// One series as the test plans it.
struct Plan {
  bool gapFree = false;
  int32_t channels = 1;  // AD channels; the first min(4, n) drive DA 0..3, AD k reads DA k mod 4
  double interval = 1e-4;
  std::vector<Segment> segments;
  bool continuousLast = false;
  int32_t sweeps = 1;
  int32_t leaks = 0;
  double leakDelay = 0;
  int32_t average = 1;
  double sweepInterval = 0;
  uint8_t trigger = 0;
  std::vector<int32_t> factor;  // compression factor and skip per AD channel
  std::vector<int32_t> skip;
  double page = 0;              // fixed page width of the display, 0: none
  Cut cut = Cut::None;
  double cutAt = 0;             // fraction of the series' run time
  bool breakStore = true;
  int32_t stimPoints = 700000;  // the stimulus buffers' length in points
  bool itc1600 = false;         // on the ITC-1600 rack instead of the ITC-18
  std::string Describe() const {
    std::ostringstream o;
    o << (gapFree ? "gap-free" : "continuous") << " channels " << channels << " interval "
      << interval << " sweeps " << sweeps << " leaks " << leaks << " delay " << leakDelay
      << " average " << average << " sweep interval " << sweepInterval << " trigger "
      << int(trigger) << " page " << page << " cut " << CutName(cut) << " at " << cutAt
      << " breakStore " << breakStore << " stimulus buffers " << stimPoints
      << (itc1600 ? " ITC-1600" : "")
      << (continuousLast ? " continuous last" : "")
      << "\n  segments:";
    for (const Segment& g : segments) {
      o << " [" << g.duration << (g.ramp ? " ramp" : "");
      for (size_t c = 0; c < g.level.size(); ++c) o << " " << g.level[c] << "+" << g.step[c];
      o << "]";
    }
    o << "\n  compression:";
    for (size_t c = 0; c < factor.size(); ++c) o << " " << factor[c] << "/" << skip[c];
    return o.str();
  }
  int32_t Samples(const Segment& g) const { return int32_t(std::lround(g.duration / interval)); }
  // The sweep's samples, from its whole length (the segments' own counts may round apart).
  int32_t SweepSamples() const {
    double length = 0;
    for (const Segment& g : segments) length += g.duration;
    return int32_t(std::lround(length / interval));
  }
  // The DA word channel `dac` plays at sample i of sweep w (from 1); the independent model.
  double Word(int32_t dac, int32_t w, int64_t i) const {
    double before = 0;  // the holding level
    int64_t at = 0;
    for (const Segment& g : segments) {
      const int32_t n = Samples(g);
      const double level = g.level[size_t(dac)] + double(w - 1) * g.step[size_t(dac)];
      if (i < at + n) {
        if (!g.ramp) return level;
        return before + (level - before) * double(i - at + 1) / n;
      }
      before = level;
      at += n;
    }
    return before;
  }
  // A compressed trace has as many points as whole compressed points fit in the sweep.
  int32_t Points(int32_t channel) const { return SweepSamples() / factor[size_t(channel)]; }
  // A sweep read continuously is started once with room in the stimulus buffers (four here,
  // less the 16 points after the stimulus) for all of its samples on every AD channel.
  bool TooLong() const {
    const bool continuous = continuousLast || (SweepSamples() * interval >= 1.0 - 1e-9 &&
                                               leaks == 0 && average <= 1);
    const int64_t room = int64_t(stimPoints - 16) * 4 / channels;
    // The ITC-1600 holds each output's last word: a last, continuous segment that has begun
    // within the room plays on.
    if (itc1600 && continuousLast &&
        SweepSamples() - Samples(segments.back()) <= room)
      return false;
    return !gapFree && continuous && int64_t(SweepSamples()) > room;
  }
};

// What a series left in the data file and what the test saw while it ran.
struct Outcome {
  Plan plan;
  int32_t sweepAtCut = 0;   // the running sweep when the cut was asked for
  bool waitingAtCut = false;
  bool cutAsked = false;
  bool stored = true;       // the series is in the file (a series without a sweep is not)
};

class RandomSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::test::ResetProtocolModules();
    qm::test::InitDataFileModules();
    InitModule_StimFile();
    InitModule_TraceBuffer();
    qm::platform::SetScriptedResponses(true);
    qm::ResetAlertScript();
    savedSettings_ = Settings_Setup;
    qm::test::ResetSweepRoadState(scratch, "RandomSeries.OR");
    qm::test::SetSampleRoom(scratch, 700000);
    State_StimBase.MaxStimPoints = 700000;
    qm::test::DataFileSettings(false, 32);
    Settings_Setup.SubtractLeak = false;
    Settings_Setup.MinWaitTime = 0.1;
    Settings_Setup.WriteEvents = false;
    Settings_Setup.WipeAtStart = false;
    Settings_Setup.SubRefSeries = false;
    Settings_Setup.SubTBuffers = false;
    qm::test::UnitAnalogScaling();
    qm::test::SetDataFile(dir.file("random") + ".dat");
    InitModule_StimRun();
    InitModule_ITCBase();
    InitModule_ITC();
    InitModule_StimGen();  // the interface's realisable intervals, as at program start
    InitModule_GapFree();
    const std::string folder = dir.file("tmp");
    ASSERT_TRUE(qm::platform::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder);
    NumberAdcChannels_ITCBase = 8;
    NumberDacChannels_ITCBase = 4;
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);

    PgfPoolTree_PgfBase = Define_Tree("RandomSeriesPool.OR", Levels_Stim, RamSizes_Stim,
                                      FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                      RecordInit_StimFile);
    poolRoot = Create_Tree(PgfPoolTree_PgfBase, nullptr);
    FillDefaultRoot_PgfPool(poolRoot);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(poolRoot);

    rig_ = std::make_unique<SweepRoadRig>(&clock);
    rig = rig_.get();
    qm::SweepRoad().RunningAverage = Average;
    qm::ResetRunnerServices();
    qm::RunServices.now = RigNow;
    InitModule_ProtRun();

    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    OpenBoard(false);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  }
  void TearDown() override {
    qm::test::StopProtocolRecording(clock);
    rig_.reset();
    rig = nullptr;
    average = 1;
    Settings_Setup = savedSettings_;
    State_StimBase = {};
    qm::ResetAlertScript();
  }

  // The simulated board on the manual clock, its outputs looped straight to its inputs.
  void OpenBoard(bool itc1600) {
    if (boardOpen) Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    const auto kind = itc1600 ? qm::platform::SimItcKind::Itc1600 : qm::platform::SimItcKind::Itc18;
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(kind);
    c.ModelCellOn = false;
    qm::platform::SetSimItcConfig(kind, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(itc1600 ? ITC1600_ITCBase : ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(itc1600 ? ITC1600_ITCBase : ITC18_ITCBase)) << ErrorText_ITCBase;
    boardOpen = true;
    onItc1600 = itc1600;
  }

  // The sequence of a plan, in the pool.
  StimulationRecord* Build(const Plan& p, int32_t number) {
    const std::string name = "R" + std::to_string(number);
    StimulationRecord* s = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, poolRoot, name.c_str());
    s->SampleInterval = p.interval;
    s->NumberSweeps = p.sweeps;
    s->NumberLeaks = p.leaks;
    s->LeakDelay = p.leakDelay;
    s->SweepInterval = p.sweepInterval;
    s->TriggerMode = p.trigger;
    s->GapFreeMode = p.gapFree;
    s->NoStartWait = true;
    s->Valid = true;
    auto* first = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    while (Entries_Tree(first) < int32_t(p.segments.size())) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, first));
      *g = *static_cast<StimSegmentRecord*>(Get_Tree(first, 1));
    }
    while (Entries_Tree(first) > int32_t(p.segments.size())) {
      void* extra = Get_Tree(first, Entries_Tree(first));
      Delete_Tree(PgfPoolTree_PgfBase, extra);
    }
    for (int32_t i = 1; i < p.channels; ++i) {
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
      FillDefaultChannel_PgfPool(c);
      for (int32_t k = 1; k <= Entries_Tree(first); ++k) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, c));
        *g = *static_cast<StimSegmentRecord*>(Get_Tree(first, k));
      }
    }
    for (int32_t i = 0; i < p.channels; ++i) {
      auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, i + 1));
      const bool drives = i < 4;
      c->DacMode = drives ? 1 : 0;
      c->DacChannel = int16_t(i % 4);
      c->AdcMode = 1;
      c->AdcChannel = int16_t(i);
      c->Write = true;
      c->LinkChannel = i % 4 + 1;
      c->Holding = 0;
      c->LeakStoreMode = 0;
      c->LeakOn = p.leaks > 0 && drives;
      c->LeakSize = 0.25;
      c->LeakHoldMode = 0;
      c->LeakHold = 0;
      c->LeakAlternate = false;
      c->CompressionFactor = p.factor[size_t(i)];
      c->CompressionSkip = p.skip[size_t(i)];
      c->CompressionOffset = 0;
      c->CompressionMode = 0;
      c->ZeroSegment = 0;
      for (size_t k = 0; k < p.segments.size(); ++k) {
        const Segment& q = p.segments[k];
        auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, int32_t(k + 1)));
        const bool last = k + 1 == p.segments.size();
        g->Class = p.continuousLast && last ? SegmentClass::Continuous
                   : q.ramp                 ? SegmentClass::Ramp
                                            : SegmentClass::Constant;
        g->Storage = SegmentStorage::Stored;
        g->Duration = q.duration;
        const size_t d = size_t(i % 4);
        g->Voltage = q.level[d] / kUnits;
        g->VIncMode = g->TIncMode = IncrementMode::Increase;
        g->DeltaVIncrement = q.step[d] / kUnits;
        g->DeltaTIncrement = 0;
        g->DeltaVFactor = g->DeltaTFactor = 1.0;
        g->VoltageSource = g->DurationSource = 0;
      }
      ComputeChannelIsFixed_CheckStim(s, c);
    }
    ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
    return s;
  }

  // Runs a plan from the control window: passes of the main loop, the clock moving by `step`
  // between them, the cut asked for at its moment.
  Outcome Run(const Plan& p, int32_t number) {
    Outcome o;
    o.plan = p;
    if (p.itc1600 != onItc1600) OpenBoard(p.itc1600);
    StimulationRecord* s = Build(p, number);
    average = p.average;
    State_StimBase.MaxStimPoints = p.stimPoints;
    Settings_Setup.BreakStore = p.breakStore;
    Settings_Setup.FixedXWidth = p.page > 0;
    Settings_Setup.FixedXmin = 0;
    Settings_Setup.FixedXmax = p.page > 0 ? p.page : 1;
    State_StimBase.RunState = 0;
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    const int32_t before = SeriesInFile();
    struct Count {
      Outcome& o;
      int32_t before;
      RandomSeriesTest* t;
      ~Count() {
        o.stored = t->SeriesInFile() > before;
      }
    } count{o, before, this};
    // The sequence's check refuses what the start refuses, in the start's words.
    const std::string checked = StartRefusal_Continuous(s);
    const bool started = StartSeq_ProtRun(s, false, true);
    EXPECT_EQ(started, !p.TooLong()) << p.Describe() << "\n" << qm::console_record::Text();
    EXPECT_EQ(checked.empty(), started) << p.Describe() << "\n" << checked;
    if (!started) {
      const std::string text = qm::console_record::Text();
      EXPECT_NE(text.find("## Sweep too long for continuous acquisition: the stimulus buffers "
                          "hold "),
                std::string::npos)
          << text;
      if (!checked.empty()) {
        EXPECT_NE(text.find(checked), std::string::npos) << text;
      }
      return o;
    }
    const double sweepTime = p.SweepSamples() * p.interval;
    const double vavars = double(p.sweeps) * (1 + p.leaks) * std::max(1, p.average);
    const double runTime = std::max(vavars * sweepTime, p.sweeps * p.sweepInterval);
    const double step = std::clamp(runTime / 400, 2e-3, 0.05);
    const double start = rig->Now();
    for (int i = 0; i < 400000; ++i) {
      if (!State_StimBase.AcquiringSeries) {
        // It ended without an interface error, and not long after its time.
        const std::string text = qm::console_record::Text();
        EXPECT_EQ(text.find(" error: "), std::string::npos) << p.Describe() << "\n" << text;
        EXPECT_LE(rig->Now() - start, 1.1 * runTime + 1.0) << p.Describe();
        return o;
      }
      if (i == 3 && p.trigger > 0) qm::platform::FireSimItcTrigger();
      if (p.cut != Cut::None && !o.cutAsked && rig->Now() - start >= p.cutAt * runTime) {
        o.cutAsked = true;
        o.sweepAtCut = AqDescr_StimRun.SweepNumber;
        o.waitingAtCut = AqDescr_StimRun.WaitNextSweep;
        State_StimBase.RunState = p.cut == Cut::Next ? 2 : p.cut == Cut::Stop ? 3 : 4;
      }
      PeriodicTask_GapFree();
      NextProtocol_ProtRun();
      rig->Advance(step);
    }
    ADD_FAILURE() << "the series did not end: " << p.Describe();
    return o;
  }

  int32_t SeriesInFile() {
    void* root = State_StimBase.CurrTree ? State_StimBase.CurrTree->DataRoot : nullptr;
    int32_t n = 0;
    // A series that kept no sweep stays in memory, marked "#", until the next one starts.
    for (int32_t g = 1; root && g <= Entries_Tree(root); ++g)
      for (int32_t e = 1; e <= Entries_Tree(Get_Tree(root, g)); ++e)
        n += static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, g), e))->Label[0] != '#';
    return n;
  }

  // Closes the file, opens it again and checks every series stored so far against its plan.
  void CheckFile(const std::vector<Outcome>& done, uint32_t seed, size_t number) {
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
    void* root = State_StimBase.CurrTree->DataRoot;
    std::vector<void*> series;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t e = 1; e <= Entries_Tree(Get_Tree(root, g)); ++e)
        series.push_back(Get_Tree(Get_Tree(root, g), e));
    std::vector<const Outcome*> kept;
    for (const Outcome& o : done) {
      if (o.stored) {
        kept.push_back(&o);
        continue;
      }
      // Only a series refused or broken in its first sweep leaves nothing: without
      // "BreakStore", or with leak pulses, which a broken sweep no longer has all of.
      EXPECT_TRUE(o.plan.TooLong() || (o.cutAsked && o.plan.cut == Cut::Break &&
                                       (!o.plan.breakStore || o.plan.leaks > 0) &&
                                       o.sweepAtCut <= 1 && !o.waitingAtCut))
          << "seed " << seed << " case " << number << ": " << o.plan.Describe() << "\n"
          << console;
    }
    ASSERT_EQ(series.size(), kept.size())
        << "seed " << seed << " case " << number << ": " << done[done.size() - 2].plan.Describe()
        << "\n" << console;
    int64_t end = 0;
    BufferHandle heap = Create_Buffer("RandomSeriesRead", 2);
    for (size_t k = 0; k < kept.size(); ++k) {
      const Outcome& o = *kept[k];
      // The interface may realise a sample interval near the planned one: the stored
      // stimulation tells which.
      Plan p = o.plan;
      if (Entries_Tree(series[k]) > 0) {
        const auto* first = static_cast<SweepRecord*>(Get_Tree(series[k], 1));
        const auto* st = static_cast<StimulationRecord*>(
            Get_Tree(State_StimBase.CurrTree->StimRoot, first->StimCount));
        if (st) p.interval = st->SampleInterval;
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + " series " + std::to_string(k + 1) +
                   " of case " + std::to_string(number) + ": " + p.Describe() +
                   "\n  cut in sweep " + std::to_string(o.sweepAtCut) +
                   (o.waitingAtCut ? " (waiting)" : ""));
      void* sr = series[k];
      const int32_t stored = Entries_Tree(sr);
      // How many sweeps the cut leaves.
      int32_t least = p.sweeps, most = p.sweeps;
      bool partialLast = false;
      if (o.cutAsked) {
        const int32_t at = std::max(o.sweepAtCut, 1);
        if (p.cut == Cut::Break) {
          least = o.waitingAtCut ? at : at - 1;
          most = at;
          // A sweep read continuously keeps what it wrote, past its first page, either way.
          partialLast = p.breakStore || !p.gapFree;
        } else if (o.waitingAtCut && p.cut == Cut::Next) {
          // Next between sweeps makes the coming sweep the last.
          least = most = std::min(at + 1, p.sweeps);
        } else {
          least = most = at;
        }
      }
      EXPECT_GE(stored, least);
      EXPECT_LE(stored, most);
      for (int32_t w = 1; w <= stored; ++w) {
        void* sweep = Get_Tree(sr, w);
        // Sweeps of a sweep interval start on its grid.
        if (w > 1 && p.sweepInterval > 0) {
          EXPECT_NEAR(static_cast<SweepRecord*>(sweep)->Time -
                          static_cast<SweepRecord*>(Get_Tree(sr, w - 1))->Time,
                      p.sweepInterval, 1.5 * p.interval)
              << "sweep " << w;
        }
        ASSERT_EQ(Entries_Tree(sweep), p.channels) << "sweep " << w;
        for (int32_t c = 0; c < p.channels; ++c) {
          auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, c + 1));
          const int32_t whole = p.Points(c);
          // Read continuously, a compressed trace converts whole points segment by segment:
          // the samples short of a whole point at a segment's end may cost it a point.
          const int32_t least = whole - (p.factor[size_t(c)] > 1 ? int32_t(p.segments.size()) - 1 : 0);
          if (w < stored || !partialLast) {
            EXPECT_LE(t->DataPoints, whole) << "sweep " << w << " channel " << c;
            EXPECT_GE(t->DataPoints, least) << "sweep " << w << " channel " << c;
          }
          else
            EXPECT_LE(t->DataPoints, whole) << "sweep " << w << " channel " << c;
          t->DataBuffer = nullptr;
          ASSERT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false))
              << "sweep " << w << " channel " << c << " at " << t->Data << " points "
              << t->DataPoints << " interleave " << t->InterleaveSize << "/" << t->InterleaveSkip
              << " write position " << State_StimBase.CurrTree->WritePosition;
          EXPECT_EQ(t->LoadedPoints, t->DataPoints);
          const auto* v = static_cast<const float*>(t->DataBuffer);
          const int32_t f = p.factor[size_t(c)], skip = p.skip[size_t(c)];
          int32_t wrong = 0, firstWrong = -1;
          double got = 0, want = 0;
          for (int32_t i = 0; i < t->LoadedPoints; ++i) {
            const double model = p.Word(c % 4, w, int64_t(i) * f + skip);
            if (std::abs(v[i] * kUnits - model) > 1.01 && wrong++ == 0) {
              firstWrong = i;
              got = v[i] * kUnits;
              want = model;
            }
          }
          EXPECT_EQ(wrong, 0) << "sweep " << w << " channel " << c << " first at point "
                              << firstWrong << ": " << got << " instead of " << want << " of "
                              << t->LoadedPoints;
          DeallocateTrace_DataFile(t);
          // Where its last byte lies.
          const int64_t bytes = int64_t(t->DataPoints) * 2;
          int64_t last = t->Data + bytes;
          if (t->InterleaveSize > 0 && bytes > 0) {
            const int64_t blocks = (bytes + t->InterleaveSize - 1) / t->InterleaveSize;
            last = t->Data + (blocks - 1) * t->InterleaveSkip + bytes -
                   (blocks - 1) * t->InterleaveSize;
          }
          end = std::max(end, last);
        }
      }
    }
    Delete_Buffer(heap);
    EXPECT_GE(State_StimBase.CurrTree->WritePosition, end) << "seed " << seed << " case " << number;
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  }

  // A random plan of either kind.
  Plan Random(std::mt19937& r, bool gapFree) {
    auto pick = [&](int32_t lo, int32_t hi) {
      return std::uniform_int_distribution<int32_t>(lo, hi)(r);
    };
    auto chance = [&](double q) { return std::uniform_real_distribution<double>(0, 1)(r) < q; };
    Plan p;
    p.gapFree = gapFree;
    p.channels = pick(1, gapFree ? 4 : 8);
    const int32_t dacs = std::min(p.channels, 4);
    static const double kIntervals[] = {2e-5, 5e-5, 1e-4, 2e-4, 1e-3};
    p.interval = kIntervals[pick(gapFree ? 0 : 1, 4)];
    double total = 0;
    if (gapFree) {
      p.sweeps = pick(2, 40);
      const int32_t n = pick(1, 4);
      const int32_t each = pick(200, 4000) / n;
      total = p.interval * each * n;
      for (int32_t k = 0; k < n; ++k)
        p.segments.push_back({p.interval * each, k > 0 && chance(0.3), {}, {}});
      p.leaks = chance(0.3) ? pick(1, 2) : 0;
      p.leakDelay = p.leaks > 0 ? (chance(0.5) ? -1 : 1) * p.interval * pick(0, 100) : 0;
      p.average = chance(0.2) ? pick(2, 3) : 1;
      p.sweepInterval = chance(0.5) ? 0
                                     : (total * (1 + p.leaks) + std::abs(p.leakDelay)) *
                                           p.average * (1.0 + pick(0, 100) / 100.0);
      p.trigger = uint8_t(chance(0.3) ? 1 : 0);
    } else {
      // Long sweeps of 1 to 30 s that run continuously, at most about 700,000 samples.
      const double length =
          std::min(double(pick(1, 30)), 1.1 * (p.stimPoints - 16) * 4 / p.channels * p.interval);
      p.sweeps = pick(1, 2);
      p.continuousLast = chance(0.5);
      const int32_t n = pick(p.continuousLast ? 2 : 1, 5);
      for (int32_t k = 0; k < n; ++k)
        p.segments.push_back({std::round(length / n / p.interval) * p.interval,
                              k > 0 && !(p.continuousLast && k + 1 == n) && chance(0.3), {}, {}});
      p.trigger = uint8_t(chance(0.2) ? 1 : 0);
      p.page = chance(0.4) ? 0.1 * pick(1, 40) : 0;
    }
    for (Segment& g : p.segments) {
      for (int32_t d = 0; d < dacs; ++d) {
        g.level.push_back(pick(-12000, 12000));
        g.step.push_back(p.sweeps > 1 ? pick(-300, 300) : 0);
      }
      g.level.resize(4, 0);
      g.step.resize(4, 0);
    }
    for (int32_t c = 0; c < p.channels; ++c) {
      const int32_t f = gapFree || chance(0.6) ? 1 : pick(2, 5);
      p.factor.push_back(f);
      p.skip.push_back(f > 1 ? pick(0, f - 1) : 0);
    }
    const int32_t kind = pick(0, 9);
    p.cut = kind < 3 ? Cut::None : kind < 5 ? Cut::Stop : kind < 6 ? Cut::Next : Cut::Break;
    p.cutAt = std::uniform_real_distribution<double>(0.02, 0.95)(r);
    p.breakStore = chance(0.5);
    return p;
  }

  // A short series of two sweeps on one channel, never cut.
  static Plan Short() {
    Plan p;
    p.interval = 1e-4;
    p.sweeps = 2;
    p.segments = {{0.01, false, {100, 0, 0, 0}, {7, 0, 0, 0}},
                  {0.02, false, {-2000, 0, 0, 0}, {-11, 0, 0, 0}}};
    p.factor = {1};
    p.skip = {0};
    return p;
  }

  void RunPlans(const std::vector<Plan>& plans, uint32_t seed) {
    std::vector<Outcome> done;
    for (size_t k = 0; k < plans.size(); ++k) {
      done.push_back(Run(plans[k], int32_t(2 * k + 1)));
      console = qm::console_record::Text();
      // The next series appends behind it.
      done.push_back(Run(Short(), int32_t(2 * k + 2)));
      console += qm::console_record::Text();
      CheckFile(done, seed, k + 1);
      if (HasFailure()) return;
    }
  }

  qm::platform::ManualSimClock clock;
  std::unique_ptr<SweepRoadRig> rig_;
  qm::test::TempDir dir;
  std::vector<uint8_t> scratch;
  void* poolRoot = nullptr;
  SettingsRecord savedSettings_;
  std::string console;  // what the last case's series said
  bool boardOpen = false, onItc1600 = false;
};

// Series that once went wrong, each kept as it was found.
TEST_F(RandomSeriesTest, SeriesThatWentWrong) {
  auto levels = [](std::vector<int32_t> l) {
    l.resize(4, 0);
    return l;
  };
  const std::vector<int32_t> none(4, 0);
  std::vector<Plan> plans;
  // A continuous segment longer than the stimulus buffers hold for one start: refused with a
  // message before it starts, instead of failing with lost samples 20 s into the recording.
  Plan longSegment;
  longSegment.channels = 2;
  longSegment.segments = {{0.5, false, levels({1000, -2000}), none},
                          {20.0, false, levels({-3000, 500}), none}};
  longSegment.continuousLast = true;
  longSegment.factor = {1, 1};
  longSegment.skip = {0, 0};
  longSegment.stimPoints = 100000;
  plans.push_back(longSegment);
  // The same on the ITC-1600, whose outputs hold their last word: recorded whole (a 10-minute
  // continuous segment at 8 x 50 kHz is far longer than the buffers too).
  longSegment.itc1600 = true;
  plans.push_back(longSegment);
  // A long sweep, longer than the interface's queue, whose first trace is compressed by the
  // series' whole compression step waited at its end for samples the interface never
  // delivers, until its input overflowed.
  Plan compressed;
  compressed.channels = 2;
  compressed.segments = {{7.0, false, levels({1500, -700}), none},
                         {8.0, true, levels({-2500, 900}), none}};
  compressed.factor = {2, 1};
  compressed.skip = {1, 0};
  plans.push_back(compressed);
  // A continuous sweep broken as it started, before its first sample, was kept with "BreakStore"
  // on: a sweep of traces without a point, which no reader can load.
  Plan brokenAtStart;
  brokenAtStart.channels = 2;
  brokenAtStart.sweeps = 2;
  for (int32_t k = 0; k < 5; ++k)
    brokenAtStart.segments.push_back({1.4, false, levels({1000 * k - 2000, 700 - 300 * k}),
                                      levels({-150, 90})});
  brokenAtStart.continuousLast = true;
  brokenAtStart.factor = {1, 1};
  brokenAtStart.skip = {0, 0};
  brokenAtStart.cut = Cut::Break;
  brokenAtStart.cutAt = 0.501451;
  plans.push_back(brokenAtStart);
  // A compressed trace of a long sweep took the nearest number of points, one more than whole
  // points fit: 1,999 samples by five from the fifth gave 400 points, the last one made of
  // the holding level after the sweep.
  Plan pastTheEnd;
  pastTheEnd.channels = 2;
  pastTheEnd.interval = 1e-3;
  pastTheEnd.segments = {{1.0, false, levels({2500, -4000}), none},
                         {0.999, false, levels({-6000, 3000}), none}};
  pastTheEnd.factor = {1, 5};
  pastTheEnd.skip = {0, 4};
  plans.push_back(pastTheEnd);
  // Gap-free sweeps with leak pulses came later than their interval by the leak delay, sweep
  // after sweep.
  Plan delayed;
  delayed.gapFree = true;
  delayed.sweeps = 5;
  delayed.leaks = 1;
  delayed.leakDelay = 0.0042;
  delayed.sweepInterval = 0.2;
  delayed.segments = {{0.02, false, levels({800}), levels({40})},
                      {0.03, true, levels({-1200}), levels({-25})}};
  delayed.factor = {1};
  delayed.skip = {0};
  plans.push_back(delayed);
  // A gap-free sweep interval just as long as its sweeps (three averaged vavars of 0.1772 s)
  // was refused: its quotient by the sample interval fell short of the whole number.
  Plan exact;
  exact.gapFree = true;
  exact.sweeps = 3;
  exact.average = 3;
  exact.sweepInterval = 0.5316;
  exact.segments = {{0.0443, false, levels({-851}), levels({274})},
                    {0.0443, false, levels({11975}), levels({299})},
                    {0.0443, false, levels({-7285}), levels({-168})},
                    {0.0443, false, levels({2864}), levels({-11})}};
  exact.factor = {1};
  exact.skip = {0};
  plans.push_back(exact);
  // The repetitions of averaged gap-free sweeps lie back to back in the stream, within one
  // sweep interval; the reading waited an interval before each repetition and the averages'
  // intervals before each sweep, fell ever further behind the stream and ended the series late.
  Plan averaged;
  averaged.gapFree = true;
  averaged.channels = 2;
  averaged.interval = 2e-5;
  averaged.sweeps = 37;
  averaged.average = 3;
  averaged.sweepInterval = 0.30732;
  averaged.segments = {{0.02562, false, levels({-3025, -11684}), levels({-108, 283})},
                       {0.02562, true, levels({7904, 7598}), levels({150, -287})}};
  averaged.factor = {1, 1};
  averaged.skip = {0, 0};
  plans.push_back(averaged);
  // On the ITC-1600, a sweep whose stimulus passed the interface's FIFO length was handed over
  // whole but not marked as the last: its end read as a stimulus that ran out, and a continuous
  // segment after it failed as soon as it began.
  Plan rack;
  rack.itc1600 = true;
  rack.channels = 6;
  rack.interval = 5e-5;
  rack.segments = {{16.8, false, levels({-3093, 7151, 4638, 3513}), none},
                   {4.2, false, levels({960, 4731, -10307, 6482}), none}};
  rack.continuousLast = true;
  rack.factor = std::vector<int32_t>(6, 1);
  rack.skip = std::vector<int32_t>(6, 0);
  plans.push_back(rack);
  RunPlans(plans, 0);
}

TEST_F(RandomSeriesTest, ContinuousSeriesStoreEverySampleOnce) {
  const uint32_t seed = 20261214;
  std::mt19937 r(seed);
  std::vector<Plan> plans;
  for (int i = 0; i < 8; ++i) plans.push_back(Random(r, false));
  // And a continuous segment whose traces pass 500,000 points and share interleave blocks,
  // cut at a random moment.
  Plan blocks = Random(r, false);
  blocks.channels = 3;
  blocks.interval = 5e-5;
  blocks.continuousLast = true;
  blocks.sweeps = 2;
  blocks.segments.clear();
  for (int32_t k = 0; k < 3; ++k) {
    Segment g{10.0, false, {}, {}};
    for (int32_t d = 0; d < 4; ++d) {
      g.level.push_back(std::uniform_int_distribution<int32_t>(-12000, 12000)(r));
      g.step.push_back(std::uniform_int_distribution<int32_t>(-300, 300)(r));
    }
    blocks.segments.push_back(g);
  }
  blocks.factor = {1, 1, 1};
  blocks.skip = {0, 0, 0};
  if (blocks.cut == Cut::None) blocks.cut = Cut::Break;
  plans.push_back(blocks);
  RunPlans(plans, seed);
}

TEST_F(RandomSeriesTest, GapFreeSeriesStoreEverySampleOnce) {
  const uint32_t seed = 1214;
  std::mt19937 r(seed);
  std::vector<Plan> plans;
  for (int i = 0; i < 10; ++i) plans.push_back(Random(r, true));
  RunPlans(plans, seed);
}

}  // namespace
