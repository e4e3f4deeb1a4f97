#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DataSetRig.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "Tree.h"

namespace {

namespace qp = qm::platform;

// Graphs of function 1 (a maximum) against function 2 (the time) stored into an open data set.
class OnlineGraphStoreTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    InitModule_OnlineBase();
    InitModule_OnlineRun();
    std::memset(qm::online::SeriesName(1), 0, 32);
    std::memset(qm::online::SeriesName(4), 0, 32);
    pool = Define_Tree("GraphStoreTest.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    for (uint8_t kind : {8, 1}) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
      FillDefaultFunction_OnlineProcs(f, kind);
      Assign_Strings(f->ResultUnit, kind == 8 ? "A" : "s");
    }
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
    Use("cell");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AcquireSweep(true, 10, 1);
    DoUpdate_FileIO();
    qp::SetScriptedResponses(true);
  }
  void TearDown() override {
    InitModule_OnlineBase();
    Shutdown_Tree(pool);
    InitModule_OnlineRun();
    qp::ResetResponder();
    DataSetRig::TearDown();
  }
  // Graph index g plots entry 1, Y function 1 against X function 2, with these points.
  void Points(int32_t g, const std::vector<std::pair<double, double>>& xy) {
    AnalysisGraphRecord& graph = method->Graphs[g];
    graph.Entries[0].EntryOn = true;
    graph.Entries[0].YFunction = 1;
    graph.Entries[0].XFunction = 2;
    GraphDescriptor& d = Store(g, int32_t(xy.size()));
    for (size_t r = 0; r < xy.size(); ++r) Point(g, int32_t(r), 0) = {xy[r].first, xy[r].second};
    d.XMin = -2;
    d.XMax = 5;
    d.YMin = -7;
    d.YMax = 1;
    ActiveGraphIndex_OnlineBase = g;
  }
  // The value store of graph g holds n rows (not yet filled), the newest the last one.
  GraphDescriptor& Store(int32_t g, int32_t n) {
    storeRows[g].assign(size_t(std::max(n, 1)), GraphValueRow{});
    GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    d.Values = storeRows[g].data();
    d.AllocatedBytes = int32_t(storeRows[g].size() * sizeof(GraphValueRow));
    d.NewestRow = d.HighestRow = n - 1;
    return d;
  }
  GraphPoint& Point(int32_t g, int32_t r, int32_t e) {
    return storeRows[g][size_t(r)].Entries[e].Point;
  }
  // Stores the active graph, keeping the proposed name.
  void StoreGraph() {
    qm::ScriptChoiceAnswer(1);
    qm::online::StoreActiveGraph();
  }
  std::vector<SeriesRecord*> AllSeries() {
    std::vector<SeriesRecord*> out;
    for (void* g : Children(Set().DataRoot))
      for (void* s : Children(g)) out.push_back(static_cast<SeriesRecord*>(s));
    return out;
  }
  SeriesRecord* Last() { return AllSeries().back(); }
  TraceRecord* TraceOf(SeriesRecord* s, int32_t sweep, int32_t trace) {
    return static_cast<TraceRecord*>(Get_Tree(Get_Tree(s, sweep), trace));
  }
  bool Reported(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l == text) return true;
    return false;
  }

  TreePtr pool = nullptr;
  AnalysisRootRecord* root = nullptr;
  AnalysisMethodRecord* method = nullptr;
  std::vector<GraphValueRow> storeRows[Graphs_OnlineTree];
};

TEST_F(OnlineGraphStoreTest, ASummaryGraphNeedsTwoPoints) {
  Points(2, {{1, 2}});
  const size_t before = AllSeries().size();
  StoreGraph();
  EXPECT_TRUE(Reported("Cannot store graph 3: at least 2 points are required."));
  EXPECT_EQ(AllSeries().size(), before);
}

TEST_F(OnlineGraphStoreTest, AGraphBecomesASeriesOfRealTracesThatSurvivesReopening) {
  Assign_Strings(method->Graphs[1].Header, "IV");
  method->Graphs[1].Sort = true;
  Points(1, {{3, 30}, {1, 10}, {2, 20}, {1, 11}});
  StoreGraph();
  ASSERT_EQ(AllSeries().size(), 2u);
  SeriesRecord* s = Last();
  EXPECT_STREQ(s->Label, "IV_2");
  ASSERT_EQ(Entries_Tree(s), 1);
  EXPECT_EQ(s->NumberSweeps, 1);
  TraceRecord* y = TraceOf(s, 1, 1);
  TraceRecord* x = TraceOf(s, 1, 2);
  EXPECT_STREQ(y->Label, "Y_Max");
  EXPECT_STREQ(x->Label, "X_Time");
  EXPECT_STREQ(y->YUnit, "A");
  EXPECT_STREQ(y->XUnit, "s");
  EXPECT_EQ(y->DataFormat, 2);
  EXPECT_EQ(y->XTrace, x->TraceNumber);
  EXPECT_EQ(y->YRange, 7.0);
  EXPECT_EQ(x->YRange, 5.0);
  EXPECT_EQ(x->XStart, 1.0);
  EXPECT_NEAR(x->XInterval, 2.0 / 3.0, 1e-12);
  EXPECT_EQ(s->PageWidth, 2.0);
  auto* stim = static_cast<StimulationRecord*>(
      Get_Tree(Set().StimRoot, static_cast<SweepRecord*>(Get_Tree(s, 1))->StimCount));
  ASSERT_NE(stim, nullptr);
  EXPECT_EQ(Entries_Tree(stim), 1);
  EXPECT_NEAR(stim->SampleInterval, 2.0 / 3.0, 1e-12);

  // Sorted by X, the Y values following their partners, stored and read back as reals.
  const std::vector<std::vector<float>> back = qm::test::Reopened();
  ASSERT_EQ(back.size(), 4u);  // the recorded sweep's two traces, then Y and X
  EXPECT_EQ(back[2], (std::vector<float>{10, 11, 20, 30}));
  EXPECT_EQ(back[3], (std::vector<float>{1, 1, 2, 3}));
}

TEST_F(OnlineGraphStoreTest, StoringAgainOffersReplaceAppendAndCancel) {
  Points(4, {{0, 1}, {1, 2}});
  StoreGraph();
  EXPECT_STREQ(Last()->Label, "Graph_5");
  EXPECT_STREQ(qm::online::SeriesName(4), "Graph_5");
  // The name used last is proposed again; the series exists, and Append adds a sweep to it.
  qm::ScriptChoiceAnswer(1);  // OK
  qm::ScriptChoiceAnswer(2);  // Append
  qm::online::StoreActiveGraph();
  ASSERT_EQ(AllSeries().size(), 2u);
  EXPECT_EQ(Entries_Tree(Last()), 2);
  EXPECT_EQ(Last()->NumberSweeps, 2);
  bool asked = false;
  for (const std::string& a : qm::AlertsShown()) asked |= a == "Series \"Graph_5\" already exists.";
  EXPECT_TRUE(asked);
  // Cancel stores nothing.
  qm::ScriptChoiceAnswer(1);
  qm::ScriptChoiceAnswer(3);
  qm::online::StoreActiveGraph();
  EXPECT_EQ(Entries_Tree(Last()), 2);
}

TEST_F(OnlineGraphStoreTest, WithoutAFreeTraceCountNoSeriesIsLeft) {
  Settings_Setup.ShownTraces = 1;
  Points(0, {{0, 1}, {1, 2}});
  const size_t before = AllSeries().size();
  const int32_t stimulations = Entries_Tree(Set().StimRoot);
  StoreGraph();
  EXPECT_EQ(Entries_Tree(Set().StimRoot), stimulations);
  bool alerted = false;
  for (const std::string& a : qm::AlertsShown())
    alerted |= a == "Not enough unassigned traces. Increase \"Max. Shown Traces\" in Configuration.";
  EXPECT_TRUE(alerted);
  EXPECT_EQ(AllSeries().size(), before);
}

// A row's later entry is stored even when its function gave no X; such a point must not take
// the X axis of its traces with it, nor keep the sort from ordering the other points.
TEST_F(OnlineGraphStoreTest, PointsWithoutXLeaveTheAxisAndTheSortOfTheOthersIntact) {
  for (const bool sort : {false, true}) {
    SCOPED_TRACE(sort ? "sorted" : "unsorted");
    const int32_t g = sort ? 1 : 0;
    AnalysisGraphRecord& graph = method->Graphs[g];
    graph.Sort = sort;
    Points(g, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
    graph.Entries[1].EntryOn = true;
    graph.Entries[1].YFunction = 2;
    graph.Entries[1].XFunction = 1;
    const double x2[] = {std::nan(""), 8, 5, 7}, y2[] = {1, 2, 3, 4};
    for (size_t r = 0; r < 4; ++r) {
      Point(g, int32_t(r), 1) = {x2[r], y2[r]};
    }
    StoreGraph();
    SeriesRecord* s = Last();
    ASSERT_EQ(Entries_Tree(Get_Tree(s, 1)), 4);
    TraceRecord* y = TraceOf(s, 1, 3);
    TraceRecord* x = TraceOf(s, 1, 4);
    EXPECT_EQ(x->XStart, 5.0);
    EXPECT_EQ(y->XStart, 5.0);
    EXPECT_EQ(x->XInterval, 1.0);  // the range 5 .. 8 over four points
    EXPECT_EQ(s->PageWidth, 3.0);
  }
  // Sorted, the points with an X come first and ascending, their Y values with them.
  const std::vector<std::vector<float>> back = qm::test::Reopened();
  ASSERT_EQ(back.size(), 10u);  // the recorded sweep, then two pairs per stored graph
  EXPECT_EQ(back[8], (std::vector<float>{3, 4, 2, 1}));
  ASSERT_EQ(back[9].size(), 4u);
  EXPECT_EQ(back[9][0], 5.0f);
  EXPECT_EQ(back[9][1], 7.0f);
  EXPECT_EQ(back[9][2], 8.0f);
  EXPECT_TRUE(std::isnan(back[9][3]));
}

// A graph stored to the tree is on the disk at once: the set's files as a program killed right
// after the store leaves them hold its series. A series recorded after it names its stimulus
// record by place: the tree files list the graph's stimulus before it, so that every sweep a
// second program reads has its own stimulus, also where the trees' store after the graph failed.
TEST_F(OnlineGraphStoreTest, AStoredGraphIsOnTheDiskAndTheNextSeriesKeepsItsStimulus) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "the trees' store failed" : "stored");
    Use(full ? "full" : "room");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    const auto stimulation = [this](const char* name) {
      auto* s = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
      Assign_Strings(s->EntryName, name);
      return Entries_Tree(Set().StimRoot);
    };
    AcquireSweep(true, 10, 2, stimulation("first"));
    Points(1, {{0, 1}, {1, 2}, {2, 4}});
    const size_t told = qm::AlertRecord().size();
    // The trees are stored whole under new names: a rename that fails fails the store.
    if (full) qp::FailFileCall(qp::FileCall::Rename, 1, EIO, true);
    StoreGraph();
    qp::ResetFileCalls();
    ASSERT_STREQ(Last()->Label, "Graph_2");
    if (full) {
      bool said = false;
      for (size_t i = told; i < qm::AlertRecord().size(); ++i)
        said |= qm::AlertRecord()[i].kind == qm::AlertKind::Failure;
      EXPECT_TRUE(said) << "a failed store is told";
    } else {
      const qm::test::IndependentSet killed =
          qm::test::ReadSetIndependently(qm::test::CopySetFiles(base + ".dat", dir.file("killed")));
      EXPECT_EQ(killed.problems, std::vector<std::string>{});
      std::vector<std::string> series;
      for (const std::vector<std::string>& sweep : killed.sweeps) series.push_back(sweep[1] + " " + sweep[4]);
      EXPECT_EQ(series.size(), 2u);
      EXPECT_EQ(series.back(), "Graph_2 Graph_2");
    }
    AcquireSweep(true, 10, 3, stimulation("after"));
    const std::string copy = qm::test::CopySetFiles(base + ".dat", dir.file(full ? "f" : "r"));
    CloseFiles_FileIO(false);

    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(copy);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    std::vector<std::string> stimuli;
    for (const std::vector<std::string>& sweep : read.sweeps) stimuli.push_back(sweep[4]);
    EXPECT_EQ(stimuli, (std::vector<std::string>{"first", "Graph_2", "after"}));
    qm::console_record::Clear();
    qm::test::SetDataFile(copy + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
    EXPECT_EQ(qm::console_record::Text().find("could not be read"), std::string::npos)
        << qm::console_record::Text();
    EXPECT_EQ(SweepCount(), 3);
    CloseFiles_FileIO(false);
  }
}

}  // namespace

// Random graphs of up to four entries, with points missing an X or a Y, values beyond a REAL's
// range and tiny ones, sorted or not, each stored as a new series: the traces hold the points
// (sorted by X where asked, each Y with its X), start at the smallest X and spread the X range
// over the points, as worked out here from the rows alone.
TEST_F(OnlineGraphStoreTest, RandomGraphsAreStoredPointForPoint) {
  std::mt19937 rng(141226);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  auto value = [&]() -> double {
    switch (pick(0, 9)) {
      case 0: return std::nan("");
      case 1: return std::ldexp(1.0, pick(-140, -100)) * (pick(0, 1) ? 1 : -1);  // tiny
      case 2: return 1e39 * (pick(0, 1) ? 1 : -1);  // beyond a REAL
      case 3: return double(pick(-3, 3));            // repeated values
      default: return std::uniform_real_distribution<double>(-1e4, 1e4)(rng);
    }
  };
  struct Expected {
    std::vector<float> x, y;
    double xStart, xInterval;
  };
  std::vector<std::vector<Expected>> stored;  // per store, per entry on
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int32_t g = pick(0, 15);
    AnalysisGraphRecord& graph = method->Graphs[g];
    graph = AnalysisGraphRecord{};
    graph.Sort = pick(0, 1) == 1;
    const int rows = pick(2, 40);
    std::vector<int> on;
    for (int e = 0; e < Entries_OnlineTree; ++e)
      if (pick(0, 2) == 0 || (e == Entries_OnlineTree - 1 && on.empty())) on.push_back(e);
    GraphDescriptor& d = Store(g, rows);
    d.XMin = -3;
    d.XMax = 9;
    d.YMin = -1e5;
    d.YMax = 2;
    d.FirstGroup = d.FirstSeries = 0;
    for (int e : on) {
      graph.Entries[e].EntryOn = true;
      graph.Entries[e].YFunction = int16_t(pick(1, 2));
      graph.Entries[e].XFunction = int16_t(pick(1, 2));
    }
    std::vector<Expected> expected;
    for (int e : on) {
      Expected ex;
      for (int32_t r = 0; r < rows; ++r) {
        GraphPoint& p = Point(g, r, e);
        p = {value(), value()};
        ex.x.push_back(float(p.X));
        ex.y.push_back(float(p.Y));
      }
      if (graph.Sort) {  // stable, by X, the points without an X last
        std::vector<size_t> order(ex.x.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
          if (std::isnan(ex.x[a])) return false;
          return std::isnan(ex.x[b]) || ex.x[a] < ex.x[b];
        });
        Expected sorted;
        for (size_t i : order) {
          sorted.x.push_back(ex.x[i]);
          sorted.y.push_back(ex.y[i]);
        }
        ex.x = sorted.x;
        ex.y = sorted.y;
      }
      double lo = INFINITY, hi = -INFINITY;
      for (float v : ex.x)
        if (std::isfinite(v)) lo = std::min<double>(lo, v), hi = std::max<double>(hi, v);
      if (lo > hi) lo = hi = 0;
      ex.xStart = lo;
      ex.xInterval = (hi - lo) / double(rows - 1);
      expected.push_back(ex);
    }
    ActiveGraphIndex_OnlineBase = g;
    Assign_Strings(graph.Header, std::string_view("R" + std::to_string(trial)));
    const size_t before = AllSeries().size();
    StoreGraph();
    ASSERT_EQ(AllSeries().size(), before + 1) << qm::console_record::Text();
    SeriesRecord* s = Last();
    EXPECT_EQ(std::string(s->Label), "R" + std::to_string(trial) + "_" + std::to_string(g + 1));
    ASSERT_EQ(Entries_Tree(s), 1);
    ASSERT_EQ(Entries_Tree(Get_Tree(s, 1)), int32_t(2 * on.size()));
    for (size_t k = 0; k < on.size(); ++k) {
      TraceRecord* y = TraceOf(s, 1, int32_t(2 * k + 1));
      TraceRecord* x = TraceOf(s, 1, int32_t(2 * k + 2));
      EXPECT_EQ(y->XTrace, x->TraceNumber);
      EXPECT_EQ(y->DataPoints, rows);
      EXPECT_EQ(x->DataPoints, rows);
      EXPECT_EQ(x->XStart, expected[k].xStart);
      EXPECT_EQ(y->XStart, expected[k].xStart);
      EXPECT_DOUBLE_EQ(x->XInterval, expected[k].xInterval);
      EXPECT_DOUBLE_EQ(y->XInterval, expected[k].xInterval);
      EXPECT_EQ(y->YRange, 1e5);
      EXPECT_EQ(x->YRange, 9.0);
    }
    stored.push_back(expected);
  }

  const std::vector<std::vector<float>> back = qm::test::Reopened();
  size_t at = 2;  // the recorded sweep's two traces come first
  auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
  };
  for (size_t t = 0; t < stored.size(); ++t) {
    for (size_t k = 0; k < stored[t].size(); ++k) {
      ASSERT_LT(at + 1, back.size());
      EXPECT_TRUE(same(back[at], stored[t][k].y)) << "store " << t << " entry " << k << " Y";
      EXPECT_TRUE(same(back[at + 1], stored[t][k].x)) << "store " << t << " entry " << k << " X";
      at += 2;
    }
  }
  EXPECT_EQ(at, back.size());
}
