// Slow acquisition follows the amplifier's gain between its points: the monitor reads the gain
// telegraph and sets the AD channel's scale, and every point is taken at the scale in force when
// it arrived. A gain switched in the middle of a sweep must leave each point its own value.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Amplifier.h"
#include "DataFileSetup.h"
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

}  // namespace
