/*
 * Exercises the calls that build, number, label, mark and search the trees behind a recording
 * file: a data tree of root, group, series, sweep and trace, with stimulus, online plot and marker
 * trees beside it under one handle. Each fixture test starts from a fresh handle holding one empty
 * group, adds nodes from the top down, and then checks record fields, marks or the handle's Curr
 * pointers. The code under test reads the globals State_StimBase and Settings_Setup, so the
 * fixture sets them before the trees are made and puts the old values back afterwards. The last
 * two tests cover finding a trace's source channel and the checksum of a record.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

// root and group point at nodes owned by h.DataTree, so they are dangling once a test deletes the
// trees. Tests may point group at another node to steer where Series() adds.
class TreeToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The buffer module comes first because the trees made below take their nodes from its heaps.
    InitModule_Buffer();
    Body_TreeDefs();
    InitModule_PulsedFile();
    // Alerts and console lines outlive a test, and some tests expect none or an exact number of
    // them, so both records start empty.
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    savedState = State_StimBase;
    savedSettings = Settings_Setup;
    // Starts from a cleared state so that no value of an earlier test shows; the sample limit set
    // next must turn up in the root's MaxSamples.
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = 500000;
    // Becomes the first group's experiment number and its label "E-17", so it must be set before
    // the trees are created.
    Settings_Setup.NextExpNumber = 17;
    Settings_Setup.ShowLevel = 4;
    Settings_Setup.SolBaseOn = false;
    std::strcpy(Settings_Setup.Username, "Ada");
    ClearTreeHandle_TreeTools(h);
    // A failure here ends SetUp and skips the test body, but TearDown still runs; h was cleared
    // first so that it holds defined values by then.
    ASSERT_TRUE(CreateTrees_TreeTools(h));
    // The global state now points into this fixture; restoring savedState in TearDown removes the
    // pointer before h goes away.
    State_StimBase.CurrTree = &h;
    tree = h.DataTree;
    root = h.DataRoot;
    group = static_cast<GroupRecord*>(Get_Tree(root, 1));
  }
  void TearDown() override {
    // Also runs after tests that deleted the trees themselves, so those must leave h either
    // cleared or filled again.
    DeleteTrees_TreeTools(h);
    State_StimBase = savedState;
    Settings_Setup = savedSettings;
  }
  // Adds to whatever group points at when called. Number 0 asks for the next free number, any
  // other is taken as given; Sweep() and Trace() pass theirs on in the same way.
  SeriesRecord* Series(int32_t number = 0) {
    SeriesRecord* s = nullptr;
    EXPECT_TRUE(AddSeries_TreeTools(tree, group, s, number));
    return s;
  }
  SweepRecord* Sweep(SeriesRecord* s, int32_t number = 0) {
    SweepRecord* w = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(tree, s, w, number));
    return w;
  }
  TraceRecord* Trace(SweepRecord* w, int32_t number = 0) {
    TraceRecord* t = nullptr;
    EXPECT_TRUE(AddTrace_TreeTools(tree, w, t, number));
    return t;
  }
  // The call appends to the text it is given, so the buffer has to begin as an empty string.
  std::string Label(void* node) {
    char text[64] = {};
    AppendLabel_TreeTools(node, text);
    return text;
  }

  StateRecord savedState{};
  SettingsRecord savedSettings{};
  TreeHandle h{};
  TreePtr tree = nullptr;
  void* root = nullptr;
  GroupRecord* group = nullptr;
};

// Needs no trees, hence no fixture. The two fields are given wrong values first to show that
// clearing overwrites them.
TEST(TreeToolsClear, ClearedHandleHasItsDefaults) {
  TreeHandle h;
  h.WritePosition = 99;
  h.CurrGroup = &h;
  ClearTreeHandle_TreeTools(h);
  EXPECT_EQ(h.WritePosition, 0);
  EXPECT_EQ(h.CurrGroup, nullptr);
  EXPECT_TRUE(h.NativeOrder);
  EXPECT_EQ(h.FileKind, 2);
  EXPECT_TRUE(h.TreeWindowReset);
  EXPECT_TRUE(h.SecondFlag);
  EXPECT_FALSE(h.Deleted);
}

TEST_F(TreeToolsTest, NewFileHasOneSelectedGroupAndItsTrees) {
  auto* r = static_cast<RootRecord*>(root);
  EXPECT_EQ(r->Version, 1000);
  EXPECT_EQ(r->RepairFlags, 7);
  EXPECT_EQ(r->MaxSamples, 500000);
  EXPECT_STREQ(r->VersionName, TextVersion_StimBase);
  ASSERT_EQ(Entries_Tree(root), 1);
  EXPECT_STREQ(group->Label, "E-17");
  EXPECT_EQ(group->ExperimentNumber, 17);
  EXPECT_EQ(group->GroupCount, 1);
  EXPECT_EQ(h.SelectionAnchor, group);
  EXPECT_EQ(h.SelectionTarget, group);
  EXPECT_EQ(h.CurrRoot, root);
  EXPECT_EQ(h.CurrGroup, group);
  EXPECT_EQ(h.CurrLevel, 1);
  EXPECT_NE(h.StimRoot, nullptr);
  EXPECT_NE(h.OnlinePlotRoot, nullptr);
  EXPECT_NE(h.MarkerRoot, nullptr);
  EXPECT_EQ(h.AmplTree, nullptr);  // amplifier states are not kept as a tree
  EXPECT_EQ(h.SolTree, nullptr);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(TreeToolsTest, SolutionTreeOnlyWhenSolutionsAreKeptWithTheFile) {
  TreeHandle other;
  ClearTreeHandle_TreeTools(other);
  DeleteTrees_TreeTools(h);  // one set at a time: the heaps are named
  // Has to be set before the trees are created, as the solution tree is made or left out at that
  // point; TearDown restores the setting.
  Settings_Setup.SolBaseOn = true;
  ASSERT_TRUE(CreateTrees_TreeTools(other));
  EXPECT_NE(other.SolRoot, nullptr);
  DeleteTrees_TreeTools(other);
  EXPECT_EQ(other.DataTree, nullptr);
  // Leaves h without trees for the deletion in TearDown, since the set it held is already gone.
  ClearTreeHandle_TreeTools(h);
}

TEST_F(TreeToolsTest, DeleteTreesFreesTheHeapsAndClearsTheHandle) {
  DeleteTrees_TreeTools(h);
  EXPECT_EQ(h.DataTree, nullptr);
  EXPECT_EQ(h.MarkerTree, nullptr);
  // The heaps are looked up by name; 11 is the index of the last character of these 12-character
  // names.
  EXPECT_EQ(Lookup_Buffer("PulsedBuf.OR", 11), nullptr);
  EXPECT_EQ(Lookup_Buffer("MarkerBuf.OR", 11), nullptr);
  // A second set can be made at once.
  ClearTreeHandle_TreeTools(h);
  ASSERT_TRUE(CreateTrees_TreeTools(h));
}

// A last group without series is relabelled in place and keeps its number; only once it has a
// series does the next call add a group.
TEST_F(TreeToolsTest, AddGroupReusesAnEmptyLastGroup) {
  GroupRecord* g = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree, root, g, 23, 0));
  EXPECT_EQ(g, group);
  EXPECT_EQ(Entries_Tree(root), 1);
  EXPECT_STREQ(g->Label, "E-23");
  EXPECT_EQ(g->ExperimentNumber, 23);
  EXPECT_EQ(g->GroupCount, 1);

  Series();
  ASSERT_TRUE(AddGroup_TreeTools(tree, root, g, 23, 0));
  EXPECT_NE(g, group);
  EXPECT_EQ(Entries_Tree(root), 2);
  EXPECT_EQ(g->GroupCount, 2);
  // With numbers 9 and 2 in file order the next is 2 + 1 = 3; following the largest would give 10.
  group->GroupCount = 9;  // the next follows the last group's number, not the count
  Series();
  // From here Series() fills the second group. Without that it would still be empty, and the next
  // call would reuse it instead of adding a third.
  group = g;
  Series();
  ASSERT_TRUE(AddGroup_TreeTools(tree, root, g, 23, 0));
  EXPECT_EQ(g->GroupCount, 3);
  ASSERT_TRUE(AddGroup_TreeTools(tree, root, g, 23, 40));  // reused, but a number is given
  EXPECT_EQ(g->GroupCount, 40);
}

TEST_F(TreeToolsTest, SeriesNumbersAndDefaults) {
  SeriesRecord* first = Series();
  EXPECT_EQ(first->SeriesCount, 1);
  EXPECT_STREQ(first->Username, "Ada");
  EXPECT_EQ(first->NumberSweeps, 0);
  // The next number comes from the last series' own number, 7 + 1 = 8, not from its position,
  // which would give 2. A number passed in is accepted even when it is lower than those before it.
  first->SeriesCount = 7;
  EXPECT_EQ(Series()->SeriesCount, 8);
  EXPECT_EQ(Series(3)->SeriesCount, 3);
  SeriesRecord* s = nullptr;
  EXPECT_FALSE(AddSeries_TreeTools(tree, nullptr, s, 0));
}

TEST_F(TreeToolsTest, SweepNumbersAndReusedSweepIsCleared) {
  SeriesRecord* s = Series();
  SweepRecord* w1 = Sweep(s);
  EXPECT_EQ(w1->SweepCount, 1);
  w1->SweepCount = 5;
  SweepRecord* w2 = Sweep(s);
  EXPECT_EQ(w2->SweepCount, 6);
  w2->Time = 3.5;
  w2->SwHolding[15] = -0.07;
  w2->Pending = true;
  std::strcpy(w2->Label, "x");
  // The mark is set through the tree and not through a field of the record, so the reset has to
  // reach the node as well as the record's contents.
  SetMark_Tree(w2, true);
  InitializeSweep_TreeTools(*w2, 11);
  EXPECT_EQ(w2->SweepCount, 11);
  EXPECT_EQ(w2->Time, 0.0);
  EXPECT_EQ(w2->SwHolding[15], 0.0);
  EXPECT_FALSE(w2->Pending);
  EXPECT_STREQ(w2->Label, "");
  EXPECT_FALSE(GetMark_Tree(w2));
}

// Unlike groups, traces count on from the largest number in the sweep: after 1, 4, 2 the next is
// 5, where following the last would give 3. Numbering is separate for each sweep, so a trace in a
// new sweep gets 1.
TEST_F(TreeToolsTest, TraceNumberFollowsTheLargestAndDefaultsAreSet) {
  SweepRecord* w = Sweep(Series());
  Trace(w, 1);
  Trace(w, 4);
  Trace(w, 2);
  TraceRecord* t = Trace(w);
  EXPECT_EQ(t->TraceNumber, 5);
  EXPECT_STREQ(t->Label, "Trace5");
  EXPECT_EQ(t->AverageCount, 1);
  EXPECT_EQ(t->RecordingMode, 6);
  EXPECT_EQ(t->AmplIndex, 1);
  EXPECT_EQ(t->Ordinary, 1);
  EXPECT_EQ(t->DataFactor, 1.0);
  EXPECT_EQ(t->WorkFactor, 1.0);
  EXPECT_STREQ(t->YUnit, "V");
  EXPECT_STREQ(t->XUnit, "s");
  EXPECT_EQ(t->YRange, 1.0);
  EXPECT_EQ(t->Bandwidth, 1000000.0);
  EXPECT_EQ(t->TraceCount, 0);
  EXPECT_EQ(t->DataBuffer, nullptr);
  // The lowest bit of DataKind records the byte order of the machine that makes the trace.
  EXPECT_EQ(t->DataKind & 1, IsLittleEndian() ? 1 : 0);
  EXPECT_EQ(Trace(Sweep(Series()))->TraceNumber, 1);
}

TEST_F(TreeToolsTest, ElectrodeAreaDefaultsToOneForThePotentiostat) {
  // ProgramKind_StimBase is a global of its own, which the fixture does not save, so the test
  // restores it. The checks between are EXPECTs, which do not leave the function before that
  // happens.
  int32_t saved = ProgramKind_StimBase;
  ProgramKind_StimBase = 2;
  TraceRecord t{};
  InitializeTrace_TreeTools(t, 1);
  EXPECT_EQ(t.SealResistance, 1.0);
  // The same record is used again, so the area must go back from 1.0 to 0.0 and not merely stay
  // unset.
  ProgramKind_StimBase = 0;
  InitializeTrace_TreeTools(t, 1);
  EXPECT_EQ(t.SealResistance, 0.0);
  ProgramKind_StimBase = saved;
}

// A new node shows its children when its level is below ShowLevel: with 2 the group (level 1)
// does, while series (2) and sweep (3) do not; with 4 the sweep does too.
TEST_F(TreeToolsTest, ChildrenShownByTheExpansionDepth) {
  Settings_Setup.ShowLevel = 2;
  SeriesRecord* s = Series();
  SweepRecord* w = Sweep(s);
  EXPECT_FALSE(GetShowChildren_Tree(s));
  EXPECT_FALSE(GetShowChildren_Tree(w));
  GroupRecord* g = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree, root, g, 1, 0));
  EXPECT_TRUE(GetShowChildren_Tree(g));
  Settings_Setup.ShowLevel = 4;
  EXPECT_TRUE(GetShowChildren_Tree(Sweep(s)));
}

TEST_F(TreeToolsTest, RelativesFromEveryLevel) {
  // GetRelatives_TreeTools leaves a handle without a TreeView untouched, as the end of this test
  // shows; here any non-null pointer will do.
  h.TreeView = &h;
  SeriesRecord* s = Series();
  SweepRecord* w = Sweep(s);
  TraceRecord* t1 = Trace(w);
  TraceRecord* t2 = Trace(w);
  void* stim1 = Create_Tree(h.StimTree, h.StimRoot);
  void* stim2 = Create_Tree(h.StimTree, h.StimRoot);
  // StimCount is the sweep's 1-based place among the children of the stimulus root, so 2 leads to
  // stim2.
  w->StimCount = 2;

  GetRelatives_TreeTools(h, t2);
  EXPECT_EQ(h.CurrLevel, 4);
  EXPECT_EQ(h.CurrTrace, t2);
  EXPECT_EQ(h.CurrSweep, w);
  EXPECT_EQ(h.CurrSeries, s);
  EXPECT_EQ(h.CurrGroup, group);
  EXPECT_EQ(h.CurrRoot, root);
  EXPECT_EQ(h.CurrStim, stim2);

  // Above the given node the parents are followed; below it the first child is taken at each
  // level, which gives t1 and not t2.
  GetRelatives_TreeTools(h, root);
  EXPECT_EQ(h.CurrLevel, 0);
  EXPECT_EQ(h.CurrGroup, group);
  EXPECT_EQ(h.CurrTrace, t1);

  GetRelatives_TreeTools(h, s);
  EXPECT_EQ(h.CurrLevel, 2);
  EXPECT_EQ(h.CurrSweep, w);
  EXPECT_EQ(h.CurrTrace, t1);

  // Only two stimuli exist, so the pointer must become null instead of keeping stim2 from the
  // earlier call.
  w->StimCount = 3;  // beyond the stimulus tree
  GetRelatives_TreeTools(h, w);
  EXPECT_EQ(h.CurrStim, nullptr);

  w->StimCount = 1;
  GetRelatives_TreeTools(h, group);
  EXPECT_EQ(h.CurrLevel, 1);
  EXPECT_EQ(h.CurrSweep, w);
  EXPECT_EQ(h.CurrStim, stim1);

  // The copy shares the trees with h; 99 is no real level, so finding it unchanged proves the call
  // returned without touching the handle.
  TreeHandle noView = h;
  noView.TreeView = nullptr;
  noView.CurrLevel = 99;
  GetRelatives_TreeTools(noView, t1);
  EXPECT_EQ(noView.CurrLevel, 99);
}

TEST_F(TreeToolsTest, LabelsOfNodes) {
  SeriesRecord* s1 = Series();
  SeriesRecord* s2 = Series();
  (void)s1;
  SweepRecord* w = Sweep(s2);
  Sweep(s2);
  SweepRecord* w3 = Sweep(s2);
  (void)w;
  TraceRecord* t = Trace(w3);
  t->TraceCount = 1;
  // The numbers differ from the nodes' positions (first group, second series, third sweep), so
  // "2_3_5" can only come from the stored counts.
  group->GroupCount = 2;
  s2->SeriesCount = 3;
  w3->SweepCount = 5;
  EXPECT_EQ(Label(t), "2_3_5_1");
  EXPECT_EQ(Label(w3), "2_3_5");
  EXPECT_EQ(Label(group), "2");
  EXPECT_EQ(Label(root), "root");
  EXPECT_EQ(Label(nullptr), "NIL");

  // The lengths 63 and 15 passed below are the last indexes of these two buffers.
  char label[64], number[16];
  bool ref = true;
  IconVavar_TreeTools(root, 0, &h, label, 63, number, 15, ref);
  EXPECT_STREQ(label, "Root");
  EXPECT_STREQ(number, "  ");
  EXPECT_FALSE(ref);
  std::strcpy(h.DataFileName, "cell.dat");
  IconVavar_TreeTools(root, 0, &h, label, 63, number, 15, ref);
  EXPECT_STREQ(label, "cell.dat");
  // The reference flag is raised for the series this pointer names; the root above reported false.
  h.ReferenceSeries = s2;
  IconVavar_TreeTools(s2, 2, &h, label, 63, number, 15, ref);
  EXPECT_STREQ(number, "3");
  EXPECT_TRUE(ref);
  // An empty group label falls back to a fixed word, while the number still comes from GroupCount.
  group->Label[0] = 0;
  IconVavar_TreeTools(group, 1, &h, label, 63, number, 15, ref);
  EXPECT_STREQ(label, "Group");
  EXPECT_STREQ(number, "2");
  IconVavar_TreeTools(t, 4, &h, label, 63, number, 15, ref);
  EXPECT_STREQ(label, "Trace1");
  EXPECT_STREQ(number, "1");
  IconVavar_TreeTools(nullptr, 4, &h, label, 63, number, 15, ref);
  EXPECT_STREQ(label, "nil");
  IconVavar_TreeTools(t, 4, nullptr, label, 63, number, 15, ref);
  EXPECT_STREQ(label, "NIL");
  // Levels run from 0 for the root to 4 for a trace; 7 lies outside and gets its own text. A null
  // node and a null handle are told apart by "nil" and "NIL".
  IconVavar_TreeTools(t, 7, &h, label, 63, number, 15, ref);
  EXPECT_STREQ(label, "invalid");
}

TEST_F(TreeToolsTest, UnmarkingKeepsAncestorsThatStillHaveMarks) {
  SeriesRecord* s1 = Series();
  SweepRecord* a = Sweep(s1);
  TraceRecord* ta = Trace(a);
  SweepRecord* b = Sweep(s1);
  TraceRecord* tb = Trace(b);
  SeriesRecord* s2 = Series();
  TraceRecord* tc = Trace(Sweep(s2));

  // Marking one trace also marks its sweep, series and group, so that an ancestor's mark tells of
  // marks beneath it.
  MarkAllChildren_TreeTools(h, ta, false);
  MarkAllChildren_TreeTools(h, tc, false);
  EXPECT_TRUE(GetMark_Tree(a));
  EXPECT_TRUE(GetMark_Tree(s1));
  EXPECT_TRUE(GetMark_Tree(group));
  EXPECT_FALSE(GetMark_Tree(root));  // the root is never marked
  EXPECT_FALSE(GetMark_Tree(tb));

  // Clearing climbs from the trace as long as no marked child remains: a and s1 lose their marks,
  // and the climb ends at the group because of s2.
  UnmarkAllChildren_TreeTools(h, ta, false);
  EXPECT_FALSE(GetMark_Tree(ta));
  EXPECT_FALSE(GetMark_Tree(a));
  EXPECT_FALSE(GetMark_Tree(s1));
  EXPECT_TRUE(GetMark_Tree(group));  // s2 still holds a marked trace
  EXPECT_TRUE(GetMark_Tree(s2));

  MarkAllChildren_TreeTools(h, s1, false);  // the whole subtree
  EXPECT_TRUE(GetMark_Tree(tb));
  EXPECT_TRUE(GetMark_Tree(ta));
  UnmarkAllChildren_TreeTools(h, group, false);
  EXPECT_FALSE(GetMark_Tree(tc));
  EXPECT_FALSE(GetMark_Tree(group));
}

TEST_F(TreeToolsTest, MarkFromLastMarksBackToTheNearestMarkedSibling) {
  SeriesRecord* s = Series();
  SweepRecord* w[5];
  for (auto*& x : w) x = Sweep(s);
  MarkAllChildren_TreeTools(h, w[1], false);
  // SetMarkFromLast_TreeTools works from the handle's target and level, so the test sets both by
  // hand; 3 is the level of a sweep.
  h.SelectionTarget = w[4];
  h.CurrLevel = 3;
  SetMarkFromLast_TreeTools(h, false, true, false);
  EXPECT_FALSE(GetMark_Tree(w[0]));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(GetMark_Tree(w[i])) << i;

  // Unmarking likewise runs backwards from the target: w[3] and the marked sweeps before it are
  // cleared, while w[4], behind the target, keeps its mark.
  h.SelectionTarget = w[3];
  SetMarkFromLast_TreeTools(h, false, false, false);  // unmarking not allowed
  EXPECT_TRUE(GetMark_Tree(w[3]));
  SetMarkFromLast_TreeTools(h, false, false, true);
  EXPECT_TRUE(GetMark_Tree(w[0]) == false && GetMark_Tree(w[3]) == false);
  EXPECT_FALSE(GetMark_Tree(w[1]));
  EXPECT_TRUE(GetMark_Tree(w[4]));
}

TEST_F(TreeToolsTest, TargetQueriesAndVisibility) {
  SeriesRecord* s = Series();
  SweepRecord* w = Sweep(s);
  TraceRecord* t1 = Trace(w);
  TraceRecord* t2 = Trace(w);
  h.SelectionTarget = s;
  h.CurrLevel = 2;
  EXPECT_FALSE(TargetHasMarks_TreeTools(h));
  EXPECT_FALSE(AllTargetsAreInTempfile_TreeTools(h));
  t2->InTempFile = true;
  // True although t1's flag is still clear: t2's flag is enough. The query for marked targets,
  // next, is false as long as nothing is marked.
  EXPECT_TRUE(AllTargetsAreInTempfile_TreeTools(h));
  EXPECT_FALSE(AllMarkedTargetsAreInTempfile_TreeTools(h));
  MarkAllChildren_TreeTools(h, t1, false);
  EXPECT_TRUE(TargetHasMarks_TreeTools(h));
  // The only marked trace is t1, whose flag is clear; t2 does not count until it is marked too.
  EXPECT_FALSE(AllMarkedTargetsAreInTempfile_TreeTools(h));
  MarkAllChildren_TreeTools(h, t2, false);
  EXPECT_TRUE(AllMarkedTargetsAreInTempfile_TreeTools(h));

  EXPECT_TRUE(GetShowChildren_Tree(s));
  // Acts on the selection target s and the nodes beneath it, so the sweep's setting changes
  // together with the series'.
  ToggleShowAllChildren_TreeTools(h, false);
  EXPECT_FALSE(GetShowChildren_Tree(s));
  EXPECT_FALSE(GetShowChildren_Tree(w));
  ToggleShowAllChildren_TreeTools(h, true);
  EXPECT_TRUE(GetShowChildren_Tree(s));
  EXPECT_TRUE(GetShowChildren_Tree(w));
}

TEST_F(TreeToolsTest, ATracesSourceChannelIsFoundByCountingTheWrittenChannels) {
  auto* stimulation = static_cast<StimulationRecord*>(Create_Tree(h.StimTree, h.StimRoot));
  ASSERT_NE(stimulation, nullptr);
  // With three leak pulses, channel 1 yields one averaged and three single leak traces, which are
  // traces 4 to 7.
  stimulation->NumberLeaks = 3;
  const struct {
    uint8_t adcMode;
    bool write;
    uint8_t leakStoreMode;
  } channels[] = {
      {1, true, 2},   // 1: an AD trace, then its averaged leak and one per leak pulse
      {0, true, 0},   // 2: no AD input
      {4, true, 1},   // 3: a computed trace; leak traces only come from analog inputs
      {1, false, 1},  // 4: not written
      {1, true, 1},   // 5: an AD trace and its averaged leak
  };
  for (const auto& c : channels) {
    auto* ch = static_cast<StimChannelRecord*>(Create_Tree(h.StimTree, stimulation));
    ch->AdcMode = c.adcMode;
    ch->Write = c.write;
    ch->LeakStoreMode = c.leakStoreMode;
  }
  // Traces 1 .. 3 the written inputs, 4 .. 7 channel 1's leaks, 8 channel 5's averaged leak.
  const int32_t expected[] = {1, 3, 5, 1, 1, 1, 1, 5};
  TraceRecord trace{};
  trace.DAChannel = 42;
  for (int32_t count = 1; count <= 9; ++count) {
    SCOPED_TRACE(count);
    trace.TraceCount = count;
    // Count 9 lies past the eight traces these channels produce, so the answer falls back to the
    // trace's own DAChannel, 42.
    const int32_t channel = count <= 8 ? expected[count - 1] : trace.DAChannel;
    EXPECT_EQ(GetSourceChannel_TreeTools(stimulation, &trace), channel);
  }
}

// A checksum is written in the writer's byte order over the record's bytes as they lie in the
// file; a reader of either order accepts an intact record and refuses a changed one.
TEST_F(TreeToolsTest, RecordChecksumsHoldInEitherByteOrder) {
  // SetUp clears the state, so the mode has to be switched on here; TearDown puts the saved state
  // back.
  State_StimBase.GLPMode = true;
  uint8_t record[64];
  // As 37 is odd, the 64 bytes all differ, for example byte 7 is 270 - 256 = 14, so bytes moved or
  // swapped would change the contents.
  for (int i = 0; i < 64; ++i) record[i] = uint8_t(i * 37 + 11);
  const int32_t counters[2] = {1, 2};
  // The final true writes the checksum into the record's last four bytes, at offset 60 of 64; the
  // calls with false below only compare.
  ASSERT_TRUE(ProcessCRC_TreeTools("Pulsed", 5, counters, 1, 60, 64, record, true));
  uint8_t native[64], other[64];
  std::memcpy(native, record, 64);
  std::memcpy(other, record, 64);
  std::reverse(other + 60, other + 64);  // as a writer of the other byte order stored it
  EXPECT_TRUE(ProcessCRC_TreeTools("Pulsed", 5, counters, 1, 60, 64, native, false));
  EXPECT_TRUE(ProcessCRC_TreeTools("Pulsed", 5, counters, 1, 60, 64, other, false));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  for (uint8_t* bytes : {native, other}) {
    // Byte 7 lies in the data ahead of the checksum, so one flipped bit there must be refused in
    // both byte orders.
    bytes[7] ^= 1;
    EXPECT_FALSE(ProcessCRC_TreeTools("Pulsed", 5, counters, 1, 60, 64, bytes, false));
  }
  // One line for each refusal; the two intact records before added none.
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 2u);
}

}  // namespace
