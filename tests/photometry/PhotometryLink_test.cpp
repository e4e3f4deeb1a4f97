// The imaging application link and the documentation camera: launching the applications, the
// version exchange, the watch on the link, the application's end, and the lines sent for a
// sequence start, a selected target and the camera event. The applications are the stand-ins
// built beside the program ("Ozvane.app", "Pemvar.app"), run as real processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Alert.h"
#include "BatchComm.h"
#include "BatchPeer.h"
#include "ControlState.h"
#include "DataTreeRecords.h"
#include "DefaultFolder.h"
#include "DialogTestRig.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "ProtTree.h"
#include "PulsedFile.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "TSComm.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

// The folder the test programs are built in; the stand-ins are built beside them.
std::string PeersFolder() {
  char self[4096] = "";
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? size_t(n) : 0);
  return path.substr(0, path.rfind('/')) + "/peers/";
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines) n += l == text;
  return n;
}

class ImagingLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    savedState_ = State_StimBase;
    State_StimBase.RemoteFlag = false;
    State_StimBase.AcquiringSeries = false;
    State_StimBase.CurrTree = nullptr;
    InitModules_TSComm();
    InitModule_Photometry();
    qm::ConsoleAlertLines().clear();
    Settings_Setup.ImagingKind = 5;
    Settings_Setup.Pemvar = false;
    ::setenv("QUELLMAR_BATCH_FOLDER", batch_.path().c_str(), 1);
    ::setenv("OZVANE_LIFETIME", "60", 1);
    ::setenv("PEMVAR_LIFETIME", "60", 1);
    ::unsetenv("OZVANE_VERSION");
    ASSERT_TRUE(peer_.Start(batch_.path(), 2));
    Channel_BatchComm.MinSleepTime = Channel_BatchComm.ActiveSleepTime = 0.02;
  }
  void TearDown() override {
    // The stand-ins end on "Terminated", which the close sends.
    peer_.Stop();
    InitModules_TSComm();
    InitModule_Photometry();
    Settings_Setup = saved_;
    State_StimBase = savedState_;
  }

  // Puts a stand-in into the program's folder.
  void Install(const std::string& name) {
    ASSERT_EQ(::symlink((PeersFolder() + name).c_str(), home_.file(name).c_str()), 0);
  }
  // The lines queued for the next block to the application.
  static std::vector<std::string> Queued() {
    std::vector<std::string> lines;
    const BatchChannel& c = Channel_BatchComm;
    for (int32_t i = 0; i < c.PendingIndex[0]; ++i) lines.emplace_back(c.PendingStack[0][i]);
    return lines;
  }
  // Runs the main loop's batch and photometry steps until `done` or 20 s.
  bool Pump(const std::function<bool()>& done, bool hurry = false) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (hurry) {
        // The channel's 2 s per unanswered block, and the link's 10 s between looks, pass at once.
        Channel_BatchComm.LastWriteTime -= 3;
        ImagingReadTime_Photometry = 0;
      }
      Channel_BatchComm.NextReadTime = 0;
      (void)Process_TSComm();
      PeriodicTask_Photometry();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::vector<std::string> Log(const std::string& name) {
    std::vector<std::string> lines;
    std::string text = qm::test::ReadFileBytes(batch_.file(name));
    for (size_t p = 0; p < text.size();) {
      const size_t e = text.find('\n', p);
      lines.push_back(text.substr(p, e - p));
      p = e == std::string::npos ? text.size() : e + 1;
    }
    return lines;
  }
  static bool Shown(const std::string& text) { return Contains(qm::AlertsShown(), text); }

  qm::test::DialogTestRig rig_;
  qm::test::DefaultFolder home_;
  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
  StateRecord savedState_;
};

TEST_F(ImagingLinkTest, TheApplicationAnswersItsVersionIsWatchedAndEndsTheLink) {
  Install("Ozvane.app");
  ::setenv("OZVANE_VERSION", "1,3", 1);
  ASSERT_TRUE(ImagingStart_Photometry(true));
  EXPECT_EQ(ImagingCommMode_Photometry, 1);
  // The first look asks the version; a major version 1 with a minor below 9 is accepted.
  ImagingReadTime_Photometry = 0;
  PeriodicTask_Photometry();
  EXPECT_EQ(ImagingCommMode_Photometry, 2);
  EXPECT_EQ(Queued(), std::vector<std::string>{"ImagingGetVersion"});
  ASSERT_TRUE(Pump([] {
    return qm::console_record::Text().find("Reply_ImagingGetVersion  1, 3") != std::string::npos;
  }));
  EXPECT_TRUE(Contains(Log("Ozvane.log"), "ImagingGetVersion"));
  EXPECT_EQ(Settings_Setup.ImagingKind, 5);
  EXPECT_TRUE(qm::AlertsShown().empty());
  // A polling channel is not asked again at later looks.
  ImagingReadTime_Photometry = 0;
  PeriodicTask_Photometry();
  EXPECT_TRUE(Queued().empty());

  // Frozen: the breakdown is said once; answering again mends the link.
  qm::test::WriteFileBytes(batch_.file("Ozvane.freeze"), "");
  ASSERT_TRUE(Pump([] { return ImagingCommMode_Photometry == 3; }, true));
  int passes = 0;
  EXPECT_FALSE(Pump([&passes] { return ++passes > 30; }, true) && ImagingCommMode_Photometry != 3);
  EXPECT_EQ(Count(qm::ConsoleAlertLines(), "Imaging: communication breakdown! "), 1);
  std::remove(batch_.file("Ozvane.freeze").c_str());
  ASSERT_TRUE(Pump([] { return ImagingCommMode_Photometry == 2; }, true));

  // The application ends the communication: the user stops imaging.
  qm::ScriptChoiceAnswer(2);
  qm::test::WriteFileBytes(batch_.file("Ozvane.terminate"), "");
  ASSERT_TRUE(Pump([] { return Settings_Setup.ImagingKind == 0; }));
  EXPECT_TRUE(Shown("Imaging program terminated. Do you want:"));
}

TEST_F(ImagingLinkTest, AnApplicationTooOldSwitchesImagingOff) {
  Install("Ozvane.app");
  ::setenv("OZVANE_VERSION", "0,5", 1);
  ASSERT_TRUE(ImagingStart_Photometry(true));
  ImagingReadTime_Photometry = 0;
  ASSERT_TRUE(Pump([] { return Settings_Setup.ImagingKind == 0; }));
  const std::string text = "Ozvane Version: 0x5 is too old. Required is at least 1x9.";
  EXPECT_TRUE(Shown(text));
  EXPECT_TRUE(Contains(qm::ConsoleAlertLines(), text));
  EXPECT_EQ(ImagingCommMode_Photometry, 0);
}

TEST_F(ImagingLinkTest, ALaunchThatFailsOffersToStopOrQuit) {
  // No application in the folder: at start-up "Quit" ends the start.
  qm::ScriptChoiceAnswer(1);
  EXPECT_FALSE(ImagingStart_Photometry(true));
  const std::string path = home_.path() + "/Ozvane.app";
  EXPECT_TRUE(Shown("Application \"" + path + "\" failed to start.\r\rDo you want to stop " +
                    "imaging extension or quit?"));
  // Later only "Stop Imaging" is offered; it switches imaging off.
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(3);
  EXPECT_TRUE(ImagingStart_Photometry(false));
  EXPECT_TRUE(Shown("Application \"" + path + "\" failed to start."));
  EXPECT_EQ(Settings_Setup.ImagingKind, 0);
  EXPECT_EQ(ImagingCommMode_Photometry, 0);
}

TEST_F(ImagingLinkTest, TheNameFileNamesABareProgramOrNoneAtAll) {
  Install("Ozvane.app");
  // A name that leaves the program's folder is not started, whatever lies there.
  qm::test::WriteFileBytes(home_.file("ImagingName.On"), "../" + home_.path().substr(
                                                                   home_.path().rfind('/') + 1) +
                                                             "/Ozvane\n");
  qm::ScriptChoiceAnswer(3);
  EXPECT_TRUE(ImagingStart_Photometry(false));
  EXPECT_TRUE(Contains(qm::AlertsShown(), "failed to start."));
  EXPECT_EQ(Settings_Setup.ImagingKind, 0);
  // An empty name starts nothing and still brings the link up.
  qm::ResetAlertScript();
  Settings_Setup.ImagingKind = 5;
  qm::test::WriteFileBytes(home_.file("ImagingName.On"), "\n");
  EXPECT_TRUE(ImagingStart_Photometry(false));
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(ImagingCommMode_Photometry, 1);
  ImagingReadTime_Photometry = 0;
  PeriodicTask_Photometry();
  EXPECT_EQ(ImagingCommMode_Photometry, 2);
  EXPECT_FALSE(std::ifstream(batch_.file("Ozvane.log")).good());
}

TEST_F(ImagingLinkTest, TheCameraEventSendsItsCommandLines) {
  Settings_Setup.ImagingKind = 0;
  Settings_Setup.Pemvar = true;
  struct Case {
    uint8_t action;
    bool exposure, binning, format, fps;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {1, false, false, true, false, {"ImagingSetSnapFormat   3", "ImagingSnapshot "}},
      {6, false, false, false, true, {"ImagingSetFps   12.500", "ImagingStartVideo "}},
      {0, true, false, false, false, {"ImagingSetExposure    0.100"}},
      {4, false, true, true, false,
       {"ImagingSetBinning   2", "ImagingSetSnapFormat   3", "ImagingStartTrgSnap "}},
      {3, true, false, true, true, {"ImagingSetExposure    0.100", "ImagingStopLive "}},
      {9, false, false, false, false, {}},
  };
  for (const Case& c : cases) {
    PemvarParams e{};
    e.Exposure = 0.1;
    e.Fps = 12.5;
    e.CamAction = c.action;
    e.Binning = 2;
    e.SnapFormat = 3;
    e.ExposureGiven = c.exposure;
    e.BinningGiven = c.binning;
    e.FormatGiven = c.format;
    e.FpsGiven = c.fps;
    Channel_BatchComm.PendingIndex[0] = 0;
    ExecuteDocuEvent_Photometry(e);
    EXPECT_EQ(Queued(), c.lines) << int(c.action);
  }
  // During acquisition, and with neither switch on, nothing is sent.
  PemvarParams snap{};
  snap.CamAction = 1;
  Channel_BatchComm.PendingIndex[0] = 0;
  State_StimBase.AcquiringSeries = true;
  ExecuteDocuEvent_Photometry(snap);
  State_StimBase.AcquiringSeries = false;
  Settings_Setup.Pemvar = false;
  ExecuteDocuEvent_Photometry(snap);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(ImagingLinkTest, TheCameraApplicationIsStartedAndGetsTheLines) {
  Settings_Setup.ImagingKind = 0;
  Settings_Setup.Pemvar = true;
  // Without it in the folder, "Stop Pemvar" goes on without the camera.
  qm::ScriptChoiceAnswer(3);
  EXPECT_TRUE(PemvarStart_Photometry(false));
  EXPECT_FALSE(Settings_Setup.Pemvar);
  Settings_Setup.Pemvar = true;
  Install("Pemvar.app");
  ASSERT_TRUE(PemvarStart_Photometry(true));
  EXPECT_EQ(ImagingCommMode_Photometry, 1);
  PemvarParams e{};
  e.CamAction = 2;
  e.Binning = 4;
  e.BinningGiven = true;
  ExecuteDocuEvent_Photometry(e);
  ASSERT_TRUE(Pump([this] { return Contains(Log("Pemvar.log"), "ImagingStartLive "); }));
  EXPECT_TRUE(Contains(Log("Pemvar.log"), "ImagingSetBinning   4"));
}

// ---- the lines of a sequence and of a selected target ------------------------------------------

class ImagingMessagesTest : public ImagingLinkTest {
 protected:
  void SetUp() override {
    ImagingLinkTest::SetUp();
    InitModule_StimFile();
    InitModule_PgfBase();
    pool_ = Define_Tree("ImagingLinkTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                        FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(pool_, nullptr);
    void* root = Create_Tree(pool_, nullptr);
    FillDefaultRoot_PgfPool(root);
    seq_ = GenDefStimulus_PgfPool(pool_, root, "Fura");
    ASSERT_NE(seq_, nullptr);
    seq_->NumberSweeps = 3;
    camera_ = static_cast<StimChannelRecord*>(Get_Tree(seq_, 1));
    camera_->StimToDacID |= ImagingBit_Stim;
    camera_->RoiCount = 2;
    camera_->BinIndex = 1;
    camera_->RowsToRead = 512;
    camera_->CyclesPerSweep = 1;
    while (Entries_Tree(camera_) < 3) Create_Tree(pool_, camera_);
    for (int32_t i = 1; i <= 3; ++i) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(camera_, i));
      g->Duration = i == 3 ? 0.02 : 0.01;
    }
    Body_TreeDefs();
    InitModule_PulsedFile();
    ClearTreeHandle_TreeTools(tree_);
    ASSERT_TRUE(CreateTrees_TreeTools(tree_));
    State_StimBase.CurrTree = &tree_;
    group_ = static_cast<GroupRecord*>(Get_Tree(tree_.DataRoot, 1));
    group_->GroupCount = 3;
    SeriesRecord* s = nullptr;
    ASSERT_TRUE(AddSeries_TreeTools(tree_.DataTree, group_, s, 0));
    ASSERT_TRUE(AddSeries_TreeTools(tree_.DataTree, group_, s, 0));
    SetStore_Tree(s, false);
    Channel_BatchComm.PendingIndex[0] = 0;
  }
  void TearDown() override {
    DeleteTrees_TreeTools(tree_);
    State_StimBase.CurrTree = nullptr;
    Shutdown_Tree(pool_);
    InitModule_PgfBase();
    ImagingLinkTest::TearDown();
  }

  TreePtr pool_ = nullptr;
  StimulationRecord* seq_ = nullptr;
  StimChannelRecord* camera_ = nullptr;
  TreeHandle tree_{};
  GroupRecord* group_ = nullptr;
};

TEST_F(ImagingMessagesTest, TheStartOfASequenceNamesItsFramesAndItsPlace) {
  ASSERT_TRUE(ImagingSendStartCommand_Photometry(seq_));
  // The series not stored does not count; storing off leaves the file name empty.
  EXPECT_EQ(Queued(), std::vector<std::string>{
                          "ImagingStartSeq \"Fura\", 3, 3, 2, 1,           0.0200, 512, \"\""});
  EXPECT_TRUE(UseForImaging_Photometry(seq_));
  // Without imaging the sequence runs without; without a camera channel nothing is said.
  Channel_BatchComm.PendingIndex[0] = 0;
  Settings_Setup.ImagingKind = 0;
  EXPECT_FALSE(ImagingSendStartCommand_Photometry(seq_));
  EXPECT_TRUE(Contains(qm::ConsoleAlertLines(),
                       "Stimulus for Imaging: Imaging not active, acquiring without."));
  camera_->StimToDacID &= uint16_t(~ImagingBit_Stim);
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(ImagingSendStartCommand_Photometry(seq_));
  EXPECT_FALSE(UseForImaging_Photometry(seq_));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  EXPECT_TRUE(Queued().empty());
}

TEST_F(ImagingMessagesTest, ABreakClearsThePendingValuesAndTellsTheApplication) {
  Roi_Photometry.Pending = 12;
  ImagingStopAcquisition_Photometry();
  EXPECT_EQ(Roi_Photometry.Pending, 0);
  EXPECT_EQ(Queued(), std::vector<std::string>{"ImagingBreak"});
}

TEST_F(ImagingMessagesTest, TheApplicationSendsTheValuesOfTheFramesAnnounced) {
  // Series 2 of group 3 is recorded with the camera channel of 2 ROIs; its values wait for the
  // acquisition.
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group_, 2));
  series->SeriesCount = 2;
  auto* stim = static_cast<StimulationRecord*>(Create_Tree(tree_.StimTree, tree_.StimRoot));
  auto* camera = static_cast<StimChannelRecord*>(Create_Tree(tree_.StimTree, stim));
  camera->StimToDacID |= ImagingBit_Stim;
  camera->RoiCount = 2;
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(AddSweep_TreeTools(tree_.DataTree, series, sweep, 0));
  sweep->StimCount = Entries_Tree(tree_.StimRoot);
  State_StimBase.AcquiringSeries = true;

  Install("Ozvane.app");
  ASSERT_TRUE(ImagingStart_Photometry(false));
  ASSERT_TRUE(ImagingSendStartCommand_Photometry(seq_));
  // 3 frames of 2 ROIs: the values 1000 .. 1005 in one message.
  ASSERT_TRUE(Pump([] { return Roi_Photometry.Total >= 6; }));
  EXPECT_EQ(Roi_Photometry.GroupNumber, 3);
  EXPECT_EQ(Roi_Photometry.SeriesNumber, 2);
  EXPECT_EQ(std::vector<float>(Roi_Photometry.Values, Roi_Photometry.Values + 6),
            (std::vector<float>{1000, 1001, 1002, 1003, 1004, 1005}));
  // The application hears that its values were taken.
  ASSERT_TRUE(Pump([this] { return Contains(Log("Ozvane.log"), "Reply_ImagingSetSeriesROI  Done"); }));
  State_StimBase.AcquiringSeries = false;
}

TEST_F(ImagingMessagesTest, ASelectedTargetNamesItsFrame) {
  camera_->CyclesPerSweep = 4;
  camera_->SegmentsPerCycle = 2;
  double cycle = 0;
  ASSERT_TRUE(GetCycleLength_PhotometryPgf(seq_, camera_, false, cycle));
  ASSERT_GT(cycle, 0);
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group_, 1));
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(AddSweep_TreeTools(tree_.DataTree, series, sweep, 0));
  ASSERT_TRUE(AddSweep_TreeTools(tree_.DataTree, series, sweep, 0));
  sweep->SweepCount = 2;
  tree_.CurrGroup = group_;
  tree_.CurrSeries = series;
  tree_.CurrSweep = sweep;
  tree_.CurrStim = seq_;
  // Sweep 2 begins with frame 4; 2.5 cycles in, W1, ratio and calcium are frame 6, W3 frame 8.
  TraceRecord trace{};
  trace.SourceKind = 4;
  struct Case {
    int16_t kind;
    std::string frame;
  };
  for (const Case& c : {Case{31, "6"}, Case{32, "7"}, Case{33, "8"}, Case{34, "6"}, Case{40, "6"}}) {
    Channel_BatchComm.PendingIndex[0] = 0;
    trace.SourceNumber = c.kind;
    ImagingTargetSelected_Photometry(&trace, 2.5 * cycle);
    EXPECT_EQ(Queued(), std::vector<std::string>{"ImagingTargetSelected " + c.frame + ", 3, " +
                                                 std::to_string(series->SeriesCount) + ", \"\""})
        << c.kind;
  }
  // Without a sweep the frame is 0; without a series nothing goes out.
  Channel_BatchComm.PendingIndex[0] = 0;
  tree_.CurrSweep = nullptr;
  ImagingTargetSelected_Photometry(nullptr, 1);
  tree_.CurrSeries = nullptr;
  ImagingTargetSelected_Photometry(nullptr, 1);
  EXPECT_EQ(Queued(), std::vector<std::string>{"ImagingTargetSelected 0, 3, " +
                                               std::to_string(series->SeriesCount) + ", \"\""});
}

TEST_F(ImagingMessagesTest, SweepsWaitForTheirFramesAtMostTheWaitPeriod) {
  camera_->CyclesPerSweep = 4;  // 4 frames of 2 ROIs: 8 values a sweep
  AqDescr_StimRun = {};
  AqDescr_StimRun.FileStimulation = seq_;
  AqDescr_StimRun.SweepNumber = 1;
  Roi_Photometry = RoiBuffer{};
  Params_Photometry().WaitPeriod = 30;
  ImagingSweepStart_Photometry();
  EXPECT_FALSE(ImagingSweepAcquired_Photometry(true));
  Roi_Photometry.Total = 8;
  EXPECT_FALSE(ImagingSweepAcquired_Photometry(true));
  EXPECT_TRUE(ImagingSweepAcquired_Photometry(false));
  Roi_Photometry.Processed = 8;
  EXPECT_TRUE(ImagingSweepAcquired_Photometry(true));
  // Frames that never come: the sweep ends after its stimulus and the wait period.
  Roi_Photometry = RoiBuffer{};
  Params_Photometry().WaitPeriod = 0;
  ImagingSweepStart_Photometry();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ImagingSweepAcquired_Photometry(true) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ImagingSweepAcquired_Photometry(true));

  // The series: complete with its last sweep's frames, never after a break.
  AqDescr_StimRun.SweepNumber = 3;
  Roi_Photometry.Processed = 23;
  EXPECT_FALSE(ImagingSeriesAcquired_Photometry());
  Roi_Photometry.Processed = 24;
  EXPECT_TRUE(ImagingSeriesAcquired_Photometry());
  State_StimBase.RunState = qm::kRunBreak;
  EXPECT_FALSE(ImagingSeriesAcquired_Photometry());
  State_StimBase.RunState = 0;
  // Without ROIs a series is complete with its sweeps.
  camera_->RoiCount = 0;
  Roi_Photometry.Processed = 0;
  EXPECT_TRUE(ImagingSeriesAcquired_Photometry());
  AqDescr_StimRun = {};
}

TEST_F(ImagingMessagesTest, TheDebugSimulationEchoesRoiValuesThroughTheApplication) {
  camera_->CyclesPerSweep = 4;
  camera_->SegmentsPerCycle = 2;
  DebugMode_Photometry = 3;
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group_, 1));
  SweepRecord* first = nullptr;
  SweepRecord* second = nullptr;
  ASSERT_TRUE(AddSweep_TreeTools(tree_.DataTree, series, first, 0));
  ASSERT_TRUE(AddSweep_TreeTools(tree_.DataTree, series, second, 0));
  first->SweepCount = 1;
  second->SweepCount = 2;
  // A reload simulates a changed ROI count (3 for a channel of 2) for every sweep; the values
  // are the debug pattern 0, 1, 2, ... as 4-byte reals.
  std::string values;
  for (int i = 0; i < 12; ++i) {
    const float v = float(i);
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    for (unsigned char c : b) values += char((c & 15) + 32), values += char((c >> 4) + 32);
  }
  const std::string order = std::endian::native == std::endian::little ? "1" : "0";
  const std::string head = "Echo ImagingSetSeriesROI 3," + std::to_string(series->SeriesCount);
  int32_t sent = 0;
  AddDebugData_Photometry(group_, series, first, seq_, true, sent);
  EXPECT_EQ(sent, 12);
  sent = 0;
  AddDebugData_Photometry(group_, series, second, seq_, true, sent);
  EXPECT_EQ(Queued(), (std::vector<std::string>{head + ",1,3,0,12," + order + ",96," + values,
                                                head + ",1,3,12,12," + order + ",96," + values}));
  // Nothing more is made for a sweep whose values are all out.
  AddDebugData_Photometry(group_, series, second, seq_, true, sent);
  EXPECT_EQ(Queued().size(), 2u);
  DebugMode_Photometry = 0;
}

}  // namespace
