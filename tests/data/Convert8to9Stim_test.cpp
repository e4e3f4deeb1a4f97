/*
 * Checks how ConvertStimRoot_12 turns version 8 stimulus sequences into current stimulations,
 * working on trees in memory. The fixture defines an old and a new tree; a test adds sequences and
 * segments to the old one, sets the fields it cares about, and calls Convert to fill the new one.
 * The results are then read by position: stimulations under the root, channels under a
 * stimulation, segments under a channel. A test that converts several times must define the new
 * tree afresh each time.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Buffer.h"
#include "Convert8to9.h"
#include "PgfPool.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "Tree.h"

namespace {

// An old stimulus tree with one sequence, converted on demand into a current tree.
class Convert8to9StimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some tests change the global settings, so they are saved here and put back in TearDown.
    savedSettings = Settings_Setup;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimFileV8();
    InitModule_StimBase();
    oldTree = Define_Tree("OldStimBuf.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                          FileToRam_StimFileV8, RamToFile_StimFileV8, nullptr);
    newTree = Define_Tree("StimConv.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                          FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(oldTree, nullptr);
    ASSERT_NE(newTree, nullptr);
    oldRoot = Create_Tree(oldTree, nullptr);
    q = AddSequence("IV");
  }
  void TearDown() override {
    Shutdown_Tree(oldTree);
    Shutdown_Tree(newTree);
    Settings_Setup = savedSettings;
  }
  StimV8SequenceRecord* AddSequence(const char* name) {
    auto* s = static_cast<StimV8SequenceRecord*>(Create_Tree(oldTree, oldRoot));
    // Text2 becomes the stimulation's EntryName and Text1 its EntryText. The copy stops at 13
    // characters, and a name that long would get no terminator, so names here must stay shorter.
    std::strncpy(s->Text2, name, 13);
    std::strncpy(s->Text1, "text", 13);
    s->SampleInterval = 1e-4;
    s->NumberSweeps = 3;
    s->AdChannelCount = 1;
    s->AdChannel1 = 0;
    s->DaChannel = 0;
    return s;
  }
  StimV8SegmentRecord* AddSegment(StimV8SequenceRecord* s, uint8_t cls, double v, double d) {
    auto* g = static_cast<StimV8SegmentRecord*>(Create_Tree(oldTree, s));
    g->Class = cls;
    g->Voltage = v;
    g->Duration = d;
    // A factor of 1 leaves its value unscaled, so a segment has no logarithmic step unless a test
    // sets one.
    g->VoltageFactor = g->DurationFactor = 1.0;
    return g;
  }
  StimulationRecord* Convert(int32_t k = 1) {
    // Each call converts the whole old root again, so a test that needs a second stimulation takes
    // it from newRoot with Get_Tree instead of calling this twice.
    EXPECT_TRUE(ConvertStimRoot_12(oldRoot, newTree, newRoot));
    return static_cast<StimulationRecord*>(Get_Tree(newRoot, k));
  }
  static StimChannelRecord* Ch(StimulationRecord* t, int32_t c) {
    // Children are numbered from 1, for channels here and for segments in Seg.
    return static_cast<StimChannelRecord*>(Get_Tree(t, c));
  }
  static StimSegmentRecord* Seg(StimChannelRecord* c, int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(c, k));
  }
  TreePtr oldTree = nullptr, newTree = nullptr;
  void* oldRoot = nullptr;
  void* newRoot = nullptr;
  StimV8SequenceRecord* q = nullptr;
  SettingsRecord savedSettings{};
};

TEST_F(Convert8to9StimTest, SequencesKeepTheirOrderAndSettings) {
  AddSegment(q, 0, -0.08, 0.01);
  q->NumberLeaks = 4;
  q->AdUnit1[0] = '\0';
  auto* second = AddSequence("Ramp");
  AddSegment(second, 1, 0.05, 0.02);
  // A trigger also marks where the data start: segment 1 at 0.002 s is carried over even though
  // its output leads nowhere. The sequence without triggers gets segment 0.
  second->TriggerCount = 1;
  second->Triggers[0].Segment = 1;
  second->Triggers[0].Time = 0.002;
  second->Triggers[0].DaBitsLow = 20;  // no output: only the data start is kept

  StimulationRecord* t1 = Convert(1);
  auto* t2 = static_cast<StimulationRecord*>(Get_Tree(newRoot, 2));
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  EXPECT_STREQ(t1->EntryName, "IV");
  EXPECT_STREQ(t1->EntryText, "text");
  EXPECT_STREQ(t2->EntryName, "Ramp");
  EXPECT_EQ(t1->NumberSweeps, 3);
  EXPECT_EQ(t1->DataStartSegment, 0);
  EXPECT_EQ(t2->DataStartSegment, 1);
  EXPECT_DOUBLE_EQ(t2->DataStartTime, 0.002);
  EXPECT_EQ(Entries_Tree(t2), 1);  // no trigger channel for an unknown output
  StimChannelRecord* c = Ch(t1, 1);
  EXPECT_STREQ(c->AdcUnit, "A");
  EXPECT_TRUE(c->LeakOn);
  EXPECT_EQ(c->LeakStoreMode, 1);
  // Nothing in this segment steps from sweep to sweep, so the channel counts as fixed.
  EXPECT_TRUE(c->ChannelIsFixed);
  EXPECT_DOUBLE_EQ(Seg(c, 1)->Voltage, -0.08);
  EXPECT_EQ(Seg(Ch(t2, 1), 1)->Class, SegmentClass::Ramp);
}

TEST_F(Convert8to9StimTest, IncrementModesTurnLogarithmicOnlyWhereTheFactorApplies) {
  struct Case {
    uint8_t mode;
    bool log;
    double vFactor, tFactor;
    IncrementMode v, t;
  };
  // The old form has one mode and one logarithmic flag for both voltage and duration. A side turns
  // logarithmic if the flag is set and its own factor differs from 1: in the first case the
  // duration has 1.5 and changes, while the voltage has 1 and keeps the plain mode. Without the
  // flag a factor of 2 changes nothing, and the unknown mode 9 becomes Increase.
  const Case cases[] = {
      {2, true, 1.0, 1.5, IncrementMode::InterleavedIncrease, IncrementMode::LogInterleavedIncrease},
      {1, true, 2.0, 1.0, IncrementMode::LogDecrease, IncrementMode::Decrease},
      {4, false, 2.0, 2.0, IncrementMode::Alternate, IncrementMode::Alternate},
      {0, true, 2.0, 1.0, IncrementMode::LogIncrease, IncrementMode::Increase},
      {9, false, 1.0, 1.0, IncrementMode::Increase, IncrementMode::Increase},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    // Starting from an empty new tree makes this case's stimulation the first one, which is the
    // one Convert returns.
    Shutdown_Tree(newTree);
    newTree = Define_Tree("StimConv.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                          FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    // Going from the last segment down keeps the remaining indexes valid while segments are
    // deleted. On the first pass there are none and the loop does nothing.
    for (int32_t i = Entries_Tree(q); i >= 1; --i) {
      void* g = Get_Tree(q, i);
      Delete_Tree(oldTree, g);
    }
    q->IncrementMode = k.mode;
    q->FactorForm = k.log;
    StimV8SegmentRecord* g = AddSegment(q, 0, 0.01, 0.02);
    g->VoltageFactor = k.vFactor;
    g->DurationFactor = k.tFactor;
    StimSegmentRecord* n = Seg(Ch(Convert(), 1), 1);
    EXPECT_EQ(n->VIncMode, k.v);
    EXPECT_EQ(n->TIncMode, k.t);
  }
}

TEST_F(Convert8to9StimTest, SecondChannelFollowsTheTimingOfTheFirst) {
  q->AdChannelCount = 2;
  q->AdChannel2 = 9;  // beyond the inputs: the configured second input
  Settings_Setup.VoltageIn = 3;
  StimV8SegmentRecord* a = AddSegment(q, 2, -0.07, 0.005);  // conditioning, not stored
  a->DurationIncrement = 0.001;
  AddSegment(q, 1, 0.04, 0.03);
  AddSegment(q, 3, 0.0, 0.2);  // continuous
  StimulationRecord* t = Convert();
  ASSERT_EQ(Entries_Tree(t), 2);
  StimChannelRecord* c1 = Ch(t, 1);
  StimChannelRecord* c2 = Ch(t, 2);
  EXPECT_EQ(c2->AdcMode, 1);
  EXPECT_EQ(c2->AdcChannel, 3);
  // The second channel records an input but drives no output.
  EXPECT_EQ(c2->DacMode, 0);
  ASSERT_EQ(Entries_Tree(c2), 3);
  // With no output to shape, the ramp in segment 2 becomes constant at 0 here; the continuous
  // segment keeps its class because that concerns timing.
  const SegmentClass classes[] = {SegmentClass::Constant, SegmentClass::Constant,
                                  SegmentClass::Continuous};
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(Seg(c2, k)->Duration, Seg(c1, k)->Duration);
    EXPECT_DOUBLE_EQ(Seg(c2, k)->DeltaTIncrement, Seg(c1, k)->DeltaTIncrement);
    EXPECT_EQ(Seg(c2, k)->Voltage, 0.0);
    EXPECT_EQ(Seg(c2, k)->Class, classes[k - 1]);
  }
  // Whether a segment is stored follows the first channel too, so the conditioning segment is left
  // out of both.
  EXPECT_EQ(Seg(c1, 1)->Storage, SegmentStorage::NotStored);
  EXPECT_EQ(Seg(c2, 1)->Storage, SegmentStorage::NotStored);
  EXPECT_EQ(Seg(c2, 2)->Storage, SegmentStorage::Stored);
  EXPECT_FALSE(c1->ChannelIsFixed);  // the first segment's duration steps
}

TEST_F(Convert8to9StimTest, TriggerOutputsBecomeTriggerChannels) {
  struct Case {
    uint16_t output;
    uint8_t mode;
    int16_t channel, value;
  };
  Settings_Setup.TestTrigMode = 3;
  Settings_Setup.TestTrigChannel = 0;
  Settings_Setup.TestTrigBit = 7;
  // Each case is old output, then expected mode, channel and bit. Output 2 keeps its number as a
  // channel in mode 1. Outputs 5, 8 and 12 become bits 0, 3 and 7 in mode 3, the output less 5.
  // Output 16 gives the mode, channel and bit set in the test trigger settings above.
  const Case cases[] = {{8, 3, 0, 3}, {5, 3, 0, 0}, {12, 3, 0, 7},
                        {2, 1, 2, 0}, {16, 3, 0, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.output);
    Shutdown_Tree(newTree);
    newTree = Define_Tree("StimConv.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                          FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    // The old sequence lives through all the cases, so its two segments are added once.
    if (Entries_Tree(q) == 0) {
      AddSegment(q, 0, -0.07, 0.01);
      AddSegment(q, 0, 0.02, 0.05);
    }
    q->TriggerCount = 1;
    q->Triggers[0].Segment = 2;
    q->Triggers[0].Time = 0.003;
    q->Triggers[0].Duration = 0.001;
    q->Triggers[0].Amplitude = 5.0;
    q->Triggers[0].DaBitsLow = k.output;
    StimulationRecord* t = Convert();
    ASSERT_EQ(Entries_Tree(t), 2);
    StimChannelRecord* c = Ch(t, 2);
    EXPECT_EQ(c->DacMode, k.mode);
    EXPECT_EQ(c->DacChannel, k.channel);
    EXPECT_EQ(c->DigitalBit, k.value);
    EXPECT_EQ(c->AdcMode, 0);
    EXPECT_TRUE(c->OwnSegTime);
    // The trigger is rebuilt as three segments: a wait, the pulse, and a return to 0.
    ASSERT_EQ(Entries_Tree(c), 3);
    // The wait runs from the start of the sweep, so it is the whole first segment plus the
    // trigger's time within the second: 0.01 + 0.003 = 0.013.
    EXPECT_NEAR(Seg(c, 1)->Duration, 0.01 + 0.003, 1e-12);
    EXPECT_DOUBLE_EQ(Seg(c, 2)->Duration, 0.001);
    EXPECT_DOUBLE_EQ(Seg(c, 2)->Voltage, 5.0);
    // The closing segment lasts one sample interval, the 1e-4 set in AddSequence.
    EXPECT_DOUBLE_EQ(Seg(c, 3)->Duration, 1e-4);
    EXPECT_EQ(Seg(c, 3)->Voltage, 0.0);
  }
}

TEST_F(Convert8to9StimTest, FirstTriggerSharesTheSecondInputsChannelAndAThirdIsDropped) {
  q->AdChannelCount = 2;
  // This input exists, so it is kept and not replaced from the settings.
  q->AdChannel2 = 1;
  AddSegment(q, 0, -0.07, 0.01);
  AddSegment(q, 0, 0.02, 0.05);
  q->TriggerCount = 3;
  for (int i = 0; i < 3; ++i) {
    q->Triggers[i].Segment = 1;
    q->Triggers[i].Duration = 0.001;
    // Outputs 1, 2 and 3 tell the triggers apart, so the channel numbers below show which trigger
    // landed where.
    q->Triggers[i].DaBitsLow = uint16_t(i + 1);
  }
  StimulationRecord* t = Convert();
  ASSERT_EQ(Entries_Tree(t), 3);
  StimChannelRecord* c2 = Ch(t, 2);
  EXPECT_EQ(c2->AdcMode, 1);
  EXPECT_EQ(c2->AdcChannel, 1);
  // The same channel now records the second input and drives the first trigger, so the second
  // trigger takes channel 3 and nothing is left for the third.
  EXPECT_EQ(c2->DacMode, 1);
  EXPECT_EQ(c2->DacChannel, 1);
  EXPECT_EQ(Entries_Tree(c2), 3);  // the copied segments gave way to the trigger's
  EXPECT_EQ(Ch(t, 3)->DacChannel, 2);
}

}  // namespace
