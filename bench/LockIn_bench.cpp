// The lock-in's demodulation of a sweep against the machine's limit for the same samples: a
// sweep of 10,000,000 samples (100,000 cycles of 100 points of a lock-in sine) computed into
// all thirteen result kinds (mode "Sine + DC"), against one multiply-accumulate of the same
// samples with a reference table of one cycle. The second row carries the ratio (lock-in time /
// dot time) as the counter "x_dot"; the goal is at most 2.
//
// The same sweep fed to the gap-free lock-in as continuous acquisition hands it over, in chunks
// of 1,000 samples, into the thirteen result traces of a second sweep, against the whole-sweep
// computation: its row carries the ratio (chunks time / whole-sweep time) as "x_sweep"; the goal
// is at most 1.2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "OneScene.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SameRunRatio.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kPointsPerCycle = 100;
constexpr int32_t kCycles = 100'000;
constexpr int32_t kSamples = kPointsPerCycle * kCycles;

struct LockInBenchRig {
  void* stimulation = nullptr;
  void* channel = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* parent = nullptr;
  std::vector<float> samples;
  std::vector<double> table;
  // The gap-free computation's sweep: its parent reads the same samples, and one result trace
  // per kind holds a point per cycle.
  SweepRecord* chunkSweep = nullptr;
  TraceRecord* chunkParent = nullptr;
  std::vector<std::vector<float>> results;
};

// Built on first use: a sequence of one stored lock-in sine segment of 100 s at 10 us, and a
// sweep whose current is that of a cell of 10 MOhm in series with 500 MOhm || 30 pF.
LockInBenchRig& Rig() {
  static LockInBenchRig* rig = [] {
    qm::bench::EndScene();
    auto* r = new LockInBenchRig;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    InitModule_PulsedFile();
    ProgramKind_StimBase = PatchClampKind_StimBase;
    InitModule_LockInCalc();
    LockInSettings& l = *LockInPtr_LockInCalc;
    l.LockIn_LMode = 1;
    l.LockIn_Calibration = 2;
    TreePtr pool = Define_Tree("LockInBench.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                               FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    void* root = Create_Tree(pool, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    StimulationRecord* s = GenDefStimulus_PgfPool(pool, root, "Bench");
    s->SampleInterval = 1e-5;
    s->LockInOn = true;
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    c->StimToDacID |= LockInBit_Stim;
    c->SineMode = 2;
    c->UseForLockIn = true;
    c->SineCycle = 1e-3;
    c->SineAmplitude = 0.01;
    c->LockInAverage = 1;
    c->LockInSkip = 0;
    c->LinkChannel = 1;
    while (Entries_Tree(c) > 1) {
      void* extra = Get_Tree(c, Entries_Tree(c));
      Delete_Tree(pool, extra);
    }
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, 1));
    g->Class = SegmentClass::Sine;
    g->Storage = SegmentStorage::Stored;
    g->Duration = kSamples * 1e-5;
    g->Voltage = -0.04;
    g->DeltaTIncrement = 0;
    g->DeltaTFactor = 1;
    r->stimulation = s;
    r->channel = c;

    TreePtr data = Define_Tree("LockInBenchData.OR", Levels_Pulsed, RamSizes_Pulsed,
                               FileSizes_PulsedFile, FileToRam_PulsedFile, RamToFile_PulsedFile,
                               RecordInit_PulsedFile);
    void* dataRoot = Create_Tree(data, nullptr);
    r->series = static_cast<SeriesRecord*>(Create_Tree(data, Create_Tree(data, dataRoot)));
    InitSeriesParams_LockIn(*r->series);
    r->sweep = static_cast<SweepRecord*>(Create_Tree(data, r->series));
    r->sweep->SweepCount = 1;
    r->parent = static_cast<TraceRecord*>(Create_Tree(data, r->sweep));
    InitializeTrace_TreeTools(*r->parent, 1);
    r->parent->TraceCount = 1;
    r->parent->AdcChannel = 1;
    r->parent->DAChannel = 1;

    const double g0 = 1 / 510e6, gx = 7.78e-8, gy = 4.10e-8;
    r->samples.resize(kSamples);
    for (int32_t i = 0; i < kSamples; ++i) {
      const double th = 6.283185307179586 * (i % kPointsPerCycle) / kPointsPerCycle;
      r->samples[size_t(i)] = float(-0.04 * g0 + 0.01 * (gx * std::sin(th) + gy * std::cos(th)));
    }
    r->parent->DataBuffer = r->samples.data();
    r->parent->LoadedPoints = r->parent->DataPoints = kSamples;
    c->AdcMode = 1;
    c->DacMode = 1;
    r->chunkSweep = static_cast<SweepRecord*>(Create_Tree(data, r->series));
    r->chunkSweep->SweepCount = 1;
    r->chunkParent = static_cast<TraceRecord*>(Create_Tree(data, r->chunkSweep));
    InitializeTrace_TreeTools(*r->chunkParent, 1);
    r->chunkParent->TraceCount = 1;
    r->chunkParent->AdcChannel = 1;
    r->chunkParent->DAChannel = 1;
    r->chunkParent->DataBuffer = r->samples.data();
    r->chunkParent->LoadedPoints = r->chunkParent->DataPoints = kSamples;
    r->chunkParent->BufferBytes = kSamples * int32_t(sizeof(float));
    r->results.reserve(14);
    for (int16_t kind = 1; kind <= 14; ++kind) {
      if (kind == 7) continue;  // the mean cycle is not a chunk result
      auto* lockIn = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
      FillDefaultChannel_PgfPool(lockIn);
      lockIn->DacMode = 0;
      lockIn->AdcMode = 4;
      lockIn->AdcChannel = kind;
      lockIn->LinkChannel = 1;
      auto* t = static_cast<TraceRecord*>(Create_Tree(data, r->chunkSweep));
      InitializeTrace_TreeTools(*t, Entries_Tree(r->chunkSweep));
      t->TraceCount = Entries_Tree(r->chunkSweep);
      t->DataKind |= 1u << 2;
      t->SourceKind = 4;
      t->SourceNumber = kind;
      t->DAChannel = 1;
      t->AdcChannel = GetEntry_Tree(lockIn);
      r->results.emplace_back(size_t(kCycles));
      t->DataBuffer = r->results.back().data();
      t->LoadedPoints = t->DataPoints = kCycles;
      t->BufferBytes = kCycles * int32_t(sizeof(float));
    }
    r->table.resize(kPointsPerCycle);
    for (int32_t j = 0; j < kPointsPerCycle; ++j)
      r->table[size_t(j)] = std::sin(6.283185307179586 * j / kPointsPerCycle) / 0.01;
    return r;
  }();
  return *rig;
}

void BM_LockIn_Sweep_10M(benchmark::State& state) {
  LockInBenchRig& r = Rig();
  bool ok = true;
  TimeRuns(state, "lockin", [&] {
    ok = Compute_LockInCalc(r.stimulation, r.channel, r.channel, r.series, r.sweep, r.parent,
                            false) &&
         ok;
  });
  if (!ok) state.SkipWithError("the lock-in computed nothing");
  benchmark::DoNotOptimize(r.parent->Aux248);
  state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
}

void BM_LockIn_Chunks(benchmark::State& state) {
  LockInBenchRig& r = Rig();
  constexpr int32_t kChunk = 1000;
  int32_t nonStored[33] = {};
  void* segment = Get_Tree(r.channel, 1);
  // The contexts belong to the series; each run is a sweep.
  bool ok = SetupContinuous_LockInCalc(r.stimulation, nonStored, 33);
  TimeRuns(state, "chunks", [&] {
    ok = InitContinuousSweep_LockInCalc(r.stimulation, r.chunkSweep, r.series) && ok;
    for (int32_t at = 0; at < kSamples; at += kChunk)
      ComputeChunk_LockInCalc(r.stimulation, segment, at, kChunk, r.chunkParent);
    ComputeResults_LockInCalc();
  });
  FinishContinuous_LockInCalc();
  if (!ok) state.SkipWithError("the gap-free lock-in did not start");
  benchmark::DoNotOptimize(r.results[0][kCycles - 1]);
  state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
  qm::bench::ReportRatio(state, "chunks", "lockin", "x_sweep");
}

void BM_PlainDot_SameSamples(benchmark::State& state) {
  LockInBenchRig& r = Rig();
  double sum = 0;
  TimeRuns(state, "dot", [&] {
    const float* p = r.samples.data();
    const double* t = r.table.data();
    double s = 0;
    for (int32_t c = 0; c < kCycles; ++c, p += kPointsPerCycle)
      for (int32_t j = 0; j < kPointsPerCycle; ++j) s += double(p[j]) * t[j];
    sum = s;
    benchmark::DoNotOptimize(sum);
  });
  state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
  qm::bench::ReportRatio(state, "lockin", "dot", "x_dot");
}

}  // namespace

BENCHMARK(BM_LockIn_Sweep_10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDot_SameSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockIn_Chunks)->Unit(benchmark::kMillisecond);
