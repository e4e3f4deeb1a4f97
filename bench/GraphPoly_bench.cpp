// A 10-million-sample trace drawn into a 1000-pixel-wide offscreen viewport (min/max per pixel
// column, stored and drawn) against a plain pass over the same samples that only computes the
// minimum and maximum of each column: the limit of this machine for the same scan.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AppRuntime.h"
#include "Buffer.h"
#include "DrawPort.h"
#include "FastGraph.h"
#include "GraphBase.h"
#include "GraphPoly.h"
#include "Graphics.h"
#include "ModWindow.h"
#include "OneScene.h"

namespace {

// Measures what PolylineReal_GraphPoly costs per sample, with and without drawing, next to a bare
// min/max scan. The rows share one generated trace, while each row that draws or stores builds its
// own Scene before its loop, so neither setup is timed. The last row runs both sides in turn
// within each iteration, so that a change in machine load falls on both, and prints their ratio.
constexpr int32_t kSamples = 10000000;
constexpr int32_t kColumns = 1000;

// Built on first use from a fixed seed, so each run scans the same values. The sine runs through
// 100 radians, about 16 cycles, at amplitude 5. The top 24 bits of x, scaled by 2^-24, add noise
// from -0.5 up to just under 0.5, so the trace stays within ±5.5 and fits the -6 to 6 scaling of
// Scene.
const std::vector<float>& Trace() {
  static std::vector<float> t = [] {
    std::vector<float> v(kSamples);
    uint32_t x = 777;
    for (int32_t i = 0; i < kSamples; ++i) {
      x = x * 1664525u + 1013904223u;
      v[size_t(i)] = float(std::sin(i * 1e-5) * 5.0 + double(x >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    return v;
  }();
  return t;
}

// The viewport draws through the port and refers to the record, so both must outlive it. The
// destructor body therefore disposes the root and clears the current port before the members, port
// among them, are destroyed.
struct Scene {
  std::unique_ptr<qm::platform::DrawPort> port;
  WindowRecord record{};
  GraphWindow root = nullptr;
  GraphWindow offscreen = nullptr;
  Scene() {
    qm::platform::EnsureRuntime();
    qm::bench::EndScene();
    InitModule_Buffer();
    Initialize_Graphics();
    port = qm::platform::MakeImagePort(kColumns + 2, 400);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.graphicsHeap = WorkspaceHandle_GraphBase();
    record.scaleFactor = 1;
    record.pixelDepth = 32;
    record.defaultBackground = White_Graphics;
    root = qm::CreateRootViewport(&record, port.get(), kColumns + 2, 400);
    SetScaling_Graphics(root, 0, -6, double(kSamples), 6);
    offscreen = CreateOffscreenWindow_FastGraph(root);
  }
  ~Scene() {
    qm::DisposeRootViewport(root);
    qm::platform::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
};

// The limit: one pass computing min and max per column.
void PlainMinMax(const float* p, int32_t n, float* mins, float* maxs) {
  // With 10,000,000 samples each column takes 10,000. A remainder would be left out, and n must be
  // at least kColumns, since p[0] is read for each column.
  const int32_t k = n / kColumns;
  for (int32_t c = 0; c < kColumns; ++c, p += k) {
    float mn = p[0], mx = p[0];
    for (int32_t i = 1; i < k; ++i) {
      mn = p[i] < mn ? p[i] : mn;
      mx = p[i] > mx ? p[i] : mx;
    }
    mins[c] = mn;
    maxs[c] = mx;
  }
}

void BM_PolylineReal_10M_1000Columns(benchmark::State& state) {
  Scene scene;
  const std::vector<float>& t = Trace();
  for (auto _ : state) {
    PolylineReal_GraphPoly(scene.offscreen, 0, 0, double(kSamples), t.data(), kSamples, true,
                           false, false);
    // Reading the stored count keeps the result of the call in use, so the compiler cannot treat
    // it as unneeded.
    benchmark::DoNotOptimize(scene.offscreen->slots[0].count);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_PolylineReal_10M_1000Columns)->Unit(benchmark::kMillisecond);

// The decimation and store alone (lines and markers off: nothing is drawn).
void BM_PolylineReal_10M_StoreOnly(benchmark::State& state) {
  Scene scene;
  const std::vector<float>& t = Trace();
  for (auto _ : state) {
    // Only the first flag differs from the row above, so the gap between the two rows is the cost
    // of drawing the lines.
    PolylineReal_GraphPoly(scene.offscreen, 0, 0, double(kSamples), t.data(), kSamples, false,
                           false, false);
    benchmark::DoNotOptimize(scene.offscreen->slots[0].count);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_PolylineReal_10M_StoreOnly)->Unit(benchmark::kMillisecond);

void BM_PlainMinMax_SameSamples(benchmark::State& state) {
  const std::vector<float>& t = Trace();
  std::vector<float> mins(kColumns), maxs(kColumns);
  for (auto _ : state) {
    PlainMinMax(t.data(), kSamples, mins.data(), maxs.data());
    benchmark::DoNotOptimize(mins.data());
    benchmark::DoNotOptimize(maxs.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_PlainMinMax_SameSamples)->Unit(benchmark::kMillisecond);

void BM_PolylineVsPlainMinMax_Ratio(benchmark::State& state) {
  Scene scene;
  const std::vector<float>& t = Trace();
  std::vector<float> mins(kColumns), maxs(kColumns);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    PolylineReal_GraphPoly(scene.offscreen, 0, 0, double(kSamples), t.data(), kSamples, true,
                           false, false);
    const auto t1 = std::chrono::steady_clock::now();
    // The scan starts at the same clock reading that ends the polyline, and t2 is taken only after
    // its result has been marked as used.
    PlainMinMax(t.data(), kSamples, mins.data(), maxs.data());
    benchmark::DoNotOptimize(mins.data());
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
  }
  // The iteration count cancels out of the ratio but not out of the per-sample figures: 0.5 s over
  // 10 iterations is 0.05 s a pass, or 5 ns for each of the 10,000,000 samples.
  std::printf("trace polyline (10M samples, 1000 columns) / plain min-max pass: %.2f "
              "(%.2f ns vs %.2f ns per sample)\n",
              ours / plain, ours / double(state.iterations()) / kSamples * 1e9,
              plain / double(state.iterations()) / kSamples * 1e9);
}
// With a fixed count the library has no need to call the function repeatedly to find one, which
// would print the line above each time.
BENCHMARK(BM_PolylineVsPlainMinMax_Ratio)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
