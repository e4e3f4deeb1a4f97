// Stimulus generation against the machine's limit for the same work: a sweep of four analog
// channels of 2,000,000 points each (steps, a ramp and a sine, no leak pulses) built into DAC
// words, against one REAL-to-word pass (ScaleAndRound_VectorInt) over the same number of
// samples. The second row carries the ratio (generation time / conversion time) as the counter
// "x_scale"; the goal is at most 3.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "ITCBase.h"
#include "IOControls.h"
#include "OneScene.h"
#include "PgfBase.h"
#include "SameRunRatio.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimGen.h"
#include "Tree.h"
#include "VectorInt.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kPoints = 2'000'000;
constexpr int32_t kChannels = 4;

struct GenRig {
  StimulationRecord* stimulation = nullptr;
  std::vector<float> samples;
  std::vector<int16_t> words;
};

StimSegmentRecord* AddSegment(TreePtr tree, StimChannelRecord* c, SegmentClass kind,
                              double volts, double seconds) {
  auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
  g->Class = kind;
  g->Storage = SegmentStorage::Stored;
  g->Voltage = volts;
  g->Duration = seconds;
  g->DeltaVFactor = 1;
  g->DeltaTFactor = 1;
  return g;
}

// Built on first use and run once, so the buffers exist before any timed loop.
GenRig& Rig() {
  static GenRig* rig = [] {
    qm::bench::EndScene();
    auto* r = new GenRig;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    InitModule_PgfBase();
    StateRecord& st = State_StimBase;
    st.ScratchHeap = Create_Buffer("ScratchHeap.OR", BufferOrganization(2));
    st.MaxStimPoints = kPoints;
    st.StimBufferCount = kChannels;
    st.ScratchSize = 4 * kPoints + 16;
    Allocate_Buffer(st.ScratchHeap, st.ScratchSize, st.ScratchVector);
    for (double& u : DacUnitsPerVolt_ITCBase) u = 3200;
    InitModule_StimGen();
    TreePtr tree = Define_Tree("StimGenBench.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                               FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    void* root = Create_Tree(tree, nullptr);
    auto* s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    s->NumberSweeps = 1;
    s->SampleInterval = 1e-5;  // 2,000,000 points are 20 s
    for (int16_t d = 0; d < kChannels; ++d) {
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
      c->DacMode = 1;
      c->DacChannel = d;
      c->OwnSegTime = true;
      c->SineCycle = 0.01;
      c->SineAmplitude = 0.01;
      AddSegment(tree, c, SegmentClass::Constant, -0.07, 2);
      AddSegment(tree, c, SegmentClass::Ramp, 0.05, 6);
      AddSegment(tree, c, SegmentClass::Sine, 0.0, 6);
      AddSegment(tree, c, SegmentClass::Constant, 0.02, 6);
    }
    r->stimulation = s;
    r->samples.assign(size_t(kChannels) * kPoints, 0.0f);
    for (size_t i = 0; i < r->samples.size(); ++i) r->samples[i] = float(i % 1000) * 1e-4f;
    r->words.assign(r->samples.size(), 0);
    int32_t points = 0, leaks = 0;
    Stimulus_StimGen(s, 1, points, leaks, 0, 0, false);
    return r;
  }();
  return *rig;
}

void BM_StimGen_4x2M(benchmark::State& state) {
  GenRig& r = Rig();
  int32_t points = 0, leaks = 0;
  bool ok = true;
  TimeRuns(state, "stimgen", [&] {
    ok = Stimulus_StimGen(r.stimulation, 1, points, leaks, 0, 0, false) && ok;
  });
  if (!ok) state.SkipWithError("generation failed");
  benchmark::DoNotOptimize(MainVavar_StimGen[0]);
  state.SetItemsProcessed(state.iterations() * int64_t(kChannels) * kPoints);
}

void BM_ScaleAndRound_SameSamples(benchmark::State& state) {
  GenRig& r = Rig();
  TimeRuns(state, "scale", [&] {
    ScaleAndRound_VectorInt(r.samples.data(), r.words.data(), int32_t(r.samples.size()), 3200, 0,
                            true);
  });
  benchmark::DoNotOptimize(r.words.data());
  state.SetItemsProcessed(state.iterations() * int64_t(r.samples.size()));
  qm::bench::ReportRatio(state, "stimgen", "scale", "x_scale");
}

}  // namespace

BENCHMARK(BM_StimGen_4x2M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleAndRound_SameSamples)->Unit(benchmark::kMillisecond);
