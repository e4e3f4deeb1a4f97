// Long recordings streamed to disk on the simulated ITC-1600 (two racks, manual clock), each
// against plain write() calls of the same bytes in the same folder in the same run:
// - a gap-free series of 600 sweeps of 1 s, 8 DA looped straight to 8 AD at 50 kHz: the
//   stimulus goes into the temporary file, the samples back into it and from there into the
//   data file;
// - one continuous sweep of 10 minutes, 8 AD channels at 50 kHz, written to the data file
//   chunk by chunk while it runs.
// Each prints the samples per second moved to disk and the samples lost (which must be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "ContAlloc.h"
#include "Continuous.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "GapFree.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SameRunRatio.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimGen.h"
#include "StimFile.h"
#include "StimRun.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TraceBuffer.h"
#include "TermIO.h"
#include "Alert.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;

constexpr int32_t kChannels = 8;
constexpr double kInterval = 2e-5;     // 50 kHz
constexpr int32_t kSweeps = 600;       // of 1 s: 10 minutes
constexpr int64_t kSweepPoints = 50000;
constexpr double kPass = 0.01;         // the main loop's period, simulated seconds

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_stream");
  return folder;
}

double programTime = 1000.0;
pf::ManualSimClock* boardClock = nullptr;
double Now() { return programTime; }
void Wait(double s) {
  if (s <= 0) return;
  programTime += s;
  boardClock->AdvanceSeconds(s);
}

// The program's modules, a stimulus pool and the simulated two-rack ITC-1600.
struct Rig {
  pf::ManualSimClock clock;
  std::vector<uint8_t> scratch;
  StateRecord saved;
  TreePtr pool = nullptr;
  void* root = nullptr;
  bool ok = true;

  Rig() {
    qm::bench::StartDataFileModules();
    InitModule_StimFile();
    InitModule_TraceBuffer();
    InitModule_GapFree();
    // The stimulus buffers of a benchmark run before lie in that run's heap, not in this one's.
    InitModule_StimGen();
    pf::SetScriptedResponses(true);
    saved = State_StimBase;
    State_StimBase = {};
    // The program's own limits.
    State_StimBase.MaxSamplePoints = 500000;
    State_StimBase.MaxStimPoints = 2000000;
    State_StimBase.StimBufferCount = kChannels;
    scratch.assign(size_t(16) * 500000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    State_StimBase.ScratchHeap = Create_Buffer("StreamBench.OR", BufferOrganization(2));
    State_StimBase.ShowAlerts = false;
    State_StimBase.StoreData = true;
    Settings_Setup.UseBundle = false;
    // Samples are written as they come; the trees when the file is closed.
    Settings_Setup.FileFlush = 0;
    Settings_Setup.NotebookAutoStore = false;
    Settings_Setup.SolBaseOn = false;
    Settings_Setup.AutoName = false;
    Settings_Setup.ShownTraces = 32;
    Settings_Setup.MinWaitTime = 0.1;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      Settings_Setup.TcKind[i] = 0;
      Settings_Setup.TcEnumerator[i] = int16_t(i - 1);
    }
    for (auto& e : IO_Digitizer.Adc) {
      e.Factor = 1.0;
      e.Offset = 0.0;
    }
    for (auto& d : IO_Digitizer.Dac) d.PresentValue = 0.0;
    const std::string temp = Folder() + "/";
    Assign_Strings(Settings_Setup.TempPath, temp.c_str(), int(temp.size()));
    InitModule_StimRun();
    InitModule_ITCBase();
    InitModule_ITC();
    boardClock = &clock;
    clock.SetAutoStep(20000);
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    pf::SimItcConfig c = pf::GetSimItcConfig(pf::SimItcKind::Itc1600);
    c.ModelCellOn = false;
    c.Racks = 2;
    c.SlaveSerial = (840 << 16) | 2;
    pf::SetSimItcConfig(pf::SimItcKind::Itc1600, c);
    Settings_Setup.ADBoard = uint8_t(ITC1600_ITCBase);
    ok = InitInterface_ITC(ITC1600_ITCBase);
    clock.SetAutoStep(0);
    qm::SweepRoad().Now = Now;
    qm::SweepRoad().Wait = Wait;
    pool = Define_Tree("StreamBenchPool.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    root = Create_Tree(pool, nullptr);
    FillDefaultRoot_PgfPool(root);
  }
  ~Rig() {
    AqDescr_StimRun = {};
    qm::ResetSweepRoad();
    Shutdown_GapFree();
    clock.SetAutoStep(20000);
    Shutdown_ITC();
    pf::ResetSimItcDevices();
    Shutdown_StimRun();
    Shutdown_TempBuffer();
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
    PgfPoolRoot_PgfBase = nullptr;
    Shutdown_Tree(pool);
    State_StimBase = saved;
  }

  static StimChannelRecord* Channel(void* s, int32_t i) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, i));
  }
  static StimSegmentRecord* Segment(void* s, int32_t c, int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Channel(s, c), k));
  }
  // DA k drives AD k on rack 1 and AD k + 4 on rack 2.
  static int16_t LoopedAdc(int16_t dac) { return int16_t(dac < 4 ? dac : dac + 4); }

  // Eight channels, DA k looped to its AD input, of constant segments with the given
  // durations; channel c (from 1) holds level(c, k) in segment k.
  StimulationRecord* Sequence(const char* name, const std::vector<double>& durations) {
    StimulationRecord* s = GenDefStimulus_PgfPool(pool, root, name);
    s->SampleInterval = kInterval;
    s->NumberSweeps = 1;
    s->NumberLeaks = 0;
    s->SweepInterval = 0;
    s->Valid = true;
    StimChannelRecord* first = Channel(s, 1);
    first->LeakStoreMode = 0;
    first->LeakOn = false;
    while (Entries_Tree(first) < int32_t(durations.size())) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(pool, first));
      *g = *Segment(s, 1, 1);
    }
    while (Entries_Tree(first) > int32_t(durations.size()))
    {
      void* extra = Get_Tree(first, Entries_Tree(first));
      Delete_Tree(pool, extra);
    }
    for (size_t k = 0; k < durations.size(); ++k) {
      StimSegmentRecord* g = Segment(s, 1, int32_t(k + 1));
      g->Class = SegmentClass::Constant;
      g->Storage = SegmentStorage::Stored;
      g->Duration = durations[k];
      g->VIncMode = g->TIncMode = IncrementMode::Increase;
      g->DeltaVIncrement = g->DeltaTIncrement = 0;
      g->DeltaVFactor = g->DeltaTFactor = 1.0;
      g->VoltageSource = g->DurationSource = 0;
    }
    first->DacChannel = 0;
    first->AdcChannel = 0;
    for (int16_t dac = 1; dac < kChannels; ++dac) {
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
      FillDefaultChannel_PgfPool(c);
      for (int32_t k = 1; k <= Entries_Tree(first); ++k) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(pool, c));
        *g = *Segment(s, 1, k);
      }
      c->DacMode = 1;
      c->DacChannel = dac;
      c->AdcMode = 1;
      c->AdcChannel = LoopedAdc(dac);
      c->Write = true;
      c->LinkChannel = Entries_Tree(s);
      c->LeakStoreMode = 0;
      c->LeakOn = false;
    }
    return s;
  }
  static void Refresh(StimulationRecord* s) {
    for (int32_t i = 1; i <= Entries_Tree(s); ++i) ComputeChannelIsFixed_CheckStim(s, Channel(s, i));
  }
};

// One series in the protocol runner's calling order, the main loop's periodic pass (which
// moves a gap-free stream) every kPass; FALSE when a step failed.
bool RecordSeries(StimulationRecord* s) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  InitAqDescr_StimRun();
  char label[32] = "";
  const int32_t sweeps = s->NumberSweeps;
  bool ok = true;
  for (int32_t n = 1; n <= sweeps && ok; ++n) {
    if (!SetupSweep_StimRun(label, s, n < 2, n, true, false, false)) return false;
    double now = programTime;
    if (!StartSweep_StimRun(n < 2, now, 0)) return false;
    for (;;) {
      Wait(kPass);
      PeriodicTask_GapFree();
      double resume = 0;
      bool running = true, busy = false;
      if (StillAcquiring_StimRun(resume, now, running)) continue;
      if (!ResumeMainOrLeak_StimRun(now, busy, false, n == sweeps)) {
        ok = false;
        break;
      }
      if (busy) continue;
      break;
    }
    if (ok && a.Sweep && a.Sweep->Pending) {
      a.Sweep->Pending = false;
      DisplaySweep_StimRun(n == sweeps);
    }
  }
  bool repeat = false;
  return EndOfSeries_StimRun(repeat, !ok) && ok;
}

// The stored samples of every trace of the data file, checked by `expected`(sweep from 0,
// trace from 0, point); the count of points missing or unequal.
template <class F> int64_t LostSamples(int64_t pointsPerTrace, int32_t sweeps, F expected) {
  CloseFiles_FileIO(true);
  if (!OpenFiles_FileIO(true, false, 5, true)) return -1;
  BufferHandle heap = Create_Buffer("StreamBenchCheck", 2);
  int64_t lost = 0;
  int32_t found = 0;
  void* root = State_StimBase.CurrTree->DataRoot;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g)
    for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
      void* series = Get_Tree(Get_Tree(root, g), se);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w, ++found) {
        void* sweep = Get_Tree(series, w);
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          t->DataBuffer = nullptr;
          // Loaded in pieces: a trace of a long sweep does not fit one buffer.
          for (int64_t at = 0; at < t->DataPoints;) {
            const int32_t n = int32_t(std::min<int64_t>(t->DataPoints - at, 1000000));
            if (!LoadRawTrace_DataFile(sweep, t, heap, n, int32_t(at), true, false)) {
              lost += t->DataPoints - at;
              break;
            }
            const auto* f = static_cast<const float*>(t->DataBuffer);
            for (int32_t i = 0; i < t->LoadedPoints; ++i)
              lost += std::lround(f[i] * 3200) != expected(w - 1, r - 1, at + i);
            at += std::max(t->LoadedPoints, 1);
            DeallocateTrace_DataFile(t);
          }
          lost += std::max<int64_t>(0, pointsPerTrace - t->DataPoints);
        }
      }
    }
  Delete_Buffer(heap);
  lost += int64_t(std::max(0, sweeps - found)) * kChannels * pointsPerTrace;
  return lost;
}

// ---- gap-free ---------------------------------------------------------------------------------

// Levels in DAC units (3200 per volt): channel c of sweep w holds two halves, each sweep
// 16 units above the last, so that a sample read from a neighbouring sweep shows.
double GapFreeVolts(int32_t channel, int32_t half) {
  return half == 0 ? -1.0 + 0.1 * channel : 0.5 - 0.05 * channel;
}
constexpr double kGapFreeStep = 0.005;

int64_t gapFreeBytes = 0;

// With QM_BENCH_KEEP set to a folder, the first run's file set is copied there before it is
// removed, so that the stored results of two builds can be compared byte for byte.
void KeepFileSet(const std::string& stem) {
  const char* keep = std::getenv("QM_BENCH_KEEP");
  if (!keep || !*keep) return;
  for (const char* ext : {".dat", ".pul", ".pgf", ".mrk"}) {
    std::error_code ec;
    const std::filesystem::path from(stem + ext);
    std::filesystem::copy_file(from, std::filesystem::path(keep) / from.filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

void BM_GapFree_8x50kHz_10min(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) state.SkipWithError("no simulated ITC-1600");
  StimulationRecord* s = rig.Sequence("GapFree", {0.5, 0.5});
  for (int32_t c = 1; c <= kChannels; ++c)
    for (int32_t k = 1; k <= 2; ++k) {
      Rig::Segment(s, c, k)->Voltage = GapFreeVolts(c - 1, k - 1);
      Rig::Segment(s, c, k)->DeltaVIncrement = kGapFreeStep;
    }
  s->GapFreeMode = true;
  s->NumberSweeps = kSweeps;
  Rig::Refresh(s);
  int run = 0;
  int64_t lost = 0;
  double moved = 0;
  qm::bench::TimeRuns(state, "gapfree", [&] {
    const std::string path = Folder() + "/gapfree" + std::to_string(run++) + ".dat";
    Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
    if (!OpenFiles_FileIO(true, false, 2, true)) state.SkipWithError("no data file");
    if (!RecordSeries(s)) {
      std::string why = "a sweep failed:";
      for (const std::string& l : qm::ConsoleAlertLines()) why += " " + l;
      for (const std::string& l : qm::AlertsShown()) why += " " + l;
      why += std::string(" ") + ErrorText_ITCBase;
      state.SkipWithError(why.c_str());
    }
    CloseFiles_FileIO(true);
    // Stimulus into the temporary file, samples into it, samples into the data file.
    moved = double(qm::gapfree::DacSamplesWritten() + qm::gapfree::AdcSamplesWritten()) *
                kChannels + double(kSweeps) * kSweepPoints * kChannels;
  });
  gapFreeBytes = int64_t(moved) * 2;
  lost = LostSamples(kSweepPoints, kSweeps, [](int32_t w, int32_t c, int64_t i) {
    const double v = GapFreeVolts(c, i < kSweepPoints / 2 ? 0 : 1) + kGapFreeStep * w;
    return std::lround(v * 3200);
  });
  CloseFiles_FileIO(true);
  KeepFileSet(Folder() + "/gapfree0");
  for (int i = 0; i < run; ++i)
    DeleteAllFilesOfSet_FileIO(Folder() + "/gapfree" + std::to_string(i), true);
  state.counters["samples_per_s"] =
      moved / std::max(1e-9, qm::bench::SecondsPerRun()["gapfree"]);
  state.counters["lost_samples"] = double(lost);
}
BENCHMARK(BM_GapFree_8x50kHz_10min)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same bytes as the gap-free run moved to disk, in plain writes of a sweep's samples.
void RawWrite(benchmark::State& state, const std::string& key, int64_t bytes) {
  const std::string path = Folder() + "/plain.dat";
  std::vector<int16_t> data(kSweepPoints);
  for (int64_t i = 0; i < kSweepPoints; ++i) data[size_t(i)] = int16_t(i);
  qm::bench::TimeRuns(state, key, [&] {
    const int fd =
        pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate);
    for (int64_t left = bytes; left > 0;) {
      const int64_t n = std::min<int64_t>(left, kSweepPoints * 2);
      if (pf::WriteFile(fd, data.data(), size_t(n)) != ssize_t(n)) {
        state.SkipWithError("write failed");
        break;
      }
      left -= n;
    }
    pf::CloseFile(fd);
    pf::RemovePath(path);
  });
  state.counters["samples_per_s"] =
      double(bytes / 2) / std::max(1e-9, qm::bench::SecondsPerRun()[key]);
}

void BM_RawWrite_GapFreeBytes(benchmark::State& state) {
  RawWrite(state, "gapfree_raw", gapFreeBytes);
  qm::bench::ReportRatio(state, "gapfree", "gapfree_raw", "gapfree/raw");
}
BENCHMARK(BM_RawWrite_GapFreeBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- continuous ------------------------------------------------------------------------------

// One sweep of 10 minutes: 1 s at one level, then a continuous segment at another, each
// channel its own levels.
constexpr int64_t kContinuousPoints = 30000000;
constexpr int64_t kFirstPoints = 50000;
double ContinuousVolts(int32_t channel, int32_t segment) {
  return segment == 0 ? 0.2 + 0.1 * channel : -0.3 - 0.1 * channel;
}

int64_t continuousBytes = 0;

void BM_ContinuousToDisk(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) state.SkipWithError("no simulated ITC-1600");
  StimulationRecord* s = rig.Sequence("Continuous", {1.0, 599.0});
  for (int32_t c = 1; c <= kChannels; ++c) {
    Rig::Segment(s, c, 1)->Voltage = ContinuousVolts(c - 1, 0);
    Rig::Segment(s, c, 2)->Voltage = ContinuousVolts(c - 1, 1);
    Rig::Segment(s, c, 2)->Class = SegmentClass::Continuous;
  }
  Rig::Refresh(s);
  int run = 0;
  qm::bench::TimeRuns(state, "continuous", [&] {
    const std::string path = Folder() + "/continuous" + std::to_string(run++) + ".dat";
    Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
    if (!OpenFiles_FileIO(true, false, 2, true)) state.SkipWithError("no data file");
    if (!RecordSeries(s)) state.SkipWithError("the sweep failed");
    CloseFiles_FileIO(true);
  });
  const double moved = double(kContinuousPoints) * kChannels;
  continuousBytes = int64_t(moved) * 2;
  const int64_t lost = LostSamples(kContinuousPoints, 1, [](int32_t, int32_t c, int64_t i) {
    return std::lround(ContinuousVolts(c, i < kFirstPoints ? 0 : 1) * 3200);
  });
  CloseFiles_FileIO(true);
  for (int i = 0; i < run; ++i)
    DeleteAllFilesOfSet_FileIO(Folder() + "/continuous" + std::to_string(i), true);
  state.counters["samples_per_s"] =
      moved / std::max(1e-9, qm::bench::SecondsPerRun()["continuous"]);
  state.counters["lost_samples"] = double(lost);
}
BENCHMARK(BM_ContinuousToDisk)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RawWrite_ContinuousBytes(benchmark::State& state) {
  RawWrite(state, "continuous_raw", continuousBytes);
  qm::bench::ReportRatio(state, "continuous", "continuous_raw", "continuous/raw");
}
BENCHMARK(BM_RawWrite_ContinuousBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
