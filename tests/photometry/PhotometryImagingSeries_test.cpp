// An imaging series end to end: the imaging application's stand-in ("Ozvane.app") launched
// through the link, a sequence primed for the camera, the series recorded on the simulated
// ITC-18 while the application's ROI values come in through the batch channel, and the ROI
// traces read back from the reopened data file sample for sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BatchComm.h"
#include "BatchPeer.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "DataTreeRecords.h"
#include "ExportReaders.h"
#include "DefaultFolder.h"
#include "FileIO.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "ProgramScript.h"
#include "SettingsRecord.h"
#include "StimRun.h"
#include "SweepSeriesFixture.h"
#include "TSComm.h"
#include "Tree.h"

namespace {

std::string PeersFolder() {
  char self[4096] = "";
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? size_t(n) : 0);
  return path.substr(0, path.rfind('/')) + "/peers/";
}

constexpr int32_t kSweeps = 3, kCycles = 3, kFrames = 2;
constexpr double kBackground1 = 10, kBackground2 = 20;

class ImagingSeriesTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    savedSettings = Settings_Setup;
    InitModules_TSComm();
    InitModule_Photometry();
    InitModule_PhotometryPgf();
    PgfPoolTree_PgfBase = pool;
    Settings_Setup.PhotoKind = 0;
    Settings_Setup.ImagingKind = 1;
    Settings_Setup.Pemvar = false;
    PhotoParams& p = Params_Photometry();
    InitParams_Photometry(p, 1);
    p.Resting = 360;
    p.DeadTime = 0.002;
    p.Background1 = kBackground1;
    p.Background2 = kBackground2;
    p.CreateRatio = true;
    p.CreateCa = false;
    // Sweeps wait for their frames however long they take to come.
    p.WaitPeriod = 1000;
    ::setenv("QUELLMAR_BATCH_FOLDER", batch.path().c_str(), 1);
    ::setenv("OZVANE_LIFETIME", "60", 1);
    ::unsetenv("OZVANE_VERSION");
    ASSERT_TRUE(peer.Start(batch.path(), 2));
    Channel_BatchComm.MinSleepTime = Channel_BatchComm.ActiveSleepTime = 0.02;
    ASSERT_EQ(::symlink((PeersFolder() + "Ozvane.app").c_str(), home.file("Ozvane.app").c_str()),
              0);
  }
  void TearDown() override {
    peer.Stop();
    InitModules_TSComm();
    InitModule_Photometry();
    PgfPoolTree_PgfBase = nullptr;
    Settings_Setup = savedSettings;
    ::unsetenv("OZVANE_ROIS");
    SweepSeriesTest::TearDown();
  }

  // The board with the camera trigger and the wavelength on its outputs.
  void OpenLightBoard() {
    qm::test::ScopedEnv sim{"QUELLMAR_SIM", "light"};
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  }

  // A sequence of `sweeps` sweeps primed for the camera: exposures 1 and 2, `rois` ROIs,
  // kCycles cycles a sweep, then expanded as the priming command does.
  StimulationRecord* CameraSequence(int32_t rois) {
    StimulationRecord* s = Sequence("Cam", 1e-3, {0.3});
    s->NumberSweeps = kSweeps;
    ImagingParams_PhotometryPgf p;
    p.W1 = 340;
    p.W2 = 380;
    p.StartWait = 0.05;
    p.Exposure1 = 0.01;
    p.Exposure2 = 0.02;
    p.Readout = 0.03;
    p.Cycles = kCycles;
    p.RoiCount = rois;
    EXPECT_TRUE(SetImagingParameters_PhotometryPgf(s, p, true, true)) << qm::console_record::Text();
    char reason[257] = "";
    EXPECT_TRUE(ExpandImaging_PhotometryPgf(s, reason, 256)) << reason;
    Refresh(s);
    return s;
  }

  // Launches the application and records the series, the batch channel served on every pass.
  void Record(StimulationRecord* s, int32_t rois) {
    ::setenv("OZVANE_ROIS", std::to_string(rois).c_str(), 1);
    ASSERT_TRUE(ImagingStart_Photometry(false)) << qm::console_record::Text();
    // The runner announces the sequence before its first sweep.
    ASSERT_TRUE(ImagingSendStartCommand_Photometry(s));
    State_StimBase.AcquiringSeries = true;
    qm::test::SweepRoadRig rig(&clock);
    qm::test::SweepRoadRig::Options o;
    // A series that waits for frames it already has never ends: it is stopped.
    o.onPass = [](int64_t pass) {
      if (pass > 100000) return true;
      Channel_BatchComm.NextReadTime = 0;
      (void)Process_TSComm();
      PeriodicTask_Photometry();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      return false;
    };
    const auto r = rig.Run(s, o);
    EXPECT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    ASSERT_FALSE(r.stopped) << qm::console_record::Text();
    EXPECT_EQ(r.sweepsDisplayed, kSweeps);
    // Each sweep ended with its frames in, not on a read timeout.
    EXPECT_FALSE(LineShown("Read Timeout")) << qm::console_record::Text();
    // A series complete with all its frames is not broken off at the application.
    EXPECT_EQ(qm::test::ReadFileBytes(batch.file("Ozvane.log")).find("ImagingBreak"),
              std::string::npos);
  }

  struct Read {
    std::string label;
    int kind;
    std::vector<float> values;
  };
  // The imaging traces of every sweep of the last series, read back from the reopened file.
  std::vector<std::vector<Read>> Reopen() {
    CloseFiles_FileIO(true);
    std::vector<std::vector<Read>> out;
    if (!OpenFiles_FileIO(true, false, 4, true)) {
      ADD_FAILURE() << "reopening failed\n" << qm::console_record::Text();
      return out;
    }
    void* root = Set().DataRoot;
    void* group = Get_Tree(root, Entries_Tree(root));
    void* series = Get_Tree(group, Entries_Tree(group));
    BufferHandle heap = Create_Buffer("ImagingRead", 2);
    for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
      void* sweep = Get_Tree(series, w);
      out.emplace_back();
      for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
        if (!IsImagingTrace_Photometry(*t)) continue;
        out.back().push_back({t->Label, t->SourceNumber, {}});
        if (t->DataPoints <= 0) continue;
        EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false)) << i;
        const auto* f = static_cast<const float*>(t->DataBuffer);
        if (f) out.back().back().values.assign(f, f + t->LoadedPoints);
        DeallocateTrace_DataFile(t);
      }
    }
    Delete_Buffer(heap);
    return out;
  }

  // The stand-in's value k of the stream is 1000 + k, laid out frame by frame, ROI by ROI.
  static float Pattern(int32_t rois, int32_t sweep, int32_t cycle, int32_t frame, int32_t roi) {
    return float(1000 + ((sweep * kCycles + cycle) * kFrames + frame) * rois + roi);
  }

  SettingsRecord savedSettings{};
  qm::test::DefaultFolder home;
  qm::test::TempDir batch;
  qm::test::BatchPeer peer;
};

TEST_F(ImagingSeriesTest, ASeriesGetsTheApplicationsRoiValuesAsTracesOfEverySweep) {
  OpenLightBoard();
  OpenFile();
  StimulationRecord* s = CameraSequence(2);
  ASSERT_NO_FATAL_FAILURE(Record(s, 2));
  const auto sweeps = Reopen();
  ASSERT_EQ(sweeps.size(), size_t(kSweeps));
  for (int32_t w = 0; w < kSweeps; ++w) {
    const std::vector<Read>& traces = sweeps[size_t(w)];
    std::vector<int> kinds;
    for (const Read& t : traces) kinds.push_back(t.kind);
    ASSERT_EQ(kinds, (std::vector<int>{31, 32, 34, 36, 37, 39})) << "sweep " << w + 1;
    for (int32_t r = 0; r < 2; ++r) {
      const Read& w1 = traces[size_t(3 * r)];
      const Read& w2 = traces[size_t(3 * r + 1)];
      const Read& ratio = traces[size_t(3 * r + 2)];
      const std::string suffix = "_" + std::to_string(r + 1);
      EXPECT_EQ(w1.label, "W340" + suffix);
      EXPECT_EQ(w2.label, "W380" + suffix);
      EXPECT_EQ(ratio.label, "Ratio" + suffix);
      ASSERT_EQ(w1.values.size(), size_t(kCycles));
      ASSERT_EQ(w2.values.size(), size_t(kCycles));
      ASSERT_EQ(ratio.values.size(), size_t(kCycles));
      for (int32_t c = 0; c < kCycles; ++c) {
        const float x = Pattern(2, w, c, 0, r) - float(kBackground1);
        const float y = Pattern(2, w, c, 1, r) - float(kBackground2);
        EXPECT_EQ(w1.values[size_t(c)], x) << w << " " << r << " " << c;
        EXPECT_EQ(w2.values[size_t(c)], y) << w << " " << r << " " << c;
        EXPECT_FLOAT_EQ(ratio.values[size_t(c)], x / y) << w << " " << r << " " << c;
      }
    }
  }
}

// A reload asks the application again for the series' values; told with 2 ROIs for a series
// recorded with 4, the stored traces of ROIs 3 and 4 go and those of ROIs 1 and 2 take the new
// values.
TEST_F(ImagingSeriesTest, AReloadWithFewerRoisRemovesTheTracesOfTheOthers) {
  OpenLightBoard();
  OpenFile();
  StimulationRecord* s = CameraSequence(4);
  ASSERT_NO_FATAL_FAILURE(Record(s, 4));
  // The application restarted with 2 ROIs, once the one of 4 has ended.
  peer.Stop();
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (qm::test::ReadFileBytes(batch.file("Ozvane.log")).find("Terminated") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < gone)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  InitModules_TSComm();
  InitModule_Photometry();
  ASSERT_TRUE(peer.Start(batch.path(), 2));
  Channel_BatchComm.MinSleepTime = Channel_BatchComm.ActiveSleepTime = 0.02;
  ::setenv("OZVANE_ROIS", "2", 1);
  ASSERT_TRUE(ImagingStart_Photometry(false));
  Params_Photometry().Background1 = kBackground1;
  Params_Photometry().Background2 = kBackground2;
  Params_Photometry().CreateRatio = true;
  Params_Photometry().CreateCa = false;

  TreeHandle& t = Set();
  void* group = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  ASSERT_EQ(Entries_Tree(series), kSweeps);
  SetMark_Tree(series, true);
  t.CurrGroup = group;
  t.CurrSeries = series;
  t.CurrLevel = SeriesLevel_Pulsed;
  ReloadROI_Photometry();
  ASSERT_TRUE(ReloadRunning_Photometry());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReloadRunning_Photometry() && std::chrono::steady_clock::now() < end) {
    Channel_BatchComm.NextReadTime = 0;
    (void)Process_TSComm();
    PeriodicTask_Photometry();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(ReloadRunning_Photometry()) << qm::console_record::Text();

  const auto sweeps = Reopen();
  ASSERT_EQ(sweeps.size(), size_t(kSweeps));
  for (int32_t w = 0; w < kSweeps; ++w) {
    const std::vector<Read>& traces = sweeps[size_t(w)];
    std::vector<int> kinds;
    for (const Read& r : traces) kinds.push_back(r.kind);
    ASSERT_EQ(kinds, (std::vector<int>{31, 32, 34, 36, 37, 39})) << "sweep " << w + 1;
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t c = 0; c < kCycles; ++c) {
        EXPECT_EQ(traces[size_t(3 * r)].values.at(size_t(c)),
                  Pattern(2, w, c, 0, r) - float(kBackground1));
        EXPECT_EQ(traces[size_t(3 * r + 1)].values.at(size_t(c)),
                  Pattern(2, w, c, 1, r) - float(kBackground2));
      }
    }
  }
}

// The application's histograms of a recorded series become a series of their own that is on
// the disk once the message is answered: the set's files as a program killed then leaves them
// list it, each sweep with its stimulus record, read by a reader written apart from the program.
TEST_F(ImagingSeriesTest, AHistogramSeriesIsOnTheDiskOnceItsMessageIsAnswered) {
  OpenLightBoard();
  OpenFile();
  StimulationRecord* s = CameraSequence(2);
  ASSERT_NO_FATAL_FAILURE(Record(s, 2));
  TreeHandle& t = Set();
  void* group = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  const std::string label = "Histo" + std::to_string(static_cast<GroupRecord*>(group)->GroupCount) +
                            "_" + std::to_string(series->SeriesCount);
  MarkAllChildren_TreeTools(t, series, false);
  t.CurrGroup = group;
  t.CurrSeries = series;
  t.CurrLevel = SeriesLevel_Pulsed;
  GetHistograms_Photometry();
  ASSERT_TRUE(ReloadRunning_Photometry());
  // Six histograms, two a sweep, in one message.
  const auto histograms = [&] {
    void* last = Get_Tree(group, Entries_Tree(group));
    return last != series && Entries_Tree(last) == 3 ? last : nullptr;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!histograms() && std::chrono::steady_clock::now() < end) {
    Channel_BatchComm.NextReadTime = 0;
    (void)Process_TSComm();
    PeriodicTask_Photometry();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(histograms(), nullptr) << qm::console_record::Text();
  const std::string copy = qm::test::CopySetFiles(
      std::string(t.DataFilePath, strnlen(t.DataFilePath, sizeof t.DataFilePath)),
      batch.file("killed"));
  const qm::test::IndependentSet read = qm::test::ReadSetIndependently(copy);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  int kept = 0;
  for (const std::vector<std::string>& sweep : read.sweeps)
    if (sweep[1] == label && sweep[4] == label) ++kept;
  EXPECT_EQ(kept, 3) << label;
}

}  // namespace
