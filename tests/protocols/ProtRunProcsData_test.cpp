// Replay, export and file events on an open data file: stepping the replay selection,
// marked-only steps, export targets written relative to the selection, the automatic export
// name, new groups and experiments, and opening a file to store into.
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "DataSetRig.h"
#include "DialogUt.h"
#include "ExpBase.h"
#include "FileIO.h"
#include "ProtBase.h"
#include "ProtRunProcs.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace pf = qm::platform;

namespace {

// Builds a data file with two groups and then moves or exports the selection in it. Series 1 to 3
// of group 1 leave room to step forward, skip one and step back; group 2 gives a relative group
// target somewhere to go.
class ProtReplayTest : public qm::test::DataSetRig {
protected:
  void SetUp() override {
    DataSetRig::SetUp();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    // Group 1: three series of one sweep; group 2: one series.
    for (int i = 0; i < 3; ++i) AcquireSweep(true, 50, i + 1);
    ASSERT_TRUE(NewGroup_FileIO());
    AcquireSweep(true, 50, 9);
    // An export name left by an earlier test would hide whether the event makes its own.
    FileName_ExpBase[0] = '\0';
    // Selections follow a tree view; any non-nil view stands for the Replay window's.
    Set().TreeView = &Set();
  }
  void TearDown() override {
    FileName_ExpBase[0] = '\0';
    // The view pointer is cleared before the rig's own tear-down, because it points at the data
    // set record and not at a real view.
    Set().TreeView = nullptr;
    DataSetRig::TearDown();
  }
  // Groups and series count from 1 here, as Get_Tree does: SeriesAt(1, 3) is the third series of
  // the first group.
  void* GroupAt(int32_t g) { return Get_Tree(Set().DataRoot, g); }
  void* SeriesAt(int32_t g, int32_t s) { return Get_Tree(GroupAt(g), s); }
  void Select(void* node) { NewSelection_TreeProcs(node, false); }
  // In the steps below, level 3 moves by series and level 0 moves nothing; direction 2 goes
  // forward and 0 goes back.
  static ValueParams Step(uint8_t level, uint8_t direction, bool marked) {
    ValueParams p{};
    p.ValueTarget = level;
    p.ValueSource = direction;
    p.Marked = marked ? 1 : 0;
    return p;
  }
};

}  // namespace

TEST_F(ProtReplayTest, ReplayStepsToTheNextSeriesOrTheNextMarkedOne) {
  Select(SeriesAt(1, 1));
  ASSERT_EQ(Set().CurrSeries, SeriesAt(1, 1));

  ValueParams marked = Step(3, 2, true);
  marked.ValueOp = 1;
  ReplayEvent_ProtRunProcs(marked);
  // No series is marked yet, so a marked-only step finds no target: the flag is false and the
  // selection stays instead of falling back to the next series.
  EXPECT_FALSE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 1));

  // Marking series 3 and not series 2 shows that the step passes over unmarked series and does not
  // just take the neighbour.
  SetMark_Tree(SeriesAt(1, 3), true);
  ReplayEvent_ProtRunProcs(marked);
  EXPECT_TRUE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 3));

  // An unmarked step ignores the marks: it goes from series 3 back to series 2, which has none.
  ValueParams back = Step(3, 0, false);
  ReplayEvent_ProtRunProcs(back);
  EXPECT_TRUE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));

  // The flag was left true by the step before, so this also shows that an event without a target
  // resets it.
  ValueParams none = Step(0, 2, false);
  ReplayEvent_ProtRunProcs(none);
  EXPECT_FALSE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));
}

TEST_F(ProtReplayTest, ExportTargetsCountFromTheSelection) {
  Settings_Setup.ExportTarget = 0;
  Select(GroupAt(1));
  TextParams p{};
  // A signed number counts from the selection: from group 1, +1 gives group 2.
  Assign_Strings(p.Text2, "+1");
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  EXPECT_EQ(Set().CurrGroup, GroupAt(2));

  // Unsigned numbers are absolute, so this reaches series 3 of group 1 although group 2 is
  // selected.
  Assign_Strings(p.Text2, "1, 3");
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 3));
  // Zero keeps the selected group and -1 steps back from series 3 to series 2.
  Assign_Strings(p.Text2, "0, -1");
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));

  // Three ways to fail: only blanks, a group that does not exist, and a series that is no number.
  // In the last one the group part is valid, yet the selection must not move.
  for (const char* bad : {"   ", "7", "1, x"}) {
    Assign_Strings(p.Text2, bad);
    EXPECT_FALSE(ExportEvent_ProtRunProcs(p)) << bad;
    EXPECT_EQ(qm::ConsoleAlertLines().back(), "Export event: error defining target.");
  }
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));
}

TEST_F(ProtReplayTest, WithoutANameTheExportIsNamedAfterTheDataFileAndTheTarget) {
  Settings_Setup.ExportTarget = 0;
  void* sweep = Get_Tree(SeriesAt(1, 2), 1);
  Select(sweep);
  // Levels count from the root at 0, so 3 confirms that the sweep itself is selected and not just
  // its series.
  ASSERT_EQ(Set().CurrLevel, 3);
  TextParams p{};
  // Text2 is left empty here and the export takes the selection as it is, whereas a target of
  // blanks is refused as an error.
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  char expected[256] = "";
  Assign_Strings(expected, Set().DataFilePath);
  StripExtension_IOBase(expected);
  Concat_Strings(expected, "_");
  // The target ends at the sweep, so no trace is passed. For a data file x.dat the name is x, an
  // underscore and the ID of group, series and sweep.
  AppendTargetID_DialogUt(expected, 255, GroupAt(1), SeriesAt(1, 2), sweep, nullptr);
  EXPECT_STREQ(FileName_ExpBase, expected);
  EXPECT_TRUE(IsProtExport_ExpBase);
  EXPECT_FALSE(State_StimBase.ExportFullSweeps);
}

// ---- File events on a data file ------------------------------------------------------------------

namespace {

// Unlike the replay fixture this one opens no file of its own, since one test needs to start its
// event with the file closed.
class ProtFileEventTest : public qm::test::DataSetRig {
protected:
  int32_t Groups() { return Entries_Tree(Set().DataRoot); }
  // Console lines that report a group made with this word.
  static int Made(const std::string& word) {
    int n = 0;
    // The search may match only at position 0, so a line that mentions the word further on is not
    // counted.
    for (const std::string& l : qm::console_record::Lines()) n += l.rfind(word, 0) == 0 ? 1 : 0;
    return n;
  }
  int32_t Sweeps() {
    int32_t n = 0;
    for (int32_t g = 1; g <= Groups(); ++g) {
      void* group = Get_Tree(Set().DataRoot, g);
      for (int32_t s = 1; s <= Entries_Tree(group); ++s) n += Entries_Tree(Get_Tree(group, s));
    }
    return n;
  }
};

}  // namespace

TEST_F(ProtFileEventTest, OneFileEventMakesOneGroupAndAnExperimentWins) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AcquireSweep(true, 50, 1);
  // Both values are read before the event, so the checks hold whatever number of groups or
  // experiments the set-up left.
  const int32_t groups = Groups();
  const int32_t experiment = Settings_Setup.NextExpNumber;

  FileParams both{};
  both.NewExperiment = both.NewGroup = 1;
  // Clearing the console limits the counts to the lines of the next event.
  qm::console_record::Clear();
  EXPECT_TRUE(FileOpEvent_ProtRunProcs(both, false)) << qm::console_record::Text();
  // Both flags are set but the count rises by one only: the experiment brings its own group, and
  // the new-group request adds no second.
  EXPECT_EQ(Groups(), groups + 1);
  EXPECT_EQ(Settings_Setup.NextExpNumber, experiment + 1);
  EXPECT_EQ(Made("New Experiment"), 1) << qm::console_record::Text();
  EXPECT_EQ(Made("New Group"), 0) << qm::console_record::Text();

  const int32_t next = Settings_Setup.NextExpNumber;
  AcquireSweep(true, 50, 2);  // an empty group is taken as the new one
  FileParams update{};
  update.UpdateFile = update.NewGroup = 1;
  qm::console_record::Clear();
  EXPECT_TRUE(FileOpEvent_ProtRunProcs(update, false));
  EXPECT_EQ(Groups(), groups + 2);
  EXPECT_EQ(Made("New Group"), 1) << qm::console_record::Text();
  // A plain new group must not use up an experiment number.
  EXPECT_EQ(Settings_Setup.NextExpNumber, next);
}

TEST_F(ProtFileEventTest, StoringWithoutAFileCanModifyTheFileChosen) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AcquireSweep(true, 50, 1);
  AcquireSweep(true, 50, 2);
  CloseFiles_FileIO(true);
  Settings_Setup.AutoName = false;

  // Answers are used in the order they are queued: first the choice to modify, then the file to
  // open.
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Modify"));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, base + ".dat"));
  FileParams p{};
  p.Store = 1;
  EXPECT_TRUE(FileOpEvent_ProtRunProcs(p, false)) << pf::TranscriptText();
  EXPECT_EQ(qm::AlertsShown().front(), "Open Data File:");
  ASSERT_NE(State_StimBase.CurrTree, nullptr);
  // The two sweeps recorded before closing are still there; a newly created file would give 0.
  EXPECT_EQ(Sweeps(), 2);  // the file's sweeps are kept, not started afresh
  EXPECT_TRUE(State_StimBase.StoreData);
}

// The label of a File event names the group or experiment it makes; the groups recorded
// before keep their labels, whatever the replay tree had selected.
TEST_F(ProtFileEventTest, TheLabelGoesToTheNewGroupAndNotToRecordedData) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AcquireSweep(true, 50, 1);
  AcquireSweep(true, 50, 2);
  // Looks the group up afresh on each call and returns a copy, so the label kept in recorded
  // cannot change along with the tree.
  auto label = [this](int32_t g) {
    return std::string(static_cast<GroupRecord*>(Get_Tree(Set().DataRoot, g))->Label);
  };
  const std::string recorded = label(1);

  FileParams experiment{};
  experiment.NewExperiment = 1;
  Assign_Strings(experiment.FileLabel, "Exp");
  ASSERT_TRUE(FileOpEvent_ProtRunProcs(experiment, false)) << qm::console_record::Text();
  ASSERT_EQ(Groups(), 2);
  EXPECT_EQ(label(1), recorded);
  // The experiment's label gets a dash and the number as it stands after the event.
  EXPECT_EQ(label(2), "Exp-" + std::to_string(Settings_Setup.NextExpNumber));

  // Without this sweep group 2 would still be empty and would be taken as the new group, so the
  // count would stay at 2 and its label would be replaced.
  AcquireSweep(true, 50, 3);
  FileParams group{};
  group.NewGroup = 1;
  Assign_Strings(group.FileLabel, "cell B");
  ASSERT_TRUE(FileOpEvent_ProtRunProcs(group, false)) << qm::console_record::Text();
  ASSERT_EQ(Groups(), 3);
  EXPECT_EQ(label(1), recorded);
  // Still matches because the new group left the experiment number unchanged.
  EXPECT_EQ(label(2), "Exp-" + std::to_string(Settings_Setup.NextExpNumber));
  EXPECT_EQ(label(3), "cell B");
  // The recorded series and traces keep their labels too.
  for (int32_t g = 1; g <= 2; ++g) {
    void* groupNode = Get_Tree(Set().DataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(groupNode); ++s) {
      void* series = Get_Tree(groupNode, s);
      EXPECT_STREQ(static_cast<SeriesRecord*>(series)->Label, "") << g << "/" << s;
      // Trace labels are not empty like those of the series; each must still contain the word
      // Trace.
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        for (int32_t t = 1; t <= Entries_Tree(sweep); ++t)
          EXPECT_NE(std::string(static_cast<TraceRecord*>(Get_Tree(sweep, t))->Label).find("Trace"),
                    std::string::npos);
      }
    }
  }
}
