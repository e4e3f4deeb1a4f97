// The sequence and protocol commands of the batch channel, as a controlling program sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchComm.h"
#include "BatchPeer.h"
#include "DialogTestRig.h"
#include "LoginLink.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TSComm.h"
#include "TempDir.h"
#include "Tree.h"

namespace {

class TSCommProcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    savedState_ = State_StimBase;
    State_StimBase.RemoteFlag = false;
    State_StimBase.RunState = 0;
    State_StimBase.AcquiringSeries = false;
    State_StimBase.ExecutingProtocol = false;
    State_StimBase.CurrTree = nullptr;
    InitModules_TSComm();
    qm::ResetLogin();
    InitModule_StimFile();
    InitModule_PgfBase();
    PgfPoolTree_PgfBase = Define_Tree("TSCommProcsTest.OR", Levels_Stim, RamSizes_Stim,
                                      FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                      RecordInit_StimFile);
    ASSERT_NE(PgfPoolTree_PgfBase, nullptr);
    void* root = Create_Tree(PgfPoolTree_PgfBase, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    a_ = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, root, "A");
    b_ = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, root, "B");
    ASSERT_TRUE(peer_.Start(dir_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    Shutdown_Tree(PgfPoolTree_PgfBase);
    InitModule_PgfBase();
    InitModules_TSComm();
    qm::ResetLogin();
    Settings_Setup = saved_;
    State_StimBase = savedState_;
  }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
  StateRecord savedState_;
  StimulationRecord* a_ = nullptr;
  StimulationRecord* b_ = nullptr;
};

TEST_F(TSCommProcsTest, ListsSelectsAndDeletesPoolSequencesByName) {
  EXPECT_EQ(peer_.One("ListSequences"), "Reply_ListSequences  \"A\",\"B\"");
  EXPECT_EQ(peer_.One("ListProtocols"), "Reply_ListProtocols  ");
  EXPECT_EQ(peer_.One("SelectSequence B"), "Reply_SelectSequence  Done");
  EXPECT_EQ(GetCurrentSequence_PgfDialog(), b_);
  EXPECT_EQ(peer_.One("SelectSequence \"A\""), "Reply_SelectSequence  Done");
  EXPECT_EQ(GetCurrentSequence_PgfDialog(), a_);

  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {"SelectSequence C", "Reply_SelectSequence  not_found"},
      {"DeleteSequence C", "Reply_DeleteSequence  not_found"},
      {"ExecuteSequence C", "Reply_ExecuteSequence  not_found"},
      {"ExecuteProtocol P", "Reply_ExecuteProtocol  not_found"},
      // Empty, missing and over-long names are refused, not cut to a name that may exist.
      {"SelectSequence \"\"", "error_syntax: \"SelectSequence \""},
      {"DeleteSequence ", "error_syntax: \"DeleteSequence \""},
      {"ExecuteSequence A" + std::string(40, 'x'), "error_syntax: \"ExecuteSequence \""},
      {"ExecuteProtocol " + std::string(300, 'p'), "error_syntax: \"ExecuteProtocol \""},
  };
  for (const Case& c : cases) EXPECT_EQ(peer_.One(c.line), c.reply) << c.line;
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);

  EXPECT_EQ(peer_.One("DeleteSequence A"), "Reply_DeleteSequence  Done");
  EXPECT_EQ(peer_.One("ListSequences"), "Reply_ListSequences  \"B\"");
  EXPECT_TRUE(State_StimBase.PgfModified);
  EXPECT_EQ(peer_.One("DeleteSequence B"), "Reply_DeleteSequence  last_entry");
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
}

TEST_F(TSCommProcsTest, BusyRunsAnswerTheirStateAndChangeNothing) {
  State_StimBase.AcquiringSeries = true;
  EXPECT_EQ(peer_.One("ExecuteSequence A"), "Reply_ExecuteSequence  status_acquiring");
  EXPECT_EQ(peer_.One("DeleteSequence A"), "Reply_DeleteSequence  status_acquiring");
  EXPECT_EQ(peer_.One("HardwareAccess CLOSE"), "Reply_HardwareAccess  status_acquiring");
  State_StimBase.AcquiringSeries = false;
  State_StimBase.ExecutingProtocol = true;
  EXPECT_EQ(peer_.One("SelectSequence B"), "Reply_SelectSequence  status_executing");
  EXPECT_EQ(peer_.One("ExecuteProtocol P"), "Reply_ExecuteProtocol  status_executing");
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);
  State_StimBase.ExecutingProtocol = false;
}

TEST_F(TSCommProcsTest, HardwareAccessSwitchesThePermissionAndVersionAnswersWhole) {
  State_StimBase.HardwareAccess = true;
  EXPECT_EQ(peer_.One("HardwareAccess close"), "Reply_HardwareAccess  Done");
  EXPECT_FALSE(State_StimBase.HardwareAccess);
  EXPECT_EQ(peer_.One("HardwareAccess SHUT"), "Reply_HardwareAccess  not_found");
  EXPECT_FALSE(State_StimBase.HardwareAccess);
  EXPECT_EQ(peer_.One("HardwareAccess OPEN"), "Reply_HardwareAccess  Done");
  EXPECT_TRUE(State_StimBase.HardwareAccess);
  const std::string version = peer_.One("GetVersion");
  EXPECT_EQ(version.rfind("Version ", 0), 0u) << version;
}

TEST_F(TSCommProcsTest, UserActionsLockTwiceAndUnlockOnceWithoutReplies) {
  EXPECT_EQ(peer_.Ask({"DisableUserActions", "DisableUserActions"}), std::vector<std::string>{});
  EXPECT_TRUE(State_StimBase.UserActionsDisabled);
  EXPECT_TRUE(State_StimBase.SetupReadOnly);
  EXPECT_EQ(peer_.Ask({"EnableUserActions"}), std::vector<std::string>{});
  EXPECT_FALSE(State_StimBase.UserActionsDisabled);
}

TEST_F(TSCommProcsTest, MarkerQueriesWithoutAFileAnswerNoneAndListsSendNoReply) {
  EXPECT_EQ(peer_.One("GetMarker 0"), "Reply_GetMarker  0");
  EXPECT_EQ(peer_.One("GetMarker 1"), "Reply_GetMarker  not found");
  EXPECT_EQ(peer_.One("GetMarker -1"), "error_syntax: \"GetMarker \"");
  EXPECT_EQ(peer_.Ask({"ListMarkers", "ListEvents"}), std::vector<std::string>{});
}

}  // namespace
