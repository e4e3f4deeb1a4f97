// What a partner's Set line answers when the work it plays tells the user something on the
// way: a close that stored the set and gave the strays kept aside their names back did its
// work, and answers as done; what it gave back is told in the notebook. A merge whose merged
// file is kept, and a delete or a new group whose store the full disk refused, did their work
// too: they answer "Done" with what was not done, so that a partner never does them twice.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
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
#include "TreeTools.h"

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
  // A set with one stored sweep, closed, reopened read-only.
  void OneSweepSetOpenReadOnly(const std::string& name, int32_t seed) {
    Use(name);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AddStimulation("S1");
    AcquireSweep(true, 300, seed, 1);
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  }
  // The "Probe" menu whose items a partner's Set line plays.
  static void ProbeMenu(std::initializer_list<std::pair<std::string, MenuProc_ModMenus>> items) {
    MenuHandle menu = 0;
    CreateMenu_ModMenus(menu, "Probe");
    int16_t item = 0;
    for (const auto& [name, proc] : items) {
      AppendItem_ModMenus(menu, name.c_str(), int(name.size()) - 1);
      SetItemProc_ModMenus(menu, ++item, proc);
    }
    AppendMenu_ModMenus(menu);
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

  ProbeMenu({{"Close", [] { CloseFiles_FileIO(true); }}});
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
  ProbeMenu({{"Merge", DoMerge_FileIO},
             {"Delete", DeleteIt_TreeProcs},
             {"Group", [] { (void)NewGroup_FileIO(); }}});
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
  ASSERT_NO_FATAL_FAILURE(OneSweepSetOpenReadOnly("r", 41));
  ASSERT_FALSE(Set().Writable);
  ProbeMenu({{"Group", [] { (void)NewGroup_FileIO(); }},
             {"Experiment", [] { (void)NewExperiment_FileIO(); }}});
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

// The Replay window's and menu's edits on a set open read-only answer what they did: a label
// or text that cannot change there is refused with the cause (the box only shows it); results
// computed into the temporary file, and a label edited on such a result, are done in memory
// only and say so; a compression of the set's own traces is refused.
TEST_F(SetLineRepliesTest, ReplayEditsOnASetOpenReadOnlyAnswerWhatWasDone) {
  namespace pf = qm::platform;
  Use("r");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStimulation("S1");
  // One stimulus channel that stimulates both traces of each sweep, as a collapse asks.
  ASSERT_NE(Create_Tree(Set().StimTree, Get_Tree(Set().StimRoot, 1)), nullptr);
  for (int32_t seed : {61, 62}) {
    SweepRecord* sweep = AcquireSweep(true, 300, seed, 1);
    ASSERT_NE(sweep, nullptr);
    for (void* trace : Children(sweep)) static_cast<TraceRecord*>(trace)->DAChannel = 1;
    Assign_Strings(static_cast<SeriesRecord*>(GetParent_Tree(sweep))->Label, "IV");
  }
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  TreeHandle& t = Set();
  ASSERT_FALSE(t.Writable);
  ProbeMenu({{"Label", [] { TreeLabel_TreeProcs(0); }},
             {"Text", TreeText_TreeProcs},
             {"AverageSweep", AverageSweep_TreeProcs},
             {"AverageSeries", AverageSeries_TreeProcs},
             {"Duplicate", Duplicate_TreeProcs},
             {"Collapse", Collapse_TreeProcs},
             {"Compress", Compress_TreeProcs}});
  pf::SetScriptedResponses(true);
  // The first series, marked with all below it, is the selection.
  // (No tree view here: the relatives are set as the Replay window sets them.)
  const auto select = [&t](void* node, int32_t level) {
    t.SelectionAnchor = t.SelectionTarget = node;
    t.CurrLevel = level;
    t.CurrRoot = t.DataRoot;
    t.CurrGroup = level == GroupLevel_Pulsed ? node : GetParent_Tree(node);
    t.CurrSeries = level == SeriesLevel_Pulsed ? node : Get_Tree(node, 1);
    t.CurrSweep = Get_Tree(t.CurrSeries, 1);
    t.CurrTrace = Get_Tree(t.CurrSweep, 1);
  };
  void* first = Get_Tree(Get_Tree(t.DataRoot, 1), 1);
  const auto selectFirst = [&] {
    select(first, SeriesLevel_Pulsed);
    MarkAllChildren_TreeTools(t, first, false);
  };
  const std::string notStored =
      "Reply_Set Done, not stored: the data file \"r.dat\" is open read-only";
  const std::string label(static_cast<SeriesRecord*>(first)->Label);
  struct Case {
    const char* line;
    std::string reply;
    int32_t seriesAfter;  // every series of the set in memory after the line
  };
  const Case cases[] = {
      {"Set @ Probe Label",
       "Reply_Set failed: The data file \"r.dat\" is open read-only: the series label is not "
       "changed.",
       2},
      {"Set @ Probe Text",
       "Reply_Set failed: The data file \"r.dat\" is open read-only: the series comment is not "
       "changed.",
       2},
      {"Set @ Probe AverageSweep", notStored, 3},
      {"Set @ Probe AverageSeries", notStored, 4},
      {"Set @ Probe Duplicate", notStored, 5},
      {"Set @ Probe Compress",
       "Reply_Set failed: Trace is read-only: TRACE_1_1_1_1 - Series: " + label, 5},
  };
  for (const Case& c : cases) {
    selectFirst();
    if (std::string(c.line).ends_with("Compress"))
      pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
    EXPECT_EQ(peer_.Ask({c.line}), std::vector<std::string>{c.reply}) << c.line;
    EXPECT_EQ(AllSeries(), c.seriesAfter) << c.line;
  }
  EXPECT_EQ(std::string(static_cast<SeriesRecord*>(first)->Label), label);

  // A result lies in the temporary file: its label changes, in memory only.
  void* results = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  void* result = Get_Tree(results, Entries_Tree(results));
  ASSERT_NE(result, first);
  select(result, SeriesLevel_Pulsed);
  pf::ScriptedAnswer answer = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  answer.texts = {{4, "copy"}};
  pf::QueueAnswer(answer);
  EXPECT_EQ(peer_.Ask({"Set @ Probe Label"}), std::vector<std::string>{notStored});
  EXPECT_STREQ(static_cast<SeriesRecord*>(result)->Label, "copy");

  // The set's two one-sweep series gathered into the first, in memory only.
  select(Get_Tree(t.DataRoot, 1), GroupLevel_Pulsed);
  MarkAllChildren_TreeTools(t, Get_Tree(t.DataRoot, 1), false);
  EXPECT_EQ(peer_.Ask({"Set @ Probe Collapse"}), std::vector<std::string>{notStored});
  EXPECT_EQ(Entries_Tree(Get_Tree(t.DataRoot, 1)), 1);
  pf::ResetResponder();
  // The notebook says the same.
  EXPECT_TRUE(AnyLineHas("The data file \"r.dat\" is open read-only: the series label is not "
                         "changed."));
  EXPECT_TRUE(AnyLineHas("not stored: the data file \"r.dat\" is open read-only"));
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
  ProbeMenu({{"Close", DoClose_FileIO}});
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
  ProbeMenu({{"Convert", DoConvertToIntel_FileIO}});
  EXPECT_EQ(peer_.Ask({"Set @ Probe Convert"}),
            std::vector<std::string>{
                "Reply_Set failed: No data file is open: there is nothing to convert."});
  ASSERT_NO_FATAL_FAILURE(OneSweepSetOpenReadOnly("c", 31));
  EXPECT_EQ(peer_.Ask({"Set @ Probe Convert"}),
            std::vector<std::string>{"Reply_Set failed: The data file \"c.dat\" is open "
                                     "read-only: it is not converted."});
}

}  // namespace
