// Heap blocks through the buffer pool against the system's malloc/free: 1,000,000 blocks of
// mixed sizes (16 to 512 bytes) per iteration, allocated in batches of 1000 and freed in
// allocation order, as trees and line tables are built and dropped.
#include <benchmark/benchmark.h>

#include "Buffer.h"
#include "OneScene.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kBlocks = 1000000;
// Must divide kBlocks evenly: the loops step b by kBatch and read sizes[b + i], so a remainder
// would index past the end of the vector.
constexpr int kBatch = 1000;

// The fixed seed yields the same sequence on each call, so the benchmarks compare identical
// requests.
std::vector<int> Sizes() {
  std::vector<int> sizes(kBlocks);
  uint32_t x = 12345;
  for (int& s : sizes) {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The shift drops the low bits, which
    // repeat quickly in such a generator; % 497 leaves 0 to 496, hence sizes of 16 to 512.
    x = x * 1664525u + 1013904223u;
    s = 16 + int((x >> 8) % 497);
  }
  return sizes;
}


void BM_Malloc_SameBlocks(benchmark::State& state) {
  const std::vector<int> sizes = Sizes();
  std::vector<void*> live(kBatch);
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; b += kBatch) {
      for (int i = 0; i < kBatch; ++i) live[i] = std::malloc(std::size_t(sizes[b + i]));
      // Makes the pointers observable, so the compiler cannot drop the malloc/free pairs.
      benchmark::DoNotOptimize(live.data());
      for (int i = 0; i < kBatch; ++i) std::free(live[i]);
    }
  }
}
BENCHMARK(BM_Malloc_SameBlocks)->Unit(benchmark::kMillisecond);

void BM_PoolHeapBlocks(benchmark::State& state) {
  const std::vector<int> sizes = Sizes();
  std::vector<void*> live(kBatch);
  // A scene's destructor still uses its trees and modules, so it has to run before the pool is
  // initialised again.
  qm::bench::EndScene();
  InitModule_Buffer();
  BufferHandle heap = Create_Buffer("bench", 2);
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; b += kBatch) {
      for (int i = 0; i < kBatch; ++i) Allocate_Buffer(heap, sizes[b + i], live[i]);
      benchmark::DoNotOptimize(live.data());
      // Hands back the size given at allocation, found through the same index b + i.
      for (int i = 0; i < kBatch; ++i) Deallocate_Buffer(heap, sizes[b + i], live[i]);
    }
  }
  Shutdown_Buffer();
}
BENCHMARK(BM_PoolHeapBlocks)->Unit(benchmark::kMillisecond);

// Times one round of each outside the framework and prints pool time / malloc time.
void BM_PoolVsMalloc_Ratio(benchmark::State& state) {
  const std::vector<int> sizes = Sizes();
  std::vector<void*> live(kBatch);
  double pool = 0, sys = 0;
  qm::bench::EndScene();
  for (auto _ : state) {
    InitModule_Buffer();
    BufferHandle heap = Create_Buffer("bench", 2);
    auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; b += kBatch) {
      for (int i = 0; i < kBatch; ++i) Allocate_Buffer(heap, sizes[b + i], live[i]);
      benchmark::DoNotOptimize(live.data());
      for (int i = 0; i < kBatch; ++i) Deallocate_Buffer(heap, sizes[b + i], live[i]);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; b += kBatch) {
      for (int i = 0; i < kBatch; ++i) live[i] = std::malloc(std::size_t(sizes[b + i]));
      benchmark::DoNotOptimize(live.data());
      for (int i = 0; i < kBatch; ++i) std::free(live[i]);
    }
    auto t2 = std::chrono::steady_clock::now();
    // Only the two block loops are summed here; pool setup and shutdown fall outside t0 to t2,
    // though the framework's own time includes them.
    pool += std::chrono::duration<double>(t1 - t0).count();
    sys += std::chrono::duration<double>(t2 - t1).count();
    Shutdown_Buffer();
  }
  // A ratio of totals over all iterations: 0.03 s against 0.02 s gives 1.5, and below 1 the pool
  // is faster.
  state.counters["pool/malloc"] = pool / sys;
  std::printf("pool heap blocks / malloc-free: %.2f\n", pool / sys);
}
// With a fixed count the framework needs no trial runs to choose one, which would each print a
// ratio.
BENCHMARK(BM_PoolVsMalloc_Ratio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
