// Unusual channel layouts recorded on the simulated boards with their outputs looped straight
// to their inputs, read back from the file sample by sample: an input that two traces share,
// inputs without an output, compression with skip and offset, digital words and bits, and
// output channels the board does not have.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DataFile.h"
#include "DataFileSetup.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimGen.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

namespace pf = qm::platform;

constexpr double kUnit = 1.0 / 3200;  // one DAC unit, V

class ChannelLayoutTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    saved_ = NearestInterval_CheckStim;
    NearestInterval_CheckStim = NearestSampleInterval_StimGen;  // as the program installs it
  }
  void TearDown() override {
    NearestInterval_CheckStim = saved_;
    SweepSeriesTest::TearDown();
  }
  // The ITC-1600 rack on the manual clock, outputs looped straight to the inputs.
  void OpenRack() {
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    pf::SimItcConfig c = pf::GetSimItcConfig(pf::SimItcKind::Itc1600);
    c.ModelCellOn = false;
    pf::SetSimItcConfig(pf::SimItcKind::Itc1600, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC1600_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC1600_ITCBase)) << ErrorText_ITCBase;
  }
  // Both racks: 8 outputs, 16 inputs.
  void OpenTwoRacks() {
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    pf::SimItcConfig c = pf::GetSimItcConfig(pf::SimItcKind::Itc1600);
    c.ModelCellOn = false;
    c.Racks = 2;
    c.SlaveSerial = (840 << 16) | 2;
    pf::SetSimItcConfig(pf::SimItcKind::Itc1600, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC1600_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC1600_ITCBase)) << ErrorText_ITCBase;
    ASSERT_EQ(NumberAdcChannels_ITCBase, 16);
  }
  // A channel that records `adc` with `mode` and plays nothing, timed by channel 1.
  StimChannelRecord* Input(StimulationRecord* s, uint8_t mode, int16_t adc) {
    StimChannelRecord* c = AddChannel(s, 0, adc);
    c->DacMode = 0;
    c->AdcMode = mode;
    c->LinkChannel = 1;
    c->CompressionMode = 0;
    return c;
  }
  static std::vector<float> Repeat(std::vector<std::pair<int, double>> runs) {
    std::vector<float> out;
    for (auto [n, v] : runs) out.insert(out.end(), size_t(n), float(v));
    return out;
  }

  NearestIntervalProc saved_ = nullptr;
};

::testing::AssertionResult Same(const std::vector<float>& got, const std::vector<float>& want,
                                double tolerance) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " points, " << want.size() << " expected";
  for (size_t i = 0; i < want.size(); ++i)
    if (std::fabs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "point " << i << ": " << got[i] << ", expected "
                                           << want[i];
  return ::testing::AssertionSuccess();
}

// One input in three traces (plain, mean of 4 as reals, every third sample from a skip and an
// offset), an input looped from a second output in another place of the list, and an input
// whose output plays nothing.
TEST_F(ChannelLayoutTest, SharedAndUnlinkedInputsHoldWhatTheirInputSaw) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s =
      Sequence("Layout", 1e-4, {0.0004, 0.0004, 0.0004, 0.0004}, {0.04, 0.02, 0.03, 0.04});
  Segment(s, 1, 1)->Class = SegmentClass::Ramp;  // 0.01, 0.02, 0.03, 0.04
  StimChannelRecord* mean = Input(s, 1, 0);
  mean->CompressionFactor = 4;
  mean->CompressionMode = 3;  // mean, stored as reals
  StimChannelRecord* picked = Input(s, 1, 0);
  picked->CompressionFactor = 3;
  picked->CompressionSkip = 1;
  picked->CompressionOffset = 2;
  picked->CompressionMode = 2;  // mean of the samples after the skip
  AddChannel(s, 1, 5);          // input 5 reads output 1
  for (int k = 1; k <= 4; ++k) Segment(s, 4, k)->Voltage = -0.01 * k;
  Segment(s, 4, 1)->Class = SegmentClass::Constant;
  Input(s, 1, 2);  // output 2 is not played
  const auto traces = RecordAndReopen(s);
  ASSERT_EQ(traces.size(), 5u);
  const std::vector<float> raw = {0.01, 0.02, 0.03, 0.04, 0.02, 0.02, 0.02, 0.02,
                                  0.03, 0.03, 0.03, 0.03, 0.04, 0.04, 0.04, 0.04};
  EXPECT_TRUE(Same(traces[0], raw, kUnit));
  EXPECT_TRUE(Same(traces[1], {0.025, 0.02, 0.03, 0.04}, kUnit));
  // Groups of 3 from sample 2 + 1 (offset, skip): the mean of samples 3-4, 6-7, 9-10, 12-13;
  // the group the offset pushed past the end stays 0.
  EXPECT_TRUE(Same(traces[2], {0.03, 0.02, 0.03, 0.04, 0}, kUnit));
  EXPECT_TRUE(Same(traces[3], Repeat({{4, -0.01}, {4, -0.02}, {4, -0.03}, {4, -0.04}}), kUnit));
  EXPECT_TRUE(Same(traces[4], std::vector<float>(16, 0.0f), kUnit));
}

// The rack's digital input carries 16 bits: a word with bit 15 set, and bit 15 alone, are
// stored as they were read, not cut to the largest INT16.
TEST_F(ChannelLayoutTest, DigitalInputWordsWithBit15KeepTheirValue) {
  OpenRack();
  OpenFile();
  StimulationRecord* s = Sequence("Word", 1e-4, {0.001, 0.001, 0.001}, {0.01, 0.02, 0.03});
  StimChannelRecord* word = AddChannel(s, 0, 0);
  word->DacMode = 2;
  word->AdcMode = 2;
  word->CompressionMode = 0;
  Segment(s, 2, 1)->Voltage = 5;
  Segment(s, 2, 2)->Voltage = 0x8001;
  Segment(s, 2, 3)->Voltage = 0xFFFF;
  Input(s, 3, 15)->LinkChannel = 2;
  Input(s, 3, 0)->LinkChannel = 2;
  const auto traces = RecordAndReopen(s);
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_TRUE(Same(traces[1], Repeat({{10, 5}, {10, 0x8001}, {10, 0xFFFF}}), 0));
  EXPECT_TRUE(Same(traces[2], Repeat({{10, 0}, {20, 0x8000}}), 0));
  EXPECT_TRUE(Same(traces[3], Repeat({{10, 1}, {10, 1}, {10, 1}}), 0));
}

// Outputs 10 and 13 belong to the Tarvix; an ITC board would play their samples as words on its
// digital port. The series is refused before anything is played or stored.
TEST_F(ChannelLayoutTest, TarvixOutputsAreRefusedOnAnItcBoard) {
  OpenBoard();
  OpenFile();
  for (int16_t dac : {int16_t(10), int16_t(13), int16_t(4)}) {
    qm::ConsoleAlertLines().clear();
    StimulationRecord* s = Sequence("Tarvix", 1e-4, {0.002, 0.002}, {0.01, 0.05});
    AddChannel(s, dac, 1);
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(s);
    EXPECT_TRUE(r.setupFailed) << "DA-" << dac;
    EXPECT_EQ(r.sweepsDisplayed, 0) << "DA-" << dac;
    EXPECT_TRUE(LineShown("illegal DA-channel: " + std::to_string(dac))) << "DA-" << dac;
    EXPECT_EQ(pf::FindSimItcBoard(pf::SimItcKind::Itc18, 0)->DigitalOutWord(), 0) << "DA-" << dac;
  }
  int32_t series = 0;
  for (int32_t g = 1; g <= Entries_Tree(Set().DataRoot); ++g)
    series += Entries_Tree(Get_Tree(Set().DataRoot, g));
  EXPECT_EQ(series, 0);
}

// Slow acquisition (one point a second) of all 16 inputs of both racks and the digital word:
// the word, the 17th entry of the input list, is recorded like the others.
TEST_F(ChannelLayoutTest, SlowAcquisitionKeepsTheDigitalWordBesideSixteenInputs) {
  OpenTwoRacks();
  State_StimBase.AllowSlowAq = true;
  State_StimBase.StimBufferCount = 8;
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
    p.Source = 16;  // the scales typed in, kept between the slow points
    p.EnteredValue = 1.0;
  }
  OpenFile();
  StimulationRecord* s = Sequence("Slow", 1.0, {3, 3}, {0.01, 0.02});
  for (int16_t adc = 1; adc < 16; ++adc) Input(s, 1, adc);
  StimChannelRecord* word = AddChannel(s, 0, 0);
  word->DacMode = 2;
  word->AdcMode = 2;
  word->CompressionMode = 0;
  Segment(s, 17, 1)->Voltage = 7;
  Segment(s, 17, 2)->Voltage = 9;
  Refresh(s);
  qm::test::SweepRoadRig rig(&clock, 0.05);
  const auto r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ASSERT_TRUE(AqDescr_StimRun.Slow);
  const auto traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 17u);
  const auto played = Repeat({{3, 0.01}, {3, 0.02}});
  EXPECT_TRUE(Same(traces[0], played, kUnit));
  EXPECT_TRUE(Same(traces[4], played, kUnit));  // input 4 reads output 0 too
  EXPECT_TRUE(Same(traces[16], Repeat({{3, 7}, {3, 9}}), 0));
}

}  // namespace

// A board that clocks frames of channels finer than its shortest sample interval: an interval
// asked below the shortest is realised at the shortest or above, never below, so the interval
// a sequence is corrected to is one that its check then accepts.
TEST_F(ChannelLayoutTest, TheNearestIntervalIsNeverBelowTheBoardsShortest) {
  OpenRack();
  StimulationRecord* s = Sequence("Fast", 1e-4, {0.0004});
  double shortest = 0;
  GetChannelInfo_StimGen(*s, false, shortest);
  ASSERT_GT(shortest, 0);
  for (double asked : {0.2 * shortest, 0.4 * shortest, 0.8 * shortest, shortest}) {
    SCOPED_TRACE(asked);
    s->SampleInterval = asked;
    const double nearest = NearestSampleInterval_StimGen(*s);
    EXPECT_GE(nearest, shortest - 1e-12);
    EXPECT_LE(nearest, 2 * shortest);
  }
  // A request the board realises as it is stays as it was.
  s->SampleInterval = 1e-4;
  EXPECT_DOUBLE_EQ(NearestSampleInterval_StimGen(*s), 1e-4);
}
