/*
 * Checks how a stimulation of the current format is turned into an old V8 sequence, and what a
 * user is told when something does not fit. The fixture builds one default stimulation and an
 * empty old tree; a test changes segments or channel fields, calls Export and then reads the new
 * sequence, its segments and the alert lines. Two tests also go back through ConvertStimRoot_12,
 * so that both directions are held against each other. The alert lines and State_StimBase are
 * global state shared by the tests, so SetUp and TearDown reset them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer.h"
#include "ChannelExtensions.h"
#include "Convert8to9.h"
#include "Convert9to8.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

// A current stimulation with one channel, exported into an old stimulus tree for a trace
// recorded and driven by that channel.
class Convert9to8StimTest : public ::testing::Test {
 protected:
  // The modules are initialised before the first tree is defined, and the root gets its defaults
  // before the default stimulation is generated below it. The ASSERT lines end the setup early, so
  // that no later step works with a null tree or stimulation.
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimFileV8();
    InitModule_StimBase();
    State_StimBase.ShowAlerts = false;
    qm::ConsoleAlertLines().clear();
    tree = Define_Tree("StimExp.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    oldTree = Define_Tree("OldStimBuf.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                          FileToRam_StimFileV8, RamToFile_StimFileV8, nullptr);
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(oldTree, nullptr);
    root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
    s = GenDefStimulus_PgfPool(tree, root, "Exported");
    ASSERT_NE(s, nullptr);
    s->SampleInterval = 1e-4;
    oldRoot = Create_Tree(oldTree, nullptr);
    // These numbers have to be ones the stimulation can serve: with DAChannel 5 or AdcChannel 3
    // the same export fails, as MissingSourcesAreReportedAsExportErrors shows.
    trace.AdcChannel = 1;
    trace.DAChannel = 1;
    trace.XInterval = 1e-4;
  }
  // State_StimBase goes back to its default value because SetUp changed it globally; otherwise the
  // switched-off alerts would carry over into other tests of the same program.
  void TearDown() override {
    Shutdown_Tree(tree);
    Shutdown_Tree(oldTree);
    State_StimBase = StateRecord{};
  }
  // Segment k, counted from 1, of the first channel. The cast is unchecked, so k must be a segment
  // that exists.
  StimSegmentRecord* Seg(int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(s, 1), k));
  }
  // Adds a further sequence below oldRoot at each successful call and leaves the earlier ones
  // there. A failure is recorded without ending the test, so a caller that reads the result should
  // first ASSERT that it is not null.
  StimV8SequenceRecord* Export() {
    StimV8SequenceRecord* q = nullptr;
    EXPECT_TRUE(ConvertStimStimulation_10(&trace, nullptr, s, oldTree, oldRoot, q));
    return q;
  }
  static StimV8SegmentRecord* Old(StimV8SequenceRecord* q, int32_t k) {
    return static_cast<StimV8SegmentRecord*>(Get_Tree(q, k));
  }
  // Compares whole lines, so an expected text must match to the last character, trailing blanks
  // included.
  static bool HasLine(const std::string& text) {
    const auto& lines = qm::ConsoleAlertLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  TreePtr tree = nullptr, oldTree = nullptr;
  // The roots and the records below them belong to their trees and must not be used after
  // Shutdown_Tree. The trace, in contrast, is a plain member outside any tree and is only passed
  // by address.
  void* root = nullptr;
  void* oldRoot = nullptr;
  StimulationRecord* s = nullptr;
  TraceRecord trace{};
};

// The old sequence has one increment mode and one factor flag for all its segments, while the
// current segments carry a voltage and a duration mode each. The cases fix which of them wins and
// when the choice is reported.
TEST_F(Convert9to8StimTest, OneIncrementModeIsChosenForTheWholeSequence) {
  struct Case {
    const char* name;
    // v1 is the voltage mode of segment 1 and t2 the duration mode of segment 2.
    IncrementMode v1, t2;
    double vInc1, tInc1, tInc2;
    uint8_t mode;
    bool log;
    const char* line;  // an alert line the export must write, or nullptr
  };
  // A mode counts only where its increment is not zero. In the first case segment 1 decreases its
  // voltage by 0.01 and segment 2 changes its duration by 0.001 in another mode, so segment 1 wins
  // with mode 1 and an alert. In the logarithmic case segment 2 has a zero increment, so there is
  // no conflict and no alert; the one current mode splits into mode 2 and the factor flag. Toggle
  // falls back to 0 with an alert, but Alternate without increments gives 0 silently.
  const Case cases[] = {
      {"different segments", IncrementMode::Decrease, IncrementMode::InterleavedDecrease, 0.01,
       0, 0.001, 1, false, "different segments: converted using first increment mode."},
      {"voltage and duration", IncrementMode::Decrease, IncrementMode::Increase, 0.01, 0.002, 0,
       1, false, "voltage and duration: converted using voltage increment mode."},
      {"logarithmic", IncrementMode::LogInterleavedIncrease, IncrementMode::Increase, 0.01, 0, 0,
       2, true, nullptr},
      {"toggle", IncrementMode::Toggle, IncrementMode::Increase, 0.01, 0, 0, 0, false,
       "Unsupported increment mode: changed to \"Increase\". "},
      {"fixed", IncrementMode::Alternate, IncrementMode::Alternate, 0, 0, 0, 0, false, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qm::ConsoleAlertLines().clear();
    // The stimulation is reused by all cases, so each pass writes every mode and increment that a
    // former pass may have left behind.
    Seg(1)->VIncMode = k.v1;
    Seg(1)->DeltaVIncrement = k.vInc1;
    Seg(1)->TIncMode = IncrementMode::Alternate;
    Seg(1)->DeltaTIncrement = k.tInc1;
    Seg(2)->TIncMode = k.t2;
    Seg(2)->DeltaTIncrement = k.tInc2;
    StimV8SequenceRecord* q = Export();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->IncrementMode, k.mode);
    EXPECT_EQ(q->FactorForm, k.log);
    if (k.line) EXPECT_TRUE(HasLine(k.line));
    else EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  }
}

TEST_F(Convert9to8StimTest, DataStartBecomesTheFirstTrigger) {
  // Exported before a data start is set, to show that the trigger comes from the data start alone
  // and not from the defaults.
  StimV8SequenceRecord* none = Export();
  EXPECT_EQ(none->TriggerCount, 0);
  s->DataStartSegment = 2;
  s->DataStartTime = 0.001;
  StimV8SequenceRecord* q = Export();
  EXPECT_EQ(q->TriggerCount, 1);
  EXPECT_EQ(q->Triggers[0].Segment, 2);
  EXPECT_DOUBLE_EQ(q->Triggers[0].Time, 0.001);
  // The trigger lasts 1e-4 s, which equals one sample interval of the stimulation.
  EXPECT_DOUBLE_EQ(q->Triggers[0].Duration, 1e-4);
  EXPECT_EQ(q->Triggers[0].DaBitsLow, 14);
  EXPECT_EQ(q->Triggers[1].DaBitsLow, 0);
  EXPECT_EQ(q->Int16_400, 1);
}

// At 1e-4 s per sample, 2.5 s are 25000 intervals. The export cuts off 1.6 s (16000 intervals) and
// puts the remaining 0.9 s (9000 intervals) into a second segment at the same voltage, so the
// total stays 2.5 s.
TEST_F(Convert9to8StimTest, ALongFirstContinuousSegmentIsSplitKeepingItsDuration) {
  Seg(1)->Class = SegmentClass::Continuous;
  Seg(1)->Voltage = -0.06;
  Seg(1)->Duration = 2.5;  // 25000 sample intervals
  Seg(2)->Class = SegmentClass::Continuous;
  Seg(2)->Duration = 1.0;
  Seg(3)->Storage = SegmentStorage::NotStored;
  StimV8SequenceRecord* q = Export();
  // Three segments have become four, so the old index runs one ahead after the split: old segment
  // 3 is Seg(2) and old segment 4 is Seg(3). The durations of the two parts are compared with a
  // tolerance because they are computed.
  ASSERT_EQ(Entries_Tree(q), 4);
  EXPECT_EQ(Old(q, 1)->Class, 0);
  EXPECT_NEAR(Old(q, 1)->Duration, 1.6, 1e-12);
  EXPECT_EQ(Old(q, 2)->Class, 0);
  EXPECT_NEAR(Old(q, 2)->Duration, 0.9, 1e-12);
  EXPECT_DOUBLE_EQ(Old(q, 2)->Voltage, -0.06);
  EXPECT_EQ(Old(q, 3)->Class, 3);  // only the first continuous segment is changed
  EXPECT_EQ(Old(q, 4)->Class, 2);  // a constant segment that is not stored
  EXPECT_TRUE(q->Bool224);

  Seg(1)->Duration = 1.0;  // 10000 intervals fit one segment
  StimV8SequenceRecord* shortOne = Export();
  ASSERT_EQ(Entries_Tree(shortOne), 3);
  EXPECT_DOUBLE_EQ(Old(shortOne, 1)->Duration, 1.0);
}

// Each call has one source missing. DAChannel is set back to 1 before AdcChannel is changed, so
// the second message cannot stem from the first fault.
TEST_F(Convert9to8StimTest, MissingSourcesAreReportedAsExportErrors) {
  StimV8SequenceRecord* q = nullptr;
  trace.DAChannel = 5;
  EXPECT_FALSE(ConvertStimStimulation_10(&trace, nullptr, s, oldTree, oldRoot, q));
  EXPECT_TRUE(HasLine("Brisel v8.6 Export: could not get LINK channel"));
  trace.DAChannel = 1;
  trace.AdcChannel = 3;
  EXPECT_FALSE(ConvertStimStimulation_10(&trace, nullptr, s, oldTree, oldRoot, q));
  EXPECT_TRUE(HasLine("Brisel v8.6 Export: could not get source channel"));
  // AdcChannel is still 3 here, yet the missing stimulation is what gets reported.
  EXPECT_FALSE(ConvertStimStimulation_10(&trace, nullptr, nullptr, oldTree, oldRoot, q));
  EXPECT_TRUE(HasLine("Brisel v8.6 Export: could not get original stimulation"));
  // A failed conversion must not leave a half-filled sequence behind, so after three failures the
  // old root is still empty.
  EXPECT_EQ(Entries_Tree(oldRoot), 0);
}

// An old sequence read in and exported again keeps what both forms can hold.
TEST_F(Convert9to8StimTest, OldSequenceSurvivesTheRoundTrip) {
  auto* o = static_cast<StimV8SequenceRecord*>(Create_Tree(oldTree, oldRoot));
  std::strcpy(o->Text2, "IV-steps");
  std::strcpy(o->Text1, "second");
  o->SampleInterval = 1e-4;
  o->NumberSweeps = 5;
  o->AdChannelCount = 1;
  o->AdChannel1 = 2;
  o->DaChannel = 1;
  std::strcpy(o->AdUnit1, "A");
  o->AdStoreMode = 0;  // stored
  o->VoltageMode = 1;
  o->IncrementMode = 3;
  o->FactorForm = true;
  // Each row holds voltage, duration, voltage factor and voltage increment of one segment. The
  // middle row differs in all four, so swapped segments or fields would show.
  const double values[][4] = {{-0.07, 0.01, 1.0, 0}, {-0.1, 0.05, 1.5, 0.01}, {-0.07, 0.02, 1.0, 0}};
  for (const auto& v : values) {
    auto* g = static_cast<StimV8SegmentRecord*>(Create_Tree(oldTree, o));
    g->Voltage = v[0];
    g->Duration = v[1];
    g->VoltageFactor = v[2];
    g->VoltageIncrement = v[3];
    g->DurationFactor = 1.0;
  }
  TreePtr current = Define_Tree("StimRound.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                                FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
  void* currentRoot = nullptr;
  ASSERT_TRUE(ConvertStimRoot_12(oldRoot, current, currentRoot));
  // The old root held a single sequence when it was converted, so its counterpart is entry 1.
  auto* c = static_cast<StimulationRecord*>(Get_Tree(currentRoot, 1));
  StimV8SequenceRecord* q = nullptr;
  // The export goes into the same old root and creates a new record beside the source, so the
  // checks on q read converted values and not the ones written by hand above.
  ASSERT_TRUE(ConvertStimStimulation_10(&trace, nullptr, c, oldTree, oldRoot, q));
  EXPECT_STREQ(q->Text2, "IV-steps");
  EXPECT_STREQ(q->Text1, "second");
  EXPECT_EQ(q->NumberSweeps, 5);
  EXPECT_EQ(q->AdChannel1, 2);
  EXPECT_EQ(q->DaChannel, 1);
  EXPECT_STREQ(q->AdUnit1, "A");
  EXPECT_EQ(q->AdStoreMode, 0);
  EXPECT_EQ(q->VoltageMode, 1);
  EXPECT_EQ(q->IncrementMode, 3);
  EXPECT_TRUE(q->FactorForm);
  ASSERT_EQ(Entries_Tree(q), 3);
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(Old(q, k)->Voltage, values[k - 1][0]);
    EXPECT_DOUBLE_EQ(Old(q, k)->Duration, values[k - 1][1]);
    EXPECT_DOUBLE_EQ(Old(q, k)->VoltageIncrement, values[k - 1][3]);
  }
  // TearDown knows only the two trees of the fixture, so a tree defined inside a test is shut down
  // there.
  Shutdown_Tree(current);
}

// A sine or square segment played by the program, exported and read back, plays the cycle and
// amplitude it played before, in every mode of the wave; and leak pulses come back only where
// the channel played them.
TEST_F(Convert9to8StimTest, AWaveReadBackPlaysWhatItPlayedBeforeTheExport) {
  struct Case {
    const char* what;
    SegmentClass kind;
    uint8_t mode;       // of the exported wave
    double cycle;       // the wave's own cycle
    double amplitude;
    bool leaks;         // the channel plays its sequence's 4 leak pulses
  };
  const Case cases[] = {
      {"sine, common frequency", SegmentClass::Sine, 0, 0.005, 0.1, false},
      {"sine, separate frequency", SegmentClass::Sine, 1, 0.005, 0.1, true},
      {"lock-in sine", SegmentClass::Sine, 2, 0.005, 0.02, false},
      {"square, common frequency", SegmentClass::Square, 0, 0.004, 0.03, false},
  };
  const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
  // Asks the channel hooks for the effective cycle and amplitude instead of comparing stored
  // fields, because the mode decides what is played. With the separate frequency a segment of 0.02
  // s plays one cycle of 0.02 s, whatever SineCycle says.
  auto played = [&x](StimChannelRecord* c, StimSegmentRecord* g) {
    const bool sine = g->Class == SegmentClass::Sine;
    return std::pair{sine ? x.sineCycleDuration(c, g->Duration)
                          : x.squareCycleDuration(c, g->Duration),
                     sine ? x.sineAmplitude(c) : x.squarePosAmplitude(c)};
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    Seg(2)->Class = k.kind;
    Seg(2)->Duration = 0.02;
    s->NumberLeaks = 4;
    c->LeakOn = k.leaks;
    // The conditional expressions below select the member to be written, so the same three lines
    // fill either the sine or the square fields of the channel.
    const bool sine = k.kind == SegmentClass::Sine;
    (sine ? c->SineMode : c->SquareMode) = k.mode;
    (sine ? c->SineCycle : c->SquareCycle) = k.cycle;
    (sine ? c->SineAmplitude : c->SquarePosAmpl) = k.amplitude;
    c->UseForLockIn = k.mode == 2;
    const auto before = played(c, Seg(2));
    StimV8SequenceRecord* q = Export();
    ASSERT_NE(q, nullptr);
    // The stimulation asks for 4 leak pulses in each case; the old sequence takes that count only
    // if the channel has its leak switched on, and 0 otherwise.
    EXPECT_EQ(q->NumberLeaks, k.leaks ? 4 : 0);
    TreePtr current = Define_Tree("StimBack.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                                  FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    void* currentRoot = nullptr;
    ASSERT_TRUE(ConvertStimRoot_12(oldRoot, current, currentRoot));
    // The old root keeps the sequences of earlier passes, and all of them are converted each time.
    // In the third pass there are three, and the last one is the one just exported.
    auto* back = static_cast<StimulationRecord*>(Get_Tree(currentRoot, Entries_Tree(currentRoot)));
    auto* b = static_cast<StimChannelRecord*>(Get_Tree(back, 1));
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(b, 2));
    ASSERT_EQ(g->Class, k.kind);
    const auto after = played(b, g);
    EXPECT_DOUBLE_EQ(after.first, before.first);
    EXPECT_DOUBLE_EQ(after.second, before.second);
    EXPECT_EQ(b->LeakOn, k.leaks);
    Shutdown_Tree(current);
    // A pass sets only the mode of its own wave. Without this reset the square case would start
    // with the lock-in mode 2 still in SineMode.
    c->SineMode = c->SquareMode = 0;
  }
}

// What the old format cannot hold is told at the export, and what it can hold is kept: a
// chirp becomes a constant segment at its level, a second stimulus output is left out, and
// sine segments playing other cycles than the first one's take the first one's.
TEST_F(Convert9to8StimTest, WhatTheOldFormatCannotHoldIsTold) {
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  c->SineMode = 1;  // each sine segment plays one cycle over its duration
  c->SineAmplitude = 0.05;
  Seg(1)->Class = SegmentClass::Sine;
  Seg(1)->Duration = 0.02;
  Seg(2)->Class = SegmentClass::Chirp;
  Seg(2)->Voltage = -0.03;
  Seg(3)->Class = SegmentClass::Sine;
  Seg(3)->Duration = 0.01;
  auto* second = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  FillDefaultChannel_PgfPool(second);
  // The channel's place in the stimulation and its DA number are different things: the alert below
  // names both, channel 2 and DA 1.
  second->DacChannel = 1;
  qm::ConsoleAlertLines().clear();
  StimV8SequenceRecord* q = Export();
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(HasLine("V8 format does not support chirp segments: segment 2 of \"Exported\" is "
                      "exported as a constant segment at its level."));
  EXPECT_TRUE(HasLine("V8 format holds one stimulus output: channel 2 of \"Exported\" (DA 1) "
                      "is not exported."));
  EXPECT_TRUE(HasLine("V8 format holds one cycle and amplitude for all sine and square segments: "
                      "\"Exported\" is exported with those of segment 1 (50 Hz, 0.05 V); "
                      "segment 3 plays 100 Hz, 0.05 V."));
  // Segment 1 plays one cycle in 0.02 s, which is 50 Hz, and segment 3 one in 0.01 s, which is 100
  // Hz. The single cycle of the old sequence comes from segment 1.
  EXPECT_DOUBLE_EQ(q->LockInCycle, 0.02);
  EXPECT_EQ(Old(q, 2)->Class, 0);
  EXPECT_DOUBLE_EQ(Old(q, 2)->Voltage, -0.03);
  EXPECT_EQ(Old(q, 3)->Class, 4);
  // Only the cycle is given up, not the length: segment 3 keeps its 0.01 s and therefore spans
  // half of the 0.02 s cycle.
  EXPECT_DOUBLE_EQ(Old(q, 3)->Duration, 0.01);
}

}  // namespace
