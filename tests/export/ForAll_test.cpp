// The tree walks: order of visits, the end at the first FALSE, marked targets, and the series
// walk's wait and stop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Buffer.h"
#include "ControlDialog.h"
#include "ExpBase.h"
#include "ForAll.h"
#include "MainMenus.h"
#include "Photometry.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "StimBase.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

// What the visitors saw ("g2", "s1.3", "w1.2.1", "t1.1.1.2"), and the visit that answers FALSE.
std::vector<std::string> visits;
size_t refuseAt = 0;  // 1-based; 0 never

std::string Number(void* node) { return std::to_string(GetEntry_Tree(node)); }

bool Answer(const std::string& seen) {
  visits.push_back(seen);
  return visits.size() != refuseAt;
}
bool VisitGroup(void* group, bool) { return Answer("g" + Number(group)); }
bool VisitSeries(void* group, void* series, bool) {
  return Answer("s" + Number(group) + "." + Number(series));
}
bool VisitSweep(void* group, void* series, void* sweep, bool) {
  return Answer("w" + Number(group) + "." + Number(series) + "." + Number(sweep));
}
bool VisitTrace(void*, void*, void* sweep, TraceRecord* trace) {
  return Answer("t" + Number(sweep) + "." + Number(trace));
}

class ForAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    Body_TreeDefs();
    InitModule_PulsedFile();
    saved = State_StimBase;
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = 1000;
    ClearTreeHandle_TreeTools(h);
    ASSERT_TRUE(CreateTrees_TreeTools(h));
    root = h.DataRoot;
    // Group 1 holds three series of three sweeps of three traces; group 2 is empty.
    auto* group = static_cast<GroupRecord*>(Get_Tree(root, 1));
    for (int s = 1; s <= 3; ++s) {
      SeriesRecord* series = nullptr;
      ASSERT_TRUE(AddSeries_TreeTools(h.DataTree, group, series, 0));
      for (int w = 1; w <= 3; ++w) {
        SweepRecord* sweep = nullptr;
        ASSERT_TRUE(AddSweep_TreeTools(h.DataTree, series, sweep, 0));
        for (int t = 1; t <= 3; ++t) {
          TraceRecord* trace = nullptr;
          ASSERT_TRUE(AddTrace_TreeTools(h.DataTree, sweep, trace, 0));
        }
      }
    }
    GroupRecord* empty = nullptr;
    ASSERT_TRUE(AddGroup_TreeTools(h.DataTree, root, empty, 0, 0));
    visits.clear();
    refuseAt = 0;
    qm::ResetExportServices();
  }
  void TearDown() override {
    qm::ResetExportServices();
    DeleteTrees_TreeTools(h);
    State_StimBase = saved;
  }
  void* Group(int g) { return Get_Tree(root, g); }
  void* Series(int s) { return Get_Tree(Group(1), s); }
  void* Sweep(int s, int w) { return Get_Tree(Series(s), w); }

  TreeHandle h{};
  void* root = nullptr;
  StateRecord saved;
};

TEST_F(ForAllTest, EachWalkVisitsTheChildrenInOrderAndEndsAtTheFirstFalse) {
  struct Case {
    const char* name;
    std::function<bool()> walk;
    std::vector<std::string> all;
  };
  const std::vector<Case> cases = {
      {"root", [&] { return InRoot_ForAll(root, VisitGroup, false); }, {"g1", "g2"}},
      {"group", [&] { return InGroup_ForAll(Group(1), VisitSeries, false); },
       {"s1.1", "s1.2", "s1.3"}},
      {"series", [&] { return InSeries_ForAll(Group(1), Series(2), VisitSweep, false); },
       {"w1.2.1", "w1.2.2", "w1.2.3"}},
      {"sweep", [&] { return InSweep_ForAll(Group(1), Series(1), Sweep(1, 3), VisitTrace, false); },
       {"t3.1", "t3.2", "t3.3"}},
      {"sweep reversed",
       [&] { return InSweep_ForAll(Group(1), Series(1), Sweep(1, 3), VisitTrace, true); },
       {"t3.3", "t3.2", "t3.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    visits.clear();
    refuseAt = 0;
    EXPECT_TRUE(c.walk());
    EXPECT_EQ(visits, c.all);
    // A FALSE for the second child: no third visit, and the walk is FALSE.
    visits.clear();
    refuseAt = 2;
    EXPECT_FALSE(c.walk());
    EXPECT_EQ(visits, std::vector<std::string>(c.all.begin(), c.all.begin() + 2));
  }
}

TEST_F(ForAllTest, ANodeWithoutChildrenIsTrueWithoutAVisit) {
  EXPECT_TRUE(InGroup_ForAll(Group(2), VisitSeries, false));
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(h.DataTree, static_cast<GroupRecord*>(Group(2)), series, 0));
  EXPECT_TRUE(InSeries_ForAll(Group(2), series, VisitSweep, false));
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(AddSweep_TreeTools(h.DataTree, series, sweep, 0));
  EXPECT_TRUE(InSweep_ForAll(Group(2), series, sweep, VisitTrace, true));
  EXPECT_TRUE(visits.empty());
}

TEST_F(ForAllTest, MarkedOnlySkipsUnmarkedNodesUnlessTheWalkDescends) {
  // Sweep 2 of series 1 is marked, and with it its series, group and root.
  for (void* n = Sweep(1, 2); n; n = GetParent_Tree(n)) SetMark_Tree(n, true);
  State_StimBase.MarkedOnly = true;
  EXPECT_TRUE(InSeries_ForAll(Group(1), Series(2), VisitSweep, false));
  EXPECT_TRUE(InSweep_ForAll(Group(1), Series(1), Sweep(1, 1), VisitTrace, false));
  EXPECT_TRUE(visits.empty());
  // A marked node is walked; its children are visited whether marked or not.
  EXPECT_TRUE(InSeries_ForAll(Group(1), Series(1), VisitSweep, false));
  EXPECT_EQ(visits, (std::vector<std::string>{"w1.1.1", "w1.1.2", "w1.1.3"}));

  visits.clear();
  State_StimBase.MarkedTargetsOnly = true;  // the marked-target commands set both flags
  EXPECT_TRUE(InSeries_ForAll(Group(1), Series(2), VisitSweep, false));
  EXPECT_TRUE(InRoot_ForAll(root, VisitGroup, false));
  EXPECT_EQ(visits, (std::vector<std::string>{"w1.2.1", "w1.2.2", "w1.2.3", "g1", "g2"}));
}

// The control window stands in: each poll is one pass of its event loop.
int polls = 0;
uint8_t stateAtPoll = 0;  // the run state the user's button sets at the third poll
bool PollControlWindow() {
  if (++polls == 3) State_StimBase.RunState = stateAtPoll;
  return false;
}
// "Wait" pressed while the first sweep is written.
bool WaitAfterFirst(void* group, void* series, void* sweep, bool flag) {
  if (visits.empty()) State_StimBase.RunState = 1;
  return VisitSweep(group, series, sweep, flag);
}

TEST_F(ForAllTest, WaitPausesTheSeriesWalkAfterTheCurrentSweep) {
  qm::ExportHooks.aborted = PollControlWindow;
  // Wait released: the walk goes on with the next sweep once the run state leaves wait.
  polls = 0;
  stateAtPoll = 0;
  EXPECT_TRUE(InSeries_ForAll(Group(1), Series(1), WaitAfterFirst, false));
  EXPECT_EQ(polls, 4);  // three while waiting, one after the last sweep
  EXPECT_EQ(visits.size(), 3u);

  // Stop during the pause: FALSE, and no further sweep.
  visits.clear();
  polls = 0;
  stateAtPoll = 3;
  EXPECT_FALSE(InSeries_ForAll(Group(1), Series(1), WaitAfterFirst, false));
  EXPECT_EQ(visits, std::vector<std::string>{"w1.1.1"});
  EXPECT_EQ(polls, 3);
}

bool StopDuringSweep(void* group, void* series, void* sweep, bool flag) {
  if (GetEntry_Tree(sweep) == 3) State_StimBase.RunState = 4;  // Break in the last sweep
  return VisitSweep(group, series, sweep, flag);
}

TEST_F(ForAllTest, AStopDuringTheLastSweepMakesTheSeriesWalkFalse) {
  EXPECT_FALSE(InSeries_ForAll(Group(1), Series(1), StopDuringSweep, false));
  EXPECT_EQ(visits.size(), 3u);
  State_StimBase.RunState = 0;
  EXPECT_FALSE(Stopped_ForAll());
  State_StimBase.RunState = 3;
  EXPECT_TRUE(Stopped_ForAll());
}

TEST_F(ForAllTest, TheOwningModulesInstallTheExportServices) {
  EXPECT_FALSE(qm::ExportHooks.isImagingTrace(TraceRecord{}));
  EXPECT_FALSE(qm::ExportHooks.aborted());
  InitModule_ControlDialog();
  InitModule_MainMenus();
  InitModule_Photometry();
  EXPECT_EQ(qm::ExportHooks.aborted, &Aborted_ControlDialog);
  EXPECT_EQ(qm::ExportHooks.stopRunning, &StopRunning_ControlDialog);
  EXPECT_EQ(qm::ExportHooks.updateMenus, &Update_MainMenus);
  EXPECT_EQ(qm::ExportHooks.imagingWavelength, &ImagingTraceWavelength_Photometry);
  TraceRecord imaging{};
  imaging.SourceKind = 4;
  imaging.SourceNumber = 31;
  EXPECT_TRUE(qm::ExportHooks.isImagingTrace(imaging));
  // The start of the export modules leaves them installed.
  InitModule_ExpBase();
  EXPECT_EQ(qm::ExportHooks.aborted, &Aborted_ControlDialog);
}

}  // namespace
