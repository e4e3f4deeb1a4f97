// What a partner's Set line answers when the work it plays tells the user something on the
// way: a close that stored the set and gave the strays kept aside their names back did its
// work, and answers as done; what it gave back is told in the notebook. A merge whose merged
// file is kept, and a delete or a new group whose store the full disk refused, did their work
// too: they answer "Done" with what was not done, so that a partner never does them twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchPeer.h"
#include "FileCalls.h"
#include "ScriptedResponder.h"
#include "TreeProcs.h"
#include "DataSetRig.h"
#include "FileIO.h"
#include "ModMenus.h"
#include "Stim.h"
#include "TermIO.h"
#include "RemoteFileListener.h"
#include "TSCommIO.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class SetLineRepliesTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    InitModule_ModMenus();
    ASSERT_TRUE(peer_.Start(batch_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    InitModule_ModMenus();
    DataSetRig::TearDown();
  }
  void AddStimulation(const std::string& name) {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, name.c_str());
  }
  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
};

TEST_F(SetLineRepliesTest, ACloseThatGaveStraysTheirNamesBackAnswersDone) {
  Settings_Setup.UseBundle = true;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AddStimulation("S1");
  AcquireSweep(true, 300, 11, 1);
  CloseFiles_FileIO(true);
  // A file under a name the set's own trees take while it is modified: kept aside at the open,
  // given its name back by the bundling close.
  const std::string stray = "a stray .pul file";
  WriteFileBytes(base + ".pul", stray);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  AcquireSweep(true, 300, 12, 1);

  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Close");
  SetItemProc_ModMenus(menu, 1, [] { CloseFiles_FileIO(true); });
  AppendMenu_ModMenus(menu);
  qm::console_record::Clear();
  EXPECT_EQ(peer_.Ask({"Set @ Probe Close"}), std::vector<std::string>{});
  EXPECT_EQ(State_StimBase.CurrTree == nullptr || !State_StimBase.CurrTree->DataFile.IsOpen,
            true);
  EXPECT_EQ(ReadFileBytes(base + ".pul"), stray);
  EXPECT_FALSE(Exists(base + "-kept-1.pul"));
  EXPECT_NE(qm::console_record::Text().find("\"cell.pul\""), std::string::npos)
      << qm::console_record::Text();
}

int32_t AllSeries() {
  TreeHandle& t = *State_StimBase.CurrTree;
  int32_t n = 0;
  for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) n += Entries_Tree(Get_Tree(t.DataRoot, g));
  return n;
}

TEST_F(SetLineRepliesTest, WorkDoneBeforeAQuestionOrAFailedStoreAnswersDone) {
  namespace pf = qm::platform;
  Settings_Setup.UseBundle = false;
  Use("b");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStimulation("S1");
  AcquireSweep(true, 300, 21, 1);
  CloseFiles_FileIO(true);
  Use("a");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStimulation("S1");
  AcquireSweep(true, 300, 11, 1);
  AcquireSweep(true, 300, 12, 1);
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Merge");
  SetItemProc_ModMenus(menu, 1, DoMerge_FileIO);
  AppendItem_ModMenus(menu, "Delete");
  SetItemProc_ModMenus(menu, 2, DeleteIt_TreeProcs);
  AppendItem_ModMenus(menu, "Group");
  SetItemProc_ModMenus(menu, 3, [] { (void)NewGroup_FileIO(); });
  AppendMenu_ModMenus(menu);
  State_StimBase.ShowAlerts = true;
  pf::SetScriptedResponses(true);

  // The merged file kept: the ordinary answer after a merge that is done.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dir.file("b.dat")));
  qm::ScriptChoiceAnswer(1);  // "No"
  EXPECT_EQ(peer_.Ask({"Set @ Probe Merge"}),
            std::vector<std::string>{
                "Reply_Set Done, Delete merged data file \"b.dat\" ? (answered No)"});
  EXPECT_EQ(AllSeries(), 3);
  EXPECT_TRUE(Exists(dir.file("b.dat")));

  // The set's volume full: the series goes from the set in memory, its store is aborted, and
  // the line is done, not stored.
  TreeHandle& t = Set();
  void* series = Get_Tree(Get_Tree(t.DataRoot, 1), 2);
  ASSERT_NE(series, nullptr);
  t.SelectionAnchor = t.SelectionTarget = t.CurrSeries = series;  // the Replay window's pick
  t.CurrGroup = Get_Tree(t.DataRoot, 1);
  t.CurrLevel = 2;
  pf::LimitFolderSpace(dir.path(), 0);
  qm::ScriptChoiceAnswer(1);  // "Really delete Series?" Yes; each New Path question its Abort
  std::vector<std::string> reply = peer_.Ask({"Set @ Probe Delete"});
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].rfind("Reply_Set Done, not stored: ", 0), 0u) << reply[0];
  EXPECT_NE(reply[0].find("(answered Abort)"), std::string::npos) << reply[0];
  EXPECT_EQ(AllSeries(), 2);

  const int32_t groups = Entries_Tree(t.DataRoot);
  reply = peer_.Ask({"Set @ Probe Group"});
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].rfind("Reply_Set Done, not stored: ", 0), 0u) << reply[0];
  EXPECT_EQ(Entries_Tree(t.DataRoot), groups + 1);
  pf::ResetFileCalls();
  pf::ResetResponder();
  State_StimBase.ShowAlerts = false;
}

// A new group or experiment on a set open read-only is made in memory only: the line is done,
// and its reply says it is not stored and why, as a series started there does.
TEST_F(SetLineRepliesTest, ANewGroupOnASetOpenReadOnlyAnswersNotStored) {
  Use("r");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStimulation("S1");
  AcquireSweep(true, 300, 41, 1);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  ASSERT_FALSE(Set().Writable);
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Group");
  SetItemProc_ModMenus(menu, 1, [] { (void)NewGroup_FileIO(); });
  AppendItem_ModMenus(menu, "Experiment");
  SetItemProc_ModMenus(menu, 2, [] { (void)NewExperiment_FileIO(); });
  AppendMenu_ModMenus(menu);
  const std::string notStored =
      "Reply_Set Done, not stored: the data file \"r.dat\" is open read-only";
  // (The second new group takes the place of the first, which holds nothing yet.)
  const int32_t groups = Entries_Tree(Set().DataRoot);
  for (const char* line : {"Set @ Probe Group", "Set @ Probe Experiment"}) {
    const std::vector<std::string> reply = peer_.Ask({line});
    ASSERT_EQ(reply.size(), 1u) << line;
    EXPECT_EQ(reply[0], notStored);
    EXPECT_EQ(Entries_Tree(Set().DataRoot), groups + 1) << line;
  }
}

// A close whose store the full disk refuses still closes the set: the line is done, and answers
// what was not stored as a played Quit does, so that a partner knows the set is closed.
TEST_F(SetLineRepliesTest, ACloseWhoseStoreFailsAnswersDoneWithTheError) {
  namespace pf = qm::platform;
  Settings_Setup.UseBundle = false;
  Use("f");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStimulation("S1");
  AcquireSweep(true, 300, 51, 1);
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Close");
  SetItemProc_ModMenus(menu, 1, DoClose_FileIO);
  AppendMenu_ModMenus(menu);
  qm::RegisterRemoteFileListener();  // as the program's start does
  pf::SetScriptedResponses(true);
  pf::LimitFolderSpace(dir.path(), 0);
  const std::vector<std::string> reply = peer_.Ask({"Set @ Probe Close"});
  pf::ResetFileCalls();
  pf::ResetResponder();
  qm::RemoveDataFileListeners();
  EXPECT_FALSE(State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen);
  ASSERT_FALSE(qm::CloseFailure_FileIO().empty()) << (reply.empty() ? "" : reply[0]);
  EXPECT_EQ(reply, std::vector<std::string>{
                       "Reply_Set Done, error: the data file was closed but could not be stored: " +
                       qm::OneLine(qm::CloseFailure_FileIO())});
}

// A conversion of the byte order that is not done says why in the line's reply: no set open,
// the set open read-only.
TEST_F(SetLineRepliesTest, AConversionNotDoneAnswersWhy) {
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Convert");
  SetItemProc_ModMenus(menu, 1, DoConvertToIntel_FileIO);
  AppendMenu_ModMenus(menu);
  EXPECT_EQ(peer_.Ask({"Set @ Probe Convert"}),
            std::vector<std::string>{
                "Reply_Set failed: No data file is open: there is nothing to convert."});
  Use("c");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStimulation("S1");
  AcquireSweep(true, 300, 31, 1);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(peer_.Ask({"Set @ Probe Convert"}),
            std::vector<std::string>{"Reply_Set failed: The data file \"c.dat\" is open "
                                     "read-only: it is not converted."});
}

}  // namespace
