// The sweep road against the limits of this machine in the same run:
// - compressing 10 million INT16 samples by 4 in mean mode into REALs, against one INT16-to-REAL
//   scaling pass over the same samples;
// - recording 1,000 sweeps of 4 AD channels x 10,000 samples on the simulated ITC-18 (manual
//   clock) into a data file with "FileFlush" 2, against the durable limit (DurableLimit.h): the
//   writes, syncs and renames the crash ordering needs, in plain calls, plus the simulated board
//   run alone; and, as a second pair, the unsynced ratio: the recording with "FileFlush" 0
//   against plain writes of the same bytes, neither side synced.
//
// What the crash ordering of "FileFlush" 2 needs of a sweep: a program killed at any point keeps
// every finished sweep, so the sweep's samples and its records are written before the next
// sweep starts; the sweep reaches the disk while the next one runs (its syncs never stand
// between two sweeps), the samples before the tree file, so that the tree file is never synced
// ahead of the samples it points at, and the tree file takes no new records while its sync runs.
// (On the manual clock the next sweep's start costs nothing, so both writes come before both
// syncs on both sides.) A store of all trees (the first sweep of a new file, and the close) puts
// them in place together (StoreTreeFiles).
//
// The limit makes its calls one after the other in one thread, as plain calls can: it is the
// sequential form of the order. The recording makes the same file calls in the same order for
// each sweep, but its two syncs are made by the data file's sync worker (a thread that lives
// from the series' first held sweep to its end; none is started per sweep), which takes them
// in turn, so that the program goes on while the disk works: the sync of a sweep's samples is
// handed over as soon as they are written, and runs while the records of the sweep are written
// and the next sweep is set up and started; the tree file's sync is handed over as the next
// sweep starts, after the samples' sync on the worker, and runs while that sweep is read out,
// converted and shown and its samples are written. Only the records wait: before the next
// sweep's records go to the tree file, the program waits for the tree file's sync (else the
// sync under way could take them to the disk ahead of their samples). The worker syncs
// duplicates of the files' descriptors (one duplicate and one close per file a sweep, made by
// the system directly, not counted among the file calls). A wait for the worker stays awake for
// up to 0.3 ms (yielding), which is where the recording's CPU beside the limit's goes.
//
// The calls of one sweep (sweeps 2 to 1,000; each round's file calls are printed beside the
// figures), the recording's beside the durable limit's:
//   samples, 80,000 bytes   a seek to the file's end (the write     one write
//                           position checked), one gathered write
//                           of the 4 traces
//   the samples' sync       handed to the worker (made there        (below)
//                           after the tree file's sync of the
//                           sweep before)
//   (the recording waits for the tree file's sync of the sweep before)
//   records, 2,420 bytes    a read of the series' child count (4    one write at the end
//                           bytes), one write at the tree file's
//                           end (the sweep's record and its 4
//                           traces', each with its child count)
//   the series' count       one write in place (4 bytes)            one write in place
//   (the next sweep starts)
//   the tree file's sync    handed to the worker (made there        fdatasync of the samples,
//                           once the samples' sync succeeded)       then of the tree file
//   on the worker           fdatasync of the data file, then of
//                           the tree file
// Once a round, on both sides: the first sweep's trees (3,292 + 4,972 + 28 bytes) and the
// close's (3,292 + 2,422,552 + 28) stored whole: each written in pieces of 64 KB into a file of
// its own and synced, renamed to its ready name (the data tree last), the folder synced, each
// renamed to its own name, the folder synced; the first sweep's samples are synced before its
// trees are put in place. The recording also syncs the new data file and its folder when it
// opens it (the limit syncs the folder), and asks the volume twice for what is left unsynced,
// which is nothing. The series' last sweep, which no sweep follows, is stored as the series
// ends, its samples synced before its records are written (the limit takes it as the others).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "DurableLimit.h"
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

// The sweep road's set-up: the program's modules, the simulated ITC-18 on a manual clock and a
// stimulus of 1,000 half-second sweeps, 4 AD channels (DA 0 driving AD 0).
struct Road {
  StateRecord saved;
  std::vector<uint8_t> scratch;
  qm::platform::ManualSimClock clock;
  TreePtr pool = nullptr;
  StimulationRecord* s = nullptr;
  bool ok = true;

  explicit Road(int8_t flush) {
    // The program records with its window system running; starting it (on the first wait
    // cursor) is no part of a series.
    qm::platform::EnsureRuntime();
    qm::bench::StartDataFileModules();
    InitModule_StimFile();
    InitModule_TraceBuffer();
    qm::platform::SetScriptedResponses(true);
    saved = State_StimBase;
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = 100000;
    State_StimBase.MaxStimPoints = 100000;
    State_StimBase.StimBufferCount = 4;
    scratch.assign(16 * 100000, 0);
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
    boardClock = &clock;
    clock.SetAutoStep(20000);
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    qm::platform::SimItcConfig c =
        qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    c.ModelCellOn = false;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
    ok = InitInterface_ITC(ITC18_ITCBase);
    qm::SweepRoad().Now = Now;
    qm::SweepRoad().Wait = Wait;

    pool = Define_Tree("RoadBenchPool.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    void* root = Create_Tree(pool, nullptr);
    FillDefaultRoot_PgfPool(root);
    s = GenDefStimulus_PgfPool(pool, root, "Bench");
    // Half-second sweeps: sweeps of a second or longer are read chunk by chunk by the
    // continuous acquisition, whose own benchmarks measure that path.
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
  }

  ~Road() {
    qm::ResetSweepRoad();
    clock.SetAutoStep(20000);
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    Shutdown_StimRun();
    Shutdown_TempBuffer();
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
    Shutdown_Tree(pool);
    State_StimBase = saved;
  }

  // Records the series into the file set `name` and closes it; FALSE when a step failed.
  bool Record(const std::string& name) {
    const std::string path = name + ".dat";
    Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
    if (!OpenFiles_FileIO(true, false, 2, true)) return false;
    const bool recorded = RecordSeries(s);
    CloseFiles_FileIO(true);
    return recorded;
  }

  // The samples missing from the file set `name` recorded before: points of traces stored
  // short and of sweeps not stored. `sweepRecords`: the bytes of one sweep's records in the
  // data tree file (the sweep's record and its traces', each with its count of children).
  int64_t Lost(const std::string& name, int64_t& sweepRecords) {
    const std::string path = name + ".dat";
    Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
    if (!OpenFiles_FileIO(true, false, 5, true)) return int64_t(kSweeps) * kChannels * kPoints;
    const int32_t* sizes = State_StimBase.CurrTree->DataTree->FileSizes;
    sweepRecords = int64_t(sizes[SweepLevel_Pulsed]) + 4 +
                   int64_t(kChannels) * (int64_t(sizes[TraceLevel_Pulsed]) + 4);
    int64_t stored = 0;
    void* root = State_StimBase.CurrTree->DataRoot;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
        void* series = Get_Tree(Get_Tree(root, g), se);
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          void* sweep = Get_Tree(series, w);
          for (int32_t r = 1; r <= Entries_Tree(sweep); ++r)
            stored += std::min<int64_t>(static_cast<TraceRecord*>(Get_Tree(sweep, r))->DataPoints,
                                        kPoints);
        }
      }
    CloseFiles_FileIO(true);
    return std::max<int64_t>(0, int64_t(kSweeps) * kChannels * kPoints - stored);
  }

  // The board alone: the same sweeps started on the same interface with the same stimulus and
  // polled at the same pace as the road polls them, each sweep's samples read and dropped.
  bool BoardAlone() {
    const int32_t points = kPoints + 8;  // the road's sweep: its points and the board's tail
    std::vector<int16_t> stimulus(size_t(points), 0);
    for (int32_t i = 0; i < points; ++i)
      stimulus[size_t(i)] = int16_t(i >= points / 4 && i < 3 * points / 4 ? -3200 : 0);
    std::vector<std::vector<int16_t>> samples(kChannels, std::vector<int16_t>(size_t(points)));
    int16_t* dacBuffers[1] = {stimulus.data()};
    int16_t* adcBuffers[kChannels] = {};
    for (int c = 0; c < kChannels; ++c) adcBuffers[c] = samples[size_t(c)].data();
    const int16_t dacs[1] = {0};
    const int16_t adcs[kChannels] = {0, 1, 2, 3};
    for (int32_t n = 0; n < kSweeps; ++n) {
      double interval = 5e-5;
      bool immediate = false;
      if (!StartStimAndSample_ITC(1, kChannels, points, points, 1, dacs, adcs, interval,
                                  dacBuffers, adcBuffers, immediate, true, 0))
        return false;
      for (;;) {
        Wait(0.1);
        int32_t available = 0;
        bool running = true, timeout = false;
        if (!AvailableStimAndSample_ITC(available, running, timeout) || timeout) return false;
        if (available >= kPoints) break;
      }
      if (!ReadStimAndSample_ITC(kChannels, kPoints, true, adcBuffers)) return false;
      benchmark::DoNotOptimize(samples[0].data());
    }
    return true;
  }
};

// The road's durable writes, what the crash ordering of "FileFlush" 2 needs (the top of the
// file): the samples file created; each sweep's traces written in one call; then the first
// sweep's samples synced and its trees stored whole (StoreTreeFiles), each later sweep's records
// appended to the tree file that takes them and the count of its parent written in place, then
// the samples and that file synced; at the close the trees stored whole once more. `firstTrees`
// and `trees`: the tree files after the first sweep and at the close; `treeBytesPerSweep`: one
// sweep's records.
bool RoadDurableWrites(const std::string& name, const std::vector<qm::bench::TreeFile>& firstTrees,
                       const std::vector<qm::bench::TreeFile>& trees, int64_t treeBytesPerSweep) {
  const std::vector<uint8_t>& bytes = qm::bench::PlainBytes();
  qm::bench::PlainFile samples(name + ".dat");
  if (!qm::bench::CreateSamplesFile(samples, Folder())) return false;
  qm::bench::PlainFile sweeps(name + ".sweeps");
  for (int32_t n = 0; n < kSweeps && samples.Ok() && sweeps.Ok(); ++n) {
    samples.Write(bytes.data(), bytes.size(), int64_t(kChannels) * kPoints * 2,
                  int64_t(kChannels) * kPoints * 2);
    if (n == 0) {
      samples.Sync(true);
      if (!qm::bench::StoreTreeFiles(Folder(), name, firstTrees)) return false;
    } else {
      sweeps.Write(bytes.data(), bytes.size(), treeBytesPerSweep, treeBytesPerSweep);
      sweeps.WriteAt(bytes.data(), 4, 0);
      samples.Sync(true);
      sweeps.Sync(true);
    }
  }
  sweeps.Close();
  samples.Close();
  return samples.Ok() && sweeps.Ok() && qm::bench::StoreTreeFiles(Folder(), name, trees);
}

// The rounds of the 1,000 sweeps with "FileFlush" 2, each followed by its durable writes and
// the board alone.
void BM_SweepRoad_1000Sweeps(benchmark::State& state) {
  Road road(2);
  if (!road.ok) state.SkipWithError("no simulated ITC-18");
  int run = 0;
  int64_t lost = 0;
  for (auto _ : state) {
    const std::string name = Folder() + "/road" + std::to_string(run++);
    bool recorded = false;
    state.SetIterationTime(qm::bench::TimeRound("road", [&] { recorded = road.Record(name); }));
    if (!recorded) state.SkipWithError("a sweep failed");
    const std::vector<qm::bench::TreeFile> trees = qm::bench::TreeFileSizes(name);
    int64_t perSweep = 1;
    lost = road.Lost(name, perSweep);
    // The data tree file grows by one sweep's records each sweep; the others hold the same
    // after the first sweep as at the close.
    std::vector<qm::bench::TreeFile> firstTrees = trees;
    for (qm::bench::TreeFile& tree : firstTrees)
      if (tree.extension == ".pul") tree.size -= (kSweeps - 1) * perSweep;
    qm::bench::RemoveSetFiles(name);
    const std::string plain = Folder() + "/plain";
    bool written = false;
    qm::bench::TimeRound("road_durable", [&] {
      written = RoadDurableWrites(plain, firstTrees, trees, perSweep);
    });
    if (!written) state.SkipWithError("a durable write failed");
    qm::bench::RemoveFiles(Folder(), "plain");
    bool polled = false;
    qm::bench::TimeRound("road_board", [&] { polled = road.BoardAlone(); });
    if (!polled) state.SkipWithError("the board alone failed");
  }
  qm::bench::ReportDurableLimit(state, "sweep road, 1,000 sweeps, FileFlush 2", "road",
                                "road_durable", "road_board", kSweeps * 0.5, lost, kSweeps);
  state.SetBytesProcessed(int64_t(state.iterations()) * kSweeps * kChannels * kPoints * 2);
}
BENCHMARK(BM_SweepRoad_1000Sweeps)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Records the 1,000 sweeps `rounds` times with "FileFlush" 0, under `key`, nothing synced
// before the close.
void RecordRounds(benchmark::State& state, const std::string& key) {
  Road road(0);
  if (!road.ok) state.SkipWithError("no simulated ITC-18");
  int run = 0;
  qm::bench::TimeRuns(state, key, [&] {
    const std::string name = Folder() + "/road" + std::to_string(run++);
    if (!road.Record(name)) state.SkipWithError("a sweep failed");
    qm::bench::RemoveSetFiles(name);
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * kSweeps * kChannels * kPoints * 2);
}

// The same samples and tree bytes written with plain write calls into two files in the same
// folder, nothing synced.
void PlainWrites(benchmark::State& state, const std::string& key) {
  const std::string samplesPath = Folder() + "/plain.dat", treePath = Folder() + "/plain.pul";
  std::vector<int16_t> data(kPoints);
  for (int i = 0; i < kPoints; ++i) data[size_t(i)] = int16_t(i);
  std::vector<uint8_t> tree(2420, 7);
  qm::bench::TimeRuns(state, key, [&] {
    namespace pf = qm::platform;
    const int mode = pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate;
    const int fd = pf::OpenFile(samplesPath, mode), td = pf::OpenFile(treePath, mode);
    for (int s = 0; s < kSweeps; ++s) {
      for (int t = 0; t < kChannels; ++t)
        if (pf::WriteFile(fd, data.data(), kPoints * 2) != kPoints * 2)
          state.SkipWithError("write failed");
      if (pf::WriteFile(td, tree.data(), int64_t(tree.size())) != int64_t(tree.size()))
        state.SkipWithError("write failed");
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

// Without any syncing on either side (the unsynced ratio): what the road costs beside writes
// that never reach the disk.
void BM_SweepRoad_1000Sweeps_NoFlush(benchmark::State& state) { RecordRounds(state, "road0"); }
BENCHMARK(BM_SweepRoad_1000Sweeps_NoFlush)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawWrite_SweepRoadBytes_NoSync(benchmark::State& state) {
  PlainWrites(state, "raw0");
  qm::bench::ReportRatio(state, "road0", "raw0", "unsynced_ratio");
  PrintRatio("sweep road, unsynced ratio (FileFlush 0 against plain writes, nothing synced)",
             "road0", "raw0");
}
BENCHMARK(BM_RawWrite_SweepRoadBytes_NoSync)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
