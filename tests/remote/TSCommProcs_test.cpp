// The sequence and protocol commands of the batch channel, as a controlling program sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchComm.h"
#include "IOBytes.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "MarkerProcs.h"
#include "RealTime.h"
#include "TreeTools.h"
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

TEST_F(TSCommProcsTest, WithoutAFileEveryPathCommandSaysSo) {
  for (const std::string word :
       {"GetTarget", "SetTarget 1,1,1,1,0 TRUE TRUE", "GetChildren 1,1,1,1,0", "GetLabel 1,1,1,1,0",
        "SetLabel 1,1,1,1,1 x", "GetComment 1,1,1,1,0", "SetComment 1,1,1,1,0 x"}) {
    const std::string head = word.substr(0, word.find(' '));
    EXPECT_EQ(peer_.One(word), "Reply_" + head + "  invalid (no file)") << word;
  }
}

TEST_F(TSCommProcsTest, MarkerQueriesWithoutAFileAnswerNoneAndListsSendNoReply) {
  EXPECT_EQ(peer_.One("GetMarker 0"), "Reply_GetMarker  0");
  EXPECT_EQ(peer_.One("GetMarker 1"), "Reply_GetMarker  not found");
  EXPECT_EQ(peer_.One("GetMarker -1"), "error_syntax: \"GetMarker \"");
  EXPECT_EQ(peer_.Ask({"ListMarkers", "ListEvents"}), std::vector<std::string>{});
}

// An open, writable data file with an empty marker tree.
class TSCommMarkerTest : public TSCommProcsTest {
 protected:
  void SetUp() override {
    TSCommProcsTest::SetUp();
    if (HasFatalFailure()) return;
    InitModule_RealTime();  // the program's time scale, read from the wall clock
    InitModule_MarkerFile();
    const std::string f = dir_.file("m.dat");
    ASSERT_TRUE(Open_IOBytes(f.c_str(), int(f.size()) - 1, nullptr, 1 | 2 | 8, handle_.DataFile));
    handle_.Writable = true;
    handle_.MarkerTree = Define_Tree("TSCommMarkers.OR", 2, RamSizes_MarkerBase,
                                     FileSizes_MarkerFile, FileToRam_MarkerFile,
                                     RamToFile_MarkerFile, RecordInit_MarkerFile);
    ASSERT_NE(handle_.MarkerTree, nullptr);
    handle_.MarkerRoot = Create_Tree(handle_.MarkerTree, nullptr);
    FillDefaultRoot_MarkerProcs(handle_.MarkerRoot);
    State_StimBase.CurrTree = &handle_;
  }
  void TearDown() override {
    State_StimBase.CurrTree = nullptr;
    Shutdown_Tree(handle_.MarkerTree);
    if (handle_.DataFile.IsOpen) Close_IOBytes(handle_.DataFile);
    TSCommProcsTest::TearDown();
  }
  static MarkerRecord* Marker(int32_t i) {
    return static_cast<MarkerRecord*>(Get_Tree(State_StimBase.CurrTree->MarkerRoot, i + 1));
  }
  TreeHandle handle_{};
};

TEST_F(TSCommMarkerTest, GeneralMarkersTakeTheTimeTextNumberAndText) {
  const double before = GetTime_RealTime();
  EXPECT_EQ(peer_.One("SetMarkerGeneral 0 3 start"), "Reply_SetMarkerGeneral  Done");
  ASSERT_EQ(GetEntries_MarkerProcs(), 1);
  EXPECT_EQ(int(Marker(0)->Kind), 0);
  EXPECT_EQ(Marker(0)->Number, 3);
  EXPECT_STREQ(Marker(0)->Text, "start");
  EXPECT_GE(Marker(0)->Time, before - 1);
  EXPECT_LE(Marker(0)->Time, GetTime_RealTime() + 1);

  // A time of day alone is today; a date with its time that moment; an empty text now.
  char date[80] = {};
  const double yesterday = Midnight_RealTime() - 86400 + 3600;
  ToAltDate_RealTime(yesterday, date, true, false);
  EXPECT_EQ(peer_.One(std::string("SetMarkerGeneral \"") + date + "\" 1 \"drug on\""),
            "Reply_SetMarkerGeneral  Done");
  EXPECT_EQ(peer_.One("SetMarkerGeneral 00:00:05 2 wash"), "Reply_SetMarkerGeneral  Done");
  EXPECT_EQ(peer_.One("SetMarkerGeneral \"\" 0 \"\""), "Reply_SetMarkerGeneral  Done");
  ASSERT_EQ(GetEntries_MarkerProcs(), 4);
  EXPECT_NEAR(Marker(0)->Time, yesterday, 1);
  EXPECT_STREQ(Marker(0)->Text, "drug on");
  EXPECT_NEAR(Marker(1)->Time, Midnight_RealTime() + 5, 1e-6);
  EXPECT_EQ(peer_.One("GetMarker 0"), "Reply_GetMarker  4");
  char text[256] = {};
  ASSERT_TRUE(GetMarkerText_MarkerProcs(1, text));
  EXPECT_EQ(peer_.One("GetMarker 2"), std::string("Reply_GetMarker  \"") + text + "\"");
  EXPECT_EQ(peer_.One("GetMarker 5"), "Reply_GetMarker  not found");

  for (const std::string line : {"SetMarkerGeneral 12 1 x", "SetMarkerGeneral 0 129 x",
                                 "SetMarkerGeneral 0 -1 x", "SetMarkerGeneral 0 1",
                                 "SetMarkerGeneral 0 one x", "SetMarkerGeneral xxxxxxxx 1 x"})
    EXPECT_EQ(peer_.One(line), "error_syntax: \"SetMarkerGeneral \"") << line;
  EXPECT_EQ(GetEntries_MarkerProcs(), 4);

  handle_.Writable = false;
  EXPECT_EQ(peer_.One("SetMarkerGeneral 0 1 x"),
            "Reply_SetMarkerGeneral  failed: Markers: adding failed, file is read-only");
  State_StimBase.CurrTree = nullptr;
  EXPECT_EQ(peer_.One("SetMarkerGeneral 0 1 x"),
            "Reply_SetMarkerGeneral  failed: Markers: adding failed, no file open");
}

TEST_F(TSCommMarkerTest, SolutionMarkersSetTheSolutionIndicesTheyName) {
  Settings_Setup.Probes = 0;
  for (int32_t i = 0; i < 8; ++i) Settings_Setup.IntSols[i] = Settings_Setup.ExtSols[i] = 1;
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 0 5 INTERNAL x"),
            "Reply_SetMarkerSolutionIndex  Done");
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Settings_Setup.IntSols[i], 5) << i;
    EXPECT_EQ(Settings_Setup.ExtSols[i], 1) << i;
  }
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 3 -7 external \"bath 3\""),
            "Reply_SetMarkerSolutionIndex  Done");
  EXPECT_EQ(Settings_Setup.ExtSols[2], -7);
  EXPECT_EQ(Settings_Setup.ExtSols[1], 1);
  ASSERT_EQ(GetEntries_MarkerProcs(), 2);
  EXPECT_EQ(int(Marker(1)->Kind), 1);
  EXPECT_EQ(Marker(1)->Number, 3);
  EXPECT_STREQ(Marker(1)->Text, "bath 3");

  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 9 5 INTERNAL x"), "error_range: \"SetMarkerSolutionIndex \"");
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 1 5 PIPETTE x"),
            "error_syntax: \"SetMarkerSolutionIndex \"");
  EXPECT_EQ(GetEntries_MarkerProcs(), 2);
  EXPECT_EQ(Settings_Setup.IntSols[0], 5);

  // With probes the probe selector takes the index; numbers above 8 are its business.
  Settings_Setup.Probes = 2;
  EXPECT_EQ(peer_.One("SetMarkerSolutionIndex 0 9 6 INTERNAL y"),
            "Reply_SetMarkerSolutionIndex  Done");
  EXPECT_EQ(Settings_Setup.IntSols[0], 5);
  EXPECT_EQ(peer_.One("SetMarkerSolutionValue 0 1 KCl 0.14 Internal z"),
            "Reply_SetMarkerSolutionValue  Done");
  EXPECT_EQ(int(Marker(3)->Kind), 2);
  EXPECT_STREQ(Marker(3)->Text, "z");
  EXPECT_EQ(peer_.One("SetMarkerSolutionValue 0 1 KCl much Internal z"),
            "error_syntax: \"SetMarkerSolutionValue \"");
  EXPECT_EQ(GetEntries_MarkerProcs(), 4);
}

}  // namespace
