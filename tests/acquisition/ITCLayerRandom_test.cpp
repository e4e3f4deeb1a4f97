// The AD/DA layer driven through its own calls on every simulated ITC board, with channel sets,
// orders, intervals and block sizes drawn from a table of seeds, against a small model of what
// a board with its outputs looped straight to its inputs plays and samples: each input reads
// the word its output last put out, a slot earlier in the frame (ITC-16/18) or at an earlier
// moment of the frame (ITC-1600 racks) belonging to the same sample, a later one to the sample
// before; before the run an output holds the value last set.
#include "ITC.h"
#include "ITCBase.h"
#include "DefaultFolder.h"
#include "SimItcDevices.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using qm::platform::SimItcKind;

struct Board {
  const char* Name;
  BoardType Kind;
  SimItcKind Sim;
  int32_t Racks;
};
const Board kBoards[] = {{"ITC-16", ITC16_ITCBase, SimItcKind::Itc16, 1},
                         {"ITC-18", ITC18_ITCBase, SimItcKind::Itc18, 1},
                         {"rack", ITC1600_ITCBase, SimItcKind::Itc1600, 1},
                         {"two racks", ITC1600_ITCBase, SimItcKind::Itc1600, 2}};

// The output an input reads, or an output writes: analog outputs by number, the digital
// ports by the board's own port (100 and up).
int32_t DacTarget(const Board& b, int32_t code) {
  if (code < 8) return code;
  if (b.Kind != ITC1600_ITCBase) return code == 9 && b.Kind == ITC18_ITCBase ? 101 : 100;
  switch (code) {
    case 8: return 110;   // user port, rack 1
    case 9: return 109;   // amplifier port, rack 1
    case 11: return 113;  // user port, rack 2
    default: return 112;  // amplifier port, rack 2
  }
}
int32_t AdcTarget(const Board& b, int32_t code) {
  if (code < 16) return b.Kind == ITC1600_ITCBase ? code / 8 * 4 + code % 4 : code % 4;
  if (b.Kind != ITC1600_ITCBase) return 100;
  switch (code) {
    case 16: return 110;
    case 17: return 109;
    case 19: return 113;
    default: return 112;
  }
}
std::vector<int16_t> DacPool(const Board& b) {
  if (b.Kind == ITC16_ITCBase) return {0, 1, 2, 3, 8};
  if (b.Kind == ITC18_ITCBase) return {0, 1, 2, 3, 8, 9};
  if (b.Racks == 1) return {0, 1, 2, 3, 8, 9};
  return {0, 1, 2, 3, 8, 9, 4, 5, 6, 7, 11, 12};
}
std::vector<int16_t> AdcPool(const Board& b) {
  std::vector<int16_t> p = {0, 1, 2, 3, 4, 5, 6, 7, 16};
  if (b.Kind != ITC1600_ITCBase) return p;
  p.push_back(17);
  if (b.Racks == 2)
    for (int16_t c : {8, 9, 10, 11, 12, 13, 14, 15, 19, 20}) p.push_back(c);
  return p;
}

// One run's channels, stimulus and what the board was told of their timing.
struct Layout {
  std::vector<int16_t> dacs, adcs;
  std::vector<std::vector<int16_t>> stim, back;
  int32_t stimPoints = 0;  // stimulus points per channel given over the whole run
  int32_t compression = 1;
  bool singleScan = false;
  std::vector<double> dacOffsets, adcOffsets;  // s, ITC-1600
};

class ITCLayerRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ITCBase();
    InitModule_ITC();
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock_);
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    clock_.SetAutoStep(20000);
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
  }

  // Opens the board; `fifo` is the FIFO length asked for (0: the kind's own), `itc18` the
  // ITC-18's own FIFO (0: its default). deviceFifo_ is what the board's FIFOs hold (per
  // channel on a rack).
  bool Open(const Board& b, int32_t fifo, bool timer, int32_t itc18 = 0) {
    for (auto kind : {SimItcKind::Itc16, SimItcKind::Itc18, SimItcKind::Itc1600}) {
      qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(kind);
      c.ModelCellOn = false;
      c.Racks = b.Racks;
      c.SlaveSerial = b.Racks > 1 ? ((840 << 16) | 2) : -1;
      if (kind == SimItcKind::Itc18) c.FifoSamples = itc18;
      qm::platform::SetSimItcConfig(kind, c);
    }
    deviceFifo_ = b.Kind == ITC16_ITCBase   ? 16383
                  : b.Kind == ITC18_ITCBase ? (itc18 > 0 ? itc18 : 262144)
                  : fifo > 0                ? (fifo + 1023) / 1024 * 1024 * 2
                                            : 1048576;
    if (timer)
      std::remove(dir_.file("ITCAllowTimerTask.Off").c_str());
    else
      qm::test::WriteFileBytes(dir_.file("ITCAllowTimerTask.Off"), "\n");
    SetFIFOLength_ITC(fifo);
    clock_.SetAutoStep(20000);
    const bool ok = InitInterface_ITC(b.Kind);
    // The ITC-18 keeps its input ranges from one opening to the next.
    std::fill(std::begin(ranges_), std::end(ranges_), 0);
    for (int32_t a = 0; a < 8 && ok && b.Kind == ITC18_ITCBase; ++a) SetInputRange_ITC(a, 0);
    qm::ConsoleAlertLines().clear();
    return ok;
  }

  // Every output to a known value, as the model holds it.
  void SetHeld(const Board& b, std::mt19937& rng) {
    clock_.SetAutoStep(20000);
    std::fill(std::begin(held_), std::end(held_), kUnset);
    for (int16_t code : DacPool(b)) {
      const int16_t v = int16_t(std::uniform_int_distribution<int>(-30000, 30000)(rng));
      if (code < 8 && v % 3 == 0) {
        // In volts: the units are the ones the conversion gives.
        double volts = v / 3200.0 + 1e-5;
        SetDacReal_ITC(code, volts);
        held_[DacTarget(b, code)] = int16_t(VoltsToDacUnits_ITC(code, volts));
      } else {
        SetDac_ITC(code, v);
        held_[DacTarget(b, code)] = v;
      }
    }
    // Single readings give what the outputs hold, and so does a reading of all inputs.
    for (int16_t code : AdcPool(b)) {
      const int32_t target = AdcTarget(b, code);
      if (held_[target] == kUnset) continue;
      const int32_t got = code < 16 ? ReadAdc_ITC(code) : ReadDigital_ITC(code);
      EXPECT_EQ(int16_t(got), held_[target]) << "single reading of input " << code;
    }
    double volts[22] = {};
    uint16_t words[2] = {};
    ASSERT_TRUE(ReadAll_ITC(volts, 21, words, 1e-5)) << ErrorText_ITCBase;
    for (int32_t i = 0; i < NumberAdcChannels_ITCBase; ++i)
      EXPECT_NEAR(volts[i], held_[AdcTarget(b, i)] / 3200.0, 1e-9) << "input " << i << " of all";
    EXPECT_EQ(int16_t(words[0]), held_[AdcTarget(b, 16)]);
  }

  // What input `j` of the run gives as its sample `f`.
  int16_t Expected(const Board& b, const Layout& r, size_t j, int64_t f) {
    const int32_t target = AdcTarget(b, r.adcs[j]);
    const int64_t h = f * r.compression;  // the hardware sample taken
    int64_t word = -1;                    // the hardware output sample it reads
    int32_t buffer = -1;
    const int32_t nDac = int32_t(r.dacs.size());
    if (b.Kind != ITC1600_ITCBase) {
      // The sequence: as many slots as the layout asks for, the extra ones repeating the
      // first output; each slot updates its output, then converts its input.
      const int32_t slots = PhysicalChannels_ITC(nDac, int32_t(r.adcs.size()));
      auto dacAt = [&](int32_t k) { return k < nDac ? k : 0; };
      for (int32_t k = int32_t(j); k >= 0 && buffer < 0 && nDac > 0; --k)
        if (DacTarget(b, r.dacs[size_t(dacAt(k))]) == target) buffer = dacAt(k), word = h;
      for (int32_t k = slots - 1; k > int32_t(j) && buffer < 0 && nDac > 0; --k)
        if (DacTarget(b, r.dacs[size_t(dacAt(k))]) == target) buffer = dacAt(k), word = h - 1;
    } else {
      for (int32_t i = 0; i < nDac && buffer < 0; ++i)
        if (DacTarget(b, r.dacs[size_t(i)]) == target) {
          buffer = i;
          word = r.singleScan || r.dacOffsets[size_t(i)] <= r.adcOffsets[j] + 1e-9 ? h : h - 1;
        }
    }
    int16_t v = held_[target];
    if (buffer >= 0 && word >= 0)
      v = r.stim[size_t(buffer)][size_t(std::min<int64_t>(word / r.compression, r.stimPoints - 1))];
    // An ITC-18 input at a higher range gives the word times its factor, clipped.
    const int32_t code = r.adcs[j];
    if (b.Kind == ITC18_ITCBase && code < 8 && ranges_[code] > 0) {
      static const int factors[4] = {1, 2, 5, 10};
      return int16_t(std::clamp(int32_t(v) * factors[ranges_[code]], -32768, 32767));
    }
    return v;
  }

  // Compares every sample read with the model; the first few mismatches are named.
  void Check(const Board& b, const Layout& r, int32_t points) {
    for (size_t j = 0; j < r.adcs.size(); ++j) {
      int wrong = 0;
      for (int32_t f = 0; f < points; ++f) {
        const int16_t want = Expected(b, r, j, f);
        if (r.back[j][size_t(f)] != want && ++wrong <= 3)
          ADD_FAILURE() << "input " << r.adcs[j] << " (entry " << j << ") sample " << f << ": "
                        << r.back[j][size_t(f)] << " for " << want;
      }
      EXPECT_EQ(wrong, 0) << "input " << r.adcs[j];
    }
  }

  static std::string Describe(const Layout& r) {
    std::string s = "DA";
    for (int16_t d : r.dacs) s += " " + std::to_string(d);
    s += " AD";
    for (int16_t a : r.adcs) s += " " + std::to_string(a);
    return s;
  }

  // Random distinct channels in random order.
  static std::vector<int16_t> Pick(std::vector<int16_t> pool, size_t n, std::mt19937& rng) {
    std::shuffle(pool.begin(), pool.end(), rng);
    pool.resize(std::min(n, pool.size()));
    return pool;
  }

  void Prepare(Layout& r, int32_t stimPoints, int32_t samplePoints, std::mt19937& rng,
               bool digitalWords) {
    r.stimPoints = stimPoints;
    r.stim.assign(r.dacs.size(), {});
    for (size_t i = 0; i < r.dacs.size(); ++i) {
      r.stim[i].resize(size_t(std::max(stimPoints, 1)));
      for (auto& v : r.stim[i])
        v = int16_t(std::uniform_int_distribution<int>(digitalWords ? -32768 : -30000, 30000)(rng));
    }
    r.back.assign(r.adcs.size(), std::vector<int16_t>(size_t(samplePoints), 0x5A5A));
  }

  void Offsets(Layout& r, double interval) {
    r.dacOffsets.assign(r.dacs.size() + 1, 0.0);
    r.adcOffsets.assign(r.adcs.size() + 1, 0.0);
    ASSERT_TRUE(GetOffsets_ITC(0, int32_t(r.dacs.size()), int32_t(r.adcs.size()), r.dacs.data(),
                               r.adcs.data(), interval, r.dacOffsets.data(),
                               r.adcOffsets.data()));
  }

  static std::vector<int16_t*> Pointers(std::vector<std::vector<int16_t>>& v, int64_t at) {
    std::vector<int16_t*> p(v.size() + 1, nullptr);
    for (size_t i = 0; i < v.size(); ++i) p[i] = v[i].data() + at;
    return p;
  }

  qm::test::DefaultFolder dir_;
  qm::platform::ManualSimClock clock_;
  static constexpr int16_t kUnset = -32768;
  int16_t held_[128] = {};
  int32_t deviceFifo_ = 0;
  int32_t ranges_[8] = {};  // ITC-18 input ranges
};

// ---- one blocking run: all stimulus given at the start, every sample read at once ----------

TEST_F(ITCLayerRandom, BlockingRunsReturnWhatTheOutputsPlayed) {
  for (uint32_t seed = 1; seed <= 64; ++seed) {
    std::mt19937 rng(seed);
    const Board& b = kBoards[seed % 4];
    SCOPED_TRACE(testing::Message() << "seed " << seed << " " << b.Name);
    const int32_t fifo = b.Kind == ITC1600_ITCBase ? 200000 : 0;
    // Without the timer task a blocking run must fit the FIFO; with it, it need not.
    const bool timer = seed % 3 == 0 && b.Kind != ITC1600_ITCBase;
    ASSERT_TRUE(Open(b, fifo, timer)) << ErrorText_ITCBase;
    SetHeld(b, rng);
    Layout r;
    const auto dacPool = DacPool(b), adcPool = AdcPool(b);
    r.dacs = Pick(dacPool, std::uniform_int_distribution<size_t>(0, 4)(rng), rng);
    r.adcs = Pick(adcPool, std::uniform_int_distribution<size_t>(1, 8)(rng), rng);
    if (b.Kind != ITC1600_ITCBase && rng() % 4 == 0) {
      // More inputs than outputs can be listed, some of them twice: frames of up to 22 slots.
      r.adcs.resize(std::uniform_int_distribution<size_t>(9, 22)(rng));
      for (int16_t& a : r.adcs) a = adcPool[rng() % adcPool.size()];
    }
    // A rack samples an input listed again at the end of the list once, for both entries.
    const size_t repeats = b.Kind == ITC1600_ITCBase && rng() % 4 == 0 ? 1 + rng() % 2 : 0;
    for (size_t k = 0; k < repeats; ++k) r.adcs.push_back(r.adcs[0]);
    if (b.Kind == ITC18_ITCBase && seed % 8 == 1) {
      // Input ranges: the words come back scaled by the range's factor, and so do the units
      // per volt.
      for (int32_t a = 0; a < 8; ++a) {
        ranges_[a] = std::uniform_int_distribution<int>(0, 3)(rng);
        ASSERT_EQ(SetInputRange_ITC(a, ranges_[a]), ranges_[a]);
        EXPECT_EQ(AdcUnitsPerVolt_ITCBase[a], 3200.0 * (ranges_[a] == 0 ? 1 : ranges_[a] == 1 ? 2 : ranges_[a] == 2 ? 5 : 10));
      }
    }
    const int32_t slots = PhysicalChannels_ITC(int32_t(r.dacs.size()), int32_t(r.adcs.size()));
    // Intervals at the fast end, a few ticks above it, and slow ones that need compression.
    double interval;
    const int shape = std::uniform_int_distribution<int>(0, 3)(rng);
    if (shape == 0)
      interval = 1e-6;
    else if (shape == 3)
      interval = 0.05 * slots * std::uniform_int_distribution<int>(2, 3)(rng);
    else
      interval = slots * (5e-6 + SecPerTick_ITCBase * std::uniform_int_distribution<int>(0, 40)(rng));
    int32_t most = shape == 3 ? 40 : timer ? 30000 : 3000;
    if (!timer) most = std::min(most, (FIFOLength_ITCBase - 40) / slots);
    const int32_t points = std::uniform_int_distribution<int32_t>(1, most)(rng);
    const int32_t stimPoints =
        r.dacs.empty() ? 0 : std::uniform_int_distribution<int32_t>(1, points)(rng);
    Prepare(r, stimPoints, points, rng, true);
    SCOPED_TRACE(Describe(r) + " points " + std::to_string(points) + " stimulus " +
                 std::to_string(stimPoints) + " interval " + std::to_string(interval));
    double asked = interval;
    double slotInterval = 0;
    // (The run's interval is that of the inputs it samples: the repeated ones left out.)
    ASSERT_TRUE(GetIntervalAndCompression_ITC(0, int32_t(r.dacs.size()),
                                              int32_t(r.adcs.size() - repeats),
                                              r.dacs.data(), r.adcs.data(), asked, slotInterval,
                                              r.compression));
    if (b.Kind == ITC1600_ITCBase) Offsets(r, interval);
    for (size_t k = 0; k < repeats; ++k) r.adcOffsets[r.adcs.size() - 1 - k] = r.adcOffsets[0];
    auto dacBufs = Pointers(r.stim, 0), adcBufs = Pointers(r.back, 0);
    const StartFlags flags = r.dacs.empty() ? 0 : 1;
    // Each reading of the clock moves it: a slow run's slots pass in a few readings each.
    clock_.SetAutoStep(std::uniform_int_distribution<int64_t>(
        1000, std::max<int64_t>(200000, int64_t(asked / r.compression * 1.25e8)))(rng));
    if (b.Kind != ITC1600_ITCBase) {
      double got = interval;
      ASSERT_TRUE(PolyStimAndSample_ITC(int32_t(r.dacs.size()), int32_t(r.adcs.size()),
                                        stimPoints, points, flags, r.dacs.data(), r.adcs.data(),
                                        got, dacBufs.data(), adcBufs.data()))
          << ErrorText_ITCBase;
      EXPECT_DOUBLE_EQ(got, asked);
    } else {
      // Through the start, to learn whether the rack made it a single scan.
      bool immediate = true;
      double got = interval;
      ASSERT_TRUE(StartStimAndSample_ITC(int32_t(r.dacs.size()), int32_t(r.adcs.size()),
                                         stimPoints, points, flags, r.dacs.data(), r.adcs.data(),
                                         got, dacBufs.data(), adcBufs.data(), immediate, true, 0))
          << ErrorText_ITCBase;
      EXPECT_DOUBLE_EQ(got, asked);
      r.singleScan = immediate;
      if (immediate) Halt_ITC();  // as the blocking call does: the samples are in
      if (!immediate) {
        bool running = true, timeout = false;
        int32_t available = 0;
        for (int i = 0; i < 10000000 && available < points; ++i) {
          ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout)) << ErrorText_ITCBase;
          ASSERT_TRUE(running || available >= points);
        }
        ASSERT_TRUE(ReadStimAndSample_ITC(0, points, true, adcBufs.data())) << ErrorText_ITCBase;
      }
    }
    EXPECT_EQ(Status_ITC(), 1);
    Check(b, r, points);
    for (const std::string& line : qm::ConsoleAlertLines()) ADD_FAILURE() << line;
    Shutdown_ITC();
  }
}

// ---- continuous runs: stimulus appended in blocks, samples read as they come ------------------

struct ContinuousCase {
  uint32_t Seed;
  int32_t Board;                 // -1: drawn from the seed
  std::vector<int16_t> Dacs, Adcs;  // empty Adcs: drawn from the seed
};

// Fixed layouts first: inputs listed out of their order in the rack's frame; then seeds
// beyond the drawn ones that met a fault once: slow rack runs appending blocks longer than
// the layer's cache, and a stall past both the stimulus and the input FIFO of an ITC-16.
const ContinuousCase kContinuous[] = {
    {1001, 3, {0}, {0, 1, 8}},
    {1002, 3, {4, 1}, {9, 12, 2, 3}},
    {67, -1, {}, {}},
    {440, -1, {}, {}},
};

class ITCLayerContinuous : public ITCLayerRandom {
 protected:
  // One run on an open board; `stopAt` ends it early (frames read), else it runs out.
  void Drive(const Board& b, std::mt19937& rng, Layout r, int32_t points, int32_t stopAt) {
    auto draw = [&](int64_t lo, int64_t hi) {
      return hi <= lo ? lo : std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    const bool rack = b.Kind == ITC1600_ITCBase;
    const int32_t nDac = int32_t(r.dacs.size()), nAdc = int32_t(r.adcs.size());
    const int32_t slots = PhysicalChannels_ITC(nDac, nAdc);
    // Frames the FIFOs hold, with a frame to spare: the first block must fit the length in
    // use, later ones the board's own FIFO, which may be longer.
    // Counted in the caller's points, each `comp` hardware frames: at the slow end a point is
    // made of several frames.
    const int32_t comp = draw(0, 4) == 0 ? int32_t(draw(2, 3)) : 1;
    const int64_t frameSamples = int64_t(rack ? 1 : slots) * comp;
    const int64_t capFrames = FIFOLength_ITCBase / frameSamples - 2;
    const int64_t outFrames = deviceFifo_ / frameSamples - 2;
    const int32_t pipeline = rack ? 0 : b.Kind == ITC16_ITCBase ? 5 : slots > 1 ? 2 * slots + 3 : 5;
    const int64_t inFrames = (deviceFifo_ - pipeline) / frameSamples - 2;
    ASSERT_GT(capFrames, 2);
    // The fastest frame a few ticks up from the limit, or the slowest one.
    double interval = rack ? 5e-6 * draw(1, 3) : slots * (5e-6 + SecPerTick_ITCBase * draw(0, 8));
    if (comp > 1) interval = 0.05 * comp * (rack ? 1 : slots);
    r.compression = comp;
    const int32_t first = int32_t(draw(1, std::min<int64_t>(points, capFrames)));
    Prepare(r, points, points, rng, true);
    if (nDac == 0) r.stimPoints = 0;
    const bool trigger = draw(0, 3) == 0;
    const StartFlags flags = StartFlags((nDac > 0 ? 1 : 0) | (trigger ? 8 : 0));
    SCOPED_TRACE(Describe(r) + " points " + std::to_string(points) + " first " +
                 std::to_string(first) + (trigger ? " triggered" : "") + " compression " +
                 std::to_string(comp));
    if (rack) Offsets(r, interval);
    // An input repeated at the end of the list reads as its first entry.
    for (size_t j = r.adcs.size(); rack && j-- > 1 && r.adcs[j] == r.adcs[0];)
      r.adcOffsets[j] = r.adcOffsets[0];
    clock_.SetAutoStep(0);
    auto dacBufs = Pointers(r.stim, 0), adcBufs = Pointers(r.back, 0);
    bool immediate = draw(0, 1) == 1;  // asked for, never made with more to come
    ASSERT_TRUE(StartStimAndSample_ITC(nDac, nAdc, first, points, flags, r.dacs.data(),
                                       r.adcs.data(), interval, dacBufs.data(), adcBufs.data(),
                                       immediate, false, 0))
        << ErrorText_ITCBase;
    ASSERT_FALSE(immediate);
    const auto frameNs = int64_t(std::llround(interval * 1e9));
    // The rack's input converted last counts a frame once its slot has passed.
    const double lastOffset =
        rack ? *std::max_element(r.adcOffsets.begin(), r.adcOffsets.begin() + nAdc) : 0.0;
    if (trigger) {
      clock_.Advance(frameNs * draw(1, 3 * capFrames));
      int32_t available = -1;
      bool running = false, timeout = true;
      ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout)) << ErrorText_ITCBase;
      EXPECT_EQ(available, 0) << "before the trigger";
      EXPECT_TRUE(running);
      EXPECT_FALSE(timeout);
      qm::platform::FireSimItcTrigger();
    }
    int64_t given = nDac > 0 ? first : points, read = 0, frames = 0;
    // A block too long for the room left is refused: the run ends, and what was recorded
    // against the stimulus given stays readable.
    const bool overfill = nDac > 0 && draw(0, 3) == 0;
    auto ready = [&] {
      int64_t n = rack ? (frames * comp - (lastOffset > 0 ? 1 : 0)) / comp
                       : (frames * frameSamples - pipeline - 1) / frameSamples;
      return nDac > 0 && given < points ? std::min(n, given) : n;
    };
    // A stall of the program: the board runs on past its input FIFO (and its stimulus). The
    // run ends with its reason, and what is handed on after it was recorded before it.
    const int64_t stallAt = !overfill && draw(0, 4) == 0 ? draw(0, points - 1) : -1;
    while (read < points && read < stopAt) {
      if (stallAt >= 0 && read >= stallAt) {
        clock_.Advance((inFrames + draw(2, 3000)) * frameNs);
        bool running = true;
        for (int i = 0; i < 6; ++i) {
          int32_t available = 0;
          bool timeout = false;
          AvailableStimAndSample_ITC(available, running, timeout);
          available = int32_t(std::min<int64_t>(available, points - read));
          if (available <= 0) continue;
          auto into = Pointers(r.back, read);
          ASSERT_TRUE(ReadStimAndSample_ITC(nAdc, available, false, into.data()))
              << ErrorText_ITCBase;
          read += available;
        }
        EXPECT_FALSE(running);
        const int32_t why = GetLastError_ITC();
        EXPECT_TRUE(why == qm::kItcInputOverflow || why == qm::kItcStimulusRanOut) << why;
        EXPECT_EQ(qm::ConsoleAlertLines().size(), 1u);
        const std::string text = ErrorText_ITCBase;
        EXPECT_TRUE(text.find("input overflow") != std::string::npos ||
                    text.find("stimulus ran out") != std::string::npos)
            << text;
        qm::ConsoleAlertLines().clear();
        break;
      }
      if (overfill && given < points && points - given > outFrames - (given - frames) + 2) {
        auto from = Pointers(r.stim, given);
        // (The board's FIFO also has room for the ITC-16's end sample.)
        const int64_t n = outFrames - (given - frames) + 2 + draw(2, 100);
        if (given + n <= points) {
          EXPECT_FALSE(AppendToFIFO_ITC(nDac, int32_t(n), false, from.data()));
          EXPECT_EQ(qm::ConsoleAlertLines().size(), 1u);
          qm::ConsoleAlertLines().clear();
          const int64_t recorded = std::max(ready(), read);
          for (int i = 0; i < 4; ++i) {
            int32_t available = 0;
            bool running = true, timeout = false;
            AvailableStimAndSample_ITC(available, running, timeout);
            EXPECT_FALSE(running);
            if (available <= 0) continue;
            auto into = Pointers(r.back, read);
            ASSERT_TRUE(ReadStimAndSample_ITC(nAdc, available, false, into.data()))
                << ErrorText_ITCBase;
            read += available;
          }
          EXPECT_EQ(read, recorded) << "samples recorded before the refused block";
          break;
        }
      }
      // Stimulus ahead, as much as the output FIFO has room for.
      if (nDac > 0 && given < points && draw(0, 2) > 0) {
        const int64_t room = outFrames - (given - frames);
        if (room > 0) {
          const int64_t n = std::min<int64_t>(points - given, draw(1, room));
          auto from = Pointers(r.stim, given);
          ASSERT_TRUE(AppendToFIFO_ITC(nDac, int32_t(n), given + n == points, from.data()))
              << ErrorText_ITCBase;
          given += n;
        }
      }
      // The board runs on, never past its stimulus nor past a full input FIFO.
      int64_t most = inFrames - (frames - read);
      if (nDac > 0 && given < points) most = std::min(most, given - frames - 1);
      const int64_t step = draw(0, std::max<int64_t>(most, 0));
      clock_.Advance(step * frameNs);
      frames += step;
      int32_t available = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout)) << ErrorText_ITCBase;
      ASSERT_TRUE(running);
      // The count: frames whose samples are all in, less the pipeline still held back on the
      // ITC-16/18, never beyond the stimulus given while more is to come.
      EXPECT_EQ(available, std::max<int64_t>(ready() - read, 0)) << "after " << frames << " frames";
      const int64_t n = std::min<int64_t>({available, points - read, stopAt - read});
      if (n <= 0) continue;
      const int64_t take = draw(0, 1) ? n : draw(1, n);
      auto into = Pointers(r.back, read);
      ASSERT_TRUE(ReadStimAndSample_ITC(nAdc, int32_t(take), false, into.data()))
          << ErrorText_ITCBase;
      read += take;
    }
    Halt_ITC();
    EXPECT_EQ(Status_ITC(), 1);
    Check(b, r, int32_t(read));
    for (const std::string& line : qm::ConsoleAlertLines()) ADD_FAILURE() << line;
    qm::ConsoleAlertLines().clear();
  }
};

TEST_F(ITCLayerContinuous, EverySampleOnceInOrderOnItsOwnChannel) {
  std::vector<ContinuousCase> cases(std::begin(kContinuous), std::end(kContinuous));
  for (uint32_t seed = 1; seed <= 40; ++seed) cases.push_back({seed, -1, {}, {}});
  for (const ContinuousCase& c : cases) {
    std::mt19937 rng(c.Seed);
    const Board& b = kBoards[c.Board >= 0 ? c.Board : int32_t(c.Seed % 4)];
    SCOPED_TRACE(testing::Message() << "seed " << c.Seed << " " << b.Name);
    // An ITC-18 may have a FIFO of its own size, or a longer one than the length in use.
    const int32_t fifos[3] = {4096, 10000, 40000};
    const int32_t fifo = fifos[std::uniform_int_distribution<int>(0, 2)(rng)];
    const bool longer = rng() % 2 == 0;
    ASSERT_TRUE(Open(b, b.Kind == ITC16_ITCBase || (b.Kind == ITC18_ITCBase && !longer) ? 0 : fifo,
                     false, b.Kind == ITC18_ITCBase && !longer ? fifo : 0))
        << ErrorText_ITCBase;
    // Two runs: the first may be stopped part way, the second starts afresh.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      SetHeld(b, rng);
      Layout r;
      r.dacs = c.Dacs;
      r.adcs = c.Adcs;
      if (r.adcs.empty()) {
        r.dacs = Pick(DacPool(b), std::uniform_int_distribution<size_t>(0, 4)(rng), rng);
        r.adcs = Pick(AdcPool(b), std::uniform_int_distribution<size_t>(1, 8)(rng), rng);
        if (b.Kind == ITC1600_ITCBase && rng() % 4 == 0) r.adcs.push_back(r.adcs[0]);
      }
      const int32_t perChannel =
          b.Kind == ITC1600_ITCBase ? FIFOLength_ITCBase
                                    : FIFOLength_ITCBase /
                                          PhysicalChannels_ITC(int32_t(r.dacs.size()),
                                                               int32_t(r.adcs.size()));
      const int32_t points = std::uniform_int_distribution<int32_t>(1, 3 * perChannel)(rng);
      const int32_t stopAt =
          run == 0 && rng() % 2 ? std::uniform_int_distribution<int32_t>(0, points)(rng) : points;
      Drive(b, rng, r, points, stopAt);
      if (HasFatalFailure()) return;
    }
    clock_.SetAutoStep(20000);  // the shutdown zeroes the outputs with a blocking call
    Shutdown_ITC();
  }
}

}  // namespace
