/*
 * Checks the editor commands that work on whole sequences and on the pool file. The paging rule is
 * tested alone on plain numbers; the other tests use the pool fixture, where Pool appends named
 * sequences, Act names the clicked item and queued answers stand for the user's replies. An answer
 * must be queued before the handler that asks for it is called. The current entry follows from the
 * active button and the scroll offset together, so tests that start from a certain entry set these
 * globals first. Outcomes are read from the entry names, the current entry, the alerts and the
 * record fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PgfPoolRig.h"

namespace pf = qm::platform;

namespace {

using PgfProcsTest = qm::test::PgfPoolTest;

// Sequence buttons are two item numbers apart from kSeq0 on, so the fifth button is 5 + 2 * 4 =
// 13.
constexpr int32_t kSeq0 = 5, kEntry = 26, kChecking = 136, kStartWait = 153;

TEST(PgfProcsScroll, PagingRuleMovesClampsAndKeepsTheSelectionOnThePage) {
  // `active` is the button on the page, counted from 1, so the entry is offset + active. `how` is
  // 0 for left, 1 right, 2 begin, 3 end and 5 for clamping without a move. For the end of 20
  // entries on a page of 6, the offset is 20 - 6 = 14 and button 6 shows entry 20. With `clamp`
  // set, 8 entries on a page of 4 end at offset 5: the rows are 6 to 9, the last one empty, and
  // entry 8 is on row 3.
  struct Case {
    int32_t active, offset, count, page, step;
    bool clamp;
    uint8_t how;
    int32_t wantActive, wantOffset;
  } cases[] = {
      {1, 0, 0, 6, 5, false, 1, 1, 0},    // an empty list pages like a list of one
      {1, 0, 1, 6, 5, false, 1, 1, 0},
      {3, 6, 20, 6, 5, false, 2, 1, 0},   // begin: the first entry
      {1, 0, 20, 6, 5, false, 3, 6, 14},  // end: the last entry, on the last visible button
      {2, 0, 20, 6, 5, false, 1, 1, 5},   // right: the selection stays on the page
      {4, 3, 20, 6, 5, false, 0, 1, 0},   // left past the start lands at the start
      {1, 0, 8, 4, 3, true, 3, 3, 5},     // channels: the last page ends one row past the end
      {2, 9, 10, 6, 5, false, 5, 6, 4},   // clamp only
  };
  for (const Case& c : cases) {
    // Copies, because the procedure changes both values in place. In the plain step right, entry 2
    // is no longer on the page that starts at entry 6, so the selection moves to button 1.
    int32_t active = c.active, offset = c.offset;
    DoScroll_PgfProcs(active, offset, c.count, c.page, c.step, c.clamp, c.how);
    EXPECT_EQ(active, c.wantActive) << c.count << " how " << int(c.how);
    EXPECT_EQ(offset, c.wantOffset) << c.count << " how " << int(c.how);
  }
}

TEST_F(PgfProcsTest, EmptyButtonAfterTheLastEntryAppendsANamedSequence) {
  Pool({"A", "B", "C", "D"});
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));  // takes the proposal
  // Four sequences exist, so the fifth button is the first empty one. The proposed name carries
  // the number of the entry to be made, 5.
  Act(kSeq0 + 2 * 4);
  DoSetPoolSequence_PgfProcs();
  EXPECT_TRUE(pf::TranscriptContains("Sequence-5"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C", "D", "Sequence-5"}));
  EXPECT_EQ(CurrentEntry(), 5);
  EXPECT_EQ(Entries_Tree(Chan(Seq(5), 1)), 1);  // one channel with one segment
  EXPECT_TRUE(State_StimBase.PgfModified);

  State_StimBase.PgfReadOnly = true;
  // The next empty button is clicked, but a read-only pool must not grow. The selected item goes
  // back to 0, so the click leaves no edit behind.
  Act(kSeq0 + 2 * 5);
  DoSetPoolSequence_PgfProcs();
  EXPECT_TRUE(Notebook("Cannot modify a read-only pgf-template."));
  EXPECT_EQ(Names().size(), 5u);
  EXPECT_EQ(LastSelectedItem_ModDialog, 0);
}

TEST_F(PgfProcsTest, NamesMustBeNonEmptyAndUnique) {
  Pool({"A", "B"});
  for (const auto& [typed, alert] : std::vector<std::pair<std::string, std::string>>{
           {"   ", "Empty Name String !"}, {" B ", "Name already taken !"}}) {
    // Names are compared without the blanks around them, so " B " collides with "B" and a name of
    // blanks counts as empty. Either refusal leaves the pool at two sequences.
    AnswerText(typed);
    Act(0);
    DoNewSequence_PgfProcs();
    EXPECT_EQ(LastAlert(), alert);
    EXPECT_EQ(Names().size(), 2u);
  }

  // Renaming: the same name with blanks around it changes nothing and alerts nothing.
  const size_t shown = qm::AlertsShown().size();
  // The number of alerts was noted just before, because the last alert alone could still be one
  // from the loop above.
  Assign_Strings(items[kEntry].Text, "  A  ");
  Act(kEntry);
  DoEntryName_PgfProcs();
  EXPECT_EQ(qm::AlertsShown().size(), shown);
  EXPECT_EQ(LastSelectedItem_ModDialog, 0);
  Assign_Strings(items[kEntry].Text, "B");
  Act(kEntry);
  DoEntryName_PgfProcs();
  EXPECT_EQ(LastAlert(), "Name already taken !");
  Assign_Strings(items[kEntry].Text, "  Ramp IV  ");
  Act(kEntry);
  DoEntryName_PgfProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ramp IV", "B"}));
  // The item shows the trimmed name as well, not the text as typed.
  EXPECT_STREQ(items[kEntry].Text, "Ramp IV");

  // An item that writes straight into the name: the name before the edit is compared.
  items[kEntry].Variable = Seq(1)->EntryName;
  items[kEntry].ValueType = kStringValue;
  items[kEntry].Width = 31;
  // In this mode the record already holds the typed text when the handler runs. The name before
  // the edit is found only in the last action, which is why it is filled in by hand.
  Dialog_PgfDialog.LastAction.ItemNumber = kEntry;
  Assign_Strings(Dialog_PgfDialog.LastAction.Text, "Ramp IV");
  // "B" belongs to the second sequence and must not stay, while " Step " is free and is stored
  // without its blanks.
  for (const char* typed : {"B", " Step "}) {
    Assign_Strings(Seq(1)->EntryName, typed);
    Act(kEntry);
    DoEntryName_PgfProcs();
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"Step", "B"}));
  // The item is unbound from the name again, and the next line puts the old name back, since the
  // copy's proposed name is built from it.
  items[kEntry].Variable = nullptr;
  Assign_Strings(Seq(1)->EntryName, "Ramp IV");

  // A copy is proposed as the name, "-" and the entry number it gets.
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
  Act(0);
  DoCopySequence_PgfProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ramp IV", "B", "Ramp IV-3"}));
  EXPECT_EQ(CurrentEntry(), 3);
}

TEST_F(PgfProcsTest, DeletingNeverEmptiesThePoolAndSelectsTheEntryBefore) {
  Pool({"Only"});
  // Choice 1 confirms the deletion and choice 2, used further down, declines it.
  qm::ScriptChoiceAnswer(1);
  Act(0);
  DoDeleteSequence_PgfProcs();
  EXPECT_EQ(LastAlert(), "The last sequence cannot be entirely removed.");
  EXPECT_EQ(Names(), std::vector<std::string>{"New"});
  // The delete is done, "New" in its place: the message tells what was done, no failure.
  ASSERT_FALSE(qm::AlertRecord().empty());
  EXPECT_EQ(qm::AlertRecord().back().kind, qm::AlertKind::Notice);

  // Pool appends, so the entries are now "New", "B" and "C", and button 3 stands for "C".
  Pool({"B", "C"});
  ActiveSeqIndex_PgfBase = 3;
  qm::ScriptChoiceAnswer(2);  // "no"
  DoDeleteSequence_PgfProcs();
  EXPECT_EQ(Names().size(), 3u);
  qm::ScriptChoiceAnswer(1);
  DoDeleteSequence_PgfProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"New", "B"}));
  // "C" was the third entry, so the selection goes to the entry before it, 2.
  EXPECT_EQ(CurrentEntry(), 2);
}

TEST_F(PgfProcsTest, DeletingTheFirstButtonOfALaterPageShowsThePageBefore) {
  Pool({"1", "2", "3", "4", "5", "6", "7"});
  // Button 1 with offset 6 is entry 7, the only one on its page. Once it is gone that page would
  // show nothing, so the page before has to come up with entry 6 selected.
  ActiveSeqIndex_PgfBase = 1;
  SeqScrollOffset_PgfBase = 6;
  qm::ScriptChoiceAnswer(1);
  DoDeleteSequence_PgfProcs();
  ASSERT_EQ(Names().size(), 6u);
  EXPECT_EQ(CurrentEntry(), 6);
  EXPECT_GE(ActiveSeqIndex_PgfBase, 1);
}

TEST_F(PgfProcsTest, MovingPutsTheSequenceAtTheAnsweredPosition) {
  // Entry 2 is moved in each case, and the answer is its final position: without "2" the list is
  // 1, 3, 4, 5, and at place 4 it gives 1, 3, 4, 2, 5. Answers outside the list are brought to its
  // ends, 0 to 1 and 99 to 5.
  struct Case {
    std::string answer;
    std::vector<std::string> want;
    int32_t position;
  } cases[] = {
      {"4", {"1", "3", "4", "2", "5"}, 4},
      {"0", {"2", "1", "3", "4", "5"}, 1},
      {"99", {"1", "3", "4", "5", "2"}, 5},
  };
  for (const Case& c : cases) {
    // Deleting from the end keeps the lower entry numbers valid while the loop runs.
    for (int32_t i = Entries_Tree(PgfPoolRoot_PgfBase); i >= 1; --i) {
      void* n = Seq(i);
      Delete_Tree(PgfPoolTree_PgfBase, n);
    }
    Pool({"1", "2", "3", "4", "5"});
    // The previous case left the selection on the moved sequence, so it is put back on entry 2
    // each time.
    ActiveSeqIndex_PgfBase = 2;
    SeqScrollOffset_PgfBase = 0;
    AnswerText(c.answer);
    Act(0);
    DoMoveSequence_PgfProcs();
    EXPECT_EQ(Names(), c.want) << c.answer;
    EXPECT_EQ(CurrentEntry(), c.position) << c.answer;
  }
}

TEST_F(PgfProcsTest, SavingIsRefusedForInvalidPoolsAndTheDataFileName) {
  qm::test::TempDir dir;
  Pool({"A", "B"});
  Seq(2)->Valid = false;
  Act(0);
  DoSave_PgfProcs();
  EXPECT_EQ(LastAlert(), "Cannot store PGF-file: Some sequences are invalid!");

  TreeHandle handle{};
  const std::string data = dir.path() + "/Exp.dat";
  // The last argument is the index of the last character, not the length, hence size() - 1.
  Assign_Strings(handle.DataFilePath, data.c_str(), int(data.size()) - 1);
  State_StimBase.CurrTree = &handle;
  Assign_Strings(Settings_Setup.PgfFile, "old.pgf");
  // "EXP.pgf" is refused against "Exp.dat", so neither upper and lower case nor the extension
  // makes the name a different one. The file set before must then stay.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, dir.path() + "/EXP.pgf"));
  EXPECT_FALSE(ChangeFiles_PgfProcs(true));
  EXPECT_EQ(LastAlert(), "This name is used by the current data file!");
  EXPECT_STREQ(Settings_Setup.PgfFile, "old.pgf");

  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, dir.path() + "/Other.pgf"));
  EXPECT_TRUE(ChangeFiles_PgfProcs(true));
  EXPECT_EQ(std::string(Settings_Setup.PgfFile), dir.path() + "/Other.pgf");

  State_StimBase.AcquiringSeries = true;
  // No file answer is queued, because the refusal comes before a file is asked for.
  EXPECT_FALSE(ChangeFiles_PgfProcs(false));
  EXPECT_TRUE(Notebook("File cannot be opened while acquiring! "));
}

// LOAD puts another pool in place of the one in memory: a sequence made since the pool was
// saved (a COPY) is asked about first, as the quit asks. Cancel keeps everything, "Don't Save"
// drops it for the file chosen, "Save" stores it before the file is chosen.
TEST_F(PgfProcsTest, LoadAsksAboutUnsavedSequencesFirst) {
  qm::test::TempDir dir;
  const std::string other = dir.path() + "/Other.pgf", kept = dir.path() + "/Kept.pgf";
  Pool({"SQ"});
  Assign_Strings(Settings_Setup.PgfFile, other.c_str(), int(other.size()) - 1);
  ASSERT_TRUE(Save_PgfPool());
  // `after` is what the pool holds once LOAD has returned, and `inKept` is what is found in
  // Kept.pgf when it is read back, which shows whether the copy was saved.
  struct Case {
    std::string answer;
    std::vector<std::string> after, inKept;
  } cases[] = {{"Cancel", {"A", "A-2"}, {"A"}},
               {"Don't Save", {"SQ"}, {"A"}},
               {"Save", {"SQ"}, {"A", "A-2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case starts from a pool with the one sequence "A", just saved and therefore unmodified.
    // Only the copy made below counts as an unsaved change.
    ASSERT_TRUE(GenDefPool_PgfPool());
    Assign_Strings(Seq(1)->EntryName, "A");
    Assign_Strings(Settings_Setup.PgfFile, kept.c_str(), int(kept.size()) - 1);
    ASSERT_TRUE(Save_PgfPool());
    ASSERT_FALSE(Modified_PgfPool());
    AnswerText("A-2");
    Act(28);  // COPY
    DoCopySequence_PgfProcs();
    ASSERT_EQ(Names(), (std::vector<std::string>{"A", "A-2"}));
    // Drops the alerts of the preparation, so that the first one recorded is the first thing LOAD
    // itself asks.
    qm::ResetAlertScript();
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, c.answer));
    // Saving asks for a file too, and Kept.pgf already exists, so a second answer has to confirm
    // replacing it.
    if (c.answer == "Save") {
      pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, kept));
      pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
    }
    // After "Cancel" no file is asked for, and a queued answer would be left over and fail the
    // check for pending answers.
    if (c.answer != "Cancel") pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, other));
    Act(22);  // LOAD
    DoLoad_PgfProcs();
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_EQ(qm::AlertsShown().front(), "The PGF-pool was modified:");
    EXPECT_EQ(pf::PendingAnswers(), 0u);
    EXPECT_EQ(Names(), c.after);
    // A completed LOAD leaves the other file as the current one, so the name is set back before
    // the kept file is read.
    Assign_Strings(Settings_Setup.PgfFile, kept.c_str(), int(kept.size()) - 1);
    ASSERT_TRUE(Load_PgfPool());
    EXPECT_EQ(Names(), c.inKept);
  }
  // Nothing unsaved: nothing asked.
  qm::ResetAlertScript();
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, other));
  Act(22);
  DoLoad_PgfProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"SQ"}));
  EXPECT_TRUE(qm::AlertsShown().empty()) << qm::AlertsShown().front();
}

TEST_F(PgfProcsTest, DuplicateNamesSwitchCheckingOffAndTheSwitchBlinks) {
  Pool({"X", "X"});
  Seq(1)->Valid = false;  // the sequence failed its last check
  // The flag is already on when the handler runs. The duplicate name has to make the handler turn
  // it off again.
  CheckingEnabled_PgfBase = true;
  Act(kChecking);
  EnableChecks_PgfProcs();
  EXPECT_EQ(LastAlert(), "Stimulus name \"X\" is not unique!");
  EXPECT_FALSE(CheckingEnabled_PgfBase);
  UpdateChecks_PgfProcs();
  EXPECT_STREQ(items[kChecking].Text, "NOT Checking");

  DoBlink_PgfProcs();
  // The item's own store holds the time of the next change, half a second ahead, so a call before
  // that time must leave the display as it is.
  const double next = items[kChecking].OwnStore.LReal;
  EXPECT_NEAR(next - GetTime_RealTime(), 0.5, 0.1);
  const bool inverted = items[kChecking].Inverted;
  DoBlink_PgfProcs();  // too early: no change
  EXPECT_EQ(items[kChecking].Inverted, inverted);
  // A due time of 0 lies in the past, so the next call inverts the item without the test having to
  // wait.
  items[kChecking].OwnStore.LReal = 0;
  DoBlink_PgfProcs();
  EXPECT_NE(items[kChecking].Inverted, inverted);

  State_StimBase.PgfReadOnly = true;
  UpdateChecks_PgfProcs();
  EXPECT_STREQ(items[kChecking].Text, "Read only");
  // The flag was off after the duplicate name above; updating the switch for a read-only pool
  // turns it on.
  EXPECT_TRUE(CheckingEnabled_PgfBase);
}

TEST_F(PgfProcsTest, TimingItemsCorrectEachOther) {
  Pool({"T"});
  StimulationRecord* s = Seq(1);
  Act(155);
  s->NumberSweeps = 10;
  // Zero is a permitted interval and is neither corrected nor reported, however many sweeps there
  // are.
  s->SweepInterval = 0;
  CheckSweepInterval_PgfProcs();
  EXPECT_EQ(s->SweepInterval, 0.0);
  EXPECT_TRUE(qm::AlertsShown().empty());

  auto* g = static_cast<StimSegmentRecord*>(Get_Tree(Chan(s, 1), 1));
  g->Duration = 0.1;
  // One millisecond is shorter than the segment of 0.1 s, so the interval is raised to at least
  // the sweep's duration.
  s->SweepInterval = 0.001;
  CheckSweepInterval_PgfProcs();
  EXPECT_EQ(LastAlert(), "Sweep Interval must be at least sweep duration (or zero).");
  EXPECT_GE(s->SweepInterval, 0.1);

  // A start time needs a segment to count from, so setting 0.002 with segment 0 moves the segment
  // to 1. In the other direction, a segment below 1 becomes 0 and clears the time.
  s->DataStartSegment = 0;
  s->DataStartTime = 0.002;
  SetStartTime_PgfProcs();
  EXPECT_EQ(s->DataStartSegment, 1);
  s->DataStartSegment = -3;
  SetStartSeg_PgfProcs();
  EXPECT_EQ(s->DataStartSegment, 0);
  EXPECT_EQ(s->DataStartTime, 0.0);
}

TEST_F(PgfProcsTest, HardwareLeakSamplesAtFiveMicrosecondsAndKeepsTheTraceSpacing) {
  Pool({"Leak"});
  StimulationRecord* s = Seq(1);
  s->SampleInterval = 20e-6;
  StimChannelRecord* c2 = AddChannel(s);
  // Hardware leak allows one output only, so the second channel must be an input alone for the
  // first half of the test.
  c2->DacMode = 0;
  c2->AdcChannel = 1;
  Chan(s, 1)->CompressionSkip = 0;
  c2->CompressionFactor = 2;
  c2->CompressionSkip = 1;
  c2->CompressionOffset = -1;
  s->LeakCompMode = 1;
  Act(174);
  SetLeakComp_PgfProcs();
  // Going from 20 to 5 microseconds gives four times as many samples, so factor, skip and offset
  // are all multiplied by 4. For the second channel the spacing stays 2 * 20 = 8 * 5 = 40
  // microseconds.
  EXPECT_DOUBLE_EQ(s->SampleInterval, 5e-6) << ::testing::PrintToString(qm::AlertsShown());
  EXPECT_EQ(Chan(s, 1)->CompressionFactor, 4);
  EXPECT_EQ(c2->CompressionFactor, 8);
  EXPECT_EQ(c2->CompressionSkip, 4);
  EXPECT_EQ(c2->CompressionOffset, -4);

  // Two analog outputs are refused and the list goes back to software leak.
  s->SampleInterval = 20e-6;
  c2->DacMode = 1;
  c2->DacChannel = 1;
  s->LeakCompMode = 1;
  SetLeakComp_PgfProcs();
  EXPECT_EQ(LastAlert(), "Hardware leak allows only 1 output and 2 input channels.");
  EXPECT_EQ(s->LeakCompMode, 0);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 20e-6);
}

TEST_F(PgfProcsTest, TemplateOptionsNeedOneChannelAndContinuousRedrawStaysOn) {
  Pool({"HT"});
  StimulationRecord* s = Seq(1);
  Settings_Setup.Probes = 2;
  s->TemplateMode = 1;
  Act(kStartWait);
  // The options sum to 13: 4 is the mark for sweeps that was already active and 8 the one for
  // series just checked. The two exclude each other, so 4 is cleared, 9 remains and the mode goes
  // from 1 to 2.
  items[kStartWait].KindPart.List.Secondary = 1 | 4 | 8;  // sweeps active, series checked
  DoStartWait_PgfProcs();
  EXPECT_EQ(s->TemplateMode, 2);
  EXPECT_EQ(items[kStartWait].KindPart.List.Secondary, 1 | 8);

  AddChannel(s);
  items[kStartWait].KindPart.List.Secondary = 1 | 8;
  DoStartWait_PgfProcs();
  EXPECT_EQ(LastAlert(), "A HT-Template cannot have more than one channel!");
  // The second channel not only blocks the choice, it also switches the template mode off
  // altogether.
  EXPECT_EQ(s->TemplateMode, 0);

  auto* g = static_cast<StimSegmentRecord*>(Get_Tree(Chan(s, 1), 1));
  g->Class = SegmentClass::Continuous;
  // Unchecking everything would turn the continuous redraw off as well, but a continuous segment
  // keeps it on and the notebook says so.
  items[kStartWait].KindPart.List.Secondary = 0;
  DoStartWait_PgfProcs();
  EXPECT_FALSE(s->NoContinuousRedraw);
  EXPECT_TRUE(Notebook("Continuous redraw always active for continuous segments!"));
}

TEST_F(PgfProcsTest, ExecutePassesTheGateAndAsksTheControlWindow) {
  Pool({"A", "B"});
  ActiveSeqIndex_PgfBase = 2;
  Dialog_PgfDialog.Active = true;
  CheckingEnabled_PgfBase = false;
  // The running protocol makes the control window refuse, so its message proves that the request
  // got there, and no series is started.
  State_StimBase.ExecutingProtocol = true;  // the control window refuses and says why
  Act(135);
  ExecuteSequence_PgfProcs();
  // Checking was off before the call; executing turns it on.
  EXPECT_TRUE(CheckingEnabled_PgfBase);
  EXPECT_TRUE(Notebook("Cannot start a Series while executing a protocol!"));
}

}  // namespace
namespace {

// A name keeps 31 characters: a longer text is cut before it is compared with the other names.
TEST_F(PgfProcsTest, ALongNameIsComparedAsItIsStored) {
  Pool({"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "B"});
  SetPoolSequence_PgfProcs(2, false, false);
  // The typed name has 36 characters. Its first 31 are exactly the name of entry 1, so it is a
  // duplicate although the full texts differ.
  Assign_Strings(items[kEntry].Text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  Act(kEntry);
  DoEntryName_PgfProcs();
  EXPECT_EQ(LastAlert(), "Name already taken !");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "B"}));

  // Leading blanks go first, then the text is cut to 31 characters, which here end in a blank, and
  // that blank is dropped too. The 30 characters left differ from entry 1, so the name is taken.
  // Cutting before trimming would have kept only 29 letters and digits.
  Assign_Strings(items[kEntry].Text, "  ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 56789");
  Act(kEntry);
  DoEntryName_PgfProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}));
}

}  // namespace
