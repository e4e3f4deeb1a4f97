// Slow acquisition follows the amplifier's gain between its points: the monitor reads the gain
// telegraph and sets the AD channel's scale, and every point is taken at the scale in force when
// it arrived. A gain switched in the middle of a sweep must leave each point its own value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Amplifier.h"
#include "Continuous.h"
#include "DataFileSetup.h"
#include "FileCalls.h"
#include "GapFree.h"
#include "IOControls.h"
#include "Monitor.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"

namespace {

class SlowGainTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    saved_ = Settings_Setup;
  }
  void TearDown() override {
    Settings_Setup = saved_;
    SweepSeriesTest::TearDown();
  }
  // The monitor's update may run now, whatever the wall clock says (the board's clock is the
  // test's own and runs far ahead of it).
  static void MonitorDue() { State_StimBase.LastMonitorTime() = -1e9; }
  SettingsRecord saved_;
};

TEST_F(SlowGainTest, AGainSwitchedInTheMiddleOfASlowSweepLeavesEveryPointItsValue) {
  OpenBoard();
  OpenFile();
  State_StimBase.AllowSlowAq = true;
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
    p.Source = 16;
    p.EnteredValue = p.Value = 1.0;
    p.LookupTable[0] = 0;
  }
  // AD-0's scale is the gain telegraph on AD-2 times 1 nA/V; the telegraph comes from DA-2,
  // looped back, and stands at 1 V before the series.
  ParamDescriptor& gain = Settings_Setup.AdcTheo[0];
  gain.Source = 2;
  gain.Factor = 1e-9;
  gain.Offset = 0;
  double volts = 1.0;
  OutputVoltage_Amplifier(2, volts);
  MonitorDue();
  AllParameters_Monitor(0, true, false, false);
  ASSERT_DOUBLE_EQ(IO_Digitizer.Adc[0].Factor, 1e-9);

  // Six points a second of 2 V on AD-0; the telegraph moves to 10 V after three (a gain ten
  // times lower: the same input stands for ten times the current).
  StimulationRecord* s = Sequence("Slow", 1.0, {3.0, 3.0}, {2.0, 2.0});
  AddChannel(s, 2, 2);
  Segment(s, 2, 1)->Voltage = 1.0;
  Segment(s, 2, 2)->Voltage = 10.0;
  Refresh(s);
  qm::test::SweepRoadRig rig(&clock, 0.05);
  qm::test::SweepRoadRig::Options o;
  o.onPass = [](int64_t) {
    MonitorDue();
    return false;
  };
  const auto r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_DOUBLE_EQ(IO_Digitizer.Adc[0].Factor, 1e-8);

  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 2u);
  const std::vector<double> expected = {2e-9, 2e-9, 2e-9, 2e-8, 2e-8, 2e-8};
  ASSERT_EQ(traces[0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(traces[0][i], expected[i], 1e-4 * expected[i]) << "point " << i;
}

// The AD entry's offset is added once to a slow point, as the I/O controls read the input
// (volts times the factor plus the offset): streamed and read at the end of a running average.
// It was added into the point and again when the trace was scaled.
class SlowOffsetTest : public SlowGainTest,
                       public ::testing::WithParamInterface<int32_t> {};

TEST_P(SlowOffsetTest, TheAdOffsetIsAddedOnceToASlowPoint) {
  OpenBoard();
  OpenFile();
  State_StimBase.AllowSlowAq = true;
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
    p.Source = 16;
    p.EnteredValue = p.Value = 1.0;
    p.Offset = 0;
    p.LookupTable[0] = 0;
  }
  Settings_Setup.AdcTheo[0].EnteredValue = Settings_Setup.AdcTheo[0].Value = 10.0;
  Settings_Setup.AdcTheo[0].Offset = 20.0;
  UpdateAdcAndDacValues_Amplifier();
  ASSERT_DOUBLE_EQ(IO_Digitizer.Adc[0].Offset, 20.0);
  StimulationRecord* s = Sequence("Slow", 1.0, {3.0, 3.0}, {0.5, 0.5});
  Refresh(s);
  if (GetParam() > 1) qm::SweepRoad().RunningAverage = [] { return int32_t(2); };
  qm::test::SweepRoadRig rig(&clock, 0.05);
  const auto r = rig.Run(s, {});
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 1u);
  ASSERT_EQ(traces[0].size(), 6u);
  for (size_t i = 0; i < traces[0].size(); ++i)
    EXPECT_NEAR(traces[0][i], 0.5 * 10.0 + 20.0, 1e-3) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(StreamedAndAveraged, SlowOffsetTest, ::testing::Values(1, 2));

// A slow sweep with leak pulses or a running average is not streamed: it is read when its
// vavar ends, and each point must still keep the gain it was taken at.
class SlowReadAtEndGainTest : public SlowGainTest {
 protected:
  static constexpr double lo = 1e-9, hi = 1e-8;
  // Six points a second of 2 V on AD-0, whose scale is the gain telegraph on AD-2 (1 V from
  // DA-2, looped back) times the telegraph's factor: switching the factor switches the gain.
  StimulationRecord* SlowSequence(const char* name) {
    OpenBoard();
    OpenFile();
    State_StimBase.AllowSlowAq = true;
    for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
      p.Source = 16;
      p.EnteredValue = p.Value = 1.0;
      p.LookupTable[0] = 0;
    }
    ParamDescriptor& gain = Settings_Setup.AdcTheo[0];
    gain.Source = 2;
    gain.Factor = lo;
    gain.Offset = 0;
    double volts = 1.0;
    OutputVoltage_Amplifier(2, volts);
    MonitorDue();
    AllParameters_Monitor(0, true, false, false);
    EXPECT_DOUBLE_EQ(IO_Digitizer.Adc[0].Factor, lo);
    StimulationRecord* s = Sequence(name, 1.0, {3.0, 3.0}, {2.0, 2.0});
    AddChannel(s, 2, 2);
    Segment(s, 2, 1)->Voltage = 1.0;
    Segment(s, 2, 2)->Voltage = 1.0;
    return s;
  }
  // The gain switches once the third point of the vavar `when` picks is taken.
  static std::function<bool(int64_t)> SwitchGain(std::function<bool()> when) {
    return [when](int64_t) {
      if (when() && AqDescr_StimRun.SlowIndex >= 3) Settings_Setup.AdcTheo[0].Factor = hi;
      MonitorDue();
      return false;
    };
  }
  // leakIndex: the vavar the gain switches in; the gain of each main and each leak point.
  void Run(int32_t leakIndex, const std::vector<double>& mainGain,
           const std::vector<double>& leakGain) {
    StimulationRecord* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(s = SlowSequence("SlowLeak"));
    s->NumberLeaks = 1;
    s->LeakDelay = 0.01;
    StimChannelRecord* ad0 = Channel(s, 1);
    ad0->LeakOn = true;
    ad0->LeakStoreMode = 2;  // the averaged leak and the single one
    ad0->LeakSize = 1;
    ad0->LeakHoldMode = 0;
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock, 0.05);
    qm::test::SweepRoadRig::Options o;
    o.onPass = SwitchGain([leakIndex] { return AqDescr_StimRun.LeakIndex == leakIndex; });
    const auto r = rig.Run(s, o);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    ASSERT_DOUBLE_EQ(IO_Digitizer.Adc[0].Factor, hi);

    // The main trace, the telegraph, the averaged leak and the single leak.
    const std::vector<std::vector<float>> traces = qm::test::Reopened();
    ASSERT_EQ(traces.size(), 4u);
    const std::vector<float>& main = traces[0];
    const std::vector<float>& leak = traces[2];
    ASSERT_EQ(main.size(), mainGain.size());
    ASSERT_EQ(leak.size(), leakGain.size());
    EXPECT_EQ(traces[3], leak);
    // The leak pulse stands a fixed voltage on AD-0; the main trace is stored less its leak.
    const double leakVolts = leak[0] / leakGain[0];
    EXPECT_GT(leakVolts, 0.1);
    for (size_t i = 0; i < main.size(); ++i) {
      EXPECT_NEAR(leak[i], leakVolts * leakGain[i], 1e-4 * leak[i]) << "point " << i;
      EXPECT_NEAR(main[i] + leak[i], 2.0 * mainGain[i], 1e-4 * mainGain[i]) << "point " << i;
    }
  }
};

// The gain switches after the third point of the main or the leak vavar and stays for the
// rest of the series.
TEST_F(SlowReadAtEndGainTest, AGainSwitchedInTheMainVavarLeavesEveryMainPointItsValue) {
  Run(0, {lo, lo, lo, hi, hi, hi}, {hi, hi, hi, hi, hi, hi});
}

TEST_F(SlowReadAtEndGainTest, AGainSwitchedInTheLeakVavarLeavesEveryLeakPointItsValue) {
  Run(1, {lo, lo, lo, lo, lo, lo}, {lo, lo, lo, hi, hi, hi});
}

// A running average is read at the end of every repeat as well: the first repeat switches the
// gain after its third point, the second is taken at the higher gain throughout.
TEST_F(SlowReadAtEndGainTest, ARunningAverageAveragesEveryPointAtItsOwnGain) {
  StimulationRecord* s = nullptr;
  ASSERT_NO_FATAL_FAILURE(s = SlowSequence("SlowAvg"));
  Refresh(s);
  qm::SweepRoad().RunningAverage = [] { return int32_t(2); };
  qm::test::SweepRoadRig rig(&clock, 0.05);
  qm::test::SweepRoadRig::Options o;
  o.onPass = SwitchGain([] { return true; });
  const auto r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 2u);  // the averaged sweep and its telegraph
  const std::vector<double> expected = {1.1e-8, 1.1e-8, 1.1e-8, 2e-8, 2e-8, 2e-8};
  ASSERT_EQ(traces[0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(traces[0][i], expected[i], 1e-4 * expected[i]) << "point " << i;
}

}  // namespace

namespace {

// A gain telegraph reading 0 V gives the AD channel a scale of 0, and its trace records zeros:
// the console and the notebook say so once per series, in ordinary, slow and continuous sweeps
// alike.
struct UnreadGainCase {
  const char* name;
  double interval;
  double duration;
  int32_t sweeps;
};

class UnreadGainTest : public SlowGainTest,
                       public ::testing::WithParamInterface<UnreadGainCase> {};

TEST_P(UnreadGainTest, AGainTelegraphAtZeroIsNamedOncePerSeries) {
  const UnreadGainCase& c = GetParam();
  OpenBoard();
  OpenFile();
  State_StimBase.AllowSlowAq = true;
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
    p.Source = 16;
    p.EnteredValue = p.Value = 1.0;
    p.LookupTable[0] = 0;
  }
  // AD-0's scale is the telegraph on AD-2 (DA-2 looped back, at 0 V) times 1 nA/V.
  ParamDescriptor& gain = Settings_Setup.AdcTheo[0];
  gain.Source = 2;
  gain.Factor = 1e-9;
  gain.Offset = 0;
  double volts = 0.0;
  OutputVoltage_Amplifier(2, volts);
  MonitorDue();
  AllParameters_Monitor(0, true, false, false);
  ASSERT_EQ(IO_Digitizer.Adc[0].Factor, 0.0);
  StimulationRecord* s = Sequence(c.name, c.interval, {c.duration / 2, c.duration / 2}, {1.0, 1.0});
  s->NumberSweeps = c.sweeps;
  AddChannel(s, 2, 2);
  Segment(s, 2, 1)->Voltage = 0.0;
  Segment(s, 2, 2)->Voltage = 0.0;
  const bool gapFree = std::string(c.name) == "GapFree";
  if (gapFree) {
    InitModule_GapFree();
    const std::string folder = dir.file("tmp");
    ASSERT_TRUE(qm::platform::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder);
    s->GapFreeMode = true;
  }
  Refresh(s);
  const std::string line =
      "## The gain of Adc-0 could not be read (its scale is 0): its trace records zeros! ##";
  for (int series = 1; series <= 2; ++series) {
    qm::test::SweepRoadRig rig(&clock, 0.05);
    qm::test::SweepRoadRig::Options o;
    bool continuous = false, slow = false, streamed = false;
    o.onPass = [&](int64_t) {
      continuous = continuous || Running_Continuous();
      streamed = streamed || IsAcquiring_GapFree();
      slow = slow || AqDescr_StimRun.Slow;
      MonitorDue();
      return false;
    };
    const auto r = rig.Run(s, o);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    // (Slow points are streamed as continuous acquisition reads them.)
    EXPECT_EQ(continuous, std::string(c.name) == "Continuous" || std::string(c.name) == "Slow");
    EXPECT_EQ(slow, std::string(c.name) == "Slow");
    EXPECT_EQ(streamed, gapFree);
    EXPECT_EQ(std::count(qm::ConsoleAlertLines().begin(), qm::ConsoleAlertLines().end(), line),
              series)
        << qm::console_record::Text();
  }
  if (gapFree) Shutdown_GapFree();
}

INSTANTIATE_TEST_SUITE_P(
    SweepKinds, UnreadGainTest,
    ::testing::Values(UnreadGainCase{"Ordinary", 1e-4, 0.02, 3}, UnreadGainCase{"Slow", 1.0, 4.0, 2},
                      UnreadGainCase{"Continuous", 1e-4, 2.0, 1},
                      UnreadGainCase{"GapFree", 1e-4, 0.02, 3}),
    [](const ::testing::TestParamInfo<UnreadGainCase>& i) { return std::string(i.param.name); });

}  // namespace
