// Storing and reloading a data tree of 100 groups x 10 series x 100 sweeps x 4 traces
// (about 244 MB in the file) against one read() of the same number of bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Buffer.h"
#include "FileCalls.h"
#include "PulsedFile.h"
#include "TreeFiles.h"

namespace {

namespace pf = qm::platform;

std::string Folder() {
  static std::string folder;
  if (folder.empty()) {
    char pattern[] = "/tmp/qm-treebench-XXXXXX";
    if (mkdtemp(pattern)) folder = pattern;
  }
  return folder;
}

TreePtr Define(const char* name) {
  return Define_Tree(name, int(std::char_traits<char>::length(name)), 5, RamSizes_Pulsed, 5,
                     FileSizes_PulsedFile, 5, FileToRam_PulsedFile, RamToFile_PulsedFile,
                     RecordInit_PulsedFile);
}

TreePtr Build() {
  TreePtr tree = Define("PulsedBuf.OR");
  void* root = Create_Tree(tree, nullptr);
  for (int g = 0; g < 100; ++g) {
    void* group = Create_Tree(tree, root);
    for (int s = 0; s < 10; ++s) {
      void* series = Create_Tree(tree, group);
      for (int w = 0; w < 100; ++w) {
        void* sweep = Create_Tree(tree, series);
        for (int t = 0; t < 4; ++t) static_cast<TraceRecord*>(Create_Tree(tree, sweep))->TraceNumber = t + 1;
      }
    }
  }
  return tree;
}

double RawReadSeconds(const std::string& path, std::vector<char>& buffer) {
  int fd = pf::OpenFile(path, pf::kOpenRead);
  if (fd < 0) return 0;
  auto start = std::chrono::steady_clock::now();
  ssize_t n = pf::ReadFile(fd, buffer.data(), buffer.size());
  auto end = std::chrono::steady_clock::now();
  pf::CloseFile(fd);
  benchmark::DoNotOptimize(n);
  return std::chrono::duration<double>(end - start).count();
}

void BM_StoreReloadDataTree(benchmark::State& state) {
  InitModule_Buffer();
  InitModule_PulsedFile();
  TreePtr tree = Build();
  const std::string path = Folder() + "/bench.pul";
  double treeSeconds = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true) != 0)
      state.SkipWithError(Error_Tree);
    TreePtr loaded = Define("Loaded.OR");
    int32_t levels = 0, sizes[5];
    void* root = nullptr;
    if (Load_TreeFiles(path.c_str(), int(path.size()), nullptr, loaded, levels, sizes, 5, root) != 0)
      state.SkipWithError(Error_Tree);
    auto end = std::chrono::steady_clock::now();
    treeSeconds += std::chrono::duration<double>(end - start).count();
    bytes = tree->StoredLength;
    Shutdown_Tree(loaded);
  }
  std::vector<char> buffer(size_t(bytes > 0 ? bytes : 1));
  RawReadSeconds(path, buffer);  // warm the page cache as the tree load found it
  double raw = RawReadSeconds(path, buffer);
  double perIteration = treeSeconds / double(state.iterations());
  state.counters["bytes"] = double(bytes);
  state.counters["ratio_to_raw_read"] = raw > 0 ? perIteration / raw : 0;
  std::printf("store+reload %.3f s, one read() of %lld bytes %.4f s, ratio %.1f\n", perIteration,
              static_cast<long long>(bytes), raw, raw > 0 ? perIteration / raw : 0.0);
  Shutdown_Tree(tree);
  pf::RemovePath(path);
  InitModule_Buffer();
}
BENCHMARK(BM_StoreReloadDataTree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawRead_SameBytes(benchmark::State& state) {
  // 100 x (148 + 10 x (1732 + 100 x (356 + 4 x 516))) + 644 + 28 bytes, as the tree file.
  const int64_t bytes = 100LL * (148 + 10LL * (1732 + 100LL * (356 + 4 * 516))) + 644 + 28;
  const std::string path = Folder() + "/raw.bin";
  std::vector<char> buffer(size_t(bytes), 1);
  int fd = pf::OpenFile(path, pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate, 0600);
  if (fd < 0 || pf::WriteFile(fd, buffer.data(), buffer.size()) != ssize_t(bytes))
    state.SkipWithError("write");
  if (fd >= 0) pf::CloseFile(fd);
  for (auto _ : state) benchmark::DoNotOptimize(RawReadSeconds(path, buffer));
  pf::RemovePath(path);
}
BENCHMARK(BM_RawRead_SameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
