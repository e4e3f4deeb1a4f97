/*
 * Checks the defaults of the analysis pool and the tie, by name alone, between its methods and the
 * stimulations of a data file. The pool tests let AllocateOnline build the pool from nothing and
 * read the result through the module's globals. The name tests open the analysis window on a
 * fixture pool and make an in-memory data file the current tree, so renames and deletions can
 * reach its stimulations. OnlineControl set to 2 switches that link on. Answers to alerts must be
 * scripted before the call that raises them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AnalysisWindowFixture.h"
#include "Graphics.h"
#include "OnlineDialog.h"
#include "OnlineRun.h"
#include "Pulsed.h"
#include "Stim.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

using qm::online::kName;

// ---- the default pool and its records ---------------------------------------------------------

class OnlinePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Settings_Setup;
    InitSettings_SetupProcs(false);
    qm::ResetAlertScript();
    InitVariables_OnlineProcs();
  }
  // The tree is shut down through the global handle before the variables are set up afresh. The
  // check covers a test that allocates no pool, such as FunctionDefaultsFollowTheKind.
  void TearDown() override {
    if (OnlinePool_OnlineBase) Shutdown_Tree(OnlinePool_OnlineBase);
    InitVariables_OnlineProcs();
    Settings_Setup = saved;
  }
  // Tree children count from 1, so MethodAt(1) is the first method of the pool.
  static AnalysisMethodRecord* MethodAt(int32_t i) {
    return static_cast<AnalysisMethodRecord*>(Get_Tree(OnlineRoot_OnlineBase, i));
  }
  SettingsRecord saved{};
};

TEST_F(OnlinePoolTest, AFreshPoolHoldsOneDefaultMethodWithAnExtremum) {
  // With no pool open, this one call makes the root, a method and its function, and leaves the
  // globals pointing at all three.
  ASSERT_TRUE(qm::online::AllocateOnline());
  ASSERT_NE(OnlineRoot_OnlineBase, nullptr);
  EXPECT_EQ(OnlineRoot_OnlineBase->Version, 11);
  ASSERT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 1);
  AnalysisMethodRecord* m = MethodAt(1);
  EXPECT_EQ(m, OnlineMethod_OnlineBase);
  EXPECT_STREQ(m->Name, "Def-1");
  ASSERT_EQ(Entries_Tree(m), 1);
  const AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  ASSERT_EQ(f, Get_Tree(m, 1));
  EXPECT_EQ(f->Kind, 7);
  EXPECT_STREQ(f->Name, "Extr");
  EXPECT_EQ(f->LeftBound, 0.0);
  EXPECT_EQ(f->RightBound, 1.0);
  EXPECT_EQ(f->TraceCount, 1);
  EXPECT_TRUE(f->ToNotebook);
  const RGBColor colours[4] = {Red_Graphics, Blue_Graphics, Green_Graphics, Black_Graphics};
  for (const AnalysisGraphRecord& g : m->Graphs) {
    EXPECT_FALSE(g.Active);
    EXPECT_TRUE(g.Overlay);
    EXPECT_EQ(g.XScaling.ScaleMode, 2);
    EXPECT_EQ(g.YScaling.Max, 1.0);
    for (int e = 0; e < 4; ++e) {
      EXPECT_FALSE(g.Entries[e].EntryOn);
      EXPECT_EQ(g.Entries[e].XFunction, 1);
      EXPECT_EQ(g.Entries[e].YFunction, 1);
      EXPECT_EQ(g.Entries[e].Color.red, colours[e].red);
      EXPECT_EQ(g.Entries[e].Color.blue, colours[e].blue);
    }
  }

  // Appended to a pool of three, a default method counts them, whatever names they bear.
  ASSERT_TRUE(qm::online::AllocateOnline());
  // The second method takes the name the fourth will get. The fourth is still called "Def-4"
  // (three present, plus one), so default naming does not search for duplicates and two methods
  // may share a name.
  Assign_Strings(MethodAt(2)->Name, "Def-4");
  ASSERT_TRUE(qm::online::AllocateOnline());
  ASSERT_TRUE(qm::online::AllocateOnline());
  EXPECT_STREQ(MethodAt(4)->Name, "Def-4");

  // In mode 2 the count plays no part: the fifth method is "unnamed", not "Def-5".
  Settings_Setup.OnlineControl = 2;
  ASSERT_TRUE(qm::online::AllocateOnline());
  EXPECT_STREQ(MethodAt(5)->Name, "unnamed");
}

TEST_F(OnlinePoolTest, FunctionDefaultsFollowTheKind) {
  struct Case {
    uint8_t kind;
    int16_t right;
    double constant;
    // Compared directly with DoFit, so true expects DoFit to be set.
    bool fitLeftOut;
    uint8_t cursorMode;
  };
  // Each row gives a function kind and the defaults expected for it. Kind 84, for example, must
  // end with right operand 1 and constant 0.2, while kind 53 gets 0 for both.
  for (const Case c : {Case{84, 1, 0.2, true, 0}, Case{53, 0, 0.0, true, 0},
                       Case{29, 1, 0.0, true, 0}, Case{13, 0, 0.0, true, 0},
                       Case{39, 1, 0.0, false, 1}, Case{78, 1, 0.0, false, 1}}) {
    SCOPED_TRACE(int(c.kind));
    AnalysisFunctionRecord f{};
    // The record starts with values that no row expects, so a field the defaults failed to write
    // would show up. The constant 9, for instance, must become 0.2 or 0.
    f.XSegmentOffset = 5;
    f.YSegmentOffset = 5;
    f.Constant = 9;
    Assign_Strings(f.ResultUnit, "pA");
    FillDefaultFunction_OnlineProcs(&f, c.kind);
    EXPECT_EQ(f.LeftOperand, 1);
    EXPECT_EQ(f.RightOperand, c.right);
    EXPECT_EQ(f.Constant, c.constant);
    EXPECT_EQ(f.XSegmentOffset, 0);
    EXPECT_EQ(f.YSegmentOffset, 0);
    EXPECT_EQ(f.DoFit, c.fitLeftOut);
    EXPECT_EQ(f.CursorMode, c.cursorMode);
  }
  AnalysisFunctionRecord f{};
  FillDefaultFunction_OnlineProcs(&f, 100);
  // Whether a negative operand stands depends on the kind and the side: for kind 100 a left
  // operand of -3 is put back to 1, but for kind 33 a right operand of -3 is kept.
  f.LeftOperand = -3;
  CheckOperands_OnlineProcs(&f);
  EXPECT_EQ(f.LeftOperand, 1);
  FillDefaultFunction_OnlineProcs(&f, 33);
  f.RightOperand = -3;
  CheckOperands_OnlineProcs(&f);
  EXPECT_EQ(f.RightOperand, -3);
}

// ---- names --------------------------------------------------------------------------------------

class OnlineNameTest : public qm::test::AnalysisWindowFixture {
 protected:
  // The base set-up must come first, because it provides the method that is renamed here. The
  // current tree points at the member data, which therefore has to outlive all use of the window.
  void SetUp() override {
    AnalysisWindowFixture::SetUp();
    Assign_Strings(method->Name, "IV");
    Body_TreeDefs();
    ClearTreeHandle_TreeTools(data);
    ASSERT_TRUE(CreateTrees_TreeTools(data));
    State_StimBase.CurrTree = &data;
  }
  // The base teardown runs while the data file's trees still exist, so whatever it closes can
  // still reach them through the current tree.
  void TearDown() override {
    AnalysisWindowFixture::TearDown();
    DeleteTrees_TreeTools(data);
  }
  // The name is assigned after the defaults, which would otherwise replace it with their own. The
  // method gets one function of the given kind.
  AnalysisMethodRecord* AddMethod(const char* name, uint8_t kind = 9) {
    auto* m = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, m);
    Assign_Strings(m->Name, std::string_view(name));
    FillDefaultFunction_OnlineProcs(Create_Tree(pool, m), kind);
    return m;
  }
  StimulationRecord* AddStimulation(const char* analysis) {
    auto* s = static_cast<StimulationRecord*>(Create_Tree(data.StimTree, data.StimRoot));
    Assign_Strings(s->AnalysisName, std::string_view(analysis));
    return s;
  }
  // Acts as the user typing into the name item. The whole text is zeroed first, so a short name
  // after a longer one leaves no tail behind.
  void Rename(const char* text) {
    std::memset(Item(kName)->Text, 0, sizeof Item(kName)->Text);
    Assign_Strings(Item(kName)->Text, std::string_view(text));
    DoNameOnline_OnlineProcs();
  }
  static AnalysisMethodRecord* Find(void* in, std::string_view name) {
    AnalysisMethodRecord* found = nullptr;
    int32_t index = 0;
    // The length is passed as the index of the last character, 3 for "Ramp". The result starts as
    // null, which is what the caller sees when no method matches.
    NameToMethod_OnlineDialog(name.data(), int(name.size()) - 1, in, found, index);
    return found;
  }
  TreeHandle data{};
};

TEST_F(OnlineNameTest, RenamingIgnoresCaseAndAsksOnAClash) {
  AddMethod("Ramp");
  Open();
  ASSERT_STREQ(OnlineMethod_OnlineBase->Name, "IV");
  // The surrounding blanks are dropped too: the name stored is "iv".
  Rename("  iv  ");  // its own name in other letters is no clash
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "iv");
  EXPECT_TRUE(qm::AlertsShown().empty());

  qm::ScriptChoiceAnswer(2);  // "Cancel"
  Rename("RAMP");
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "iv");
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Method name \"RAMP\" already exists:");
  // Cancelling also puts the method's present name back into the item, replacing the rejected
  // text.
  EXPECT_STREQ(Item(kName)->Text, "iv");

  Rename("");  // no name at all: the method keeps its own
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "iv");
}

// Matching ignores case here as well: "iv" and "Iv" both refer to the method "IV" and are
// rewritten, while "Other" is left as it is.
TEST_F(OnlineNameTest, InTheAssignedModeTheStimulationsFollowARename) {
  StimulationRecord* a = AddStimulation("iv");
  StimulationRecord* b = AddStimulation("Iv");
  StimulationRecord* c = AddStimulation("Other");
  Open();
  Settings_Setup.OnlineControl = 2;
  Rename("Steps");
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "Steps");
  EXPECT_STREQ(a->AnalysisName, "Steps");
  EXPECT_STREQ(b->AnalysisName, "Steps");
  EXPECT_STREQ(c->AnalysisName, "Other");
}

// In the assigned mode, a stimulation naming a method of the analysis pool alone has it copied
// into the data file's pool, and the series evaluates with it at once. While a series is
// acquired nothing is copied: the series goes on with the method at work.
TEST_F(OnlineNameTest, TheAssignedModeCopiesTheMethodAndTheNextSeriesSelectsIt) {
  AddMethod("Ramp", 10);
  Settings_Setup.OnlineControl = 2;
  // Both settings have to be in place before Open, which then works on the data file's own
  // analysis root instead of the fixture's pool, where "Ramp" was added.
  UseAssignedPool_OnlineBase = true;
  Open();
  auto* assigned = static_cast<AnalysisRootRecord*>(data.OnlinePlotRoot);
  ASSERT_EQ(OnlineRoot_OnlineBase, assigned);
  AddStimulation("unnamed");  // the method at work is named by a series: it stays
  StimulationRecord* stim = AddStimulation("Ramp");
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(data.DataTree, data.DataRoot, group, 0, 0));
  ASSERT_TRUE(AddSeries_TreeTools(data.DataTree, group, series, 0));
  ASSERT_TRUE(AddSweep_TreeTools(data.DataTree, series, sweep, 0));
  // "Ramp" is the second stimulation created in the data file, after "unnamed", and the sweep
  // refers to it by that number.
  sweep->StimCount = 2;

  State_StimBase.AcquiringSeries = true;  // while acquiring nothing is copied
  OfflineAnalysis_OnlineRun(series, sweep, stim, true, true);
  EXPECT_EQ(Find(assigned, "Ramp"), nullptr);
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "unnamed");

  State_StimBase.AcquiringSeries = false;
  // The same call as before, with only the acquiring flag changed, so the copy can be put down to
  // that flag.
  OfflineAnalysis_OnlineRun(series, sweep, stim, true, true);
  AnalysisMethodRecord* found = Find(assigned, "Ramp");
  ASSERT_NE(found, nullptr);
  // The lookup searched the data file's root, so this proves that the copy is selected and not the
  // method it was made from.
  EXPECT_EQ(OnlineMethod_OnlineBase, found);
}

// Deleting a method that a stimulation names asks first and clears every such name.
TEST_F(OnlineNameTest, DeletingAnAssignedMethodClearsItsStimulations) {
  AddMethod("Ramp");
  StimulationRecord* a = AddStimulation("RAMP");
  StimulationRecord* b = AddStimulation("ramp");
  StimulationRecord* c = AddStimulation("IV");
  // Two stimulations name the method, but the alert quotes one entry name, so the first match is
  // the one that is given a name here.
  Assign_Strings(a->EntryName, "Steps");
  Open();
  Settings_Setup.OnlineControl = 2;
  ASSERT_TRUE(SelectAnalysis_OnlineDialog("Ramp", 3));
  // Clears alerts left by opening and selecting, so the count of one below covers the deletion
  // alone.
  qm::ResetAlertScript();
  // The button order differs from the rename alert: here 1 is "Cancel" and 2 is "Delete".
  qm::ScriptChoiceAnswer(1);  // "Cancel"
  DoDeleteOnline_OnlineProcs();
  ASSERT_EQ(Entries_Tree(root), 2);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], std::string("This method is assigned e.g. to PGF-Template") +
                                      LF_Alert + TAB_Alert + "\"Steps\"" + LF_Alert +
                                      "Delete method and all references:");
  qm::ScriptChoiceAnswer(2);  // "Delete"
  DoDeleteOnline_OnlineProcs();
  ASSERT_EQ(Entries_Tree(root), 1);
  EXPECT_STREQ(a->AnalysisName, "");
  EXPECT_STREQ(b->AnalysisName, "");
  EXPECT_STREQ(c->AnalysisName, "IV");
  // With "Ramp" gone, the remaining method becomes the one at work, so the global does not point
  // at a deleted record.
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "IV");
}

}  // namespace
