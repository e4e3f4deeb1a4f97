// Photometry and imaging sequences: the first cycle expanded over the sweep, the cycle count
// that adapts to the longest channel, the imaging parameters turned into camera and wavelength
// channels, the ROI AD channels with their compression, the removal of the layout, the
// adjustment of a series' copy and the binning modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Buffer.h"
#include "PgfBase.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

class PhotometryPgfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_PgfBase();
    InitModule_Photometry();
    InitModule_PhotometryPgf();
    qm::platform::ResetResponder();
    qm::ConsoleAlertLines().clear();
    Settings_Setup.PhotoKind = 1;
    Settings_Setup.ImagingKind = 0;
    Settings_Setup.Pemvar = false;
    InitParams_Photometry(Params_Photometry(), 1);  // DacFilter 1, dead time 2 ms
    tree_ = Define_Tree("PhotoPgf.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                        FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree_, nullptr);
    // The stimulation lives in the pool, where the editor's operations make their nodes.
    PgfPoolTree_PgfBase = tree_;
    stim_ = static_cast<StimulationRecord*>(Create_Tree(tree_, Create_Tree(tree_, nullptr)));
    stim_->SampleInterval = 1e-3;
    stim_->NumberSweeps = 1;
  }
  void TearDown() override {
    PgfPoolTree_PgfBase = nullptr;
    Shutdown_Tree(tree_);
    Settings_Setup = saved_;
    qm::platform::ResetResponder();
  }

  void Imaging(uint8_t kind) {
    Settings_Setup.PhotoKind = 0;
    Settings_Setup.ImagingKind = kind;
    InitParams_Photometry(Params_Photometry(), 1);
    Params_Photometry().Resting = 360;
    Params_Photometry().DeadTime = 0.002;
  }

  StimChannelRecord* Channel() {
    return static_cast<StimChannelRecord*>(Create_Tree(tree_, stim_));
  }
  StimSegmentRecord* AddSegment(StimChannelRecord* c, double duration, double voltage = 0) {
    auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree_, c));
    g->Duration = duration;
    g->Voltage = voltage;
    return g;
  }
  // A DA channel with its own segment times.
  StimChannelRecord* Output(std::vector<double> durations, uint16_t use = 0) {
    StimChannelRecord* c = Channel();
    c->DacMode = 1;
    c->OwnSegTime = true;
    c->StimToDacID = use;
    for (size_t k = 0; k < durations.size(); ++k)
      AddSegment(c, durations[k], 300 + 10 * double(k + 1));
    return c;
  }
  StimSegmentRecord* Seg(void* c, int32_t n) {
    return static_cast<StimSegmentRecord*>(Get_Tree(c, n));
  }
  StimChannelRecord* At(int32_t i) { return static_cast<StimChannelRecord*>(Get_Tree(stim_, i)); }
  std::vector<double> Durations(void* c) {
    std::vector<double> d;
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) d.push_back(Seg(c, k)->Duration);
    return d;
  }
  std::vector<double> Voltages(void* c) {
    std::vector<double> v;
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) v.push_back(Seg(c, k)->Voltage);
    return v;
  }
  std::string Expand() {
    char message[81] = "untouched";
    return ExpandImaging_PhotometryPgf(stim_, message, 80) ? "OK" : message;
  }
  ImagingParams_PhotometryPgf Params(double e1, double e2, double e3) {
    ImagingParams_PhotometryPgf p;
    p.W1 = 340;
    p.W2 = 380;
    p.W3 = 500;
    p.StartWait = 0.05;
    p.Exposure1 = e1;
    p.Exposure2 = e2;
    p.Exposure3 = e3;
    p.Readout = 0.03;
    p.Cycles = 3;
    p.RoiCount = 1;
    return p;
  }
  // Alerts the responder recorded, in order.
  std::vector<std::string> Alerts() {
    std::vector<std::string> shown;
    for (const qm::platform::TranscriptEntry& e : qm::platform::Transcript())
      if (e.kind == qm::platform::PromptKind::Alert && !e.texts.empty())
        shown.push_back(e.texts[0]);
    return shown;
  }

  SettingsRecord saved_;
  TreePtr tree_ = nullptr;
  StimulationRecord* stim_ = nullptr;
};

// ---- photometry -----------------------------------------------------------------------------

TEST_F(PhotometryPgfTest, PhotometryCycleIsRepeatedOverTheSweep) {
  StimChannelRecord* w = Output({0.03, 0.05, 0.9}, WavelengthBit_Stim);  // a stale third one
  w->SegmentsPerCycle = 2;
  w->CyclesPerSweep = 3;
  StimChannelRecord* ad = Channel();
  ad->AdcMode = 4;
  ad->PhotometryKind = 1;
  ad->LinkChannel = 7;  // wrong: the expansion links it to the wavelength channel
  EXPECT_EQ(Expand(), "OK");
  EXPECT_EQ(Durations(w), (std::vector<double>{0.03, 0.05, 0.03, 0.05, 0.03, 0.05}));
  EXPECT_EQ(Voltages(w), (std::vector<double>{310, 320, 310, 320, 310, 320}));
  EXPECT_EQ(ad->LinkChannel, 1);
  EXPECT_EQ(ad->CompressionFactor, 80);  // one point per 80 ms cycle

  // Fewer cycles cut the channel back.
  w->CyclesPerSweep = 1;
  EXPECT_EQ(Expand(), "OK");
  EXPECT_EQ(Entries_Tree(w), 2);
}

TEST_F(PhotometryPgfTest, ExpansionRefusesWhatCannotBeACycle) {
  StimChannelRecord* w = Output({0.03, 0.05}, WavelengthBit_Stim);
  struct Case {
    int32_t perCycle, cycles;
    const char* message;
  };
  const Case cases[] = {
      {0, 3, "Expand Photo/Imaging channel: number of segments is zero."},
      {2, 0, "Expand Photo/Imaging channel: too few cycles defined."},
      {3, 3, "Expand Photo/Imaging channel: too few cycles defined."},  // segment 3 missing
  };
  for (const Case& c : cases) {
    w->SegmentsPerCycle = c.perCycle;
    w->CyclesPerSweep = c.cycles;
    EXPECT_EQ(Expand(), c.message) << c.perCycle << " " << c.cycles;
    EXPECT_EQ(Entries_Tree(w), 2);
  }
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Photometry stimulus: too few segments."});

  // A first segment no longer than the dead time plus one sample.
  Seg(w, 1)->Duration = 0.003;
  w->SegmentsPerCycle = 2;
  w->CyclesPerSweep = 2;
  EXPECT_EQ(Expand(), "Expand Photo/Imaging channel: too few cycles defined.");
  EXPECT_EQ(Alerts().back(), "Photometry stimulus: segment must be longer than dead time!");
}

TEST_F(PhotometryPgfTest, AdaptedCycleCountFollowsTheLongestOtherChannel) {
  StimChannelRecord* w = Output({0.03, 0.07}, WavelengthBit_Stim);
  w->SegmentsPerCycle = 2;
  w->AdaptLength = 1;
  StimChannelRecord* other = Output({0.2, 0.15});
  EXPECT_TRUE(AllowAdapt_PhotometryPgf(stim_, w, true));
  EXPECT_EQ(GetMaxCycles_PhotometryPgf(stim_, w), 3);  // 350 ms / 100 ms
  EXPECT_EQ(w->CyclesPerSweep, 3);
  EXPECT_EQ(Expand(), "OK");
  EXPECT_EQ(Entries_Tree(w), 6);

  // The other channel shorter than one cycle.
  Seg(other, 1)->Duration = 0.01;
  Seg(other, 2)->Duration = 0.01;
  EXPECT_FALSE(AllowAdapt_PhotometryPgf(stim_, w, true));
  EXPECT_EQ(Alerts().back(),
            "\"Adapt to Maximal Length\" not allowed because sweep is shorter than one cycle.");

  // Without the adapt switch anything goes.
  w->AdaptLength = 0;
  EXPECT_TRUE(AllowAdapt_PhotometryPgf(stim_, w, true));
}

TEST_F(PhotometryPgfTest, AdaptingNeedsAnotherOutput) {
  StimChannelRecord* w = Output({0.03, 0.07}, WavelengthBit_Stim);
  w->SegmentsPerCycle = 2;
  w->AdaptLength = 1;
  EXPECT_FALSE(AllowAdapt_PhotometryPgf(stim_, w, true));
  EXPECT_FALSE(AllowAdapt_PhotometryPgf(stim_, w, false));  // quietly
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "\"Adapt to Maximal Length\" requires more than one DA-channel.");

  // Two wavelength outputs: refused only for channel 1.
  StimChannelRecord* w2 = Output({0.03, 0.07}, WavelengthBit_Stim);
  w2->SegmentsPerCycle = 2;
  w2->AdaptLength = 1;
  EXPECT_FALSE(AllowAdapt_PhotometryPgf(stim_, w, true));
  EXPECT_EQ(Alerts().back(),
            "\"Adapt to Maximal Length\" is not allowed when all DA channels are for Photometry.");
  // For channel 2 only the missing sweep length refuses it (no other channel to follow).
  EXPECT_FALSE(AllowAdapt_PhotometryPgf(stim_, w2, true));
  EXPECT_EQ(Alerts().back(),
            "\"Adapt to Maximal Length\" not allowed because sweep is shorter than one cycle.");
}

// ---- imaging parameters ----------------------------------------------------------------------

TEST_F(PhotometryPgfTest, ImagingParametersBuildCameraAndWavelengthChannels) {
  Imaging(1);
  StimChannelRecord* first = Output({0.5});  // a DA channel the layout leaves alone
  ASSERT_TRUE(SetImagingParameters_PhotometryPgf(stim_, Params(0.01, 0.02, 0), true, true));
  ASSERT_EQ(Entries_Tree(stim_), 3);
  StimChannelRecord* camera = At(2);
  StimChannelRecord* wavelength = At(3);
  EXPECT_EQ(first->StimToDacID, 0);
  EXPECT_EQ(camera->StimToDacID, ImagingBit_Stim);
  EXPECT_EQ(camera->DacMode, 3);  // camera trigger 11: digital bit 0
  EXPECT_EQ(camera->SegmentsPerCycle, 9);
  EXPECT_EQ(camera->CyclesPerSweep, 3);
  EXPECT_EQ(wavelength->StimToDacID, WavelengthBit_Stim);
  EXPECT_EQ(wavelength->CyclesPerSweep, 3);
  // Overlapped readout: gap 1 = readout - exposure 2 - dead time 2, gap 2 = readout - the
  // next cycle's exposure 1 and dead time; no third frame, so W3 rests and gap 3 is empty.
  const std::vector<double> d = Durations(camera);
  const std::vector<double> expected = {0.05, 0.002, 0.01, 0.008, 0.002, 0.02,
                                        0.018, 0, 0, 0};
  ASSERT_EQ(d.size(), expected.size());
  for (size_t k = 0; k < d.size(); ++k) EXPECT_NEAR(d[k], expected[k], 1e-12) << k + 1;
  EXPECT_EQ(Voltages(camera), (std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(Voltages(wavelength),
            (std::vector<double>{360, 340, 340, 360, 380, 380, 360, 360, 360, 360}));
  EXPECT_EQ(Durations(wavelength), d);

  ImagingParams_PhotometryPgf back;
  ASSERT_TRUE(GetImagingParameters_PhotometryPgf(stim_, true, back));
  EXPECT_NEAR(back.Exposure1, 0.01, 1e-12);
  EXPECT_NEAR(back.Exposure2, 0.02, 1e-12);
  EXPECT_EQ(back.Exposure3, 0);
  EXPECT_NEAR(back.Readout, 0.02, 1e-12);  // dead time + gap 1 + exposure 1
  EXPECT_NEAR(back.CycleTime, 0.06, 1e-12);
  EXPECT_NEAR(back.DeadTime, 0.002, 1e-12);
  EXPECT_EQ(back.Resting, 360);
  EXPECT_EQ(back.W1, 340);
  EXPECT_EQ(back.W2, 380);
  EXPECT_EQ(back.W3, 360);
  EXPECT_EQ(back.Cycles, 3);
  EXPECT_EQ(back.RoiCount, 1);
  EXPECT_EQ(GetFramesPerCycle_PhotometryPgf(stim_, camera), 2);
  EXPECT_EQ(GetImagingWavelength_PhotometryPgf(stim_, 12), 380);
  EXPECT_EQ(GetImagingWavelength_PhotometryPgf(stim_, 14), 0);
}

TEST_F(PhotometryPgfTest, ImagingParametersAreRoundedAndChecked) {
  Imaging(1);
  Output({0.5});
  struct Case {
    double e1, e2, e3;
    const char* alert;
  };
  const Case refused[] = {
      {0.0004, 0.01, 0, "Imaging: Exposure Time 1 must be > zero!"},  // below one sample
      {0.01, 0, 0.01, "Imaging: Exposure Time 3 cannot be > zero, if Exposure Time 2 = zero!"},
      {0.01, 0.0002, 0.01,
       "Imaging: Exposure Time 3 cannot be > zero, if Exposure Time 2 = zero!"},
  };
  for (const Case& c : refused) {
    qm::platform::ResetResponder();
    EXPECT_FALSE(SetImagingParameters_PhotometryPgf(stim_, Params(c.e1, c.e2, c.e3), true, true));
    EXPECT_EQ(Alerts(), std::vector<std::string>{c.alert}) << c.e1 << " " << c.e2;
    EXPECT_EQ(Entries_Tree(stim_), 1);  // refused before anything changed
  }

  // A longer cycle time goes into gap 3; a ROI count of 9 stores 6.
  ImagingParams_PhotometryPgf p = Params(0.0104, 0.02, 0.03);
  p.CycleTime = 0.2;
  p.RoiCount = 9;
  ASSERT_TRUE(SetImagingParameters_PhotometryPgf(stim_, p, true, true));
  StimChannelRecord* camera = At(2);
  EXPECT_NEAR(Seg(camera, 3)->Duration, 0.01, 1e-12);
  EXPECT_NEAR(GetCycleDuration_PhotometryPgf(stim_, camera), 0.2, 1e-12);
  EXPECT_EQ(camera->RoiCount, 6);
  EXPECT_EQ(Voltages(At(3))[8], 500);  // the third wavelength plays now

  // Without overlapped readout the gap is the readout less the next dead time.
  DoEnableOverlapReadout_PhotometryPgf(false);
  p.CycleTime = 0;
  ASSERT_TRUE(SetImagingParameters_PhotometryPgf(stim_, p, false, true));
  EXPECT_NEAR(Seg(camera, 4)->Duration, 0.028, 1e-12);
  EXPECT_NEAR(Seg(camera, 10)->Duration, 0.028, 1e-12);
  EXPECT_EQ(Voltages(At(3))[8], 500);  // kept: wavelengths not written
}

TEST_F(PhotometryPgfTest, ImagingParametersWithoutCamera) {
  Imaging(1);
  ImagingParams_PhotometryPgf p;
  ASSERT_TRUE(GetImagingParameters_PhotometryPgf(stim_, false, p));
  EXPECT_EQ(p.Cycles, 0);
  EXPECT_EQ(p.RoiCount, 0);
  EXPECT_DOUBLE_EQ(p.Readout, 0.1);
  Settings_Setup.Pemvar = true;
  ASSERT_TRUE(GetImagingParameters_PhotometryPgf(stim_, false, p));
  EXPECT_DOUBLE_EQ(p.Readout, 0.05);
  EXPECT_FALSE(GetImagingParameters_PhotometryPgf(nullptr, false, p));
}

// ---- ROI channels, expansion, removal --------------------------------------------------------

TEST_F(PhotometryPgfTest, ExpansionLaysOutRoiChannels) {
  Imaging(1);
  Params_Photometry().CreateRatio = true;
  Params_Photometry().CreateCa = true;
  Output({0.5});
  ImagingParams_PhotometryPgf p = Params(0.01, 0.02, 0);
  p.RoiCount = 2;
  ASSERT_TRUE(SetImagingParameters_PhotometryPgf(stim_, p, true, true));
  EXPECT_EQ(Expand(), "OK");
  StimChannelRecord* camera = At(2);
  EXPECT_EQ(Entries_Tree(camera), 1 + 3 * 9);
  EXPECT_EQ(Durations(camera)[19], Durations(camera)[1]);  // segment 20 repeats segment 2
  EXPECT_EQ(Entries_Tree(At(3)), 28);
  // Channels without AD use (here all three outputs) carry ROI channels in their AD part.
  std::vector<int32_t> adc, mode;
  for (int32_t i = 1; i <= Entries_Tree(stim_); ++i)
    if (IsImagingChannel_Photometry(At(i))) {
      adc.push_back(At(i)->AdcChannel);
      mode.push_back(At(i)->PhotometryKind);
      EXPECT_EQ(At(i)->LinkChannel, 2);
      EXPECT_EQ(At(i)->AdcMode, 4);
      EXPECT_GE(Entries_Tree(At(i)), 10);
    }
  EXPECT_EQ(adc, (std::vector<int32_t>{31, 32, 34, 35, 36, 37, 39, 40}));
  EXPECT_EQ(mode, (std::vector<int32_t>{11, 12, 14, 15, 11, 12, 14, 15}));
  EXPECT_EQ(Entries_Tree(stim_), 3 + 5);
  // One point per 60 ms cycle, in the middle of exposure 2 (50 + 2 + 10 + 8 + 2 + 10 ms).
  StimChannelRecord* w2 = At(2);
  ASSERT_EQ(w2->PhotometryKind, 12);
  EXPECT_EQ(w2->CompressionFactor, 60);
  EXPECT_EQ(w2->CompressionOffset, -82);
  EXPECT_EQ(w2->CompressionSkip, 82);
  EXPECT_EQ(w2->CompressionMode, 1);

  // One ROI, no second exposure: W1 only, the surplus ROI channels go.
  p = Params(0.01, 0, 0);
  p.RoiCount = 1;
  ASSERT_TRUE(SetImagingParameters_PhotometryPgf(stim_, p, true, true));
  EXPECT_EQ(Expand(), "OK");
  EXPECT_EQ(Entries_Tree(stim_), 3);
  EXPECT_TRUE(IsImagingChannel_Photometry(At(1)));
  EXPECT_EQ(At(1)->PhotometryKind, 11);
  EXPECT_FALSE(IsImagingChannel_Photometry(At(3)));
}

TEST_F(PhotometryPgfTest, CameraModeExpansionNeedsAFullCycle) {
  Imaging(1);
  StimChannelRecord* camera = Output({0.05, 0.002, 0.01, 0.008, 0, 0, 0, 0, 0, 0.01},
                                     ImagingBit_Stim);
  camera->SegmentsPerCycle = 8;
  camera->CyclesPerSweep = 2;
  EXPECT_EQ(Expand(), "Expand Photo/Imaging channel: too few segments per cycles defined.");
  camera->SegmentsPerCycle = 9;
  EXPECT_EQ(Expand(), "Expand Photo/Imaging channel: wavelength channel not found.");
  EXPECT_EQ(Entries_Tree(camera), 19);  // the camera channel went first
  Settings_Setup.ImagingKind = 5;      // no light source: no wavelength channel needed
  EXPECT_EQ(Expand(), "OK");
}

TEST_F(PhotometryPgfTest, RemovalTakesOutTheLayout) {
  Imaging(1);
  Params_Photometry().CreateRatio = true;
  StimChannelRecord* first = Output({0.5});
  first->AdcMode = 1;  // records a signal: no ROI goes there
  ASSERT_TRUE(SetImagingParameters_PhotometryPgf(stim_, Params(0.01, 0.02, 0), true, true));
  ASSERT_EQ(Expand(), "OK");
  ASSERT_EQ(Entries_Tree(stim_), 3 + 1);  // W1 and W2 on the camera and wavelength channels
  RemoveImaging_PhotometryPgf(stim_);
  ASSERT_EQ(Entries_Tree(stim_), 1);
  EXPECT_EQ(At(1), first);
  EXPECT_EQ(Entries_Tree(first), 1);
  void* channel = nullptr;
  int32_t index = 0;
  EXPECT_FALSE(GetTargetDASource_PhotometryPgf(stim_, 7, channel, index));
  EXPECT_EQ(channel, nullptr);
}

TEST_F(PhotometryPgfTest, TruncationKeepsTheFirstCycle) {
  StimChannelRecord* w = Output({0.03, 0.05}, WavelengthBit_Stim);
  w->SegmentsPerCycle = 2;
  w->CyclesPerSweep = 4;
  StimChannelRecord* ad = Channel();
  ad->AdcMode = 4;
  ad->PhotometryKind = 1;
  ASSERT_EQ(Expand(), "OK");
  RemoveExcess_PhotometryPgf(stim_, 4, 2);
  EXPECT_EQ(Entries_Tree(w), 2);
  EXPECT_EQ(w->StimToDacID, WavelengthBit_Stim);
  // Without segments to keep, a channel that still records stays, and from there on the
  // channels keep one segment.
  RemoveExcess_PhotometryPgf(stim_, 4, 0);
  ASSERT_EQ(Entries_Tree(stim_), 2);
  EXPECT_EQ(ad->PhotometryKind, 1);
  EXPECT_EQ(Entries_Tree(w), 1);
  // Once nothing records, the wavelength output goes.
  void* node = ad;
  Delete_Tree(tree_, node);
  RemoveExcess_PhotometryPgf(stim_, 4, 0);
  EXPECT_EQ(Entries_Tree(stim_), 0);
}

// ---- a series' copy --------------------------------------------------------------------------

TEST_F(PhotometryPgfTest, SeriesCopyRepeatsTheEditedFirstCycle) {
  Imaging(1);
  Output({0.5});
  ASSERT_TRUE(SetImagingParameters_PhotometryPgf(stim_, Params(0.01, 0.02, 0), true, true));
  ASSERT_EQ(Expand(), "OK");
  StimChannelRecord* camera = At(2);
  Seg(camera, 3)->Duration = 0.012;  // edited in the first cycle only
  Seg(At(3), 3)->Voltage = 350;
  char message[81] = "untouched";
  ASSERT_TRUE(AdjustStimulus_PhotometryPgf(stim_, message, 80));
  EXPECT_STREQ(message, "");
  EXPECT_EQ(Entries_Tree(camera), 28);
  EXPECT_DOUBLE_EQ(Seg(camera, 21)->Duration, 0.012);
  EXPECT_DOUBLE_EQ(Seg(At(3), 21)->Voltage, 350);
  EXPECT_EQ(At(1)->CompressionFactor, 62);  // the ROI channels follow the longer cycle

  // Without a wavelength channel only ImagingKind 5 passes.
  At(3)->StimToDacID = 0;
  EXPECT_FALSE(AdjustStimulus_PhotometryPgf(stim_, message, 80));
  EXPECT_STREQ(message, "Imaging: wavelength channel not found.");
  Settings_Setup.ImagingKind = 5;
  EXPECT_TRUE(AdjustStimulus_PhotometryPgf(stim_, message, 80));
}

// ---- binning ---------------------------------------------------------------------------------

TEST_F(PhotometryPgfTest, BinningModesAndLabels) {
  EXPECT_EQ(BinningCount_PhotometryPgf(), 5);
  EXPECT_STREQ(BinningLabel_PhotometryPgf(0), "      1");
  EXPECT_STREQ(BinningLabel_PhotometryPgf(4), "      5");
  const std::pair<int32_t, int32_t> counts[] = {{0, 1}, {-3, 1}, {3, 3}, {9, 5}};
  for (auto [in, out] : counts) {
    UpdateBinningModes_PhotometryPgf(in);
    EXPECT_EQ(BinningCount_PhotometryPgf(), out) << in;
  }
  SetBinningLabel_PhotometryPgf(1, "2x2 binned", 10);
  EXPECT_STREQ(BinningLabel_PhotometryPgf(1), "2x2 bin");
  SetBinningLabel_PhotometryPgf(5, "x", 1);
  EXPECT_STREQ(BinningLabel_PhotometryPgf(5), "");
  EXPECT_TRUE(IsOverlapReadout_PhotometryPgf());
  DoEnableOverlapReadout_PhotometryPgf(false);
  EXPECT_FALSE(IsOverlapReadout_PhotometryPgf());
  InitModule_PhotometryPgf();
  EXPECT_TRUE(IsOverlapReadout_PhotometryPgf());
  EXPECT_STREQ(BinningLabel_PhotometryPgf(1), "      2");
}

}  // namespace
