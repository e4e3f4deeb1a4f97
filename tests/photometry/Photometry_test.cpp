// Photometry settings and computed traces: the "Photo_" keys, the mode names, background
// subtraction, ratio and calcium traces of a sweep and the trace fields they get.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer.h"
#include "DataTreeRecords.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "LongMath.h"
#include "Photometry.h"
#include "SettingsRecord.h"
#include "StimFile.h"
#include "Stim.h"
#include "PgfBase.h"
#include "PhotometryPgf.h"
#include "ScriptedResponder.h"
#include "StimRecords.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TextFile.h"
#include "Tree.h"

namespace {

// Checks photometry settings and computed traces against small fixtures built in memory. The
// settings tests send the parameters through a text file in both directions. The trace tests build
// a stimulation tree and a data tree by hand, run the computation on one trace and read the
// samples back from its buffer. The channel tests build sequences and look at returned messages,
// repaired fields and recorded dialogs. The fixtures share the global Settings_Setup, so they save
// it before their changes and restore it afterwards; channels are numbered from 1 in order of
// creation, which links and trace numbers rely on.
class PhotometrySettingsTest : public ::testing::Test {
 protected:
  // The settings are saved before any module is initialised, so that TearDown brings back the
  // state from before the test even where an initialiser changes them.
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_LongMath();
    InitModule_EncodeUt();
    Body_TextFile();
    InitModule_Photometry();
    path_ = dir_.file("Quellmar.set");
  }
  void TearDown() override { Settings_Setup = saved_; }

  // An ASSERT that fails in here leaves only this helper, not the calling test, which then goes on
  // with whatever file is there.
  void Store() {
    FileHandle f;
    ASSERT_TRUE(qm::OpenTextFileStore(path_.c_str(), int(path_.size()), f));
    // The flag true means writing, here and in ProcessSettings_Photometry; both calls must get the
    // same direction. Load passes false to both.
    InitVariables_TextFile(f, true);
    EXPECT_TRUE(ProcessSettings_Photometry(true));
    ASSERT_TRUE(qm::CommitTextFileStore(path_.c_str(), int(path_.size()), f));
  }
  // The content is written to path_ before it is opened for reading, so the file of an earlier
  // Store is replaced. Passing that file's own bytes still works, because the argument is a
  // complete string by the time the write begins.
  void Load(const std::string& content) {
    qm::test::WriteFileBytes(path_, content);
    FileHandle f;
    ASSERT_TRUE(Open_IOBytes(path_.c_str(), int(path_.size()), nullptr, ReadMode_IOBase, f));
    InitVariables_TextFile(f, false);
    EXPECT_TRUE(ProcessSettings_Photometry(false));
    Close_IOBytes(f);
  }
  // Accepts both CR LF and LF line ends and drops empty lines, so that an index into the result
  // equals the position of a key in the file.
  std::vector<std::string> Lines() {
    std::istringstream in(qm::test::ReadFileBytes(path_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  SettingsRecord saved_;
  qm::test::TempDir dir_;
  std::string path_;
};

TEST_F(PhotometrySettingsTest, KeysAreWrittenInOrderAndReadBack) {
  InitParams_Photometry(Params_Photometry(), 1);
  // A value set by hand, so that the check after reading proves that the file carried it and not
  // the initialisation.
  Params_Photometry().Background2 = 12.5;
  Store();
  const std::vector<std::string> lines = Lines();
  // The order is part of what is tested, and two positions are used again below: index 19 is
  // Photo_Unit and index 33 is Photo_CalibrationMode. A key inserted before them shifts both.
  static const char* const kKeys[35] = {
      "Photo_Version", "Photo_FOffset", "Photo_FSlope", "Photo_DegreeOffset", "Photo_MinVolt",
      "Photo_MaxVolt", "Photo_Resting", "Photo_WaveLength0", "Photo_WaveLength1",
      "Photo_WaveLength2", "Photo_Volt1", "Photo_Volt2", "Photo_Adc1Signal", "Photo_Adc2Signal",
      "Photo_DacFilter", "Photo_FilterPos", "Photo_Speed", "Photo_Device", "Photo_Shutter",
      "Photo_Unit", "Photo_DeadTime", "Photo_Rmax", "Photo_Rmin", "Photo_Kd",
      "Photo_Background1", "Photo_Background2", "Photo_Background3", "Photo_CreateW1",
      "Photo_CreateW2", "Photo_CreateW3", "Photo_CreateRatio", "Photo_CreateCa",
      "Photo_CameraTrigger", "Photo_CalibrationMode", "Photo_WaitPeriod"};
  std::vector<std::string> keys;
  // The key is the text up to the first blank or tab; a line without either is taken whole.
  for (const std::string& l : lines) keys.push_back(l.substr(0, l.find_first_of(" \t")));
  // At least 35, so further lines may follow. It is an ASSERT because the indexing below would run
  // past the end of a shorter list.
  ASSERT_GE(keys.size(), 35u);
  for (int k = 0; k < 35; ++k) EXPECT_EQ(keys[k], kKeys[k]) << k;
  const std::string& calib = lines[33];
  EXPECT_NE(calib.find("\"\""), std::string::npos) << calib;
  // The unit begins with a blank, which has to stand inside the quotes to come back as part of the
  // value.
  EXPECT_NE(lines[19].find("\" nm\""), std::string::npos) << lines[19];

  // A copy, not a reference: the next call overwrites the live parameters, and FSlope is compared
  // with what was there before.
  const PhotoParams written = Params_Photometry();
  InitParams_Photometry(Params_Photometry(), 0);
  Load(qm::test::ReadFileBytes(path_));
  const PhotoParams& p = Params_Photometry();
  EXPECT_EQ(p.Device, 1);
  EXPECT_DOUBLE_EQ(p.FSlope, written.FSlope);
  EXPECT_DOUBLE_EQ(p.Background2, 12.5);
  EXPECT_STREQ(p.Unit, " nm");
  EXPECT_EQ(p.CalibrationMode, 0);
  EXPECT_EQ(p.Adc2Signal, 17);
}

// An older file: keys that are missing keep their values, only the wait period has its own
// default.
TEST_F(PhotometrySettingsTest, MissingWaitPeriodReadsOneSecond) {
  // A reference to the live parameters, so p shows what Load changes without being fetched again.
  PhotoParams& p = Params_Photometry();
  InitParams_Photometry(p, 4);
  // Neither 7 nor the 3 for Kd is in the text loaded below. Afterwards the wait period has become
  // 1 while Kd is still 3, which separates a key with a default from one that keeps its value.
  p.WaitPeriod = 7;
  p.Kd = 3;
  Load("Photo_Version 1\r\nPhoto_FSlope 2.5\r\n");
  EXPECT_DOUBLE_EQ(p.WaitPeriod, 1.0);
  EXPECT_DOUBLE_EQ(p.FSlope, 2.5);
  EXPECT_DOUBLE_EQ(p.Kd, 3);
  EXPECT_DOUBLE_EQ(p.FOffset, 450.0);
  // Set away from the default again, so that 0.25 can only come from the file.
  p.WaitPeriod = 7;
  Load("Photo_WaitPeriod 0.25\r\n");
  EXPECT_DOUBLE_EQ(p.WaitPeriod, 0.25);
}

TEST(PhotometryNames, ModesNameTheirTraces) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Photo_W1"}, {4, "Photo_R"},  {5, "Photo_Ca"},          {13, "Image_W3"},
      {16, "Image_W1"}, {20, "Image_Ca"}, {7, "Unknown_Photomode"}, {-1, "Unknown_Photomode"}};
  for (const auto& [mode, name] : cases) {
    // The text starts as "xx", so a call that writes nothing fails the comparison. The length
    // passed is 31, which leaves room for the terminating zero in 32 bytes.
    char text[32] = "xx";
    GetName_Photometry(mode, text, 31);
    EXPECT_STREQ(text, name) << mode;
  }
}

// ---- computed traces ----------------------------------------------------------------------

// A stimulation with its channels and a sweep with its traces, each trace's samples in a
// buffer of its own.
class PhotoTracesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_PgfBase();
    InitModule_Photometry();
    // The alert list is global and outlives a test; the missing-trace test expects exactly one
    // entry in it.
    qm::ConsoleAlertLines().clear();
    stimTree_ = Define_Tree("PhotoStim.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                            FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(stimTree_, nullptr);
    // The inner call makes the root and the outer one the stimulation below it. Channels then go
    // under the stimulation and segments under a channel.
    stim_ = static_cast<StimulationRecord*>(Create_Tree(stimTree_, Create_Tree(stimTree_, nullptr)));
    stim_->SampleInterval = 1e-3;
    static const int32_t kRam[2] = {int32_t(sizeof(SweepRecord)), int32_t(sizeof(TraceRecord))};
    // Two levels only: the sweep is the root and the traces are its children. The same sizes serve
    // for memory and file, and no converters are given.
    dataTree_ = Define_Tree("PhotoData.OR", 2, kRam, kRam, nullptr, nullptr, nullptr);
    ASSERT_NE(dataTree_, nullptr);
    sweep_ = static_cast<SweepRecord*>(Create_Tree(dataTree_, nullptr));
    sweep_->SweepCount = 1;
    InitParams_Photometry(Params_Photometry(), 1);
  }
  void TearDown() override {
    // The trees go first, while the sample buffers that their trace records point to still exist
    // as members of the fixture.
    Shutdown_Tree(dataTree_);
    Shutdown_Tree(stimTree_);
    Settings_Setup = saved_;
  }

  // A channel of photometry mode `mode` (imaging: AdcChannel holds the trace kind) and its
  // trace with these samples held in memory.
  TraceRecord* Add(int32_t mode, std::vector<float> samples, int32_t capacity = 0,
                   int16_t kind = 0) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(stimTree_, stim_));
    c->PhotometryKind = mode;
    c->AdcMode = 4;
    c->AdcChannel = kind;
    c->CompressionFactor = 1;
    channels_.push_back(c);
    auto* t = static_cast<TraceRecord*>(Create_Tree(dataTree_, sweep_));
    // The channel was just appended, so the number of entries is its own number, counted from 1.
    // Compute looks it up as channels_[AdcChannel - 1], so a channel made outside this helper has
    // to be pushed to channels_ as well.
    t->AdcChannel = Entries_Tree(stim_);
    t->DataFormat = 2;
    // Imaging traces are told apart by their kind and not by the mode alone, since two ROIs can
    // have traces of the same mode.
    if (kind != 0) {
      t->SourceKind = 4;
      t->SourceNumber = kind;
    }
    // The buffer can be larger than the loaded samples, which leaves room to append. With 400
    // samples and a capacity of 500 it holds 500 floats: LoadedPoints is 400, BufferBytes is 2000
    // and the last 100 floats are -1.
    const size_t n = std::max<size_t>(samples.size(), size_t(capacity));
    buffers_.emplace_back(samples);
    buffers_.back().resize(n, -1.0f);
    // The trace borrows the vector's storage, so this buffer must have its final size here; a
    // later resize could leave the pointer dangling.
    t->DataBuffer = buffers_.back().data();
    t->LoadedPoints = int32_t(samples.size());
    t->BufferBytes = int32_t(n * sizeof(float));
    buffers_.reserve(16);
    return t;
  }
  // The count goes in and out: the computation may change the local copy, and the changed value is
  // what the tests get. Given 0 it means all points that the target does not have yet.
  int32_t Compute(TraceRecord* t, int32_t count) {
    ComputePhotoTraces_Photometry(stim_, channels_[t->AdcChannel - 1], &series_, sweep_, t,
                                  count, true);
    return count;
  }
  static const float* X(const TraceRecord* t) { return static_cast<const float*>(t->DataBuffer); }

  SettingsRecord saved_;
  TreePtr stimTree_ = nullptr, dataTree_ = nullptr;
  StimulationRecord* stim_ = nullptr;
  SweepRecord* sweep_ = nullptr;
  SeriesRecord series_{};
  std::vector<StimChannelRecord*> channels_;
  std::vector<std::vector<float>> buffers_;
};

TEST_F(PhotoTracesTest, RatioTakesTheShorterWavelengthTrace) {
  buffers_.reserve(16);
  // W1 has 100 points and W2 only 90, so the ratio 6 / 2 = 3 exists for indexes 0 to 89 and the
  // count comes back as 90.
  TraceRecord* w1 = Add(1, std::vector<float>(100, 6.0f));
  TraceRecord* w2 = Add(2, std::vector<float>(90, 2.0f));
  TraceRecord* r = Add(4, std::vector<float>(100, 0.0f));
  (void)w1;
  (void)w2;
  EXPECT_EQ(Compute(r, 100), 90);
  EXPECT_FLOAT_EQ(X(r)[0], 3.0f);
  EXPECT_FLOAT_EQ(X(r)[89], 3.0f);
  EXPECT_FLOAT_EQ(X(r)[90], 0.0f);  // beyond W2: untouched
  // Computing a trace also notes the constants used in the user parameters of the series, each
  // with its description.
  EXPECT_STREQ(series_.SeUserParamDescr[3], "PhotoCa_Kd");
  EXPECT_DOUBLE_EQ(series_.SeUserParams[5], 1.0);
}

// Continuous recording: the new points are appended behind the ratio's own.
TEST_F(PhotoTracesTest, CountZeroAppendsBehindTheTarget) {
  buffers_.reserve(16);
  std::vector<float> a(500), b(500, 2.0f);
  // A ramp, so that a value shows which source point it was made from.
  for (int i = 0; i < 500; ++i) a[i] = float(i);
  Add(1, a);
  Add(2, b);
  TraceRecord* r = Add(4, std::vector<float>(400, -5.0f), 500);
  // 500 source points less the 400 already in the ratio leave 100 new ones. They start at index
  // 400 with 400 / 2 = 200 and end at 499 / 2 = 249.5; the -5 at index 399 shows that older points
  // are not computed again.
  EXPECT_EQ(Compute(r, 0), 100);
  EXPECT_FLOAT_EQ(X(r)[399], -5.0f);
  EXPECT_FLOAT_EQ(X(r)[400], 200.0f);
  EXPECT_FLOAT_EQ(X(r)[499], 249.5f);
}

TEST_F(PhotoTracesTest, CalciumFollowsTheCalibrationConstants) {
  buffers_.reserve(16);
  PhotoParams& p = Params_Photometry();
  // With these constants the result is R / (1 - R), where R is W1 / W2. The three points are R =
  // 0.5, which gives 0.5 / 0.5 = 1, R = 1, which divides by zero, and an infinite R.
  p.Rmax = 1;
  p.Rmin = 0;
  p.Kd = 1;
  Add(1, {1.0f, 2.0f, 1.0f});
  Add(2, {2.0f, 2.0f, 0.0f});
  TraceRecord* ca = Add(5, {0, 0, 0});
  // No ratio trace exists here, so calcium is computed straight from W1 and W2. Points without a
  // finite result still count and stay in the trace.
  EXPECT_EQ(Compute(ca, 3), 3);
  EXPECT_FLOAT_EQ(X(ca)[0], 1.0f);       // R 0.5
  EXPECT_TRUE(std::isinf(X(ca)[1]));     // R equal to Rmax
  EXPECT_TRUE(std::isnan(X(ca)[2]));     // a zero W2: inf/-inf
}

TEST_F(PhotoTracesTest, BackgroundComesOffTheNewestPoints) {
  buffers_.reserve(16);
  TraceRecord* w1 = Add(1, {10, 10, 10, 10});
  Params_Photometry().Background1 = 0;
  // A background of 0 leaves the samples as they are.
  EXPECT_EQ(Compute(w1, 4), 4);
  EXPECT_FLOAT_EQ(X(w1)[0], 10.0f);
  Params_Photometry().Background1 = 3;
  // The count is taken from the end of the loaded points: 2 of 4 means indexes 2 and 3, which
  // become 10 - 3 = 7 in the trace's own buffer. Index 1 keeps its 10.
  EXPECT_EQ(Compute(w1, 2), 2);
  EXPECT_FLOAT_EQ(X(w1)[1], 10.0f);
  EXPECT_FLOAT_EQ(X(w1)[2], 7.0f);
  EXPECT_FLOAT_EQ(X(w1)[3], 7.0f);
  EXPECT_STREQ(series_.SeUserParamDescr[0], "Photo1_Background");
  EXPECT_DOUBLE_EQ(series_.SeUserParams[0], 3);
}

TEST_F(PhotoTracesTest, MissingWavelengthTraceLeavesTheRatioAsRecorded) {
  buffers_.reserve(16);
  Add(2, {1, 1});
  TraceRecord* r = Add(4, {9, 9});
  // The count comes back unchanged although nothing was computed, so the alert is the only sign of
  // the missing trace.
  EXPECT_EQ(Compute(r, 2), 2);
  EXPECT_FLOAT_EQ(X(r)[0], 9.0f);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "Photometry/Imaging: Photo_W1 trace not found");
}

// An imaging ratio of ROI 2 (kind 39) is made of the ROI's own W1 and W2 (kinds 36, 37), not
// of ROI 1's.
TEST_F(PhotoTracesTest, ImagingRatioUsesItsRoisTraces) {
  buffers_.reserve(16);
  Add(11, {100, 100}, 0, 31);
  Add(12, {1, 1}, 0, 32);
  Add(11, {8, 8}, 0, 36);
  Add(12, {2, 2}, 0, 37);
  // The kinds used here follow 30 + 5 * (ROI - 1) + (mode - 10): ROI 2 with mode 14 gives 30 + 5 +
  // 4 = 39, and its W1 and W2 are 36 and 37. The right pair gives 8 / 2 = 4, while ROI 1's would
  // give 100.
  TraceRecord* r = Add(14, {0, 0}, 0, 39);
  EXPECT_EQ(Compute(r, 2), 2);
  EXPECT_FLOAT_EQ(X(r)[0], 4.0f);
}

TEST_F(PhotoTracesTest, TraceFieldsNameWavelengthRatioAndCalcium) {
  buffers_.reserve(16);
  // The DA source: a channel whose segments carry the wavelengths 340 and 380.
  auto* da = static_cast<StimChannelRecord*>(Create_Tree(stimTree_, stim_));
  // Keeps channels_ in step with the tree: this is channel 1, so the first trace added below gets
  // number 2 and still finds its own channel.
  channels_.push_back(da);
  for (double lambda : {340.0, 380.4}) {
    auto* s = static_cast<StimSegmentRecord*>(Create_Tree(stimTree_, da));
    // The segment's voltage field holds the wavelength. The fraction of 380.4 does not appear in
    // the label, which reads W380.
    s->Voltage = lambda;
    s->Duration = 0.1;
  }
  TraceRecord* w = Add(1, {0});
  TraceRecord* w2 = Add(2, {0});
  TraceRecord* r = Add(4, {0});
  TraceRecord* ca = Add(5, {0});
  for (TraceRecord* t : {w, w2, r, ca}) {
    // The number of the wavelength channel in the stimulation, from which the labels and the start
    // time are taken.
    t->DAChannel = 1;
    FillTraceFields_Photometry(&series_, sweep_, t, stim_, channels_[t->AdcChannel - 1]);
  }
  EXPECT_STREQ(w->Label, "W340");
  EXPECT_STREQ(w2->Label, "W380");
  EXPECT_STREQ(r->Label, "Ratio");
  EXPECT_DOUBLE_EQ(r->YRange, 10.024);
  EXPECT_DOUBLE_EQ(r->XStart, 0.1);  // between the midpoints 0.05 and 0.15
  EXPECT_STREQ(ca->Label, "Ca");
  EXPECT_DOUBLE_EQ(ca->YRange, 0.0001024);
}

TEST_F(PhotoTracesTest, ImagingTraceFields) {
  buffers_.reserve(16);
  TraceRecord t{};
  Params_Photometry().RoiRange = 0;
  FillImagingTraceFields_Photometry(sweep_, &t, stim_, nullptr, 2, 11, 0, 0.5, 36);
  EXPECT_STREQ(t.Label, "W0_2");
  EXPECT_DOUBLE_EQ(t.YRange, 16384);
  EXPECT_EQ(t.SourceNumber, 36);
  // The same record is filled a second time, so label and unit must replace those of the first
  // call. The label ends in the ROI number, here 1 and before 2.
  FillImagingTraceFields_Photometry(sweep_, &t, stim_, nullptr, 1, 15, 0, 0.5, 35);
  EXPECT_STREQ(t.Label, "Ca_1");
  EXPECT_STREQ(t.YUnit, "M");
}

// ---- photometry channels of a sequence ----------------------------------------------------

class PhotoChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_PgfBase();
    InitModule_Photometry();
    // The transcript of shown dialogs is global, like the alert lines. It is emptied before and
    // after a test, so that a search in it cannot hit the text of another test.
    qm::platform::ResetResponder();
    qm::ConsoleAlertLines().clear();
    Settings_Setup.PhotoKind = 1;
    Settings_Setup.ImagingKind = 0;
    Settings_Setup.Pemvar = false;
    InitParams_Photometry(Params_Photometry(), 1);  // DacFilter 1, Adc1Signal 1, dead time 2 ms
    tree_ = Define_Tree("PhotoChan.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                        FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree_, nullptr);
    stim_ = static_cast<StimulationRecord*>(Create_Tree(tree_, Create_Tree(tree_, nullptr)));
    stim_->SampleInterval = 1e-3;
  }
  void TearDown() override {
    Shutdown_Tree(tree_);
    Settings_Setup = saved_;
    qm::platform::ResetResponder();
  }

  // A wavelength channel on DA 1 with segments of these durations (s).
  StimChannelRecord* Wavelength(std::vector<double> durations, int32_t perCycle) {
    StimChannelRecord* c = Channel();
    c->DacMode = 1;
    c->DacChannel = 1;
    // This bit is what makes a DA channel the wavelength channel; the tests clear it to make the
    // channel unfindable.
    c->StimToDacID = WavelengthBit_Stim;
    // Set independently of the number of segments, so that a test can ask for a cycle that is
    // unset (0) or longer than the stimulus.
    c->SegmentsPerCycle = perCycle;
    for (double d : durations) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree_, c));
      g->Class = SegmentClass::Constant;
      g->Duration = d;
      g->DeltaTIncrement = 0;
      g->ScanRate = 0;
    }
    return c;
  }
  StimChannelRecord* Channel() {
    return static_cast<StimChannelRecord*>(Create_Tree(tree_, stim_));
  }
  // An AD channel of photometry mode `mode` linked to channel `link`.
  StimChannelRecord* Photo(int32_t mode, int32_t link = 1) {
    StimChannelRecord* c = Channel();
    c->AdcMode = 4;
    c->PhotometryKind = mode;
    c->LinkChannel = link;
    return c;
  }
  std::string Check(StimChannelRecord* c, bool search = true) {
    // The message is prefilled, so a refusal that gives no reason shows up as "untouched". The
    // check may also change the channel, which the tests read afterwards.
    char message[256] = "untouched";
    const bool ok = ValidPhotoChannel_Photometry(stim_, c, search, message, 255);
    return ok ? "OK" : message;
  }

  SettingsRecord saved_;
  TreePtr tree_ = nullptr;
  StimulationRecord* stim_ = nullptr;
};

TEST_F(PhotoChannelsTest, WavelengthChannelIsRepairedOnceThenPasses) {
  StimChannelRecord* w = Wavelength({0.03, 0.04}, 2);
  // The initialised device expects DA 1. The check repairs the channel but still returns false, so
  // the caller learns of the change; the second call finds nothing to repair and passes.
  w->DacChannel = 3;
  char message[128] = "";
  EXPECT_FALSE(ValidStimChannel_Photometry(w, message, 127));
  EXPECT_STREQ(message, "Photometry: Incorrect DA-channel!");
  EXPECT_EQ(w->DacMode, 1);
  EXPECT_EQ(w->DacChannel, 1);
  EXPECT_TRUE(ValidStimChannel_Photometry(w, message, 127));

  // A filter wheel takes the whole digital word.
  InitParams_Photometry(Params_Photometry(), 2);
  EXPECT_FALSE(ValidStimChannel_Photometry(w, message, 127));
  EXPECT_EQ(w->DacMode, 2);
  EXPECT_EQ(w->DacChannel, 0);

  // The DA setting was repaired by the check before, so this call gets as far as comparing 3
  // segments per cycle with the 2 that exist.
  w->SegmentsPerCycle = 3;
  EXPECT_FALSE(ValidStimChannel_Photometry(w, message, 127));
  EXPECT_STREQ(message, "Photometry: The stimulus has 2 segments but requires at least 3.");
  EXPECT_FALSE(ValidStimChannel_Photometry(Channel(), message, 127));  // no wavelength use
}

TEST_F(PhotoChannelsTest, AdChannelChecksNameWhatIsMissing) {
  Wavelength({0.03, 0.04}, 2);                 // 1
  StimChannelRecord* r = Photo(4);             // 2: a ratio with nothing in front
  EXPECT_EQ(Check(r), "Preceding \"Photo_W2\" channel not found!");
  StimChannelRecord* w2 = Photo(2);            // 3
  StimChannelRecord* w1 = Photo(1);            // 4: behind its W2
  StimChannelRecord* ca = Photo(5);            // 5
  // Channel 4 holds W1 and channel 3 holds W2, both in front of calcium but in the wrong order.
  // The order matters only to the computed trace: W2 and W1 pass on their own.
  EXPECT_EQ(Check(ca), "\"Photo_W1\" channel must precede \"Photo_W2\"!");
  EXPECT_EQ(Check(w2), "OK");
  EXPECT_EQ(Check(w1), "OK");
  EXPECT_EQ(Check(Photo(3)), "The stimulus has 2 segments but \"Photo_W3\" requires at least 3.");
  EXPECT_EQ(Check(Channel()), "OK");  // not a photometry channel

  // Without a wavelength channel in the sequence, or with one whose cycle is unset.
  StimChannelRecord* da = static_cast<StimChannelRecord*>(Get_Tree(stim_, 1));
  // W2 has just passed, so the three refusals that follow come from the wavelength channel alone:
  // not marked, then without a cycle, then with a cycle longer than its segments.
  da->StimToDacID = 0;
  EXPECT_EQ(Check(w2), "DA channel with activated \"use for Photometry/Imaging\" not found!");
  da->StimToDacID = WavelengthBit_Stim;
  da->SegmentsPerCycle = 0;
  EXPECT_EQ(Check(w2), "Photometry/Imaging Properties of the DA-channel are not defined!");
  da->SegmentsPerCycle = 3;
  EXPECT_EQ(Check(w2), "Photometry: The stimulus has 2 segments but requires at least 3.");
}

TEST_F(PhotoChannelsTest, WavelengthChannelsStoreTheirSegmentAfterTheDeadTime) {
  Channel()->DacMode = 1;                                     // 1: a plain DA channel
  StimChannelRecord* da = Wavelength({0.03, 0.04, 0.03}, 3);  // 2: cycle 100 ms
  // The link to channel 1 is wrong on purpose: that is the plain DA channel, and the search has to
  // move the link to 2.
  StimChannelRecord* w1 = Photo(1, 1);
  StimChannelRecord* w2 = Photo(2, 1);
  StimChannelRecord* ca = Photo(5, 1);
  // Without the search the given link is taken as it is and refused.
  EXPECT_EQ(Check(w2, false),
            "DA channel with activated \"use for Photometry/Imaging\" not found!");
  ASSERT_EQ(Check(w2), "OK");
  EXPECT_EQ(w2->LinkChannel, 2);  // the search found the wavelength channel
  EXPECT_EQ(w2->AdcMode, 1);
  EXPECT_EQ(w2->AdcChannel, 1);
  // The cycle of 30 + 40 + 30 ms is 100 samples at 1 ms, and each cycle becomes one stored point.
  EXPECT_EQ(w2->CompressionFactor, 100);
  // The second segment runs from 30 to 70 ms. Less the 2 ms dead time 38 samples are used, so 100
  // - 38 = 62 are skipped. The offset is the segment's end less the cycle, 70 - 100 = -30.
  EXPECT_EQ(w2->CompressionSkip, 62);
  EXPECT_EQ(w2->CompressionOffset, -30);
  EXPECT_EQ(w2->CompressionMode, 3);
  ASSERT_EQ(Check(w1), "OK");
  // By the same rule 30 - 2 = 28 samples are used and 100 - 28 = 72 skipped, with an offset of 30
  // - 100 = -70.
  EXPECT_EQ(w1->CompressionSkip, 72);  // 30 ms segment ending at 30 ms
  EXPECT_EQ(w1->CompressionOffset, -70);
  ASSERT_EQ(Check(ca), "OK");
  // Calcium is computed and has no input of its own, so it keeps mode 4 and skips nothing, but it
  // needs the same factor to have one point per cycle.
  EXPECT_EQ(ca->AdcMode, 4);
  EXPECT_EQ(ca->AdcChannel, 0);
  EXPECT_EQ(ca->CompressionFactor, 100);
  EXPECT_EQ(ca->CompressionSkip, 0);
  EXPECT_STREQ(ca->AdcUnit, "M");
  (void)da;
}

TEST_F(PhotoChannelsTest, PickingAModeRefusesDuplicatesAndRestoresOnFailure) {
  StimChannelRecord* da = Wavelength({0.03, 0.04}, 0);
  StimChannelRecord* a = Photo(0);
  a->AdcMode = 1;
  a->AdcChannel = 5;
  // A fresh wavelength channel gets a two-segment cycle adapted to the sweep.
  ASSERT_TRUE(SetPhotoChannel_Photometry(stim_, a, 2, true));
  EXPECT_EQ(a->PhotometryKind, 2);
  EXPECT_EQ(da->SegmentsPerCycle, 2);
  EXPECT_TRUE(da->AdaptLength);
  // The cycle laid out by the call is 30 + 40 ms, which is 70 samples.
  EXPECT_EQ(a->CompressionFactor, 70);

  StimChannelRecord* b = Photo(0);
  EXPECT_FALSE(SetPhotoChannel_Photometry(stim_, b, 2, false));  // no alert asked for
  // This has to stand before the next call, which puts the same message into the transcript.
  EXPECT_FALSE(qm::platform::TranscriptContains("already a Photo Channel"));
  EXPECT_FALSE(SetPhotoChannel_Photometry(stim_, b, 2, true));
  EXPECT_TRUE(qm::platform::TranscriptContains(
      "Photometry: there is already a Photo Channel of this type!"));
  EXPECT_FALSE(SetPhotoChannel_Photometry(stim_, b, 6, true));

  // W3 needs three segments: everything goes back, the fresh layout too.
  da->SegmentsPerCycle = 0;
  da->AdaptLength = 0;
  b->AdcMode = 1;
  b->AdcChannel = 4;
  // The alert flag is false, yet the reason is shown: the flag silences the duplicate message, not
  // a failed check.
  EXPECT_FALSE(SetPhotoChannel_Photometry(stim_, b, 3, false));
  EXPECT_TRUE(qm::platform::TranscriptContains(
      "The stimulus has 2 segments but \"Photo_W3\" requires at least 3."));
  EXPECT_EQ(da->SegmentsPerCycle, 0);
  EXPECT_FALSE(da->AdaptLength);
  EXPECT_EQ(b->PhotometryKind, 0);
  EXPECT_EQ(b->AdcMode, 1);
  EXPECT_EQ(b->AdcChannel, 4);

  // Without any wavelength channel the reason is shown even without alerts asked for.
  da->StimToDacID = 0;
  // Emptied so that the text found below belongs to the next call.
  qm::platform::ResetResponder();
  EXPECT_FALSE(SetPhotoChannel_Photometry(stim_, b, 1, false));
  EXPECT_TRUE(qm::platform::TranscriptContains("not found!"));
}

TEST_F(PhotoChannelsTest, CycleSegmentsMustOutlastTheDeadTime) {
  double length = 0;
  // The dead time is 2 ms and a sample 1 ms, so the first segment of 3 ms just reaches the limit
  // and is refused; 4 ms passes.
  StimChannelRecord* da = Wavelength({0.003, 0.04}, 2);  // dead time + one sample exactly
  EXPECT_FALSE(GetCycleLength_PhotometryPgf(stim_, da, true, length));
  EXPECT_TRUE(qm::platform::TranscriptContains(
      "Photometry stimulus: segment must be longer than dead time!"));
  auto* first = static_cast<StimSegmentRecord*>(Get_Tree(da, 1));
  first->Duration = 0.004;
  auto* second = static_cast<StimSegmentRecord*>(Get_Tree(da, 2));
  second->DeltaTIncrement = 0.001;
  // An increment is no reason to refuse. Without alerts it is left as it is; with alerts the next
  // call sets it to 0, reports that and still returns true.
  EXPECT_TRUE(GetCycleLength_PhotometryPgf(stim_, da, false, length));
  EXPECT_DOUBLE_EQ(second->DeltaTIncrement, 0.001);  // without alerts nothing changes
  EXPECT_TRUE(GetCycleLength_PhotometryPgf(stim_, da, true, length));
  // The length is in seconds, 0.004 + 0.04, and is compared with a tolerance because it is a
  // floating-point sum.
  EXPECT_NEAR(length, 0.044, 1e-12);
  EXPECT_EQ(second->DeltaTIncrement, 0);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_NE(qm::ConsoleAlertLines().back().find(
                "Photometry stimulus: no segment duration increment allowed!"),
            std::string::npos);
  // The cycle now asks for a third segment that does not exist, which is refused.
  da->SegmentsPerCycle = 3;
  EXPECT_FALSE(GetCycleLength_PhotometryPgf(stim_, da, true, length));
  EXPECT_TRUE(qm::platform::TranscriptContains("Photometry stimulus: too few segments."));
}

}  // namespace
