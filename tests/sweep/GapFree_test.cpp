#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "FileCalls.h"
#include "GapFree.h"
#include "GapFreeStream.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ItcLibrary.h"
#include "SimItcDevices.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

using qm::test::Reopened;
using qm::test::SweepRoadRig;

class GapFreeTest : public qm::test::SweepSeriesTest {
 protected:
  // Four DA channels, each looped to its AD input, of two steep ramps that differ from channel
  // to channel and from sweep to sweep.
  StimulationRecord* LoopedRamps(const char* name, double interval, double first,
                                 double second) {
    StimulationRecord* s = Sequence(name, interval, {first, second}, {0.0, 0.0});
    for (int16_t i = 1; i < 4; ++i) AddChannel(s, i, i);
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t k = 1; k <= 2; ++k) {
        StimSegmentRecord* g = Segment(s, c, k);
        g->Class = SegmentClass::Ramp;
        g->Voltage = k == 1 ? 2.0 * c : -1.5 * c;
        g->DeltaVIncrement = 0.05;
      }
    return s;
  }

  void SetUp() override {
    SweepSeriesTest::SetUp();
    InitModule_GapFree();
    // Entered without its closing "/": the template still goes inside the folder.
    const std::string folder = dir.file("tmp");
    ASSERT_TRUE(qm::platform::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder);
  }
  void TearDown() override {
    qm::gapfree::SetStreamEndHook(nullptr);
    qm::gapfree::SetWindowSamples(0);
    Shutdown_GapFree();
    SweepSeriesTest::TearDown();
  }
  // 10 ms at 0 V, 20 ms at -80 mV, 10 ms at 0 V at 0.1 ms, gap-free.
  StimulationRecord* Steps(int32_t sweeps, int32_t leaks, double leakDelay) {
    StimulationRecord* s = Sequence("Stream", 1e-4, {0.01, 0.02, 0.01}, {0.0, -0.08, 0.0});
    s->GapFreeMode = true;
    s->NumberSweeps = sweeps;
    s->NumberLeaks = leaks;
    s->LeakDelay = leakDelay;
    Channel(s, 1)->LeakOn = leaks > 0;
    Refresh(s);
    return s;
  }
  // The simulated ITC-1600 (one rack) on the manual clock, DA looped straight to AD.
  void OpenItc1600() {
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    qm::platform::SimItcConfig c =
        qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc1600);
    c.ModelCellOn = false;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc1600, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC1600_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC1600_ITCBase)) << ErrorText_ITCBase;
    // From here on the board's time is the program's: the trigger's time can be compared.
    clock.SetAutoStep(0);
  }
  // The sampled stream of `channels` channels as the temporary file holds it when the series
  // ends (the file is emptied right after).
  static std::vector<std::vector<int16_t>>& Sampled() {
    static std::vector<std::vector<int16_t>> sampled;
    return sampled;
  }
  static int32_t& SampledChannels() {
    static int32_t channels = 0;
    return channels;
  }
  static void KeepSampledStream(int32_t channels) {
    Sampled().clear();
    SampledChannels() = channels;
    qm::gapfree::SetStreamEndHook([] {
      for (int32_t c = 0; c < SampledChannels(); ++c)
        Sampled().push_back(qm::test::TempFileStream(
            c, SampledChannels(), qm::gapfree::AdcSamplesWritten()));
    });
  }
  // The series on four channels, the stimulus stream taken as it starts (one vector per
  // channel) and the sampled stream kept for ExpectStreamStoredAsPutOut.
  static SweepRoadRig::Result RunKeepingStreams(SweepRoadRig& rig, StimulationRecord* s,
                                                std::vector<std::vector<int16_t>>& stimulus) {
    KeepSampledStream(4);
    SweepRoadRig::Options o;
    o.onPass = [&](int64_t pass) {
      if (pass == 0)
        for (int32_t c = 0; c < 4; ++c)
          stimulus.push_back(qm::test::TempFileStream(c, 4, qm::gapfree::DacSamplesWritten()));
      return false;
    };
    return rig.Run(s, o);
  }
  // The stream's samples (kept by KeepSampledStream) and the stored sweeps, against the
  // stimulus stream taken before the series ran (one vector per channel).
  void ExpectStreamStoredAsPutOut(const std::vector<std::vector<int16_t>>& stimulus,
                                  int32_t sweeps) {
    const int32_t kChannels = int32_t(stimulus.size());
    ASSERT_GT(kChannels, 0);
    // Every sample of the stream, the holding gaps between sweeps included, is the stimulus put
    // out at its place. The transfer buffers carry stimulus and samples by turns: had the
    // interface taken stimulus from them after they were refilled with samples, the looped-back
    // samples would show it.
    const int64_t acquired = qm::gapfree::AdcSamplesWritten();
    const AqBlock& last = qm::gapfree::Block(sweeps - 1);
    ASSERT_GE(acquired, int64_t(last.Start) + last.Samples);
    ASSERT_EQ(Sampled().size(), size_t(kChannels));
    for (int32_t c = 0; c < kChannels; ++c) {
      const std::vector<int16_t>& sampled = Sampled()[size_t(c)];
      ASSERT_EQ(int64_t(sampled.size()), acquired);
      int64_t wrong = 0, first = -1;
      for (int64_t i = 0; i < acquired; ++i)
        if (sampled[size_t(i)] != stimulus[size_t(c)][size_t(i)] && wrong++ == 0) first = i;
      EXPECT_EQ(wrong, 0) << "channel " << c << " first at " << first;
    }
    // The stored sweeps are the stream's pieces, each from its block's start.
    const std::vector<std::vector<float>> traces = Reopened();
    ASSERT_EQ(traces.size(), size_t(sweeps * kChannels));
    for (int32_t w = 0; w < sweeps; ++w) {
      const AqBlock& b = qm::gapfree::Block(w);
      for (int32_t c = 0; c < kChannels; ++c) {
        const std::vector<float>& t = traces[size_t(w * kChannels + c)];
        ASSERT_EQ(int32_t(t.size()), b.Samples) << w;
        int32_t wrong = 0;
        for (int32_t i = 0; i < b.Samples; ++i)
          wrong += std::lround(t[size_t(i)] * 3200) != stimulus[size_t(c)][size_t(b.Start + i)];
        EXPECT_EQ(wrong, 0) << "sweep " << w << " channel " << c;
      }
    }
  }
  bool SetUpSeries(StimulationRecord* s) {
    char label[32] = "";
    InitAqDescr_StimRun();
    return SetupSweep_StimRun(label, s, true, 1, true, false, false);
  }
};

TEST_F(GapFreeTest, TheChecksRefuseWhatAStreamCannotRun) {
  struct Case {
    const char* what;
    int32_t sweeps;
    bool continuous;
    uint8_t trigger, leakMode;
    const char* message;
  };
  const Case cases[] = {
      {"fine", 3, false, 1, 0, ""},
      {"continuous segment", 2, true, 0, 0,
       "GapFree: Number of Sweeps must be set to 1 if continuous segments are used."},
      {"trigger per sweep", 2, false, 2, 0, "Illegal trigger mode for gap-free acquisition."},
      {"hardware leak", 2, false, 0, 1, "Hardware leak not allowed for gap-free acquisition."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimulationRecord* s = Steps(c.sweeps, 0, 0);
    Segment(s, 1, 3)->Class = c.continuous ? SegmentClass::Continuous : SegmentClass::Constant;
    s->TriggerMode = c.trigger;
    s->LeakCompMode = c.leakMode;
    Refresh(s);
    char message[128] = "x";
    EXPECT_EQ(CheckStimulus_GapFree(s, message), c.message[0] == 0);
    EXPECT_STREQ(message, c.message);
  }
  // A single pulse runs as a normal series despite the flag.
  OpenFile();
  StimulationRecord* single = Steps(1, 0, 0);
  ASSERT_TRUE(SetUpSeries(single)) << qm::console_record::Text();
  EXPECT_FALSE(IsGapFree_GapFree());
  EXPECT_FALSE(IsAcquiring_GapFree());
  int32_t available = 0;
  bool running = false, timedOut = false;
  int16_t* buffers[22] = {};
  EXPECT_FALSE(AvailableSamples_GapFree(available, running, timedOut));
  EXPECT_FALSE(ReadSamples_GapFree(10, buffers));
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(GapFreeTest, LeakPulsesAndSweepsLieInTheStreamAsTheSweepRoadRunsThem) {
  OpenFile();
  // Two sweeps, two leaks 10 ms before the main vavar: L L M L L M, the main vavars 100
  // holding samples after the last leak, the sweeps back to back.
  StimulationRecord* s = Steps(2, 2, -0.01);
  ASSERT_TRUE(SetUpSeries(s)) << qm::console_record::Text();
  ASSERT_TRUE(IsAcquiring_GapFree());
  ASSERT_EQ(qm::gapfree::BlockCount(), 6);
  const AqBlock& second = qm::gapfree::Block(1);
  EXPECT_EQ(second.Wait, 100);
  EXPECT_EQ(qm::gapfree::Block(0).Wait, 0);
  for (int32_t i = 1; i < 6; ++i) {
    const AqBlock& before = qm::gapfree::Block(i - 1);
    EXPECT_EQ(qm::gapfree::Block(i).Start, before.Start + before.Samples + before.Wait) << i;
  }
  EXPECT_EQ(qm::gapfree::Block(3).Start, qm::gapfree::Block(2).Start + qm::gapfree::Block(2).Samples);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);

  // A sweep interval shorter than the pulses of a sweep cannot be kept.
  StimulationRecord* tight = Steps(2, 0, 0);
  tight->SweepInterval = 0.02;
  EXPECT_FALSE(SetUpSeries(tight));
  EXPECT_TRUE(LineShown("GapFree: Sweep Interval must be at least sweep duration (or zero)."));
  EXPECT_FALSE(IsAcquiring_GapFree());
}

TEST_F(GapFreeTest, EveryVavarIsReadBackFromTheStreamAsIfAcquiredAlone) {
  OpenFile();
  // Without an open interface the stream's samples are its stimulus: every stored sweep must
  // be its own stimulus, none lost and none repeated.
  StimulationRecord* s = Steps(3, 0, 0);
  Segment(s, 1, 2)->DeltaVIncrement = 0.01;
  Refresh(s);
  SweepRoadRig rig(nullptr, 0.002);
  const SweepRoadRig::Result r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 3);
  EXPECT_FALSE(IsAcquiring_GapFree());
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  for (size_t w = 0; w < 3; ++w) {
    ASSERT_EQ(traces[w].size(), 400u) << w;
    const double step = -0.08 + 0.01 * double(w);
    for (size_t i = 0; i < 400; ++i)
      ASSERT_NEAR(traces[w][i], i >= 100 && i < 300 ? step : 0.0, 1.0 / 3200) << w << " " << i;
  }
}

TEST_F(GapFreeTest, AStreamOnTheItc1600IsSampledWithoutALostOrRepeatedSample) {
  // A short output queue, shorter than a block of the file: the start hands over what the
  // queue holds and the rest of the first block follows through it.
  SetFIFOLength_ITC(8192);
  // Windows of a few passes: the sweep road reads its samples from memory, from the file and
  // across the two, and the stimulus comes from many read-aheads.
  qm::gapfree::SetWindowSamples(500);
  OpenItc1600();
  OpenFile();
  State_StimBase.MaxStimPoints = 20000;
  // Four DA looped to four AD at 20 kHz; 30 sweeps of steep ramps that differ from sweep to
  // sweep, 0.05 s each every 0.08 s, the series started by a trigger.
  StimulationRecord* s = LoopedRamps("Ramps", 5e-5, 0.02, 0.03);
  s->GapFreeMode = true;
  s->NumberSweeps = 30;
  s->SweepInterval = 0.08;
  s->TriggerMode = 1;
  Refresh(s);
  constexpr int32_t kChannels = 4;
  std::vector<std::vector<int16_t>> stimulus;
  double streamStartBefore = -1, streamStartAfter = -1, fired = 0;
  qm::platform::RecordItcCalls(true);
  KeepSampledStream(kChannels);
  SweepRoadRig rig(&clock, 0.01);
  SweepRoadRig::Options o;
  o.onPass = [&](int64_t pass) {
    if (pass == 0) {
      // Built before anything ran: the whole stimulus stream, ahead of the samples.
      for (int32_t c = 0; c < kChannels; ++c)
        stimulus.push_back(qm::test::TempFileStream(
            c, kChannels, qm::gapfree::DacSamplesWritten()));
    }
    if (pass == 20) {
      (void)SweepStartTime_GapFree(streamStartBefore);
      fired = rig.Now();
      qm::platform::FireSimItcTrigger();
    }
    if (pass == 22) (void)SweepStartTime_GapFree(streamStartAfter);
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 30);
  ASSERT_EQ(stimulus.size(), size_t(kChannels));

  // The interface was started once, for the first vavar; the rest came through its queue.
  const std::string calls = qm::platform::ItcCallLog();
  qm::platform::RecordItcCalls(false);
  size_t starts = 0;
  for (size_t at = calls.find("ITC_Start"); at != std::string::npos;
       at = calls.find("ITC_Start", at + 1))
    ++starts;
  EXPECT_EQ(starts, 1u);
  // The stream's start is unknown while the trigger is awaited, then the trigger's time.
  EXPECT_EQ(streamStartBefore, 0.0);
  EXPECT_NEAR(streamStartAfter, fired, 2 * 5e-5);
  ASSERT_EQ(qm::gapfree::BlockCount(), 30);
  double start = 0;
  EXPECT_FALSE(SweepStartTime_GapFree(start));

  ExpectStreamStoredAsPutOut(stimulus, 30);
}

TEST_F(GapFreeTest, SweepsOfASecondBackToBackRunToTheStreamsEnd) {
  // Sweeps of a second are read while they run; the last one ends a few samples before the
  // stream, whose queue then runs empty: that is its end, not a loss.
  OpenItc1600();
  OpenFile();
  Settings_Setup.BreakStore = false;
  StimulationRecord* s = LoopedRamps("Seconds", 4e-5, 0.5, 0.5);
  s->GapFreeMode = true;
  s->NumberSweeps = 4;
  Refresh(s);
  std::vector<std::vector<int16_t>> stimulus;
  SweepRoadRig rig(&clock, 0.02);
  const SweepRoadRig::Result r = RunKeepingStreams(rig, s, stimulus);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 4);
  EXPECT_NE(int(State_StimBase.RunState), 4) << qm::console_record::Text();
  ExpectStreamStoredAsPutOut(stimulus, 4);
  // Once the series is over its stream is dropped; the file stays, locked, until program end.
  qm::gapfree::SettleTempFile();
  qm::platform::PathInfo info;
  ASSERT_TRUE(qm::platform::StatPath(qm::gapfree::TempFileName(), info, false));
  EXPECT_EQ(info.size, 0);
}

// Sweeps of a second are read chunk by chunk and end with their reading: the sweep road plays
// no leak pulses after them. A leak count left in the sequence while no channel plays leak
// pulses (as the shipped "Test" sequence has) put them into the stream all the same, where
// nothing read them: every sweep after the first waited for two sweeps' length of unread
// pulses. The stream holds the sweeps back to back, and the series takes their length.
TEST_F(GapFreeTest, SweepsReadInChunksStandBackToBackWithALeakCountNoChannelPlays) {
  OpenItc1600();
  OpenFile();
  StimulationRecord* s = LoopedRamps("Leakless", 4e-5, 0.5, 0.5);
  s->GapFreeMode = true;
  s->NumberSweeps = 3;
  s->NumberLeaks = 2;
  s->LeakDelay = 0.01;
  Refresh(s);
  std::vector<std::vector<int16_t>> stimulus;
  SweepRoadRig rig(&clock, 0.02);
  const double started = rig.Now();
  const SweepRoadRig::Result r = RunKeepingStreams(rig, s, stimulus);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 3);
  EXPECT_LT(rig.Now() - started, 3 * 1.0 + 0.5);
  ASSERT_EQ(qm::gapfree::BlockCount(), 3);
  for (int32_t i = 1; i < 3; ++i) {
    const AqBlock& before = qm::gapfree::Block(i - 1);
    EXPECT_EQ(qm::gapfree::Block(i).Start, before.Start + before.Samples + before.Wait) << i;
  }
  ExpectStreamStoredAsPutOut(stimulus, 3);
}

// The main loop's step moves the stream, and the sweep road reads right after it, before the
// clock has moved on: by then the interface cannot have taken a sample, and it is not asked
// again in that pass. Once the clock has moved, the sweep road's look asks it and finds the
// samples taken since.
TEST_F(GapFreeTest, TheInterfaceIsAskedOncePerInstant) {
  OpenItc1600();
  OpenFile();
  StimulationRecord* s = LoopedRamps("Looks", 1e-4, 0.02, 0.03);
  s->GapFreeMode = true;
  s->NumberSweeps = 6;
  Refresh(s);
  std::vector<std::vector<int16_t>> stimulus;
  KeepSampledStream(4);
  auto looks = [] {
    const std::string calls = qm::platform::ItcCallLog();
    int32_t n = 0;
    for (size_t at = calls.find("ITC_GetDataAvailable"); at != std::string::npos;
         at = calls.find("ITC_GetDataAvailable", at + 1))
      ++n;
    return n;
  };
  SweepRoadRig rig(&clock, 0.01);
  SweepRoadRig::Options o;
  int32_t sameInstant = -1, movedOn = -1, gained = -1;
  o.onPass = [&](int64_t pass) {
    if (pass == 0) {
      for (int32_t c = 0; c < 4; ++c)
        stimulus.push_back(qm::test::TempFileStream(c, 4, qm::gapfree::DacSamplesWritten()));
      qm::platform::RecordItcCalls(true);
    }
    if (pass == 12) {
      // Still the instant of the last pass's step and look.
      int32_t before = 0, after = 0;
      bool running = false, timedOut = false;
      qm::platform::RecordItcCalls(true);
      EXPECT_TRUE(AvailableSamples_GapFree(before, running, timedOut));
      sameInstant = looks();
      rig.Advance(0.002);
      EXPECT_TRUE(AvailableSamples_GapFree(after, running, timedOut));
      movedOn = looks() - sameInstant;
      gained = after - before;
      qm::platform::RecordItcCalls(true);
    }
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  const int32_t runLooks = looks();
  qm::platform::RecordItcCalls(false);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 6);
  EXPECT_EQ(sameInstant, 0);
  EXPECT_EQ(movedOn, 1);
  EXPECT_EQ(gained, 20);
  // From pass 12 on, one look a pass at most, though the sweep road reads on most of them.
  EXPECT_GT(runLooks, 0);
  EXPECT_LE(runLooks, r.passes - 12);
  ExpectStreamStoredAsPutOut(stimulus, 6);
}

// A write of the temporary file that fails, while the stimulus is built or while the samples
// go back into it, stops the series with its message instead of leaving it running on
// samples that are not there.
TEST_F(GapFreeTest, AFailedWriteOfTheStreamStopsTheSeriesWithItsMessage) {
  struct Case {
    const char* what;
    bool whileBuilding;
    const char* message;
  };
  for (const Case& c : {Case{"building", true, "GapFree - Error writing Dac data"},
                        Case{"sampling", false, "GapFree - Error writing Adc data"}}) {
    SCOPED_TRACE(c.what);
    qm::ResetAlertScript();
    qm::gapfree::SetWindowSamples(500);
    OpenItc1600();
    qm::test::SetDataFile(dir.file(std::string("fails_") + c.what) + ".dat");
    OpenFile();
    StimulationRecord* s = LoopedRamps("Fails", 5e-5, 0.02, 0.03);
    s->GapFreeMode = true;
    s->NumberSweeps = 10;
    Refresh(s);
    if (c.whileBuilding) {
      qm::platform::FailFileCall(qm::platform::FileCall::Write, 1, ENOSPC, true);
      EXPECT_FALSE(SetUpSeries(s));
      qm::platform::ResetFileCalls();
    } else {
      SweepRoadRig rig(&clock, 0.01);
      SweepRoadRig::Options o;
      o.onPass = [&](int64_t pass) {
        if (pass == 0) qm::platform::FailFileCall(qm::platform::FileCall::Write, 1, ENOSPC, true);
        return false;
      };
      const SweepRoadRig::Result r = rig.Run(s, o);
      qm::platform::ResetFileCalls();
      EXPECT_FALSE(r.setupFailed);
      EXPECT_TRUE(r.stepFailed);
      EXPECT_FALSE(IsAcquiring_GapFree());
    }
    // The message says why: the disk is full.
    char full[80] = "";
    Message_IOFiles(qm::ResultFromErrno(ENOSPC), full);
    const std::string reason = std::string(c.message) + ": " + full;
    bool shown = false;
    for (const std::string& l : qm::AlertsShown()) shown = shown || l.find(reason) == 0;
    EXPECT_TRUE(shown) << reason << "\n" << qm::console_record::Text();
    CloseFiles_FileIO(true);
  }
}

TEST_F(GapFreeTest, TheTemporaryFileGoesIntoAFolderWithAccentedLettersInItsName) {
  OpenFile();
  // "Müller" as the settings hold it (Mac Roman) and as the system names the folder (UTF-8).
  ASSERT_TRUE(qm::platform::MakeFolder(dir.file("M\xC3\xBCller")));
  Assign_Strings(Settings_Setup.TempPath, dir.file("M\x9Fller"));
  StimulationRecord* s = Steps(2, 0, 0);
  ASSERT_TRUE(SetUpSeries(s)) << qm::console_record::Text();
  qm::platform::PathInfo info;
  EXPECT_TRUE(qm::platform::StatPath(dir.file("M\xC3\xBCller/TempTemplate.tmp"), info, false));
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(GapFreeTest, TheTemporaryFileIsTheProgramsOwnAndGoesAtTheEnd) {
  OpenFile();
  // A series that would pass 2 GB is refused before anything is written.
  StimulationRecord* huge = Sequence("Huge", 2e-5, {60.0});
  huge->GapFreeMode = true;
  huge->NumberSweeps = 400;
  Refresh(huge);
  EXPECT_FALSE(SetUpSeries(huge));
  bool shown = false;
  for (const std::string& l : qm::AlertsShown())
    shown = shown || l.find("GapFree - Temporary Stimulus Template file size exceeds 2 GB limit.") == 0;
  EXPECT_TRUE(shown);
  qm::platform::PathInfo info;
  const std::string name = dir.file("tmp/TempTemplate.tmp");
  ASSERT_TRUE(qm::platform::StatPath(name, info, false));
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.permissions, 0600u);

  // After program end the file is gone.
  EXPECT_TRUE(Shutdown_GapFree());
  EXPECT_FALSE(qm::platform::StatPath(name, info, false));

  // A symbolic link in its place is refused and left alone.
  const std::string target = dir.file("elsewhere");
  std::error_code error;
  std::filesystem::create_symlink(target, name, error);
  ASSERT_FALSE(error);
  InitModule_GapFree();
  StimulationRecord* s = Steps(2, 0, 0);
  qm::ResetAlertScript();
  EXPECT_FALSE(SetUpSeries(s));
  shown = false;
  for (const std::string& l : qm::AlertsShown())
    shown = shown || l.find("Error creating temporary template file") != std::string::npos;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(qm::platform::StatPath(name, info, false));
  EXPECT_TRUE(info.isLink);
  EXPECT_FALSE(qm::platform::StatPath(target, info, false));
  qm::platform::RemovePath(name);
}

}  // namespace

