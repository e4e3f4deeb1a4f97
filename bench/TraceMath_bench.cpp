// A computed trace against the machine's limit for the same work: "T1-T2*2+T3" evaluated over
// traces of 1,000,000 points into a fourth trace, against one hand-written loop computing the
// same result over the same arrays. The second row carries the ratio (expression time / loop
// time) as the counter "x_loop"; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OneScene.h"
#include "SameRunRatio.h"
#include "StimBase.h"
#include "Strings.h"
#include "TraceMath.h"

namespace {

using qm::bench::TimeRuns;

constexpr int32_t kSamples = 1'000'000;

struct MathRig {
  std::vector<std::vector<float>> traces;  // counts 1..4, 4 the target
  std::vector<float> loopResult;
};

bool RigTraces(int32_t count, void* context, TraceRecord*& trace, float*& data, int32_t& points,
               char* message, int high) {
  auto* r = static_cast<MathRig*>(context);
  trace = nullptr;
  if (count < 1 || count > 4) {
    data = nullptr;
    Assign_Strings(message, high, "Trace-" + std::to_string(count) + " not found");
    return false;
  }
  data = r->traces[size_t(count - 1)].data();
  if (points == 0 || points > kSamples) points = kSamples;
  return true;
}

// Built on first use and run once, so the deeper areas exist before any timed loop.
MathRig& Rig() {
  static MathRig* rig = [] {
    qm::bench::EndScene();
    auto* r = new MathRig;
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = kSamples;
    InitModule_TraceMath();
    r->traces.assign(4, std::vector<float>(kSamples));
    for (int32_t k = 0; k < kSamples; ++k) {
      r->traces[0][size_t(k)] = float(k % 1000) * 0.001f;
      r->traces[1][size_t(k)] = float(k % 777) * 0.002f;
      r->traces[2][size_t(k)] = float(k % 333) * 0.003f;
    }
    r->loopResult.assign(kSamples, 0);
    char message[128] = {};
    char expression[128] = "T1-T2*2+T3";
    Compute_TraceMath(expression, RigTraces, 4, r, true, message);
    return r;
  }();
  return *rig;
}

void BM_TraceMath_4x1M(benchmark::State& state) {
  MathRig& r = Rig();
  char message[128] = {};
  char expression[128] = "T1-T2*2+T3";
  TimeRuns(state, "tracemath", [&] {
    Compute_TraceMath(expression, RigTraces, 4, &r, true, message);
  });
  benchmark::DoNotOptimize(r.traces[3].data());
  state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
}

void BM_PlainLoop_SameOps(benchmark::State& state) {
  MathRig& r = Rig();
  const float* __restrict a = r.traces[0].data();
  const float* __restrict b = r.traces[1].data();
  const float* __restrict c = r.traces[2].data();
  float* __restrict t = r.loopResult.data();
  TimeRuns(state, "loop", [&] {
    for (int32_t i = 0; i < kSamples; ++i) t[i] = a[i] - b[i] * 2.0f + c[i];
  });
  benchmark::DoNotOptimize(t);
  state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
  qm::bench::ReportRatio(state, "tracemath", "loop", "x_loop");
}

}  // namespace

BENCHMARK(BM_TraceMath_4x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop_SameOps)->Unit(benchmark::kMillisecond);
