/*
 * Builds a small stimulation sequence in a tree, spoils or varies a few of its fields, runs the
 * sequence checks on it and compares the verdict, the message text and the records afterwards. The
 * fixture creates a fresh default sequence for each test, and its helpers reach channels and
 * segments by index. The checks report through a boolean and a shared message buffer, and may also
 * correct the records in place, so many tests read fields back after the call. Limits, hooks and
 * settings are module globals, so a value changed for one test has to be put back before the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "ITCBase.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

// The records belong to the tree, and the fixture keeps bare pointers into it. Channels and
// segments are fetched again by index because a check may add or remove them.
class CheckStimTest : public ::testing::Test {
 public:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    // Four outputs and eight inputs make DA 4 and AD 8 the first numbers past the interface,
    // counted from 0. The tests of illegal channels rest on these two values.
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    MinSamplingTime_ITCBase = 5e-6;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    // Lets a test queue the answer to a question with ScriptChoiceAnswer before an interactive
    // check asks it.
    qm::platform::SetScriptedResponses(true);
    tree = Define_Tree("CheckStimTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    // A fatal failure here makes the framework skip the test body, so no test goes on to use a
    // null tree.
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
    s = GenDefStimulus_PgfPool(tree, root, "Test");
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    ProgramKind_StimBase = savedKind;
    NearestInterval_CheckStim = saveNearest;
    // Clears the sample limit, amplifier kind and output range that single tests set, so they
    // don't reach the next test.
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
  }
  // Indices count from 1. Get_Tree gives null past the last child, so a test that isn't sure of
  // the count has to check it before using the result.
  StimChannelRecord* Channel(int32_t i) { return static_cast<StimChannelRecord*>(Get_Tree(s, i)); }
  StimSegmentRecord* Segment(int32_t c, int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Channel(c), k));
  }
  // The new channel has no segments yet, and a channel without segments is refused. It also starts
  // on the DA channel that the default first channel uses, so a caller that wants a valid sequence
  // must change DacChannel or switch the DA side off.
  StimChannelRecord* AddChannel() {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
    FillDefaultChannel_PgfPool(c);
    return c;
  }
  void AddSegments(StimChannelRecord* c, int n) {
    for (int i = 0; i < n; ++i)
      FillDefaultStimSegment_PgfPool(s, static_cast<StimSegmentRecord*>(Create_Tree(tree, c)));
  }
  // Gives the verdict alone; the reason is in ErrorMessage_CheckStim. Even with both flags off the
  // check can rewrite records: it sets levels of digital channels, matches segment counts and
  // drops an empty trailing channel.
  bool Check(bool interactive = false, bool repair = false) {
    bool warn = true;
    return Check_CheckStim(tree, s, warn, interactive, repair);
  }
  // Looks for the text anywhere within a line, among the lines gathered since SetUp cleared the
  // list.
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  TreePtr tree = nullptr;
  void* root = nullptr;
  StimulationRecord* s = nullptr;
  ProgramKind savedKind = 0;
  // Taken when the fixture is constructed, thus before a test body can replace the hook, and put
  // back by TearDown.
  NearestIntervalProc saveNearest = NearestInterval_CheckStim;
};

// Valid in the record must follow the verdict both ways. The second channel gets its own AD
// channel, so the shared DA is the fault that gets reported.
TEST_F(CheckStimTest, TheDefaultSequencePassesAndASecondClaimOfItsDacIsRefused) {
  EXPECT_TRUE(Check());
  EXPECT_TRUE(s->Valid);
  StimChannelRecord* c2 = AddChannel();
  c2->AdcChannel = 1;
  AddSegments(c2, 3);
  EXPECT_FALSE(Check());
  EXPECT_FALSE(s->Valid);
  EXPECT_STREQ(ErrorMessage_CheckStim,
               "Error in sequence \"Test\", channel-2: DAC is already used.");
  // DA channels 10 and 13 are accepted although the interface has four.
  c2->DacChannel = 10;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  // 4 is refused although 10 passed just before: the rule is not a plain upper bound on the
  // channel number.
  c2->DacChannel = 4;
  EXPECT_FALSE(Check());
  EXPECT_STREQ(ErrorMessage_CheckStim, "Error in sequence \"Test\", channel-2: Illegal DAC.");
}

// Each row breaks one field of the default sequence. Zero sweeps is refused with the text for a
// negative number, and link 2 fails because the sequence has a single channel.
TEST_F(CheckStimTest, RefusalsNameTheirFault) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because these lambdas capture nothing; they reach the
    // sequence through the fixture passed in.
    void (*change)(CheckStimTest&);
    const char* message;
  } cases[] = {
      {"virtual DA", [](CheckStimTest& t) { t.Channel(1)->DacMode = 4; },
       "Error in sequence \"Test\", channel-1: illegal DAC assignment."},
      {"no sweeps", [](CheckStimTest& t) { t.s->NumberSweeps = 0; },
       "Error in sequence \"Test\": Negative number of sweeps."},
      {"AD channel", [](CheckStimTest& t) { t.Channel(1)->AdcChannel = 8; },
       "Error in sequence \"Test\", channel-1: Illegal ADC."},
      {"link", [](CheckStimTest& t) { t.Channel(1)->LinkChannel = 2; },
       "Error in sequence \"Test\", channel-1: LINK channel does not exist."},
      {"holding", [](CheckStimTest& t) { t.Channel(1)->Holding = 11; },
       "Error in sequence \"Test\", channel-1: Holding Voltage too large, maximum is:+ "},
      {"continuous not last",
       [](CheckStimTest& t) { t.Segment(1, 1)->Class = SegmentClass::Continuous; },
       "Error in sequence \"Test\", channel-1: Only last segment can be continuous."},
  };
  for (const Case& k : cases) {
    // Every row starts from a new default sequence, so the change of one row can't cause the
    // refusal of the next.
    SetUp();
    k.change(*this);
    EXPECT_FALSE(Check()) << k.what;
    // rfind with position 0 matches at the start of the string only. The row therefore gives a
    // prefix, and the holding message may go on with its number.
    EXPECT_EQ(std::string(ErrorMessage_CheckStim).rfind(k.message, 0), 0u)
        << k.what << ": " << ErrorMessage_CheckStim;
    TearDown();
  }
}

TEST_F(CheckStimTest, TheSettingsSwitchSkipsThePointLimitsButNotTheSegmentLimit) {
  // TearDown does not restore the settings, so this test does it itself. The checks in between are
  // EXPECTs, which carry on after a failure and so still reach the restoring line.
  const SettingsRecord saved = Settings_Setup;
  State_StimBase.MaxSamplePoints = 500000;
  Segment(1, 2)->Duration = 1e5;  // 2e9 samples at the default 50 us
  EXPECT_FALSE(Check());
  EXPECT_NE(std::string(ErrorMessage_CheckStim).find("Too many sample points:"),
            std::string::npos) << ErrorMessage_CheckStim;
  Settings_Setup.SkipTimeRangeCheck = true;
  // With the point limits skipped, the segment limit still refuses. 1e9 intervals of 50 us are
  // 50000 s, which is 13 h 53 min 20 s.
  EXPECT_FALSE(Check());
  // The longest segment, 1e9 intervals, also as the clock would show it.
  EXPECT_NE(std::string(ErrorMessage_CheckStim).find("s  (13:53:20)"), std::string::npos)
      << ErrorMessage_CheckStim;
  Settings_Setup = saved;
}

TEST_F(CheckStimTest, EmptySequencesAndChannelsAreRefused) {
  void* seg = Get_Tree(Channel(1), 1);
  // Index 1 is fetched anew after each deletion, as the next segment moves up to it; the loop ends
  // when no child is left.
  while (seg) {
    Delete_Tree(tree, seg);
    seg = Get_Tree(Channel(1), 1);
  }
  EXPECT_FALSE(Check());
  EXPECT_STREQ(ErrorMessage_CheckStim,
               "Error in sequence \"Test\", channel-1: A channel must have at least 1 segment.");
  void* ch = Channel(1);
  Delete_Tree(tree, ch);
  EXPECT_FALSE(Check());
  EXPECT_STREQ(ErrorMessage_CheckStim,
               "Error in sequence \"Test\": A Sequence must have at least 1 Channel.");
  // Calls the check directly because Check() passes the fixture's own sequence. A null sequence
  // must be refused, not read.
  bool warn = true;
  EXPECT_FALSE(Check_CheckStim(tree, nullptr, warn, false, false));
}

TEST_F(CheckStimTest, ThirtyTwoTracesPassAndThirtyThreeFail) {
  StimChannelRecord* c = Channel(1);
  c->LeakStoreMode = 2;  // the trace, its leak trace and every leak stored: 2 + leaks
  c->Write = true;
  // 30 leaks give 2 + 30 = 32 traces, exactly the maximum; one leak more gives 33.
  s->NumberLeaks = 30;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  s->NumberLeaks = 31;
  EXPECT_FALSE(Check());
  const std::string m = ErrorMessage_CheckStim;
  EXPECT_NE(m.find("Too many Traces:   required: 33"), std::string::npos) << m;
  // The last 15 characters include the three leading spaces, so the limit must end the message.
  // The message must be at least that long for substr to work.
  EXPECT_EQ(m.substr(m.size() - 15), "   maximum:  32");
}

TEST_F(CheckStimTest, TheDigitalFilterAllowsCompressionUpTo249) {
  // The limit of 249 is tested in compression mode 4, at the last factor allowed and the first one
  // refused.
  Channel(1)->CompressionMode = 4;
  Channel(1)->CompressionFactor = 249;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  Channel(1)->CompressionFactor = 250;
  EXPECT_FALSE(Check());
  EXPECT_STREQ(ErrorMessage_CheckStim,
               "Error in sequence \"Test\", channel-1: Compression Factor must be <= 249 when "
               "using the digital filter.");
}

TEST_F(CheckStimTest, TheShortestIntervalHasATolerance) {
  MinSamplingTime_ITCBase = 50e-6;
  // With a minimum of 50 us, an interval short by one part in 100000 (49.9995 us) passes, and one
  // short by two parts (49.999 us) does not.
  s->SampleInterval = 50e-6 * (1 - 0.00001);
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  s->SampleInterval = 50e-6 * (1 - 0.00002);
  EXPECT_FALSE(Check());
  // The opening, Error in sequence "Test": and a space, is 26 characters long. Finding the text at
  // 26 shows that the message names the sequence and no channel.
  EXPECT_EQ(std::string(ErrorMessage_CheckStim).find("Sample interval too short"), 26u)
      << ErrorMessage_CheckStim;
  // "Set Min." repairs it and skips the sweep-count tests.
  s->NumberSweeps = 0;
  // The answer has to be queued before the check that asks. The verdict of that check is not
  // looked at, only the repaired interval and the message.
  qm::ScriptChoiceAnswer(1);
  Check(true);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 50e-6);
  EXPECT_EQ(std::string(ErrorMessage_CheckStim).find("Negative number of sweeps"),
            std::string::npos);
}

TEST_F(CheckStimTest, ADigitalBitChannelGetsUnitLevelsWithoutIncrements) {
  StimChannelRecord* c = Channel(1);
  // In this mode a level keeps its sign and becomes 1 or -1: 0.3 turns into 1 and -0.2 into -1.
  // The increment and the holding go to 0 and the ramp becomes constant, all without asking for a
  // repair.
  c->DacMode = 3;
  c->DacChannel = 2;
  c->Holding = 0.5;
  Segment(1, 1)->Voltage = 0.3;
  Segment(1, 1)->DeltaVIncrement = 0.1;
  Segment(1, 2)->Voltage = -0.2;
  Segment(1, 3)->Class = SegmentClass::Ramp;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  EXPECT_EQ(Segment(1, 1)->Voltage, 1.0);
  EXPECT_EQ(Segment(1, 1)->DeltaVIncrement, 0.0);
  EXPECT_EQ(Segment(1, 2)->Voltage, -1.0);
  EXPECT_EQ(Segment(1, 3)->Class, SegmentClass::Constant);
  EXPECT_EQ(c->Holding, 0.0);
}

TEST_F(CheckStimTest, DurationsOffTheSampleGridAreFaultyAndChangedOnRequest) {
  s->SampleInterval = 100e-6;
  void* third = Get_Tree(Channel(1), 3);
  Delete_Tree(tree, third);
  // 10.06 ms is 100.6 intervals of 100 us. Two of these last 201.2 intervals, nearest to 201,
  // while each rounded by itself gives 101 and together 202. On request each is set to 101
  // intervals, 10.1 ms.
  Segment(1, 1)->Duration = 10.06e-3;
  Segment(1, 2)->Duration = 10.06e-3;
  bool change = false, changed = false;
  // Without interaction nobody can agree to a change, so the fault is only reported.
  EXPECT_FALSE(CheckSampleInterval_CheckStim(s, false, change, changed));
  qm::ScriptChoiceAnswer(1);  // "Change"
  EXPECT_TRUE(CheckSampleInterval_CheckStim(s, true, change, changed));
  EXPECT_TRUE(change);
  EXPECT_TRUE(changed);
  EXPECT_NEAR(Segment(1, 1)->Duration, 10.1e-3, 1e-12);
  EXPECT_NEAR(Segment(1, 2)->Duration, 10.1e-3, 1e-12);
  // One such segment alone is on the grid as far as point counts go.
  void* second = Get_Tree(Channel(1), 2);
  Delete_Tree(tree, second);
  Segment(1, 1)->Duration = 10.06e-3;
  // Both flags must be cleared first: the last call left change set, and a set flag makes the
  // function correct durations without asking.
  change = changed = false;
  EXPECT_TRUE(CheckSampleInterval_CheckStim(s, false, change, changed));
  EXPECT_FALSE(changed);
}

TEST_F(CheckStimTest, TheMultipleFixDropsOnlyVanishinglyShortSegments) {
  // Segment 2 is tried against the 50 us interval. 30 us and even 0.1 us are raised to a full
  // interval, while 1 ns becomes 0. A duration of 0 stays as it is and does not count as changed.
  struct Case {
    double duration, fixed;
  } cases[] = {{30e-6, 50e-6}, {1e-9, 0}, {1e-7, 50e-6}, {0, 0}};
  for (const Case& k : cases) {
    Segment(1, 2)->Duration = k.duration;
    // Setting change beforehand stands for a consent already given, so the fix runs without a
    // question.
    bool change = true, changed = false;
    EXPECT_TRUE(CheckSampleInterval_CheckStim(s, false, change, changed));
    EXPECT_EQ(changed, k.duration != 0) << k.duration;
    EXPECT_NEAR(Segment(1, 2)->Duration, k.fixed, 1e-15) << k.duration;
  }
}

TEST_F(CheckStimTest, AnIntervalHalfAMicrosecondOffIsSnapped) {
  NearestInterval_CheckStim = [](const StimulationRecord&) { return 50e-6; };
  s->SampleInterval = 50.4e-6;
  EXPECT_TRUE(CorrectSampleInterval_CheckStim(s));
  EXPECT_DOUBLE_EQ(s->SampleInterval, 50.4e-6);
  s->SampleInterval = 50.6e-6;
  EXPECT_FALSE(CorrectSampleInterval_CheckStim(s));
  EXPECT_DOUBLE_EQ(s->SampleInterval, 50e-6);
  EXPECT_TRUE(AlertLineShown("  ## Sampling Interval changed from "));
}

TEST_F(CheckStimTest, ChannelsWithoutOwnTimingFollowChannelOne) {
  Segment(1, 2)->Duration = 0.02;
  StimChannelRecord* more = AddChannel();
  // Each added channel gets a DA and AD number of its own, so the check doesn't stop at a channel
  // used twice before it matches the timing.
  more->DacChannel = 1;
  more->AdcChannel = 1;
  AddSegments(more, 5);
  StimChannelRecord* fewer = AddChannel();
  fewer->DacChannel = 2;
  fewer->AdcChannel = 2;
  AddSegments(fewer, 1);
  fewer->Holding = 0;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  // Five segments are cut to the three of channel one, and below a single segment is filled up to
  // three. The added ones sit at holding level (VoltageSource 1) and take the durations of channel
  // one.
  EXPECT_EQ(Entries_Tree(Channel(2)), 3);
  // Has to be an ASSERT: with fewer segments the next line would read through a null pointer.
  ASSERT_EQ(Entries_Tree(Channel(3)), 3);
  EXPECT_EQ(Segment(3, 3)->VoltageSource, 1);
  EXPECT_DOUBLE_EQ(Segment(2, 2)->Duration, 0.02);
  EXPECT_DOUBLE_EQ(Segment(3, 2)->Duration, 0.02);
  // A trailing channel with neither side is removed.
  StimChannelRecord* empty = AddChannel();
  AddSegments(empty, 3);
  empty->DacMode = 0;
  empty->AdcMode = 0;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  // The fourth channel has both its DA and AD side off, so the check takes it out and three
  // remain.
  EXPECT_EQ(Entries_Tree(s), 3);
}

TEST_F(CheckStimTest, HardwareLeakNeedsGaldoAndANegativeLeakDelay) {
  s->LeakCompMode = 1;
  Channel(1)->LeakOn = true;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  EXPECT_EQ(s->LeakCompMode, 0);
  // Set again because the check before cleared it: without the right amplifier kind, hardware leak
  // correction is switched off and the sequence still passes.
  s->LeakCompMode = 1;
  State_StimBase.AmplifierKind = 3;
  // Zero is the edge of the rule: the delay must be below 0, not just free of a positive value.
  s->LeakDelay = 0;
  EXPECT_FALSE(Check());
  EXPECT_STREQ(ErrorMessage_CheckStim, "Error in sequence \"Test\": Hardware leak correction "
                                       "requires Leak Delay to be negative.");
  s->LeakDelay = -0.01;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
}

// The level warning looks at what the channel plays: a sine wave's peaks above the segment
// levels, and leak pulses at both ends, about a leak holding taken relative to the holding.
TEST_F(CheckStimTest, LevelsBeyondTheOutputRangeAreWarnedOfAsPlayed) {
  State_StimBase.MaxOutVolts = 1.0;  // the DA output's range
  for (int k = 1; k <= 3; ++k) Segment(1, k)->Voltage = 0;
  Segment(1, 2)->Class = SegmentClass::Sine;
  Segment(1, 2)->Voltage = 0.5;
  Channel(1)->SineCycle = 0.002;
  // The peaks reach 0.5 + 0.4 = 0.9 V, inside the 1 V range, and 0.5 + 0.6 = 1.1 V, outside it.
  // The segment level itself stays at 0.5 V, so the amplitude decides. Both pass, as this is a
  // warning and not a refusal.
  for (double amplitude : {0.4, 0.6}) {
    Channel(1)->SineAmplitude = amplitude;
    // Emptied so that text found after the call was written by that call.
    ErrorMessage_CheckStim[0] = 0;
    EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
    EXPECT_EQ(std::string(ErrorMessage_CheckStim).find("Segment Voltage too large") !=
                  std::string::npos,
              amplitude > 0.5)
        << amplitude << ": " << ErrorMessage_CheckStim;
  }
  // Leak pulses of size 1 about a leak holding 0.4 V above a holding of 0.3 V: the stored step
  // to 0.5 V becomes 0.9 V, within; a holding of 0.5 V takes the step's pulse to 1.1 V.
  Segment(1, 2)->Class = SegmentClass::Constant;
  s->NumberLeaks = 1;
  StimChannelRecord* c = Channel(1);
  c->LeakOn = true;
  c->LeakSize = 1;
  c->LeakHoldMode = 1;
  c->LeakHold = 0.4;
  for (double holding : {0.3, 0.5}) {
    c->Holding = holding;
    // The step stays 0.2 V above the holding in both rounds, so the level about which the pulses
    // run is what differs: 0.7 V, then 0.9 V.
    Segment(1, 2)->Voltage = holding + 0.2;
    ErrorMessage_CheckStim[0] = 0;
    EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
    EXPECT_EQ(std::string(ErrorMessage_CheckStim).find("Segment Leak-Voltage too large") !=
                  std::string::npos,
              holding > 0.4)
        << holding << ": " << ErrorMessage_CheckStim;
  }
  // Three times the steps about a leak holding of -0.3 V: the step from 0.3 V down to 0 V
  // goes to -1.2 V.
  c->Holding = 0.3;
  Segment(1, 2)->Voltage = 0.5;
  c->LeakHold = -0.6;
  // The step up of 0.2 V becomes 0.6 V and ends at 0.3 V, within the range. The warning can thus
  // come from the lower end alone.
  c->LeakSize = 3;
  ErrorMessage_CheckStim[0] = 0;
  EXPECT_TRUE(Check()) << ErrorMessage_CheckStim;
  EXPECT_NE(std::string(ErrorMessage_CheckStim).find("Segment Leak-Voltage too low"),
            std::string::npos)
      << ErrorMessage_CheckStim;
}

// The data may start as late as the last sample of their segment, also where the durations'
// sums come out a hair off in binary.
TEST_F(CheckStimTest, TheDataStartMayLieOnTheLastSampleOfItsSegment) {
  s->SampleInterval = 1e-4;
  // Starting in segment 2 puts the duration of a whole segment before the data start, so that sums
  // of durations come into play.
  s->DataStartSegment = 2;
  for (int k = 1; k <= 3; ++k) Segment(1, k)->Duration = 0.001;
  struct Row {
    double duration, start;
    bool passes;
  } rows[] = {{0.0003, 0.0002, true}, {0.0003, 0.0003, false}, {0.001, 0.0009, true},
              {0.0006, 0.0005, true}, {0.0006, 0.0006, false}};
  for (const Row& r : rows) {
    // Three samples of 0.1 ms start at 0, 0.1 and 0.2 ms. A start at 0.2 ms passes, while 0.3 ms
    // is already the end of the segment and is refused.
    Segment(1, 2)->Duration = r.duration;
    s->DataStartTime = r.start;
    EXPECT_EQ(Check(), r.passes) << r.duration << ' ' << r.start << ": " << ErrorMessage_CheckStim;
    if (!r.passes) {
      EXPECT_STREQ(ErrorMessage_CheckStim,
                   "Error in sequence \"Test\": DataStartTime begins after DataStartSegment.");
    }
  }
}

TEST_F(CheckStimTest, FixedMarksFollowIncrementsAndParameters) {
  ComputeStimFixed_CheckStim(s);
  EXPECT_TRUE(Channel(1)->ChannelIsFixed);
  EXPECT_FALSE(Channel(1)->UsesParameters);
  // A duration taken from a parameter is noted in UsesParameters but does not by itself end the
  // fixed mark, as the second pass below shows.
  Segment(1, 3)->DurationSource = 4;
  Segment(1, 2)->DeltaVIncrement = 0.01;
  ComputeStimFixed_CheckStim(s);
  EXPECT_FALSE(Channel(1)->ChannelIsFixed);
  // The increment at holding level does not count; the parameter is still noted.
  Segment(1, 2)->VoltageSource = 1;
  // Starts from the root instead of the one sequence and must reach the same channel.
  ComputeFixed_CheckStim(root);
  EXPECT_TRUE(Channel(1)->ChannelIsFixed);
  EXPECT_TRUE(Channel(1)->UsesParameters);
  // Ends the fixed mark even though the only increment is still without effect.
  Channel(1)->SetLastSegAmpl = true;
  ComputeStimFixed_CheckStim(s);
  EXPECT_FALSE(Channel(1)->ChannelIsFixed);
}

// With scan rates a ramp's rate is stepped by its factor: factor 0 keeps it in a logarithmic
// mode but takes it to 0 (a ramp of no duration) after the first sweep in a linear one, and
// the first sweep's stimulus must not be played again there.
TEST_F(CheckStimTest, AScanRateRampWhoseRateStepsIsNotFixed) {
  s->UseScanRates = true;
  s->NumberSweeps = 3;
  // Takes away every other source of change between sweeps, so the ramp's rate decides alone. The
  // levels 0.01, 0.02 and 0.03 V differ, which gives the ramp a height to cross.
  for (int k = 1; k <= 3; ++k) {
    StimSegmentRecord* g = Segment(1, k);
    g->VoltageSource = 0;
    g->Voltage = 0.01 * k;
    g->DeltaTFactor = 0;
    g->DeltaTIncrement = 0;
    g->ScanRate = 0;
  }
  StimSegmentRecord* ramp = Segment(1, 2);
  ramp->Class = SegmentClass::Ramp;
  ramp->ScanRate = 1;
  for (IncrementMode mode : {IncrementMode::LogIncrease, IncrementMode::Increase}) {
    ramp->TIncMode = mode;
    ComputeStimFixed_CheckStim(s);
    EXPECT_EQ(Channel(1)->ChannelIsFixed, mode == IncrementMode::LogIncrease) << int(mode);
  }
}

}  // namespace

// A recorded channel stores at least one point in every sweep. Fewer stored samples than the
// Compression Factor (in all, or in a row between segments played but not stored), or no stored
// segment behind the data start, gave a trace without points that could not be stored: the
// series stopped after the sweep with a storing failure.
TEST_F(CheckStimTest, EverySweepStoresAPointOfEachRecordedChannel) {
  // Segment 2 alone stored, `samples` long; segments 1 and 3 played only.
  auto storeOnly = [](CheckStimTest& t, int samples, int16_t factor) {
    for (int k = 1; k <= 3; ++k) t.Segment(1, k)->Storage = SegmentStorage::NotStored;
    t.Segment(1, 2)->Storage = SegmentStorage::Stored;
    // A whole number of intervals, so the count of stored samples is exact and the factor can be
    // met or missed by one.
    t.Segment(1, 2)->Duration = samples * t.s->SampleInterval;
    t.Channel(1)->RelXSegment = t.Channel(1)->RelYSegment = 2;
    t.Channel(1)->CompressionFactor = factor;
  };
  struct Case {
    const char* what;
    // Needs std::function, since some rows capture storeOnly by reference and a plain function
    // pointer can't hold a capture.
    std::function<void(CheckStimTest&)> change;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"as many samples as the factor", [&](CheckStimTest& t) { storeOnly(t, 4, 4); }, nullptr},
      {"fewer samples than the factor", [&](CheckStimTest& t) { storeOnly(t, 3, 4); },
       "Error in sequence \"Test\", channel-1: Sweep 1 stores fewer samples than the Compression "
       "Factor:   stored samples:     3   Compression Factor: 4"},
      {"a later sweep falls short",
       [&](CheckStimTest& t) {
         storeOnly(t, 4, 3);
         t.s->NumberSweeps = 3;
         // The segment loses one sample per sweep: 4, 3, then 2. Against a factor of 3 the first
         // two sweeps pass, so the check must look past the first sweep to find the third.
         t.Segment(1, 2)->DeltaTIncrement = -t.s->SampleInterval;
       },
       "Error in sequence \"Test\", channel-1: Sweep 3 stores fewer samples"},
      {"stored stretches each shorter than the factor",
       [](CheckStimTest& t) {
         // 3 stored samples, 10 played only, 3 stored
         for (int k = 1; k <= 3; ++k) t.Segment(1, k)->Duration = 3 * t.s->SampleInterval;
         // The six stored samples would be enough for a factor of 4 in total, but each stretch has
         // just 3, and samples on both sides of the gap don't combine into a point.
         t.Segment(1, 2)->Storage = SegmentStorage::NotStored;
         t.Segment(1, 2)->Duration = 10 * t.s->SampleInterval;
         t.Channel(1)->CompressionFactor = 4;
       },
       "Error in sequence \"Test\", channel-1: Sweep 1 stores fewer samples in a row than the "
       "Compression Factor:   longest stored stretch: 3 samples   Compression Factor:     4"},
      {"nothing stored behind the data start",
       [](CheckStimTest& t) {
         t.Segment(1, 3)->Storage = SegmentStorage::NotStored;
         // Segments 1 and 2 are still stored but lie before the data start, so they give the trace
         // nothing.
         t.s->DataStartSegment = 3;
       },
       "Error in sequence \"Test\", channel-1: Sweep 1 stores no samples:   no stored segment "
       "lies after the data start."},
      {"a channel that is not written",
       [&](CheckStimTest& t) {
         storeOnly(t, 3, 4);
         // The same 3 samples against a factor of 4 are refused above; here they pass because the
         // channel is not recorded.
         t.Channel(1)->Write = false;
       },
       nullptr},
  };
  for (const Case& k : cases) {
    SetUp();
    k.change(*this);
    if (!k.message) {
      EXPECT_TRUE(Check()) << k.what << ": " << ErrorMessage_CheckStim;
    } else {
      EXPECT_FALSE(Check()) << k.what;
      // Compares the start of the message, so the row for the later sweep can leave out the
      // counts.
      EXPECT_EQ(std::string(ErrorMessage_CheckStim).rfind(k.message, 0), 0u)
          << k.what << ": " << ErrorMessage_CheckStim;
    }
    TearDown();
  }
}
