// The photometry traces of a sweep of 1,000,000 points against the machine's limit for the
// same arrays: the background subtraction of W1, the ratio W1/W2 and the calcium trace, each
// through the per-trace computation the sweep acquisition calls, against one plain division
// pass over W1 and W2. The second row carries the ratio (photometry time / divide time) as the
// counter "x_divide"; the goal is at most 2. The ratio trace alone is the divide pass itself,
// so the background pass and the calcium (two 64-bit divisions a point) come on top of 1.
// The third row is the yardstick for the whole job: the same arithmetic (the background of
// W1 and W2 taken off where it is not zero, the ratio in single precision, the calcium from
// the ratio in double precision with the same Kd, Rmin and Rmax, non-numbers and infinities
// left to the arithmetic) as one plain loop over the same arrays. Its output is compared with
// the program's once; it carries the ratio (photometry time / plain loop time) as "x_plain"
// and prints both ratios, of the fastest rounds and of the means.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Buffer.h"
#include "DataTreeRecords.h"
#include "OneScene.h"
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
    qm::bench::EndScene();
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

// W1 and W2 corrected in place for their backgrounds, then the ratio and the calcium written
// into the ratio and calcium traces' arrays, in one pass.
void PlainLoop(PhotoBenchRig& r) {
  const PhotoParams& p = Params_Photometry();
  const double background1 = p.Background1, background2 = p.Background2;
  const double kd = p.Kd, rmin = p.Rmin, rmax = p.Rmax;
  float* w1 = r.samples[0].data();
  float* w2 = r.samples[1].data();
  float* ratio = r.samples[2].data();
  float* calcium = r.samples[3].data();
  for (int32_t i = 0; i < kPoints; ++i) {
    float a = w1[i], b = w2[i];
    if (background1 != 0) w1[i] = a = float(double(a) - background1);
    if (background2 != 0) w2[i] = b = float(double(b) - background2);
    ratio[i] = a / b;
    const double q = double(a) / double(b);
    calcium[i] = float(kd * (q - rmin) / (rmax - q));
  }
}

// Distance of two floats in units in the last place (0 for equal bits, also for two NaNs
// of the same bits); a sign change counts as far.
int64_t UlpDistance(float x, float y) {
  int32_t i, j;
  std::memcpy(&i, &x, sizeof i);
  std::memcpy(&j, &y, sizeof j);
  if (i == j) return 0;
  if ((i < 0) != (j < 0)) return INT64_MAX;
  return i > j ? int64_t(i) - j : int64_t(j) - i;
}

// Runs the program's three computations and the plain loop from the same W1 and W2 and
// returns the largest distance over W1, ratio and calcium (-1 if W2 was changed differently).
int64_t CompareWithProgram(PhotoBenchRig& r) {
  const std::vector<float> w1 = r.samples[0];
  const std::vector<float> w2 = r.samples[1];
  Compute(r, 0);
  Compute(r, 1);  // W2's background: nothing to do while it is zero, as in the timed row
  Compute(r, 2);
  Compute(r, 3);
  const std::vector<std::vector<float>> program = r.samples;
  std::memcpy(r.samples[0].data(), w1.data(), sizeof(float) * kPoints);
  std::memcpy(r.samples[1].data(), w2.data(), sizeof(float) * kPoints);
  PlainLoop(r);
  if (std::memcmp(program[1].data(), r.samples[1].data(), sizeof(float) * kPoints) != 0)
    return -1;
  int64_t worst = 0;
  for (int k : {0, 2, 3})
    for (int32_t i = 0; i < kPoints; ++i) {
      const int64_t d = UlpDistance(program[size_t(k)][size_t(i)], r.samples[size_t(k)][size_t(i)]);
      worst = d > worst ? d : worst;
    }
  return worst;
}

void BM_PhotoRatioCa_PlainLoop_1M(benchmark::State& state) {
  PhotoBenchRig& r = Rig();
  TimeRuns(state, "plain", [&] { PlainLoop(r); });
  state.SetItemsProcessed(state.iterations() * kPoints);
  const int64_t worst = CompareWithProgram(r);
  if (worst < 0 || worst > 1) {
    state.SkipWithError("the plain loop's traces differ from the program's");
    return;
  }
  qm::bench::ReportRatio(state, "photo", "plain", "x_plain");
  const auto& mean = qm::bench::SecondsPerRun();
  const auto& fast = qm::bench::FastestSecondsPerRun();
  if (!fast.count("photo") || !fast.count("plain")) return;
  std::printf("Photometry W1 background + ratio + calcium of 1M points / plain loop of the "
              "same arithmetic (%s): %.2f fastest rounds (%.2f ms vs %.2f ms), %.2f means\n",
              worst == 0 ? "same bits" : "within 1 ulp", fast.at("photo") / fast.at("plain"),
              fast.at("photo") * 1e3, fast.at("plain") * 1e3,
              mean.at("photo") / mean.at("plain"));
  if (fast.count("divide"))
    std::printf("Photometry / one division pass: %.2f fastest rounds (%.2f ms vs %.2f ms), "
                "%.2f means\n",
                fast.at("photo") / fast.at("divide"), fast.at("photo") * 1e3,
                fast.at("divide") * 1e3, mean.at("photo") / mean.at("divide"));
}

}  // namespace

BENCHMARK(BM_PhotoRatioCa_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDivide_1M)->Unit(benchmark::kMillisecond);
// A fixed count of rounds, so that the comparison and the printed line come once.
BENCHMARK(BM_PhotoRatioCa_PlainLoop_1M)->Unit(benchmark::kMillisecond)->Iterations(200);
