// The photometry traces of a sweep of 1,000,000 points against the machine's limit for the
// same arrays: the background subtraction of W1, the ratio W1/W2 and the calcium trace, each
// through the per-trace computation the sweep acquisition calls, against one plain division
// pass over W1 and W2. The second row carries the ratio (photometry time / divide time) as the
// counter "x_divide"; the goal is at most 2. The ratio trace alone is the divide pass itself,
// so the background pass and the calcium (two 64-bit divisions a point) come on top of 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "DataTreeRecords.h"
#include "PgfBase.h"
#include "Photometry.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "Tree.h"
#include "VectorReal.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kPoints = 1'000'000;

struct PhotoBenchRig {
  StimulationRecord* stim = nullptr;
  SweepRecord* sweep = nullptr;
  SeriesRecord series{};
  std::vector<StimChannelRecord*> channels;
  std::vector<TraceRecord*> traces;
  std::vector<std::vector<float>> samples;
  std::vector<float> quotient;
};

// Built on first use: a sequence with the channels W1, W2, ratio and calcium, and a sweep
// with their four traces of 1,000,000 points each.
PhotoBenchRig& Rig() {
  static PhotoBenchRig* rig = [] {
    auto* r = new PhotoBenchRig;
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_PgfBase();
    InitModule_Photometry();
    InitParams_Photometry(Params_Photometry(), 1);
    PhotoParams& p = Params_Photometry();
    p.Background1 = 0.01;
    p.Rmax = 8;
    p.Rmin = 0.2;
    p.Kd = 2.2e-7;
    TreePtr stimTree = Define_Tree("PhotoBenchStim.OR", Levels_Stim, RamSizes_Stim,
                                   FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                   RecordInit_StimFile);
    r->stim = static_cast<StimulationRecord*>(Create_Tree(stimTree, Create_Tree(stimTree, nullptr)));
    static const int32_t kRam[2] = {int32_t(sizeof(SweepRecord)), int32_t(sizeof(TraceRecord))};
    TreePtr dataTree = Define_Tree("PhotoBenchData.OR", 2, kRam, kRam, nullptr, nullptr,
                                   nullptr);
    r->sweep = static_cast<SweepRecord*>(Create_Tree(dataTree, nullptr));
    r->samples.resize(4, std::vector<float>(kPoints));
    for (int32_t i = 0; i < kPoints; ++i) {
      r->samples[0][i] = 1.0f + 0.5f * float(i % 1000) / 1000.0f;
      r->samples[1][i] = 2.0f - 0.5f * float(i % 700) / 700.0f;
    }
    for (int32_t mode = 1; mode <= 5; ++mode) {
      if (mode == 3) continue;
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(stimTree, r->stim));
      c->PhotometryKind = mode;
      c->AdcMode = 4;
      r->channels.push_back(c);
      auto* t = static_cast<TraceRecord*>(Create_Tree(dataTree, r->sweep));
      t->AdcChannel = Entries_Tree(r->stim);
      t->DataFormat = 2;
      t->DataBuffer = r->samples[r->traces.size()].data();
      t->LoadedPoints = kPoints;
      t->BufferBytes = kPoints * int32_t(sizeof(float));
      r->traces.push_back(t);
    }
    r->quotient.resize(kPoints);
    return r;
  }();
  return *rig;
}

void Compute(PhotoBenchRig& r, int32_t k) {
  int32_t count = kPoints;
  ComputePhotoTraces_Photometry(r.stim, r.channels[k], &r.series, r.sweep, r.traces[k], count,
                                true);
}

void BM_PhotoRatioCa_1M(benchmark::State& state) {
  PhotoBenchRig& r = Rig();
  TimeRuns(state, "photo", [&] {
    Compute(r, 0);  // W1 background
    Compute(r, 2);  // ratio
    Compute(r, 3);  // calcium
  });
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_PlainDivide_1M(benchmark::State& state) {
  PhotoBenchRig& r = Rig();
  TimeRuns(state, "divide", [&] {
    Divide_VectorReal(r.samples[0].data(), r.samples[1].data(), r.quotient.data(), kPoints);
  });
  state.SetItemsProcessed(state.iterations() * kPoints);
  qm::bench::ReportRatio(state, "photo", "divide", "x_divide");
}

}  // namespace

BENCHMARK(BM_PhotoRatioCa_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDivide_1M)->Unit(benchmark::kMillisecond);
