// The measurement wrappers set the test-DAC and multiplexer switches only when they change,
// and the noise measures give the current monitor's noise in amperes.
#include "ZorvMeasure.h"

#include "ZorvAuto.h"
#include "ZorvPanel.h"
#include "ZorvRig.h"

namespace {

class ZorvMeasureTest : public qm::test::ZorvRig {};

TEST_F(ZorvMeasureTest, SwitchesAreWrittenOnlyWhenTheyChange) {
  Open();
  GetDefaultState_ZorvPanel();
  AmplifierState& s = State_ZorvTypes;
  s.QTestDac = true;
  Words();
  Gain_ZorvMeasure(s.StimDac, s.MuxAdc, 0.5, false, false);
  EXPECT_FALSE(s.QTestDac);
  EXPECT_FALSE(Words().empty()) << "the test DAC output was switched on";
  Gain_ZorvMeasure(s.StimDac, s.MuxAdc, 0.5, false, false);
  EXPECT_TRUE(Words().empty());
  s.QTestDac = true;
  double mean = 0, rms = 0;
  MeanAndRms_ZorvMeasure(s.ImonAdc, 1e-4, 64, mean, rms, false);
  EXPECT_TRUE(s.QTestDac) << "the mean leaves the test DAC alone";
  EXPECT_TRUE(Words().empty());
}

TEST_F(ZorvMeasureTest, NoiseOfTheCurrentMonitorIsInAmperes) {
  qm::platform::SimAmplifierConfig c;
  c.Cell.NoiseAmps = 2e-12;
  Open(c);
  GetDefaultState_ZorvPanel();
  LoadTheState_ZorvPanel();
  const double noise = MeasureNoise_ZorvAuto();
  EXPECT_GT(noise, 0.2e-12);
  EXPECT_LT(noise, 20e-12);
  EXPECT_GE(Measure50HzNoise_ZorvAuto(), 0.0);
}

}  // namespace
