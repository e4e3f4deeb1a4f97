// Storing and reloading a data tree of 100 groups x 10 series x 100 sweeps x 4 traces
// (about 244 MB in the file), each against the plain system call for the same bytes: the store
// against one write() of them to a new file in the same folder, forced to the disk as the store
// forces its file; the reload against one read() of them from the page cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "Buffer.h"
#include "FileCalls.h"
#include "OneScene.h"
#include "PulsedFile.h"
#include "TreeFiles.h"

namespace {

namespace pf = qm::platform;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm-treebench");
  return folder;
}

TreePtr Define(const char* name) {
  return Define_Tree(name, int(std::char_traits<char>::length(name)), 5, RamSizes_Pulsed, 5,
                     FileSizes_PulsedFile, 5, FileToRam_PulsedFile, RamToFile_PulsedFile,
                     RecordInit_PulsedFile);
}

// The tree, built once, and its file.
struct Fixture {
  TreePtr tree = nullptr;
  std::string path;
  std::vector<char> bytes;  // as many as the file holds

  Fixture() {
    qm::bench::EndScene();
    InitModule_Buffer();
    InitModule_PulsedFile();
    tree = Define("PulsedBuf.OR");
    void* root = Create_Tree(tree, nullptr);
    for (int g = 0; g < 100; ++g) {
      void* group = Create_Tree(tree, root);
      for (int s = 0; s < 10; ++s) {
        void* series = Create_Tree(tree, group);
        for (int w = 0; w < 100; ++w) {
          void* sweep = Create_Tree(tree, series);
          for (int t = 0; t < 4; ++t)
            static_cast<TraceRecord*>(Create_Tree(tree, sweep))->TraceNumber = t + 1;
        }
      }
    }
    path = Folder() + "/bench.pul";
    if (Store() > 0) bytes.assign(size_t(tree->StoredLength), 1);
  }

  // Seconds for one store, or -1.
  double Store() {
    const auto start = Clock::now();
    if (Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true) != 0) return -1;
    return Since(start);
  }

  // Seconds for one reload (the loaded tree is freed outside the time), or -1.
  double Reload() {
    TreePtr loaded = Define("Loaded.OR");
    int32_t levels = 0, sizes[5];
    void* root = nullptr;
    const auto start = Clock::now();
    const int32_t code =
        Load_TreeFiles(path.c_str(), int(path.size()), nullptr, loaded, levels, sizes, 5, root);
    const double seconds = Since(start);
    Shutdown_Tree(loaded);
    return code == 0 ? seconds : -1;
  }

  // One write() of the same bytes to a new file in the same folder, forced to the disk (or not).
  double RawWrite() { return Write(true); }
  double Write(bool sync) {
    const std::string raw = Folder() + "/raw.bin";
    const auto start = Clock::now();
    const int fd = pf::OpenFile(raw, pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate, 0600);
    if (fd < 0) return -1;
    const bool ok = pf::WriteFile(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                    (!sync || pf::SyncFile(fd));
    pf::CloseFile(fd);
    const double seconds = Since(start);
    pf::RemovePath(raw);
    return ok ? seconds : -1;
  }

  // One read() of the tree file's bytes, from the page cache as the reload finds them.
  double RawRead() {
    const int fd = pf::OpenFile(path, pf::kOpenRead);
    if (fd < 0) return -1;
    const auto start = Clock::now();
    const ssize_t n = pf::ReadFile(fd, bytes.data(), bytes.size());
    const double seconds = Since(start);
    pf::CloseFile(fd);
    return n == ssize_t(bytes.size()) ? seconds : -1;
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

template <double (Fixture::*Step)()>
void Timed(benchmark::State& state) {
  Fixture& f = Shared();
  if (f.bytes.empty()) {
    state.SkipWithError(Error_Tree);
    return;
  }
  for (auto _ : state) {
    const double seconds = (f.*Step)();
    if (seconds < 0) {
      state.SkipWithError("failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["bytes"] = double(f.bytes.size());
}

void BM_StoreDataTree(benchmark::State& state) { Timed<&Fixture::Store>(state); }
void BM_WriteSameBytesSynced(benchmark::State& state) { Timed<&Fixture::RawWrite>(state); }
void BM_ReloadDataTree(benchmark::State& state) { Timed<&Fixture::Reload>(state); }
void BM_ReadSameBytes(benchmark::State& state) { Timed<&Fixture::RawRead>(state); }
BENCHMARK(BM_StoreDataTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteSameBytesSynced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReloadDataTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The ratios, from alternating rounds in one run: the fastest round of each side counts, so a
// burst of load from other work on the machine does not land on one side only.
void BM_TreeFiles_Ratios(benchmark::State& state) {
  Fixture& f = Shared();
  double store = 1e30, write = 1e30, unsynced = 1e30, reload = 1e30, read = 1e30;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const double s = f.Store(), w = f.RawWrite(), u = f.Write(false), l = f.Reload(),
                   r = f.RawRead();
      if (s < 0 || w < 0 || u < 0 || l < 0 || r < 0) {
        state.SkipWithError("failed");
        return;
      }
      store = std::min(store, s);
      write = std::min(write, w);
      unsynced = std::min(unsynced, u);
      reload = std::min(reload, l);
      read = std::min(read, r);
    }
  }
  state.counters["ratio_store_to_write"] = store / write;
  state.counters["ratio_reload_to_read"] = reload / read;
  // The store forces its file to the disk (a saved file survives a power cut), so its yardstick
  // is a write forced to the disk as well; the write left in the page cache is shown beside it.
  std::printf("tree of %zu bytes: store %.3f s / write+sync %.3f s = %.2f (write alone %.3f s); "
              "reload %.4f s / read %.4f s = %.2f\n",
              f.bytes.size(), store, write, store / write, unsynced, reload, read, reload / read);
}
BENCHMARK(BM_TreeFiles_Ratios)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
