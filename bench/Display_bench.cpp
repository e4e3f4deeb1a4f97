// A sweep of 8 traces of 1,000,000 REAL samples each drawn from memory by the display engine
// into a 1000-column off-screen drawing area (maximum sweep points 1,000,000, so every trace is
// one page), against a plain min/max-per-column pass over the same samples in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AppRuntime.h"
#include "Buffer.h"
#include "Display.h"
#include "DrawPort.h"
#include "FastGraph.h"
#include "GraphBase.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModWindow.h"
#include "OsciAreaBench.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "Setup.h"
#include "StimBase.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kTraces = 8;
constexpr int32_t kSamples = 1000000;
constexpr int32_t kColumns = 1000;

const std::vector<std::vector<float>>& Samples() {
  static std::vector<std::vector<float>> traces = [] {
    std::vector<std::vector<float>> t(kTraces, std::vector<float>(kSamples));
    uint32_t x = 4711;
    for (int32_t j = 0; j < kTraces; ++j)
      for (int32_t i = 0; i < kSamples; ++i) {
        x = x * 1664525u + 1013904223u;
        t[size_t(j)][size_t(i)] =
            float(std::sin(i * 2e-5 + j) * 0.6 + double(x >> 8) * (0.2 / 16777216.0) - 0.1);
      }
    return t;
  }();
  return traces;
}

// The oscilloscope's drawing area over an image, and a data tree with one sweep of 8 traces.
struct Scene : OsciAreaBench {
  TreeHandle tree{};
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  void* group = nullptr;
  BufferHandle heap = nullptr;

  Scene() : OsciAreaBench(kColumns + 2, 402) {

    State_StimBase = {};
    State_StimBase.MaxSamplePoints = kSamples;
    SettingsRecord& s = Settings_Setup;
    s.OsciBackRGB = White_Graphics;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      s.TraceRGB[i] = Black_Graphics;
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.DispGain[i] = 1;
    }
    s.GridMode = 1;
    s.GridXdigits = s.GridYdigits = 6;
    s.EndTime = 1;
    InitModule_Display();

    Body_TreeDefs();
    ClearTreeHandle_TreeTools(tree);
    CreateTrees_TreeTools(tree);
    State_StimBase.CurrTree = &tree;
    auto* g = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    group = g;
    AddSeries_TreeTools(tree.DataTree, g, series, 0);
    AddSweep_TreeTools(tree.DataTree, series, sweep, 0);
    series->NumberSweeps = 1;
    series->PageWidth = kSamples * 1e-5;
    // An acquired sweep: each trace holds its samples in a heap of its own.
    heap = Create_Buffer("BenchTraces", 2);
    const auto& samples = Samples();
    for (int32_t j = 1; j <= kTraces; ++j) {
      TraceRecord* t = nullptr;
      AddTrace_TreeTools(tree.DataTree, sweep, t, j);
      t->TraceCount = j;
      t->XInterval = 1e-5;
      void* block = nullptr;
      Allocate_Buffer(heap, 4 * kSamples, block);
      std::memcpy(block, samples[size_t(j - 1)].data(), 4 * size_t(kSamples));
      t->DataBuffer = block;
      t->DataHeap = heap;
      t->BufferBytes = 4 * kSamples;
      t->DataPoints = t->LoadedPoints = kSamples;
    }
  }
  ~Scene() {
    DeleteTrees_TreeTools(tree);
    Dialog_OsciDialog = {};
    State_StimBase = {};
    qm::DisposeRootViewport(root);
    qm::platform::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
};

// The limit: one pass per trace computing the minimum and maximum of each column.
void PlainMinMax(const std::vector<const float*>& traces, std::vector<float>& mins,
                 std::vector<float>& maxs) {
  for (const float* trace : traces) {
    const float* p = trace;
    const int32_t k = kSamples / kColumns;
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

// Each run draws the sweep and then makes the plain pass over the same samples, timed apart,
// so both meet the memory in the same state; the ratio of the two is printed.
void BM_OsciDrawSweep_8x1M(benchmark::State& state) {
  Scene scene;
  std::vector<float> mins(kColumns), maxs(kColumns);
  std::vector<const float*> traces;
  for (int32_t j = 1; j <= kTraces; ++j)
    traces.push_back(static_cast<const float*>(
        static_cast<TraceRecord*>(Get_Tree(scene.sweep, j))->DataBuffer));
  double draw = 0, plain = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Sweep_Display(scene.group, scene.series, scene.sweep, false, false, false);
    const auto t1 = std::chrono::steady_clock::now();
    PlainMinMax(traces, mins, maxs);
    const auto t2 = std::chrono::steady_clock::now();
    draw += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["draw/minmax"] = draw / plain;
  std::printf("sweep of 8 x 1M samples drawn / plain min-max per column: %.2f "
              "(%.2f ms vs %.2f ms per sweep)\n",
              draw / plain, draw / double(state.iterations()) * 1e3,
              plain / double(state.iterations()) * 1e3);
}
BENCHMARK(BM_OsciDrawSweep_8x1M)->Unit(benchmark::kMillisecond)->Iterations(40);

// The plain pass alone.
void BM_MinMaxPerColumn_8x1M_SameSamples(benchmark::State& state) {
  std::vector<float> mins(kColumns), maxs(kColumns);
  std::vector<const float*> traces;
  for (const auto& t : Samples()) traces.push_back(t.data());
  for (auto _ : state) PlainMinMax(traces, mins, maxs);
  state.SetItemsProcessed(int64_t(state.iterations()) * kTraces * kSamples);
}
BENCHMARK(BM_MinMaxPerColumn_8x1M_SameSamples)->Unit(benchmark::kMillisecond);

}  // namespace
