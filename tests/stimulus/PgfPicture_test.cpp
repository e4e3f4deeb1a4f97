/*
 * Draws a small known stimulus into a 300 x 100 test window and checks the scaling and the pixels
 * it leaves. The fixture builds a root, a stimulation, a channel and three segments with the
 * pool's default fillers, then overrides the fields that shape the curve. A test changes a field
 * or a global, draws, and reads the result back from the window. Settings, stimulus state and
 * program kind are globals, so SetUp copies them before changing anything and TearDown puts them
 * back.
 */
#include "PgfPicture.h"

#include <gtest/gtest.h>

#include "EncodeUt.h"
#include "GraphTestWindow.h"
#include "PgfPool.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Tree.h"

namespace {

namespace qp = qm::platform;

// Components run to 65535, so white fails on green and blue, while a slightly impure red still
// counts.
bool IsRed(qp::Color16 c) { return c.red > 60000 && c.green < 2000 && c.blue < 2000; }

// One stimulation of one analog channel with three constant segments of 10 ms.
class PgfPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    savedKind = ProgramKind_StimBase;
    InitSettings_SetupProcs(false);
    InitModule_EncodeUt();
    InitModule_StimFile();
    State_StimBase = StateRecord{};
    State_StimBase.MaxSamplePoints = 500000;
    State_StimBase.MaxOutVolts = 10;
    Settings_Setup.PgfGridMode = 3;  // no labels: the picture is the stimulus alone
    tree = Define_Tree("PgfPictureTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    void* root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
    s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    FillDefaultStimulation_PgfPool(s, "Test");
    s->NumberSweeps = 1;
    c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
    FillDefaultChannel_PgfPool(c);
    c->DacMode = 1;
    c->StimToDacID = 0;
    c->Holding = 0;
    for (int i = 0; i < 3; ++i) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
      // The filler can derive a duration from the sample interval of s, so the fixed values must
      // follow it. Three times 0.01 s gives the 0.03 s that the time-axis checks rely on.
      FillDefaultStimSegment_PgfPool(s, g);
      g->Class = SegmentClass::Constant;
      g->Storage = SegmentStorage::Stored;
      g->Duration = 0.01;
      g->Voltage = 0.2;
      g->VoltageSource = 0;
      g->DurationSource = 0;
      g->DeltaVIncrement = 0;
      g->DeltaTIncrement = 0;
      g->DeltaVFactor = 1;
      g->DeltaTFactor = 1;
    }
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    ProgramKind_StimBase = savedKind;
  }
  // Get_Tree counts children from 1, so i runs from 1 to 3.
  StimSegmentRecord* Seg(int i) { return static_cast<StimSegmentRecord*>(Get_Tree(c, i)); }
  // The loop limits repeat the size given to window below; change them together, or part of the
  // picture goes uncounted.
  int32_t RedPixels() {
    int32_t n = 0;
    for (int32_t v = 0; v < 100; ++v)
      for (int32_t h = 0; h < 300; ++h) n += IsRed(window.port->pixel(h, v)) ? 1 : 0;
    return n;
  }
  void Scaling(double& x0, double& y0, double& x1, double& y1) {
    GetScaling_Graphics(window.root, x0, y0, x1, y1);
  }

  qm::test::GraphTestWindow window{300, 100};
  TreePtr tree = nullptr;
  StimulationRecord* s = nullptr;
  StimChannelRecord* c = nullptr;
  SettingsRecord savedSettings{};
  StateRecord savedState{};
  ProgramKind savedKind = 0;
};

TEST_F(PgfPictureTest, AChannelWithoutDaSideSaysSo) {
  c->DacMode = 0;
  DrawChannel_PgfPicture(s, c, window.root, false, false);
  double x0, y0, x1, y1;
  Scaling(x0, y0, x1, y1);
  EXPECT_DOUBLE_EQ(x1, 1);
  EXPECT_DOUBLE_EQ(y1, 1);
  // The text stands at the middle left of the window.
  EXPECT_GT(window.CountNot(qp::Color16{65535, 65535, 65535}, 30, 20, 200, 60), 0);
  EXPECT_EQ(window.CountNot(qp::Color16{65535, 65535, 65535}, 200, 0, 300, 100), 0);
  DrawStimulation_PgfPicture(s, c, window.root, false, false);
  EXPECT_GT(window.CountNot(qp::Color16{65535, 65535, 65535}, 30, 20, 200, 60), 0);
}

TEST_F(PgfPictureTest, AFlatStimulusGetsAMinimalRangeWithMargins) {
  DrawChannel_PgfPicture(s, c, window.root, false, false);
  double x0, y0, x1, y1;
  Scaling(x0, y0, x1, y1);
  // Levels 0 (holding) .. 0.2; then a flat one at the holding level.
  EXPECT_NEAR(y1 - y0, 0.2 * 1.06, 1e-9);
  for (int i = 1; i <= 3; ++i) Seg(i)->Voltage = 0;
  DrawChannel_PgfPicture(s, c, window.root, false, false);
  Scaling(x0, y0, x1, y1);
  // With all levels at 0 the range is stretched to 0 .. 0.001 before 3% is added on each side:
  // -0.00003 to 0.00103. Time, 0 to 0.03 s, gets the same margin: -0.0009 to 0.0309.
  EXPECT_NEAR(y0, -0.03 * 0.001, 1e-12);
  EXPECT_NEAR(y1, 0.001 + 0.03 * 0.001, 1e-12);
  EXPECT_NEAR(x1, 1.03 * 0.03, 1e-9);
  EXPECT_NEAR(x0, -0.03 * 0.03, 1e-9);
}

TEST_F(PgfPictureTest, PotentialTicksWidenTheRangeInProgramKind0) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  c->StimToDacID = StimScaleBit_Stim;
  for (int i = 1; i <= 3; ++i) Seg(i)->Voltage = 0.01;
  DrawChannel_PgfPicture(s, c, window.root, false, false);
  double x0, y0, x1, y1;
  Scaling(x0, y0, x1, y1);
  // The levels alone span 0 to 0.01; the ticks widen that to -0.05 .. 0.05, and 3% of this 0.1 is
  // the 0.003.
  EXPECT_NEAR(y0, -0.05 - 0.003, 1e-9);
  EXPECT_NEAR(y1, 0.05 + 0.003, 1e-9);
}

TEST_F(PgfPictureTest, TheDaRangeIsMarkedRedOnlyInPoolMode) {
  State_StimBase.MaxOutVolts = 0.1;  // the 0.2 V segments exceed it
  DrawChannel_PgfPicture(s, c, window.root, false, false);
  EXPECT_GT(RedPixels(), 0);
  // The segments still exceed the limit, so a count of zero also shows that the first drawing's
  // red is gone.
  State_StimBase.ShowReplaySeq = true;
  DrawChannel_PgfPicture(s, c, window.root, false, false);
  EXPECT_EQ(RedPixels(), 0);
}

TEST_F(PgfPictureTest, AnUnstoredFirstSegmentTakesNoTime) {
  Seg(1)->Storage = SegmentStorage::NotStored;
  Seg(1)->Voltage = -0.5;
  DrawChannel_PgfPicture(s, c, window.root, false, false);
  double x0, y0, x1, y1;
  Scaling(x0, y0, x1, y1);
  EXPECT_NEAR(x1, 1.03 * 0.02, 1e-9);  // two stored segments
  // No red cut line at x = 0.
  EXPECT_EQ(RedPixels(), 0);
}

}  // namespace
