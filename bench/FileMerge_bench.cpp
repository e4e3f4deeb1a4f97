// Merging a data file into the open one against the limit of this machine: plain reads and
// writes of the same bytes between two files in the same folder. The merged file holds
// 1,000 sweeps of 4 int16 traces × 10,000 samples (80 MB).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "Alert.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "FileMerge.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TreeTools.h"

namespace {

// Builds one closed data file as the merge source, merges it into a freshly made one-sweep set in
// each round, and copies the same number of bytes with plain calls for comparison. The data file
// code works on the globals State_StimBase and Settings_Setup, so Prepare has to reset them before
// a set is opened and sweeps are stored. The merge row leaves its mean seconds under "merge" and
// the copy row uses that entry for the ratio, so the merge row must run first, as the registration
// order has it.
constexpr int kSweeps = 1000;
constexpr int kTraces = 4;
constexpr int kPoints = 10000;
constexpr int64_t kBytes = int64_t(kSweeps) * kTraces * kPoints * 2;

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_merge_bench");
  return folder;
}

// The vector is static because State_StimBase keeps a raw pointer into it after Prepare has
// returned.
std::vector<uint8_t>& Scratch() {
  static std::vector<uint8_t> scratch;
  return scratch;
}

void Prepare() {
  qm::bench::StartDataFileModules();
  // This assignment wipes the whole record, so the fields below must be set after it. The scratch
  // area comes to 16 bytes per sample point, 160,000 in all.
  State_StimBase = {};
  State_StimBase.MaxSamplePoints = kPoints;
  Scratch().assign(16 * size_t(kPoints), 0);
  State_StimBase.ScratchVector = Scratch().data();
  State_StimBase.ScratchSize = int32_t(Scratch().size());
  State_StimBase.ShowAlerts = false;
  Settings_Setup.UseBundle = true;
  Settings_Setup.FileFlush = 0;
  Settings_Setup.NotebookAutoStore = false;
  Settings_Setup.SolBaseOn = false;
  Settings_Setup.AutoName = false;
  Clear_Strings(Settings_Setup.PgfFile);
}

bool OpenNew(const std::string& base) {
  // The last argument is the index of the last character, not the length: a base of 20 characters
  // passes 19.
  Assign_Strings(Settings_Setup.DataFile, base.c_str(), int(base.size()) - 1);
  return OpenFiles_FileIO(true, false, 2, true);
}

// Stores `sweeps` sweeps through the controller into the open set.
bool StoreSweeps(int sweeps) {
  TreeHandle& t = *State_StimBase.CurrTree;
  std::vector<float> samples(kPoints);
  for (int i = 0; i < kPoints; ++i) samples[size_t(i)] = float(i % 2000 - 1000);
  // Children count from 1, so the entry count itself picks the last group.
  auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
  SeriesRecord* series = nullptr;
  if (!AddSeries_TreeTools(t.DataTree, group, series, 0)) return false;
  for (int s = 0; s < sweeps; ++s) {
    SweepRecord* sweep = nullptr;
    if (!AddSweep_TreeTools(t.DataTree, series, sweep, 0)) return false;
    for (int k = 0; k < kTraces; ++k) {
      TraceRecord* trace = nullptr;
      if (!AddTrace_TreeTools(t.DataTree, sweep, trace, 0)) return false;
      trace->DataBuffer = samples.data();
      trace->DataPoints = trace->LoadedPoints = kPoints;
      trace->XInterval = 1e-4;
      if (!StoreTrace_DataFile(trace, false, false, true)) return false;
      // The trace only borrows the samples for the store. The pointer is taken back because the
      // vector dies when this function returns, while the record stays in the tree.
      trace->DataBuffer = nullptr;
      trace->LoadedPoints = 0;
    }
    AppendSweep_FileIO(group, series, sweep, false);
  }
  return true;
}

// The path is set only once the file is stored and closed, so a failed attempt returns an empty
// string and the next call tries again. A call that builds the file also resets the globals
// through Prepare, so it has to come before the caller opens a set of its own.
const std::string& MergedFile() {
  static std::string path;
  if (path.empty()) {
    Prepare();
    const std::string base = Folder() + "/merged";
    if (OpenNew(base) && StoreSweeps(kSweeps)) {
      CloseFiles_FileIO(true);
      path = base + ".dat";
    }
  }
  return path;
}

void BM_MergeSamples(benchmark::State& state) {
  const std::string merged = MergedFile();
  if (merged.empty()) {
    state.SkipWithError("merged file not made");
    return;
  }
  const std::string base = Folder() + "/open";
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Prepare();
    if (!OpenNew(base) || !StoreSweeps(1)) state.SkipWithError("open file not made");
    DoUpdate_FileIO();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!Merge_FileMerge(merged.c_str())) state.SkipWithError("merge failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    state.PauseTiming();
    CloseFiles_FileIO(false);
    // The next round must start from a set without the merged sweeps, so this round's files go,
    // outside the timed part.
    qm::bench::RemoveSetFiles(base);
    state.ResumeTiming();
  }
  qm::bench::SecondsPerRun()["merge"] = total / double(runs);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_MergeSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopySameBytes(benchmark::State& state) {
  namespace pf = qm::platform;
  const std::string source = MergedFile();
  const std::string target = Folder() + "/copy.dat";
  std::vector<char> piece(size_t(kPoints) * 2);
  qm::bench::TimeRuns(state, "copy", [&] {
    int in = pf::OpenFile(source, pf::kOpenRead);
    int out = pf::OpenFile(target, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate |
                                       pf::kOpenTruncate);
    // 80,000,000 bytes in pieces of 20,000 make 4,000 rounds with nothing left over, so a short
    // read or write counts as a failure.
    for (int64_t done = 0; done < kBytes; done += int64_t(piece.size())) {
      if (pf::ReadFile(in, piece.data(), piece.size()) != ssize_t(piece.size()) ||
          pf::WriteFile(out, piece.data(), piece.size()) != ssize_t(piece.size()))
        state.SkipWithError("copy failed");
    }
    pf::CloseFile(in);
    pf::CloseFile(out);
    pf::RemovePath(target);
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
  qm::bench::ReportRatio(state, "merge", "copy", "merge/copy");
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
