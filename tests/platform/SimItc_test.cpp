// The simulated ITC boards seen through the ITC library, with a manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "ItcLibrary.h"
#include "ModelCell.h"
#include "SimClock.h"
#include "SimDigitalDevice.h"
#include "SimItcBoard.h"
#include "SimItcDevices.h"
#include "SimItcRack.h"

using namespace qm::platform;

namespace {

// Sequence words as the acquisition layer builds them.
int32_t Itc18Word(int dac, int adc, bool last, bool stimulate) {
  int32_t w = adc < 16 ? (adc * 128) & 0x780 : 0x400;
  if (last) w |= 0x4000;
  if (!stimulate) return w | 0x3800;
  if (dac == 9) {
    w |= 0x2000;
  } else if (dac < 8) {
    w |= (dac * 2048) & 0x3800;
  } else {
    w |= 0x2800;
  }
  if (last) w |= 0x8000;
  return w;
}

int32_t Itc16Word(int dac, int adc) {
  const int32_t a = adc < 16 ? (7 - adc) % 8 : 0x20;
  const int32_t d = (dac == 9 || dac >= 8) ? 0x40 : ((3 - dac) * 8) & 0x18;
  return a | d;
}

class SimItc : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSimItcDevices();
    SetSimItcClock(&clock);
    for (auto kind : {SimItcKind::Itc16, SimItcKind::Itc18, SimItcKind::Itc1600}) {
      SimItcConfig c = GetSimItcConfig(kind);
      c.ModelCellOn = false;
      SetSimItcConfig(kind, c);
    }
  }
  void TearDown() override { ResetSimItcDevices(); }

  // Opens and initialises an ITC-18 (or ITC-16) into rec.
  void Open18() {
    rec.assign(size_t(ITC18_GetStructureSize()), 0);
    ASSERT_EQ(ITC18_Open(rec.data(), 0), kItcOk);
    ASSERT_EQ(ITC18_Initialize(rec.data(), 0), kItcOk);
  }
  void Open16() {
    rec.assign(size_t(ITC16_GetStructureSize()), 0);
    ASSERT_EQ(ITC16_Open(rec.data(), 0), kItcOk);
    ASSERT_EQ(ITC16_Initialize(rec.data()), kItcOk);
  }
  void AdvanceSlots(int64_t n, int64_t slotNs) { clock.Advance(n * slotNs); }
  int32_t Available18() {
    int32_t n = -1;
    EXPECT_EQ(ITC18_GetFIFOReadAvailable(rec.data(), &n), kItcOk);
    return n;
  }

  ManualSimClock clock{1'000'000'000};
  std::vector<char> rec;
};

TEST_F(SimItc, Itc18FourChannelsReturnLoopedStimulusBehindThePipeline) {
  Open18();
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  int32_t words[4];
  for (int k = 0; k < 4; ++k) words[k] = Itc18Word(k, k, k == 3, true);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 4, words), kItcOk);
  std::vector<int16_t> stim(4000);
  for (size_t i = 0; i < stim.size(); ++i) stim[i] = int16_t(100 + i % 4 * 1000 + i / 4);
  ASSERT_EQ(ITC18_WriteFIFO(rec.data(), int32_t(stim.size()), stim.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);  // 5 us per slot
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 1, 1, 1), kItcOk);
  EXPECT_EQ(Available18(), 0);

  // One conversion per slot and interval; a part of an interval adds nothing.
  clock.Advance(100 * 5000 + 4999);
  EXPECT_EQ(Available18(), 100);
  // The layer keeps the 11 pipeline samples and one more back: 88 are its own.
  const int32_t pipeline = 2 * 4 + 3;
  const int32_t mine = Available18() - (pipeline + 1);
  ASSERT_EQ(mine, 88);
  std::vector<int16_t> junk(static_cast<size_t>(pipeline));
  std::vector<int16_t> got(static_cast<size_t>(mine));
  ASSERT_EQ(ITC18_ReadFIFO(rec.data(), pipeline, junk.data()), kItcOk);
  ASSERT_EQ(ITC18_ReadFIFO(rec.data(), mine, got.data()), kItcOk);
  EXPECT_EQ(got, std::vector<int16_t>(stim.begin(), stim.begin() + mine));

  // Later reads continue seamlessly; the count no longer holds the pipeline.
  AdvanceSlots(50, 5000);
  const int32_t next = Available18() - 1;
  ASSERT_EQ(next, 50);
  got.resize(size_t(next));
  ASSERT_EQ(ITC18_ReadFIFO(rec.data(), next, got.data()), kItcOk);
  EXPECT_EQ(got, std::vector<int16_t>(stim.begin() + mine, stim.begin() + mine + next));
  // Reading more than is there moves nothing.
  EXPECT_EQ(ITC18_ReadFIFO(rec.data(), 5, got.data()), kItcInputShort);
  EXPECT_EQ(Available18(), 1);
  EXPECT_EQ(ITC18_Stop(rec.data()), kItcOk);
  EXPECT_EQ(ITC18_Close(rec.data()), kItcOk);
}

TEST(SimItcWords, DecodeAsTheLayerBuildsThem) {
  SimSlot s;
  ASSERT_EQ(Itc16Word(1, 2), 21);
  ASSERT_TRUE(DecodeItc16Word(21, s));
  EXPECT_EQ(s.Dac, SimDacTarget::Analog);
  EXPECT_EQ(s.DacChannel, 1);
  EXPECT_EQ(s.Adc, SimAdcSource::Analog);
  EXPECT_EQ(s.AdcChannel, 2);
  ASSERT_TRUE(DecodeItc16Word(Itc16Word(8, 16), s));
  EXPECT_EQ(s.Dac, SimDacTarget::Digital);
  EXPECT_EQ(s.Adc, SimAdcSource::Digital);
  EXPECT_FALSE(DecodeItc16Word(0x80, s));

  struct Case {
    int32_t word;
    SimDacTarget dac;
    int dacChannel;
    SimAdcSource adc;
    int adcChannel;
    bool last;
  } cases[] = {
      {256 | 16384 | 2048 | 32768, SimDacTarget::Analog, 1, SimAdcSource::Analog, 2, true},
      {Itc18Word(3, 7, false, true), SimDacTarget::Analog, 3, SimAdcSource::Analog, 7, false},
      {Itc18Word(9, 16, false, true), SimDacTarget::Amplifier, 0, SimAdcSource::Digital, 0, false},
      {Itc18Word(8, 0, false, true), SimDacTarget::Digital, 0, SimAdcSource::Analog, 0, false},
      {Itc18Word(0, 5, true, false), SimDacTarget::None, 0, SimAdcSource::Analog, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(DecodeItc18Word(c.word, s));
    EXPECT_EQ(s.Dac, c.dac);
    if (c.dac == SimDacTarget::Analog) {
      EXPECT_EQ(s.DacChannel, c.dacChannel);
    }
    EXPECT_EQ(s.Adc, c.adc);
    if (c.adc == SimAdcSource::Analog) {
      EXPECT_EQ(s.AdcChannel, c.adcChannel);
    }
    EXPECT_EQ(s.Last, c.last);
  }
  EXPECT_FALSE(DecodeItc18Word(6 << 11, s));  // no such DAC target
  EXPECT_FALSE(DecodeItc18Word(9 << 7, s));   // no such ADC
  EXPECT_FALSE(DecodeItc18Word(0x41, s));     // bits the board does not have
  EXPECT_EQ(PipelineSamples(SimItcKind::Itc18, 1), 5);
  EXPECT_EQ(PipelineSamples(SimItcKind::Itc18, 4), 11);
  EXPECT_EQ(PipelineSamples(SimItcKind::Itc16, 8), 5);
}

TEST_F(SimItc, Itc16SequenceRunsTheDecodedChannels) {
  Open16();
  ASSERT_EQ(ITC16_InitializeAcquisition(rec.data()), kItcOk);
  int32_t bad = 0x100;
  EXPECT_EQ(ITC16_SetSequence(rec.data(), 1, &bad), kItcBadSequence);
  int32_t words[2] = {Itc16Word(1, 2), Itc16Word(8, 16)};
  ASSERT_EQ(ITC16_SetSequence(rec.data(), 2, words), kItcOk);
  auto seq = FindSimItcBoard(SimItcKind::Itc16, 0)->Sequence();
  ASSERT_EQ(seq.size(), 2u);
  EXPECT_EQ(seq[0].DacChannel, 1);
  EXPECT_EQ(seq[0].AdcChannel, 2);
  // DAC 1 and the digital word alternate; ADC 2 reads DAC 2 (idle), the digital input
  // reads the digital output word written in the same slot.
  std::vector<int16_t> stim = {111, 0x0F0F, 222, 0x00FF, 333, 0x1234};
  ASSERT_EQ(ITC16_WriteFIFO(rec.data(), 6, stim.data()), kItcOk);
  EXPECT_EQ(ITC16_SetSamplingInterval(rec.data(), 4), kItcBadArgument);  // below 5 us
  ASSERT_EQ(ITC16_SetSamplingInterval(rec.data(), 10), kItcOk);
  ASSERT_EQ(ITC16_Start(rec.data(), 0, 1, 1, 1), kItcOk);
  AdvanceSlots(11, 10'000);
  int32_t n = 0;
  ASSERT_EQ(ITC16_GetFIFOReadAvailable(rec.data(), &n), kItcOk);
  ASSERT_EQ(n, 11);
  std::vector<int16_t> got(11);
  ASSERT_EQ(ITC16_ReadFIFO(rec.data(), 11, got.data()), kItcOk);
  EXPECT_EQ(std::vector<int16_t>(got.begin() + 5, got.end()),
            (std::vector<int16_t>{0, 0x0F0F, 0, 0x00FF, 0, 0x1234}));
  EXPECT_EQ(FindSimItcBoard(SimItcKind::Itc16, 0)->DacValue(1), 333);
}

TEST_F(SimItc, FullInputFifoRaisesOverflowAndKeepsWhatItHolds) {
  Open16();
  int32_t word = Itc16Word(0, 0);
  ASSERT_EQ(ITC16_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC16_SetSequence(rec.data(), 1, &word), kItcOk);
  ASSERT_EQ(ITC16_SetSamplingInterval(rec.data(), 5), kItcOk);
  ASSERT_EQ(ITC16_Start(rec.data(), 0, 0, 1, 1), kItcOk);
  int32_t flag = -1, n = 0;
  AdvanceSlots(16383, 5000);
  ASSERT_EQ(ITC16_GetFIFOOverflow(rec.data(), &flag), kItcOk);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(ITC16_GetFIFOReadAvailable(rec.data(), &n), kItcOk);
  EXPECT_EQ(n, 16383);
  AdvanceSlots(1, 5000);
  ASSERT_EQ(ITC16_GetFIFOOverflow(rec.data(), &flag), kItcOk);
  EXPECT_EQ(flag, 1);
  // Long after, the FIFO still holds its samples and the flag stays until the next run.
  clock.AdvanceSeconds(3600);
  ASSERT_EQ(ITC16_GetFIFOReadAvailable(rec.data(), &n), kItcOk);
  EXPECT_EQ(n, 16383);
  std::vector<int16_t> buf(16383);
  EXPECT_EQ(ITC16_ReadFIFO(rec.data(), 16383, buf.data()), kItcOk);
  ASSERT_EQ(ITC16_GetFIFOOverflow(rec.data(), &flag), kItcOk);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(ITC16_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC16_GetFIFOOverflow(rec.data(), &flag), kItcOk);
  EXPECT_EQ(flag, 0);
}

TEST_F(SimItc, ExternalTriggerStartsAWaitingRun) {
  Open18();
  int32_t word = Itc18Word(0, 0, true, false);
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 1, &word), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 8, 0), kItcOk);  // 10 us
  ASSERT_EQ(ITC18_SetExternalTriggerMode(rec.data(), 1, 1), kItcOk);
  ASSERT_EQ(ITC18_Start(rec.data(), 1, 0, 1, 1), kItcOk);
  clock.AdvanceSeconds(2.0);
  EXPECT_EQ(Available18(), 0);
  EXPECT_TRUE(FindSimItcBoard(SimItcKind::Itc18, 0)->WaitingForTrigger());
  FireSimItcTrigger();
  EXPECT_FALSE(FindSimItcBoard(SimItcKind::Itc18, 0)->WaitingForTrigger());
  AdvanceSlots(20, 10'000);
  EXPECT_EQ(Available18(), 20);
}

// Each current sample is the mean of the RC closed form over its frame, the time its DA value
// is held (both slots write DAC 0 the same word): not the current at the instant the value
// is set, which would be the closed form at the frame's start.
TEST_F(SimItc, ModelCellStepCurrentFollowsTheRcClosedForm) {
  SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
  c.ModelCellOn = true;
  c.Cell.NoiseAmps = 0;
  SetSimItcConfig(SimItcKind::Itc18, c);
  Open18();
  int32_t ranges[22] = {3};  // x10 on the current monitor: 1 nA fills 32000 units
  ASSERT_EQ(ITC18_SetRange(rec.data(), ranges), kItcOk);
  int32_t words[2] = {Itc18Word(0, 0, false, true), Itc18Word(0, 4, true, true)};
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 2, words), kItcOk);
  // 10 mV at the cell = 0.1 V at the DA output = 320 units, from frame 10 on.
  const int frames = 600, before = 10;
  std::vector<int16_t> stim(size_t(2 * frames), 0);
  for (int f = before; f < frames; ++f) stim[size_t(2 * f)] = stim[size_t(2 * f + 1)] = 320;
  ASSERT_EQ(ITC18_WriteFIFO(rec.data(), int32_t(stim.size()), stim.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 1, 1, 1), kItcOk);
  AdvanceSlots(2 * frames + 7, 5000);
  const int32_t pipeline = 7;
  std::vector<int16_t> got(size_t(2 * frames + pipeline));
  ASSERT_EQ(ITC18_ReadFIFO(rec.data(), int32_t(got.size()), got.data()), kItcOk);

  const double frameSeconds = 10e-6;
  const double rs = 10e6, rm = 500e6, tau = 30e-12 * rs * rm / (rs + rm);
  const double decayMean = tau / frameSeconds * -std::expm1(-frameSeconds / tau);
  for (int f = 0; f < frames; ++f) {
    const double current = got[size_t(pipeline + 2 * f)] / 32000.0 / c.Cell.CurrentGain;
    const double vmon = got[size_t(pipeline + 2 * f + 1)] / 3200.0;
    if (f < before) {
      EXPECT_EQ(current, 0.0);
      continue;
    }
    // I(t) = I(inf) + (I(0) - I(inf)) exp(-t / tau), averaged over [t, t + frame).
    const double t = (f - before) * frameSeconds;
    const double steady = ModelCell::StepCurrent(c.Cell, 0.010, 1.0);
    const double expected =
        steady + (ModelCell::StepCurrent(c.Cell, 0.010, t) - steady) * decayMean;
    ASSERT_NEAR(current, expected, 0.002 * expected + 0.6 / 32000 / c.Cell.CurrentGain)
        << "frame " << f;
    EXPECT_NEAR(vmon, 0.1, 1e-3);  // 10 mV times 10
  }
  // The decay reached the steady current through both resistances.
  EXPECT_NEAR(ModelCell::StepCurrent(c.Cell, 0.010, 1.0), 0.010 / 510e6, 1e-15);
}

// Each current reading is the mean of the closed form over the time its DA value is held. Both slots of the frame write DAC 0: one word in both is one sample held for
// the frame, a word the second slot changes holds for a slot. The expected means add the
// closed form's charge of every step the DAC makes.
TEST_F(SimItc, AMeanCurrentReadingAveragesTheClosedFormOverTheHold) {
  SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
  c.ModelCellOn = true;
  c.Cell.NoiseAmps = 0;
  SetSimItcConfig(SimItcKind::Itc18, c);
  Open18();
  const int frames = 300, before = 10;
  const double slot = 5e-6, frame = 2 * slot;
  // The charge a step of 1 V at the cell has driven through the series resistance t after it.
  const double rs = 10e6, rm = 500e6, tau = 30e-12 * rs * rm / (rs + rm);
  const double steady = 1 / (rs + rm);
  auto charge = [&](double t) {
    return t <= 0 ? 0.0 : steady * t + (1 / rs - steady) * tau * -std::expm1(-t / tau);
  };
  struct Case {
    const char* what;
    int16_t (*word)(int f, int slot);  // DA code of frame f's slot
    double from, length;               // the hold a frame's reading averages, from its start
  };
  const Case cases[] = {
      {"one word in both slots", [](int f, int) { return int16_t(f >= before ? 320 : 0); }, 0,
       frame},
      {"a pulse in the first slot of each frame",
       [](int f, int s) { return int16_t(f >= before && s == 0 ? 320 : 0); }, 0, slot},
      // From the second slot of its first frame on: each reading averages the frame that
      // began half a frame earlier (the first frame's own slot 0 holds its word for a slot).
      {"a step in the second slot",
       [](int f, int s) { return int16_t(f > before || (f == before && s == 1) ? 320 : 0); },
       -slot, frame},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ITC18_Initialize(rec.data(), 0), kItcOk);
    int32_t ranges[22] = {3};
    ASSERT_EQ(ITC18_SetRange(rec.data(), ranges), kItcOk);
    int32_t words[2] = {Itc18Word(0, 0, false, true), Itc18Word(0, 4, true, true)};
    ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
    ASSERT_EQ(ITC18_SetSequence(rec.data(), 2, words), kItcOk);
    std::vector<int16_t> stim(size_t(2 * frames), 0);
    // The DAC's steps: time from the run's start and volts at the cell.
    std::vector<std::pair<double, double>> steps;
    int16_t level = 0;
    for (int f = 0; f < frames; ++f)
      for (int s = 0; s < 2; ++s) {
        const int16_t w = k.word(f, s);
        stim[size_t(2 * f + s)] = w;
        if (w != level) steps.emplace_back((2 * f + s) * slot, (w - level) / 3200.0 * 0.1);
        level = w;
      }
    auto q = [&](double t) {
      double sum = 0;
      for (const auto& [at, volts] : steps) sum += volts * charge(t - at);
      return sum;
    };
    ASSERT_EQ(ITC18_WriteFIFO(rec.data(), int32_t(stim.size()), stim.data()), kItcOk);
    ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);
    ASSERT_EQ(ITC18_Start(rec.data(), 0, 1, 1, 1), kItcOk);
    AdvanceSlots(2 * frames + 7, 5000);
    const int32_t pipeline = 7;
    std::vector<int16_t> got(size_t(2 * frames + pipeline));
    ASSERT_EQ(ITC18_ReadFIFO(rec.data(), int32_t(got.size()), got.data()), kItcOk);
    ASSERT_EQ(ITC18_Stop(rec.data()), kItcOk);
    for (int f = 0; f < frames; ++f) {
      const double current = got[size_t(pipeline + 2 * f)] / 32000.0 / c.Cell.CurrentGain;
      double from = f * frame + k.from, length = k.length;
      if (f == before && k.from < 0) from = f * frame, length = slot;
      const double expected = (q(from + length) - q(from)) / length;
      ASSERT_NEAR(current, expected, 1e-3 * std::abs(expected) + 0.6 / 32000 / c.Cell.CurrentGain)
          << "frame " << f;
    }
  }
}

// A run whose outputs are off (as gap-free recording runs them) plays no DA value: each current
// sample is then the cell's current over its own frame with the DA's last value held, the mean
// of the closed form over the frame from the conversion on. The value was set 10 mV up by a run
// before.
TEST_F(SimItc, ACurrentSampleOfARunWithoutOutputsIsTheMeanOverItsFrame) {
  SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
  c.ModelCellOn = true;
  c.Cell.NoiseAmps = 0;
  SetSimItcConfig(SimItcKind::Itc18, c);
  Open18();
  int32_t ranges[22] = {3};
  ASSERT_EQ(ITC18_SetRange(rec.data(), ranges), kItcOk);
  int32_t word = Itc18Word(0, 0, true, true);
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 1, &word), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 8, 0), kItcOk);  // 10 us
  int16_t step = 320;
  ASSERT_EQ(ITC18_WriteFIFO(rec.data(), 1, &step), kItcOk);
  const int64_t stepAt = clock.NowNs();
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 1, 1, 1), kItcOk);
  AdvanceSlots(1, 10'000);
  ASSERT_EQ(ITC18_Stop(rec.data()), kItcOk);
  AdvanceSlots(3, 10'000);
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  const int64_t startAt = clock.NowNs();
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 0, 1, 1), kItcOk);
  const int samples = 100, pipeline = 5;
  AdvanceSlots(samples + pipeline, 10'000);
  std::vector<int16_t> got(size_t(samples + pipeline));
  ASSERT_EQ(ITC18_ReadFIFO(rec.data(), int32_t(got.size()), got.data()), kItcOk);
  const double frame = 10e-6;
  for (int k = 0; k < samples; ++k) {
    const double current = got[size_t(pipeline + k)] / 32000.0 / c.Cell.CurrentGain;
    const double since = (startAt - stepAt) * 1e-9 + k * frame;
    const double steady = ModelCell::StepCurrent(c.Cell, 0.010, 1.0);
    const double tau = 30e-12 * 10e6 * 500e6 / 510e6;
    const double expected = steady + (ModelCell::StepCurrent(c.Cell, 0.010, since) - steady) *
                                         tau / frame * -std::expm1(-frame / tau);
    ASSERT_NEAR(current, expected, 0.6 / 32000 / c.Cell.CurrentGain) << "sample " << k;
  }
}

// The words of QUELLMAR_SIM set the model cell's elements; without them it stays as it was.
TEST_F(SimItc, TheModelCellTakesItsElementsFromTheWordsOfTheEnvironment) {
  auto cell = [] { return GetSimItcConfig(SimItcKind::Itc18).Cell; };
  const ModelCellParams before = cell();
  EXPECT_EQ(before.SeriesOhms, 10e6);
  EXPECT_EQ(before.MembraneOhms, 500e6);
  EXPECT_EQ(before.MembraneFarads, 30e-12);
  ApplySimItcEnvironment("rs=20meg, rp=1.5g cp=47p");
  for (SimItcKind kind : {SimItcKind::Itc16, SimItcKind::Itc18, SimItcKind::Itc1600}) {
    const ModelCellParams p = GetSimItcConfig(kind).Cell;
    EXPECT_DOUBLE_EQ(p.SeriesOhms, 20e6);
    EXPECT_DOUBLE_EQ(p.MembraneOhms, 1.5e9);
    EXPECT_DOUBLE_EQ(p.MembraneFarads, 47e-12);
    EXPECT_EQ(p.CurrentGain, before.CurrentGain);
  }
  // Values that are not numbers with a known scale change nothing.
  ApplySimItcEnvironment("rs=ten rp=-5 cp=3x rs=");
  EXPECT_DOUBLE_EQ(cell().SeriesOhms, 20e6);
  EXPECT_DOUBLE_EQ(cell().MembraneOhms, 1.5e9);
  EXPECT_DOUBLE_EQ(cell().MembraneFarads, 47e-12);
  // The electrochemical cell, then a word after it changes one element.
  ApplySimItcEnvironment("randles,rs=220");
  EXPECT_DOUBLE_EQ(cell().SeriesOhms, 220);
  EXPECT_DOUBLE_EQ(cell().MembraneOhms, 1000);
  EXPECT_DOUBLE_EQ(cell().MembraneFarads, 10e-6);
  EXPECT_DOUBLE_EQ(cell().CurrentGain, 1e4);
  // cp=0: the plain resistor rs + rp, whose current follows the command at once.
  ApplySimItcEnvironment("cp=0 rs=1k rp=9k");
  ModelCell plain;
  plain.Configure(cell());
  plain.Reset(0);
  plain.SetCommand(1.0, 0);
  EXPECT_DOUBLE_EQ(plain.CurrentMonitor(1), 0.1 / 10e3 * 1e4);
  ResetSimItcDevices();
  EXPECT_EQ(cell().SeriesOhms, 10e6);
}

TEST_F(SimItc, NoiseRepeatsWithItsSeed) {
  auto run = [this](uint64_t seed) {
    ResetSimItcDevices();
    SetSimItcClock(&clock);
    SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
    c.ModelCellOn = true;
    c.Cell.NoiseAmps = 5e-12;
    c.Seed = seed;
    SetSimItcConfig(SimItcKind::Itc18, c);
    Open18();
    int32_t word = Itc18Word(0, 0, true, false);
    EXPECT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
    EXPECT_EQ(ITC18_SetSequence(rec.data(), 1, &word), kItcOk);
    EXPECT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);
    EXPECT_EQ(ITC18_Start(rec.data(), 0, 0, 1, 1), kItcOk);
    AdvanceSlots(2005, 5000);
    std::vector<int16_t> v(2005);
    EXPECT_EQ(ITC18_ReadFIFO(rec.data(), 2005, v.data()), kItcOk);
    return std::vector<int16_t>(v.begin() + 5, v.end());
  };
  const auto a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  double sum2 = 0;
  for (int16_t x : a) sum2 += double(x) * x;
  const double rms = std::sqrt(sum2 / a.size());  // 5 pA -> 5 mV -> 16 units
  EXPECT_NEAR(rms, 16.0, 2.0);
}

TEST_F(SimItc, RangesScaleAndClippingIsFlaggedOnce) {
  Open18();
  int32_t ranges[22] = {0, 1, 2, 3};
  ranges[4] = 7;
  EXPECT_EQ(ITC18_SetRange(rec.data(), ranges), kItcBadArgument);
  ranges[4] = 0;
  ASSERT_EQ(ITC18_SetRange(rec.data(), ranges), kItcOk);
  int32_t words[4];
  for (int k = 0; k < 4; ++k) words[k] = Itc18Word(k, k, k == 3, true);
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 4, words), kItcOk);
  std::vector<int16_t> stim = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 4000};
  ASSERT_EQ(ITC18_WriteFIFO(rec.data(), 8, stim.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 1, 1, 1), kItcOk);
  int32_t clip = -1;
  AdvanceSlots(4, 5000);  // the first frame fits every range
  ASSERT_EQ(ITC18_IsClipping(rec.data(), &clip), kItcOk);
  EXPECT_EQ(clip, 0);
  AdvanceSlots(4 + 11, 5000);  // 4000 x 10 in the second frame does not
  ASSERT_EQ(ITC18_IsClipping(rec.data(), &clip), kItcOk);
  EXPECT_EQ(clip, 1);
  std::vector<int16_t> got(19);
  ASSERT_EQ(ITC18_ReadFIFO(rec.data(), 19, got.data()), kItcOk);
  EXPECT_EQ(std::vector<int16_t>(got.begin() + 11, got.end()),
            (std::vector<int16_t>{1000, 2000, 5000, 10000, 1000, 2000, 5000, 32767}));
  ASSERT_EQ(ITC18_IsClipping(rec.data(), &clip), kItcOk);
  EXPECT_EQ(clip, 0);  // cleared by asking
}

void RecordWord(void* ctx, int32_t port, uint16_t word) {
  static_cast<std::vector<std::pair<int32_t, uint16_t>>*>(ctx)->push_back({port, word});
}

TEST_F(SimItc, DigitalWordLoopsBackAndAmplifierWordsReachTheListener) {
  Open18();
  std::vector<std::pair<int32_t, uint16_t>> heard;
  FindSimItcBoard(SimItcKind::Itc18, 0)->SetPortListener(RecordWord, &heard);
  int32_t words[2] = {Itc18Word(8, 16, false, true), Itc18Word(9, 16, true, true)};
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 2, words), kItcOk);
  std::vector<int16_t> stim = {0x5A5A, 0x4001, 0x0123, 0x4002};
  ASSERT_EQ(ITC18_WriteFIFO(rec.data(), 4, stim.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 1, 1, 1), kItcOk);
  AdvanceSlots(7 + 4, 5000);
  std::vector<int16_t> got(11);
  ASSERT_EQ(ITC18_ReadFIFO(rec.data(), 11, got.data()), kItcOk);
  EXPECT_EQ(std::vector<int16_t>(got.begin() + 7, got.end()),
            (std::vector<int16_t>{0x5A5A, 0x5A5A, 0x0123, 0x0123}));
  EXPECT_EQ(heard, (std::vector<std::pair<int32_t, uint16_t>>{{kSimDigitalPort, 0x5A5A},
                                                               {kSimAmplifierPort, 0x4001},
                                                               {kSimDigitalPort, 0x0123},
                                                               {kSimAmplifierPort, 0x4002}}));
  // The stimulus ran out: the outputs hold their last words and the underflow shows, to the
  // library's callers too, until the next acquisition is initialised.
  EXPECT_TRUE(FindSimItcBoard(SimItcKind::Itc18, 0)->OutputUnderflow());
  int32_t flag = 0;
  ASSERT_EQ(ITC18_GetFIFOUnderflow(rec.data(), &flag), kItcOk);
  EXPECT_EQ(flag, 1);
  AdvanceSlots(4, 5000);
  EXPECT_EQ(FindSimItcBoard(SimItcKind::Itc18, 0)->AmplifierWord(), 0x4002);
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_GetFIFOUnderflow(rec.data(), &flag), kItcOk);
  EXPECT_EQ(flag, 0);
  FindSimItcBoard(SimItcKind::Itc18, 0)->SetPortListener(nullptr, nullptr);
}

TEST_F(SimItc, StalledBoardDeliversNothingUntilReleased) {
  Open18();
  int32_t word = Itc18Word(0, 0, true, false);
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 1, &word), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 0, 1, 1), kItcOk);
  AdvanceSlots(10, 5000);
  SimItcBoard* board = FindSimItcBoard(SimItcKind::Itc18, 0);
  board->SetStalled(true);
  clock.AdvanceSeconds(6);
  EXPECT_EQ(Available18(), 10);
  board->SetStalled(false);
  AdvanceSlots(3, 5000);
  EXPECT_EQ(Available18(), 13);
}

TEST_F(SimItc, Itc18FifoSizeFollowsTheConfiguration) {
  SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
  c.FifoSamples = 1048576;
  SetSimItcConfig(SimItcKind::Itc18, c);
  Open18();
  EXPECT_EQ(ITC18_GetFIFOSize(rec.data()), 1048576);
  // The output FIFO takes a full FIFO plus the end sample, and no more.
  std::vector<int16_t> big(1048577, 1);
  EXPECT_EQ(ITC18_WriteFIFO(rec.data(), int32_t(big.size()), big.data()), kItcOk);
  EXPECT_EQ(ITC18_WriteFIFO(rec.data(), 1, big.data()), kItcOutputFull);
}

// ---- ITC-1600 / Mendrel ----------------------------------------------------------------

class SimRack : public SimItc {
 protected:
  void OpenRack() {
    ASSERT_EQ(ITC_OpenDevice(2, 0, 1, &handle), kItcOk);
    ItcInitRecord init{};
    init.Mode = 0;
    ASSERT_EQ(ITC_InitDevice(handle, &init), kItcOk);
  }
  void* handle = nullptr;
};

TEST_F(SimRack, IdentifiesItselfAndSizesItsFifo) {
  ItcGlobalConfig g{};
  g.FifoSize = 4096;  // what a request of 1 sample becomes
  ASSERT_EQ(ITC_GlobalConfig(&g), kItcOk);
  OpenRack();
  ItcDeviceInfo info{};
  ASSERT_EQ(ITC_GetDeviceInfo(handle, &info), kItcOk);
  EXPECT_EQ(info.FifoBytes, 4096u);
  EXPECT_EQ(info.DacChannels, 4);
  EXPECT_EQ(info.AdcChannels, 8);
  int32_t master = 0, slave = 0;
  ASSERT_EQ(ITC_GetSerialNumbers(handle, nullptr, &master, &slave), kItcOk);
  EXPECT_EQ(uint32_t(master) >> 16, 840u);
  EXPECT_EQ(slave, -1);
  ItcVersionInfo v{};
  ASSERT_EQ(ITC_GetVersions(handle, &v, nullptr, nullptr), kItcOk);
  EXPECT_GE(v.Major * 100 + v.Minor, 1901);
  // The version check also takes an ITC-18 board record.
  Open18();
  ItcVersionInfo v18{};
  EXPECT_EQ(ITC_GetVersions(rec.data(), &v18, nullptr, nullptr), kItcOk);
  EXPECT_EQ(v18.Major, 19);
  ASSERT_EQ(ITC_CloseDevice(handle), kItcOk);
  EXPECT_EQ(ITC_GetVersions(handle, &v, nullptr, nullptr), kItcNotOpen);
  EXPECT_EQ(ITC_CloseDevice(handle), kItcNotOpen);
}

TEST_F(SimRack, TwoRacksCountChannelsPerRack) {
  ApplySimItcEnvironment("racks=2, itc1600");
  OpenRack();
  ItcDeviceInfo info{};
  ASSERT_EQ(ITC_GetDeviceInfo(handle, &info), kItcOk);
  EXPECT_EQ(info.AdcChannels / 8, 2);
  int32_t master = 0, slave = 0;
  ASSERT_EQ(ITC_GetSerialNumbers(handle, nullptr, &master, &slave), kItcOk);
  EXPECT_EQ(master, 201734);
  EXPECT_EQ(uint32_t(slave) >> 16, 840u);
}

TEST_F(SimRack, FifoRunLoopsStimulusPerChannel) {
  OpenRack();
  ItcChannelSetup setup[2] = {};
  setup[0].Kind = kItcOutput;
  setup[0].Channel = 1;
  setup[0].Mode = 2;
  setup[0].IntervalFormat = 0x21;
  setup[0].Interval = 10e-6;  // two slots of 5 us
  setup[0].Decimation = 2;
  setup[1] = setup[0];
  setup[1].Kind = kItcInput;
  setup[1].Channel = 1;
  setup[1].Mode = 1;
  setup[1].StartOffset = 5e-6;
  ASSERT_EQ(ITC_ResetChannels(handle), kItcOk);
  ASSERT_EQ(ITC_SetChannels(handle, 2, setup), kItcOk);
  ASSERT_EQ(ITC_UpdateChannels(handle), kItcOk);
  std::vector<int16_t> stim(100);
  std::iota(stim.begin(), stim.end(), int16_t(500));
  ItcChannelData d{};
  d.Kind = kItcOutput;
  d.Command = kItcFirstWrite | kItcLastBlock;
  d.Channel = 1;
  d.Value = 100;
  d.Samples = stim.data();
  ASSERT_EQ(ITC_ReadWriteFIFO(handle, 1, &d), kItcOk);
  ItcStartRecord start{};
  start.Trigger = kItcTriggerEdge;
  start.Prefilled = 1;
  start.Flags = 0xA0002;
  ASSERT_EQ(ITC_Start(handle, &start), kItcOk);
  clock.AdvanceSeconds(0.01);
  ItcChannelData avail{};
  avail.Kind = kItcInput;
  avail.Channel = 1;
  ASSERT_EQ(ITC_GetDataAvailable(handle, 1, &avail), kItcOk);
  EXPECT_EQ(avail.Value, 0);  // waiting for the trigger
  FireSimItcTrigger();
  clock.Advance(50 * 20'000);  // 50 samples of 20 us
  ASSERT_EQ(ITC_UpdateNow(handle, nullptr), kItcOk);
  ASSERT_EQ(ITC_GetDataAvailable(handle, 1, &avail), kItcOk);
  ASSERT_EQ(avail.Value, 49);  // the input runs 5 us behind the output
  std::vector<int16_t> got(49);
  ItcChannelData in{};
  in.Kind = kItcInput;
  in.Channel = 1;
  in.Value = 49;
  in.Samples = got.data();
  ASSERT_EQ(ITC_ReadWriteFIFO(handle, 1, &in), kItcOk);
  EXPECT_EQ(got, std::vector<int16_t>(stim.begin(), stim.begin() + 49));
  in.Value = 1;
  EXPECT_EQ(ITC_ReadWriteFIFO(handle, 1, &in), kItcInputShort);
  ItcStateRecord st{};
  st.Query = kItcQueryFifo;
  clock.Advance(100 * 20'000);
  ASSERT_EQ(ITC_GetState(handle, &st), kItcOk);
  EXPECT_EQ(st.State, 0u);  // the stimulus ended with its last block: no underflow
  ASSERT_EQ(ITC_Stop(handle, nullptr), kItcOk);
}

TEST_F(SimRack, SmallFifoOverflows) {
  ItcGlobalConfig g{};
  g.FifoSize = 4096;  // 2048 samples per channel
  ASSERT_EQ(ITC_GlobalConfig(&g), kItcOk);
  OpenRack();
  ItcChannelSetup s{};
  s.Kind = kItcInput;
  s.Channel = 9;
  s.Mode = 1;
  s.IntervalFormat = 0x21;
  s.Interval = 5e-6;
  s.Decimation = 1;
  EXPECT_EQ(ITC_SetChannels(handle, 1, &s), kItcBadArgument);  // one rack: inputs 0-7
  s.Channel = 3;
  ASSERT_EQ(ITC_SetChannels(handle, 1, &s), kItcOk);
  ASSERT_EQ(ITC_UpdateChannels(handle), kItcOk);
  ItcStartRecord start{};
  ASSERT_EQ(ITC_Start(handle, &start), kItcOk);
  ItcStateRecord st{};
  st.Query = kItcQueryFifo;
  clock.Advance(2048 * 5000);
  ASSERT_EQ(ITC_GetState(handle, &st), kItcOk);
  EXPECT_EQ(st.State & 0x110000u, 0u);
  clock.Advance(5000);
  ASSERT_EQ(ITC_GetState(handle, &st), kItcOk);
  EXPECT_EQ(st.State & 0x110000u, kItcOverflowRack1);
  // An hour unattended costs nothing and keeps the first samples.
  clock.AdvanceSeconds(3600);
  ItcChannelData avail{};
  avail.Kind = kItcInput;
  avail.Channel = 3;
  ASSERT_EQ(ITC_GetDataAvailable(handle, 1, &avail), kItcOk);
  EXPECT_EQ(avail.Value, 2048);
}

TEST_F(SimRack, SingleValuesAndSingleScanLoopBack) {
  OpenRack();
  ItcChannelData io[2] = {};
  io[0].Kind = kItcOutput;
  io[0].Channel = 2;
  io[0].Value = -1234;
  io[1].Kind = kItcOutput;
  io[1].Channel = kItcDigitalOutBase + 1;  // amplifier port
  io[1].Value = 0x4321;
  ASSERT_EQ(ITC_AsyncIO(handle, 2, io), kItcOk);
  ItcChannelData in[2] = {};
  in[0].Kind = kItcInput;
  in[0].Channel = 2;
  in[1].Kind = kItcInput;
  in[1].Channel = kItcDigitalInBase + 2;  // amplifier input port
  ASSERT_EQ(ITC_AsyncIO(handle, 2, in), kItcOk);
  EXPECT_EQ(in[0].Value, -1234);
  EXPECT_EQ(in[1].Value, 0x4321);

  std::vector<int16_t> out = {10, 20, 30, 40}, got(4, -1);
  ItcSingleScan scan[2] = {};
  scan[0].Kind = kItcOutput;
  scan[0].Channel = 0;
  scan[0].Samples = 4;
  scan[0].Duration = 2;
  scan[0].Data = out.data();
  scan[1] = scan[0];
  scan[1].Kind = kItcInput;
  scan[1].Data = got.data();
  ASSERT_EQ(ITC_SingleScan(handle, 2, scan), kItcOk);
  EXPECT_EQ(got, out);

  // Clipping of an input is reported once, in its rack's bits.
  io[0].Channel = 0;
  io[0].Value = 32767;
  ASSERT_EQ(ITC_AsyncIO(handle, 1, io), kItcOk);
  FindSimItcRack(0)->InjectClipping(1u << 3);
  ItcStateRecord st{};
  st.Query = kItcQueryClipping;
  ASSERT_EQ(ITC_GetState(handle, &st), kItcOk);
  EXPECT_EQ(st.Clipping, 1u << 3);
  ASSERT_EQ(ITC_GetState(handle, &st), kItcOk);
  EXPECT_EQ(st.Clipping, 0u);
}

// The model cell behind the rack's DACs: a current sample is the cell's current over the time
// its DA value is held, the mean of the RC closed form over the output's period, for a DAC a
// channel plays; for a DAC set once before the run and not played, the mean over the input's
// own period from its conversion on.
TEST_F(SimRack, AModelCellCurrentSampleIsTheMeanOverItsSample) {
  SimItcConfig c = GetSimItcConfig(SimItcKind::Itc1600);
  c.ModelCellOn = true;
  c.Cell.NoiseAmps = 0;
  SetSimItcConfig(SimItcKind::Itc1600, c);
  OpenRack();
  const int samples = 200, before = 10;
  const int16_t step = 1600;  // 0.5 V at the DA output, 50 mV at the cell
  const double h = 10e-6, rs = 10e6, rm = 500e6, tau = 30e-12 * rs * rm / (rs + rm);
  const double volts = step / 3200.0 * 0.1;
  const double steady = volts / (rs + rm), jump = volts / rs - steady;
  const double decayMean = tau / h * -std::expm1(-h / tau);
  // DAC 1 steps now, a run starts 20 us later.
  ItcChannelData set{};
  set.Kind = kItcOutput;
  set.Channel = 1;
  set.Value = step;
  ASSERT_EQ(ITC_AsyncIO(handle, 1, &set), kItcOk);
  clock.Advance(20'000);
  ItcChannelSetup setup[3] = {};
  for (ItcChannelSetup& k : setup) {
    k.Mode = 2;
    k.IntervalFormat = 0x21;
    k.Interval = 5e-6;
    k.Decimation = 2;
  }
  setup[0].Kind = kItcOutput;
  setup[0].Channel = 0;
  setup[1].Kind = kItcInput;
  setup[1].Channel = 0;
  setup[2].Kind = kItcInput;
  setup[2].Channel = 1;
  ASSERT_EQ(ITC_ResetChannels(handle), kItcOk);
  ASSERT_EQ(ITC_SetChannels(handle, 3, setup), kItcOk);
  ASSERT_EQ(ITC_UpdateChannels(handle), kItcOk);
  std::vector<int16_t> stim(size_t(samples), 0);
  std::fill(stim.begin() + before, stim.end(), step);
  ItcChannelData d{};
  d.Kind = kItcOutput;
  d.Command = kItcFirstWrite | kItcLastBlock;
  d.Channel = 0;
  d.Value = samples;
  d.Samples = stim.data();
  ASSERT_EQ(ITC_ReadWriteFIFO(handle, 1, &d), kItcOk);
  ItcStartRecord start{};
  ASSERT_EQ(ITC_Start(handle, &start), kItcOk);
  const int64_t started = 20'000;
  clock.Advance(int64_t(samples) * 10'000);
  ASSERT_EQ(ITC_UpdateNow(handle, nullptr), kItcOk);
  std::vector<int16_t> played(static_cast<size_t>(samples)), held(played);
  ItcChannelData in[2] = {};
  for (int i = 0; i < 2; ++i) {
    in[i].Kind = kItcInput;
    in[i].Channel = i;
    in[i].Value = samples - 1;
    in[i].Samples = (i == 0 ? played : held).data();
  }
  ASSERT_EQ(ITC_ReadWriteFIFO(handle, 2, in), kItcOk);
  ASSERT_EQ(ITC_Stop(handle, nullptr), kItcOk);
  // 1 V a nanoampere, 3200 units a volt.
  const double units = 1e9 * 3200;
  for (int k = 0; k + 1 < samples; ++k) {
    const double t = (k - before) * h;
    const double amps = k < before ? 0.0 : steady + jump * std::exp(-t / tau) * decayMean;
    ASSERT_NEAR(played[size_t(k)], amps * units, 0.51) << "sample " << k;
    const double since = (started + k * 10'000) * 1e-9;
    ASSERT_NEAR(held[size_t(k)], (steady + jump * std::exp(-since / tau) * decayMean) * units,
                0.51)
        << "sample " << k;
  }
}

// ---- The library itself -------------------------------------------------------------------

TEST_F(SimItc, AbsentLibraryBindsNothingAndRefusesEveryCall) {
  EXPECT_NE(ItcEntryPoint("ITC_InitDevice"), nullptr);
  EXPECT_EQ(ItcEntryPoint("ITC_NoSuchCall"), nullptr);
  ApplySimItcEnvironment("straight,itc-absent");
  EXPECT_TRUE(ItcLibraryAbsent());
  EXPECT_EQ(ItcEntryPoint("ITC_InitDevice"), nullptr);
  EXPECT_EQ(ITC18_GetStructureSize(), 0);
  char buf[64];
  EXPECT_EQ(ITC18_Open(buf, 0), kItcLibraryAbsent);
  void* h = nullptr;
  EXPECT_EQ(ITC_OpenDevice(2, 0, 1, &h), kItcLibraryAbsent);
  ResetSimItcDevices();
  EXPECT_FALSE(ItcLibraryAbsent());
}

TEST_F(SimItc, OpeningFailsWithoutABoardAndRecordsAreChecked) {
  SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
  c.Present = false;
  SetSimItcConfig(SimItcKind::Itc18, c);
  rec.assign(64, 0);
  EXPECT_EQ(ITC18_Open(rec.data(), 0), kItcNoResponse);
  int32_t n;
  EXPECT_EQ(ITC18_GetFIFOReadAvailable(rec.data(), &n), kItcNotOpen);
  c.Present = true;
  SetSimItcConfig(SimItcKind::Itc18, c);
  ASSERT_EQ(ITC18_Open(rec.data(), 65537), kItcOk);
  std::vector<char> other(64, 0);
  EXPECT_EQ(ITC18_Open(other.data(), 65537), kItcBusy);  // one user per device
  EXPECT_EQ(ITC16_Initialize(rec.data()), kItcNotOpen);   // not an ITC-16 record
  EXPECT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcNotInitialized);
  char text[256];
  ASSERT_EQ(ITC18_GetStatusText(rec.data(), kItcNoResponse, text, 255), kItcOk);
  EXPECT_STREQ(text, "The interface does not respond");
  char tiny[4];
  ASSERT_EQ(ITC18_GetStatusText(rec.data(), kItcNoResponse, tiny, 3), kItcOk);
  EXPECT_STREQ(tiny, "The");
  ASSERT_EQ(ITC18_Close(rec.data()), kItcOk);
  EXPECT_EQ(ITC18_Close(rec.data()), kItcNotOpen);
  EXPECT_EQ(ITC18_Open(other.data(), 65537), kItcOk);
}

TEST_F(SimItc, InjectedFailuresAndTheCallLog) {
  RecordItcCalls(true);
  FailItcCall("ITC_InitDevice", kItcOpticalLink, 2);
  void* h = nullptr;
  ASSERT_EQ(ITC_OpenDevice(2, 0, 1, &h), kItcOk);
  ItcInitRecord init{};
  EXPECT_EQ(ITC_InitDevice(h, &init), kItcOpticalLink);
  EXPECT_EQ(ITC_InitDevice(h, &init), kItcOpticalLink);
  EXPECT_EQ(ITC_InitDevice(h, &init), kItcOk);
  char text[256];
  ASSERT_EQ(ITC_GetStatusText(h, kItcOpticalLink, text, 255), kItcOk);
  EXPECT_STREQ(text, "Optical link not working");
  FailItcCall("ITC18_Open", -7);
  rec.assign(64, 0);
  EXPECT_EQ(ITC18_Open(rec.data(), 0), -7);  // a negative status too
  EXPECT_STREQ(ItcCallLog(),
               "ITC_OpenDevice ITC_InitDevice ITC_InitDevice ITC_InitDevice ITC_GetStatusText "
               "ITC18_Open");
  ASSERT_EQ(ITC_CloseDevice(h), kItcOk);
}

// The acquisition timer task polls the FIFOs from its own thread while the main thread
// asks for flags; every sample still arrives once and in order.
TEST_F(SimItc, PollingFromAnotherThreadLosesNothing) {
  Open18();
  int32_t word = Itc18Word(0, 0, true, true);
  ASSERT_EQ(ITC18_InitializeAcquisition(rec.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSequence(rec.data(), 1, &word), kItcOk);
  std::vector<int16_t> stim(20000);
  std::iota(stim.begin(), stim.end(), int16_t(1));
  ASSERT_EQ(ITC18_WriteFIFO(rec.data(), int32_t(stim.size()), stim.data()), kItcOk);
  ASSERT_EQ(ITC18_SetSamplingInterval(rec.data(), 4, 0), kItcOk);
  ASSERT_EQ(ITC18_Start(rec.data(), 0, 1, 1, 1), kItcOk);
  std::vector<int16_t> got;
  std::thread poller([&] {
    std::vector<int16_t> buf(20000);
    while (got.size() < 15000) {
      int32_t n = 0;
      if (ITC18_GetFIFOReadAvailable(rec.data(), &n) != kItcOk) break;
      if (n > 1 && ITC18_ReadFIFO(rec.data(), n - 1, buf.data()) == kItcOk)
        got.insert(got.end(), buf.begin(), buf.begin() + (n - 1));
    }
  });
  for (int i = 0; i < 400; ++i) {
    clock.Advance(50 * 5000);
    int32_t flag = 0;
    EXPECT_EQ(ITC18_IsClipping(rec.data(), &flag), kItcOk);
    std::this_thread::yield();
  }
  poller.join();
  ASSERT_GE(got.size(), 15000u);
  EXPECT_EQ(std::vector<int16_t>(got.begin() + 5, got.begin() + 15000),
            std::vector<int16_t>(stim.begin(), stim.begin() + 14995));
}

TEST(SimClockTest, ManualClockMovesOnlyForward) {
  ManualSimClock c(100);
  EXPECT_EQ(c.NowNs(), 100);
  c.Advance(50);
  c.Set(20);
  EXPECT_EQ(c.NowNs(), 150);
  c.SetAutoStep(10);
  EXPECT_EQ(c.NowNs(), 160);
  EXPECT_EQ(c.NowNs(), 170);
  MonotonicSimClock m;
  const int64_t a = m.NowNs();
  EXPECT_GE(m.NowNs(), a);
}

}  // namespace

namespace {

// A line device that drives nothing: with it in place the rack takes the sample-by-sample
// path, the reference for the bulk loopback taken without it.
class PassiveLines final : public SimLineDevice {
 public:
  void Output(int32_t, uint16_t, int64_t) override {}
  uint16_t Input(int32_t, uint16_t loopback, int64_t) override { return loopback; }
};

// One run of a two-rack ITC-1600 at 20 us: DA 0 late in the frame (AD 0 before it reads the
// frame before, AD 4 after it this frame), DA 1 early and running dry (underflow), AD 2 fed by
// a DA that is not running. The inputs' samples and the FIFO state bits. `busy`: the inputs
// are read only in part, so that samples wait across catch-ups (which mostly end between whole
// frames), DA 1 is refilled after running dry, DA 0 (late in the frame, after AD 0) gets a
// single write between two catch-ups, and DA 0 starts anew with a first write.
std::pair<std::vector<std::vector<int16_t>>, uint32_t> RackRun(bool passiveLines,
                                                               bool busy = false) {
  ManualSimClock clock{1'000'000'000};
  SimItcConfig config = GetSimItcConfig(SimItcKind::Itc1600);
  config.ModelCellOn = false;
  config.Racks = 2;
  SimItcRack rack(config, &clock, 4096);
  if (passiveLines) rack.SetLineDevice(std::make_shared<PassiveLines>());
  struct Ch { uint32_t kind, channel; double offset; };
  const Ch calm[] = {{1, 0, 10e-6}, {1, 1, 0}, {0, 0, 0}, {0, 4, 15e-6}, {0, 1, 5e-6}, {0, 2, 0}};
  const Ch late[] = {{1, 0, 14e-6}, {1, 1, 0}, {0, 0, 12e-6}, {0, 4, 16e-6}, {0, 1, 2e-6}, {0, 2, 16e-6}};
  std::vector<ItcChannelSetup> setups;
  for (const Ch& c : busy ? late : calm) {
    ItcChannelSetup s{};
    s.Kind = c.kind;
    s.Channel = c.channel;
    s.Mode = c.kind ? 2 : 1;
    s.IntervalFormat = 0x21;
    s.Interval = 20e-6;
    s.StartOffset = c.offset;
    s.Decimation = 1;
    setups.push_back(s);
  }
  EXPECT_EQ(rack.SetChannels(int32_t(setups.size()), setups.data()), kItcOk);
  EXPECT_EQ(rack.UpdateChannels(), kItcOk);
  std::vector<int16_t> da0(3000), da1(700);
  for (size_t i = 0; i < da0.size(); ++i) da0[i] = int16_t(int(i * 37 % 65536) - 32768);
  for (size_t i = 0; i < da1.size(); ++i) da1[i] = int16_t(1000 - int(i));
  ItcChannelData out[2] = {};
  out[0] = {kItcOutput, kItcFirstWrite, 0, 0, int32_t(da0.size()), 0, da0.data()};
  out[1] = {kItcOutput, kItcFirstWrite, 1, 0, int32_t(da1.size()), 0, da1.data()};
  EXPECT_EQ(rack.ReadWriteFifo(2, out), kItcOk);
  EXPECT_EQ(rack.Start(ItcStartRecord{}), kItcOk);
  std::vector<std::vector<int16_t>> got(4);
  const uint16_t inputs[4] = {0, 4, 1, 2};
  // Uneven steps, so that catch-ups end inside frames.
  int stepIndex = 0;
  const std::vector<int64_t> calmSteps = {7'000, 1'000'003, 13'000, 20'000'000, 33'337};
  const std::vector<int64_t> busySteps = {17'000, 1'000'000, 40'000, 2'000'000, 20'000'000,
                                          1'000'000, 60'000, 4'000'000, 13'000, 900'000};
  for (int64_t step : busy ? busySteps : calmSteps) {
    clock.Advance(step);
    ++stepIndex;
    if (busy && stepIndex == 3) {
      ItcChannelData single{kItcOutput, 0, 0, 0, 1234, 0, nullptr};
      EXPECT_EQ(rack.AsyncIO(1, &single), kItcOk);
    }
    if (busy && stepIndex == 6) {
      ItcChannelData more{kItcOutput, 0, 1, 0, int32_t(da1.size()), 0, da1.data()};
      EXPECT_EQ(rack.ReadWriteFifo(1, &more), kItcOk);
    }
    if (busy && stepIndex == 8) {
      ItcChannelData again{kItcOutput, kItcFirstWrite, 0, 0, 500, 0, da0.data() + 100};
      EXPECT_EQ(rack.ReadWriteFifo(1, &again), kItcOk);
    }
    for (int k = 0; k < 4; ++k) {
      ItcChannelData d{kItcInput, 0, inputs[k], 0, 0, 0, nullptr};
      EXPECT_EQ(rack.GetDataAvailable(1, &d), kItcOk);
      if (busy) d.Value -= d.Value / (k + 2);
      std::vector<int16_t> part(size_t(d.Value));
      d.Samples = part.data();
      EXPECT_EQ(rack.ReadWriteFifo(1, &d), kItcOk);
      got[size_t(k)].insert(got[size_t(k)].end(), part.begin(), part.end());
    }
  }
  ItcStateRecord state{};
  state.Query = kItcQueryFifo;
  EXPECT_EQ(rack.GetState(state), kItcOk);
  return {got, state.State};
}

// A board's or rack channel's FIFO grows its memory as it fills: samples keep their order through every
// growth, also while the stored ones wrap around the end, and the FIFO holds exactly its
// capacity.
TEST(SimItcSampleRing, KeepsOrderAndCapacityWhileItGrows) {
  SampleRing fifo;
  fifo.Reset(20000);
  std::vector<int16_t> model;  // the samples held, oldest first
  int16_t next = 0;
  std::vector<int16_t> block(20000);
  // Pushes and pops of changing sizes, one at a time and in blocks, so that growth finds the
  // stored samples split at the end of the memory.
  const int32_t steps[][2] = {{3000, 2500}, {1500, 0}, {5000, 1},     {1, 4000}, {9000, 3000},
                              {11000, 0},  {0, 20000}, {17, 0}, {19983, 20000}};
  for (const auto& step : steps) {
    const bool single = step[0] < 20;
    ASSERT_LE(int32_t(model.size()) + step[0], fifo.Capacity());
    for (int32_t i = 0; i < step[0]; ++i) block[size_t(i)] = next++;
    if (single) {
      for (int32_t i = 0; i < step[0]; ++i) fifo.Push(block[size_t(i)]);
    } else {
      fifo.PushMany(block.data(), step[0]);
    }
    model.insert(model.end(), block.begin(), block.begin() + step[0]);
    EXPECT_EQ(fifo.Size(), int32_t(model.size()));
    EXPECT_EQ(fifo.Free(), 20000 - int32_t(model.size()));
    std::vector<int16_t> out(static_cast<size_t>(step[1]));
    if (step[1] == 1) out[0] = fifo.Pop();
    else fifo.PopMany(out.data(), step[1]);
    ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin())) << step[0] << " " << step[1];
    model.erase(model.begin(), model.begin() + step[1]);
  }
  EXPECT_EQ(fifo.Size(), 0);
  EXPECT_EQ(fifo.Free(), 20000);
}

// The ring as a queue: every way in and out against a plain queue, through growth while the
// samples wrap and while they do not, a clear that leaves a large memory behind a small ring,
// and copies to a second ring that leave the samples in place.
TEST(SimItcSampleRing, CopiesDropsAndClearsLikeAQueue) {
  enum Op { kPushMany, kPushRepeated, kPop, kPopMany, kCopy, kDrop, kClear };
  const struct {
    Op op;
    int32_t n;
  } steps[] = {{kPushMany, 700},  {kPopMany, 600},  {kPushMany, 900},   {kPushRepeated, 300},
               {kCopy, 1250},     {kDrop, 1000},    {kPushMany, 1800},  {kPop, 1},
               {kPushMany, 5000}, {kCopy, 7},       {kDrop, 3000},      {kPushMany, 2500},
               {kCopy, 5000},     {kPopMany, 5299}, {kClear, 0},        {kPushRepeated, 40},
               {kPushMany, 1500}, {kCopy, 1540},    {kDrop, 1540},      {kPushMany, 19000},
               {kPopMany, 17000}, {kPushMany, 18000}, {kCopy, 20000},   {kPopMany, 20000},
               {kClear, 0},       {kPushMany, 1000}, {kPopMany, 900},   {kPushMany, 1500},
               {kPushMany, 1000}, {kCopy, 2600},    {kPushMany, 9000},  {kPopMany, 11600}};
  SampleRing ring, copy;
  ring.Reset(20000);
  copy.Reset(30000);
  std::deque<int16_t> model;
  int16_t next = 1;
  std::vector<int16_t> block(20000);
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "op " << int(step.op) << " n " << step.n);
    switch (step.op) {
      case kPushMany:
        ASSERT_LE(step.n, ring.Free());
        for (int32_t i = 0; i < step.n; ++i) model.push_back(block[size_t(i)] = next++);
        ring.PushMany(block.data(), step.n);
        break;
      case kPushRepeated:
        ring.PushRepeated(next, step.n);
        model.insert(model.end(), size_t(step.n), next++);
        break;
      case kPop:
        ASSERT_EQ(ring.Pop(), model.front());
        model.pop_front();
        break;
      case kPopMany: {
        std::vector<int16_t> out(size_t(step.n));
        ring.PopMany(out.data(), step.n);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin()));
        model.erase(model.begin(), model.begin() + step.n);
        break;
      }
      case kCopy: {
        copy.PushRepeated(-1, 3);  // copies land behind what the other ring holds
        ring.CopyOldestTo(copy, step.n);
        std::vector<int16_t> out(size_t(copy.Size()));
        copy.PopMany(out.data(), copy.Size());
        ASSERT_EQ(out.size(), size_t(step.n) + 3);
        ASSERT_TRUE(std::equal(out.begin() + 3, out.end(), model.begin()));
        break;
      }
      case kDrop:
        ring.DropOldest(step.n);
        model.erase(model.begin(), model.begin() + step.n);
        break;
      case kClear:
        ring.Clear();
        model.clear();
        break;
    }
    ASSERT_EQ(ring.Size(), int32_t(model.size()));
    ASSERT_EQ(ring.Free(), 20000 - int32_t(model.size()));
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(ring.Peek(int32_t(i)), model[i]) << i;
  }
  EXPECT_EQ(ring.Size(), 0);
}

// A catch-up that finds nothing due is skipped until the next sample is due; a new run set up
// and started at the same moment counts from its own start and period.
TEST(SimItcRackCatchUp, RestartAtTheSameMomentCountsAnew) {
  ManualSimClock clock{1'000'000'000};
  SimItcConfig config = GetSimItcConfig(SimItcKind::Itc1600);
  config.ModelCellOn = false;
  SimItcRack rack(config, &clock, 4096);
  auto setUp = [&](double interval) {
    ItcChannelSetup s{};
    s.Kind = kItcInput;
    s.Channel = 2;
    s.Mode = 1;
    s.IntervalFormat = 0x21;
    s.Interval = interval;
    s.Decimation = 1;
    ASSERT_EQ(rack.SetChannels(1, &s), kItcOk);
    ASSERT_EQ(rack.UpdateChannels(), kItcOk);
  };
  auto available = [&] {
    ItcChannelData d{kItcInput, 0, 2, 0, 0, 0, nullptr};
    EXPECT_EQ(rack.GetDataAvailable(1, &d), kItcOk);
    return d.Value;
  };
  setUp(1e-3);
  ASSERT_EQ(rack.Start(ItcStartRecord{}), kItcOk);
  EXPECT_EQ(available(), 0);
  clock.Advance(999'999);
  EXPECT_EQ(available(), 0);
  clock.Advance(1);
  EXPECT_EQ(available(), 1);
  ASSERT_EQ(rack.Stop(), kItcOk);
  setUp(10e-6);
  ASSERT_EQ(rack.Start(ItcStartRecord{}), kItcOk);
  EXPECT_EQ(available(), 0);
  clock.Advance(50'000);
  EXPECT_EQ(available(), 5);
  ASSERT_EQ(rack.Stop(), kItcOk);
  // Set up again at the same moment, with the old channels' count still standing.
  clock.Advance(2'000'000);
  setUp(1e-3);
  ASSERT_EQ(rack.Start(ItcStartRecord{}), kItcOk);
  EXPECT_EQ(available(), 0);
  ASSERT_EQ(rack.Stop(), kItcOk);
  setUp(10e-6);
  ASSERT_EQ(rack.Start(ItcStartRecord{}), kItcOk);
  clock.Advance(20'000);
  EXPECT_EQ(available(), 2);
}

TEST(SimItcRackLoopback, BulkFramesEqualTheSampleBySamplePath) {
  const auto bulk = RackRun(false);
  const auto reference = RackRun(true);
  EXPECT_EQ(bulk.first, reference.first);
  EXPECT_EQ(bulk.second, reference.second);
  const auto busy = RackRun(false, true);
  const auto busyReference = RackRun(true, true);
  EXPECT_EQ(busy.first, busyReference.first);
  EXPECT_EQ(busy.second, busyReference.second);
  EXPECT_NE(busy.first, bulk.first);
  EXPECT_NE(bulk.second & kItcUnderflowRack1, 0u);
  // AD 0 lags DA 0 by a frame, AD 4 does not; AD 1 holds DA 1's last word once it ran dry;
  // AD 2 reads the idle DA 2.
  const auto& in = bulk.first;
  ASSERT_GT(in[2].size(), 1000u);
  EXPECT_EQ(in[0][0], 0);
  for (size_t j = 1; j < in[0].size(); ++j) ASSERT_EQ(in[0][j], in[1][j - 1]) << j;
  EXPECT_EQ(in[1][5], int16_t(5 * 37 - 32768));
  EXPECT_EQ(in[2][699], 1000 - 699);
  EXPECT_EQ(in[2].back(), 1000 - 699);
  EXPECT_EQ(in[3], std::vector<int16_t>(in[3].size(), 0));
}

// A line device that records the words it is told, analog ones included, and drives nothing.
class RecordingLines final : public SimLineDevice {
 public:
  explicit RecordingLines(std::vector<int64_t>& log) : log_(log) {}
  void Output(int32_t port, uint16_t word, int64_t t) override { log_.insert(log_.end(), {port, word, t}); }
  uint16_t Input(int32_t, uint16_t loopback, int64_t) override { return loopback; }
  void AnalogOutput(int32_t dac, double volts, int64_t t) override {
    log_.insert(log_.end(), {100 + dac, std::lround(volts * 3200), t});
  }

 private:
  std::vector<int64_t>& log_;
};

// What the host sees of a rack run of random steps, in order, and whether the run lost samples
// to a full FIFO and ran an output dry.
struct RandomRun {
  std::vector<int64_t> seen;
  bool overflowed = false, ranDry = false;
};

// Set-ups of random channels and offsets (now and then a digital port, an input at half its
// output's rate, or an output nobody reads), writes with and without a first write, partial and
// too-large reads (single and several channels a call), clock steps from a few microseconds
// (catch-ups that end inside frames) to far past a full FIFO, single values, injected
// overflows, stalls, stops with the samples left read after them, restarts on a trigger,
// single scans and new set-ups. Two thirds through, a line device that listens to the outputs
// is attached.
RandomRun RandomRackRun(uint32_t seed, bool passiveLines) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  constexpr int32_t kFifo = 700;
  ManualSimClock clock{1'000'000'000};
  SimItcConfig config = GetSimItcConfig(SimItcKind::Itc1600);
  config.ModelCellOn = false;
  config.Racks = 2;
  SimItcRack rack(config, &clock, kFifo);
  if (passiveLines) rack.SetLineDevice(std::make_shared<PassiveLines>());
  RandomRun run;
  std::vector<int64_t>& seen = run.seen;
  std::vector<ItcChannelData> chans;  // kind and channel of each
  auto setUp = [&] {
    chans.clear();
    std::vector<ItcChannelSetup> setups;
    const int slow = pick(0, 3) == 0 ? pick(0, 15) : -1;
    auto add = [&](uint16_t kind, uint16_t channel, uint32_t decimation) {
      ItcChannelSetup s{};
      s.Kind = kind;
      s.Channel = channel;
      s.Mode = kind == kItcOutput ? 2 : 1;
      s.IntervalFormat = 0x21;
      s.Interval = 20e-6;
      s.StartOffset = pick(0, 19) * 1e-6;
      s.Decimation = decimation;
      setups.push_back(s);
      chans.push_back({kind, 0, channel, 0, 0, 0, nullptr});
    };
    for (uint16_t d = 0; d < 8; ++d)
      if (pick(0, 3) > 0) add(kItcOutput, d, 1);
    for (uint16_t a = 0; a < 16; ++a)
      if (pick(0, 2) > 0) add(kItcInput, a, a == slow ? 2 : 1);
    if (pick(0, 5) == 0) add(kItcOutput, uint16_t(kItcDigitalOutBase), 1);
    if (pick(0, 5) == 0) add(kItcInput, uint16_t(kItcDigitalInBase), 1);
    if (setups.empty()) add(kItcInput, 0, 1);
    seen.push_back(rack.SetChannels(int32_t(setups.size()), setups.data()));
    seen.push_back(rack.UpdateChannels());
  };
  auto write = [&](uint16_t command) {
    for (const ItcChannelData& c : chans) {
      if (c.Kind != kItcOutput || pick(0, 1)) continue;
      ItcChannelData d = c;
      seen.push_back(rack.GetDataAvailable(1, &d));
      const int32_t room = (command & kItcFirstWrite) ? kFifo : d.Value;
      d.Value = pick(0, 5) == 0 ? room + 1 : pick(0, room);
      std::vector<int16_t> words(size_t(d.Value) + 1);
      for (auto& w : words) w = int16_t(pick(-32768, 32767));
      d.Command = command;
      d.Samples = words.data();
      seen.push_back(rack.ReadWriteFifo(1, &d));
    }
  };
  auto read = [&](bool all) {
    std::vector<ItcChannelData> ds;
    for (const ItcChannelData& c : chans) {
      if (c.Kind != kItcInput || (!all && pick(0, 2) == 0)) continue;
      ItcChannelData d = c;
      seen.push_back(rack.GetDataAvailable(1, &d));
      if (!all) d.Value = pick(0, 6) == 0 ? d.Value + 1 : pick(0, d.Value);
      ds.push_back(d);
    }
    if (ds.empty()) return;
    std::vector<std::vector<int16_t>> got(ds.size());
    for (size_t i = 0; i < ds.size(); ++i) {
      got[i].assign(size_t(ds[i].Value) + 1, 0);
      ds[i].Samples = got[i].data();
    }
    // Several channels a call, as the layer reads them, or one at a time.
    if (pick(0, 1)) {
      seen.push_back(rack.ReadWriteFifo(int32_t(ds.size()), ds.data()));
    } else {
      for (auto& d : ds) seen.push_back(rack.ReadWriteFifo(1, &d));
    }
    for (const auto& g : got) seen.insert(seen.end(), g.begin(), g.end());
  };
  setUp();
  write(kItcFirstWrite);
  seen.push_back(rack.Start(ItcStartRecord{}));
  std::vector<int64_t> told;
  for (int step = 0; step < 700; ++step) {
    if (step == 450) rack.SetLineDevice(std::make_shared<RecordingLines>(told));
    const int op = pick(0, 99);
    if (op < 25) {
      write(pick(0, 12) == 0 ? kItcFirstWrite : pick(0, 12) == 0 ? kItcLastBlock : 0);
    } else if (op < 50) {
      read(false);
    } else if (op < 84) {
      const int size = pick(0, 9);
      clock.Advance(size < 5   ? pick(1, 40) * 1000
                    : size < 9 ? pick(1, 3000) * 1000 + pick(0, 999)
                               : pick(10, 40) * 1'000'000);
    } else if (op < 88) {
      ItcChannelData single{kItcOutput, 0, uint16_t(pick(0, 7)), 0, pick(-32768, 32767), 0,
                            nullptr};
      seen.push_back(rack.AsyncIO(1, &single));
    } else if (op < 90) {
      rack.InjectOverflow(pick(0, 1));
    } else if (op < 92) {
      rack.SetStalled(pick(0, 1) == 0);
    } else if (op < 93) {
      rack.FireExternalTrigger();
    } else {
      seen.push_back(rack.Stop());
      rack.SetStalled(false);
      if (pick(0, 1)) read(true);
      if (pick(0, 2) == 0) {
        int16_t out[5] = {1, -2, 3000, -4000, 5}, in[5] = {};
        ItcSingleScan scans[2] = {};
        scans[0].Kind = kItcOutput;
        scans[0].Channel = uint32_t(pick(0, 7));
        scans[1].Kind = kItcInput;
        scans[1].Channel = uint32_t(pick(0, 15));
        scans[0].Samples = scans[1].Samples = 5;
        scans[0].Duration = scans[1].Duration = 2;
        scans[0].Data = out;
        scans[1].Data = in;
        seen.push_back(rack.SingleScan(2, scans));
        seen.insert(seen.end(), std::begin(in), std::end(in));
      }
      if (op >= 97) setUp();
      write(kItcFirstWrite);
      ItcStartRecord start{};
      start.Trigger = pick(0, 4) == 0 ? 1 : 0;
      seen.push_back(rack.Start(start));
    }
    ItcStateRecord state{};
    state.Query = kItcQueryFifo;
    seen.push_back(rack.GetState(state));
    seen.push_back(state.State);
    run.overflowed |= (state.State & (kItcOverflowRack1 | kItcOverflowRack2)) != 0;
    run.ranDry |= (state.State & (kItcUnderflowRack1 | kItcUnderflowRack2)) != 0;
    for (ItcChannelData d : chans) {
      seen.push_back(rack.GetDataAvailable(1, &d));
      seen.push_back(d.Value);
    }
    for (int32_t d = 0; d < 8; ++d) seen.push_back(rack.DacValue(d));
  }
  EXPECT_FALSE(told.empty());
  seen.insert(seen.end(), told.begin(), told.end());
  return run;
}

// Inputs read straight from their outputs' words: whatever the host does and whenever it asks,
// the same samples, counts, flags and results as sample by sample.
TEST(SimItcRackLoopback, RandomRunsEqualTheSampleBySamplePath) {
  bool overflowed = false, ranDry = false;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const RandomRun straight = RandomRackRun(seed, false);
    const RandomRun reference = RandomRackRun(seed, true);
    ASSERT_EQ(straight.seen.size(), reference.seen.size());
    for (size_t i = 0; i < straight.seen.size(); ++i)
      ASSERT_EQ(straight.seen[i], reference.seen[i]) << "at " << i;
    overflowed |= straight.overflowed;
    ranDry |= straight.ranDry;
  }
  EXPECT_TRUE(overflowed);
  EXPECT_TRUE(ranDry);
}

}  // namespace

namespace {

// Analog lines that drive nothing: with them in place an ITC-16 or ITC-18 converts sample by
// sample, the reference for the bulk loopback taken without them.
class PassiveAnalogLines final : public SimLineDevice {
 public:
  void Output(int32_t, uint16_t, int64_t) override {}
  uint16_t Input(int32_t, uint16_t loopback, int64_t) override { return loopback; }
  bool UsesAnalogLines() const override { return true; }
};

struct BoardRun {
  std::vector<int16_t> samples;
  // Per clock step: available count, overflow, underflow, clipping, output FIFO count,
  // conversions and the four DAC words.
  std::vector<int64_t> states;
  bool operator==(const BoardRun&) const = default;
};

// One slot of a sequence: the DAC it updates (-1: none; the ITC-16 updates DAC 3 there
// instead) and the ADC it converts.
struct Slot {
  int dac, adc;
};

// One run of a board with a small FIFO and input 6 at range factor 2: the stimulus runs out at a
// frame's end (underflow), is refilled with words ending mid-frame, and the input FIFO
// overflows while nothing is read. Clock steps end inside frames and at the frame where the
// stimulus runs out.
BoardRun RunBoard(SimItcKind kind, const std::vector<Slot>& slots, bool passiveLines) {
  ManualSimClock clock{1'000'000'000};
  SimItcConfig config = GetSimItcConfig(kind);
  config.ModelCellOn = false;
  config.FifoSamples = 6000;
  SimItcBoard board(kind, config, &clock);
  if (passiveLines) board.SetLineDevice(std::make_shared<PassiveAnalogLines>());
  EXPECT_EQ(board.Initialize(0), kItcOk);
  int32_t ranges[kSimAnalogAdcs] = {0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(board.SetRanges(ranges), kItcOk);
  EXPECT_EQ(board.InitializeAcquisition(), kItcOk);
  // An earlier run leaves every DAC holding a word of its own, which inputs of DACs this
  // run never updates go on reading.
  {
    int32_t hold[4];
    for (int k = 0; k < 4; ++k)
      hold[k] = kind == SimItcKind::Itc16 ? Itc16Word(k, k) : Itc18Word(k, k, k == 3, true);
    EXPECT_EQ(board.SetSequence(4, hold), kItcOk);
    EXPECT_EQ(board.SetSamplingInterval(kind == SimItcKind::Itc16 ? 5 : 4), kItcOk);
    const int16_t held[8] = {1111, -2222, 3333, -4444, 1111, -2222, 3333, -4444};
    EXPECT_EQ(board.WriteFifo(8, held), kItcOk);
    EXPECT_EQ(board.Start(false, true, true, true), kItcOk);
    clock.Advance(1'000'000);
    EXPECT_EQ(board.Stop(), kItcOk);
    EXPECT_EQ(board.DacValue(3), -4444);
    EXPECT_EQ(board.InitializeAcquisition(), kItcOk);
  }
  const int n = int(slots.size());
  std::vector<int32_t> words;
  int32_t perFrame = 0;  // words each frame takes from the output FIFO
  for (int i = 0; i < n; ++i) {
    const int dac = slots[size_t(i)].dac, adc = slots[size_t(i)].adc;
    const bool last = i == n - 1;
    if (kind == SimItcKind::Itc16)
      words.push_back(Itc16Word(dac < 0 ? 3 : dac, adc));
    else
      words.push_back(dac < 0 ? (adc * 128) | 0x3800 | (last ? 0x4000 : 0)
                              : Itc18Word(dac, adc, last, true));
    perFrame += kind == SimItcKind::Itc16 || dac >= 0 ? 1 : 0;
  }
  EXPECT_EQ(board.SetSequence(int32_t(words.size()), words.data()), kItcOk);
  EXPECT_EQ(board.SetSamplingInterval(kind == SimItcKind::Itc16 ? 5 : 4), kItcOk);
  const int64_t slotNs = 5000;
  std::vector<int16_t> stim(size_t(perFrame * 700));
  for (size_t i = 0; i < stim.size(); ++i) stim[i] = int16_t(int(i * 7919 % 65536) - 32768);
  EXPECT_EQ(board.WriteFifo(int32_t(stim.size()), stim.data()), kItcOk);
  EXPECT_EQ(board.Start(false, true, true, true), kItcOk);
  BoardRun run;
  auto step = [&](int64_t ns, bool read) {
    clock.Advance(ns);
    int32_t n = 0, over = 0, under = 0, clip = 0;
    EXPECT_EQ(board.ReadAvailable(n), kItcOk);
    EXPECT_EQ(board.GetOverflow(over), kItcOk);
    EXPECT_EQ(board.GetUnderflow(under), kItcOk);
    EXPECT_EQ(board.GetClipping(clip), kItcOk);
    run.states.insert(run.states.end(), {n, over, under, clip, board.OutputFifoCount(),
                                         board.Conversions()});
    for (int32_t c = 0; c < kSimAnalogDacs; ++c) run.states.push_back(board.DacValue(c));
    if (!read) return;
    std::vector<int16_t> part(size_t(n - n / 3));
    EXPECT_EQ(board.ReadFifo(int32_t(part.size()), part.data()), kItcOk);
    run.samples.insert(run.samples.end(), part.begin(), part.end());
  };
  for (int64_t ns : {7 * slotNs + 1234, 1'000 * slotNs + 17, 13 * slotNs, 4'980 * slotNs})
    step(ns, true);
  // Refilled after running dry; then left unread until the input FIFO is full.
  EXPECT_EQ(board.WriteFifo(perFrame * 300 + 3, stim.data()), kItcOk);
  for (int64_t ns : {333 * slotNs + 1, 9'000 * slotNs, 50 * slotNs}) step(ns, false);
  step(11 * slotNs + 3, true);
  EXPECT_EQ(board.Stop(), kItcOk);
  return run;
}

TEST(SimItcBoardLoopback, BulkFramesEqualTheSampleBySamplePath) {
  // DAC 0 updated twice per frame, an input reading its DAC a frame behind, one at range
  // factor 2 that clips, one whose DAC nothing updates; the sweep road's four slots (DAC 0
  // everywhere, inputs 0-3); four slots of which one input reads a DAC held from before; two
  // and one slots reading their own slot's word.
  const std::vector<std::vector<Slot>> sequences = {
      {{0, 4}, {-1, 1}, {2, 0}, {0, 2}, {1, 6}, {-1, 3}},
      {{0, 0}, {0, 1}, {0, 6}, {0, 3}},
      {{0, 0}, {1, 1}, {2, 2}, {2, 3}},
      {{0, 0}, {1, 5}},
      {{2, 6}}};
  for (SimItcKind kind : {SimItcKind::Itc18, SimItcKind::Itc16}) {
    for (const auto& slots : sequences) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", slots " << slots.size());
      const BoardRun bulk = RunBoard(kind, slots, false);
      const BoardRun reference = RunBoard(kind, slots, true);
      EXPECT_EQ(bulk.samples, reference.samples);
      EXPECT_EQ(bulk.states, reference.states);
      // The run saw what the bulk path leaves to the sample-by-sample one.
      ASSERT_GE(bulk.states.size(), 10u * 8);
      int64_t over = 0, under = 0;
      for (size_t i = 0; i < bulk.states.size(); i += 10) {
        over |= bulk.states[i + 1];
        under |= bulk.states[i + 2];
      }
      EXPECT_EQ(over, 1);
      EXPECT_EQ(under, 1);
      EXPECT_GT(bulk.samples.size(), 6000u);
    }
  }
}

}  // namespace
