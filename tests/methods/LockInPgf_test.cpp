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
#include "LockIn.h"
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
  // The text an item shows, as last drawn.
  static std::string Shown(int32_t n) {
    std::string text = Item(n)->Text;
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // Nothing is drawn where the item stands (with its frame): every pixel has one colour.
  static bool Blank(int32_t n) {
    const Rect r = Item(n)->ItemRect;
    const qm::platform::DrawPort& port = Dialog().MacWindow->port();
    const qm::platform::Color16 first = port.pixel(r.left - 1, r.top - 1);
    for (int32_t v = r.top - 1; v <= r.bottom; ++v)
      for (int32_t h = r.left - 1; h <= r.right; ++h)
        if (!(port.pixel(h, v) == first)) return false;
    return true;
  }
  // The first line told since the lines were cleared that holds `part`, or "".
  static std::string Told(const std::string& part) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(part) != std::string::npos) return line;
    return "";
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

// The window shows the frequency the channel plays in every mode: a simple sine of the common
// frequency plays its cycle, one of separate frequency one cycle over its segment (20 ms: 50 Hz,
// whatever the common cycle), a lock-in sine its cycle.
TEST_F(LockInPgfTest, EveryModeShowsTheFrequencyThatPlays) {
  c->SineCycle = 0.005;
  SegmentDuration(1, 0.02);
  c->SineMode = 0;
  SineExtension_LockInPgf();
  for (uint8_t mode : {1, 0, 2, 1}) {
    SCOPED_TRACE(int(mode));
    Change<uint8_t>(kMode, mode);
    ASSERT_EQ(c->SineMode, mode);
    const double dt = s->SampleInterval;
    const double played = std::lround(GetSineCycleDuration_LockIn(c, 0.02) / dt) * dt;
    EXPECT_NEAR(ActualFrequency(), 1 / played, 1e-9);
    EXPECT_EQ(Points(), std::lround(played / dt));
    EXPECT_TRUE(Item(kCycle)->Visible);
    EXPECT_EQ(Item(kReqFreq)->Visible, mode != 1);
    // The requested frequency is gone from the window, not left standing as it was drawn.
    EXPECT_EQ(Blank(kReqFreq), mode == 1);
  }
  EXPECT_EQ(c->SineCycle, 0.005);  // the common cycle stays for the other modes
  // Opened again in the mode: the window shows it as it is.
  Item(kDone)->ExecuteProc();
  SineExtension_LockInPgf();
  EXPECT_TRUE(Blank(kReqFreq));
  EXPECT_NEAR(ActualFrequency(), 50, 1e-9);
}

// Cancel puts back all the window changed: besides the wave's parameters, what "Adjust it" to
// the lock-in check fitted to a new cycle (the segment durations) and the sample interval the
// cycle asked for, so that the sequence plays what it played when the window opened.
TEST_F(LockInPgfTest, CancelAfterAdjustingPutsTheSegmentsAndTheIntervalBack) {
  Segments({SegmentClass::Constant, SegmentClass::Sine, SegmentClass::Constant});
  const std::vector<double> durations = {0.01, 0.05, 0.01};
  for (int32_t k = 1; k <= 3; ++k) SegmentDuration(k, durations[k - 1]);
  CheckingEnabled_PgfBase = true;
  c->StimToDacID |= LockInBit_Stim;
  const StimChannelRecord opened = *c;
  SineExtension_LockInPgf();
  ASSERT_TRUE(Checking());
  for (int i = 0; i < 4; ++i) qm::ScriptChoiceAnswer(1);  // "Adjust it"
  UpdateEverything_PgfBase();  // the editor shows the sequence as set up
  const std::string shown = editor.Item(qm::pgf::SegItem(2, qm::pgf::kDurOff))->Text;
  ASSERT_EQ(shown, "50.00m");
  Change<double>(kReqFreq, 270.0);  // 3.7 ms: 10 and 50 ms are no whole numbers of it
  ASSERT_NE(Segment(2)->Duration, 0.05);
  ASSERT_NE(s->SampleInterval, 1e-5);
  // The editor shows the durations fitted, and after Cancel those put back.
  EXPECT_NE(editor.Item(qm::pgf::SegItem(2, qm::pgf::kDurOff))->Text, shown);
  DoCancel_LockInPgf();
  EXPECT_EQ(editor.Item(qm::pgf::SegItem(2, qm::pgf::kDurOff))->Text, shown);
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(Segment(k)->Duration, durations[k - 1]) << k;
  EXPECT_EQ(s->SampleInterval, 1e-5);
  EXPECT_EQ(std::memcmp(c, &opened, sizeof opened), 0);  // the lock-in flags among them
}

// A sine segment shorter than the cycle is lengthened to it, and told, once the change stands.
TEST_F(LockInPgfTest, ALengthenedSegmentIsToldWhenTheChangeStands) {
  SegmentDuration(1, 0.004);
  CheckingEnabled_PgfBase = true;
  SineExtension_LockInPgf();
  qm::ConsoleAlertLines().clear();
  qm::ScriptChoiceAnswer(1);
  Change<double>(kReqFreq, 50.0);
  EXPECT_EQ(Segment(1)->Duration, 0.02);
  EXPECT_EQ(Told("Increased segment length"), "Increased segment length to cycle length!");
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
    int32_t skip = 40;
  };
  const Case cases[] = {
      // 0.5 s is 16.5 cycles of 33 Hz: fitted to 17, which 2 averaged cycles do not divide.
      {"segment question cancelled", {0.5}, 2, 33, 3, false,
       "Segment Duration is not an integer multiple of the sine cycle * average"},
      // The sine of 4 ms is lengthened to one 1/90 s cycle first: not told, as it is undone.
      {"a short segment lengthened, then cancelled", {0.105, 0.004}, 2, 90, 3, false,
       "Segment Duration is not an integer multiple of the sine cycle * average"},
      {"the previous sample interval kept", {0.5}, 1, 200, 2, true, "2 LockIn stimuli"},
      // 2 Hz leaves one cycle in the segment and none to skip: the skip shown goes back to 1.
      {"the cycles to skip a refused change cut", {0.5}, 1, 2, 2, true, "LockIn stimuli", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    s->SampleInterval = 1e-5;
    c->SineCycle = 0.01;
    c->LockInSkip = k.skip;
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
    qm::ConsoleAlertLines().clear();
    qm::ScriptChoiceAnswer(k.answer);
    Change<double>(kReqFreq, k.frequency);
    EXPECT_EQ(Told("Increased segment length"), "");
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_NE(qm::AlertsShown().front().find(k.question), std::string::npos)
        << qm::AlertsShown().front();
    EXPECT_DOUBLE_EQ(RequestedFrequency(), 100);
    EXPECT_EQ(c->SineCycle, 0.01);
    EXPECT_EQ(s->SampleInterval, 1e-5);
    EXPECT_EQ(Points(), 1000);
    EXPECT_DOUBLE_EQ(ActualFrequency(), 100);
    EXPECT_EQ(TotalCycles(), total);
    EXPECT_EQ(c->LockInSkip, std::min(k.skip, total - 1));
    EXPECT_EQ(Shown(kSkip), std::to_string(c->LockInSkip));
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
