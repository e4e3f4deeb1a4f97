// The redraw of an analysis graph window from its stored values against the machine's limit for
// the same drawing in the same run.
//
// BM_AnalysisGraph_RedrawAll redraws "Analysis Window 1" (800 x 800 pixels, offscreen) holding
// 4 graphs of 4 connected entries with 100,000 stored rows each: erasing the cells, axes, tick
// labels, and every row of every entry as lines. BM_GraphPolyline_SamePoints draws the same
// points as one polyline per entry into the same plot areas and carries the ratio
// "x_polyline" (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "BenchFolder.h"
#include "Buffer.h"
#include "Display.h"
#include "EncodeUt.h"
#include "GraphPoly.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IODialog.h"
#include "LongMath.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "OneScene.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

namespace qp = qm::platform;
using qm::bench::TimeRuns;

constexpr int32_t kGraphs = 4;
constexpr int32_t kEntries = 4;
constexpr int32_t kRows = 100000;

// Window 1 with its four graphs set up and drawn once, then their stores filled to kRows rows.
struct Scene {
  TreeHandle data{};
  BufferHandle heap = nullptr;
  TreePtr pool = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  StimulationRecord* stimulation = nullptr;
  bool ready = false;
  // The points of each graph's entries as the polylines take them.
  std::vector<double> xs[kGraphs][kEntries], ys[kGraphs][kEntries];

  Scene() {
    qp::EnsureRuntime();
    InitModule_EncodeUt();
    InitModule_LongMath();
    qm::bench::EndScene();
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    InitModule_TermIO();
    ScreenFactor_MacEnv = 1.0;
    FontFactor_MacEnv = 1.0;
    InitModule_ModDialog();
    const std::string folder = qm::bench::TempFolder("qm_graph_bench") + "/";
    Assign_Strings(DiaFilesPath_IODialog, folder.c_str(), int(folder.size()));

    State_StimBase = {};
    InitSettings_SetupProcs(false);
    SettingsRecord& s = Settings_Setup;
    s.OnlineControl = 0;
    s.OnlineResults = 32;
    s.OnlineSweeps = kRows;
    s.OnlineMaxSwp = 100;
    s.IncludeAnaHeaders = false;
    s.MultiChannels = 0;
    s.Graph1Left = 20;
    s.Graph1Top = 40;
    s.Graph1Width = 800;
    s.Graph1Height = 800;
    s.Graph1Show = true;
    s.Graph2Show = false;
    InitModule_OnlineBase();
    InitModule_OnlineRun();
    InitModule_OnlineGraphs();
    Body_TreeDefs();
    ClearTreeHandle_TreeTools(data);
    CreateTrees_TreeTools(data);
    State_StimBase.CurrTree = &data;
    heap = Create_Buffer("GraphBench", 2);

    pool = Define_Tree("GraphBench.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    auto* method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
    if (!Initialize_OnlineRun() || !Initialize_OnlineGraphs()) return;

    // Function 1 is the abscissa, functions 2 .. 5 the four curves: I/O values 1 .. 5.
    for (int16_t n = 1; n <= 1 + kEntries; ++n) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
      FillDefaultFunction_OnlineProcs(f, 28);
      f->SourceValue = n;
      f->ToNotebook = false;
    }
    for (int32_t g = 0; g < kGraphs; ++g) {
      root->GraphWindow[g] = 1;
      AnalysisGraphRecord& graph = method->Graphs[g];
      graph.Active = true;
      for (GraphScalingRecord* sc : {&graph.XScaling, &graph.YScaling}) {
        sc->ScaleMode = 0;
        sc->NiceValues = false;
        sc->Labels = false;
      }
      graph.XScaling.Min = 0;
      graph.XScaling.Max = kRows;
      graph.YScaling.Min = -2;
      graph.YScaling.Max = 2 * kEntries;
      for (int32_t e = 0; e < kEntries; ++e) {
        GraphEntryRecord& entry = graph.Entries[e];
        entry.EntryOn = true;
        entry.XFunction = 1;
        entry.YFunction = int16_t(2 + e);
        entry.Connect = true;
        entry.MarkerType = 0;  // lines only
      }
    }

    GroupRecord* group = nullptr;
    AddGroup_TreeTools(data.DataTree, data.DataRoot, group, 0, 0);
    AddSeries_TreeTools(data.DataTree, group, series, 0);
    stimulation = static_cast<StimulationRecord*>(Create_Tree(data.StimTree, data.StimRoot));
    FillDefaultStimulation_PgfPool(stimulation, "Bench");
    stimulation->NumberLeaks = 0;
    stimulation->NumberSweeps = 1;
    AddSweep_TreeTools(data.DataTree, series, sweep, 0);
    sweep->StimCount = 1;
    sweep->Time = 36000.0;

    // One sweep evaluated and drawn: the stores exist (kRows rows each) and the window has
    // plotted. Then every row is filled as if a long series had been evaluated.
    OfflineAnalysis_OnlineRun(series, sweep, stimulation, false, true);
    for (int32_t g = 0; g < kGraphs; ++g) {
      GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
      if (!d.Values || d.AllocatedBytes / int64_t(sizeof(GraphValueRow)) < kRows) return;
      for (int32_t r = 0; r < kRows; ++r)
        for (int32_t e = 0; e < kEntries; ++e) {
          const double y = 2 * e + std::sin(r * (0.0007 + 0.0003 * g)) +
                           0.3 * std::sin(r * 0.37 + e);
          d.Values[r].Entries[e].Point = {double(r), y};
          xs[g][e].push_back(double(r));
          ys[g][e].push_back(y);
        }
      d.NewestRow = d.HighestRow = kRows - 1;
    }
    State_Display.LastTraceValid = true;
    State_Display.LastSeries = series;
    State_Display.LastSweep = sweep;
    DrawLast_OnlineRun(1);
    ready = GraphDescr_OnlineGraphs[kGraphs - 1].Graph.plotWindow != nullptr;
  }
  // The graphs, their stores and the trees go with the scene, so that the next scene's trees
  // and buffers start from nothing of this one's.
  ~Scene() {
    State_Display.LastTraceValid = false;
    State_Display.LastSeries = nullptr;
    State_Display.LastSweep = nullptr;
    Shutdown_OnlineGraphs();
    Shutdown_OnlineRun();
    if (OnlinePool_OnlineBase == pool) {
      Shutdown_Tree(pool);
      InitModule_OnlineBase();  // no method analyses the sweeps of a later scene
    }
    InitModule_OnlineRun();
    InitModule_OnlineGraphs();
    if (State_StimBase.CurrTree == &data) State_StimBase.CurrTree = nullptr;
    DeleteTrees_TreeTools(data);
  }
};

Scene& TheScene() { return qm::bench::OnlyScene<Scene>(); }

void BM_AnalysisGraph_RedrawAll(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) {
    state.SkipWithError("the analysis graph window could not be set up");
    return;
  }
  TimeRuns(state, "redraw", [&] { DrawLast_OnlineRun(1); });
  state.SetItemsProcessed(state.iterations() * int64_t(kGraphs) * kEntries * kRows);
}

void BM_GraphPolyline_SamePoints(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) {
    state.SkipWithError("the analysis graph window could not be set up");
    return;
  }
  TimeRuns(state, "polyline", [&] {
    for (int32_t g = 0; g < kGraphs; ++g) {
      GraphWindow w = GraphDescr_OnlineGraphs[g].Graph.plotWindow;
      for (int32_t e = 0; e < kEntries; ++e)
        PolyvectorLongReal_GraphPoly(w, s.xs[g][e].data(), s.ys[g][e].data(), kRows, false);
    }
  });
  state.SetItemsProcessed(state.iterations() * int64_t(kGraphs) * kEntries * kRows);
  qm::bench::ReportRatio(state, "redraw", "polyline", "x_polyline");
}

}  // namespace

BENCHMARK(BM_AnalysisGraph_RedrawAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPolyline_SamePoints)->Unit(benchmark::kMillisecond);
