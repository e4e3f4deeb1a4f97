// Appending sweeps to a data file against the limit of this machine: plain write calls of the
// same bytes to a file in the same folder. 10,000 sweeps of 4 traces × 10,000 int16 samples
// (800 MB) per iteration; the samples are already in stored form, as acquisition hands them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "Pulsed.h"
#include "StimBase.h"
#include "TreeTools.h"

namespace {

constexpr int kSweeps = 10000;
constexpr int kTraces = 4;
constexpr int kPoints = 10000;

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_bench");
  return folder;
}

void BM_StoreSweeps(benchmark::State& state) {
  const std::string path = Folder() + "/sweeps.dat";
  std::vector<int16_t> scratch(16 * kPoints / 2);
  for (int i = 0; i < kPoints; ++i) scratch[size_t(i)] = int16_t(i);
  std::vector<float> samples(kPoints);
  StateRecord saved = State_StimBase;
  TreeHandle tree{};
  State_StimBase.CurrTree = &tree;
  State_StimBase.ScratchVector = scratch.data();
  State_StimBase.ScratchSize = int32_t(scratch.size() * 2);
  State_StimBase.MaxSamplePoints = kPoints;
  for (auto _ : state) {
    Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                 ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, tree.DataFile);
    DataFileHeader header{};
    WriteHeader_DataFile(header, tree.DataFile, true, false);
    tree.WritePosition = 256;
    tree.Writable = true;
    TraceRecord trace{};
    trace.DataFactor = 1;
    trace.DataBuffer = samples.data();
    trace.LoadedPoints = kPoints;
    for (int s = 0; s < kSweeps; ++s)
      for (int t = 0; t < kTraces; ++t)
        if (!StoreTrace_DataFile(&trace, false, false, false)) state.SkipWithError("store failed");
    Close_IOBytes(tree.DataFile);
    qm::platform::RemovePath(path);
  }
  State_StimBase = saved;
  state.SetBytesProcessed(int64_t(state.iterations()) * kSweeps * kTraces * kPoints * 2);
}
BENCHMARK(BM_StoreSweeps)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RawWrite_SameBytes(benchmark::State& state) {
  const std::string path = Folder() + "/plain.dat";
  std::vector<int16_t> data(kPoints);
  for (int i = 0; i < kPoints; ++i) data[size_t(i)] = int16_t(i);
  char header[256] = {};
  for (auto _ : state) {
    namespace pf = qm::platform;
    int fd =
        pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate);
    if (pf::WriteFile(fd, header, sizeof header) != 256) state.SkipWithError("write failed");
    for (int s = 0; s < kSweeps; ++s)
      for (int t = 0; t < kTraces; ++t)
        if (pf::WriteFile(fd, data.data(), kPoints * 2) != kPoints * 2)
          state.SkipWithError("write failed");
    pf::CloseFile(fd);
    pf::RemovePath(path);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSweeps * kTraces * kPoints * 2);
}
BENCHMARK(BM_RawWrite_SameBytes)->Unit(benchmark::kMillisecond)->Iterations(2);

// Acquired samples scaled to a sweep's REAL traces with their extremes, as a running sweep does
// it: a main-loop pass of 500 samples per trace at a time, 8 traces of 50,000 samples.
void BM_Int16ToRealRange_PassChunks(benchmark::State& state) {
  constexpr int32_t kTraceCount = 8, kTracePoints = 50000, kChunk = 500;
  std::vector<int16_t> words(size_t(kTraceCount) * kTracePoints);
  for (size_t i = 0; i < words.size(); ++i) words[i] = int16_t((i * 7919) % 65536 - 32768);
  std::vector<float> reals(words.size());
  int16_t low = 0, high = 0;
  for (auto _ : state) {
    for (int32_t at = 0; at < kTracePoints; at += kChunk)
      for (int32_t t = 0; t < kTraceCount; ++t) {
        const size_t first = size_t(t) * kTracePoints + size_t(at);
        Int16ToRealRange_DataFile(&words[first], &reals[first], kChunk, 1.0 / 3200, 0, low, high);
      }
    benchmark::DoNotOptimize(reals.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTraceCount * kTracePoints);
}
BENCHMARK(BM_Int16ToRealRange_PassChunks)->Unit(benchmark::kMicrosecond);

}  // namespace
