// The data-tree target commands of the batch channel on a stored tree with the Replay window
// open, and the notice that follows the user's selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchComm.h"
#include "BatchPeer.h"
#include "FileIO.h"
#include "ReplayTreeFixture.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "TSComm.h"
#include "TSCommProcs.h"
#include "Tree.h"
#include "ReplayShowLevels.h"
#include "TreeDialog.h"
#include "TreeProcs.h"

namespace {

class TSCommTargetsTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    tree.Writable = true;
    Assign_Strings(static_cast<RootRecord*>(tree.DataRoot)->RootText, "cell 7, \"good\" seal");
    iv = AddSeries("IV", 3);
    AddSeries("Ramp", 1);
    ShowAll();
    InitModules_TSComm();
    ASSERT_TRUE(peer.Start(batchDir.path()));
  }
  void TearDown() override {
    peer.Stop();
    InitModules_TSComm();
    ReplayTreeFixture::TearDown();
  }

  qm::test::TempDir batchDir;
  qm::test::BatchPeer peer;
  SeriesRecord* iv = nullptr;
};

TEST_F(TSCommTargetsTest, LabelsCommentsAndChildrenByPath) {
  struct Case {
    std::string line, reply;
  };
  // A target that is not there is answered with the first missing record of its path.
  const std::string range =
      "the group, series, sweep and trace count from 1, the level is 0 (the file) to 4 (a trace)";
  const auto noComment = [](const std::string& record, int level) {
    return "a " + record + " (level " + std::to_string(level) +
           ") has no comment: the file (level 0), a group (1) and a series (2) have one";
  };
  const Case cases[] = {
      {"GetLabel 1,1,1,1,0", "Reply_GetLabel  \"cell 7, \"good\" seal\""},
      {"GetLabel 1,1,1,1,1", "Reply_GetLabel  \"Cell\""},
      {"GetLabel 1 2 1 1 2", "Reply_GetLabel  \"Ramp\""},
      {"GetLabel 1,3,1,1,2",
       "error_range: Reply_GetLabel  there is no series 3 of group 1: the group has 2 series: "
       "\"GetLabel \""},
      {"GetLabel 1,2,2,1,1", "Reply_GetLabel  \"Cell\""},  // deeper indices unused by level 1
      {"GetLabel 0,1,1,1,0", "error_range: Reply_GetLabel  " + range + ": \"GetLabel \""},
      {"GetLabel 1,1,1,1,5", "error_range: Reply_GetLabel  " + range + ": \"GetLabel \""},
      {"GetLabel 1,1,1,x,0", "error_syntax: Reply_GetLabel  the trace's number takes a whole "
                             "number, not \"x\": \"GetLabel \""},
      {"GetLabel 1,1,1", "error_syntax: Reply_GetLabel  the trace's number is missing: "
                         "\"GetLabel \""},
      {"GetChildren 1,1,1,1,0", "Reply_GetChildren  1"},
      {"GetChildren 1,1,1,1,1", "Reply_GetChildren  2"},
      {"GetChildren 1,1,1,1,2", "Reply_GetChildren  3"},
      {"GetChildren 1,1,3,1,3", "Reply_GetChildren  2"},
      {"GetChildren 1,1,3,2,4", "Reply_GetChildren  0"},
      {"GetChildren 1,1,4,1,3",
       "error_range: Reply_GetChildren  there is no sweep 4 of series 1 of group 1: the series "
       "has 3 sweeps: \"GetChildren \""},
      {"SetTarget 1,1,9,1,3 TRUE FALSE",
       "error_range: Reply_SetTarget  there is no sweep 9 of series 1 of group 1: the series has "
       "3 sweeps: \"SetTarget \""},
      {"GetLabel 1,1,2,3,4",
       "error_range: Reply_GetLabel  there is no trace 3 of sweep 2 of series 1 of group 1: the "
       "sweep has 2 traces: \"GetLabel \""},
      // Only the file, a group and a series hold a comment: a sweep's or a trace's is refused
      // with that cause.
      {"GetComment 1,1,1,1,3", "error_range: Reply_GetComment  " + noComment("sweep", 3) +
                                   ": \"GetComment \""},
      {"GetComment 1,1,1,1,4", "error_range: Reply_GetComment  " + noComment("trace", 4) +
                                   ": \"GetComment \""},
      {"SetComment 1,1,1,1,3 x", "error_range: Reply_SetComment  " + noComment("sweep", 3) +
                                     ": \"SetComment \""},
      {"SetComment 1,1,2,1,4 x", "error_range: Reply_SetComment  " + noComment("trace", 4) +
                                     ": \"SetComment \""},
      {"SetLabel 1,1,1,1,2", "error_syntax: Reply_SetLabel  the text is missing: \"SetLabel \""},
      {"SetVavarMode noise", "Reply_SetVavarMode  Done"},
      {"SetVavarMode Ramp", "Reply_SetVavarMode  Done"},
      {"SetVavarMode sawtooth",
       "error_syntax: Reply_SetVavarMode  the keyword takes NOPULSE, SINGLE, DOUBLE, RAMP, SERIES "
       "or NOISE, not \"sawtooth\": \"SetVavarMode \""},
  };
  for (const Case& c : cases) EXPECT_EQ(peer.One(c.line), c.reply) << c.line;

  // Labels keep 31 characters, the root's comment 399; group text and series comment 79. A
  // text cut to its field is told, with what was kept, quoted or not, however long it was.
  const std::string forty(40, 'L'), long500(500, 'c');
  EXPECT_EQ(peer.One("SetLabel 1,1,2,1,3 " + forty),
            "Reply_SetLabel  Done, cut to 31 characters: \"" + forty.substr(0, 31) + "\"");
  EXPECT_EQ(std::string(static_cast<SweepRecord*>(Get_Tree(iv, 2))->Label), forty.substr(0, 31));
  EXPECT_EQ(peer.One("SetLabel 1,1,1,1,2 \"cell 1 control after drug and washout\""),
            "Reply_SetLabel  Done, cut to 31 characters: \"cell 1 control after drug and w\"");
  EXPECT_EQ(peer.One("GetLabel 1,1,1,1,2"), "Reply_GetLabel  \"cell 1 control after drug and w\"");
  EXPECT_EQ(peer.One("SetLabel 1,1,1,1,2 \"" + forty.substr(0, 31) + "\""), "Reply_SetLabel  Done");
  EXPECT_EQ(peer.One("SetLabel 1,1,1,1,2 \"I-V, slow\""), "Reply_SetLabel  Done");
  EXPECT_EQ(peer.One("GetLabel 1,1,1,1,2"), "Reply_GetLabel  \"I-V, slow\"");
  EXPECT_EQ(peer.One("SetComment 1,1,1,1,2 \"" + forty + forty + forty + "\""),
            "Reply_SetComment  Done, cut to 79 characters: \"" + (forty + forty).substr(0, 79) +
                "\"");
  EXPECT_EQ(std::string(iv->Comment), (forty + forty).substr(0, 79));
  EXPECT_EQ(peer.One("SetComment 1,1,1,1,1 \"whole cell\""), "Reply_SetComment  Done");
  EXPECT_EQ(peer.One("GetComment 1,1,1,1,1"), "Reply_GetComment  \"whole cell\"");
  for (const std::string& text : {long500, "\"" + long500 + "\""})
    EXPECT_EQ(peer.One("SetComment 1,1,1,1,0 " + text),
              "Reply_SetComment  Done, cut to 399 characters: \"" + long500.substr(0, 399) + "\"");
  EXPECT_EQ(std::string(static_cast<RootRecord*>(tree.DataRoot)->RootText), long500.substr(0, 399));
}

TEST_F(TSCommTargetsTest, TheRootIsReachedWithoutAGroup) {
  void* g = Get_Tree(tree.DataRoot, 1);
  Delete_Tree(tree.DataTree, g);
  EXPECT_EQ(peer.One("GetLabel 1,1,1,1,0"), "Reply_GetLabel  \"cell 7, \"good\" seal\"");
  EXPECT_EQ(peer.One("GetLabel 1,1,1,1,1"),
            "error_range: Reply_GetLabel  there is no group 1: the file has 0 groups: \"GetLabel \"");
}

TEST_F(TSCommTargetsTest, SetTargetSelectsAndShowsAndTheNoticeFollows) {
  EXPECT_EQ(peer.One("SetTarget 1,1,2,1,3 TRUE FALSE"), "Reply_SetTarget  Done");
  EXPECT_EQ(tree.CurrSweep, Get_Tree(iv, 2));
  EXPECT_EQ(tree.CurrSeries, iv);
  EXPECT_EQ(tree.CurrLevel, 3);
  const std::string target = peer.One("GetTarget");
  EXPECT_EQ(target.rfind("Reply_GetTarget  1,1,2,", 0), 0u) << target;
  EXPECT_EQ(target.back(), '3') << target;

  EXPECT_EQ(peer.One("SetTarget 1,2,1,1,2 yes false"), "Reply_SetTarget  Done");
  EXPECT_EQ(tree.CurrSeries, Get_Tree(group, 2));
  // The selection of a series holds its first sweep and trace.
  EXPECT_EQ(peer.One("GetTarget"), "Reply_GetTarget  1,2,1,1,2");
  EXPECT_EQ(peer.One("SetTarget 1,2,1,1,2 TRUE"),
            "error_syntax: Reply_SetTarget  the flag (TRUE or FALSE) is missing: \"SetTarget \"");

  // The notice goes out only while "BatchCommSync" is on.
  Settings_Setup.BatchCommSync = false;
  NotifyExternal_TSCommProcs();
  EXPECT_EQ(peer.Ask({"GetVersion"}).size(), 1u);
  Settings_Setup.BatchCommSync = true;
  NotifyExternal_TSCommProcs();
  const std::vector<std::string> lines = peer.Ask({"GetVersion"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "TargetSelected  1,2,1,1,2");
}

// A target keeps the level the partner asked, whatever the Replay window's "show" levels draw
// (the file while it shows groups to traces, a trace while it shows down to sweeps) and
// whether SetTarget shows it (the show walks the series and sweeps); a redrawn window keeps
// it. The window draws the node that stands for it, and a step in the window goes on from
// there.
TEST_F(TSCommTargetsTest, ATargetKeepsItsLevelWhateverTheWindowShows) {
  struct Case {
    uint8_t low, high;
    const char* line;
    const char* target;
  };
  const Case cases[] = {
      {1, 4, "SetTarget 1,1,1,1,0 FALSE FALSE", "1,1,1,1,0"},
      {1, 4, "SetTarget 1,1,1,1,0 TRUE FALSE", "1,1,1,1,0"},
      {0, 4, "SetTarget 1,1,1,1,0 TRUE FALSE", "1,1,1,1,0"},
      {0, 4, "SetTarget 1,1,1,1,1 TRUE FALSE", "1,1,1,1,1"},
      {0, 4, "SetTarget 1,1,1,1,2 TRUE FALSE", "1,1,1,1,2"},
      {1, 3, "SetTarget 1,1,2,2,4 FALSE FALSE", "1,1,2,2,4"},
      {1, 3, "SetTarget 1,1,2,2,4 TRUE FALSE", "1,1,2,2,4"},
      {2, 4, "SetTarget 1,1,1,1,1 TRUE FALSE", "1,1,1,1,1"},
  };
  Settings_Setup.Tracing = SeriesLevel_Pulsed;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + ", the window showing " + std::to_string(c.low) +
                 " to " + std::to_string(c.high));
    qm::test::SetReplayShowLevels(c.low, c.high);
    EXPECT_EQ(peer.One(c.line), "Reply_SetTarget  Done");
    EXPECT_EQ(peer.One("GetTarget"), std::string("Reply_GetTarget  ") + c.target);
    UpdateTreeWindow_TreeProcs();
    EXPECT_EQ(peer.One("GetTarget"), std::string("Reply_GetTarget  ") + c.target);
  }
  // The file, held while the window shows groups: a step down in the window starts from the
  // group the window draws for it.
  qm::test::SetReplayShowLevels(1, 4);
  ASSERT_EQ(peer.One("SetTarget 1,1,1,1,0 FALSE FALSE"), "Reply_SetTarget  Done");
  MacroItem down{};
  down.ItemNumber = int16_t(qm::tree::kScrollDown);
  PlaybackItem_ModDialog(&Dialog_TreeDialog, down, true);
  EXPECT_EQ(tree.CurrLevel, GroupLevel_Pulsed);
  EXPECT_EQ(tree.CurrGroup, group);
}

// A label or comment answered "Done" is in the data tree file already; on a file opened for
// reading both are refused with the cause and nothing changes.
TEST_F(TSCommTargetsTest, LabelsAndCommentsAreStoredOrRefusedWithTheCause) {
  const std::string pul = qm::SetBasePath_FileIO() + ".pul";
  EXPECT_EQ(peer.One("SetLabel 1,1,1,1,2 \"kept label\""), "Reply_SetLabel  Done");
  EXPECT_EQ(peer.One("SetComment 1,1,2,1,2 \"kept comment\""), "Reply_SetComment  Done");
  const std::string stored = qm::test::ReadFileBytes(pul);
  EXPECT_NE(stored.find("kept label"), std::string::npos);
  EXPECT_NE(stored.find("kept comment"), std::string::npos);

  tree.Writable = false;
  EXPECT_EQ(peer.One("SetLabel 1,1,1,1,2 other"),
            "Reply_SetLabel  failed: the data file is open read-only");
  EXPECT_EQ(peer.One("SetComment 1,1,1,1,0 other"),
            "Reply_SetComment  failed: the data file is open read-only");
  EXPECT_EQ(peer.One("GetLabel 1,1,1,1,2"), "Reply_GetLabel  \"kept label\"");
  EXPECT_EQ(peer.One("GetComment 1,1,1,1,0"), "Reply_GetComment  \"cell 7, \"good\" seal\"");
  EXPECT_EQ(qm::test::ReadFileBytes(pul), stored);
}

}  // namespace
