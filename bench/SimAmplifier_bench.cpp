// The simulated ITC-18 with the simulated amplifier on its lines: a 4-slot sequence at
// 100 kHz (the stimulus DAC and the amplifier's current monitor, voltage monitor and
// multiplexer inputs), stimulus written and samples read every 10 ms of simulated time.
// Reports simulated seconds per wall second; the same run without the amplifier beside it
// is the limit the amplifier's cost is measured against.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ItcLibrary.h"
#include "SimAmplifier.h"
#include "SimClock.h"
#include "SimItcDevices.h"

using namespace qm::platform;

namespace {

constexpr int kSlots = 4;
constexpr double kSimSeconds = 5.0;
constexpr int64_t kSlotNs = 10000;  // 8 ticks of 1.25 us
constexpr int64_t kPollNs = 10'000'000;

void Run(benchmark::State& state, bool amplifier) {
  for (auto _ : state) {
    ResetSimItcDevices();
    ManualSimClock clock;
    SetSimItcClock(&clock);
    SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
    c.Lines = amplifier ? std::make_shared<SimAmplifier>(SimAmplifierConfig{}) : nullptr;
    SetSimItcConfig(SimItcKind::Itc18, c);
    std::vector<char> rec(static_cast<size_t>(ITC18_GetStructureSize()));
    ITC18_Open(rec.data(), 0);
    ITC18_Initialize(rec.data(), 0);
    // DAC 3 in every slot; the physical inputs of the current monitor (3), voltage
    // monitor (6), multiplexer (7) and one more.
    static constexpr int kAdc[kSlots] = {3, 6, 7, 0};
    int32_t words[kSlots];
    for (int k = 0; k < kSlots; ++k) {
      words[k] = (kAdc[k] * 128) | (3 * 2048);
      if (k == kSlots - 1) words[k] |= 0xC000;
    }
    ITC18_InitializeAcquisition(rec.data());
    ITC18_SetSequence(rec.data(), kSlots, words);
    const int32_t perPoll = int32_t(kPollNs / kSlotNs);
    std::vector<int16_t> stim(size_t(4 * perPoll)), in(size_t(4 * perPoll));
    for (size_t i = 0; i < stim.size(); ++i) stim[i] = int16_t((i / 400) % 2 ? 320 : -320);
    ITC18_WriteFIFO(rec.data(), int32_t(stim.size()), stim.data());
    ITC18_SetSamplingInterval(rec.data(), 8, 0);
    ITC18_Start(rec.data(), 0, 1, 1, 1);
    const auto wall0 = std::chrono::steady_clock::now();
    for (int64_t t = 0; t < int64_t(kSimSeconds * 1e9); t += kPollNs) {
      clock.Advance(kPollNs);
      int32_t overflow = 0, n = 0;
      ITC18_GetFIFOOverflow(rec.data(), &overflow);
      ITC18_GetFIFOReadAvailable(rec.data(), &n);
      n -= 1;
      if (n > 0) {
        ITC18_ReadFIFO(rec.data(), n, in.data());
        ITC18_WriteFIFO(rec.data(), n, stim.data());
      }
      if (overflow) state.SkipWithError("overflow");
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["sim_s_per_wall_s"] = kSimSeconds / wall;
    benchmark::DoNotOptimize(in.data());
    ITC18_Stop(rec.data());
    ITC18_Close(rec.data());
  }
  ResetSimItcDevices();
}

void BM_SimItc18_Amplifier(benchmark::State& state) {
  Run(state, true);
}
BENCHMARK(BM_SimItc18_Amplifier)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SimItc18_NoAmplifier_SameRun(benchmark::State& state) {
  Run(state, false);
}
BENCHMARK(BM_SimItc18_NoAmplifier_SameRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
