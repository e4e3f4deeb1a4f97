// Replaying a stored series of 100 sweeps × 4 traces × 250,000 int16 samples from the data file
// into a 1000-column oscilloscope drawing area (analysis off, overlay off), against the limit of
// this machine for the same work in the same run: reading the same bytes from the file,
// converting them to REAL and taking min/max per column. Each side runs five rounds; the ratio
// of the fastest rounds is the figure (the means are printed beside it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "DataFile.h"
#include "Display.h"
#include "DrawPort.h"
#include "FastGraph.h"
#include "FileCalls.h"
#include "GraphBase.h"
#include "Graphics.h"
#include "IOBytes.h"
#include "ModDialog.h"
#include "ModWindow.h"
#include "OneScene.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "SameRunRatio.h"
#include "Setup.h"
#include "StimBase.h"
#include "StoredSweepBench.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kSweeps = 100;
constexpr int32_t kTraces = 4;
constexpr int32_t kSamples = 250000;
constexpr int32_t kColumns = 1000;
constexpr double kFactor = 1.0 / 3200;  // volts per int16 unit

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_replay_bench");
  return folder;
}

// The oscilloscope's drawing area over an image and a data file holding the series.
struct Scene : StoredSweepBench {
  SeriesRecord* series = nullptr;
  void* group = nullptr;

  Scene() : StoredSweepBench(kColumns + 2, 402, kSamples, 8) {
    // No target views or title: only the drawing is measured.
    State_StimBase.TestVavarMode = 0;
    Settings_Setup.GridXdigits = Settings_Setup.GridYdigits = 6;
    InitModule_Display();
    InitModules_TreeProcs();

    OpenDataFile(Folder() + "/replay.dat");
    auto* g = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    group = g;
    AddSeries_TreeTools(tree.DataTree, g, series, 0);
    series->PageWidth = kSamples * 1e-5;
    std::vector<float> samples(kSamples);
    for (int32_t w = 0; w < kSweeps; ++w) {
      SweepRecord* sweep = nullptr;
      AddSweep_TreeTools(tree.DataTree, series, sweep, 0);
      for (int32_t j = 1; j <= kTraces; ++j) {
        for (int32_t i = 0; i < kSamples; ++i)
          samples[size_t(i)] = float(std::sin(i * 4e-5 + j + w) * 0.6);
        TraceRecord* t = nullptr;
        AddTrace_TreeTools(tree.DataTree, sweep, t, j);
        t->TraceCount = j;
        t->XInterval = 1e-5;
        t->DataFormat = 0;
        t->DataFactor = kFactor;
        t->YRange = 1;
        t->DataBuffer = samples.data();
        t->DataPoints = t->LoadedPoints = kSamples;
        if (!StoreTrace_DataFile(t, false, false, true)) std::fprintf(stderr, "store failed\n");
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    }
    series->NumberSweeps = kSweeps;
  }
};

Scene& TheScene() { return qm::bench::OnlyScene<Scene>(); }

void BM_ReplaySeries_100Sweeps(benchmark::State& state) {
  Scene& scene = TheScene();
  qm::bench::TimeRuns(state, "replay", [&] {
    if (!DisplaySeries_TreeProcs(scene.group, scene.series, false))
      state.SkipWithError("replay failed");
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * kSweeps * kTraces * kSamples * 2);
}
BENCHMARK(BM_ReplaySeries_100Sweeps)->Unit(benchmark::kMillisecond)->Iterations(5);

// The limit: each trace's bytes read from the file, converted to REAL and reduced to the
// minimum and maximum of each column.
void BM_ReadMinMax_SameBytes(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<int16_t> raw(kSamples);
  std::vector<float> real(kSamples), mins(kColumns), maxs(kColumns);
  qm::bench::TimeRuns(state, "readminmax", [&] {
    for (int32_t w = 1; w <= kSweeps; ++w) {
      void* sweep = Get_Tree(scene.series, w);
      for (int32_t j = 1; j <= kTraces; ++j) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, j));
        int32_t bytes = kSamples * 2;
        SetPosition_IOBytes(scene.tree.DataFile, 0, int32_t(t->Data));
        Read_IOBytes(scene.tree.DataFile, bytes, raw.data());
        for (int32_t i = 0; i < kSamples; ++i) real[size_t(i)] = float(raw[size_t(i)] * kFactor);
        const int32_t k = kSamples / kColumns;
        const float* p = real.data();
        for (int32_t c = 0; c < kColumns; ++c, p += k) {
          float mn = p[0], mx = p[0];
          for (int32_t i = 1; i < k; ++i) {
            mn = p[i] < mn ? p[i] : mn;
            mx = p[i] > mx ? p[i] : mx;
          }
          mins[size_t(c)] = mn;
          maxs[size_t(c)] = mx;
        }
        benchmark::DoNotOptimize(mins.data());
        benchmark::DoNotOptimize(maxs.data());
      }
    }
  });
  qm::bench::ReportRatio(state, "replay", "readminmax", "replay/readminmax");
  const auto& mean = qm::bench::SecondsPerRun();
  const auto& fast = qm::bench::FastestSecondsPerRun();
  if (fast.count("replay") && fast.count("readminmax"))
    std::printf("replay of 100 sweeps x 4 x 250k int16 / read + min-max of the same bytes: %.2f "
                "fastest rounds (%.0f ms vs %.0f ms), %.2f means\n",
                fast.at("replay") / fast.at("readminmax"), fast.at("replay") * 1e3,
                fast.at("readminmax") * 1e3, mean.at("replay") / mean.at("readminmax"));
}
BENCHMARK(BM_ReadMinMax_SameBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
