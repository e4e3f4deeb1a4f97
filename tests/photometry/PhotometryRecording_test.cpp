// A photometry series recorded on the simulated ITC-18 with the simulated monochromator on its
// lines: the wavelength channel's first cycle is repeated over the sweep in the series' copy,
// each wavelength trace stores the mean of its segment after the dead time, and the ratio and
// calcium traces follow point by point.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Amplifier.h"
#include "DataFile.h"
#include "Digitizer.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "GapFree.h"
#include "ITC.h"
#include "ITCBase.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "ProgramScript.h"
#include "SettingsRecord.h"
#include "SimItcDevices.h"
#include "SimLightSource.h"
#include "StimRun.h"
#include "SweepSeriesFixture.h"
#include "ZorvAmpInit.h"

namespace {

class PhotometryRecordingTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    savedSettings = Settings_Setup;
    InitModule_Photometry();
    InitModule_PhotometryPgf();
    Settings_Setup.PhotoKind = 1;
    Settings_Setup.SubtractZero = false;
    Settings_Setup.SubtractLeak = false;
    PhotoParams& p = Params_Photometry();
    InitParams_Photometry(p, 1);  // wavelength on DA-1, emission on AD-1
    p.DeadTime = 0.002;
    p.Background1 = 0.125;
    p.Background2 = 0.25;
    p.Kd = 2e-7;
    p.Rmin = 0.1;
    p.Rmax = 20;
    p.Resting = 360;
  }
  void TearDown() override {
    Settings_Setup = savedSettings;
    SweepSeriesTest::TearDown();
  }

  void OpenLightBoard() {
    qm::test::ScopedEnv sim{"QUELLMAR_SIM", "light"};
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  }

  // A second channel driving the light source with its own segment times, recording nothing.
  StimChannelRecord* WavelengthChannel(StimulationRecord* s, int32_t segments, int32_t cycles) {
    StimChannelRecord* w = AddChannel(s, 1, 0);
    w->AdcMode = 0;
    w->Write = false;
    w->OwnSegTime = true;
    w->StimToDacID = WavelengthBit_Stim;
    w->SegmentsPerCycle = segments;
    w->CyclesPerSweep = cycles;
    return w;
  }

  // Channel 1 records the emission input raw over 300 ms; channel 2 plays one cycle of 100 ms
  // (30 ms at 340 nm, 40 ms at 380 nm, 30 ms resting) meant for three cycles; channels 3 to 6
  // are the W1, W2, R and Ca channels.
  StimulationRecord* PhotometrySequence(int32_t cycles = 3) {
    const double third = 0.1 * cycles / 3;
    StimulationRecord* s = Sequence("Photo", 1e-3, {third, third, third});
    StimChannelRecord* raw = Channel(s, 1);
    raw->AdcChannel = 1;
    raw->Write = true;
    WavelengthChannel(s, 3, cycles);
    const double durations[3] = {0.03, 0.04, 0.03}, nm[3] = {340, 380, 360};
    for (int32_t k = 1; k <= 3; ++k) {
      Segment(s, 2, k)->Duration = durations[k - 1];
      Segment(s, 2, k)->Voltage = nm[k - 1];
    }
    for (int32_t mode : {1, 2, 4, 5}) {
      StimChannelRecord* c = AddChannel(s, 0, 0);
      c->DacMode = 0;
      c->AdcMode = 4;
      c->PhotometryKind = mode;
      c->LinkChannel = 2;
      c->Write = true;
    }
    Refresh(s);
    return s;
  }

  std::vector<std::vector<float>> RecordAndRead(StimulationRecord* s, int32_t sweepNumber = 0) {
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(s);
    EXPECT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    CloseFiles_FileIO(true);
    std::vector<std::vector<float>> out;
    if (!OpenFiles_FileIO(true, false, 4, true)) {
      ADD_FAILURE() << "reopening failed\n" << qm::console_record::Text();
      return out;
    }
    void* root = Set().DataRoot;
    void* group = Get_Tree(root, Entries_Tree(root));
    void* series = Get_Tree(group, Entries_Tree(group));
    void* sweep = Get_Tree(series, sweepNumber > 0 ? sweepNumber : Entries_Tree(series));
    BufferHandle heap = Create_Buffer("PhotoRead", 2);
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      labels.push_back(t->Label);
      out.emplace_back();
      if (t->DataPoints <= 0) continue;
      EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false)) << i;
      const auto* f = static_cast<const float*>(t->DataBuffer);
      if (f) out.back().assign(f, f + t->LoadedPoints);
      DeallocateTrace_DataFile(t);
    }
    Delete_Buffer(heap);
    return out;
  }

  SettingsRecord savedSettings{};
  std::vector<std::string> labels;
};

TEST_F(PhotometryRecordingTest, SeriesRecordsWavelengthRatioAndCalcium) {
  OpenLightBoard();
  OpenFile();
  StimulationRecord* s = PhotometrySequence();
  const auto traces = RecordAndRead(s);
  ASSERT_EQ(traces.size(), 5u);
  EXPECT_EQ(labels, (std::vector<std::string>{labels[0], "W340", "W380", "Ratio", "Ca"}));
  const std::vector<float>& raw = traces[0];
  ASSERT_EQ(raw.size(), 300u);
  const std::vector<float>&w1 = traces[1], &w2 = traces[2], &r = traces[3], &ca = traces[4];
  ASSERT_EQ(w1.size(), 3u);
  ASSERT_EQ(w2.size(), 3u);
  ASSERT_EQ(r.size(), 3u);
  ASSERT_EQ(ca.size(), 3u);
  const PhotoParams& p = Params_Photometry();
  for (size_t c = 0; c < 3; ++c) {
    // After the 2 ms dead time: samples 2..29 for W1 and 32..69 for W2 of each cycle.
    double m1 = 0, m2 = 0;
    for (size_t k = 2; k < 30; ++k) m1 += raw[100 * c + k];
    for (size_t k = 32; k < 70; ++k) m2 += raw[100 * c + k];
    m1 = m1 / 28 - p.Background1;
    m2 = m2 / 38 - p.Background2;
    EXPECT_NEAR(w1[c], m1, 1e-5) << c;
    EXPECT_NEAR(w2[c], m2, 1e-5) << c;
    const double ratio = double(w1[c]) / double(w2[c]);
    EXPECT_NEAR(r[c], ratio, 1e-5 * std::fabs(ratio)) << c;
    const double calcium = p.Kd * (ratio - p.Rmin) / (p.Rmax - ratio);
    EXPECT_NEAR(ca[c], calcium, 1e-4 * std::fabs(calcium)) << c;
  }
  EXPECT_GT(std::fabs(w1[0] - w2[0]), 0.5);  // the source did switch wavelengths

  // The pool's sequence is as it was: one cycle, no compression set up.
  EXPECT_EQ(Entries_Tree(Channel(s, 2)), 3);
  EXPECT_EQ(Channel(s, 3)->CompressionFactor, Channel(s, 1)->CompressionFactor);
}

// Every cycle's wavelength means less the backgrounds, their ratio and the calcium of it.
void ExpectCycles(const std::vector<std::vector<float>>& traces, size_t cycles) {
  ASSERT_EQ(traces.size(), 5u);
  const std::vector<float>& raw = traces[0];
  ASSERT_EQ(raw.size(), 100 * cycles);
  const std::vector<float>&w1 = traces[1], &w2 = traces[2], &r = traces[3], &ca = traces[4];
  ASSERT_EQ(w1.size(), cycles);
  ASSERT_EQ(w2.size(), cycles);
  ASSERT_EQ(r.size(), cycles);
  ASSERT_EQ(ca.size(), cycles);
  const PhotoParams& p = Params_Photometry();
  for (size_t c = 0; c < cycles; ++c) {
    // After the 2 ms dead time: samples 2..29 for W1 and 32..69 for W2 of each cycle.
    double m1 = 0, m2 = 0;
    for (size_t k = 2; k < 30; ++k) m1 += raw[100 * c + k];
    for (size_t k = 32; k < 70; ++k) m2 += raw[100 * c + k];
    m1 = m1 / 28 - p.Background1;
    m2 = m2 / 38 - p.Background2;
    EXPECT_NEAR(w1[c], m1, 1e-5) << c;
    EXPECT_NEAR(w2[c], m2, 1e-5) << c;
    const double ratio = double(w1[c]) / double(w2[c]);
    EXPECT_NEAR(r[c], ratio, 1e-5 * std::fabs(ratio)) << c;
    const double calcium = p.Kd * (ratio - p.Rmin) / (p.Rmax - ratio);
    EXPECT_NEAR(ca[c], calcium, 1e-4 * std::fabs(calcium)) << c;
  }
}

// A sweep of a second or more is computed piece by piece while it runs, gap-free or not: its
// wavelength traces hold their means less the backgrounds, and its ratio and calcium traces
// as many points as they, as in a short sweep.
TEST_F(PhotometryRecordingTest, ALongSweepComputesItsPhotometryTracesAsAShortOne) {
  OpenLightBoard();
  InitModule_GapFree();
  const std::string folder = dir.file("tmp");
  ASSERT_TRUE(qm::platform::MakeFolder(folder));
  Assign_Strings(Settings_Setup.TempPath, folder + "/");
  int files = 0;
  struct Case {
    int32_t cycles;
    bool gapFree;
  };
  for (const Case c : {Case{3, false}, Case{12, false}, Case{20, true}}) {
    SCOPED_TRACE(std::to_string(c.cycles) + " cycles" + (c.gapFree ? ", gap-free" : ""));
    CloseFiles_FileIO(true);
    qm::test::SetDataFile(dir.file("photo" + std::to_string(++files)) + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    StimulationRecord* s = PhotometrySequence(c.cycles);
    s->GapFreeMode = c.gapFree;
    s->NumberSweeps = c.gapFree ? 2 : 1;
    labels.clear();
    ExpectCycles(RecordAndRead(s, 1), size_t(c.cycles));
    EXPECT_EQ(labels, (std::vector<std::string>{labels[0], "W340", "W380", "Ratio", "Ca"}));
  }
  EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::console_record::Text();
  Shutdown_GapFree();
}

// With the cycle count adapted to the longest channel the series' copy finds three cycles in
// the 300 ms of channel 1; the pool's sequence keeps its own count.
TEST_F(PhotometryRecordingTest, AdaptedCyclesAreCountedInTheSeriesCopyOnly) {
  OpenLightBoard();
  OpenFile();
  StimulationRecord* s = PhotometrySequence();
  Channel(s, 2)->AdaptLength = 1;
  Channel(s, 2)->CyclesPerSweep = 0;
  const auto traces = RecordAndRead(s);
  ASSERT_EQ(traces.size(), 5u);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(traces[i].size(), 3u) << labels[i];
  EXPECT_EQ(Channel(s, 2)->CyclesPerSweep, 0);
  EXPECT_EQ(Entries_Tree(Channel(s, 2)), 3);
  // The data file's copy is the sequence played: three cycles of three segments.
  void* stored = Get_Tree(Set().StimRoot, Entries_Tree(Set().StimRoot));
  auto* w = static_cast<StimChannelRecord*>(Get_Tree(stored, 2));
  EXPECT_EQ(w->CyclesPerSweep, 3);
  EXPECT_EQ(Entries_Tree(w), 9);
}

// A series whose wavelength channel ends on another wavelength than the resting one: the
// stimulus holds the light source at its last wavelength after the series, and the outputs
// record what the line carries (the I/O controls and the photometry window show those records).
class PhotometryLineTest : public PhotometryRecordingTest {
 protected:
  void TearDown() override {
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(nullptr);
    qm::SetAmplifierWait(nullptr);
    IO_Digitizer = savedDigitizer_;
    DigitalOutState_ITCBase = 0;
    PhotometryRecordingTest::TearDown();
  }
  // The simulated ITC-18 with a light source of that kind on its lines, photometry configured
  // for it and the source at its resting wavelength (or position).
  void Start(int32_t device, double resting) {
    savedDigitizer_ = IO_Digitizer;
    qm::platform::SimLightSourceConfig c;
    c.Device = device;
    c.DacChannel = 1;
    c.Emission1 = 1;
    light_ = std::make_shared<qm::platform::SimLightSource>(c);
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    qm::platform::SimItcConfig board =
        qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    board.ModelCellOn = false;
    board.Lines = light_;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, board);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    Settings_Setup.ADBoardNo = 0;
    qm::SetAmplifierWait([](double) {});
    SetInitSettings_Amplifier();
    ASSERT_TRUE(InitializeHardware_Amplifier(true, false)) << ErrorText_ITCBase;
    EnableITC_Amplifier = true;
    Settings_Setup.HoldOut = 0;
    Settings_Setup.PhotoKind = int8_t(device);
    PhotoParams& p = Params_Photometry();
    InitParams_Photometry(p, device);
    p.DeadTime = 0;
    p.Resting = resting;
    ASSERT_TRUE(InitFilterDac_Photometry());
    SetResting_Photometry();
  }
  // Channel 1 records AD-1 over 100 ms; channel 2 drives the source with two segments of 50 ms,
  // the second at `last` (a wavelength, or a filter position on the digital word).
  StimulationRecord* TwoWavelengths(bool digital, double first, double last) {
    StimulationRecord* s = Sequence("Photo", 1e-3, {0.05, 0.05});
    Channel(s, 1)->AdcChannel = 1;
    StimChannelRecord* w = WavelengthChannel(s, 2, 1);
    if (digital) {
      w->DacMode = 2;
      w->DacChannel = 0;
    }
    Segment(s, 2, 1)->Voltage = first;
    Segment(s, 2, 2)->Voltage = last;
    Refresh(s);
    return s;
  }
  void Record(StimulationRecord* s) {
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(s);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  }

  std::shared_ptr<qm::platform::SimLightSource> light_;
  IODigitizer savedDigitizer_{};
};

TEST_F(PhotometryLineTest, AMonochromatorSeriesLeavesItsLastWavelengthRecorded) {
  Start(1, 280);
  EXPECT_NEAR(light_->DacVolts(), WavelengthToVolts_Photometry(280), 2e-3);
  OpenFile();
  Record(TwoWavelengths(false, 340, 380));
  const double line = light_->DacVolts();
  EXPECT_NEAR(line, WavelengthToVolts_Photometry(380), 2e-3);  // the source keeps 380 nm
  const DigitizerChannel& da1 = IO_Digitizer.Dac[1];
  EXPECT_NEAR(da1.PresentValue * da1.Factor, line, 2e-3);
}

TEST_F(PhotometryLineTest, AFilterWheelSeriesLeavesItsLastPositionRecorded) {
  Start(2, 1);
  EXPECT_EQ(light_->FilterPosition(), 1);
  OpenFile();
  Record(TwoWavelengths(true, 3, 5));
  EXPECT_EQ(light_->FilterPosition(), 5);
  EXPECT_EQ(GetDigitalOutState_ITC(), light_->Word());
}

}  // namespace
