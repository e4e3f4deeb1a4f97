// The running average of sweeps against the machine's limit for the same work: averaging four
// traces of 1,000,000 samples in at the second repetition (the public path the acquisition
// calls per trace) against one plain pass a[i] = a[i]*w + t[i]*c over the same samples. The
// second row carries the ratio (average time / pass time) as the counter "x_pass"; the goal is
// at most 2.
//
// Also the Buffer menu's accumulate: the four traces, each a loaded source of 1,000,000 samples,
// accumulated into trace buffer 1 in turn (the refresh of the buffer's display excluded),
// against the same pass; its ratio is the counter "x_accumulate", with a goal of at most 1.5.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "Display.h"
#include "LongMath.h"
#include "OneScene.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "StimBase.h"
#include "StimRun.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kTraces = 4;
constexpr int32_t kSamples = 1'000'000;

struct AverageRig {
  TreeHandle tree{};
  std::vector<std::vector<float>> samples;
  std::vector<TraceRecord*> traces;
  std::vector<float> mean, pass; // the baseline's arrays, all four traces end to end
};

// Built on first use and touched once, so no page faults land inside a timed loop.
AverageRig& Rig() {
  static AverageRig* rig = [] {
    qm::bench::EndScene();
    auto* r = new AverageRig;
    InitModule_Buffer();
    InitModule_LongMath();
    Body_TreeDefs();
    InitModule_PulsedFile();
    InitModule_TraceBuffer();
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = kSamples;
    ClearTreeHandle_TreeTools(r->tree);
    CreateTrees_TreeTools(r->tree);
    auto* group = static_cast<GroupRecord*>(Get_Tree(r->tree.DataRoot, 1));
    SeriesRecord* series = nullptr;
    SweepRecord* sweep = nullptr;
    AddSeries_TreeTools(r->tree.DataTree, group, series, 0);
    AddSweep_TreeTools(r->tree.DataTree, series, sweep, 0);
    r->samples.assign(kTraces, std::vector<float>(kSamples));
    for (int32_t j = 1; j <= kTraces; ++j) {
      TraceRecord* t = nullptr;
      AddTrace_TreeTools(r->tree.DataTree, sweep, t, j);
      for (int32_t k = 0; k < kSamples; ++k)
        r->samples[j - 1][k] = float(k % 1000) * 0.001f * j;
      t->DataBuffer = r->samples[j - 1].data();
      t->BufferBytes = 4 * kSamples;
      t->DataPoints = t->LoadedPoints = kSamples;
      r->traces.push_back(t);
    }
    AqDescr_StimRun = {};
    AqDescr_StimRun.Sweep = sweep;
    AqDescr_StimRun.UserSeries = true;
    AqDescr_StimRun.Store = true;
    InitAverage_TraceBuffer(1000, false);
    for (TraceRecord* t : r->traces)
      StoreAveraged_TraceBuffer(t); // the first repetition
    r->mean.assign(size_t(kTraces) * kSamples, 0.5f);
    r->pass.assign(size_t(kTraces) * kSamples, 0.25f);
    return r;
  }();
  return *rig;
}

void BM_RunningAverage(benchmark::State& state) {
  AverageRig& r = Rig();
  TimeRuns(state, "average", [&] {
    Average_TraceBuffer.Count = 1; // so trace 1 opens the second repetition again
    for (TraceRecord* t : r.traces)
      StoreAveraged_TraceBuffer(t);
  });
  benchmark::DoNotOptimize(r.samples[0].data());
  state.SetItemsProcessed(state.iterations() * int64_t(kTraces) * kSamples);
}

// The buffer and the four sources in their display slots, prepared once: the timed runs see
// loaded sources only, as the menu's operation does after the first one.
void PrepareAccumulate(AverageRig& r) {
  static bool ready = false;
  if (ready) return;
  ready = true;
  Settings_Setup.TBufFullTrace = true;
  qm::SetupTraceBuffers();
  auto* sweep = static_cast<SweepRecord*>(AqDescr_StimRun.Sweep);
  void* series = GetParent_Tree(sweep);
  int32_t j = 0;
  for (TraceRecord* t : r.traces) {
    t->TraceCount = ++j;
    (void)LoadTrace_Display(series, sweep, t, false);
  }
}

void BM_AccumulateTrace(benchmark::State& state) {
  AverageRig& r = Rig();
  PrepareAccumulate(r);
  auto* sweep = static_cast<SweepRecord*>(AqDescr_StimRun.Sweep);
  void* series = GetParent_Tree(sweep);
  void* group = GetParent_Tree(series);
  TraceBufferDescriptor& b = Current_TraceBuffer[0];
  TimeRuns(state, "accumulate", [&] {
    for (TraceRecord* t : r.traces) {
      b.Operation = 3;
      qm::ApplyTraceBufferOperation(0, group, series, sweep, t);
    }
  });
  if (b.Failed || b.Points != kSamples) state.SkipWithError("the accumulate did not run");
  benchmark::DoNotOptimize(*b.Samples);
  state.SetItemsProcessed(state.iterations() * int64_t(kTraces) * kSamples);
}

// The pass in blocks of fixed length over arrays that do not alias, so that the compiler
// vectorises it fully: the fastest form of the same arithmetic.
constexpr int32_t kPassBlock = 64;

inline void PassBlock(float* __restrict a, const float* __restrict t, double w, double c) {
  for (int32_t i = 0; i < kPassBlock; ++i)
    a[i] = float(double(a[i]) * w + double(t[i]) * c);
}

void BM_ScaleAddPass_SameSamples(benchmark::State& state) {
  AverageRig& r = Rig();
  float* a = r.mean.data();
  const float* t = r.pass.data();
  const int64_t n = int64_t(kTraces) * kSamples; // a multiple of the block
  TimeRuns(state, "pass", [&] {
    for (int64_t i = 0; i < n; i += kPassBlock)
      PassBlock(a + i, t + i, 0.5, 0.5);
  });
  benchmark::DoNotOptimize(a);
  state.SetItemsProcessed(state.iterations() * n);
  qm::bench::ReportRatio(state, "average", "pass", "x_pass");
  qm::bench::ReportRatio(state, "accumulate", "pass", "x_accumulate");
}

} // namespace

BENCHMARK(BM_RunningAverage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccumulateTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleAddPass_SameSamples)->Unit(benchmark::kMillisecond);
