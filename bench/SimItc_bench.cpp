// The simulated ITC-18 as the acquisition layer drives it: an 8-slot sequence at the
// board's fastest slot (5 us, 200 kHz), stimulus written and samples read every 10 ms of
// simulated time, the model cell on with noise. Reports simulated seconds per wall second;
// the machine's limit beside it is moving the same samples with memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "ItcLibrary.h"
#include "SimClock.h"
#include "SimItcDevices.h"

using namespace qm::platform;

namespace {

constexpr int kSlots = 8;
constexpr double kSimSeconds = 10.0;
constexpr int64_t kSlotNs = 5000;
constexpr int64_t kPollNs = 10'000'000;

void BM_SimItc18_8Slots200kHz_10s(benchmark::State& state) {
  for (auto _ : state) {
    ResetSimItcDevices();
    ManualSimClock clock;
    SetSimItcClock(&clock);
    std::vector<char> rec(static_cast<size_t>(ITC18_GetStructureSize()));
    ITC18_Open(rec.data(), 0);
    ITC18_Initialize(rec.data(), 0);
    int32_t words[kSlots];
    for (int k = 0; k < kSlots; ++k) {
      words[k] = ((k * 128) & 0x780) | (((k % 4) * 2048) & 0x3800);
      if (k == kSlots - 1) words[k] |= 0xC000;
    }
    ITC18_InitializeAcquisition(rec.data());
    ITC18_SetSequence(rec.data(), kSlots, words);
    const int32_t perPoll = int32_t(kPollNs / kSlotNs);
    std::vector<int16_t> stim(size_t(4 * perPoll)), in(size_t(4 * perPoll));
    for (size_t i = 0; i < stim.size(); ++i) stim[i] = int16_t((i / 800) % 2 ? 320 : -320);
    ITC18_WriteFIFO(rec.data(), int32_t(stim.size()), stim.data());
    ITC18_SetSamplingInterval(rec.data(), 4, 0);
    ITC18_Start(rec.data(), 0, 1, 1, 1);
    const auto wall0 = std::chrono::steady_clock::now();
    int64_t moved = 0;
    for (int64_t t = 0; t < int64_t(kSimSeconds * 1e9); t += kPollNs) {
      clock.Advance(kPollNs);
      int32_t overflow = 0, n = 0;
      ITC18_GetFIFOOverflow(rec.data(), &overflow);
      ITC18_GetFIFOReadAvailable(rec.data(), &n);
      n -= 1;
      if (n > 0) {
        ITC18_ReadFIFO(rec.data(), n, in.data());
        ITC18_WriteFIFO(rec.data(), n, stim.data());
        moved += n;
      }
      if (overflow) state.SkipWithError("overflow");
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["sim_s_per_wall_s"] = kSimSeconds / wall;
    state.counters["samples_per_s"] = double(moved) / wall;
    benchmark::DoNotOptimize(in.data());
    ITC18_Stop(rec.data());
    ITC18_Close(rec.data());
    ResetSimItcDevices();
  }
}
BENCHMARK(BM_SimItc18_8Slots200kHz_10s)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same 2 million samples in and out of memory, in the same block sizes.
void BM_RawCopy_SameSamples(benchmark::State& state) {
  const size_t block = size_t(kPollNs / kSlotNs);
  std::vector<int16_t> a(block, 1), b(block), c(block);
  for (auto _ : state) {
    const auto wall0 = std::chrono::steady_clock::now();
    for (int64_t t = 0; t < int64_t(kSimSeconds * 1e9); t += kPollNs) {
      std::memcpy(b.data(), a.data(), block * 2);
      std::memcpy(c.data(), b.data(), block * 2);
      benchmark::ClobberMemory();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["sim_s_per_wall_s"] = kSimSeconds / wall;
  }
}
BENCHMARK(BM_RawCopy_SameSamples)->Unit(benchmark::kMillisecond);

}  // namespace
