#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AnalysisWindowFixture.h"
#include "OnlineDialog.h"
#include "OnlineEntries.h"
#include "OnlineGraphs.h"
#include "Stim.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeDefs.h"
#include "TreeTools.h"

using namespace qm::online;

namespace {

using qm::test::Function;

class OnlineControlTest : public qm::test::AnalysisWindowFixture {
 protected:
  void SetUp() override {
    AnalysisWindowFixture::SetUp();
    Assign_Strings(method->Name, "IV_3");
    FillDefaultFunction_OnlineProcs(Create_Tree(pool, method), 8);
    Body_TreeDefs();
    ClearTreeHandle_TreeTools(data);
    ASSERT_TRUE(CreateTrees_TreeTools(data));
    State_StimBase.CurrTree = &data;
  }
  void TearDown() override {
    AnalysisWindowFixture::TearDown();
    DeleteTrees_TreeTools(data);
  }
  AnalysisMethodRecord* AddMethod(const char* name) {
    auto* m = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, m);
    Assign_Strings(m->Name, name, int(std::strlen(name)));
    FillDefaultFunction_OnlineProcs(Create_Tree(pool, m), 9);
    return m;
  }
  StimulationRecord* AddStimulation(const char* analysis) {
    auto* s = static_cast<StimulationRecord*>(Create_Tree(data.StimTree, data.StimRoot));
    Assign_Strings(s->AnalysisName, analysis, int(std::strlen(analysis)));
    return s;
  }
  // A series selected in the data tree, its stimulation naming the method.
  StimulationRecord* SelectSeries(const char* analysis) {
    StimulationRecord* s = AddStimulation(analysis);
    data.CurrSeries = s;  // only its presence counts here
    data.CurrStim = s;
    return s;
  }
  auto* Assigned() { return static_cast<AnalysisRootRecord*>(data.OnlinePlotRoot); }
  std::string MethodName(void* r, int32_t i) {
    return static_cast<AnalysisMethodRecord*>(Get_Tree(r, i))->Name;
  }
  bool AlertShown(const std::string& text) {
    for (const std::string& a : qm::AlertsShown())
      if (a == text) return true;
    return false;
  }
  TreeHandle data{};
};

TEST_F(OnlineControlTest, StartingInTheAssignedModeMakesAPlaceholderThatEnteringReplaces) {
  Settings_Setup.OnlineControl = 2;
  UseAssignedPool_OnlineBase = true;
  Open();
  EXPECT_EQ(OnlineRoot_OnlineBase, Assigned());
  ASSERT_EQ(Entries_Tree(Assigned()), 1);
  EXPECT_EQ(MethodName(Assigned(), 1), "unnamed");
  auto* placeholder = static_cast<AnalysisMethodRecord*>(Get_Tree(Assigned(), 1));
  ASSERT_EQ(Entries_Tree(placeholder), 1);
  EXPECT_EQ(static_cast<AnalysisFunctionRecord*>(Get_Tree(placeholder, 1))->Kind, 7);
  EXPECT_EQ(MasterRoot_OnlineBase, root);

  // Back to the analysis pool, then in again: the placeholder gives way to the active method.
  SwitchOnlineControl_OnlineDialog(0);
  EXPECT_EQ(OnlineRoot_OnlineBase, root);
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "IV_3");
  SwitchOnlineControl_OnlineDialog(2);
  ASSERT_EQ(Entries_Tree(Assigned()), 1);
  EXPECT_EQ(MethodName(Assigned(), 1), "IV_3");
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "IV_3");
  EXPECT_EQ(OnlineMethod_OnlineBase, Get_Tree(Assigned(), 1));
  EXPECT_EQ(Settings_Setup.OnlineControl, 2);
  EXPECT_FALSE(Item(kLoad)->Visible);
  EXPECT_TRUE(Item(kDuplicate)->Visible);

  // Storing the data file drops the methods no series names, keeping one to work on.
  CleanAssignedPool_OnlineDialog();
  ASSERT_EQ(Entries_Tree(Assigned()), 1);
  EXPECT_EQ(MethodName(Assigned(), 1), "unnamed");
}

TEST_F(OnlineControlTest, SwitchingNeedsATargetAndDoesNothingForTheModeSet) {
  Open();
  Shutdown_Tree(data.OnlinePlotTree);
  data.OnlinePlotRoot = nullptr;
  SwitchOnlineControl_OnlineDialog(0);
  EXPECT_TRUE(qm::AlertsShown().empty());
  SwitchOnlineControl_OnlineDialog(2);
  EXPECT_TRUE(AlertShown("OnlineControl: cannot switch - target is NIL"));
  EXPECT_EQ(Settings_Setup.OnlineControl, 0);
  SwitchOnlineControl_OnlineDialog(7);  // above 3: the stimulation's method in the pool
  EXPECT_EQ(Settings_Setup.OnlineControl, 1);
}

TEST_F(OnlineControlTest, ActivatingAMethodScrollsItIntoTheFourSlots) {
  for (const char* n : {"A", "B", "C", "D"}) AddMethod(n);
  Open();
  ActiveMethodIndex_OnlineBase = 1;
  MethodScrollOffset_OnlineBase = 0;
  ASSERT_TRUE(SelectAnalysis_OnlineDialog("c", 0));  // method 4, ignoring case
  EXPECT_EQ(MethodScrollOffset_OnlineBase, 1);
  EXPECT_EQ(ActiveMethodIndex_OnlineBase, 3);
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "C");
  MethodScrollOffset_OnlineBase = 2;
  ASSERT_TRUE(SelectAnalysis_OnlineDialog("IV_3", 3));  // method 1
  EXPECT_EQ(MethodScrollOffset_OnlineBase, 0);
  EXPECT_EQ(ActiveMethodIndex_OnlineBase, 1);
  EXPECT_FALSE(SelectAnalysis_OnlineDialog("E", 0));
  EXPECT_FALSE(SelectAnalysis_OnlineDialog("", 0));
}

TEST_F(OnlineControlTest, DuplicateFindsAFreeNameForTheSelectedSeries) {
  Open();
  DoDuplicate();
  EXPECT_TRUE(AlertShown("Duplicate failed: no Series is selected in the tree."));

  StimulationRecord* stim = SelectSeries("Other");
  DoDuplicate();
  ASSERT_EQ(Entries_Tree(root), 2);
  EXPECT_EQ(MethodName(root, 2), "IV_1");
  EXPECT_STREQ(stim->AnalysisName, "IV_1");
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "IV_1");

  struct Case {
    const char* name;
    const char* copy;
  };
  for (const Case c : {Case{"Ramp", "Ramp_1"}, Case{"X", "X_1"},
                       Case{"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwxyz12_1"}}) {
    AnalysisMethodRecord* m = AddMethod(c.name);
    OnlineMethod_OnlineBase = m;
    DoDuplicate();
    EXPECT_EQ(MethodName(root, Entries_Tree(root)), c.copy) << c.name;
  }

  // A duplicate already assigned to the series is not copied again.
  qm::ResetAlertScript();
  OnlineMethod_OnlineBase = static_cast<AnalysisMethodRecord*>(Get_Tree(root, 2));  // IV_1
  Assign_Strings(stim->AnalysisName, "IV_1");
  const int32_t methods = Entries_Tree(root);
  DoDuplicate();
  EXPECT_TRUE(AlertShown("Duplicate: this method is already assigned to the selected series."));
  EXPECT_EQ(Entries_Tree(root), methods);
}

TEST_F(OnlineControlTest, TheAnalysisEventSwitchesModesAndGraphWindows) {
  Open();
  ExecuteEvent_OnlineDialog("", 0, 4, 0, false, 0, 0);
  EXPECT_EQ(Settings_Setup.OnlineControl, 3);
  UseAssignedPool_OnlineBase = true;
  ExecuteEvent_OnlineDialog("", 0, 4, 0, false, 0, 0);
  EXPECT_EQ(Settings_Setup.OnlineControl, 2);
  ExecuteEvent_OnlineDialog("", 0, 2, 0, false, 0, 0);
  EXPECT_EQ(Settings_Setup.OnlineControl, 0);

  ExecuteEvent_OnlineDialog("", 0, 0, 0, true, 0b011, 0b100);
  EXPECT_EQ(root->GraphWindow[0], 1);
  EXPECT_EQ(root->GraphWindow[1], 1);
  EXPECT_EQ(root->GraphWindow[2], 2);

  Settings_Setup.MultiChannels = 2;
  ExecuteEvent_OnlineDialog("", 0, 3, 1, true, 0, 0);
  EXPECT_EQ(Settings_Setup.OnlineControl, 1);
  EXPECT_EQ(root->GraphWindow[0], 1);
  EXPECT_EQ(root->GraphWindow[2], 2);
}

TEST_F(OnlineControlTest, ASeriesMethodIsCopiedIntoTheDataFile) {
  AddMethod("Ramp");
  Settings_Setup.OnlineControl = 1;
  Open();
  char name[32] = "RAMP";
  // Without the switch the data file keeps no pool of its own.
  EXPECT_TRUE(CopyOnlinePlot_OnlineDialog(name, 31));
  EXPECT_EQ(Entries_Tree(Assigned()), 0);
  UseAssignedPool_OnlineBase = true;
  EXPECT_TRUE(CopyOnlinePlot_OnlineDialog(name, 31));
  ASSERT_EQ(Entries_Tree(Assigned()), 1);
  EXPECT_EQ(MethodName(Assigned(), 1), "Ramp");
  EXPECT_STREQ(name, "RAMP");  // the same name, ignoring case
  char missing[32] = "Tail";
  EXPECT_TRUE(CopyOnlinePlot_OnlineDialog(missing, 31));
  bool reported = false;
  for (const std::string& l : qm::ConsoleAlertLines())
    reported |= l == "Creating Analysis-Plot failed: Analysis method \"Tail\" not found";
  EXPECT_TRUE(reported);
  // With the selected method in use, the series takes the name of the method copied.
  Settings_Setup.OnlineControl = 0;
  EXPECT_TRUE(CopyOnlinePlot_OnlineDialog(missing, 31));
  EXPECT_STREQ(missing, OnlineMethod_OnlineBase->Name);
  // The only method no series names made way for it.
  ASSERT_EQ(Entries_Tree(Assigned()), 1);
  EXPECT_EQ(MethodName(Assigned(), 1), "IV_3");
}

// The Marker Properties window edits an entry of a method in place; when that method is
// deleted, or its pool is replaced because another data file takes over, "Done" must not write
// into the memory it held.
TEST_F(OnlineControlTest, MarkerPropertiesLetGoOfAMethodThatGoes) {
  Settings_Setup.OnlineControl = 2;
  UseAssignedPool_OnlineBase = true;
  Open();
  auto editing = [] {
    SetEntryProperties_OnlineEntries(&OnlineMethod_OnlineBase->Graphs[0].Entries[1]);
    return !Dialog_OnlineEntries.ModalDone;
  };
  auto closedAsCancelled = [] {
    return Dialog_OnlineEntries.ModalDone && Dialog_OnlineEntries.ModalAborted;
  };
  // Another data file: the pool holding the method is freed with the old file's trees.
  ASSERT_TRUE(editing());
  DeleteTrees_TreeTools(data);
  ClearTreeHandle_TreeTools(data);
  ASSERT_TRUE(CreateTrees_TreeTools(data));
  ResetOnlineControl_OnlineDialog();
  EXPECT_TRUE(closedAsCancelled());

  // A method that no series names is dropped before the trees are stored; one that stays
  // keeps its window open.
  AddStimulation("unnamed");
  ASSERT_TRUE(editing());
  CleanAssignedPool_OnlineDialog();
  EXPECT_FALSE(Dialog_OnlineEntries.ModalDone);
  std::memset(static_cast<StimulationRecord*>(Get_Tree(data.StimRoot, 1))->AnalysisName, 0, 32);
  CleanAssignedPool_OnlineDialog();
  EXPECT_TRUE(closedAsCancelled());
}

}  // namespace

// The four method slots name the methods of the pool in use from the scroll offset on.
TEST_F(OnlineControlTest, MethodSlotsFollowThePoolInUseAndItsScrolling) {
  auto slots = [&] {
    std::string shown;
    for (int32_t i = 0; i < 4; ++i) shown += std::string(Item(kOA1 + 2 * i)->Text) + "|";
    return shown;
  };
  // A pool without methods gets its first one at the start; its slot shows it.
  void* only = method;
  Delete_Tree(pool, only);
  OnlineMethod_OnlineBase = nullptr;
  AmplOnly_StimBase = true;
  const bool opened = Initialize_OnlineDialog();
  AmplOnly_StimBase = false;
  ASSERT_TRUE(opened);
  method = OnlineMethod_OnlineBase;
  EXPECT_EQ(slots(), "Def-1||||");

  for (const char* n : {"A", "B", "C", "D"}) AddMethod(n);
  ASSERT_TRUE(SelectAnalysis_OnlineDialog("D", 0));  // method 5 scrolls into the last slots
  EXPECT_EQ(slots(), "B|C|D||");

  UseAssignedPool_OnlineBase = true;
  SwitchOnlineControl_OnlineDialog(2);
  ASSERT_EQ(OnlineRoot_OnlineBase, Assigned());
  EXPECT_EQ(slots(), "D||||");
  SwitchOnlineControl_OnlineDialog(0);
  EXPECT_EQ(slots(), "B|C|D||");
}

TEST_F(OnlineControlTest, TheStartKeepsTheRememberedMethodSlot) {
  for (const char* n : {"A", "B", "C", "D"}) AddMethod(n);
  ActiveMethodIndex_OnlineBase = 4;  // as the settings remembered them
  MethodScrollOffset_OnlineBase = 1;
  Open();
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "D");
  EXPECT_EQ(MethodScrollOffset_OnlineBase, 1);
  EXPECT_EQ(ActiveMethodIndex_OnlineBase, 4);
  EXPECT_STREQ(Item(kOA1)->Text, "A");
  EXPECT_STREQ(Item(kOA1 + 6)->Text, "D");
}
