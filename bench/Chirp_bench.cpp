// The chirp spectroscopy of a sweep against the machine's limit for the same transform: a sweep
// of four spectroscopy chirp segments of 65,536 points each (10 us, minimum 4 points per cycle),
// averaged, transformed and turned into all eight result kinds, against one bare real FFT of
// 65,536 points (its input loaded afresh each run). The second row carries the ratio (chirp time
// / FFT time) as the counter "x_fft"; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "Chirp.h"
#include "FFTReal.h"
#include "OneScene.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kN = 65536;
constexpr int32_t kSegments = 4;

struct ChirpBenchRig {
  void* stimulation = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* admittance = nullptr;
  std::vector<float> samples;
  std::vector<std::vector<float>> results;
  std::vector<float> re, im;
};

TraceRecord* NewTrace(TreePtr data, SweepRecord* sweep, int32_t count) {
  auto* t = static_cast<TraceRecord*>(Create_Tree(data, sweep));
  InitializeTrace_TreeTools(*t, count);
  t->TraceCount = count;
  t->XInterval = 1e-5;
  t->AverageCount = 1;
  return t;
}

// Built on first use: the sequence, a sweep whose current is the chirp through a first-order
// cell response, and a result trace of every kind as the acquisition appends them.
ChirpBenchRig& Rig() {
  static ChirpBenchRig* rig = [] {
    qm::bench::EndScene();
    auto* r = new ChirpBenchRig;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    InitModule_PulsedFile();
    ProgramKind_StimBase = PatchClampKind_StimBase;
    InitModules_Chirp();
    Settings_Setup.SpectroscopyOn = true;
    Settings_Setup.SubtractZero = false;
    TreePtr pool = Define_Tree("ChirpBench.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                               FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    void* root = Create_Tree(pool, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    StimulationRecord* s = GenDefStimulus_PgfPool(pool, root, "Bench");
    s->SampleInterval = 1e-5;
    s->Flag175 = true;
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    c->DacMode = 1;
    c->AdcMode = 1;
    c->LinkChannel = 1;
    c->StimToDacID |= SpectroscopyBit_Stim;
    c->ChirpMode = 2;
    c->ChirpMinPoints = 4;
    c->ChirpAmplitude = 0.01;
    c->UseForSpectroscopy = true;
    while (Entries_Tree(c) < kSegments) Create_Tree(pool, c);
    for (int32_t k = 1; k <= kSegments; ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      g->Class = SegmentClass::Chirp;
      g->Storage = SegmentStorage::Stored;
      g->Duration = kN * 1e-5;
      g->DeltaTIncrement = 0;
      g->DeltaTFactor = 1;
    }
    (void)CheckChannel_Chirp(s, c, true);
    r->stimulation = s;

    std::vector<float> chirp(kN);
    int32_t pre = 0;
    MakeChirpTemplate_Chirp(s, c, Get_Tree(c, 1), 1, kN * 1e-5, kN, chirp.data(), pre);
    TreePtr data = Define_Tree("ChirpBenchData.OR", Levels_Pulsed, RamSizes_Pulsed,
                               FileSizes_PulsedFile, FileToRam_PulsedFile, RamToFile_PulsedFile,
                               RecordInit_PulsedFile);
    void* dataRoot = Create_Tree(data, nullptr);
    r->series = static_cast<SeriesRecord*>(Create_Tree(data, Create_Tree(data, dataRoot)));
    r->sweep = static_cast<SweepRecord*>(Create_Tree(data, r->series));
    r->sweep->SweepCount = 1;
    TraceRecord* parent = NewTrace(data, r->sweep, 1);
    parent->AdcChannel = 1;
    parent->DAChannel = 1;
    // A first-order response of the chirp: 1 nS with a 50 us lag.
    r->samples.resize(size_t(kN) * kSegments);
    double y = 0;
    const double k = 1e-5 / 5e-5;
    for (size_t i = 0; i < r->samples.size(); ++i) {
      y += k * (1e-9 * 0.01 * chirp[i % kN] - y);
      r->samples[i] = float(y);
    }
    parent->DataBuffer = r->samples.data();
    parent->LoadedPoints = parent->DataPoints = int32_t(r->samples.size());
    for (int16_t kind = 21; kind <= 28; ++kind) {
      auto* channel = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
      FillDefaultChannel_PgfPool(channel);
      channel->DacMode = 0;
      channel->AdcMode = 4;
      channel->AdcChannel = kind;
      channel->LinkChannel = 1;
      r->results.emplace_back(size_t(kN), 0.0f);
      TraceRecord* t = NewTrace(data, r->sweep, kind - 19);
      t->DataKind |= 1u << 2;
      t->SourceKind = 4;
      t->SourceNumber = kind;
      t->DAChannel = 1;
      t->AdcChannel = GetEntry_Tree(channel);
      t->DataBuffer = r->results.back().data();
      t->LoadedPoints = t->DataPoints = kN;
      t->BufferBytes = kN * 4;
      if (kind == 23) r->admittance = t;
    }
    r->re.resize(kN);
    r->im.resize(kN);
    return r;
  }();
  return *rig;
}

void BM_ChirpComputeSweep(benchmark::State& state) {
  ChirpBenchRig& r = Rig();
  bool ok = true;
  TimeRuns(state, "chirp", [&] {
    ok = ComputeSweep_Chirp(r.series, r.sweep, r.stimulation, false) && ok;
  });
  if (!ok || r.admittance->DataPoints != kN / 4 - 1)
    state.SkipWithError("the chirp computed nothing");
  benchmark::DoNotOptimize(r.results[2][100]);
  state.SetItemsProcessed(state.iterations() * int64_t(kN) * kSegments);
}

void BM_FFTReal_65536(benchmark::State& state) {
  ChirpBenchRig& r = Rig();
  TimeRuns(state, "fft", [&] {
    std::copy(r.samples.begin(), r.samples.begin() + kN, r.re.begin());
    std::fill(r.im.begin(), r.im.end(), 0.0f);
    Forward_FFTReal(kN, r.re.data(), r.im.data());
    benchmark::DoNotOptimize(r.re[1]);
  });
  state.SetItemsProcessed(state.iterations() * int64_t(kN));
  qm::bench::ReportRatio(state, "chirp", "fft", "x_fft");
}

}  // namespace

BENCHMARK(BM_ChirpComputeSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTReal_65536)->Unit(benchmark::kMillisecond);
