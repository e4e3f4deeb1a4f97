/*
 * Drives the stimulation editor's item handlers as a click would and checks the pool records they
 * change. A typical test builds a sequence with Sequence, puts the clicked choice into the dialog
 * item with List, names that item with Act and then calls the handler. Items, scroll offsets,
 * active indexes and the last action are globals that test and handler share, so they must be
 * filled before the call, and typed answers must be queued before it too. Results are read from
 * segment and channel records, from alerts and notebook lines, or from the prompt transcript.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PgfPoolRig.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace pf = qm::platform;

namespace {

// Items of segment column c and channel row r (both from 1).
int32_t Column(int32_t c, int32_t offset) { return 46 + 14 * (c - 1) + offset; }
// Both strides are 14 items: Column(2, kClass) is 46 + 14 + 1 = 61 and Row(2, kDa) is 235 + 14 + 1
// = 250. The row is the visible one, so the channel it stands for also depends on
// ChnScrollOffset_PgfBase.
int32_t Row(int32_t r, int32_t offset) { return 235 + 14 * (r - 1) + offset; }
// Offsets inside one 14-item block. kClass and kVmode go with Column, the other four with Row, so
// the equal values of kClass and kDa do not clash.
constexpr int32_t kClass = 1, kVmode = 4, kDa = 1, kAd = 2, kCompM = 5, kStimID = 12;

class PgfEditTest : public qm::test::PgfPoolTest {
 protected:
  void SetUp() override {
    PgfPoolTest::SetUp();
    CheckingEnabled_PgfBase = false;  // the sequence check is not what these tests look at
  }
  // A sequence of channels, each with segments of the given voltages (the segments' tags).
  StimulationRecord* Sequence(int32_t channels, std::vector<double> voltages) {
    StimulationRecord* s = CreateSequence_PgfProcs("S");
    StimChannelRecord* c = Chan(s, 1);
    for (int32_t i = 2; i <= channels; ++i) AddChannel(s);
    for (int32_t k = 1; k <= channels; ++k) {
      c = Chan(s, k);
      // Segments the channel already has are reused and only the shortfall is created. The loop
      // never removes any, so `voltages` should not be shorter than what a new channel starts
      // with.
      while (Entries_Tree(c) < int32_t(voltages.size())) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, c));
        FillDefaultStimSegment_PgfPool(s, g);
      }
      // Written after the defaults are filled in, which would otherwise replace the tags. Tree
      // entries count from 1, hence i + 1.
      for (size_t i = 0; i < voltages.size(); ++i) Seg(c, int32_t(i + 1))->Voltage = voltages[i];
    }
    return s;
  }
  StimSegmentRecord* Seg(StimChannelRecord* c, int32_t i) {
    return static_cast<StimSegmentRecord*>(Get_Tree(c, i));
  }
  std::vector<double> Voltages(StimChannelRecord* c) {
    std::vector<double> v;
    for (int32_t i = 1; i <= Entries_Tree(c); ++i) v.push_back(Seg(c, i)->Voltage);
    return v;
  }
  // A list item showing entry `value` with the check-mark options `options`.
  void List(int32_t item, int32_t value, uint16_t options = 0) {
    // The chosen entry sits in the item's own byte and the check marks in the list's Secondary
    // word, so one call can describe a picked entry, changed options or both.
    DialogItem& i = items[size_t(item)];
    i.Kind = kListItem;
    i.ValueType = kByteValue;
    i.OwnStore.Byte = uint8_t(value);
    i.KindPart.List.Secondary = int16_t(options);
  }
  // The options the list showed before the user's click.
  void Before(int32_t item, uint16_t options) {
    // A handler sees only the new options in the item itself. The old ones come from the last
    // action, and comparing the two tells which mark was clicked.
    Dialog_PgfDialog.LastAction.ItemNumber = int16_t(item);
    Dialog_PgfDialog.LastAction.Value.Words[1] = options;
  }
  void AnswerTwo(const std::string& first, const std::string& second) {
    // The two texts go to items 6 and 8 of the prompt, and item 1 closes it. Both belong to one
    // answer because the handler asks for them in a single dialog.
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{6, first}, {8, second}};
    pf::QueueAnswer(a);
  }
  // Rows show channels 1..4 with their present DA and AD settings.
  void ShowRows() {
    // Call this before List sets the clicked entry: it refills the DA and AD lists of all four
    // rows and would wipe out a choice made earlier.
    for (int32_t r = 1; r <= 4; ++r) {
      List(Row(r, kDa), 9);
      List(Row(r, kAd), 17);
      DoUpdateRow(r);
    }
  }
  void DoUpdateRow(int32_t r) {
    using Proc = void (*)();
    // The update procedures take no row argument, so there is one per row. The tables are indexed
    // with r - 1, and r must be 1 to 4.
    static const Proc dac[] = {UpdateDac1_PgfProcs, UpdateDac2_PgfProcs, UpdateDac3_PgfProcs,
                               UpdateDac4_PgfProcs};
    static const Proc adc[] = {UpdateAdc1_PgfProcs, UpdateAdc2_PgfProcs, UpdateAdc3_PgfProcs,
                               UpdateAdc4_PgfProcs};
    ActiveSelectionMode_ModDialogTools = 0;
    dac[r - 1]();
    adc[r - 1]();
  }
};

TEST_F(PgfEditTest, ContinuousSegmentsMustBeLastAndAloneInTheirChannel) {
  StimulationRecord* s = Sequence(1, {1, 2, 3});
  StimChannelRecord* c = Chan(s, 1);
  // Entry 2 asks for a continuous segment. Segment 2 of 3 is not the last one, so the class has to
  // stay Constant.
  List(Column(2, kClass), 2);
  Act(Column(2, kClass));
  DoInsertDelete_PgfProcs();
  EXPECT_EQ(LastAlert(), "Continuous segment must be last one!");
  EXPECT_EQ(Seg(c, 2)->Class, SegmentClass::Constant);

  // The only segment of a one-channel sequence: no DA output, a long duration.
  StimulationRecord* one = CreateSequence_PgfProcs("One");
  // The pool now holds "S" and "One", and the handlers edit the active sequence. Without this the
  // clicks below would go to "S".
  ActiveSeqIndex_PgfBase = 2;
  StimChannelRecord* c1 = Chan(one, 1);
  one->SampleInterval = 1e-4;
  List(Column(1, kClass), 2);
  Act(Column(1, kClass));
  DoInsertDelete_PgfProcs();
  EXPECT_EQ(Seg(c1, 1)->Class, SegmentClass::Continuous);
  EXPECT_EQ(c1->DacMode, 0);
  // The duration becomes 2.5e8 sample intervals, here 2.5e8 * 1e-4 s = 25000 s.
  EXPECT_DOUBLE_EQ(Seg(c1, 1)->Duration, 2.5e8 * 1e-4);

  struct Refusal {
    int32_t column, entry;
    std::string alert;
  } refusals[] = {
      {1, 8, "There cannot be more than one continuous segment !"},     // "Duplicate"
      {2, 0, "Cannot append a segment after a continuous segment!"},    // a class in column 2
      {1, 9, "You cannot delete all segments of a Stimulus channel!"},  // "Delete"
  };
  // Each refusal must leave the single continuous segment in place, which is also what lets the
  // next row start from the same state. Column 2 is the empty column behind that segment.
  for (const Refusal& r : refusals) {
    List(Column(r.column, kClass), r.entry);
    Act(Column(r.column, kClass));
    DoInsertDelete_PgfProcs();
    EXPECT_EQ(LastAlert(), r.alert);
    EXPECT_EQ(Entries_Tree(c1), 1);
  }
}

TEST_F(PgfEditTest, DuplicatingABlockRepeatsItInEveryChannelWithCommonTiming) {
  StimulationRecord* s = Sequence(2, {1, 2, 3});
  // A block of 2 segments is repeated 3 times, starting at the clicked column 1. The copies come
  // on top of the original, so 3 segments become 3 + 2 * 3 = 9.
  AnswerTwo("2", "3");
  List(Column(1, kClass), 10);  // "Duplicate..."
  Act(Column(1, kClass));
  DoInsertDelete_PgfProcs();
  const std::vector<double> want{1, 2, 1, 2, 1, 2, 1, 2, 3};
  EXPECT_EQ(Voltages(Chan(s, 1)), want);
  EXPECT_EQ(Voltages(Chan(s, 2)), want);

  // "Insert" puts a default segment before the column's segment, "Delete" removes it again,
  // in both channels.
  List(Column(2, kClass), 7);
  Act(Column(2, kClass));
  DoInsertDelete_PgfProcs();
  EXPECT_EQ(Entries_Tree(Chan(s, 2)), 10);
  // The tags are 1, 2 and 3, so a voltage of 0 shows that this is the new default segment and not
  // a copy of a neighbour.
  EXPECT_EQ(Seg(Chan(s, 2), 2)->Voltage, 0.0);
  // Act is not repeated: the acted item is still the class list of column 2, and only its entry
  // changes. The deleted segment is the one just inserted, so the former voltages must come back.
  List(Column(2, kClass), 9);
  DoInsertDelete_PgfProcs();
  EXPECT_EQ(Voltages(Chan(s, 1)), want);
  EXPECT_EQ(Voltages(Chan(s, 2)), want);
}

TEST_F(PgfEditTest, IncrementModeListsMapToLinearAndLogarithmicModes) {
  StimulationRecord* s = Sequence(1, {1});
  StimSegmentRecord* g = Seg(Chan(s, 1), 1);
  // The entry picks the pattern (0 increase, 3 interleaved decrease, 4 alternate, 5 toggle) and
  // the options pick the scale: with the bit of value 2 set the result is a Log mode, with 1 alone
  // a linear one. LogAlternate with entry 4 and options 1 therefore ends as Alternate.
  struct Case {
    IncrementMode before;
    int32_t entry;
    uint16_t options;
    IncrementMode want;
  } cases[] = {
      {IncrementMode::Increase, 0, 3, IncrementMode::LogIncrease},       // "dV * Factor" checked
      {IncrementMode::LogIncrease, 5, 2, IncrementMode::LogToggle},      // "Toggle"
      {IncrementMode::LogAlternate, 4, 1, IncrementMode::Alternate},     // back to "V * Factor"
      {IncrementMode::Increase, 3, 1, IncrementMode::InterleavedDecrease},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so that no case depends on the mode the previous one left.
    g->VIncMode = c.before;
    List(Column(1, kVmode), c.entry, c.options);
    Act(Column(1, kVmode));
    DoSetVIncMode_PgfProcs();
    EXPECT_EQ(g->VIncMode, c.want) << int(c.before) << " entry " << c.entry;
  }
}

TEST_F(PgfEditTest, ColumnsPageByFiveAndLeaveAnEmptyColumnForAppending) {
  // 8 segments and the empty column make 9, and the last offset of 3 brings columns 4 to 9 into
  // view. A step right from 0 would reach 5 and is cut to 3; a step left from 3 would pass the
  // start and is cut to 0.
  Sequence(1, {1, 2, 3, 4, 5, 6, 7, 8});
  DoRightSegScroll_PgfProcs();
  EXPECT_EQ(SegScrollOffset_PgfBase, 3);
  DoLeftSegScroll_PgfProcs();
  EXPECT_EQ(SegScrollOffset_PgfBase, 0);
  DoEndSegScroll_PgfProcs();
  EXPECT_EQ(SegScrollOffset_PgfBase, 3);
  DoBeginSegScroll_PgfProcs();
  EXPECT_EQ(SegScrollOffset_PgfBase, 0);
}

TEST_F(PgfEditTest, ScanRatesGiveRampDurationsWhateverTheirDirection) {
  StimulationRecord* s = Sequence(1, {-0.08, -0.02, -0.1});
  StimChannelRecord* c = Chan(s, 1);
  s->UseScanRates = true;
  Seg(c, 2)->Class = SegmentClass::Ramp;
  Seg(c, 2)->ScanRate = 0.5;
  Seg(c, 3)->Class = SegmentClass::Ramp;
  Seg(c, 3)->ScanRate = 0.5;
  // Only the voltage of segment 2 is acted on, yet segment 3 is computed as well, because its ramp
  // starts from the voltage where segment 2 ends.
  Act(Column(2, 2));
  SetVoltage_PgfProcs();
  // The duration is the size of the voltage step divided by the rate: from -0.08 to -0.02 is 0.06
  // / 0.5 = 0.12, and from -0.02 to -0.1 is 0.08 / 0.5 = 0.16. The second ramp falls, so its
  // stored rate takes a minus sign while the duration stays positive.
  EXPECT_NEAR(Seg(c, 2)->Duration, 0.12, 1e-12);
  EXPECT_NEAR(Seg(c, 3)->Duration, 0.16, 1e-12);
  EXPECT_DOUBLE_EQ(Seg(c, 3)->ScanRate, -0.5);
  EXPECT_EQ(Seg(c, 1)->ScanRate, 0.0);  // only ramps keep a rate
}

TEST_F(PgfEditTest, DaOutputsStayUnique) {
  StimulationRecord* s = Sequence(2, {1});
  // Channel 1 holds DA-2, and channel 2 starts with its output off, so DacMode 0 after a refusal
  // means that nothing was taken over.
  Chan(s, 1)->DacMode = 1;
  Chan(s, 1)->DacChannel = 2;
  Chan(s, 2)->DacMode = 0;
  ShowRows();
  List(Row(2, kDa), 2);
  Act(Row(2, kDa));
  SetDac_PgfProcs();
  EXPECT_EQ(LastAlert(), "DA-2 is already used!");
  EXPECT_EQ(Chan(s, 2)->DacMode, 0);

  Chan(s, 1)->DacMode = 3;
  Chan(s, 1)->DigitalBit = 3;
  List(Row(2, kDa), 11);  // "Dig-out (word)"
  SetDac_PgfProcs();
  EXPECT_EQ(LastAlert(), "Cannot use all digital ports: Dig-3 is already used!");
  EXPECT_EQ(Chan(s, 2)->DacMode, 0);

  List(Row(2, kDa), 14);  // "Dig-1"
  SetDac_PgfProcs();
  EXPECT_EQ(Chan(s, 2)->DacMode, 3);
  EXPECT_EQ(Chan(s, 2)->DigitalBit, 1);
}

TEST_F(PgfEditTest, EmptyRowsCreateChannelsAndBothSidesOffDeleteThem) {
  StimulationRecord* s = Sequence(4, {1, 2});
  // Channel 4 gets an output and leak before it serves as the pattern for the new channel, so the
  // checks below can tell a reset copy from a plain one.
  Chan(s, 4)->DacMode = 1;
  Chan(s, 4)->DacChannel = 3;
  Chan(s, 4)->LeakOn = true;
  ChnScrollOffset_PgfBase = 1;  // rows show channels 2..5
  ShowRows();
  List(Row(4, kAd), 1);  // "AD-1" in the empty row
  Act(Row(4, kAd));
  SetAdc_PgfProcs();
  // With offset 1, row 4 stands for channel 5, one past the 4 that exist. The assertion stops the
  // test here if no channel was added, since the following lines read channel 5.
  ASSERT_EQ(Entries_Tree(s), 5);
  StimChannelRecord* c5 = Chan(s, 5);
  EXPECT_EQ(c5->AdcMode, 1);
  EXPECT_EQ(c5->AdcChannel, 1);
  EXPECT_EQ(c5->DacMode, 0);  // a copy of channel 4 reset to an input only
  EXPECT_FALSE(c5->LeakOn);
  EXPECT_EQ(Voltages(c5), (std::vector<double>{1, 2}));
  EXPECT_EQ(ActiveChnIndex_PgfBase, 5);

  // Channel 3 with both sides off goes; channel 2 becomes current.
  ChnScrollOffset_PgfBase = 0;
  ActiveChnIndex_PgfBase = 3;
  // The output is already off, so choosing entry 17, AD off, leaves channel 3 without either side.
  // That deletes it: 5 channels become 4.
  Chan(s, 3)->DacMode = 0;
  ShowRows();
  List(Row(3, kAd), 17);
  Act(Row(3, kAd));
  SetAdc_PgfProcs();
  EXPECT_EQ(Entries_Tree(s), 4);
  EXPECT_EQ(ActiveChnIndex_PgfBase, 2);

  // The first channel is never deleted.
  Chan(s, 1)->DacMode = 0;
  // The rows are shown again because the deletion moved the later channels up and channel 1 has
  // just lost its output.
  ShowRows();
  List(Row(1, kAd), 17);
  Act(Row(1, kAd));
  SetAdc_PgfProcs();
  EXPECT_EQ(LastAlert(), "You cannot delete the first channel");
  EXPECT_EQ(Entries_Tree(s), 4);
}

TEST_F(PgfEditTest, ThirtyTwoChannelsRefuseEveryRowSelection) {
  StimulationRecord* s = Sequence(32, {1});
  ActiveChnIndex_PgfBase = 1;
  ShowRows();
  for (int32_t r = 1; r <= 4; ++r) {
    // Cleared for every row, so that a message found afterwards comes from this row's click and
    // not from an earlier one.
    qm::ConsoleAlertLines().clear();
    Act(Row(r, 0));
    DoSetPoolChn_PgfProcs();
    EXPECT_TRUE(Notebook("Number of channels is limited to 32")) << r;
    // The rows stand for channels that exist, but at the limit even these clicks are refused and
    // channel 1 stays current.
    EXPECT_EQ(ActiveChnIndex_PgfBase, 1);
    EXPECT_EQ(Entries_Tree(s), 32);
  }
}

TEST_F(PgfEditTest, WavelengthUseClearsTheOtherScalingsAndGivesOwnTiming) {
  StimulationRecord* s = Sequence(2, {1});
  StimChannelRecord* c2 = Chan(s, 2);
  c2->DacMode = 1;
  c2->DacChannel = 1;
  c2->LeakOn = true;
  const uint16_t before = 1 | 8 | 32 | 64;  // StimScale, LockIn, DA-Scaling, Spectroscopy
  c2->StimToDacID = before;
  // The old options are 1 + 8 + 32 + 64 = 105 and the new ones 105 + 16 = 121. The difference, 16,
  // is the wavelength mark just clicked, and it alone must remain.
  List(Row(2, kStimID), 0, before | 16);
  Before(Row(2, kStimID), before);
  Act(Row(2, kStimID));
  DoSetStimID_PgfProcs();
  EXPECT_EQ(c2->StimToDacID, 16);
  EXPECT_STREQ(c2->DacUnit, "nm");
  EXPECT_FALSE(c2->LeakOn);
  EXPECT_TRUE(c2->OwnSegTime);

  // The camera trigger unchecks the wavelength.
  List(Row(2, kStimID), 0, 16 | 128);
  // Again the mark that was added wins: 16 before, 144 now, so 128 stays and 16 is dropped. Which
  // one is newer can only be told from the old value given here.
  Before(Row(2, kStimID), 16);
  DoSetStimID_PgfProcs();
  EXPECT_EQ(c2->StimToDacID, 128);
}

TEST_F(PgfEditTest, CompressionLimitsAreCorrectedAndReported) {
  StimulationRecord* s = Sequence(1, {1});
  StimChannelRecord* c = Chan(s, 1);
  c->CompressionFactor = 4;
  const int32_t item = Row(1, kCompM);
  Act(item);
  // The skip must stay below the factor of 4, so the typed 7 is cut to 3 and the correction is
  // reported in the notebook.
  AnswerText("7");
  List(item, 0, 1 | 8 | (1u << 6));  // "Set Skip"
  DoSetCompMode_PgfProcs();
  EXPECT_EQ(c->CompressionSkip, 3);
  EXPECT_TRUE(Notebook(" ## Skip must be < Compression! ## "));

  // The lower limit is minus the skip. The skip is 3 from the step before, so -5 becomes -3; these
  // two edits cannot change places without changing the numbers.
  AnswerText("-5");
  List(item, 0, 1 | 8 | (1u << 7));  // "Set Offset"
  DoSetCompMode_PgfProcs();
  EXPECT_EQ(c->CompressionOffset, -3);
  EXPECT_TRUE(Notebook(" ## Offset must be >= -Skip! ## "));

  c->AdcMode = 2;  // "Dig-in (word)"
  List(item, 0, 1 | 2 | 8);  // "mean" clicked while single sample shows
  DoSetCompMode_PgfProcs();
  EXPECT_TRUE(Notebook(" ## Cannot compute mean for digital inputs! ## "));
  // The bit of value 2 is the mean. It must be clear after the refusal, although the clicked list
  // had it set.
  EXPECT_EQ(c->CompressionMode & 2, 0);
}

TEST_F(PgfEditTest, DroppingTheLeakCountSwitchesLeakOffEverywhere) {
  StimulationRecord* s = Sequence(2, {1});
  for (int32_t k = 1; k <= 2; ++k) {
    Chan(s, k)->LeakOn = true;
    Chan(s, k)->LeakStoreMode = 1;
  }
  // The item is bound to the sequence's leak count, so at a real edit the count is already new
  // when the handler runs. The old count has to come from the last action.
  DialogItem& leakNo = items[182];
  leakNo.ValueType = kInt32Value;
  leakNo.Variable = &s->NumberLeaks;
  Act(182);
  s->NumberLeaks = 0;
  Dialog_PgfDialog.LastAction.ItemNumber = 182;
  Dialog_PgfDialog.LastAction.Value.Int32 = 0;  // 0 to 0: nothing
  SetNoLeaks_PgfProcs();
  EXPECT_TRUE(Chan(s, 2)->LeakOn);
  // Now the change is from 4 to 0, and only such a drop switches leak off. It reaches every
  // channel of the sequence, not just the current one.
  Dialog_PgfDialog.LastAction.Value.Int32 = 4;
  SetNoLeaks_PgfProcs();
  for (int32_t k = 1; k <= 2; ++k) {
    EXPECT_FALSE(Chan(s, k)->LeakOn);
    EXPECT_EQ(Chan(s, k)->LeakStoreMode, 0);
  }
}

TEST_F(PgfEditTest, RefusedBuildInstructionsAreNeverStored) {
  StimulationRecord* s = Sequence(2, {1});
  StimChannelRecord* c2 = Chan(s, 2);
  c2->AdcMode = 4;  // a computed trace, trace 2 of the sweep
  Assign_Strings(c2->BuildInstruction, "I1*3");
  const int32_t item = Row(2, kCompM);
  Act(item);
  // The answers are used in the order they are queued: the text with the open parenthesis is
  // refused, "Repeat" opens the edit again, and the third answer is accepted.
  AnswerText("I1*(");
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Repeat"));
  AnswerText("I1*2");
  List(item, 0, 1 | 16 | (1u << 13));
  DoSetCompMode_PgfProcs();
  EXPECT_STREQ(c2->BuildInstruction, "I1*2");
  EXPECT_TRUE(pf::TranscriptContains("Repeat"));
  // The repeated edit started from the refused text, which was never stored.
  EXPECT_TRUE(pf::TranscriptContains("I1*("));

  // An instruction of blanks only is no error: it clears the stored text.
  AnswerText("   ");
  List(item, 0, 1 | 16 | (1u << 14));  // the instruction's own entry
  DoSetCompMode_PgfProcs();
  EXPECT_STREQ(c2->BuildInstruction, "");
}

// Computed traces that read each other in a ring cannot both be computed from the other's
// points: the edit that would close the ring is refused with the traces it names; reading a
// trace of a higher count without a ring is taken (it is computed after the one it reads).
TEST_F(PgfEditTest, ComputedTracesReadingEachOtherInARingAreRefused) {
  StimulationRecord* s = Sequence(4, {1});
  StimChannelRecord* c2 = Chan(s, 2);
  StimChannelRecord* c3 = Chan(s, 3);
  StimChannelRecord* c4 = Chan(s, 4);
  for (StimChannelRecord* c : {c2, c3, c4}) c->AdcMode = 4;
  Assign_Strings(c2->BuildInstruction, "T1*2;TCOUNT=5");  // trace 5
  Assign_Strings(c4->BuildInstruction, "T3*3;TCOUNT=6");  // trace 6
  const int32_t item3 = Row(3, kCompM);                   // trace 2 (the first free count)
  Act(item3);
  // Channel 3 is trace 2 and would read trace 5, which reads only trace 1. The chain ends there,
  // so the edit is taken although 5 is the higher count.
  AnswerText("T5+1");
  List(item3, 0, 1 | 16 | (1u << 13));
  DoSetCompMode_PgfProcs();
  EXPECT_STREQ(c3->BuildInstruction, "T5+1");

  // Trace 6 now reads trace 2, which reads trace 5. That is still an open chain, and the edit
  // below would close it.
  Assign_Strings(c4->BuildInstruction, "T2*3;TCOUNT=6");
  const int32_t item2 = Row(2, kCompM);
  Act(item2);
  // The text keeps TCOUNT=5, so channel 2 remains trace 5. Reading trace 6 would give 5 to 6 to 2
  // and back to 5, hence the refusal; "Cancel" then leaves the old instruction in place.
  AnswerText("T6*2;TCOUNT=5");
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
  List(item2, 0, 1 | 16 | (1u << 13));
  DoSetCompMode_PgfProcs();
  EXPECT_STREQ(c2->BuildInstruction, "T1*2;TCOUNT=5");
  EXPECT_TRUE(pf::TranscriptContains(
      "Computed traces cannot read each other in a ring: trace 2 reads trace 5, which reads "
      "trace 6, which reads trace 2."))
      << pf::TranscriptText();
}

}  // namespace

namespace {

TEST_F(PgfEditTest, ReplayedTracesTakeTheLinkTypedForTheirChannel) {
  StimulationRecord* s = Sequence(2, {1});
  Body_TreeDefs();
  InitModule_PulsedFile();
  TreeHandle h{};
  // The handle has to be cleared before the trees are created in it.
  ClearTreeHandle_TreeTools(h);
  ASSERT_TRUE(CreateTrees_TreeTools(h));
  State_StimBase.CurrTree = &h;
  auto* group = static_cast<GroupRecord*>(Get_Tree(h.DataRoot, 1));
  ASSERT_NE(group, nullptr);
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(h.DataTree, group, series, 1));
  std::vector<TraceRecord*> second;
  // Builds two sweeps of two traces, all linked to channel 2. The second trace of each sweep is
  // kept aside, because the edit in row 2 has to reach it in both sweeps and not only in the
  // current one.
  for (int32_t w = 1; w <= 2; ++w) {
    SweepRecord* sweep = nullptr;
    ASSERT_TRUE(AddSweep_TreeTools(h.DataTree, series, sweep, w));
    for (int32_t t = 1; t <= 2; ++t) {
      TraceRecord* trace = nullptr;
      ASSERT_TRUE(AddTrace_TreeTools(h.DataTree, sweep, trace, t));
      trace->DAChannel = 2;
      if (t == 2) second.push_back(trace);
      if (w == 1 && t == 1) h.CurrTrace = trace;
    }
    if (w == 1) h.CurrSweep = sweep;
  }
  h.CurrGroup = group;
  h.CurrSeries = series;
  State_StimBase.ShowReplaySeq = true;
  h.CurrStim = s;  // the replayed series's stimulation is the one the editor shows

  DialogItem& link = items[size_t(Row(2, 9))];
  link.ValueType = kInt32Value;
  link.OwnStore.Int32 = 7;  // no such channel: nothing changes
  Act(Row(2, 9));
  DoSetLink_PgfProcs();
  for (TraceRecord* t : second) EXPECT_EQ(t->DAChannel, 2);
  // Channel 1 exists, so this link is taken. The acted item is still the link of row 2 and need
  // not be named again.
  link.OwnStore.Int32 = 1;
  DoSetLink_PgfProcs();
  for (TraceRecord* t : second) EXPECT_EQ(t->DAChannel, 1);  // trace 2 of every sweep

  // The global pointer is cleared first, so it does not point at a handle whose trees are gone.
  State_StimBase.CurrTree = nullptr;
  DeleteTrees_TreeTools(h);
}

}  // namespace
