// The sine and square-wave parameters window of the vavar-generator editor: the derived
// frequency, points and cycles, the sample interval a lock-in cycle asks for, the cycle
// counts held within the segments, Cancel, and the refusal of a cycle without samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "HoldWindow.h"
#include "LockInCalc.h"
#include "LockInPgf.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Strings.h"
#include "TermIO.h"
#include "PgfEditorRig.h"
#include "StimGen.h"
#include "StimRecords.h"

namespace {

using namespace qm::lockinpgf;

class LockInPgfTest : public qm::test::PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    InitModule_LockInPgf();
    Start({"Sine"});
    Settings_Setup.LockInOn = true;
    s = Seq(1);
    s->SampleInterval = 1e-5;
    c = Chan(s, 1);
    c->DacMode = 1;
    c->SineMode = 2;
    c->SineCycle = 0.01;
    c->SineAmplitude = 0.01;
    c->LockInSkip = 1;
    c->LockInAverage = 1;
    Segments({SegmentClass::Sine});
    SegmentDuration(1, 0.5);
    CheckingEnabled_PgfBase = false;
    qm::AlertsShown().clear();
  }
  void TearDown() override {
    Shutdown_LockInPgf();
    InitModule_LockInPgf();
    PgfEditorTest::TearDown();
  }
  void Segments(std::initializer_list<SegmentClass> kinds) {
    while (Entries_Tree(c) < int32_t(kinds.size())) Create_Tree(PgfPoolTree_PgfBase, c);
    int32_t k = 1;
    for (SegmentClass kind : kinds) Segment(k++)->Class = kind;
    for (; k <= Entries_Tree(c); ++k) Segment(k)->Duration = 0;
  }
  StimSegmentRecord* Segment(int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(c, k));
  }
  void SegmentDuration(int32_t k, double d) { Segment(k)->Duration = d; }
  static DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog(), n); }
  template <typename T>
  static void Change(int32_t n, T value) {
    StoreItemValue_ModDialog(&Dialog(), n, Dialog().LastAction, false);
    *static_cast<T*>(Item(n)->Variable) = value;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    Item(n)->ExecuteProc();
  }
  // The sample interval the interface makes of a wish.
  double Realised(double wish) {
    const double kept = s->SampleInterval;
    s->SampleInterval = wish;
    const double realised = NearestSampleInterval_StimGen(*s);
    s->SampleInterval = kept;
    return realised;
  }
  // A second channel of the sequence on analogue output 1.
  void AddSecondDaOutput() {
    auto* other = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
    ASSERT_NE(other, nullptr);
    FillDefaultChannel_PgfPool(other);
    other->DacMode = 1;
    other->DacChannel = 1;
  }
  StimulationRecord* s = nullptr;
  StimChannelRecord* c = nullptr;
};

TEST_F(LockInPgfTest, LockInSineDerivesPointsAndAdaptsTheSampleInterval) {
  SineExtension_LockInPgf();
  ASSERT_TRUE(InPgfExtension_LockInPgf);
  EXPECT_EQ(Mode(), 2);
  EXPECT_EQ(Points(), 1000);
  EXPECT_DOUBLE_EQ(ActualFrequency(), 100);
  EXPECT_DOUBLE_EQ(RequestedFrequency(), 100);
  EXPECT_EQ(TotalCycles(), 50);
  EXPECT_TRUE(Item(kSkip)->Visible);
  EXPECT_FALSE(Item(kNegAmpl)->Visible);
  qm::test::HoldWindowForEyes();

  // 333 points: the cycle's interval, as the interface can realise it.
  Change<bool>(kCheck, true);
  Change<int32_t>(kPoints, 333);
  EXPECT_DOUBLE_EQ(s->SampleInterval, Realised(0.01 / 333));
  EXPECT_EQ(Points(), int32_t(std::lround(0.01 / s->SampleInterval)));
}

TEST_F(LockInPgfTest, SecondInputTakesAMultipleOfFourPoints) {
  LockInPtr_LockInCalc->LockIn_Calibration = 2;
  SineExtension_LockInPgf();
  Change<uint8_t>(kVChannel, 1);  // "Use" trace 1
  EXPECT_EQ(c->LockInVChannel, 1);
  Change<bool>(kCheck, true);
  Change<int32_t>(kPoints, 333);
  EXPECT_DOUBLE_EQ(s->SampleInterval, Realised(0.01 / 332));
}

TEST_F(LockInPgfTest, SeveralAnalogueOutputsAskBeforeTheIntervalChanges) {
  ASSERT_NO_FATAL_FAILURE(AddSecondDaOutput());
  SineExtension_LockInPgf();
  Change<bool>(kCheck, true);
  qm::ScriptChoiceAnswer(2);  // "Keep"
  Change<int32_t>(kPoints, 333);
  EXPECT_EQ(s->SampleInterval, 1e-5);
  EXPECT_EQ(Points(), 1000);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_NE(qm::AlertsShown().back().find("there are 2 LockIn stimuli"), std::string::npos);
}

TEST_F(LockInPgfTest, SimpleSineShowsTheFrequencyWholeSamplesGive) {
  c->SineMode = 0;
  s->SampleInterval = 50e-6;
  c->SineCycle = 1.0 / 300;
  SineExtension_LockInPgf();
  EXPECT_EQ(Points(), 67);
  EXPECT_NEAR(ActualFrequency(), 298.507, 1e-3);
  EXPECT_FALSE(Item(kSkip)->Visible);
  // A cycle shorter than half a sample has no samples and no frequency.
  Change<double>(kReqFreq, 50000.0);
  EXPECT_EQ(Points(), 0);
  EXPECT_EQ(ActualFrequency(), 0);
}

// A lock-in sine plays a whole number of samples a cycle, as a simple one does: the window
// shows the frequency played, also where the requested one falls between two (3 kHz at 5 us
// plays 67 points, 2985 Hz), with checking off (the interval stays) from the opening on.
TEST_F(LockInPgfTest, ALockInSineShowsTheFrequencyItPlays) {
  s->SampleInterval = 5e-6;
  c->SineCycle = 1.0 / 3000;
  SineExtension_LockInPgf();
  EXPECT_EQ(Points(), 67);
  EXPECT_NEAR(ActualFrequency(), 1 / (67 * 5e-6), 1e-6);
  Change<double>(kReqFreq, 1000.0);
  EXPECT_EQ(Points(), 200);
  EXPECT_NEAR(ActualFrequency(), 1000, 1e-9);
  Change<double>(kReqFreq, 3000.0);
  EXPECT_EQ(Points(), 67);
  EXPECT_NEAR(ActualFrequency(), 2985.0746, 1e-4);
  EXPECT_EQ(s->SampleInterval, 5e-6);
}

// A change of the requested frequency that the window's checks refuse (the segment question
// answered "Cancel", or "Keep" for the sample interval of several lock-in outputs) is undone
// whole: the requested frequency shown, and with it the cycle played, the sample interval, the
// segment durations fitted to the new cycle and the cycle counts, so that the window shows what
// the channel holds.
TEST_F(LockInPgfTest, ARefusedFrequencyChangeIsUndoneWhole) {
  struct Case {
    const char* what;
    std::vector<double> durations;  // constant segments, then one sine segment
    int32_t average;
    double frequency;
    int answer;       // to the question asked
    bool twoOutputs;  // a second analogue output: the sample interval is asked about first
    const char* question;
  };
  const Case cases[] = {
      // 0.5 s is 16.5 cycles of 33 Hz: fitted to 17, which 2 averaged cycles do not divide.
      {"segment question cancelled", {0.5}, 2, 33, 3, false,
       "Segment Duration is not an integer multiple of the sine cycle * average"},
      // The sine of 4 ms is lengthened to one 1/90 s cycle first.
      {"a short segment lengthened, then cancelled", {0.105, 0.004}, 2, 90, 3, false,
       "Segment Duration is not an integer multiple of the sine cycle * average"},
      {"the previous sample interval kept", {0.5}, 1, 200, 2, true, "2 LockIn stimuli"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    s->SampleInterval = 1e-5;
    c->SineCycle = 0.01;
    c->LockInSkip = 40;
    c->LockInAverage = k.average;
    Segments(k.durations.size() == 1
                 ? std::initializer_list<SegmentClass>{SegmentClass::Sine}
                 : std::initializer_list<SegmentClass>{SegmentClass::Constant, SegmentClass::Sine});
    for (size_t i = 0; i < k.durations.size(); ++i) SegmentDuration(int32_t(i + 1), k.durations[i]);
    if (k.twoOutputs) {
      ASSERT_NO_FATAL_FAILURE(AddSecondDaOutput());
    }
    CheckingEnabled_PgfBase = true;
    SineExtension_LockInPgf();
    ASSERT_TRUE(Checking());
    const int32_t total = TotalCycles();
    qm::AlertsShown().clear();
    qm::ScriptChoiceAnswer(k.answer);
    Change<double>(kReqFreq, k.frequency);
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_NE(qm::AlertsShown().front().find(k.question), std::string::npos)
        << qm::AlertsShown().front();
    EXPECT_DOUBLE_EQ(RequestedFrequency(), 100);
    EXPECT_EQ(c->SineCycle, 0.01);
    EXPECT_EQ(s->SampleInterval, 1e-5);
    EXPECT_EQ(Points(), 1000);
    EXPECT_DOUBLE_EQ(ActualFrequency(), 100);
    EXPECT_EQ(TotalCycles(), total);
    EXPECT_EQ(c->LockInSkip, std::min(40, total - 1));
    EXPECT_EQ(c->LockInAverage, k.average);
    for (size_t i = 0; i < k.durations.size(); ++i)
      EXPECT_EQ(Segment(int32_t(i + 1))->Duration, k.durations[i]) << "segment " << i + 1;
    DoCancel_LockInPgf();
  }
}

TEST_F(LockInPgfTest, CycleCountsStayWithinTheSegments) {
  SineExtension_LockInPgf();
  for (auto [skip, average, keptSkip, keptAverage] :
       {std::tuple{60, 0, 49, 1}, {10, 70, 10, 50}, {-3, 20, 0, 20}}) {
    c->LockInSkip = skip;
    Change<int32_t>(kAverage, average);
    EXPECT_EQ(c->LockInSkip, keptSkip) << skip;
    EXPECT_EQ(c->LockInAverage, keptAverage) << average;
  }
  // A constant segment before adds its cycles; continuous and chirp segments none.
  Segments({SegmentClass::Constant, SegmentClass::Sine, SegmentClass::Continuous,
            SegmentClass::Chirp});
  SegmentDuration(1, 0.1);
  SegmentDuration(2, 0.5);
  SegmentDuration(3, 0.2);
  SegmentDuration(4, 0.2);
  Change<int32_t>(kSkip, 0);
  EXPECT_EQ(TotalCycles(), 60);
}

TEST_F(LockInPgfTest, NoPointsPerCycleIsRefused) {
  SineExtension_LockInPgf();
  Change<bool>(kCheck, true);
  Change<int32_t>(kPoints, 0);
  EXPECT_EQ(Points(), 1000);
  EXPECT_EQ(s->SampleInterval, 1e-5);
}

TEST_F(LockInPgfTest, CancelRestoresModesAndTheLockInBit) {
  c->SquareMode = 0;
  c->SineMode = 0;
  c->SquarePosAmpl = 0.02;
  SquareExtension_LockInPgf();
  EXPECT_STREQ(Item(kMode)->Text, "Use as Simple Squarewave: common frequency");
  EXPECT_TRUE(Item(kNegAmpl)->Visible);
  EXPECT_TRUE(Item(kBaseIncr)->Visible);
  Change<uint8_t>(kMode, 2);
  EXPECT_EQ(c->SquareMode, 2);
  EXPECT_TRUE(c->Flag31);
  EXPECT_NE(c->StimToDacID & LockInBit_Stim, 0);
  c->LockInSkip = 7;
  DoCancel_LockInPgf();
  EXPECT_FALSE(InPgfExtension_LockInPgf);
  EXPECT_EQ(c->SquareMode, 0);
  EXPECT_EQ(c->LockInSkip, 1);
  EXPECT_EQ(c->SquarePosAmpl, 0.02);
  EXPECT_EQ(c->StimToDacID & LockInBit_Stim, 0);

  Settings_Setup.LockInOn = false;
  SineExtension_LockInPgf();
  EXPECT_FALSE(ItemEnabled_ModDialogUt(&Dialog(), kMode, 3));
}

TEST_F(LockInPgfTest, AmplitudeUnitsFollowTheChannel) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  c->StimToDacID |= StimScaleBit_Stim;
  c->AmplMode = 2;
  State_StimBase.AmplifierKind = 3;
  SineExtension_LockInPgf();
  EXPECT_STREQ(Item(kAmplH)->Text, "Peak Ampl. [\xB5" "A]");
  DoCancel_LockInPgf();
  c->AmplMode = 1;
  SineExtension_LockInPgf();
  EXPECT_STREQ(Item(kAmplH)->Text, "Peak Ampl. [mV]");
  EXPECT_DOUBLE_EQ(Item(kAmpl)->Scale, 1000);
}

// The window is built (hidden) when the lock-in starts, before a channel is edited in it; the
// program's redraws reach it then too.
TEST_F(LockInPgfTest, TheWindowRedrawnBeforeAnyChannelWasEditedShowsTheFirstMode) {
  ASSERT_TRUE(InitDialog_LockInPgf());
  ASSERT_NE(Item(kMode)->UpdateProc, nullptr);
  Item(kMode)->UpdateProc();
  EXPECT_EQ(Mode(), 0);
  Update_ModDialog(&Dialog());
}

// The window stands built and hidden from the lock-in's start, with no channel until the
// sequence editor's button opens it on one, and again after Done or Cancel (the channel it
// edited may be gone by then): a macro line or a partner's Set line that reaches any of its
// items then is refused with its cause, and writes into no channel.
TEST_F(LockInPgfTest, ItemsPlayedWithNoChannelBoundAreRefusedWithTheirCause) {
  ASSERT_TRUE(InitDialog_LockInPgf());
  auto playAll = [&] {
    int32_t played = 0;
    for (int32_t n = 1; n <= Dialog().ItemCount; ++n) {
      DialogItem* item = Item(n);
      // Titles, and items the mode hides, play nothing.
      if (item == nullptr || !IsExecutable_51(&Dialog(), n)) continue;
      MacroItem action{};
      Assign_Strings(action.WindowName, "Sinewave");
      action.ItemNumber = int16_t(n);
      // A value the item takes: one beyond its limits is refused for that before anything else.
      const double value =
          item->Kind == kDragItem ? std::clamp(2.0, item->Minimum, item->Maximum) : 2.0;
      action.Value.LReal = value;
      if (item->ValueType == kByteValue || item->ValueType == kInt16Value)
        action.Value.Int16 = int16_t(value);
      if (item->ValueType == kInt32Value) action.Value.Int32 = int32_t(value);
      if (item->ValueType == kBooleanValue) action.Value.Bytes[0] = 1;
      qm::ConsoleAlertLines().clear();
      PlaybackItem_ModDialog(&Dialog(), action, true);
      if (n == kDone || n == kCancel) continue;
      ++played;
      EXPECT_FALSE(qm::ConsoleAlertLines().empty()) << item->IDName << " was not refused";
      if (!qm::ConsoleAlertLines().empty())
        EXPECT_NE(qm::ConsoleAlertLines().back().find("no channel"), std::string::npos)
            << item->IDName << ": " << qm::ConsoleAlertLines().back();
    }
    return played;
  };
  EXPECT_GE(playAll(), 8);

  // Opened on the channel and left with Done: the channel is no longer the window's.
  SineExtension_LockInPgf();
  Change<uint8_t>(kMode, 2);
  Item(kDone)->ExecuteProc();
  const StimChannelRecord done = *c;
  playAll();
  EXPECT_EQ(std::memcmp(&done, c, sizeof done), 0);
  SineExtension_LockInPgf();
  DoCancel_LockInPgf();
  playAll();
  EXPECT_EQ(std::memcmp(&done, c, sizeof done), 0);
}

}  // namespace
