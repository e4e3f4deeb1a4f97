// The AD/DA layer in real time when the program stalls: continuous runs on the simulated
// boards, DA looped straight to AD, the stimulus handed over in blocks a fixed lead ahead of
// what was read, and one pause of the polling loop. A pause longer than the lead lets the
// board run out of stimulus: the run ends with its status and text, and no sample recorded
// against the held outputs is handed on. A shorter one loses nothing.
#include "ADTimerTask.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOBase.h"
#include "RealTime.h"
#include "SimItcDevices.h"
#include "Strings.h"
#include "SysTime.h"
#include "DefaultFolder.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qm::platform::SimItcKind;

struct StallCase {
  const char* Name;
  BoardType Kind;
  SimItcKind Sim;
  bool Timer;         // a FIFO length that needs the timer task
  bool LongRunFirst;  // an earlier run left a much larger cache behind
  double Interval;    // s per point and channel
  int32_t Points, Block, Ahead;
  double Stall;       // s
};

// Two channels; the lead (Ahead points) is 0.4 s, a run 1.2 s; the pause comes once a lead's
// worth of samples has come back.
const StallCase kCases[] = {
    {"Itc16", ITC16_ITCBase, SimItcKind::Itc16, false, false, 1e-4, 12000, 1000, 4000, 0.1},
    {"Itc16RunsOut", ITC16_ITCBase, SimItcKind::Itc16, false, false, 1e-4, 12000, 1000, 4000, 1.0},
    {"Itc18", ITC18_ITCBase, SimItcKind::Itc18, false, false, 4e-5, 30000, 2500, 10000, 0.1},
    {"Itc18RunsOut", ITC18_ITCBase, SimItcKind::Itc18, false, false, 4e-5, 30000, 2500, 10000,
     1.0},
    {"Itc18Task", ITC18_ITCBase, SimItcKind::Itc18, true, false, 4e-5, 30000, 2500, 10000, 0.1},
    {"Itc18TaskRunsOut", ITC18_ITCBase, SimItcKind::Itc18, true, false, 4e-5, 30000, 2500, 10000,
     1.0},
    {"Itc18TaskAfterLongRunRunsOut", ITC18_ITCBase, SimItcKind::Itc18, true, true, 4e-5, 30000,
     2500, 10000, 1.0},
    {"Itc1600", ITC1600_ITCBase, SimItcKind::Itc1600, false, false, 4e-5, 30000, 2500, 10000,
     0.1},
    {"Itc1600RunsOut", ITC1600_ITCBase, SimItcKind::Itc1600, false, false, 4e-5, 30000, 2500,
     10000, 1.0},
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.Name; }

int16_t Pattern(int32_t channel, int32_t i) {
  return int16_t((int64_t(i) * 7 + channel * 13001) % 60001 - 30000);
}

class ITCStall : public ::testing::TestWithParam<StallCase> {
 protected:
  void SetUp() override {
    InitModule_ITCBase();
    InitModule_ITC();
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(nullptr);  // real time
    for (auto kind : {SimItcKind::Itc16, SimItcKind::Itc18, SimItcKind::Itc1600}) {
      qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(kind);
      c.ModelCellOn = false;
      qm::platform::SetSimItcConfig(kind, c);
    }
  }
  void TearDown() override {
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
  }
  qm::test::DefaultFolder dir_;
};

TEST_P(ITCStall, StimulusRunsOutOnlyWhenThePauseOutlastsTheLead) {
  const StallCase& k = GetParam();
  if (!k.Timer) qm::test::WriteFileBytes(dir_.file("ITCAllowTimerTask.Off"), "\n");
  if (k.Timer) SetFIFOLength_ITC(16384);
  ASSERT_TRUE(InitInterface_ITC(k.Kind)) << ErrorText_ITCBase;
  const int16_t ch[2] = {0, 1};
  bool immediate = false;
  if (k.LongRunFirst) {
    // Started and halted at once: only the cache it asked for stays.
    std::vector<int16_t> big(1000000);
    int16_t* bufs[2] = {big.data(), big.data()};
    double interval = k.Interval;
    ASSERT_TRUE(StartStimAndSample_ITC(2, 2, 1000000, 1000000, 1, ch, ch, interval, bufs, bufs,
                                       immediate, true, 1));
    Halt_ITC();
  }
  qm::ConsoleAlertLines().clear();
  std::vector<int16_t> stim[2], back[2];
  for (int c = 0; c < 2; ++c) {
    back[c].assign(size_t(k.Points), 0x7777);
    for (int32_t i = 0; i < k.Points; ++i) stim[c].push_back(Pattern(c, i));
  }
  int16_t* dacBufs[2] = {stim[0].data(), stim[1].data()};
  int16_t* adcBufs[2] = {back[0].data(), back[1].data()};
  double interval = k.Interval;
  ASSERT_TRUE(StartStimAndSample_ITC(2, 2, k.Block, k.Points, 1, ch, ch, interval, dacBufs,
                                     adcBufs, immediate, false, k.Timer ? 1 : 0))
      << ErrorText_ITCBase;
  ASSERT_EQ(IsRunning_ADTimerTask(), k.Timer);
  if (k.Timer) {
    // The task's rings hold this run, whatever an earlier run left.
    EXPECT_LE(ADTask.AdcRingLength, 2 * k.Points);
    EXPECT_LE(ADTask.DacRingLength, 2 * k.Points);
  }
  // The loop serves the layer (appends, polls) every few milliseconds, and pauses once when a
  // lead's worth has come back. What counts is how long the layer really went unserved: the
  // pause, or longer where a loaded machine held the loop up. `gap` is that time before each
  // serve, `longest` its largest, `reportGap` the one before the poll that saw the run end.
  double lastServe = GetTime_RealTime(), gap = 0, longest = 0, reportGap = 0;
  auto serve = [&] {
    const double now = GetTime_RealTime();
    gap = now - lastServe;
    longest = std::max(longest, gap);
    lastServe = now;
  };
  int32_t appended = k.Block, got = 0;
  bool ok = true, running = true, paused = false;
  const double start = GetTime_RealTime();
  while (got < k.Points && GetTime_RealTime() - start < 60.0) {  // only a hang ends it so
    while (appended < k.Points && appended + k.Block - got <= k.Ahead) {
      int16_t* next[2] = {stim[0].data() + appended, stim[1].data() + appended};
      serve();
      ASSERT_TRUE(AppendToFIFO_ITC(2, k.Block, appended + k.Block == k.Points, next))
          << ErrorText_ITCBase;
      appended += k.Block;
    }
    SleepSeconds(0.005);
    if (!paused && got >= k.Ahead) {
      SleepSeconds(k.Stall);  // the main loop is busy elsewhere
      paused = true;
    }
    int32_t available = 0;
    bool timeout = false;
    serve();
    ok = AvailableStimAndSample_ITC(available, running, timeout);
    available = std::min(available, k.Points - got);
    if (available > 0) {
      int16_t* into[2] = {back[0].data() + got, back[1].data() + got};
      ASSERT_TRUE(ReadStimAndSample_ITC(2, available, false, into)) << ErrorText_ITCBase;
      got += available;
    }
    if (!ok || !running) {
      reportGap = gap;
      break;
    }
  }
  const int32_t status = GetLastError_ITC();
  const std::string text = ErrorText_ITCBase;
  Halt_ITC();
  ASSERT_TRUE(paused);
  // The stimulus queued ahead lies between the lead less a block and the lead: a layer left
  // unserved well beyond it must run out, one left well within it must lose nothing, and
  // near it either is right.
  const double lead = k.Ahead * k.Interval;
  const bool ranOut = status == qm::kItcStimulusRanOut;
  if (k.Stall > lead) {
    EXPECT_TRUE(ranOut) << "unserved for " << longest << " s";
  }
  if (longest < 0.6 * lead) {
    EXPECT_FALSE(ranOut) << "unserved for " << longest << " s";
  }
  if (ranOut) {
    EXPECT_FALSE(ok);
    EXPECT_FALSE(running);
    const std::string what = "stimulus ran out: the program was busy for ";
    const size_t at = text.find(what);
    ASSERT_NE(at, std::string::npos) << text;
    // The time told is the one the layer went unserved before it saw the run end (printed
    // to 0.1 s from 1 s on).
    const double busy = std::atof(text.c_str() + at + what.size());
    EXPECT_NEAR(busy, reportGap, 0.06 + 0.05 * reportGap) << text;
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
    EXPECT_EQ(qm::ConsoleAlertLines()[0], text);
    EXPECT_LT(got, k.Points);
    EXPECT_LE(got, appended);
  } else {
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(got, k.Points);
    for (const std::string& line : qm::ConsoleAlertLines()) ADD_FAILURE() << line;
  }
  // Every sample handed on matches its stimulus: none was recorded against a held output.
  for (int c = 0; c < 2; ++c) {
    const auto bad = std::mismatch(back[c].begin(), back[c].begin() + got, stim[c].begin());
    EXPECT_EQ(bad.first, back[c].begin() + got)
        << "channel " << c << " point " << (bad.first - back[c].begin());
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, ITCStall, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StallCase>& i) {
                           return std::string(i.param.Name);
                         });

}  // namespace
