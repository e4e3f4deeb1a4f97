#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

class PgfPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    State_StimBase = StateRecord{};
    State_StimBase.MaxSamplePoints = 500000;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::platform::SetScriptedResponses(true);
    tree = Define_Tree("PgfPoolTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    ProgramKind_StimBase = savedKind;
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
  }
  TreePtr tree = nullptr;
  void* root = nullptr;
  ProgramKind savedKind = 0;
};

TEST_F(PgfPoolTest, TheDefaultSequenceHasOneChannelAndThreeStoredTenMillisecondSegments) {
  StimulationRecord* s = GenDefStimulus_PgfPool(tree, root, "Test");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->EntryName, "Test");
  EXPECT_EQ(s->NumberSweeps, 1);
  EXPECT_EQ(s->NumberLeaks, 4);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 5e-5);
  EXPECT_DOUBLE_EQ(s->LeakDelay, 0.01);
  EXPECT_TRUE(s->NoStartWait);
  EXPECT_TRUE(s->Valid);
  ASSERT_EQ(Entries_Tree(s), 1);
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  // Kind 3: no configured default channels and no StimScale.
  EXPECT_EQ(c->StimToDacID, 0);
  EXPECT_EQ(c->DacChannel, 0);
  EXPECT_EQ(c->AdcChannel, 0);
  EXPECT_EQ(c->DacMode, 1);
  EXPECT_EQ(c->AdcMode, 1);
  EXPECT_TRUE(c->Write);
  EXPECT_EQ(c->LinkChannel, 1);
  EXPECT_EQ(c->CompressionFactor, 1);
  EXPECT_DOUBLE_EQ(c->LeakHold, -0.12);
  EXPECT_DOUBLE_EQ(c->LeakSize, 0.25);
  EXPECT_STREQ(c->DacUnit, "V");
  EXPECT_STREQ(c->AdcUnit, "A");
  EXPECT_TRUE(c->ChannelIsFixed);
  ASSERT_EQ(Entries_Tree(c), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, i));
    EXPECT_EQ(g->Class, SegmentClass::Constant);
    EXPECT_EQ(g->Storage, SegmentStorage::Stored);
    EXPECT_DOUBLE_EQ(g->Duration, 0.01);
    EXPECT_EQ(g->Voltage, 0.0);
    EXPECT_EQ(g->TIncMode, IncrementMode::LogIncrease);
    EXPECT_EQ(g->DeltaTFactor, 1.0);
    EXPECT_EQ(g->DeltaTIncrement, 0.0);
    EXPECT_EQ(g->DeltaVFactor, 1.0);
  }
}

TEST_F(PgfPoolTest, PatchClampKindTakesTheConfiguredChannelsAndStimScale) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  const SettingsRecord saved = Settings_Setup;
  Settings_Setup.HoldOut = 2;
  Settings_Setup.CurrentIn = 3;
  StimChannelRecord c;
  FillDefaultChannel_PgfPool(&c);
  Settings_Setup = saved;
  EXPECT_EQ(c.DacChannel, 2);
  EXPECT_EQ(c.AdcChannel, 3);
  EXPECT_EQ(c.StimToDacID, StimScaleBit_Stim);
}

TEST_F(PgfPoolTest, ASegmentIsTwoSampleIntervalsOnlyWhenThatExceedsTenMilliseconds) {
  struct Case {
    double interval, duration;
  } cases[] = {{10e-3, 20e-3}, {5e-3, 10e-3}, {5.001e-3, 10.002e-3}, {50e-6, 10e-3}};
  StimulationRecord s;
  for (const Case& k : cases) {
    FillDefaultStimulation_PgfPool(&s, "x");
    s.SampleInterval = k.interval;
    StimSegmentRecord g;
    FillDefaultStimSegment_PgfPool(&s, &g);
    EXPECT_DOUBLE_EQ(g.Duration, k.duration) << k.interval;
  }
  StimSegmentRecord g;
  FillDefaultStimSegment_PgfPool(nullptr, &g);
  EXPECT_DOUBLE_EQ(g.Duration, 10e-3);
  // Nil records are left alone.
  FillDefaultStimSegment_PgfPool(&s, nullptr);
  FillDefaultChannel_PgfPool(nullptr);
  FillDefaultStimulation_PgfPool(nullptr, "x");
  FillDefaultRoot_PgfPool(nullptr);
}

TEST_F(PgfPoolTest, ALongNameIsCutTo31Characters) {
  StimulationRecord s;
  FillDefaultStimulation_PgfPool(&s, std::string(40, 'n').c_str());
  EXPECT_EQ(std::strlen(s.EntryName), 31u);
}

}  // namespace
