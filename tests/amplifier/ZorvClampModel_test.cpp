// Random user sequences on one Zorv board (gain, ranges, modes, current-clamp gains and
// ranges, holding potential and current, filter 1, reference x2, x100 voltage monitor, reset,
// the record stored and loaded again, probe positions) on boards of each capability set, each
// step checked against a small model of what the board must do: the record's mode, ranges
// and gains, the current gain and monitor factors readings are scaled by, the register bits
// that realise them, the holding the stimulus DAC really gives and the selector's holding.
// Also: the automatic compensations give the user's settings back.
#include "ZorvRig.h"

#include "ZorvAuto.h"
#include "ZorvPanel.h"
#include "ZorvSelect.h"
#include "ZorvSelector.h"
#include "GLP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kCCFast = 1 << 3, kCC01 = 1 << 4, kCC1 = 1 << 5, kVmon = 1 << 6, kCC10 = 1 << 7,
                   kTrueCC = 1 << 8, kVmonX100 = 1 << 9, kExtStim = 1 << 14;

// Passes everything to the amplifier and keeps the last volts of every DA output.
class DacTap : public qm::platform::SimLineDevice {
public:
  explicit DacTap(std::shared_ptr<qm::platform::SimAmplifier> amp) : amp_(std::move(amp)) {}
  void Output(int32_t port, uint16_t word, int64_t t) override { amp_->Output(port, word, t); }
  uint16_t Input(int32_t port, uint16_t loop, int64_t t) override {
    return amp_->Input(port, loop, t);
  }
  bool HoldsClipping(int64_t t) override { return amp_->HoldsClipping(t); }
  void AnalogOutput(int32_t dac, double volts, int64_t t) override {
    Volts[dac] = volts;
    amp_->AnalogOutput(dac, volts, t);
  }
  bool AnalogInput(int32_t adc, int64_t t, double& volts) override {
    return amp_->AnalogInput(adc, t, volts);
  }
  bool UsesAnalogLines() const override { return true; }
  uint32_t TakeClipping(int64_t t) override { return amp_->TakeClipping(t); }
  std::map<int32_t, double> Volts;

private:
  std::shared_ptr<qm::platform::SimAmplifier> amp_;
};

enum Op {
  kGain,
  kRange,
  kMode,
  kCCGain,
  kCCRange,
  kVHold,
  kIHold,
  kFilter1,
  kReset,
  kReload,
  kVrefX2,
  kVmonX100Op,
  kPosition
};

struct Step {
  Op Kind;
  double Value;
};

std::string Describe(const Step& st) {
  static const char* names[] = {
      "gain",     "range", "mode",           "cc gain",      "cc range",   "v-hold",  "i-hold",
      "filter 1", "reset", "store and load", "reference x2", "v-mon x100", "position"};
  char text[64];
  std::snprintf(text, sizeof text, "%s %g", names[st.Kind], st.Value);
  return text;
}

// What a probe position (or the board without one) must be, from the user's requests alone.
struct Settings {
  uint8_t Mode = 1, Range = 1, Gain = 1, CCRange = 0, Filter1 = 2;
  bool VrefX2 = false, VmonX100 = false;
  double VHold = 0, CCIHold = 0;
  // The coarsest DAC step the holding current went out with since it was set: the record
  // keeps what the DAC gave.
  double IHoldSlack = 0;
};

struct Model : Settings {
  bool CC01 = false, CC1 = false, CC10 = false, HasVmonX100 = false, HasExtStim = false;
  uint8_t VCFilter1 = 2; // the board's, shared by its probe positions
  uint8_t Position = 0;
  std::map<int, Settings> Positions;

  uint8_t CCGain() const { return uint8_t((Range != 0 ? 0 : 2) + (CCRange == 1 ? 1 : 0)); }
  void CapCCRange(uint8_t& r) const {
    if (r == 0 && !CC01) r = 1;
    if (r == 1 && !CC1) r = 0;
  }
  void Apply(const Step& st) {
    const auto v = uint8_t(st.Value);
    switch (st.Kind) {
    case kGain:
      Gain = v;
      break;
    case kRange:
      Range = v;
      if (Mode == 2 && (v == 2 || (v == 0 && !CC10))) Range = 1;
      if (Mode == 2) Filter1 = CCGain() >= 2 ? 1 : 2;  // the filter follows the gain
      break;
    case kMode:
      if (v == 2) {
        Range = CC10 ? (Range == 2 ? 1 : Range) : 1;
        CapCCRange(CCRange);
        Filter1 = CCGain() >= 2 ? 1 : 2;
      } else {
        Filter1 = VCFilter1;
      }
      Mode = v;
      break;
    case kCCGain: {
      uint8_t g = v;
      if ((g == 3 || g == 2) && !CC10) g = 1;
      if (g == 1 && !CC1) g = 0;
      if (g == 0 && !CC01) g = 1;
      CCRange = g & 1;
      if (Mode == 2) Range = g >= 2 ? 0 : 1;
      if (Mode == 2) Filter1 = CCGain() >= 2 ? 1 : 2;
      break;
    }
    case kCCRange:
      CCRange = v;
      CapCCRange(CCRange);
      break;
    case kVHold:
      VHold = st.Value;
      break;
    case kIHold:
      CCIHold = st.Value;
      IHoldSlack = 0;
      break;
    case kFilter1:
      Filter1 = Mode == 2 ? (CCGain() >= 2 ? 1 : 2) : v;
      if (Mode != 2) VCFilter1 = v;
      break;
    case kReset:
      // Holding values stay; range, gain, mode and filters go back to their defaults.
      Mode = 1;
      Range = 1;
      Gain = 1;
      Filter1 = VCFilter1 = 2;
      CCRange = 0;
      CapCCRange(CCRange);
      VmonX100 = false; // the reference setting stays
      break;
    case kVrefX2:
      VrefX2 = HasExtStim && v != 0;
      break;
    case kVmonX100Op:
      VmonX100 = HasVmonX100 && v != 0;
      break;
    case kReload:
      // Loaded in current clamp, filter 1 is chosen again for the gain.
      if (Mode == 2) Filter1 = CCGain() >= 2 ? 1 : 2;
      break;
    case kPosition:
      if (v == Position) break;
      Positions[Position] = *this;
      if (Positions.count(v)) {
        static_cast<Settings&>(*this) = Positions[v];
      } else {
        const bool vrefX2 = VrefX2; // a new position starts with the board's reference
        static_cast<Settings&>(*this) = Settings{};
        VrefX2 = vrefX2;
        CapCCRange(CCRange);
      }
      Position = v;
      // A position loaded in voltage clamp brings its own filter; in current clamp the
      // filter follows the gain.
      if (Mode == 2)
        Filter1 = CCGain() >= 2 ? 1 : 2;
      else
        VCFilter1 = Filter1;
      break;
    }
  }
};

class ZorvClampModelTest : public qm::test::ZorvRig {
protected:
  void Load(uint16_t hardware, bool selector = false) {
    amp_ = std::make_shared<qm::platform::SimAmplifier>(qm::platform::SimAmplifierConfig{});
    tap_ = std::make_shared<DacTap>(amp_);
    OpenWith(tap_);
    if (HasFatalFailure()) return;
    InitModule_ZorvSelect();
    BoardVersion_ZorvAmpBase = 'Q';
    HardwareVersion_ZorvAmpBase = hardware;
    // A calibration whose stimulus DAC offsets differ between the modes and the
    // current-clamp gains, so that a holding written with another gain's offset shows.
    Scale_ZorvScale.VCStimDacOffset = 64;
    const int16_t offsets[4] = {16, -32, 48, -8};
    std::copy(offsets, offsets + 4, Scale_ZorvScale.CCStimDacOffsets);
    Scale_ZorvScale.VmonX100Factor = 0.0101;
    Scale_ZorvScale.VmonX100Offset = 0.002;
    GetDefaultState_ZorvPanel();
    LoadTheState_ZorvPanel();
    if (selector) {
      InitModule_ZorvSelector();
      Enforce_GLP = false;
      MaxSelectors_ZorvAmpBase = 16;
      char message[256] = "";
      ASSERT_TRUE(ActivateSelector_ZorvSelector(message)) << message;
    }
    Error_ZorvError = 0;
  }

  static void Apply(const Step& st) {
    const auto v = uint8_t(st.Value);
    switch (st.Kind) {
    case kGain:
      SetGain_ZorvPanel(v);
      break;
    case kRange:
      SetRange_ZorvPanel(v);
      break;
    case kMode:
      SetMode_ZorvPanel(v);
      break;
    case kCCGain:
      SetCCGain_ZorvPanel(v);
      break;
    case kCCRange:
      SetCCRange_ZorvPanel(v, true);
      break;
    case kVHold:
      SetVHold_ZorvPanel(st.Value);
      break;
    case kIHold:
      SetCCIHold_ZorvPanel(st.Value);
      break;
    case kFilter1:
      SetFilter1_ZorvPanel(v);
      break;
    case kPosition:
      SetSelector_ZorvPanel(v);
      break;
    case kVrefX2:
      SetVrefX2_ZorvPanel(v != 0);
      break;
    case kVmonX100Op:
      SetVmonX100_ZorvPanel(v != 0);
      break;
    case kReset:
      Reset_ZorvPanel();
      break;
    case kReload: {
      // The record and board state as the board storage keeps them, brought back over the
      // defaults.
      const AmplifierState kept = State_ZorvTypes;
      const ZorvBoardState board = BoardState_ZorvAmpBase;
      GetDefaultState_ZorvPanel();
      LoadTheState_ZorvPanel();
      State_ZorvTypes = kept;
      BoardState_ZorvAmpBase = board;
      LoadTheState_ZorvPanel();
      break;
    }
    }
    Flush_ZorvPanel();
  }

  // Empty when the board agrees with the model.
  std::string Check(Model& m) {
    const AmplifierState& s = State_ZorvTypes;
    const ScaleRecord& cal = Scale_ZorvScale;
    std::string bad;
    char text[200];
    auto differ = [&](const char* what, double is, double want) {
      std::snprintf(text, sizeof text, "%s: %g, model %g; ", what, is, want);
      bad += text;
    };
    if (s.Mode != m.Mode) differ("mode", s.Mode, m.Mode);
    if (s.Range != m.Range) differ("range", s.Range, m.Range);
    if (s.Gain != m.Gain) differ("gain", s.Gain, m.Gain);
    if (s.Filter1 != m.Filter1) differ("filter 1", s.Filter1, m.Filter1);
    if (s.CCRange != m.CCRange) differ("cc range", s.CCRange, m.CCRange);
    if (m.Mode == 2 && s.CCGain != m.CCGain()) differ("cc gain", s.CCGain, m.CCGain());
    static const double kFactors[6] = {1, 2, 4, 10, 20, 40};
    const double gain = kFactors[m.Gain] * cal.Ranges[m.Range].Gain;
    if (std::fabs(s.CurrentGain - gain) > 1e-9 * gain) differ("current gain", s.CurrentGain, gain);
    const double realised = amp_->CurrentGain(0);
    if (std::fabs(realised - gain) > 1e-9 * gain) differ("amplifier's gain", realised, gain);

    const auto regs = amp_->Registers(0);
    if (s.VrefX2 != m.VrefX2) differ("reference x2", s.VrefX2, m.VrefX2);
    if (s.VmonX100 != m.VmonX100) differ("v-mon x100", s.VmonX100, m.VmonX100);
    if (bool(regs[29] & 8) != m.VrefX2) differ("reference x2 switch", regs[29] & 8, m.VrefX2);
    if (bool(regs[33] & 1) != m.VmonX100) differ("v-mon x100 switch", regs[33] & 1, m.VmonX100);
    // While the interface runs the stimulus scale is the calibration's, in either reference.
    if (std::fabs(s.StimDacScale * cal.StimDacScale - 1) > 1e-12)
      differ("stimulus DAC scale", s.StimDacScale, 1 / cal.StimDacScale);
    // The voltage monitor's scale, by which every voltage reading is taken.
    const double vmon = (m.VmonX100 ? cal.VmonX100Factor : 0.1) * (m.VrefX2 ? 5 : 1);
    const double vmonOffset =
        (m.VmonX100 ? cal.VmonX100Offset * cal.VmonX100Factor : 0) * (m.VrefX2 ? 5 : 1);
    if (std::fabs(s.VmonFactor - vmon) > 1e-12) differ("v-mon factor", s.VmonFactor, vmon);
    if (std::fabs(s.VmonOffset - vmonOffset) > 1e-12)
      differ("v-mon offset", s.VmonOffset, vmonOffset);
    const bool cc = m.Mode == 2;
    if (((regs[40] >> 2) & 3) != cal.Ranges[m.Range].ProbeResistorSwitches)
      differ("probe resistor bits", (regs[40] >> 2) & 3, cal.Ranges[m.Range].ProbeResistorSwitches);
    if (regs[28] != (1 << s.Filter1)) differ("filter 1 switches", regs[28], 1 << s.Filter1);
    const bool ccBits =
        (regs[33] & 8) && !(regs[33] & 2) && !(regs[40] & 2) && (regs[32] & 8) && (regs[24] & 8);
    const bool vcBits =
        !(regs[33] & 8) && (regs[33] & 2) && (regs[40] & 2) && !(regs[32] & 8) && !(regs[24] & 8);
    if (cc ? !ccBits : !vcBits) differ("clamp switches of mode", cc ? 1 : 0, m.Mode);
    if (cc && bool(regs[24] & 1) != (m.CCRange == 0))
      differ("cc scale switch", regs[24] & 1, m.CCRange == 0);

    if (m.Position != 0) {
      if (amp_->SelectorPosition(0) != m.Position - 1)
        differ("selector position", amp_->SelectorPosition(0) + 1, m.Position);
      // The selector holds the idle probes at the holding potential (and the pipette offset
      // the amplifier realises, none here).
      const double word = std::round(2048 - 10240 * s.VHold);
      if (std::fabs(amp_->SelectorHolding(0) - word) > 0.5)
        differ("selector holding word", amp_->SelectorHolding(0), word);
    }

    // The holding the stimulus DAC gives, in the units of the mode.
    const double perVolt = DacUnitsPerVolt_ITCBase[s.StimDac];
    const double dac = tap_->Volts.count(s.StimDac) ? tap_->Volts[s.StimDac] : 0.0;
    if (cc) {
      const double scale = cal.CCStimScales[m.CCRange] * (m.Range == 0 ? 100 : 1);
      const double o = cal.CCStimDacOffsets[m.CCGain()] / perVolt;
      const double given = (dac - o) / 10 * scale;
      m.IHoldSlack = std::max(m.IHoldSlack, scale / 10 / perVolt);
      const double step = m.IHoldSlack;
      if (std::fabs(given - m.CCIHold) > 1.5 * step)
        differ("holding current given", given, m.CCIHold);
      if (std::fabs(s.CCIHold - m.CCIHold) > 1.5 * step)
        differ("holding current stored", s.CCIHold, m.CCIHold);
    } else {
      const double o = cal.VCStimDacOffset / perVolt;
      const double given = (dac - o) / s.StimDacScale;
      const double step = 1 / perVolt / s.StimDacScale;
      if (std::fabs(given - m.VHold) > 1.5 * step)
        differ("holding potential given", given, m.VHold);
      if (std::fabs(s.VHold - m.VHold) > 1.5 * step)
        differ("holding potential stored", s.VHold, m.VHold);
    }
    return bad;
  }

  // The current the stimulus DAC's last output holds the cell at in current clamp, from the
  // calibration's scale and DAC offset of the board's present current-clamp gain.
  double GivenHoldingCurrent() {
    const AmplifierState& s = State_ZorvTypes;
    const ScaleRecord& cal = Scale_ZorvScale;
    const double scale = cal.CCStimScales[s.CCRange] * (s.Range == 0 ? 100 : 1);
    const uint8_t gain = uint8_t((s.Range != 0 ? 0 : 2) + (s.CCRange == 1 ? 1 : 0));
    const double o = cal.CCStimDacOffsets[gain] / DacUnitsPerVolt_ITCBase[s.StimDac];
    return (tap_->Volts[s.StimDac] - o) / 10 * scale;
  }

  std::shared_ptr<DacTap> tap_;
};

// A holding current goes out with the DAC offset of the gain it is given at, and stays the
// same current through every change of the current-clamp gain, also those that change the
// gain range (and with it the current per DAC volt a hundredfold).
TEST_F(ZorvClampModelTest, TheHoldingCurrentStaysThroughGainChanges) {
  Load(kCC01 | kCC1 | kCC10 | kVmon);
  AmplifierState& s = State_ZorvTypes;
  SetCCIHold_ZorvPanel(50e-12);
  SetMode_ZorvPanel(2);
  Flush_ZorvPanel();
  EXPECT_NEAR(GivenHoldingCurrent(), 50e-12, 0.1e-12) << "entering current clamp";
  // The record keeps what the DAC gave, so each change is held to the current before it.
  for (const uint8_t gain : {1, 2, 3, 0, 3, 1}) {
    const double before = s.CCIHold;
    SetCCGain_ZorvPanel(gain);
    Flush_ZorvPanel();
    ASSERT_EQ(s.CCGain, gain);
    const double step = gain >= 2 ? 3.2e-11 : 0.4e-12;
    EXPECT_NEAR(GivenHoldingCurrent(), before, step) << "gain " << int(gain);
    EXPECT_NEAR(s.CCIHold, GivenHoldingCurrent(), 1e-15) << "gain " << int(gain);
  }
  SetCCIHold_ZorvPanel(-20e-12);
  for (const uint8_t range : {0, 1}) {
    const double before = s.CCIHold;
    SetRange_ZorvPanel(range);
    Flush_ZorvPanel();
    EXPECT_NEAR(GivenHoldingCurrent(), before, range == 0 ? 3.2e-11 : 0.4e-12)
        << "range " << int(range);
    EXPECT_NEAR(s.CCIHold, GivenHoldingCurrent(), 1e-15) << "range " << int(range);
  }
}

Step RandomStep(std::mt19937& g, bool positions) {
  std::uniform_real_distribution<double> u(0, 1);
  const Op kind = Op(std::uniform_int_distribution<int>(0, positions ? 12 : 11)(g));
  auto pick = [&](int n) { return double(std::uniform_int_distribution<int>(0, n - 1)(g)); };
  switch (kind) {
  case kGain:
    return {kind, pick(6)};
  case kRange:
    return {kind, pick(3)};
  case kMode:
    return {kind, u(g) < 0.2 ? 0.0 : u(g) < 0.5 ? 1.0 : 2.0};
  case kCCGain:
    return {kind, pick(4)};
  case kCCRange:
    return {kind, pick(2)};
  case kVHold:
    return {kind, std::round(-150 + 200 * u(g)) * 1e-3};
  // Within what the least sensitive current-clamp gain can give.
  case kIHold:
    return {kind, std::round(-90 + 180 * u(g)) * 1e-12};
  case kFilter1:
    return {kind, pick(4)};
  case kPosition:
    return {kind, 1 + pick(3)};
  case kVrefX2:
  case kVmonX100Op:
    return {kind, pick(2)};
  default:
    return {kind, 0};
  }
}

// The capability sets a board may report: each current-clamp gain ladder, with and without
// fast and true current clamp.
const uint16_t kBoards[] = {
    kCC01 | kCC1 | kVmon | kTrueCC,
    kCC01 | kCC1 | kCC10 | kVmon | kTrueCC | kCCFast | kVmonX100 | kExtStim,
    kCC01 | kCC1 | kCC10 | kVmon | kExtStim,
    kCC01 | kVmon | kCCFast,
    kCC1 | kVmon | kVmonX100,
};

TEST_F(ZorvClampModelTest, RandomSequencesAgreeWithTheModel) {
  const uint32_t seeds[] = {3, 17, 2026, 41414, 900001};
  for (const bool positions : {false, true}) {
    for (const uint32_t seed : seeds) {
      std::mt19937 g(seed);
      for (const uint16_t hardware : kBoards) {
        Load(hardware, positions);
        Model m;
        m.CC01 = hardware & kCC01;
        m.CC1 = hardware & kCC1;
        m.CC10 = hardware & kCC10;
        m.HasVmonX100 = hardware & kVmonX100;
        m.HasExtStim = hardware & kExtStim;
        m.CCRange = State_ZorvTypes.CCRange;
        m.Position = State_ZorvTypes.Selector;
        std::string trace, failure = Check(m);
        for (int i = 0; i < 60 && failure.empty(); ++i) {
          const Step st = RandomStep(g, positions);
          trace += "\n  " + Describe(st);
          Apply(st);
          m.Apply(st);
          failure = Check(m);
        }
        if (!failure.empty())
          ADD_FAILURE() << "seed " << seed << " board " << hardware
                        << (positions ? " with probe positions:" : ":") << trace << "\n  -> "
                        << failure;
        TearDown();
        SetUp();
      }
    }
  }
}

// In current clamp the probe selector still holds the idle probes at the holding potential,
// not at the current command read as volts.
TEST_F(ZorvClampModelTest, IdleProbesStayAtTheHoldingPotentialInCurrentClamp) {
  Load(kCC01 | kCC1 | kVmon | kTrueCC, true);
  SetSelector_ZorvPanel(2);
  SetVHold_ZorvPanel(-0.07);
  SetCCIHold_ZorvPanel(80e-12); // 0.08 "V" of command at 1 nA/V
  SetMode_ZorvPanel(2);
  Flush_ZorvPanel();
  EXPECT_EQ(amp_->SelectorHolding(0), 2765); // 2048 + 10240 x 0.07
  SetCCIHold_ZorvPanel(-30e-12);
  Flush_ZorvPanel();
  EXPECT_EQ(amp_->SelectorHolding(0), 2765);
  SetVHold_ZorvPanel(-0.05);
  Flush_ZorvPanel();
  EXPECT_EQ(amp_->SelectorHolding(0), 2560);
  SetMode_ZorvPanel(1);
  Flush_ZorvPanel();
  EXPECT_EQ(amp_->SelectorHolding(0), 2560);
}

// Every automatic compensation gives the user's gain, range, filter, multiplexer input,
// stimulus filter and holding back when it is done: a measurement configuration left behind
// would scale the next recording by another gain.
TEST_F(ZorvClampModelTest, AutomaticCompensationsGiveTheSettingsBack) {
  struct Run {
    const char* Name;
    bool (*Go)();
  };
  const Run runs[] = {{"c-fast", [] { return CFast_ZorvAuto(); }},
                      {"c-slow", [] { return CSlow_ZorvAuto(false); }},
                      {"g-leak", [] { return GLeak_ZorvAuto(); }},
                      {"pipette offset", [] { return VpOffset_ZorvAuto(); }},
                      {"offset search", [] { return Search_ZorvAuto(); }},
                      {"noise", [] { return MeasureNoise_ZorvAuto() >= 0; }},
                      {"rs compensation", [] {
                         CSlow_ZorvAuto(false);
                         return RsComp_ZorvAuto(0.1, 0.02);
                       }}};
  std::mt19937 g(20261214);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 21; ++i) {
    const Run& run = runs[i % 7];
    Load(kCC01 | kCC1 | kVmon | kTrueCC);
    InitModule_ZorvAuto();
    AmplifierState& s = State_ZorvTypes;
    SetRange_ZorvPanel(uint8_t(u(g) < 0.5 ? 0 : 1));
    SetGain_ZorvPanel(uint8_t(std::uniform_int_distribution<int>(0, 5)(g)));
    SetFilter1_ZorvPanel(uint8_t(std::uniform_int_distribution<int>(0, 3)(g)));
    SetStimFilter_ZorvPanel(u(g) < 0.5);
    SetVHold_ZorvPanel(std::round(-100 + 150 * u(g)) * 1e-3);
    Flush_ZorvPanel();
    const AmplifierState before = s;
    run.Go();
    Flush_ZorvPanel();
    SCOPED_TRACE(std::string(run.Name) + " run " + std::to_string(i));
    EXPECT_EQ(s.Mode, before.Mode);
    EXPECT_EQ(s.Range, before.Range);
    EXPECT_EQ(s.Gain, before.Gain);
    // The Rs compensation switched on from off takes its fast mode with filter 1 at 10 kHz.
    const bool rs = run.Name == std::string("rs compensation");
    EXPECT_EQ(s.Filter1, rs && !before.RsOn ? 2 : before.Filter1);
    EXPECT_EQ(s.Mux, before.Mux);
    EXPECT_EQ(s.StimFilter, before.StimFilter);
    // The offset searches hold the pipette at the liquid junction's negative, and leave it
    // there.
    const bool offset =
        run.Name == std::string("pipette offset") || run.Name == std::string("offset search");
    EXPECT_EQ(s.VHold, offset ? -s.VLiquidJunction : before.VHold);
    EXPECT_DOUBLE_EQ(s.CurrentGain, before.CurrentGain);
    EXPECT_NEAR(amp_->CurrentGain(0), s.CurrentGain, 1e-9 * s.CurrentGain);
    const double o = Scale_ZorvScale.VCStimDacOffset / DacUnitsPerVolt_ITCBase[s.StimDac];
    EXPECT_NEAR((tap_->Volts[s.StimDac] - o) / s.StimDacScale, s.VHold, 1e-4)
        << "dac " << tap_->Volts[s.StimDac] << " offset " << o;
    const auto regs = amp_->Registers(0);
    EXPECT_EQ(regs[28], 1 << s.Filter1);
    EXPECT_EQ(regs[41], s.Mux);
  }
}

} // namespace
