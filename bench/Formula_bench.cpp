// A formula over every point of a trace: "tr[1]*2" reading the 1,000,000 samples of an
// in-memory sweep (the sweep just acquired) by trace count (the lookup runs for every point), against "y*2" with the same
// samples handed in as the point's value. The second row carries the ratio (trace by count /
// point value) as the counter "x_context_y"; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "LongMath.h"
#include "OneScene.h"
#include "Parser.h"
#include "ParserProcs.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kSamples = 1'000'000;

struct FormulaRig {
  TreeHandle tree{};
  std::vector<float> samples;
  SweepRecord* sweep = nullptr;
};

// Built on first use and touched once, so no page faults land inside a timed loop.
FormulaRig& Rig() {
  static FormulaRig* rig = [] {
    qm::bench::EndScene();
    auto* r = new FormulaRig;
    InitModule_Buffer();
    InitModule_LongMath();
    InitModule_Parser();
    Body_TreeDefs();
    InitModule_PulsedFile();
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = kSamples;
    Settings_Setup.ShownTraces = 4;
    ClearTreeHandle_TreeTools(r->tree);
    CreateTrees_TreeTools(r->tree);
    auto* group = static_cast<GroupRecord*>(Get_Tree(r->tree.DataRoot, 1));
    SeriesRecord* series = nullptr;
    AddSeries_TreeTools(r->tree.DataTree, group, series, 0);
    AddSweep_TreeTools(r->tree.DataTree, series, r->sweep, 0);
    r->samples.assign(kSamples, 0.0f);
    for (int32_t k = 0; k < kSamples; ++k) r->samples[size_t(k)] = float(k % 1000) * 0.001f;
    TraceRecord* t = nullptr;
    AddTrace_TreeTools(r->tree.DataTree, r->sweep, t, 0);
    t->TraceCount = 1;
    t->DataBuffer = r->samples.data();
    t->BufferBytes = 4 * kSamples;
    t->DataPoints = t->LoadedPoints = kSamples;
    return r;
  }();
  return *rig;
}

double sink = 0;

// Evaluates the formula at every point; the point's value is the sample when byValue.
void OverPoints(const char (&formula)[8], bool byValue) {
  FormulaRig& r = Rig();
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  args.TraceMode = true;
  args.Sweep = byValue ? nullptr : r.sweep;
  args.TraceCountToData = OnlinePulsed_TraceCountToDataAdr_ParserProcs;
  char error[128];
  double sum = 0;
  for (int32_t i = 0; i < kSamples; ++i) {
    args.Index = i;
    if (byValue) args.Y = r.samples[size_t(i)];
    double value = 0;
    int32_t position = 0;
    StringToReal_Parser(formula, value, error, position, ParserExtension_ParserProcs, &args);
    sum += value;
  }
  sink = sum;
}

void BM_Formula_TraceByCount(benchmark::State& state) {
  Rig();
  TimeRuns(state, "trace_by_count", [] { OverPoints("tr[1]*2", false); });
  if (!(sink > 0)) state.SkipWithError("the trace was not read");
  state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_Formula_ContextY(benchmark::State& state) {
  Rig();
  TimeRuns(state, "context_y", [] { OverPoints("y*2\0\0\0\0", true); });
  state.SetItemsProcessed(state.iterations() * kSamples);
  qm::bench::ReportRatio(state, "trace_by_count", "context_y", "x_context_y");
}

}  // namespace

BENCHMARK(BM_Formula_TraceByCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Formula_ContextY)->Unit(benchmark::kMillisecond);
