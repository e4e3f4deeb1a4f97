/*
 * Checks the lock-in support code from its naming rules down to its stored bytes: kinds and units,
 * stimulus values, sequence checks and their repairs, protocol events, the parameter record and
 * the walk over a sweep. The tests share a rig that offers one lock-in stimulus on channel 1 and
 * the global lock-in settings, which they edit in place. Questions to the user are answered by a
 * script set before the call, and the alerts shown are then counted and read. A derived fixture
 * adds a tree of amplifier states for the tests that store or look up calibrations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTree.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "Bytes.h"
#include "LockInRig.h"
#include "ITCBase.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

using LockInTest = qm::test::LockInRig;

// ---- names, labels and units ------------------------------------------------------------------

TEST_F(LockInTest, NamesLabelsAndUnitsFollowTheKindTheClampAndTheAmplifier) {
  struct Case {
    int32_t kind;
    uint8_t recordingMode;
    char amplifier;
    const char* name;
    const char* label;
    const char* unit;
  };
  // The unit depends on the clamp as well as the kind: kind 4 is in S under recording mode 3 and
  // in the \xBD unit under mode 4, while kinds 12 and 14 go the other way round. An amplifier
  // index of 0 adds nothing to the label; 2 turns "CM" into "CM_2".
  const Case cases[] = {
      {1, 3, 0, "LockIn_CM", "CM", "F"},
      {1, 3, 2, "LockIn_CM", "CM_2", "F"},
      {2, 4, 0, "LockIn_GM", "GM", "\xBD"},
      {4, 4, 2, "LockIn_Real(Y)", "Real(Y)_2", "\xBD"},
      {4, 3, 0, "LockIn_Real(Y)", "Real(Y)", "S"},
      {7, 3, 0, "LockIn_Avg", "Avg", "A"},
      {7, 4, 0, "LockIn_Avg", "Avg", "V"},
      {11, 3, 0, "LockIn_Phase", "Phase", "\xA1"},
      {12, 4, 1, "LockIn_Real(Z)", "Real(Z)_1", "S"},
      {14, 3, 0, "LockIn_Imp|Z|", "Imp|Z|", "\xBD"},
  };
  for (const Case& k : cases) {
    // The old text shows whether the name was really written. The length of 31 leaves one byte of
    // the 32 for the terminator.
    char name[32] = "old";
    GetName_LockIn(k.kind, name, 31);
    EXPECT_STREQ(name, k.name) << k.kind;
    TraceRecord t{};
    t.RecordingMode = k.recordingMode;
    t.AmplIndex = k.amplifier;
    GetLabel_LockIn(t, k.kind);
    EXPECT_STREQ(t.Label, k.label) << k.kind;
    EXPECT_STREQ(t.YUnit, k.unit) << k.kind;
  }
  // Other kinds name nothing and leave the trace as it is.
  for (int32_t kind : {0, 15, 21, -1}) {
    char name[32] = "old";
    GetName_LockIn(kind, name, 31);
    EXPECT_STREQ(name, "-");
    TraceRecord t{};
    std::strcpy(t.Label, "Adc-0");
    std::strcpy(t.YUnit, "A");
    GetLabel_LockIn(t, kind);
    EXPECT_STREQ(t.Label, "Adc-0");
    EXPECT_STREQ(t.YUnit, "A");
    // Marked as computed, so that only the kind number can be the reason for the refusal below.
    t.DataKind = 1u << 2;
    t.SourceNumber = int16_t(kind);
    EXPECT_FALSE(IsLockInTrace_LockIn(t)) << kind;
  }
}

TEST_F(LockInTest, ALockInTraceIsAComputedTraceOfKindOneToFourteen) {
  TraceRecord t{};
  // Kind 7 is the average and passes both questions once the computed bit is set. Kind 14, the
  // last one, is still a lock-in trace but no average.
  t.SourceNumber = 7;
  EXPECT_FALSE(IsLockInTrace_LockIn(t));  // not computed
  t.DataKind = 1u << 2;
  EXPECT_TRUE(IsLockInTrace_LockIn(t));
  EXPECT_TRUE(IsLockInAverage_LockIn(t));
  t.SourceNumber = 14;
  EXPECT_TRUE(IsLockInTrace_LockIn(t));
  EXPECT_FALSE(IsLockInAverage_LockIn(t));
  EXPECT_TRUE(IsLockInStimulus_LockIn(Channel(1)));
  EXPECT_FALSE(IsLockInChannel_LockIn(Channel(1)));
  StimChannelRecord* result = AddResultChannel(14);
  EXPECT_TRUE(IsLockInChannel_LockIn(result));
  // A result channel carries its kind in AdcChannel, and 15 is one past the last kind.
  result->AdcChannel = 15;
  EXPECT_FALSE(IsLockInChannel_LockIn(result));
}

TEST_F(LockInTest, ANewResultTraceTakesItsChannelsLabelAndOnlyTheAverageWaitsForTheSweep) {
  StimChannelRecord* avg = AddResultChannel(7);
  StimChannelRecord* cm = AddResultChannel(1);
  TraceRecord t{};
  t.DataKind = 1u << 2;
  t.SourceNumber = 7;
  t.RecordingMode = 3;
  FillTraceFields_LockIn(&t, s, avg);
  EXPECT_STREQ(t.Label, "Avg");
  EXPECT_TRUE(t.NoCont);
  // The same trace record is filled again, so NoCont must be cleared for the second kind and not
  // merely left alone.
  t.SourceNumber = 1;
  FillTraceFields_LockIn(&t, s, cm);
  EXPECT_STREQ(t.Label, "CM");
  EXPECT_STREQ(t.YUnit, "F");
  EXPECT_FALSE(t.NoCont);
}

// ---- stimulus values --------------------------------------------------------------------------

TEST_F(LockInTest, SquareWaveValuesComeFromTheSineWhenSharedAndFromParametersWhenSourced) {
  StimChannelRecord* c = Channel(1);
  c->SquareCycle = 2e-3;
  c->SquarePosAmpl = 0.02;
  c->SquareNegAmpl = -0.005;
  c->SquareDurFactor = 0.25;
  c->SquareMode = 0;
  EXPECT_TRUE(UseDurationFactor_LockIn(c));
  EXPECT_DOUBLE_EQ(GetDurationFactor_LockIn(c), 0.25);
  EXPECT_DOUBLE_EQ(GetSquareNegAmplitude_LockIn(c), -0.005);
  EXPECT_DOUBLE_EQ(GetSquareCycleDuration_LockIn(c, 9), 2e-3);
  // A factor this small counts as unset: the duration factor falls back to one half, and the
  // negative amplitude no longer uses its own -0.005 but becomes the positive 0.02 with its sign
  // turned.
  c->SquareDurFactor = 0.0009;
  EXPECT_DOUBLE_EQ(GetDurationFactor_LockIn(c), 0.5);
  EXPECT_DOUBLE_EQ(GetSquareNegAmplitude_LockIn(c), -0.02);  // mirrors the positive one
  // Outside lock-in mode the cycle is the caller's second argument, here 9, and the stored 2 ms is
  // ignored.
  c->SquareMode = 1;
  EXPECT_DOUBLE_EQ(GetSquareCycleDuration_LockIn(c, 9), 9);  // its own frequency elsewhere
  c->SquareMode = 2;  // both waves in lock-in mode: the square takes the sine's values
  EXPECT_TRUE(UseSineParameters_LockIn(c));
  EXPECT_DOUBLE_EQ(GetSquarePosAmplitude_LockIn(c), 0.01);
  EXPECT_DOUBLE_EQ(GetSquareNegAmplitude_LockIn(c), -0.01);
  EXPECT_DOUBLE_EQ(GetSquareCycleDuration_LockIn(c, 9), 1e-3);
  EXPECT_DOUBLE_EQ(GetLockInCycle_LockIn(c), 1e-3);
  EXPECT_DOUBLE_EQ(GetLockInTheoAmplitude_LockIn(c), 0.01);
  // With the sine out of lock-in mode the square wave is the only one left in it, so the lock-in
  // cycle and theoretical amplitude now come from the square's own 2 ms and 0.02.
  c->SineMode = 1;
  EXPECT_DOUBLE_EQ(GetSineCycleDuration_LockIn(c, 7), 7);
  EXPECT_DOUBLE_EQ(GetLockInCycle_LockIn(c), 2e-3);
  EXPECT_DOUBLE_EQ(GetLockInTheoAmplitude_LockIn(c), 0.02);
  // Source 3 is the second parameter of the pool's first row; the channel keeps its value.
  PgfPoolRoot_PgfBase->Params[1] = 0.125;
  c->SineMode = 2;
  c->SineAmplSource = 3;
  EXPECT_DOUBLE_EQ(GetSineAmplitude_LockIn(c), 0.125);
  EXPECT_DOUBLE_EQ(c->SineAmplitude, 0.01);
}

// ---- sequence checks ------------------------------------------------------------------------

TEST_F(LockInTest, OneHundredThousandPointsPerCycleIsTheMostAskedFor) {
  // At a sample interval of 10 us this is a cycle of 1 s, exactly on the limit. The segment holds
  // one such cycle, so nothing else can raise a question.
  Channel(1)->SineCycle = 100000 * 1e-5;
  Segment(1, 1)->Duration = 1.0;
  EXPECT_TRUE(PgfCheck_LockIn(s, Channel(1), false));
  EXPECT_EQ(Shown(), 0u);

  // One point above the limit. The segment is again exactly one cycle long, which leaves the cycle
  // length as the only thing to ask about.
  Channel(1)->SineCycle = 100001 * 1e-5;
  Segment(1, 1)->Duration = 100001 * 1e-5;
  qm::ScriptChoiceAnswer(3);  // Cancel
  EXPECT_FALSE(PgfCheck_LockIn(s, Channel(1), false));
  ASSERT_EQ(Shown(), 1u);
  EXPECT_EQ(Last(),
            "Too many sine points per cycle for Lock In! Max = 100000 points. Do you want to "
            "adjust it?");
  EXPECT_DOUBLE_EQ(Channel(1)->SineCycle, 100001 * 1e-5);

  // "Adjust it" holds for the segment too, which is no whole number of the new cycle.
  Segment(1, 1)->Duration = 2.5;
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(PgfCheck_LockIn(s, Channel(1), false));
  EXPECT_EQ(Shown(), 1u);
  EXPECT_NEAR(Channel(1)->SineCycle, 1.0, 1e-12);
  EXPECT_NEAR(Segment(1, 1)->Duration, 3.0, 1e-12);

  // Silently a long cycle passes as it is.
  Channel(1)->SineCycle = 200000 * 1e-5;
  Segment(1, 1)->Duration = 2.0;
  qm::ResetAlertScript();
  EXPECT_TRUE(PgfCheck_LockIn(s, Channel(1), true));
  EXPECT_EQ(Shown(), 0u);
  EXPECT_DOUBLE_EQ(Channel(1)->SineCycle, 2.0);
}

TEST_F(LockInTest, DurationsAndIncrementsHaveTheirOwnTolerances) {
  // Two cycles of 1 ms are averaged, so durations and increments are measured in units of 2 ms. An
  // excess of 0.000015 units passes for the duration, yet the same excess in the increment raises
  // a question.
  Channel(1)->LockInAverage = 2;
  const double averaged = 2e-3;
  Segment(1, 1)->Duration = 3.000015 * averaged;
  EXPECT_TRUE(PgfCheck_LockIn(s, Channel(1), false));
  EXPECT_EQ(Shown(), 0u);
  Segment(1, 1)->DeltaTIncrement = 3.000015 * averaged;
  qm::ScriptChoiceAnswer(3);
  EXPECT_FALSE(PgfCheck_LockIn(s, Channel(1), false));
  ASSERT_EQ(Shown(), 1u);
  EXPECT_EQ(Last(),
            "Delta t-Increment is not an integer multiple of the sine cycle. Do you want to "
            "adjusted it?");
  // The duration question names the average when cycles are averaged.
  qm::ResetAlertScript();
  Segment(1, 1)->DeltaTIncrement = 0;
  // This is 5 ms, a whole number of 1 ms sine cycles but only two and a half averages, so the
  // average must be part of the unit for the question to appear.
  Segment(1, 1)->Duration = 2.5 * averaged;
  qm::ScriptChoiceAnswer(3);
  EXPECT_FALSE(PgfCheck_LockIn(s, Channel(1), false));
  EXPECT_EQ(Last(),
            "Segment Duration is not an integer multiple of the sine cycle * average. Do you "
            "want to adjust it?");
  EXPECT_DOUBLE_EQ(Segment(1, 1)->Duration, 2.5 * averaged);
}

TEST_F(LockInTest, TheFirstAnswerHoldsForEveryLaterMismatch) {
  const double T = 1e-3;
  struct Case {
    int answer;  // 1 Adjust it, 3 Cancel
    bool result;
  };
  for (const Case& k : {Case{3, false}, Case{1, true}}) {
    // Drops the segments added in the previous round, last one first, so both answers start from a
    // channel with a single segment.
    while (Entries_Tree(Channel(1)) > 1) {
      void* g = Get_Tree(Channel(1), Entries_Tree(Channel(1)));
      Delete_Tree(tree, g);
    }
    Segment(1, 1)->Duration = 4.3 * T;
    AddSegment(0.2 * T);                   // below half a cycle
    AddSegment(2 * T)->DeltaTFactor = 1.5;  // a factor that is no whole number
    AddSegment(5 * T)->DeltaTIncrement = 1.7 * T;
    qm::ResetAlertScript();
    // Only one answer is scripted for four mismatches in four segments. It has to carry over from
    // the first to the rest.
    qm::ScriptChoiceAnswer(k.answer);
    EXPECT_EQ(PgfCheck_LockIn(s, Channel(1), false), k.result);
    EXPECT_EQ(Shown(), 1u) << "asked once";
    if (k.answer == 3) {
      // Cancel must leave the whole sequence as it was, including the segments behind the one that
      // raised the question.
      EXPECT_DOUBLE_EQ(Segment(1, 1)->Duration, 4.3 * T);
      EXPECT_DOUBLE_EQ(Segment(1, 2)->Duration, 0.2 * T);
      EXPECT_DOUBLE_EQ(Segment(1, 3)->DeltaTFactor, 1.5);
      EXPECT_DOUBLE_EQ(Segment(1, 4)->DeltaTIncrement, 1.7 * T);
    } else {
      // Values go to the nearest whole number but not below one: 4.3 cycles become 4, and 0.2
      // would become 0 and is raised to 1. The factor 1.5 becomes 2, and the increment of 1.7
      // cycles becomes 2.
      EXPECT_NEAR(Segment(1, 1)->Duration, 4 * T, 1e-15);
      EXPECT_NEAR(Segment(1, 2)->Duration, T, 1e-15);
      EXPECT_EQ(Segment(1, 3)->DeltaTFactor, 2.0);
      EXPECT_NEAR(Segment(1, 4)->DeltaTIncrement, 2 * T, 1e-15);
    }
  }
}

TEST_F(LockInTest, SilentChecksAdjustEveryMismatchAndAskNothing) {
  const double T = 1e-3;
  Segment(1, 1)->Duration = 0.4 * T;
  AddSegment(7.6 * T)->DeltaTFactor = 0.2;
  AddSegment(1.0)->Class = SegmentClass::Continuous;  // not checked
  Segment(1, 3)->Duration = 0.123;
  EXPECT_TRUE(PgfCheck_LockIn(s, Channel(1), true));
  EXPECT_EQ(Shown(), 0u);
  // The same rounding works without a question: 0.4 cycles are raised to 1 and 7.6 go to 8, while
  // the factor 0.2 is raised to 1 and not rounded down to 0.
  EXPECT_NEAR(Segment(1, 1)->Duration, T, 1e-15);
  EXPECT_NEAR(Segment(1, 2)->Duration, 8 * T, 1e-15);
  EXPECT_EQ(Segment(1, 2)->DeltaTFactor, 1.0);
  EXPECT_DOUBLE_EQ(Segment(1, 3)->Duration, 0.123);
}

TEST_F(LockInTest, ACycleWithoutPointsOrAChannelWithoutLockInIsDecidedAtOnce) {
  StimChannelRecord* c = Channel(1);
  // 4 us over a 10 us interval is 0.4 points, which rounds to none. No repair is offered here: the
  // silent call refuses as well and merely shows no alert.
  c->SineCycle = 4e-6;  // below half a sample interval
  EXPECT_FALSE(PgfCheck_LockIn(s, c, false));
  EXPECT_EQ(Last(), "LockIn: zero points per cycle!");
  qm::ResetAlertScript();
  EXPECT_FALSE(PgfCheck_LockIn(s, c, true));
  EXPECT_EQ(Shown(), 0u);
  // The unusable cycle is still in place, so the check passes only because the lock-in bit is
  // looked at before the cycle.
  c->StimToDacID &= uint16_t(~LockInBit_Stim);
  EXPECT_TRUE(PgfCheck_LockIn(s, c, false));
}

TEST_F(LockInTest, AResultChannelMustLeadThroughItsLinkToALockInStimulus) {
  // Channel 2 records AD-1 of DA-0 (channel 1); channel 3 is the result computed from it.
  auto* input = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  FillDefaultChannel_PgfPool(input);
  input->LinkChannel = 1;
  // The chain under test runs from the result channel through its link to channel 2, and through
  // that channel's link to the stimulus on channel 1. Each step has to hold for the result to be
  // valid.
  StimChannelRecord* result = AddResultChannel(4, 2);
  EXPECT_TRUE(ValidLockInChannel_LockIn(s, result, false));
  EXPECT_EQ(Shown(), 0u);

  Channel(1)->StimToDacID &= uint16_t(~LockInBit_Stim);
  EXPECT_FALSE(ValidLockInChannel_LockIn(s, result, false));
  EXPECT_EQ(Last(), "\"use for LockIn\" is not set in LINK channel of the ADC channel!");
  Channel(1)->StimToDacID |= LockInBit_Stim;
  // A link to a missing channel is refused even in the silent call; a broken chain is not
  // something the repair mends.
  result->LinkChannel = 9;  // no such channel
  EXPECT_FALSE(ValidLockInChannel_LockIn(s, result, true));
  EXPECT_EQ(Last(), "\"use for LockIn\" is not set in LINK channel of the ADC channel!");
  result->LinkChannel = 2;

  // A recorded stimulus as reference: only with manual calibration, and with skipped cycles.
  Channel(1)->LockInVChannel = 3;
  // Calibration 0 is the measured one. The plain call refuses and leaves the reference at 3, while
  // the silent call clears it to 0 and accepts.
  L().LockIn_Calibration = 0;
  EXPECT_FALSE(ValidLockInChannel_LockIn(s, result, false));
  EXPECT_EQ(Last(), "\"Stimulus trace\" allowed only with manual calibration.");
  EXPECT_EQ(Channel(1)->LockInVChannel, 3);
  EXPECT_TRUE(ValidLockInChannel_LockIn(s, result, true));
  EXPECT_EQ(Channel(1)->LockInVChannel, 0);
  Channel(1)->LockInVChannel = 3;
  // Manual calibration allows the reference, so the check gets as far as the skip count. The
  // silent call raises it from 0 to 1, the smallest value allowed.
  L().LockIn_Calibration = 2;
  Channel(1)->LockInSkip = 0;
  EXPECT_FALSE(ValidLockInChannel_LockIn(s, result, false));
  EXPECT_EQ(Last(), "\"LockIn_Skip\" must be > 0 when using second input trace.");
  EXPECT_TRUE(ValidLockInChannel_LockIn(s, result, true));
  EXPECT_EQ(Channel(1)->LockInSkip, 1);
}

TEST_F(LockInTest, WithTheFullFeatureSetTheLinkMustBeTheAmplifiersMonitor) {
  auto* input = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  FillDefaultChannel_PgfPool(input);
  input->LinkChannel = 1;
  StimChannelRecord* result = AddResultChannel(1, 2);
  // The monitor is checked only under these settings together: the full feature set, a calibration
  // other than manual and no parent trace count. The cases at the end lift one of the last two at
  // a time.
  ExtendedFields_LockInCalc = true;
  L().LockIn_Calibration = 0;
  L().LockIn_ParentTrace = 0;
  // The amplifier reports no monitor in this build: measured calibration on the linked trace
  // cannot be used, and the repair finds none.
  EXPECT_FALSE(ValidLockInChannel_LockIn(s, result, true));
  EXPECT_EQ(Last(), "The LINK channel of a LockIn trace must point to a current channel!");
  // Current clamp changes which signal the link has to carry, and so the message, but not the
  // refusal.
  result->AmplMode = 2;
  EXPECT_FALSE(ValidLockInChannel_LockIn(s, result, false));
  EXPECT_EQ(Last(), "The LINK channel of LockIn trace must point to a voltage channel!");
  // A parent trace given by its trace count, or the manual calibration, needs no monitor.
  L().LockIn_ParentTrace = 2;
  EXPECT_TRUE(ValidLockInChannel_LockIn(s, result, false));
  L().LockIn_ParentTrace = 0;
  L().LockIn_Calibration = 2;
  EXPECT_TRUE(ValidLockInChannel_LockIn(s, result, false));
}

TEST_F(LockInTest, AResultChannelCompressesToOnePointPerAveragedCycle) {
  auto* input = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  FillDefaultChannel_PgfPool(input);
  input->LinkChannel = 1;
  // A cycle is 1 ms at 10 us, or 100 points; averaging three of them gives the compression factor
  // of 300 expected for the first result channel.
  Channel(1)->LockInAverage = 3;
  StimChannelRecord* gm = AddResultChannel(2, 2);
  StimChannelRecord* avg = AddResultChannel(7, 2);
  gm->AmplMode = 2;
  // These values are wrong on purpose. An average of 0 has to come back as 1, and mode, skip and
  // offset have to be reset whatever they held.
  gm->LockInAverage = 0;
  gm->CompressionMode = 4;
  gm->CompressionSkip = 5;
  gm->CompressionOffset = -2;
  // The part before the semicolon is cut, while the semicolon and the options behind it stay.
  std::strcpy(gm->BuildInstruction, "T1*2;Name=Cap");
  GetStimDefaults_LockIn(s, gm);
  EXPECT_EQ(gm->CompressionFactor, 300);
  EXPECT_EQ(gm->CompressionMode, 1);
  EXPECT_EQ(gm->CompressionSkip, 0);
  EXPECT_EQ(gm->CompressionOffset, 0);
  EXPECT_EQ(gm->LockInAverage, 1);
  EXPECT_STREQ(gm->AdcUnit, "\xBD");  // current clamp
  EXPECT_STREQ(gm->BuildInstruction, ";Name=Cap");
  std::strcpy(avg->BuildInstruction, ";NOCONT");
  GetStimDefaults_LockIn(s, avg);
  // The average kind keeps every point, unlike the other result channel with the same link.
  EXPECT_EQ(avg->CompressionFactor, 1);
  EXPECT_STREQ(avg->AdcUnit, "A");
  EXPECT_STREQ(avg->BuildInstruction, ";NOCONT");
  std::strcpy(avg->BuildInstruction, "T1");
  GetStimDefaults_LockIn(s, avg);
  EXPECT_STREQ(avg->BuildInstruction, "T1");  // no ";": nothing to cut
}

TEST_F(LockInTest, VerifyRefusesACalculatedCalibrationInCurrentClamp) {
  auto* input = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  FillDefaultChannel_PgfPool(input);
  input->LinkChannel = 1;
  StimChannelRecord* cm = AddResultChannel(1, 2);
  // Starts at 1 so that the 100 expected below, one 1 ms cycle at 10 us, can only come from the
  // call.
  cm->CompressionFactor = 1;
  Channel(1)->AmplMode = 2;
  L().LockIn_Calibration = 1;
  EXPECT_FALSE(Verify_LockIn(s, Channel(1), input));
  EXPECT_EQ(Last(), "LockIn: \"Calculated Calibration\" not allowed in current clamp mode.");
  // Otherwise the result channel compresses to its cycle and the stimulus takes the imposed
  // reversal potential and skip.
  L().LockIn_Calibration = 0;
  // Each imposed value has its own switch. The channel stays in current clamp, so it is the change
  // to measured calibration that lets the stimulus through.
  L().LockIn_SetVrev = true;
  L().LockIn_Vrev = -0.07;
  L().LockIn_SetSkip = true;
  L().LockIn_Skip = 4;
  EXPECT_TRUE(Verify_LockIn(s, Channel(1), cm));
  EXPECT_EQ(cm->CompressionFactor, 100);
  EXPECT_DOUBLE_EQ(Channel(1)->LockInVRev, -0.07);
  EXPECT_EQ(Channel(1)->LockInSkip, 4);
}

TEST_F(LockInTest, AResultTraceFindsTheChannelThatProducedIt) {
  AddResultChannel(5, 1);
  // Both result channels have kind 5 and differ only in their link, so the trace's DAChannel of 2
  // has to pick the second one.
  StimChannelRecord* imag = AddResultChannel(5, 2);
  TraceRecord t{};
  t.SourceKind = 4;
  t.SourceNumber = 5;
  t.DAChannel = 2;
  EXPECT_EQ(GetSelfChannel_LockIn(t, s), imag);
  t.AdcChannel = 2;  // recorded: the channel at its index
  EXPECT_EQ(GetSelfChannel_LockIn(t, s), Channel(2));
  t.AdcChannel = 0;
  // Kind 5 exists, but no channel of that kind links to 3, and the answer is null and not the
  // nearest match.
  t.DAChannel = 3;
  EXPECT_EQ(GetSelfChannel_LockIn(t, s), nullptr);
}

// ---- the protocol event -------------------------------------------------------------------------

TEST_F(LockInTest, TheProtocolEventSetsRangesAndConsoleWritingThroughTheRunner) {
  InitModules_LockIn();
  L().LockIn_WriteFlag = true;
  // A range is taken only when its given flag is set and its value is positive. Here CM changes,
  // GM keeps its default for want of the flag, and GS keeps its default because 0 is no range.
  LockInEventParams p{};
  p.CmRange = 1e-10;
  p.CmGiven = 1;
  p.GmRange = 5e-9;  // not given
  p.GsRange = 0;     // given, but no range
  p.GsGiven = 1;
  // Zero leaves console writing as it is, which is why the flag is switched on beforehand; further
  // down 2 switches it off and 1 switches it on again.
  p.LockInWrite = 0;
  qm::RunServices.lockInEvent(p);
  EXPECT_DOUBLE_EQ(L().LockIn_YRange_CM, 1e-10);
  EXPECT_DOUBLE_EQ(L().LockIn_YRange_GM, 4.000000000000003e-9);
  EXPECT_DOUBLE_EQ(L().LockIn_YRange_GS, 4.000000000000001e-7);
  EXPECT_TRUE(L().LockIn_WriteFlag);
  p.LockInWrite = 2;
  p.GmGiven = 1;
  // CmGiven is still set from the first event, so the negative value itself is what gets refused,
  // and CM keeps 1e-10.
  p.CmRange = -1;
  qm::RunServices.lockInEvent(p);
  EXPECT_FALSE(L().LockIn_WriteFlag);
  EXPECT_DOUBLE_EQ(L().LockIn_YRange_GM, 5e-9);
  EXPECT_DOUBLE_EQ(L().LockIn_YRange_CM, 1e-10);
  p.LockInWrite = 1;
  qm::RunServices.lockInEvent(p);
  EXPECT_TRUE(L().LockIn_WriteFlag);
}

// ---- the parameter record -------------------------------------------------------------------

std::vector<uint8_t> Written(LockInParams p, int32_t offset, size_t size) {
  // The filler byte makes any write outside the record visible. ProcessParams_LockIn works on
  // whatever image InitProcs_Bytes was given last, so that call has to come first; mode 2 makes it
  // write.
  std::vector<uint8_t> image(size, 0xEE);
  InitProcs_Bytes(image.data(), 2, int64_t(image.size()));
  ProcessParams_LockIn(p, offset);
  return image;
}

LockInParams Read(std::vector<uint8_t>& image, int32_t offset, bool swapped) {
  LockInParams p{};
  // The same routine reads when the mode is 0, or 1 for an image in the other byte order. The
  // failure flag is checked here, so callers can rely on the values returned.
  InitProcs_Bytes(image.data(), swapped ? 1 : 0, int64_t(image.size()));
  ProcessParams_LockIn(p, offset);
  EXPECT_FALSE(qm::CodecFailed());
  return p;
}

TEST_F(LockInTest, ANewSeriesIsZeroButItsTotalAttenuation) {
  SeriesRecord series{};
  // Filled with a pattern first, so a field that the initialisation forgets would show up in the
  // bytes.
  std::memset(&series.LockIn, 0x5A, sizeof series.LockIn);
  InitSeriesParams_LockIn(series);
  std::vector<uint8_t> bytes = Written(series.LockIn, 4, 80);
  // The record is 68 bytes: seven reals of 8 bytes, 8 reserved bytes and 4 single-byte fields.
  // Offset 48 is the seventh real, TotAttenuation, the only one that starts at 1.
  std::vector<uint8_t> expected(68, 0);
  const double one = 1.0;
  std::memcpy(expected.data() + 48, &one, 8);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 72), expected);
  EXPECT_EQ(bytes[3], 0xEE);  // nothing outside the record
  EXPECT_EQ(bytes[72], 0xEE);
}

TEST_F(LockInTest, TheRecordReadsTheSameInEitherByteOrder) {
  LockInParams p{};
  p.IntPhase = 12.5;
  p.IntAttenuation = 0.97;
  p.PLPhase = 271.25;
  p.PLValue1 = 1e-3;
  p.PLValue2 = 3.5;
  p.TotPhaseShift = -4.75;
  p.TotAttenuation = 1.0625;
  p.CalibValid = true;
  p.PLUsed = false;
  p.LMode = 2;
  p.Calibration = 1;
  std::vector<uint8_t> native = Written(p, 0, 68);
  // The other byte order: each LReal reversed, the reserved and the flag bytes as they are.
  std::vector<uint8_t> other = native;
  for (int field = 0; field < 7; ++field)
    std::reverse(other.begin() + field * 8, other.begin() + field * 8 + 8);
  // After the 8 reserved zeros come CalibValid, PLUsed, LMode and Calibration, one byte each, so
  // swapping the byte order must not touch them.
  EXPECT_EQ(std::vector<uint8_t>(native.begin() + 56, native.end()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 1}));
  for (std::vector<uint8_t>* image : {&native, &other}) {
    const LockInParams q = Read(*image, 0, image == &other);
    EXPECT_EQ(q.IntPhase, p.IntPhase);
    EXPECT_EQ(q.IntAttenuation, p.IntAttenuation);
    EXPECT_EQ(q.PLPhase, p.PLPhase);
    EXPECT_EQ(q.PLValue1, p.PLValue1);
    EXPECT_EQ(q.PLValue2, p.PLValue2);
    EXPECT_EQ(q.TotPhaseShift, p.TotPhaseShift);
    EXPECT_EQ(q.TotAttenuation, p.TotAttenuation);
    EXPECT_TRUE(q.CalibValid);
    EXPECT_FALSE(q.PLUsed);
    EXPECT_EQ(q.LMode, 2);
    EXPECT_EQ(q.Calibration, 1);
  }
  // Reserved bytes that a file holds are not kept: written again they are zeros.
  std::fill(native.begin() + 56, native.begin() + 64, 0x77);
  const LockInParams q = Read(native, 0, false);
  EXPECT_EQ(std::vector<uint8_t>(Written(q, 0, 68)), Written(p, 0, 68));
  // A record that runs past the image is refused, not read beyond it.
  std::vector<uint8_t> shortImage(60, 0);
  LockInParams r{};
  InitProcs_Bytes(shortImage.data(), 0, int64_t(shortImage.size()));
  ProcessParams_LockIn(r, 0);
  EXPECT_TRUE(qm::CodecFailed());
}

TEST_F(LockInTest, ADataFileStoredAgainKeepsEveryValueOfTheRecord) {
  InitModule_PulsedFile();
  TreePtr data = Define_Tree("LockInData.OR", Levels_Pulsed, RamSizes_Pulsed,
                             FileSizes_PulsedFile, FileToRam_PulsedFile, RamToFile_PulsedFile,
                             RecordInit_PulsedFile);
  ASSERT_NE(data, nullptr);
  void* r = Create_Tree(data, nullptr);
  void* g = Create_Tree(data, r);
  auto* series = static_cast<SeriesRecord*>(Create_Tree(data, g));
  // The values follow the field order of the record, and each real is different, so two swapped
  // fields would not pass unnoticed.
  series->LockIn = {1.5, 0.5, 33.0, 2.0, 3.0, -7.0, 0.25, true, true, 2, 0};
  InitSeriesParams_LockIn(*static_cast<SeriesRecord*>(Create_Tree(data, g)));
  qm::test::TempDir dir;
  const std::string path = dir.file("l.pul");
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, data, true), 0);
  // The series records follow the root (at 28) and the group, each record with its count of
  // children; the lock-in record lies at 376 in each.
  const std::string f = qm::test::ReadFileBytes(path);
  // The first lock-in record starts at 1196 and the second at 2928, one series record of 1732
  // bytes further on. A change in the size of any record before them moves both.
  const size_t first = 28 + 644 + 148 + 376, second = first + 1732;
  ASSERT_GE(f.size(), second + 68);
  // The length is given because the text contains zero bytes, at which a plain conversion would
  // stop.
  EXPECT_EQ(f.substr(first + 56, 12), std::string("\0\0\0\0\0\0\0\0\1\1\2\0", 12));
  std::string fresh(68, '\0');
  const double one = 1.0;
  std::memcpy(fresh.data() + 48, &one, 8);
  EXPECT_EQ(f.substr(second, 68), fresh);
  // Loaded into a second tree, so the values compared below come from the file and not from the
  // records still in memory.
  TreePtr other = Define_Tree("LockInData2.OR", Levels_Pulsed, RamSizes_Pulsed,
                              FileSizes_PulsedFile, FileToRam_PulsedFile, RamToFile_PulsedFile,
                              RecordInit_PulsedFile);
  void* root = nullptr;
  int32_t levels = 0, sizes[5];
  ASSERT_EQ(Load_TreeFiles(path.c_str(), int(path.size()), nullptr, other, levels, sizes, 5, root),
            0);
  auto* back = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, 1), 1));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->LockIn.IntPhase, 1.5);
  EXPECT_EQ(back->LockIn.IntAttenuation, 0.5);
  EXPECT_EQ(back->LockIn.PLPhase, 33.0);
  EXPECT_EQ(back->LockIn.PLValue1, 2.0);
  EXPECT_EQ(back->LockIn.PLValue2, 3.0);
  EXPECT_EQ(back->LockIn.TotPhaseShift, -7.0);
  EXPECT_EQ(back->LockIn.TotAttenuation, 0.25);
  EXPECT_TRUE(back->LockIn.CalibValid);
  EXPECT_TRUE(back->LockIn.PLUsed);
  EXPECT_EQ(back->LockIn.LMode, 2);
  EXPECT_EQ(back->LockIn.Calibration, 0);
  Shutdown_Tree(other);
  Shutdown_Tree(data);
}

// Adds a tree of amplifier states with two series, keys 0 and 5, each with amplifiers 1 and 2.
// Every state starts with the marker 9, so a test can tell a state that was written from one left
// alone. The settings and critical parameters get values that differ from each other, which shows
// where each stored number came from.
class LockInStatesTest : public LockInTest {
 protected:
  void SetUp() override {
    LockInTest::SetUp();
    InitModule_AmplTreeFile();
    ASSERT_TRUE(DefineTree_AmplTree(handle.AmplTree));
    handle.AmplRoot = Create_Tree(handle.AmplTree, nullptr);
    State_StimBase.CurrTree = &handle;
    for (int32_t key : {0, 5}) {
      auto* series = static_cast<AmplSeriesRecord*>(Create_Tree(handle.AmplTree, handle.AmplRoot));
      series->Key = key;
      for (int32_t amplifier = 1; amplifier <= 2; ++amplifier) {
        auto* state = static_cast<AmplStateRecord*>(Create_Tree(handle.AmplTree, series));
        state->Key = amplifier;
        state->LockIn.TotAttenuation = 9;
        state->LockIn.IntPhase = 9;
      }
    }
    L().LockIn_IntPhase = 10;
    L().LockIn_IntAttenuation = 0.9;
    L().LockIn_TotPhaseShift = 11;
    L().LockIn_TotAttenuation = 0.8;
    Settings_Setup.LockInExtPhase.Value = 45;
    CriticalParams_LockInCalc.PLValue1 = 2;
    CriticalParams_LockInCalc.PLValue2 = 3;
  }
  void TearDown() override {
    // The global pointer refers to a member of this fixture, so it is cleared before the tree is
    // shut down and the fixture goes away.
    State_StimBase.CurrTree = nullptr;
    Shutdown_Tree(handle.AmplTree);
    LockInTest::TearDown();
  }
  AmplStateRecord* State(int32_t seriesKey, int32_t amplifier) {
    return static_cast<AmplStateRecord*>(GetState_AmplTree(seriesKey, amplifier));
  }
  TreeHandle handle{};
};

TEST_F(LockInStatesTest, EveryStateOfTheSeriesTakesThePresentCalibration) {
  struct Case {
    bool calibValid, plValid;
    uint8_t mode;
    double intPhase, plPhase;
    bool plUsed;
  };
  // The phase-lock fields are stored only when the calibration and the PL are valid and the mode
  // is 2. The total phase and attenuation, the mode and the calibration kind are stored in every
  // row, even with nothing valid.
  const Case cases[] = {
      {false, false, 1, 0, 0, false},  // nothing valid: the first five are zero
      {true, true, 4, 10, 0, false},   // PL done, but not the PL mode
      {true, true, 2, 10, 45, true},
  };
  for (const Case& k : cases) {
    CriticalParams_LockInCalc.CalibValid = k.calibValid;
    CriticalParams_LockInCalc.PLValid = k.plValid;
    L().LockIn_LMode = k.mode;
    L().LockIn_Calibration = 1;
    StoreValues_LockIn(5);
    for (int32_t amplifier : {1, 2}) {
      const LockInParams& p = State(5, amplifier)->LockIn;
      EXPECT_EQ(p.CalibValid, k.calibValid);
      EXPECT_EQ(p.IntPhase, k.intPhase);
      EXPECT_EQ(p.IntAttenuation, k.calibValid ? 0.9 : 0);
      EXPECT_EQ(p.PLUsed, k.plUsed);
      // The stored phase is the external phase setting, 45, and not the internal phase of 10.
      EXPECT_EQ(p.PLPhase, k.plPhase);
      EXPECT_EQ(p.PLValue1, k.plUsed ? 2 : 0);
      EXPECT_EQ(p.PLValue2, k.plUsed ? 3 : 0);
      EXPECT_EQ(p.TotPhaseShift, 11);
      EXPECT_EQ(p.TotAttenuation, 0.8);
      EXPECT_EQ(p.LMode, k.mode);
      EXPECT_EQ(p.Calibration, 1);
    }
  }
}

TEST_F(LockInStatesTest, AKeyWithoutStatesChangesNothing) {
  CriticalParams_LockInCalc.CalibValid = true;
  // No series has key 7. Key 0 does exist in the tree, yet it stands for no reference, so its
  // states must keep their 9 too.
  for (int32_t key : {7, 0}) {
    StoreValues_LockIn(key);
    for (int32_t series : {0, 5})
      for (int32_t amplifier : {1, 2}) {
        EXPECT_EQ(State(series, amplifier)->LockIn.TotAttenuation, 9) << key;
        EXPECT_EQ(State(series, amplifier)->LockIn.IntPhase, 9) << key;
      }
  }
}

}  // namespace

namespace {

// A sweep of one recorded trace (AD input of channel 2, fed by channel 1) with a lock-in result
// channel computed from it: the dispatch finds it and hands it on.
TEST_F(LockInStatesTest, TheSweepIsWalkedAndEachParentTraceHandedOnWithItsChannels) {
  auto* input = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  FillDefaultChannel_PgfPool(input);
  input->LinkChannel = 1;
  AddResultChannel(4, 2);
  Channel(1)->DacMode = 1;
  InitModule_PulsedFile();
  TreePtr data = Define_Tree("LockInSweep.OR", Levels_Pulsed, RamSizes_Pulsed,
                             FileSizes_PulsedFile, FileToRam_PulsedFile, RamToFile_PulsedFile,
                             RecordInit_PulsedFile);
  ASSERT_NE(data, nullptr);
  void* r = Create_Tree(data, nullptr);
  auto* series = static_cast<SeriesRecord*>(Create_Tree(data, Create_Tree(data, r)));
  void* sweep = Create_Tree(data, series);
  auto* trace = static_cast<TraceRecord*>(Create_Tree(data, sweep));
  // The samples live on the stack and the trace only points to them; the buffer is set back to
  // null before the tree is shut down.
  float samples[4] = {};
  trace->DataBuffer = samples;
  trace->TraceCount = 1;
  trace->AdcChannel = 2;
  trace->DAChannel = 1;
  trace->AmplIndex = 1;
  // Matches the fixture's series with key 5, which has a state for amplifier 1, the one the trace
  // names.
  series->AmplStateRef = 5;
  L().LockIn_LMode = 1;
  L().LockIn_Calibration = 2;
  L().LockIn_SetVrev = true;
  ExtendedFields_LockInCalc = true;
  struct Case {
    const char* what;
    std::function<void()> set;
    bool result, reached;
  };
  // Each row upsets one condition. The result is true throughout, because a trace that is passed
  // over is no failure; only the reached column tells the rows apart.
  const Case cases[] = {
      {"handed on", [] {}, true, true},
      // Without a state the trace is the lock-in amplifier's (1), computed with the
      // series' own calibration record.
      {"no amplifier state", [&] { series->AmplStateRef = 7; }, true, true},
      {"another amplifier", [&] { L().LockIn_AmplifierSet = 0x0002; }, true, false},
      {"unmarked in a marked walk", [&] { State_StimBase.MarkedOnly = true; }, true, false},
      {"no samples", [&] { trace->DataBuffer = nullptr; }, true, false},
      {"lock-in off", [&] { L().LockIn_LMode = 0; }, true, false},
      {"no lock-in in the sequence", [&] { s->LockInOn = false; }, true, false},
  };
  for (const Case& k : cases) {
    k.set();
    // The imposed reversal potential serves as a probe. The channel's value is cleared before the
    // walk, so it is nonzero afterwards only if the trace was handed on to the lock-in.
    L().LockIn_Vrev += 0.01;
    Channel(1)->LockInVRev = 0;
    EXPECT_EQ(ComputeSweep_LockIn(series, sweep, s, true, false), k.result) << k.what;
    EXPECT_EQ(Channel(1)->LockInVRev != 0, k.reached) << k.what;
    // Puts back whatever a row may have changed, so a new row that alters something else needs its
    // own line here.
    series->AmplStateRef = 5;
    L().LockIn_AmplifierSet = 0xFFFF;
    State_StimBase.MarkedOnly = false;
    trace->DataBuffer = samples;
    L().LockIn_LMode = 1;
    s->LockInOn = true;
  }
  // Without the full feature set the amplifier is not asked.
  ExtendedFields_LockInCalc = false;
  // No state has key 7. The last row was not reached and left the channel's reversal potential at
  // 0, so a nonzero value below comes from this call; a reached row placed last would spoil that.
  series->AmplStateRef = 7;
  EXPECT_TRUE(ComputeTrace_LockIn(series, sweep, trace, s, true));
  EXPECT_NE(Channel(1)->LockInVRev, 0);
  trace->DataBuffer = nullptr;
  Shutdown_Tree(data);
}

}  // namespace

namespace {

TEST_F(LockInTest, TheSettingsAmplifierIsFoundByItsNameOrRenumbered) {
  struct Case {
    const char* name;
    char version;
    uint8_t kind;
    uint8_t wantKind;
    char wantVersion;
    const char* wantName;
  };
  // The stored name decides first. When it is found, the kind is corrected from 9 to 4 and the
  // version letter stays; an unknown name is kept, but the kind becomes 10 and the letter is
  // dropped. In the last two rows the old kind number is translated, 10 to 1 and 3 to 4, and the
  // name is filled in from the new kind.
  const Case cases[] = {
      {"zorv", 'B', 9, 4, 'B', "zorv"},          // found by its name, case ignored
      {"Nobody", 'B', 4, 10, 0, "Nobody"},       // unknown: kind 10, no version letter
      {"", 'B', 10, 1, 0, "Dunmar_USB"},         // old numbering: 10 is now 1
      {"", 0, 3, 4, 0, "Zorv"},
  };
  for (const Case& k : cases) {
    // All three fields are set in every round, since the call rewrites them in place and the next
    // row must not inherit the result.
    Assign_Strings(L().AmplName, k.name);
    L().AmplVersion = k.version;
    L().LockIn_AmplType = k.kind;
    ToRAM_LockIn();
    EXPECT_EQ(L().LockIn_AmplType, k.wantKind) << k.name;
    EXPECT_EQ(L().AmplVersion, k.wantVersion) << k.name;
    EXPECT_STREQ(L().AmplName, k.wantName);
  }
}

}  // namespace
