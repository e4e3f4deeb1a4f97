// The online analysis and the power spectra against the machine's limit for the same work in
// the same run.
//
// BM_OnlineAnalysis_Series evaluates a method of 8 measuring functions (Max, Min, Mean, Int,
// Slope, Extr with its fit, Thresh_t, Time) on a series of 1,000 sweeps of 10,000 samples held
// in memory, graphs and notebook off; BM_PlainMeasures_SameRanges makes a limits and a sum
// pass per function over the same ranges and carries the ratio "x_plain" (goal: at most 1.5).
//
// BM_PowerSpectrum_1M computes the density of 1,048,576 samples (1024 blocks of 1024);
// BM_FFTW_SameBlocks does the same conversion, transform and accumulation per block with FFTW
// and carries the ratio "x_fftw" (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef QM_HAVE_FFTW
#include <fftw3.h>
#endif

#include "Buffer.h"
#include "OneScene.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "OnlineSpectrum.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"
#include "VectorReal.h"

namespace {

using qm::bench::TimeRuns;

// Builds a series of synthetic sweeps in memory and times the online analysis over it, then times
// plain limit and sum passes over the same samples. A second pair times the power density of a
// long signal against an FFTW loop that works block by block. The two sides of a pair are joined
// by the names given to TimeRuns, which ReportRatio takes up again, so the measured side is
// registered before its yardstick. The analysis scene is shared through OnlyScene, since it sets
// global module state; the spectrum signal touches none and simply stays alive.
constexpr int32_t kSweeps = 1000;
constexpr int32_t kSamples = 10000;
constexpr double kInterval = 1e-4;
// The measured segment: samples 2000 .. 7999.
constexpr int32_t kFirst = 2000;
// Samples 2000 to 7999 are the second of the three stimulus segments built below, so the plain
// passes cover the range the analysis is pointed at.
constexpr int32_t kCount = 6000;
// Must equal the number of kinds in the list in Series(): the plain pass and the item counts
// multiply by it.
constexpr int kFunctions = 8;

// A data file of one series in memory, its stimulation, and an analysis pool of one method.
struct Series {
  TreeHandle data{};
  BufferHandle heap = nullptr;
  TreePtr pool = nullptr;
  SeriesRecord* series = nullptr;
  StimulationRecord* stimulation = nullptr;
  std::vector<SweepRecord*> sweeps;
  std::vector<const float*> samples;
  double sink = 0;

  Series() {
    // Has to come before any module is initialised, as the old scene's teardown would otherwise
    // reset state set up here. When the scene is made through OnlyScene this finds nothing left to
    // end.
    qm::bench::EndScene();
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = kSamples;
    InitSettings_SetupProcs(false);
    SettingsRecord& s = Settings_Setup;
    s.OnlineControl = 0;
    s.OnlineResults = 32;
    s.OnlineSweeps = 1024;
    s.OnlineMaxSwp = 100;
    s.IncludeAnaHeaders = false;
    InitModule_OnlineBase();
    InitModule_OnlineRun();
    Body_TreeDefs();
    ClearTreeHandle_TreeTools(data);
    CreateTrees_TreeTools(data);
    // The global state keeps the address of a member, so the scene must stay where it was built;
    // the destructor takes the pointer back.
    State_StimBase.CurrTree = &data;
    heap = Create_Buffer("OnlineBench", 2);

    pool = Define_Tree("OnlineBench.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    auto* method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    // The analysis works on the pool, root and method in these globals. The scene remembers the
    // pool as well, so that its destructor can tell whether the global is still its own.
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
    Initialize_OnlineRun();
    // Eight kinds, in the order the functions are named at the top of the file; each becomes a
    // child of the one method, with its notebook output switched off.
    for (uint8_t kind : {8, 9, 10, 11, 13, 7, 77, 1}) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
      FillDefaultFunction_OnlineProcs(f, kind);
      f->ToNotebook = false;
      if (kind == 7) f->DoFit = false;  // the cubic refinement on
      if (kind == 77) f->Constant = 0.5;
    }

    GroupRecord* group = nullptr;
    AddGroup_TreeTools(data.DataTree, data.DataRoot, group, 0, 0);
    AddSeries_TreeTools(data.DataTree, group, series, 0);
    stimulation = static_cast<StimulationRecord*>(Create_Tree(data.StimTree, data.StimRoot));
    FillDefaultStimulation_PgfPool(stimulation, "Bench");
    stimulation->SampleInterval = kInterval;
    stimulation->NumberLeaks = 0;
    stimulation->NumberSweeps = kSweeps;
    auto* channel = static_cast<StimChannelRecord*>(Create_Tree(data.StimTree, stimulation));
    FillDefaultChannel_PgfPool(channel);
    channel->DacMode = 1;
    channel->AdcMode = 1;
    channel->LinkChannel = 1;
    // Both axes are tied to segment 2, the one that holds the decay.
    channel->RelXSegment = channel->RelYSegment = 2;
    // At an interval of 1e-4 s the segments take 2000, 6000 and 2000 samples, together the 10,000
    // of kSamples. A change to a duration or to the interval must be matched in kFirst, kCount and
    // kSamples.
    for (double seconds : {0.2, 0.6, 0.2}) {
      auto* seg = static_cast<StimSegmentRecord*>(Create_Tree(data.StimTree, channel));
      FillDefaultStimSegment_PgfPool(stimulation, seg);
      seg->Duration = seconds;
    }

    // A decaying response with a ripple, larger in every sweep.
    for (int32_t k = 0; k < kSweeps; ++k) {
      SweepRecord* sweep = nullptr;
      AddSweep_TreeTools(data.DataTree, series, sweep, 0);
      sweep->StimCount = 1;
      sweep->Time = 36000.0 + k;
      TraceRecord* t = nullptr;
      AddTrace_TreeTools(data.DataTree, sweep, t, 0);
      t->TraceCount = 1;
      t->DAChannel = 1;
      t->AdcChannel = 1;
      t->XInterval = kInterval;
      void* block = nullptr;
      // One block of 40,000 bytes per sweep, 40 MB for the series. The trace and the samples
      // vector both point into it, and neither holds a copy.
      Allocate_Buffer(heap, int64_t(kSamples) * 4, block);
      auto* v = static_cast<float*>(block);
      // The amplitude grows from 1.0 in the first sweep to 1.999 in the last, so the sweeps do not
      // all give the same result.
      const double a = 1.0 + 0.001 * k;
      for (int32_t i = 0; i < kSamples; ++i) {
        // Zero outside the measured segment. Inside, the value starts at a and falls to about
        // 0.018 * a at sample 7999, since exp(-5999 / 1500) is about 0.018; the ripple below runs
        // through the whole sweep.
        const double x = i < kFirst || i >= kFirst + kCount
                             ? 0.0
                             : a * std::exp(-(i - kFirst) / 1500.0);
        v[i] = float(x + 0.01 * std::sin(0.37 * i));
      }
      t->DataBuffer = block;
      t->DataHeap = heap;
      t->BufferBytes = kSamples * 4;
      t->DataPoints = t->LoadedPoints = kSamples;
      // The two vectors run in step: entry k of samples is the data of entry k of sweeps.
      sweeps.push_back(sweep);
      samples.push_back(v);
    }
  }
  // The analysis pool and the trees go with the scene: a later scene's sweeps are analysed by
  // no method of this one.
  ~Series() {
    // The pool is shut down only while the global still names it, and the module is reset right
    // after, so the freed tree is not left as the current pool.
    if (OnlinePool_OnlineBase == pool) {
      Shutdown_Tree(pool);
      InitModule_OnlineBase();
    }
    InitModule_OnlineRun();
    if (State_StimBase.CurrTree == &data) State_StimBase.CurrTree = nullptr;
    DeleteTrees_TreeTools(data);
  }
};

// The reference holds until another scene is set up, so fetch it anew in each benchmark and do not
// keep it.
Series& TheSeries() { return qm::bench::OnlyScene<Series>(); }

void BM_OnlineAnalysis_Series(benchmark::State& state) {
  Series& s = TheSeries();
  // One run is the whole series, all 1000 sweeps through all functions.
  TimeRuns(state, "analysis", [&] {
    for (SweepRecord* sweep : s.sweeps)
      OfflineAnalysis_OnlineRun(s.series, sweep, s.stimulation, false, true);
  });
  benchmark::DoNotOptimize(GetLastResult_OnlineRun(1));
  // 1000 sweeps * 6000 samples * 8 functions = 48 million items an iteration; the plain benchmark
  // counts the same, so their rates compare directly.
  state.SetItemsProcessed(state.iterations() * int64_t(kSweeps) * kCount * kFunctions);
}

void BM_PlainMeasures_SameRanges(benchmark::State& state) {
  Series& s = TheSeries();
  TimeRuns(state, "plain", [&] {
    double total = 0;
    for (const float* v : s.samples)
      for (int f = 0; f < kFunctions; ++f) {
        double lo = 0, hi = 0;
        int32_t a = 0, b = 0;
        Limits_VectorReal(v + kFirst, kCount, lo, hi, a, b, true);
        total += lo + hi + Sum_VectorReal(v + kFirst, kCount, true);
      }
    // Stored in the scene so that the sums have a use outside the timed code and cannot be
    // dropped.
    s.sink = total;
  });
  benchmark::DoNotOptimize(s.sink);
  state.SetItemsProcessed(state.iterations() * int64_t(kSweeps) * kCount * kFunctions);
  qm::bench::ReportRatio(state, "analysis", "plain", "x_plain");
}

// ---- power spectra ----------------------------------------------------------------------------

constexpr int32_t kSpectrumSamples = 1 << 20;
// The signal divides into 1,048,576 / 1024 = 1024 whole blocks with nothing left over.
constexpr int32_t kBlock = 1024;

struct Signal {
  std::vector<float> samples;
  std::vector<double> out;
  Signal() : samples(kSpectrumSamples), out(kBlock) {
    // The index is widened before the multiplication because 1,048,575 * 7919 is about 8.3e9,
    // beyond 32 bits. The remainder adds a jitter of 0 to 1.0.
    for (int32_t i = 0; i < kSpectrumSamples; ++i)
      samples[size_t(i)] = float(std::sin(0.05 * i) + 0.2 * std::sin(1.3 * i) +
                                 0.01 * double((int64_t(i) * 7919) % 101));
  }
};

// Built on first use and deliberately kept to the end of the program, outside OnlyScene: it is
// plain memory that no other scene's set-up can reset.
Signal& TheSignal() {
  static Signal* s = new Signal;
  return *s;
}

void BM_PowerSpectrum_1M(benchmark::State& state) {
  Signal& s = TheSignal();
  TimeRuns(state, "spectrum", [&] {
    ComputeDensity_OnlineSpectrum(s.out.data(), s.samples.data(), kSpectrumSamples, kInterval);
  });
  benchmark::DoNotOptimize(s.out.data());
  state.SetItemsProcessed(state.iterations() * int64_t(kSpectrumSamples));
}

#ifdef QM_HAVE_FFTW
void BM_FFTW_SameBlocks(benchmark::State& state) {
  Signal& s = TheSignal();
  std::vector<double> re(kBlock), im(kBlock), sum(kBlock / 2);
  fftw_iodim dim{kBlock, 1, 1};
  // Planned before the timing starts. FFTW_MEASURE scribbles over re and im, but each block fills
  // both before its transform.
  fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(),
                                            re.data(), im.data(), FFTW_MEASURE);
  TimeRuns(state, "fftw", [&] {
    // The sums live outside the lambda, so they must be cleared at the start of every run.
    std::fill(sum.begin(), sum.end(), 0.0);
    const double scale = 2.0 * kInterval / kBlock;
    int32_t blocks = 0;
    // Takes whole blocks only: the last start is 1,047,552, and a shorter remainder would be left
    // out.
    for (int32_t start = 0; kSpectrumSamples - start >= kBlock; start += kBlock) {
      for (int32_t i = 0; i < kBlock; ++i) {
        re[size_t(i)] = s.samples[size_t(start + i)];
        // The imaginary part has to be zeroed for each block, because the in-place transform left
        // the last block's result there.
        im[size_t(i)] = 0;
      }
      fftw_execute_split_dft(plan, re.data(), im.data(), re.data(), im.data());
      // The bins are shifted by one to leave out the constant term: sum[0] holds bin 1, about 9.77
      // Hz at this interval, and sum[511] holds bin 512, the Nyquist frequency of 5000 Hz.
      for (int32_t i = 0; i < kBlock / 2; ++i)
        sum[size_t(i)] += (re[size_t(i + 1)] * re[size_t(i + 1)] +
                           im[size_t(i + 1)] * im[size_t(i + 1)]) *
                          scale;
      ++blocks;
    }
    // The mean over the blocks is taken before the logarithm, so this is the log of the average
    // power and not an average of logs.
    for (int32_t i = 0; i < kBlock / 2; ++i) s.out[size_t(i)] = std::log10(sum[size_t(i)] / blocks);
  });
  fftw_destroy_plan(plan);
  benchmark::DoNotOptimize(s.out.data());
  state.SetItemsProcessed(state.iterations() * int64_t(kSpectrumSamples));
  qm::bench::ReportRatio(state, "spectrum", "fftw", "x_fftw");
}
#endif

}  // namespace

BENCHMARK(BM_OnlineAnalysis_Series)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMeasures_SameRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerSpectrum_1M)->Unit(benchmark::kMillisecond);
#ifdef QM_HAVE_FFTW
BENCHMARK(BM_FFTW_SameBlocks)->Unit(benchmark::kMillisecond);
#endif
