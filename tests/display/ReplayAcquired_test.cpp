// A series recorded on the demo rig is shown sweep by sweep as it arrives, and replayed from
// the data file afterwards in the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmplTreeFile.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "DialogTestRig.h"
#include "Display.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "OnlineBase.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRun.h"
#include "ReplayRecordingRig.h"
#include "SweepRoadRig.h"
#include "TempBuffer.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

class ReplayAcquiredTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedSettings = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch, "ReplayAcquired.OR", true);
    SettingsRecord& s = Settings_Setup;
    s.OsciBackRGB = White_Graphics;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      s.TraceRGB[i] = RGBColor{65535, 0, 0};
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.DispGain[i] = 1;
      s.DispOffset[i] = 0;
    }
    s.GridMode = 0;
    s.MultiChannels = 0;
    s.Graph3D = 0;
    s.FixedXWidth = s.FixedYScale = s.AutoYScaling = false;
    s.OverlayTraces = s.OverlayPages = false;
    s.OverlayAll = false;
    s.OverlaySweeps = true;
    s.GrayBackTrace = false;
    base = rig.dir.file("series");
    qm::test::SetDataFile(base + ".dat");
    ASSERT_TRUE(qm::test::StartReplayRecording("ReplayPool.OR", pool, poolRoot));
  }
  void TearDown() override {
    qm::test::StopReplayRecording(pool);
    Settings_Setup = savedSettings;
    InitModule_Display();
  }

  // Three sweeps whose step rises by 0.2 V per sweep.
  StimulationRecord* Steps() { return qm::test::StepsStimulus(pool, poolRoot, 3, 0.2); }

  // The off-screen picture's pixels in the trace colour.
  static std::vector<bool> Picture() {
    std::vector<bool> p;
    GraphWindow w = GetOffScreenWindow_Display();
    for (int32_t v = w ? w->top : 0; w && v < w->bottom; ++v)
      for (int32_t h = w->left; h < w->right; ++h) {
        const auto c = w->window->pixel(h, v);
        p.push_back(c.red > 60000 && c.green < 2000 && c.blue < 2000);
      }
    return p;
  }
  static int32_t Count(const std::vector<bool>& p) {
    int32_t n = 0;
    for (bool b : p) n += b ? 1 : 0;
    return n;
  }

  qm::test::DialogTestRig rig;
  std::string base;
  std::vector<uint8_t> scratch;
  TreePtr pool = nullptr;
  void* poolRoot = nullptr;
  SettingsRecord savedSettings;
};

TEST_F(ReplayAcquiredTest, AcquiredSweepsOverlayAndReplayFromTheFileTheSameWay) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  ASSERT_TRUE(Initialize_TreeProcs());
  StimulationRecord* s = Steps();
  std::vector<int32_t> shown;  // drawn pixels after each acquired sweep
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  static std::vector<int32_t>* counts = nullptr;
  counts = &shown;
  qm::SweepRoad().DisplayOnlineSweep = [](void* g, void* se, void* sw, bool a) {
    const bool ok = DisplayOnlineSweep_TreeProcs(g, se, sw, a);
    counts->push_back(Count(Picture()));
    return ok;
  };
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed);
  ASSERT_EQ(shown.size(), 3u);
  // Each following sweep adds its own line to the first: overlaid, not erased.
  EXPECT_GT(shown[1], shown[0]);
  EXPECT_GT(shown[2], shown[1]);
  const std::vector<bool> acquired = Picture();

  // The series replayed from the file: the first sweep erases, the others overlay.
  TreeHandle& t = *State_StimBase.CurrTree;
  void* group = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  void* series = Get_Tree(group, Entries_Tree(group));
  ASSERT_EQ(Entries_Tree(series), 3);
  Wipe_Display();
  EXPECT_EQ(Count(Picture()), 0);
  NewSelection_TreeProcs(series, false);
  ASSERT_EQ(t.CurrLevel, SeriesLevel_Pulsed);
  EXPECT_TRUE(ShowAndAnalyze_TreeProcs(false, true));
  const std::vector<bool> replayed = Picture();
  EXPECT_EQ(State_Display.LastSeries, series);
  EXPECT_EQ(State_Display.LastSweep, Get_Tree(series, 3));
  // Every sweep's trace was read back whole from the file.
  for (int32_t i = 1; i <= 3; ++i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, i), 1));
    EXPECT_EQ(trace->FirstLoadedPoint, 0) << "sweep " << i;
    EXPECT_EQ(trace->LoadedPoints, trace->DataPoints) << "sweep " << i;
  }
  // The replayed picture is the acquired one, pixel for pixel: the three traces, not only grids.
  ASSERT_EQ(replayed.size(), acquired.size());
  int32_t differing = 0;
  for (size_t i = 0; i < acquired.size(); ++i) differing += acquired[i] != replayed[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Count(replayed), shown[2]);
}

}  // namespace
