// The sweep road against the limits of this machine in the same run:
// - compressing 10 million INT16 samples by 4 in mean mode into REALs, against one INT16-to-REAL
//   scaling pass over the same samples;
// - recording 1,000 sweeps of 4 AD channels x 10,000 samples on the simulated ITC-18 (manual
//   clock) into a data file, against plain write calls of the same stored bytes (the samples
//   and the trees' records) in the same folder, both sides synced as "FileFlush" 2 asks (each
//   sweep on the disk before the next) and, as a second pair, neither side synced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "AmplTreeFile.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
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
#include "StimFile.h"
#include "StimRun.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorInt.h"
#include "VectorUt.h"

namespace {

constexpr int32_t kSamples = 10000000;

const std::vector<int16_t>& Samples() {
  static std::vector<int16_t> s;
  if (s.empty()) {
    s.resize(kSamples);
    for (int32_t i = 0; i < kSamples; ++i) s[size_t(i)] = int16_t((i * 37) % 20000 - 10000);
  }
  return s;
}

void BM_Compress_10M(benchmark::State& state) {
  const std::vector<int16_t>& in = Samples();
  std::vector<float> out(kSamples / 4);
  std::vector<float> scratch(kSamples);
  StateRecord saved = State_StimBase;
  State_StimBase.ScratchVector = scratch.data();
  State_StimBase.ScratchSize = int32_t(scratch.size() * 4);
  qm::bench::TimeRuns(state, "compress", [&] {
    Compress_VectorUt(in.data(), out.data(), kSamples, 4, 0, 1.0 / 3200, 0, 0, 0, false, false,
                      false);
    benchmark::DoNotOptimize(out.data());
  });
  State_StimBase = saved;
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_Compress_10M)->Unit(benchmark::kMillisecond);

void BM_PlainScale_SameSamples(benchmark::State& state) {
  const std::vector<int16_t>& in = Samples();
  std::vector<float> out(kSamples);
  qm::bench::TimeRuns(state, "scale", [&] {
    FloatAndScale_VectorInt(in.data(), out.data(), kSamples, 1.0 / 3200, 0);
    benchmark::DoNotOptimize(out.data());
  });
  qm::bench::ReportRatio(state, "compress", "scale", "compress/scale");
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_PlainScale_SameSamples)->Unit(benchmark::kMillisecond);

// ---- 1,000 sweeps through the sweep road -------------------------------------------------------

constexpr int32_t kSweeps = 1000;
constexpr int32_t kChannels = 4;
constexpr int32_t kPoints = 10000;

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_road");
  return folder;
}

double programTime = 1000.0;
qm::platform::ManualSimClock* boardClock = nullptr;
double Now() { return programTime; }
void Wait(double s) {
  if (s <= 0) return;
  programTime += s;
  boardClock->AdvanceSeconds(s);
}

// Records one series; FALSE when a step failed. Follows the protocol runner's calling order.
bool RecordSeries(StimulationRecord* s) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  InitAqDescr_StimRun();
  char label[32] = "";
  for (int32_t n = 1; n <= s->NumberSweeps; ++n) {
    if (!SetupSweep_StimRun(label, s, n < 2, n, true, false, false)) return false;
    double now = programTime;
    if (!StartSweep_StimRun(n < 2, now, 0)) return false;
    for (;;) {
      Wait(0.1);
      double resume = 0;
      bool running = true, busy = false;
      if (StillAcquiring_StimRun(resume, now, running)) continue;
      if (!ResumeMainOrLeak_StimRun(now, busy, false, n == s->NumberSweeps)) return false;
      if (busy) continue;
      break;
    }
    if (a.Sweep && a.Sweep->Pending) {
      a.Sweep->Pending = false;
      DisplaySweep_StimRun(n == s->NumberSweeps);
    }
  }
  bool repeat = false;
  return EndOfSeries_StimRun(repeat, false);
}

// Records the 1,000 sweeps `rounds` times with the "FileFlush" setting given, under `key`; the
// bytes of the tree files each sweep adds are kept for the plain writes.
int64_t treeBytesPerSweep = 0;

void RecordRounds(benchmark::State& state, int8_t flush, const std::string& key) {
  // The program records with its window system running; starting it (on the first wait
  // cursor) is no part of a series.
  qm::platform::EnsureRuntime();
  qm::bench::StartDataFileModules();
  InitModule_StimFile();
  InitModule_TraceBuffer();
  qm::platform::SetScriptedResponses(true);
  StateRecord saved = State_StimBase;
  State_StimBase = {};
  State_StimBase.MaxSamplePoints = 100000;
  State_StimBase.MaxStimPoints = 100000;
  State_StimBase.StimBufferCount = 4;
  std::vector<uint8_t> scratch(16 * 100000);
  State_StimBase.ScratchVector = scratch.data();
  State_StimBase.ScratchSize = int32_t(scratch.size());
  State_StimBase.ScratchHeap = Create_Buffer("RoadBench.OR", BufferOrganization(2));
  State_StimBase.ShowAlerts = false;
  State_StimBase.StoreData = true;
  Settings_Setup.UseBundle = false;
  // 2 (the default): each sweep's samples and trees reach the disk before the next sweep;
  // 0: samples are written as each sweep is stored, the trees when the file is closed.
  Settings_Setup.FileFlush = flush;
  Settings_Setup.NotebookAutoStore = false;
  Settings_Setup.SolBaseOn = false;
  Settings_Setup.AutoName = false;
  Settings_Setup.ADBoard = 1;
  Settings_Setup.ShownTraces = 32;
  for (int i = 0; i < kTraceSlots_Setup; ++i) {
    Settings_Setup.TcKind[i] = 0;
    Settings_Setup.TcEnumerator[i] = int16_t(i - 1);
  }
  for (auto& e : IO_Digitizer.Adc) e.Factor = 1.0;
  InitModule_StimRun();
  InitModule_ITCBase();
  InitModule_ITC();
  qm::platform::ManualSimClock clock;
  boardClock = &clock;
  clock.SetAutoStep(20000);
  qm::platform::ResetSimItcDevices();
  qm::platform::SetSimItcClock(&clock);
  qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
  c.ModelCellOn = false;
  qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
  if (!InitInterface_ITC(ITC18_ITCBase)) state.SkipWithError("no simulated ITC-18");
  qm::SweepRoad().Now = Now;
  qm::SweepRoad().Wait = Wait;

  TreePtr pool = Define_Tree("RoadBenchPool.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                             FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
  void* root = Create_Tree(pool, nullptr);
  FillDefaultRoot_PgfPool(root);
  StimulationRecord* s = GenDefStimulus_PgfPool(pool, root, "Bench");
  // Half-second sweeps: sweeps of a second or longer are read chunk by chunk by the continuous
  // acquisition, whose own benchmarks measure that path.
  s->SampleInterval = 5e-5;
  s->NumberSweeps = kSweeps;
  s->NumberLeaks = 0;
  s->SweepInterval = 0;
  s->Valid = true;
  auto* first = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  first->LeakStoreMode = 0;
  first->LeakOn = false;
  for (int k = 1; k <= 3; ++k)
    static_cast<StimSegmentRecord*>(Get_Tree(first, k))->Duration = k == 2 ? 0.25 : 0.125;
  for (int16_t ch = 1; ch < kChannels; ++ch) {
    auto* ad = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
    FillDefaultChannel_PgfPool(ad);
    ad->DacMode = 0;
    ad->AdcMode = 1;
    ad->AdcChannel = ch;
    ad->Write = true;
    ad->LinkChannel = 1;
    ad->LeakStoreMode = 0;
  }
  for (int32_t i = 1; i <= Entries_Tree(s); ++i)
    ComputeChannelIsFixed_CheckStim(s, static_cast<StimChannelRecord*>(Get_Tree(s, i)));

  int run = 0;
  qm::bench::TimeRuns(state, key, [&] {
    const std::string name = Folder() + "/road" + std::to_string(run++);
    const std::string path = name + ".dat";
    Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
    if (!OpenFiles_FileIO(true, false, 2, true)) state.SkipWithError("no data file");
    if (!RecordSeries(s)) state.SkipWithError("a sweep failed");
    CloseFiles_FileIO(true);
    // What the trees of the set hold beside the samples.
    int64_t trees = 0;
    for (const char* ext : {".pul", ".pgf", ".amp", ".sol", ".mrk"}) {
      qm::platform::PathInfo info;
      if (qm::platform::StatPath(name + ext, info)) trees += info.size;
    }
    treeBytesPerSweep = (trees + kSweeps - 1) / kSweeps;
  });
  for (int i = 0; i < run; ++i)
    DeleteAllFilesOfSet_FileIO(Folder() + "/road" + std::to_string(i), true);
  qm::ResetSweepRoad();
  clock.SetAutoStep(20000);
  Shutdown_ITC();
  qm::platform::ResetSimItcDevices();
  Shutdown_StimRun();
  Shutdown_TempBuffer();
  if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
  Shutdown_Tree(pool);
  State_StimBase = saved;
  state.SetBytesProcessed(int64_t(state.iterations()) * kSweeps * kChannels * kPoints * 2);
}

// The same samples and tree bytes written with plain write calls into two files in the same
// folder; with `sync`, each sweep's samples and then its tree bytes are forced to the disk, as
// the road must do with "FileFlush" 2 so that the trees never point at samples not on it.
void PlainWrites(benchmark::State& state, bool sync, const std::string& key) {
  const std::string samplesPath = Folder() + "/plain.dat", treePath = Folder() + "/plain.pul";
  std::vector<int16_t> data(kPoints);
  for (int i = 0; i < kPoints; ++i) data[size_t(i)] = int16_t(i);
  std::vector<uint8_t> tree(size_t(std::max<int64_t>(treeBytesPerSweep, 1)), 7);
  qm::bench::TimeRuns(state, key, [&] {
    namespace pf = qm::platform;
    const int mode = pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate;
    const int fd = pf::OpenFile(samplesPath, mode), td = pf::OpenFile(treePath, mode);
    for (int s = 0; s < kSweeps; ++s) {
      for (int t = 0; t < kChannels; ++t)
        if (pf::WriteFile(fd, data.data(), kPoints * 2) != kPoints * 2)
          state.SkipWithError("write failed");
      if (sync && !pf::SyncFile(fd, true)) state.SkipWithError("sync failed");
      if (pf::WriteFile(td, tree.data(), int64_t(tree.size())) != int64_t(tree.size()))
        state.SkipWithError("write failed");
      if (sync && !pf::SyncFile(td, true)) state.SkipWithError("sync failed");
    }
    pf::CloseFile(fd);
    pf::CloseFile(td);
    pf::RemovePath(samplesPath);
    pf::RemovePath(treePath);
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * kSweeps * kChannels * kPoints * 2);
}

void PrintRatio(const char* what, const std::string& road, const std::string& plain) {
  const auto& fast = qm::bench::FastestSecondsPerRun();
  if (fast.count(road) && fast.count(plain) && fast.at(plain) > 0)
    std::printf("%s: %.2f (%.0f ms vs %.0f ms, fastest rounds)\n", what,
                fast.at(road) / fast.at(plain), fast.at(road) * 1e3, fast.at(plain) * 1e3);
}

void BM_SweepRoad_1000Sweeps(benchmark::State& state) { RecordRounds(state, 2, "road"); }
BENCHMARK(BM_SweepRoad_1000Sweeps)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RawWrite_SweepRoadBytes(benchmark::State& state) {
  PlainWrites(state, true, "raw");
  qm::bench::ReportRatio(state, "road", "raw", "road/raw");
  PrintRatio("sweep road, FileFlush 2 / plain writes synced per sweep", "road", "raw");
}
BENCHMARK(BM_RawWrite_SweepRoadBytes)->Unit(benchmark::kMillisecond)->Iterations(2);

// Without any syncing on either side: what the road itself costs beside the writes.
void BM_SweepRoad_1000Sweeps_NoFlush(benchmark::State& state) {
  RecordRounds(state, 0, "road0");
}
BENCHMARK(BM_SweepRoad_1000Sweeps_NoFlush)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawWrite_SweepRoadBytes_NoSync(benchmark::State& state) {
  PlainWrites(state, false, "raw0");
  qm::bench::ReportRatio(state, "road0", "raw0", "road/raw");
  PrintRatio("sweep road, FileFlush 0 / plain writes, nothing synced", "road0", "raw0");
}
BENCHMARK(BM_RawWrite_SweepRoadBytes_NoSync)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
