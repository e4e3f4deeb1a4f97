#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DataSetRig.h"
#include "FileIO.h"
#include "Pulsed.h"
#include "TermIO.h"

namespace {

class FileIOCommandsTest : public qm::test::DataSetRig {};

std::string LabelOf(void* group) {
  auto* g = static_cast<GroupRecord*>(group);
  return std::string(g->Label, strnlen(g->Label, sizeof g->Label));
}

TEST_F(FileIOCommandsTest, GroupsAndExperimentsTakeTheirNumbers) {
  EXPECT_FALSE(NewGroup_FileIO());
  EXPECT_TRUE(AnyLineHas("Cannot create new Group: no open file. "));

  Settings_Setup.NextExpNumber = 4;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  ASSERT_TRUE(NewGroup_FileIO());
  void* root = Set().DataRoot;
  EXPECT_EQ(LabelOf(Get_Tree(root, 2)), "E-4");
  EXPECT_TRUE(AnyLineHas("New Group \"E-4\" created. "));
  AcquireSweep(true, 100, 2);
  ASSERT_TRUE(NewExperiment_FileIO());
  EXPECT_EQ(LabelOf(Get_Tree(root, 3)), "E-5");
  EXPECT_EQ(static_cast<GroupRecord*>(Get_Tree(root, 3))->ExperimentNumber, 5);
  EXPECT_EQ(Settings_Setup.NextExpNumber, 5);

  // The number edited afterwards relabels only the still empty last group.
  Settings_Setup.NextExpNumber = 9;
  SetNewExpNumber_FileIO();
  EXPECT_EQ(LabelOf(Get_Tree(root, 3)), "E-9");
  AcquireSweep(true, 100, 3);
  Settings_Setup.NextExpNumber = 11;
  SetNewExpNumber_FileIO();
  EXPECT_EQ(LabelOf(Get_Tree(root, 3)), "E-9");

  State_StimBase.AcquiringSeries = true;
  EXPECT_FALSE(NewGroup_FileIO());
  EXPECT_FALSE(NewExperiment_FileIO());
  EXPECT_TRUE(AnyLineHas("Cannot create new Group while acquiring !"));
  EXPECT_TRUE(AnyLineHas("Cannot create new Experiment while acquiring !"));
  State_StimBase.AcquiringSeries = false;
  EXPECT_EQ(Entries_Tree(root), 3);
  EXPECT_EQ(Settings_Setup.NextExpNumber, 11);
}

// The series counts of the first group when the windows were told of a removal, and the
// nodes the tree view was told to select.
std::vector<int32_t> seriesAtRemoving;
std::vector<void*> selections;
void HearRemoving(const qm::DataFileNote& note) {
  if (note.news == qm::DataFileNews::Selected) selections.push_back(note.root);
  if (note.news != qm::DataFileNews::Removing) return;
  TreeHandle* t = State_StimBase.CurrTree;
  seriesAtRemoving.push_back(Entries_Tree(Get_Tree(t->DataRoot, 1)));
}

TEST_F(FileIOCommandsTest, ANewGroupDropsTheSeriesNeverMarkedForStoring) {
  seriesAtRemoving.clear();
  qm::AddDataFileListener(HearRemoving);
  Settings_Setup.NextExpNumber = 1;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  TreeHandle& t = Set();
  auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, 1));
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
  SetStore_Tree(series, false);
  ASSERT_EQ(Entries_Tree(group), 2);
  ASSERT_TRUE(NewGroup_FileIO());
  EXPECT_EQ(Entries_Tree(group), 1);
  EXPECT_EQ(Entries_Tree(t.DataRoot), 2);
  // The oscilloscope may still show the dropped series: it hears of the removal while the
  // records are there, and lets go of them. A group with nothing to drop keeps the display.
  EXPECT_EQ(seriesAtRemoving, std::vector<int32_t>{2});
  AcquireSweep(true, 100, 2);
  ASSERT_TRUE(NewGroup_FileIO());
  EXPECT_EQ(seriesAtRemoving.size(), 1u);

  // An unstored series alone in the last group: the group stays and becomes the new one, and
  // the tree view, which listed and selected the series, is pointed at that group.
  void* last = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  ASSERT_EQ(Entries_Tree(last), 0);
  ASSERT_TRUE(AddSeries_TreeTools(t.DataTree, static_cast<GroupRecord*>(last), series, 0));
  SetStore_Tree(series, false);
  t.SelectionAnchor = t.SelectionTarget = series;
  selections.clear();
  ASSERT_TRUE(NewGroup_FileIO());
  EXPECT_EQ(Entries_Tree(t.DataRoot), 3);
  EXPECT_EQ(Entries_Tree(last), 0);
  EXPECT_EQ(selections, std::vector<void*>{last});
  qm::RemoveDataFileListeners();
}

TEST_F(FileIOCommandsTest, FilesWaitWhileAcquiringOrBusyUnlessTheProgramEnds) {
  struct Case {
    bool acquiring, busy;
    uint8_t run;
    bool allowed;
  } cases[] = {{false, false, 0, true}, {true, false, 0, false}, {false, true, 3, false},
               {true, true, 5, true}};
  for (const Case& c : cases) {
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    State_StimBase.AcquiringSeries = c.acquiring;
    State_StimBase.OperationRunning = c.busy;
    State_StimBase.RunState = c.run;
    EXPECT_EQ(FileAccessAllowed_FileIO(), c.allowed) << c.acquiring << c.busy << int(c.run);
    EXPECT_EQ(AnyLineHas("Cannot access files: still acquiring or busy... "), !c.allowed);
  }
  // The menu's open and merge ask the same guard.
  State_StimBase.RunState = 0;
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(OpenFiles_FileIO(false, false, 2, true));
  EXPECT_FALSE(Exists(base + ".dat"));
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 1u);
}

TEST_F(FileIOCommandsTest, PoolFilesAreReadOnlyByLockAndPresence) {
  const std::string here = dir.file("present.pgf");
  qm::test::WriteFileBytes(here, "x");
  const std::string missing = dir.file("missing.pro");
  Assign_Strings(Settings_Setup.PgfFile, std::string_view(missing));
  Assign_Strings(Settings_Setup.ProtocolFile, std::string_view(missing));
  Clear_Strings(Settings_Setup.SolBaseFile);
  State_StimBase.SolReadOnly = true;
  PgfReadOnly_FileIO();
  ProtReadOnly_FileIO();
  SolFileReadOnly_FileIO();
  EXPECT_TRUE(State_StimBase.PgfReadOnly);   // a missing pool must not be replaced unseen
  EXPECT_FALSE(State_StimBase.ProtReadOnly);
  EXPECT_FALSE(State_StimBase.SolReadOnly);
  // A file that opens follows the configuration's lock.
  Assign_Strings(Settings_Setup.PgfFile, std::string_view(here));
  Assign_Strings(Settings_Setup.OnlineFile, std::string_view(here));
  State_StimBase.SetupReadOnly = false;
  PgfReadOnly_FileIO();
  EXPECT_FALSE(State_StimBase.PgfReadOnly);
  State_StimBase.SetupReadOnly = true;
  PgfReadOnly_FileIO();
  OnlineReadOnly_FileIO();
  EXPECT_TRUE(State_StimBase.PgfReadOnly);
  EXPECT_TRUE(State_StimBase.OnlineReadOnly);
}

TEST_F(FileIOCommandsTest, InfoReportsStatusLengthInKilobytesAndFreeSpace) {
  DoInfo_FileIO();
  EXPECT_TRUE(AnyLineHas("NO open file - free disk space:"));
  qm::console_record::Clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  std::filesystem::resize_file(base + ".dat", 5000000);
  DoInfo_FileIO();
  const std::string text = qm::console_record::Text();
  EXPECT_NE(text.find("Storing to disk ENABLED,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("read-write file:  \"" + base + ".dat\".\n"), std::string::npos) << text;
  EXPECT_NE(text.find("length: 4882 kb;   free disk space:"), std::string::npos) << text;
  // The unit prefix stands apart from the digits, before "B. ".
  const size_t at = text.find("free disk space:");
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_EQ(line.substr(line.size() - 3), "B. ") << line;
  EXPECT_EQ(line[line.size() - 5], ' ') << line;
}

}  // namespace
