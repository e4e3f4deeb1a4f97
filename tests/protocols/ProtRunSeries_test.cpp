// Series of sweeps run by the protocol runner on the simulated ITC-18, pass by pass: started
// from the control window's entry and from Series and Sweep events, spaced on the clock,
// stopped by next, stop and break, and stored in the data file. Also the method events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTreeFile.h"
#include "BatchPeer.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "RemoteLink.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "TSComm.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

namespace K = qm::ProtKind;

namespace {

using qm::test::Reopened;

qm::test::SweepRoadRig* rig = nullptr;
double RigNow() { return rig->Now(); }
// (program time when the start began to wait, seconds waited) of every blocking start.
std::vector<std::pair<double, double>> waits;
void RecordingWait(double seconds) {
  waits.emplace_back(rig->Now(), seconds);
  if (seconds > 0) rig->Advance(seconds);
}

class ProtRunSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    qm::test::BeginProtocolRecording(scratch, "SeriesTest.OR");
    Settings_Setup.SubtractLeak = true;
    Settings_Setup.MinWaitTime = 0.1;
    Settings_Setup.BreakStore = false;
    base = dir.file("series");
    qm::test::SetDataFile(base + ".dat");
    poolRoot = qm::test::StartProtocolBoardAndPool("SeriesTestPool.OR");

    rig_ = std::make_unique<qm::test::SweepRoadRig>(&clock);
    rig = rig_.get();
    waits.clear();
    qm::SweepRoad().Wait = RecordingWait;
    qm::ResetRunnerServices();
    qm::RunServices.now = RigNow;
    InitModule_ProtRun();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }
  void TearDown() override {
    qm::test::StopProtocolRecording(clock);
    rig_.reset();
    rig = nullptr;
    Settings_Setup = savedSettings_;
    State_StimBase = {};
    qm::ResetAlertScript();
  }

  // The simulated ITC-18 with its DA-0 looped back to AD-0, on a manual clock that moves
  // with the program clock.
  void OpenBoard() {
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    c.ModelCellOn = false;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
    clock.SetAutoStep(20000);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  }
  void OpenFile() { ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)); }

  // DA-0 / AD-0 at 0.1 ms: 10 ms at 0 V, 20 ms at -80 mV rising by 10 mV per sweep, 10 ms at
  // 0 V; stored, no leaks, no wait before the first sweep.
  StimulationRecord* StepSequence(const char* name, int32_t sweeps, double sweepInterval) {
    StimulationRecord* s = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, poolRoot, name);
    s->SampleInterval = 1e-4;
    s->NumberSweeps = sweeps;
    s->NumberLeaks = 0;
    s->SweepInterval = sweepInterval;
    s->NoStartWait = true;
    s->Valid = true;
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    c->LeakStoreMode = 0;
    c->LeakOn = false;
    const double durations[3] = {0.01, 0.02, 0.01};
    for (int k = 1; k <= 3; ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      g->Duration = durations[k - 1];
      g->Voltage = k == 2 ? -0.08 : 0.0;
      g->VIncMode = IncrementMode::Increase;
      g->DeltaVIncrement = k == 2 ? 0.01 : 0.0;
      g->DeltaVFactor = 1.0;
      g->TIncMode = IncrementMode::Increase;
      g->DeltaTIncrement = 0;
      g->DeltaTFactor = 1.0;
    }
    ComputeChannelIsFixed_CheckStim(s, c);
    return s;
  }
  // One sweep of 1 s at 1 ms (a long sweep, read chunk by chunk) that Next breaks off.
  StimulationRecord* LongSweep() {
    StimulationRecord* s = StepSequence("Long", 1, 0.0);
    s->SampleInterval = 1e-3;
    s->BreakOnNext = true;
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    static_cast<StimSegmentRecord*>(Get_Tree(c, 2))->Duration = 1.0;
    ComputeChannelIsFixed_CheckStim(s, c);
    return s;
  }

  ProtocolEventRecord* Add(ProtocolEventKind kind, int16_t level = 0,
                           const std::function<void(ProtocolEventRecord&)>& edit = nullptr) {
    return qm::test::AddProtocolEvent(kind, level, edit);
  }
  ProtocolEventRecord* SeriesEvent(ProtocolEventKind kind, const char* sequence, int16_t level = 0) {
    return Add(kind, level, [&](ProtocolEventRecord& e) {
      Assign_Strings(e.Params.Series.SeqName, sequence);
    });
  }

  // Passes of the main loop, the clock moving by 1 ms between them, until the run and the
  // series are over. onPass sees the pass number before each pass.
  void Passes(const std::function<void(int)>& onPass = nullptr, int limit = 200000) {
    for (int i = 0; i < limit; ++i) {
      if (!State_StimBase.ExecutingProtocol && !State_StimBase.AcquiringSeries) return;
      if (onPass) onPass(i);
      NextProtocol_ProtRun();
      rig->Advance(1e-3);
    }
    ADD_FAILURE() << "the series did not end";
  }

  GroupRecord* LastGroup() {
    void* root = State_StimBase.CurrTree->DataRoot;
    return static_cast<GroupRecord*>(Get_Tree(root, Entries_Tree(root)));
  }
  int32_t SeriesCount() { return Entries_Tree(LastGroup()); }
  SeriesRecord* LastSeries() {
    return static_cast<SeriesRecord*>(Get_Tree(LastGroup(), SeriesCount()));
  }
  std::vector<double> SweepTimes(SeriesRecord* series) {
    std::vector<double> t;
    for (int32_t w = 1; w <= Entries_Tree(series); ++w)
      t.push_back(static_cast<SweepRecord*>(Get_Tree(series, w))->Time);
    return t;
  }
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l == text) return true;
    return false;
  }
  static int AlertsWith(const std::string& text) {
    int n = 0;
    for (const std::string& l : qm::AlertsShown())
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }

  qm::platform::ManualSimClock clock;
  std::unique_ptr<qm::test::SweepRoadRig> rig_;
  qm::test::TempDir dir;
  std::string base;
  std::vector<uint8_t> scratch;
  void* poolRoot = nullptr;
  SettingsRecord savedSettings_;
};

TEST_F(ProtRunSeriesTest, ASeriesFromTheControlWindowRunsOnTheClockAndEndsByItself) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV", 3, 1.0);
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true)) << qm::console_record::Text();
  EXPECT_TRUE(State_StimBase.AcquiringSeries);

  bool refused = false;
  Passes([&](int pass) {
    if (pass == 50) refused = !StartSeq_ProtRun(s, false, true);
  });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(AlertLineShown("Cannot start a Series while acquiring one!"));
  EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr);
  EXPECT_EQ(GetCurrentSweep_ProtRun(), 3);

  ASSERT_EQ(SeriesCount(), 1);
  const std::vector<double> t = SweepTimes(LastSeries());
  ASSERT_EQ(t.size(), 3u);
  // Each sweep is set up "MinWaitTime" before its start, and its start then waits for the
  // rest of that lead: exactly on the grid of sweep intervals from the first sweep's start.
  // (The recorded start is taken from the board's sample count, whose clock runs a little
  // ahead.) The looks at a running sweep wait a millisecond or so for its last samples: those
  // are not the starts' waits.
  std::vector<std::pair<double, double>> starts;
  for (const auto& w : waits)
    if (w.second > 0.01) starts.push_back(w);
  ASSERT_EQ(starts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(starts[i].second, 0.1, 1.5e-3) << i;
    EXPECT_NEAR(starts[i].first + starts[i].second, t[0] + 1.0 * double(i + 1), 1e-9) << i;
    EXPECT_NEAR(t[i + 1] - t[i], 1.0, 1e-3) << i;
  }
}

// A long series keeps its sweep interval without drift: the latency of each start (here the
// board's clock running ahead of the program's) must not push every later sweep. A pass of
// the main loop that comes far too late starts that sweep at once, and the sweeps after it
// are spaced from it again, none skipped and none doubled.
TEST_F(ProtRunSeriesTest, AHundredSweepsKeepTheirIntervalWithoutDrift) {
  OpenBoard();
  OpenFile();
  for (const bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "a stalled pass" : "on time");
    StimulationRecord* s = StepSequence(stall ? "Stall" : "IV", 100, 0.2);
    s->NoStartWait = false;
    ASSERT_TRUE(StartSeq_ProtRun(s, false, true)) << qm::console_record::Text();
    double stalledAt = 0;
    Passes([&](int) {
      if (stall && stalledAt == 0 && AqDescr_StimRun.SweepNumber == 50 &&
          AqDescr_StimRun.WaitNextSweep) {
        stalledAt = rig->Now();
        rig->Advance(0.5);
      }
    });
    SeriesRecord* series = LastSeries();
    const std::vector<double> t = SweepTimes(series);
    ASSERT_EQ(t.size(), 100u);
    for (int32_t w = 1; w <= 100; ++w)
      EXPECT_EQ(static_cast<SweepRecord*>(Get_Tree(series, w))->SweepCount, w);
    if (!stall) {
      for (size_t i = 1; i < t.size(); ++i)
        ASSERT_NEAR(t[i] - t[0], 0.2 * double(i), 1e-3) << "sweep " << i + 1;
    } else {
      ASSERT_GT(stalledAt, 0.0);
      // Sweep 51 starts late, at once; the sweeps before and after keep the interval.
      EXPECT_GT(t[50] - t[49], 0.5);
      for (size_t i = 1; i < 50; ++i)
        ASSERT_NEAR(t[i] - t[0], 0.2 * double(i), 1e-3) << "sweep " << i + 1;
      for (size_t i = 51; i < t.size(); ++i)
        ASSERT_NEAR(t[i] - t[50], 0.2 * double(i - 50), 1e-3) << "sweep " << i + 1;
    }
  }
}

TEST_F(ProtRunSeriesTest, AProtocolSeriesIsStoredAndReopensWithEverySweep) {
  OpenBoard();
  OpenFile();
  StepSequence("IV", 3, 0.2);
  SeriesEvent(K::Series, "IV");
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  Passes();
  ASSERT_EQ(SeriesCount(), 1) << qm::console_record::Text();
  EXPECT_EQ(LastSeries()->NumberSweeps, 3);

  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  for (int w = 0; w < 3; ++w) {
    ASSERT_EQ(traces[size_t(w)].size(), 400u) << w;
    const double step = -0.08 + 0.01 * w;
    for (int i = 0; i < 400; i += 7)
      ASSERT_NEAR(traces[size_t(w)][size_t(i)], i >= 100 && i < 300 ? step : 0.0, 1.0 / 3200)
          << "sweep " << w + 1 << " point " << i;
  }
}

// The control window's Wait while a series without an interval runs: the sweep that runs is
// finished and the next one starts once the user resumes, and the series goes on to its end.
TEST_F(ProtRunSeriesTest, AWaitBetweenSweepsWithoutIntervalHoldsTheNextUntilResumed) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV", 3, 0.0);
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true)) << qm::console_record::Text();
  double resumed = 0;
  Passes([&](int) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.SweepNumber == 2 && a.VavarState != 0 && resumed == 0) State_StimBase.RunState = 1;
    if (State_StimBase.RunState == 1 && a.VavarState == 0 && resumed == 0 &&
        rig->Now() >= a.VavarEndTime + 0.5) {
      State_StimBase.RunState = 0;  // Resume, half a second after sweep 2 ended
      resumed = rig->Now();
    }
  });
  ASSERT_GT(resumed, 0);
  const std::vector<double> t = SweepTimes(LastSeries());
  ASSERT_EQ(t.size(), 3u);
  EXPECT_GE(t[2], resumed);
  EXPECT_LT(t[2], resumed + 0.01);
}

// Each sweep shown, as the display sees it.
struct Shown {
  int32_t sweeps;    // sweeps of the series in the tree
  bool boardRuns;    // the next sweep is being sampled
  uint8_t runState;
};
std::vector<Shown> shown;
bool RecordShown(void*, void* series, void*, bool) {
  shown.push_back({Entries_Tree(series), Status_ITC() == 2, State_StimBase.RunState});
  return true;
}

// A series whose sweeps follow one another at once shows each sweep while the next one is
// sampled; one after which the run waits is shown at once, not when the wait is over; in a
// protocol every sweep is shown before the next one starts, as its methods expect.
TEST_F(ProtRunSeriesTest, ASweepIsShownWhileTheNextRunsUnlessTheRunWaitsOrAProtocolRuns) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV", 3, 0.0);
  qm::SweepRoad().DisplayOnlineSweep = RecordShown;
  shown.clear();
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true)) << qm::console_record::Text();
  int waited = 0;
  Passes([&](int) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.SweepNumber == 2 && waited == 0) {
      State_StimBase.RunState = 1;  // the control window's Wait, while sweep 2 runs
      waited = 1;
    } else if (waited > 0 && a.VavarState == 0 && ++waited == 20) {
      State_StimBase.RunState = 0;
    }

  });
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].sweeps, 2);
  EXPECT_TRUE(shown[0].boardRuns);
  EXPECT_EQ(shown[1].sweeps, 2);
  EXPECT_FALSE(shown[1].boardRuns);
  EXPECT_EQ(shown[1].runState, 1);
  EXPECT_FALSE(shown[2].boardRuns);
  EXPECT_EQ(SweepTimes(LastSeries()).size(), 3u);

  shown.clear();
  SeriesEvent(K::Series, "IV");
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  Passes();
  ASSERT_EQ(shown.size(), 3u);
  for (size_t w = 0; w < 3; ++w) {
    EXPECT_EQ(shown[w].sweeps, int32_t(w + 1)) << w;
    EXPECT_FALSE(shown[w].boardRuns) << w;
  }
  EXPECT_EQ(Reopened().size(), 6u);
}

int32_t average = 1;
int32_t Average() { return average; }
void SetAverage(int32_t n) { average = n; }

TEST_F(ProtRunSeriesTest, ARunningAverageOfASeriesEventSpacesTheSweepsAndIsRestored) {
  OpenBoard();
  OpenFile();
  // The control window's "Average" field, read by the runner and the sweep road alike.
  average = 1;
  qm::RunServices.runningAverage = Average;
  qm::RunServices.setRunningAverage = SetAverage;
  qm::SweepRoad().RunningAverage = Average;
  StepSequence("IV", 2, 0.5);
  ProtocolEventRecord* e = SeriesEvent(K::Series, "IV");
  e->Params.Series.AvgGiven = 1;
  e->Params.Series.AvgCount = 4;
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  int32_t during = 0;
  Passes([&](int) {
    if (State_StimBase.AcquiringSeries) during = average;
  });
  EXPECT_EQ(during, 4);
  EXPECT_EQ(average, 1);
  const std::vector<double> t = SweepTimes(LastSeries());
  ASSERT_EQ(t.size(), 2u) << qm::console_record::Text();
  EXPECT_NEAR(t[1] - t[0], 4 * 0.5, 1e-3);
}

TEST_F(ProtRunSeriesTest, NextMakesTheCurrentSweepTheLastAndBreakStoresAsTheSettingSays) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV", 5, 0.2);
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true));
  Passes([&](int) {
    if (AqDescr_StimRun.SweepNumber == 2 && State_StimBase.RunState == 0)
      State_StimBase.RunState = 2;
  });
  EXPECT_EQ(SweepTimes(LastSeries()).size(), 2u);
  EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr);

  // A stop while the series waits for its third sweep starts no further sweep.
  State_StimBase.RunState = 0;
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true));
  Passes([&](int) {
    if (AqDescr_StimRun.SweepNumber == 2 && AqDescr_StimRun.WaitNextSweep)
      State_StimBase.RunState = 3;
  });
  EXPECT_EQ(SweepTimes(LastSeries()).size(), 2u);

  // A break 15 ms into the second sweep (of 40 ms).
  struct Case {
    bool breakStore;
    size_t sweepsKept;
  };
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    Settings_Setup.BreakStore = c.breakStore;
    State_StimBase.RunState = 0;
    ASSERT_TRUE(StartSeq_ProtRun(s, false, true)) << c.breakStore;
    double secondStart = 0;
    Passes([&](int) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (a.SweepNumber == 2 && !a.WaitNextSweep && secondStart == 0) secondStart = rig->Now();
      if (secondStart > 0 && rig->Now() >= secondStart + 0.015) State_StimBase.RunState = 4;
    });
    EXPECT_EQ(SweepTimes(LastSeries()).size(), c.sweepsKept) << c.breakStore;
  }
  // Four series: 2, 2, 1 and 2 sweeps; the broken sweep that was kept reads back.
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 7u);
  const std::vector<float>& broken = traces.back();
  ASSERT_GE(broken.size(), 100u);
  EXPECT_NEAR(broken[50], 0.0, 1.0 / 3200);
  if (broken.size() > 120) {
    EXPECT_NEAR(broken[120], -0.07, 1.0 / 3200);
  }
}

// A partner on the batch channel for the life of the object; the notebook and the alerts are
// cleared once it is there.
struct Partner {
  Partner() {
    InitModules_TSComm();
    started = peer.Start(dir.path());
    qm::console_record::Clear();
    qm::ResetAlertScript();
  }
  ~Partner() {
    peer.Stop();
    InitModules_TSComm();
    qm::ResetRemote();
  }
  qm::test::TempDir dir;
  qm::test::BatchPeer peer;
  bool started = false;
};

// A disk that refuses the series' samples stops the series; the notebook and the partner's
// next reply say so with the cause and the data file, and no alert waits for a user first.
TEST_F(ProtRunSeriesTest, AFailedStoreIsToldWithItsCauseToTheNotebookAndThePartner) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV", 3, 0.0);
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true));
  Passes();
  ASSERT_EQ(SeriesCount(), 1);
  Partner partner;
  ASSERT_TRUE(partner.started);
  qm::test::BatchPeer& peer = partner.peer;
  EXPECT_EQ(peer.One("ExecuteSequence IV"), "Reply_ExecuteSequence  Done");
  qm::platform::FailFileCall(qm::platform::FileCall::Write, 1, ENOSPC, true);
  Passes();
  qm::platform::ResetFileCalls();
  const std::string told = "Series \"IV\" stopped: storing failed: write error: disk full \"" +
                           base + ".dat\"; 0 of 3 sweeps recorded.";
  EXPECT_EQ(peer.Ask({"Query", "GetChildren 1,1,1,1,1"}),
            (std::vector<std::string>{"Query_Idle", "Reply_GetChildren  1",
                                      "error_store_failed: " + told}));
  EXPECT_NE(qm::console_record::Text().find(told), std::string::npos)
      << qm::console_record::Text();
  EXPECT_TRUE(qm::AlertsShown().empty()) << qm::AlertsShown().front();
  // Told once: the next reply holds only its own line.
  EXPECT_EQ(peer.Ask({"Query"}), std::vector<std::string>{"Query_Idle"});
}

// A board that fails during a sweep (its input overflowed twice) breaks the series off: the
// partner's next reply and the notebook say so as a failure, with the board's cause and what
// was kept (the sweep as far as it was read, "BreakStore" on), once.
TEST_F(ProtRunSeriesTest, ASeriesTheBoardBreaksOffIsToldWithItsCauseAndWhatWasKept) {
  OpenBoard();
  OpenFile();
  Settings_Setup.BreakStore = true;
  ASSERT_NE(LongSweep(), nullptr);
  Partner partner;
  ASSERT_TRUE(partner.started);
  qm::test::BatchPeer& peer = partner.peer;
  EXPECT_EQ(peer.One("ExecuteSequence Long"), "Reply_ExecuteSequence  Done");
  int overflows = 0, begun = -1;
  Passes([&](int pass) {
    // The ITC-18 reports an overflow twice before the run ends, 0.3 s into the sweep.
    if (begun < 0 && AqDescr_StimRun.Sweep != nullptr) begun = pass;
    if (begun >= 0 && pass >= begun + 300 && overflows < 2) {
      qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 0)->InjectOverflow();
      ++overflows;
    }
  });
  ASSERT_EQ(overflows, 2);
  const std::vector<std::string> answer = peer.Ask({"Query"});
  ASSERT_EQ(answer.size(), 2u) << ::testing::PrintToString(answer);
  EXPECT_EQ(answer[0], "Query_Idle");
  const std::regex told("error_acquisition_failed: Series \"Long\" broken off: the board failed: "
                        "ITC-18.* error: input overflow: samples lost after 0\\.[0-9]+ s; 1 of 1 "
                        "sweeps recorded, the last one holding 0\\.[0-9]+ s\\.");
  EXPECT_TRUE(std::regex_match(answer[1], told)) << answer[1];
  EXPECT_NE(qm::console_record::Text().find(answer[1].substr(26)), std::string::npos)
      << qm::console_record::Text();
  // Told once: the next reply holds only its own line.
  EXPECT_EQ(peer.Ask({"Query"}), std::vector<std::string>{"Query_Idle"});
}

// A partner's series whose sweep cannot start once it was answered (a gap-free series whose
// sweep interval is shorter than its sweeps) is told to the partner as a failure with the cause
// in the next reply, once: the work was not done.
TEST_F(ProtRunSeriesTest, ASweepThatCannotStartAfterTheAnswerIsToldToThePartner) {
  OpenBoard();
  OpenFile();
  Assign_Strings(Settings_Setup.TempPath, dir.path() + "/");
  StimulationRecord* s = StepSequence("GF", 3, 0.02);
  s->GapFreeMode = true;
  s->NoStartWait = false;  // its first sweep waits for the sweep interval: set up after the answer
  Partner partner;
  ASSERT_TRUE(partner.started);
  qm::test::BatchPeer& peer = partner.peer;
  EXPECT_EQ(peer.One("ExecuteSequence GF"), "Reply_ExecuteSequence  Done");
  Passes();
  const std::vector<std::string> answer = peer.Ask({"Query"});
  ASSERT_EQ(answer.size(), 2u) << ::testing::PrintToString(answer);
  EXPECT_EQ(answer[0], "Query_Idle");
  EXPECT_EQ(answer[1].rfind("error_acquisition_failed: Series \"GF\" stopped: sweep 1 could not "
                            "start: GapFree: Sweep Interval must be at least sweep duration", 0),
            0u) << answer[1];
  EXPECT_NE(answer[1].find("; 0 of 3 sweeps recorded."), std::string::npos) << answer[1];
  EXPECT_EQ(peer.Ask({"Query"}), std::vector<std::string>{"Query_Idle"});
}

// A series the user stops or breaks off, or one that is not stored, says so in the notebook,
// and the request it ended under goes with it: Stop and Break are no longer lit afterwards. The
// sweeps told recorded are those the data file keeps: a long sweep read chunk by chunk that a
// Break drops (too little of it read, without "BreakStore") is not one of them, nor is its
// series when it was the first.
TEST_F(ProtRunSeriesTest, AStoppedBrokenOrUnstoredSeriesIsToldAndItsRequestCleared) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV", 5, 0.2);
  StimulationRecord* slow = LongSweep();
  slow->NumberSweeps = 3;
  Settings_Setup.BreakStore = false;
  auto lineWith = [](const std::string& text) {
    for (const std::string& l : qm::console_record::Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  struct Case {
    StimulationRecord* sequence;
    uint8_t request;  // set `after` s into sweep `at`; 0: the series runs to its end
    int32_t at;
    double after;
    bool store;
    const char* told;  // "" for a series that ran to its end and was stored
  };
  const Case cases[] = {
      {s, 3, 2, 0.015, true, "Series \"IV\" stopped: 2 of 5 sweeps recorded."},
      {s, 4, 2, 0.015, true, "Series \"IV\" broken off: 1 of 5 sweeps recorded."},
      {s, 0, 0, 0, false, "Series \"IV\" not stored: Store is off."},
      {s, 0, 0, 0, true, ""},
      {slow, 4, 1, 0.1, true, "Series \"Long\" broken off: 0 of 3 sweeps recorded."},
  };
  for (const Case& c : cases) {
    qm::console_record::Clear();
    State_StimBase.StoreData = c.store;
    const int32_t seriesBefore = SeriesCount();
    ASSERT_TRUE(StartSeq_ProtRun(c.sequence, false, true));
    double start = 0;
    Passes([&](int) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (a.SweepNumber == c.at && !a.WaitNextSweep && start == 0) start = rig->Now();
      if (c.request != 0 && start > 0 && rig->Now() >= start + c.after &&
          State_StimBase.RunState == 0)
        State_StimBase.RunState = c.request;
    });
    if (c.sequence == slow) {
      EXPECT_EQ(SeriesCount(), seriesBefore) << c.told;
    }
    EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr) << c.told;
    EXPECT_EQ(State_StimBase.RunState, 0) << c.told;
    if (*c.told != 0) {
      EXPECT_TRUE(lineWith(c.told)) << qm::console_record::Text();
    } else {
      EXPECT_FALSE(lineWith("Series \"IV\"")) << qm::console_record::Text();
    }
  }
  State_StimBase.StoreData = true;

  // A protocol's series leaves a stop to the protocol.
  State_StimBase.RunState = 0;
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true));
  Run_5.InProtocol = true;
  Passes([&](int) {
    if (AqDescr_StimRun.SweepNumber == 2 && State_StimBase.RunState == 0)
      State_StimBase.RunState = 3;
  });
  EXPECT_EQ(State_StimBase.RunState, 3);
  Run_5.InProtocol = false;
  State_StimBase.RunState = 0;
}

// A protocol asks after a series whether its long sweep was cut short: Next with the sequence's
// "Break on next" ends the sweep where it is, and the IF that follows takes its branch.
TEST_F(ProtRunSeriesTest, AnIfAfterALongSweepCutByNextSeesItAborted) {
  OpenBoard();
  OpenFile();
  StimulationRecord* longSweep = LongSweep();
  StepSequence("IV", 1, 0.0);
  Settings_Setup.BreakStore = true;  // the cut sweep is kept
  for (const bool next : {false, true}) {
    InitEvents_ProtProcs();
    Shutdown_Tree(ProtocolTree_ProtBase);
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    SeriesEvent(K::Series, "Long");
    Add(K::If, 0, [](ProtocolEventRecord& e) { e.Params.If.IfLeftSource = 10; });
    SeriesEvent(K::Series, "IV", 1);
    Add(K::EndIf, 1);
    const int32_t before = SeriesCount();
    State_StimBase.RunState = 0;
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    double start = 0;
    Passes([&](int) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (a.Stimulation == longSweep && !a.WaitNextSweep && start == 0) start = rig->Now();
      if (next && start > 0 && rig->Now() >= start + 0.5 && State_StimBase.RunState == 0)
        State_StimBase.RunState = 2;
    });
    ASSERT_EQ(SeriesCount(), before + (next ? 2 : 1)) << next;
    auto* cut = static_cast<SeriesRecord*>(Get_Tree(LastGroup(), before + 1));
    const auto* trace = static_cast<TraceRecord*>(Get_Tree(Get_Tree(cut, 1), 1));
    if (next)
      EXPECT_LT(trace->DataPoints, 1000);
    else
      EXPECT_EQ(trace->DataPoints, 1020);
  }
}

// A long sweep cut by Next or Break within its first page is not kept when "BreakStore" is off;
// its samples, already written, must not keep the next series from storing its sweeps.
TEST_F(ProtRunSeriesTest, ASeriesAfterALongSweepThatWasNotKeptStoresEverySweep) {
  OpenBoard();
  OpenFile();
  StimulationRecord* longSweep = LongSweep();
  StimulationRecord* iv = StepSequence("IV", 3, 0.0);
  for (const uint8_t request : {uint8_t(2), uint8_t(4)}) {
    State_StimBase.RunState = 0;
    ASSERT_TRUE(StartSeq_ProtRun(longSweep, false, true));
    double start = 0;
    Passes([&](int) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (a.Sweep != nullptr && !a.WaitNextSweep && start == 0) start = rig->Now();
      if (start > 0 && rig->Now() >= start + 0.2 && State_StimBase.RunState == 0)
        State_StimBase.RunState = request;
    });
    State_StimBase.RunState = 0;
    ASSERT_TRUE(StartSeq_ProtRun(iv, false, true));
    Passes();
    EXPECT_TRUE(qm::AlertsShown().empty()) << int(request) << ": " << qm::AlertsShown().front();
    ASSERT_EQ(qm::dialog::Text(LastSeries()->Label), "IV");
    EXPECT_EQ(Entries_Tree(LastSeries()), 3) << int(request);
  }
  // Only the two series of steps are stored, and they read back whole.
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 6u);
  for (const std::vector<float>& t : traces) EXPECT_EQ(t.size(), 400u);
}

TEST_F(ProtRunSeriesTest, ASweepEventInASweepLoopAcquiresOneSweepPerPass) {
  OpenBoard();
  OpenFile();
  StepSequence("IV", 2, 0.2);
  static std::vector<int32_t> storedAtDig;
  storedAtDig.clear();
  qm::RunServices.setDigitalWord = [](int16_t) {
    // sweeps of the file's last series
    void* root = State_StimBase.CurrTree->DataRoot;
    void* group = Get_Tree(root, Entries_Tree(root));
    storedAtDig.push_back(Entries_Tree(Get_Tree(group, Entries_Tree(group))));
  };
  Add(K::Repeat, 0, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatCount = 2; });
  Add(K::Repeat, 1, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatMode = 2; });
  SeriesEvent(K::Sweep, "IV", 2);
  Add(K::SetAllDig, 2);
  Add(K::EndRepeat, 2);
  Add(K::EndRepeat, 1);
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  Passes();
  EXPECT_EQ(storedAtDig, (std::vector<int32_t>{1, 2, 1, 2})) << qm::console_record::Text();
  ASSERT_EQ(SeriesCount(), 2);
  EXPECT_EQ(Entries_Tree(LastSeries()), 2);
}

TEST_F(ProtRunSeriesTest, AProtocolSeriesWaitsForTheImagingApplicationToConfirm) {
  OpenBoard();
  OpenFile();
  StimulationRecord* other = StepSequence("Other", 1, 0.0);
  StimulationRecord* iv = StepSequence("IV", 2, 0.2);
  qm::RunServices.imagingStart = [](StimulationRecord*) { return true; };
  SeriesEvent(K::Series, "IV");
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  for (int i = 0; i < 300; ++i) {
    NextProtocol_ProtRun();
    rig->Advance(1e-3);
  }
  EXPECT_TRUE(State_StimBase.ExecutingProtocol);
  EXPECT_EQ(AqDescr_StimRun.ImagingHandshake, 2);
  EXPECT_EQ(SeriesCount(), 0);

  EXPECT_FALSE(StartSeq_ProtRun(other, true, true));
  EXPECT_EQ(qm::AlertsShown().back(),
            "Cannot start sequence \"Other\": waiting for sequence \"IV\".");
  ASSERT_TRUE(StartSeq_ProtRun(iv, true, true));
  Passes();
  ASSERT_EQ(SeriesCount(), 1) << qm::console_record::Text();
  EXPECT_EQ(Entries_Tree(LastSeries()), 2);
}

TEST_F(ProtRunSeriesTest, ABoardThatIsNotReadyAsksOnceForDemoData) {
  OpenFile();  // the ITC-18 is chosen but not opened
  StimulationRecord* s = StepSequence("IV", 2, 0.0);
  const std::string question = std::string("Cannot start acquiring: AD-board is not initialized.") +
                               LF_Alert + LF_Alert + "Acquire demo data?";
  qm::ScriptChoiceAnswer(3);
  EXPECT_FALSE(StartSeq_ProtRun(s, false, true));
  EXPECT_FALSE(State_StimBase.AcquiringSeries);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], question);

  qm::ScriptChoiceAnswer(1);
  for (int series = 1; series <= 2; ++series) {
    ASSERT_TRUE(StartSeq_ProtRun(s, false, true)) << series;
    Passes();
    EXPECT_EQ(SeriesCount(), series);
    EXPECT_EQ(Entries_Tree(LastSeries()), 2);
  }
  EXPECT_EQ(AlertsWith("Acquire demo data?"), 2);  // the refusal and the first "Yes"
}

TEST_F(ProtRunSeriesTest, StartsThatCannotRun) {
  StimulationRecord* s = StepSequence("IV", 2, 1.0);
  EXPECT_FALSE(StartSeq_ProtRun(nullptr, false, true));
  ProgramKind_StimBase = AnalysisKind_StimBase;
  EXPECT_FALSE(StartSeq_ProtRun(s, false, true));
  ProgramKind_StimBase = PatchClampKind_StimBase;
  EXPECT_FALSE(State_StimBase.AcquiringSeries);

  SeriesEvent(K::Series, "Nope");
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  Passes();
  EXPECT_TRUE(AlertLineShown(" ## PGF-sequence not found: \"Nope\" ## "));
}

// A pool made under a larger sample limit keeps its longer sequences: started from the control
// window or by a protocol's Series event, such a sequence is refused with its name, what it
// needs, the limit and where that is raised, and nothing is acquired; the others run.
TEST_F(ProtRunSeriesTest, ASequenceBeyondThisStartsSampleLimitIsRefusedWithWhatToRaise) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV", 1, 0.0);  // 40 ms at 0.1 ms: 400 sample points
  const int32_t limit = State_StimBase.MaxSamplePoints;
  State_StimBase.MaxSamplePoints = 300;
  const std::string refusal =
      "Sequence \"IV\" does not run: it needs 400 sample points, more than this start's Max. "
      "Sample Points (300): set \"Max. Sample Points\" (Configuration, General) to at least 400 "
      "for the next start.";
  EXPECT_FALSE(StartSeq_ProtRun(s, false, true));
  EXPECT_FALSE(State_StimBase.AcquiringSeries);
  EXPECT_TRUE(AlertLineShown(refusal)) << ::testing::PrintToString(qm::ConsoleAlertLines());
  EXPECT_EQ(AlertsWith(refusal), 1);

  qm::ConsoleAlertLines().clear();
  SeriesEvent(K::Series, "IV");
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  Passes();
  EXPECT_TRUE(AlertLineShown(refusal)) << ::testing::PrintToString(qm::ConsoleAlertLines());
  EXPECT_EQ(Entries_Tree(LastGroup()), 0);

  State_StimBase.MaxSamplePoints = limit;
  ASSERT_TRUE(StartSeq_ProtRun(s, false, true));
  Passes();
  EXPECT_EQ(Entries_Tree(LastGroup()), 1);
}

std::vector<std::string> thales;
void ThalesSend(const char* command, int high) {
  thales.push_back("send " + std::string(command, strnlen(command, size_t(high) + 1)));
}

TEST_F(ProtRunSeriesTest, ThalesEventsSendTheirCommandsOnlyWhenTheLinkIsOn) {
  thales.clear();
  qm::RunServices.thalesSend = ThalesSend;
  qm::RunServices.thalesConnect = [] { thales.push_back("connect"); };
  qm::RunServices.thalesDisconnect = [] { thales.push_back("disconnect"); };
  qm::RunServices.thalesStartEvent = [] { thales.push_back("running"); };
  ProtocolEventRecord eis{};
  ASSERT_TRUE(FillDefaultEvent_ProtProcs(&eis, K::ThalesEis, 0));
  ThalesEisParams& t = eis.Params.ThalesEis;
  t.ThSet = 0;
  t.FMin = 0.001;
  t.FMax = 10;
  t.FStart = 0.1;
  t.ThAmpl = 0.05;
  t.Steps = 4;
  t.Nwl = 1;
  t.Nws = 2;
  t.DirDown = 0;
  ProtocolEventRecord link{};
  ASSERT_TRUE(FillDefaultEvent_ProtProcs(&link, K::Thales, 0));
  link.Params.Thales.Connect = 0;
  link.Params.Thales.Disconnect = 1;
  link.Params.Thales.ThCommand[0] = '\0';

  Settings_Setup.UseThales = false;
  EXPECT_FALSE(Process_Method_Event(&eis, 0));
  EXPECT_FALSE(Process_Method_Event(&link, 0));
  EXPECT_TRUE(thales.empty());
  // The run stops there, and says why.
  EXPECT_TRUE(AlertLineShown(
      " ## Thales Impedance Spectroscopy: the link to the Thales workstation is off. ## "));
  EXPECT_TRUE(
      AlertLineShown(" ## Thales remote control: the link to the Thales workstation is off. ## "));

  Settings_Setup.UseThales = true;
  EXPECT_TRUE(Process_Method_Event(&eis, 0));
  EXPECT_EQ(thales, (std::vector<std::string>{
                        "connect",
                        "send UseRuleFile=0:Fmin=   0.00100:Fmax=  10.00000:Fstart=   0.10000:"
                        "Ampl=  50.00000:dfl=4:dfm=4:Nwl=1:Nws=2:ScanStrategy=0:ScanDirection=0:"}));
  thales.clear();
  t.ThSet = 1;
  EXPECT_TRUE(Process_Method_Event(&eis, 0));
  EXPECT_EQ(thales, (std::vector<std::string>{"send EIS:"}));
  thales.clear();
  EXPECT_TRUE(Process_Method_Event(&link, 0));
  EXPECT_EQ(thales, (std::vector<std::string>{"disconnect"}));
}

int32_t autoSamples = 0;
StimulationRecord* methodSequence = nullptr;

// On the potentiostat the amplifier sets the sample interval before a method's first sweep.
// One that cannot (it answers FALSE and says nothing) leaves the interval and the series starts;
// one that explains its failure stops the start with its message.
TEST_F(ProtRunSeriesTest, AnAmplifierThatCannotSetTheIntervalLetsTheSeriesStart) {
  OpenBoard();
  OpenFile();
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  methodSequence = StepSequence("OCP", 2, 1.0);
  qm::RunServices.methodSequence = [](ProtocolEventRecord*, int32_t& method) {
    method = 7;
    return methodSequence;
  };
  ProtocolEventRecord e{};
  ASSERT_TRUE(FillDefaultEvent_ProtProcs(&e, K::Ocp, 0));
  const double interval = methodSequence->SampleInterval;
  EXPECT_TRUE(Process_Method_Event(&e, rig->Now())) << qm::console_record::Text();
  EXPECT_EQ(Run_5.SeriesStim, methodSequence);
  EXPECT_EQ(methodSequence->SampleInterval, interval);
  for (const std::string& alert : qm::AlertsShown()) EXPECT_FALSE(alert.empty());
  StopSeq_ProtRun();
  qm::AlertsShown().clear();

  qm::RunServices.autoSample = [](StimulationRecord*, char* message, int high) {
    Assign_Strings(message, high, "Filter out of range");
    return false;
  };
  EXPECT_FALSE(Process_Method_Event(&e, rig->Now()));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Filter out of range");
  ProgramKind_StimBase = PatchClampKind_StimBase;
}

TEST_F(ProtRunSeriesTest, MethodEventsStartTheSequenceTheirMethodBuilds) {
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  methodSequence = StepSequence("OCP", 2, 1.0);
  methodSequence->NoStartWait = false;  // the series waits for its first sweep
  autoSamples = 0;
  qm::RunServices.autoSample = [](StimulationRecord*, char*, int) {
    ++autoSamples;
    return true;
  };
  ProtocolEventRecord e{};
  ASSERT_TRUE(FillDefaultEvent_ProtProcs(&e, K::Ocp, 0));
  EXPECT_FALSE(Process_Method_Event(&e, rig->Now()));  // the methods cannot build one yet

  qm::RunServices.methodSequence = [](ProtocolEventRecord*, int32_t& method) {
    method = 7;
    return methodSequence;
  };
  EXPECT_TRUE(Process_Method_Event(&e, rig->Now())) << qm::console_record::Text();
  EXPECT_EQ(autoSamples, 1);
  EXPECT_EQ(Run_5.SeriesStim, methodSequence);
  EXPECT_EQ(AqDescr_StimRun.MethodIndex, 7);
  EXPECT_STREQ(AqDescr_StimRun.SeriesText, "OCP");
  StopSeq_ProtRun();

  ASSERT_TRUE(FillDefaultEvent_ProtProcs(&e, K::SqrVoltamm, 0));
  EXPECT_TRUE(Process_Method_Event(&e, rig->Now()));
  EXPECT_EQ(autoSamples, 1);  // square-wave voltammetry keeps the sample interval
  ProgramKind_StimBase = PatchClampKind_StimBase;
}

}  // namespace

// Between the Sweep events of a series the series stays open in the file: the File menu's
// Close and New wait for it with their message, and every sweep reaches the same file.
TEST_F(ProtRunSeriesTest, TheFilesWaitForASeriesBetweenItsSweepEvents) {
  OpenBoard();
  OpenFile();
  StepSequence("IV", 3, 0.2);
  const auto wait = [](ProtocolEventRecord& e) {
    e.Params.Wait.WaitTime = 0.5;
    e.Params.Wait.WaitMode = 0;
  };
  SeriesEvent(K::Sweep, "IV");
  Add(K::Wait, 0, wait);
  SeriesEvent(K::Sweep, "IV");
  Add(K::Wait, 0, wait);
  SeriesEvent(K::Sweep, "IV");
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  const std::string file = State_StimBase.CurrTree->DataFilePath;
  qm::test::SetDataFile(base + "-other.dat");
  int tries = 0;
  Passes([&](int) {
    if (State_StimBase.AcquiringSeries || Entries_Tree(State_StimBase.CurrTree->DataRoot) == 0 ||
        SeriesCount() == 0 || Entries_Tree(LastSeries()) != 1 + tries / 2 || tries >= 4)
      return;
    ++tries;
    if (tries % 2 == 1)
      DoClose_FileIO();
    else
      (void)OpenFiles_FileIO(false, false, 2, true);
  });
  EXPECT_EQ(tries, 4);
  EXPECT_EQ(State_StimBase.CurrTree->DataFilePath, file);
  ASSERT_TRUE(State_StimBase.CurrTree->DataFile.IsOpen);
  EXPECT_TRUE(AlertLineShown("Cannot access files: still acquiring or busy... "));
  for (const std::string& l : qm::ConsoleAlertLines())
    EXPECT_EQ(l, "Cannot access files: still acquiring or busy... ");
  ASSERT_EQ(SeriesCount(), 1);
  EXPECT_EQ(Entries_Tree(LastSeries()), 3);
  // The protocol over, the files are free again.
  EXPECT_TRUE(FileAccessAllowed_FileIO());
}
