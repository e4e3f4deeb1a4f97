// Long recordings streamed to disk on the simulated ITC-1600 (two racks, manual clock), each
// against the durable limit in the same run and folder (DurableLimit.h: the same bytes and
// syncs in plain calls, plus the simulated board run alone with the same polling):
// - a gap-free series of 600 sweeps of 1 s, 8 DA looped straight to 8 AD at 50 kHz: the
//   stimulus goes into the temporary file, the samples back into it and from there into the
//   data file;
// - one continuous sweep of 10 minutes, 8 AD channels at 50 kHz, written to the data file
//   chunk by chunk while it runs.
// Each prints the samples lost (which must be 0) and, as a second line, the unsynced ratio
// against plain writes of the same bytes that never reach the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "DurableLimit.h"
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

// The interface's channels as the stream sets them up: DA 0-7, each looped to its AD input.
constexpr int16_t kDacs[kChannels] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int16_t kAdcs[kChannels] = {0, 1, 2, 3, 8, 9, 10, 11};

// Buffers of the board alone: per channel, stimulus words of the given levels (DAC units) and
// room for the samples read.
struct BoardBuffers {
  std::vector<std::vector<int16_t>> stimulus, samples;
  int16_t* dac[kChannels] = {};
  int16_t* adc[kChannels] = {};
  BoardBuffers(int64_t stimulusPoints, int64_t samplePoints, int64_t firstPoints,
               double (*volts)(int32_t channel, int32_t part)) {
    for (int32_t c = 0; c < kChannels; ++c) {
      std::vector<int16_t> words(static_cast<size_t>(stimulusPoints));
      for (int64_t i = 0; i < stimulusPoints; ++i)
        words[size_t(i)] = int16_t(std::lround(volts(c, i < firstPoints ? 0 : 1) * 3200));
      stimulus.push_back(std::move(words));
      samples.emplace_back(size_t(samplePoints));
    }
    for (int32_t c = 0; c < kChannels; ++c) {
      dac[c] = stimulus[size_t(c)].data();
      adc[c] = samples[size_t(c)].data();
    }
  }
};

// The gap-free series' board alone: the stream started with the same first block of stimulus
// on the same interface, and at each pass of the main loop as much stimulus appended as samples
// are available, and those samples read and dropped, until `total` samples per channel (the
// stimulus the series wrote) are read.
constexpr int32_t kStreamBlock = 65536;  // the stream's first block and largest step, per channel

bool GapFreeBoardAlone(int64_t total) {
  BoardBuffers b(kStreamBlock, kStreamBlock, kSweepPoints / 2,
                 [](int32_t c, int32_t half) { return GapFreeVolts(c, half); });
  double interval = kInterval;
  bool immediate = false;
  if (!StartStimAndSample_ITC(kChannels, kChannels, kStreamBlock, kStreamBlock, 1, kDacs, kAdcs,
                              interval, b.dac, b.adc, immediate, total <= kStreamBlock, 0))
    return false;
  int32_t available = 0;
  bool running = true, timeout = false;
  if (!AvailableStimAndSample_ITC(available, running, timeout)) return false;
  int64_t appended = std::min<int64_t>(total, kStreamBlock), read = 0;
  while (read < total) {
    Wait(kPass);
    if (!AvailableStimAndSample_ITC(available, running, timeout) || timeout) return false;
    const int32_t n = int32_t(std::min<int64_t>({available, total - read, kStreamBlock}));
    if (n <= 0) continue;
    const int32_t m = int32_t(std::min<int64_t>(n, total - appended));
    if (m > 0) {
      appended += m;
      if (!AppendToFIFO_ITC(kChannels, m, appended >= total, b.dac)) return false;
    }
    if (!ReadStimAndSample_ITC(kChannels, n, false, b.adc)) return false;
    benchmark::DoNotOptimize(b.samples[0].data());
    read += n;
  }
  Halt_ITC();
  return true;
}

// The gap-free series' durable writes: the samples file created, each sweep's 8 traces written
// in one call; the working file's bytes (the stimulus and the samples passing through it) in
// pieces of a channel's sweep, never synced, as the recording never syncs its working file; at
// the close the samples file synced and the trees stored whole (StoreTreeFiles).
bool GapFreeDurableWrites(const std::string& name, int64_t workingBytes,
                          const std::vector<qm::bench::TreeFile>& trees) {
  const std::vector<uint8_t>& bytes = qm::bench::PlainBytes();
  qm::bench::PlainFile samples(name + ".dat");
  if (!qm::bench::CreateSamplesFile(samples, Folder())) return false;
  qm::bench::PlainFile working(name + ".work");
  const int64_t sweepBytes = int64_t(kChannels) * kSweepPoints * 2;
  const int64_t workingPerSweep = workingBytes / kSweeps;
  for (int32_t w = 0; w < kSweeps && samples.Ok() && working.Ok(); ++w) {
    working.Write(bytes.data(), bytes.size(), workingPerSweep, kSweepPoints * 2);
    samples.Write(bytes.data(), bytes.size(), sweepBytes, sweepBytes);
  }
  working.Close();
  samples.Sync(true);
  samples.Close();
  return samples.Ok() && working.Ok() && qm::bench::StoreTreeFiles(Folder(), name, trees);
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
  for (auto _ : state) {
    const std::string stem = Folder() + "/gapfree" + std::to_string(run++);
    const std::string path = stem + ".dat";
    state.SetIterationTime(qm::bench::TimeRound("gapfree", [&] {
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
    }));
    // Stimulus into the working file, samples into it, samples into the data file.
    const int64_t stimulus = qm::gapfree::DacSamplesWritten();
    const int64_t working =
        (stimulus + qm::gapfree::AdcSamplesWritten()) * kChannels * 2;
    moved = double(working / 2) + double(kSweeps) * kSweepPoints * kChannels;
    const std::vector<qm::bench::TreeFile> trees = qm::bench::TreeFileSizes(stem);
    if (run == 1) {
      lost = LostSamples(kSweepPoints, kSweeps, [](int32_t w, int32_t c, int64_t i) {
        const double v = GapFreeVolts(c, i < kSweepPoints / 2 ? 0 : 1) + kGapFreeStep * w;
        return std::lround(v * 3200);
      });
      CloseFiles_FileIO(true);
      KeepFileSet(stem);
    }
    qm::bench::RemoveSetFiles(stem);
    bool written = false;
    qm::bench::TimeRound("gapfree_durable", [&] {
      written = GapFreeDurableWrites(Folder() + "/plain", working, trees);
    });
    if (!written) state.SkipWithError("a durable write failed");
    qm::bench::RemoveFiles(Folder(), "plain");
    bool polled = false;
    qm::bench::TimeRound("gapfree_board", [&] { polled = GapFreeBoardAlone(stimulus); });
    if (!polled) state.SkipWithError("the board alone failed");
  }
  gapFreeBytes = int64_t(moved) * 2;
  qm::bench::ReportDurableLimit(state, "gap-free, 8 x 50 kHz, 10 min", "gapfree",
                                "gapfree_durable", "gapfree_board", kSweeps * 1.0, lost);
  state.counters["samples_per_s"] =
      moved / std::max(1e-9, qm::bench::SecondsPerRun()["gapfree"]);
}
BENCHMARK(BM_GapFree_8x50kHz_10min)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The unsynced ratio: the same bytes as the gap-free run moved to disk, in plain writes of a
// sweep's samples, never synced.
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

void PrintUnsynced(benchmark::State& state, const char* what, const std::string& recording,
                   const std::string& plain) {
  auto& t = qm::bench::SecondsPerRun();
  if (!t.count(recording) || !t.count(plain) || t.at(plain) <= 0) return;
  state.counters["unsynced_ratio"] = t.at(recording) / t.at(plain);
  std::printf("%s, unsynced ratio (against plain writes of the same bytes, never synced): %.2f "
              "(%.0f ms vs %.0f ms)\n",
              what, t.at(recording) / t.at(plain), t.at(recording) * 1e3, t.at(plain) * 1e3);
}

void BM_RawWrite_GapFreeBytes(benchmark::State& state) {
  RawWrite(state, "gapfree_raw", gapFreeBytes);
  PrintUnsynced(state, "gap-free, 8 x 50 kHz, 10 min", "gapfree", "gapfree_raw");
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

// The continuous sweep's board alone: the sweep started with the same stimulus on the same
// interface, and at each pass of the main loop the samples available read and dropped, the
// last read halting the interface.
bool ContinuousBoardAlone() {
  constexpr int64_t kStimulus = kFirstPoints + 8;  // the first segment and the board's tail
  constexpr int32_t kAsked = 1999992;              // what the sweep's start asks of the interface
  constexpr int32_t kRoom = 65536;
  BoardBuffers b(kStimulus, kRoom, kFirstPoints,
                 [](int32_t c, int32_t part) { return ContinuousVolts(c, part); });
  double interval = kInterval;
  bool immediate = false;
  if (!StartStimAndSample_ITC(kChannels, kChannels, int32_t(kStimulus), kAsked, 1, kDacs, kAdcs,
                              interval, b.dac, b.adc, immediate, true, 0))
    return false;
  int64_t read = 0;
  while (read < kContinuousPoints) {
    Wait(kPass);
    int32_t available = 0;
    bool running = true, timeout = false;
    if (!AvailableStimAndSample_ITC(available, running, timeout) || timeout) return false;
    const int32_t n = int32_t(std::min<int64_t>({available, kContinuousPoints - read, kRoom}));
    if (n <= 0) continue;
    read += n;
    if (!ReadStimAndSample_ITC(kChannels, n, read >= kContinuousPoints, b.adc)) return false;
    benchmark::DoNotOptimize(b.samples[0].data());
  }
  return true;
}

// The continuous sweep's durable writes: the samples file created, each trace's samples written
// where the trace lies in the file, in pieces of 131,000 bytes taken from the traces in turn as
// the recording writes its chunks; at the close the samples file synced and the trees stored
// whole (StoreTreeFiles).
bool ContinuousDurableWrites(const std::string& name, const std::vector<qm::bench::TreeFile>& trees) {
  constexpr int64_t kPiece = 131000;
  const std::vector<uint8_t>& bytes = qm::bench::PlainBytes();
  qm::bench::PlainFile samples(name + ".dat");
  if (!qm::bench::CreateSamplesFile(samples, Folder())) return false;
  const int64_t traceBytes = kContinuousPoints * 2;
  for (int64_t at = 0; at < traceBytes && samples.Ok(); at += kPiece)
    for (int32_t c = 0; c < kChannels && samples.Ok(); ++c)
      samples.WriteAt(bytes.data(), std::min(kPiece, traceBytes - at), 256 + c * traceBytes + at);
  samples.Sync(true);
  samples.Close();
  return samples.Ok() && qm::bench::StoreTreeFiles(Folder(), name, trees);
}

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
  int64_t lost = 0;
  const double moved = double(kContinuousPoints) * kChannels;
  for (auto _ : state) {
    const std::string stem = Folder() + "/continuous" + std::to_string(run++);
    const std::string path = stem + ".dat";
    state.SetIterationTime(qm::bench::TimeRound("continuous", [&] {
      Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
      if (!OpenFiles_FileIO(true, false, 2, true)) state.SkipWithError("no data file");
      if (!RecordSeries(s)) state.SkipWithError("the sweep failed");
      CloseFiles_FileIO(true);
    }));
    const std::vector<qm::bench::TreeFile> trees = qm::bench::TreeFileSizes(stem);
    if (run == 1) {
      lost = LostSamples(kContinuousPoints, 1, [](int32_t, int32_t c, int64_t i) {
        return std::lround(ContinuousVolts(c, i < kFirstPoints ? 0 : 1) * 3200);
      });
      CloseFiles_FileIO(true);
    }
    qm::bench::RemoveSetFiles(stem);
    bool written = false;
    qm::bench::TimeRound("continuous_durable", [&] {
      written = ContinuousDurableWrites(Folder() + "/plain", trees);
    });
    if (!written) state.SkipWithError("a durable write failed");
    qm::bench::RemoveFiles(Folder(), "plain");
    bool polled = false;
    qm::bench::TimeRound("continuous_board", [&] { polled = ContinuousBoardAlone(); });
    if (!polled) state.SkipWithError("the board alone failed");
  }
  continuousBytes = int64_t(moved) * 2;
  qm::bench::ReportDurableLimit(state, "continuous, 8 x 50 kHz, 10 min", "continuous",
                                "continuous_durable", "continuous_board", 600.0, lost);
  state.counters["samples_per_s"] =
      moved / std::max(1e-9, qm::bench::SecondsPerRun()["continuous"]);
}
BENCHMARK(BM_ContinuousToDisk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_RawWrite_ContinuousBytes(benchmark::State& state) {
  RawWrite(state, "continuous_raw", continuousBytes);
  PrintUnsynced(state, "continuous, 8 x 50 kHz, 10 min", "continuous", "continuous_raw");
}
BENCHMARK(BM_RawWrite_ContinuousBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
