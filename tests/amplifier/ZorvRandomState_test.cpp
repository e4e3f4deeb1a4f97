// Random sequences of the settings a user changes on a Zorv board, checked after every step
// against what the simulated amplifier's registers realise and against the live state.
#include "ZorvRig.h"

#include "ZorvAuto.h"
#include "ZorvPanel.h"
#include "ZorvSelect.h"
#include "ZorvSelector.h"
#include "GLP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Bits of the hardware version word that Load gives the board, together 0x170.
constexpr uint16_t kCC01 = 1 << 4, kCC1 = 1 << 5, kVmon = 1 << 6, kTrueCC = 1 << 8;

// Kind selects both the case in Apply and the name in Describe. Value is in SI units for
// quantities, an index for choices, and 0 or 1 for switches, so {5, 1.25e-8} is a series
// conductance of 12.5 nS.
struct Step {
  int Kind;
  double Value;
};

// The names stand in the order of the cases in Apply, 0 to 21. A new kind needs an entry at the
// same place here, or the index runs past the table.
std::string Describe(const Step& st) {
  static const char* names[] = {
      "gain",           "range",     "filter1",      "c-slow range", "c-slow",  "g-series",
      "rs on",          "rs comp",   "mode",         "v-hold",       "g-leak",  "reset",
      "cc range",       "cc i-hold", "c-fast 1",     "c-fast 2",     "vref x2", "c-fast high",
      "gently to mode", "rs value",  "f2 frequency", "position"};
  char text[64];
  std::snprintf(text, sizeof text, "%s %g", names[st.Kind], st.Value);
  return text;
}

// Apply sends one step to the board and Check then compares the simulated amplifier with the live
// state. Replay repeats a list of steps on a fresh board, which lets a failing sequence be
// shortened.
class ZorvRandomStateTest : public qm::test::ZorvRig {
protected:
  void Load(bool selector = false) {
    Open();
    InitModule_ZorvSelect();
    InitModule_ZorvSelector();
    Enforce_GLP = false;
    MaxSelectors_ZorvAmpBase = 16;
    BoardVersion_ZorvAmpBase = 'Q';
    HardwareVersion_ZorvAmpBase = kCC01 | kCC1 | kVmon | kTrueCC;
    State_ZorvTypes.BoardVersion = 'Q';
    GetDefaultState_ZorvPanel();
    // Building the defaults fills the state, and loading it brings the hardware in line, so the
    // first Check starts from a match.
    LoadTheState_ZorvPanel();
    // The selector is switched on after the board is loaded, and just for the tests that move
    // between probe positions.
    if (selector) {
      char message[256] = "";
      ASSERT_TRUE(ActivateSelector_ZorvSelector(message)) << message;
    }
    Error_ZorvError = 0;
  }

  // Choices are narrowed to uint8_t and switches count as on for a value other than 0. Reset takes
  // no value.
  static void Apply(const Step& st) {
    switch (st.Kind) {
    case 0:
      SetGain_ZorvPanel(uint8_t(st.Value));
      break;
    case 1:
      SetRange_ZorvPanel(uint8_t(st.Value));
      break;
    case 2:
      SetFilter1_ZorvPanel(uint8_t(st.Value));
      break;
    case 3:
      SetCSlowRange_ZorvPanel(uint8_t(st.Value));
      break;
    case 4:
      SetCSlow_ZorvPanel(st.Value);
      break;
    case 5:
      SetGSeries_ZorvPanel(st.Value);
      break;
    case 6:
      SetRsOn_ZorvPanel(st.Value != 0);
      break;
    case 7:
      SetRsComp_ZorvPanel(st.Value);
      break;
    case 8:
      SetMode_ZorvPanel(uint8_t(st.Value));
      break;
    case 9:
      SetVHold_ZorvPanel(st.Value);
      break;
    case 10:
      SetGLeak_ZorvPanel(st.Value);
      break;
    case 11:
      Reset_ZorvPanel();
      break;
    case 12:
      SetCCRange_ZorvPanel(uint8_t(st.Value), true);
      break;
    case 13:
      SetCCIHold_ZorvPanel(st.Value);
      break;
    case 14:
      SetCFast1_ZorvPanel(st.Value);
      break;
    case 15:
      SetCFast2_ZorvPanel(st.Value);
      break;
    case 16:
      SetVrefX2_ZorvPanel(st.Value != 0);
      break;
    case 17:
      SetCFastHigh_ZorvPanel(st.Value != 0);
      break;
    case 18:
      // Reaches the same modes as kind 8, but by the gradual way of ZorvAuto.
      SetModeGently_ZorvAuto(uint8_t(st.Value));
      break;
    case 19:
      SetRsValue_ZorvPanel(st.Value);
      break;
    case 20:
      SetF2Frequency_ZorvPanel(st.Value);
      break;
    case 21:
      SetSelector_ZorvPanel(uint8_t(st.Value));
      break;
    }
    // Without the flush, writes still waiting in the cache would be missing from the registers
    // that Check reads.
    Flush_ZorvPanel();
  }

  // The first failure of the steps on a freshly loaded board; empty when none fails.
  std::string Replay(const std::vector<Step>& steps) {
    // The test framework runs these two once per test, so a fresh amplifier within a test needs
    // them called by hand.
    TearDown();
    SetUp();
    Load();
    for (const Step& st : steps) {
      Apply(st);
      const std::string f = Check();
      // Stops at the first failing step, which need not show the same mismatch as the sequence the
      // steps came from.
      if (!f.empty()) return f;
    }
    return {};
  }

  // Empty when the registers realise what the state claims.
  std::string Check() {
    const AmplifierState& s = State_ZorvTypes;
    std::string bad;
    char text[160];
    const double gain = amp_->CurrentGain(0);
    // Written as not (difference <= limit) so that a NaN, for which the comparison is false,
    // counts as a failure. The other checks below do the same. The gain is one of a set of fixed
    // factors, hence the narrow limit.
    if (!(std::fabs(gain - s.CurrentGain) <= 1e-9 * std::fabs(s.CurrentGain))) {
      std::snprintf(text, sizeof text, "gain: amplifier %g, state %g; ", gain, s.CurrentGain);
      bad += text;
    }
    const qm::platform::SimCompensation c = amp_->Compensation(0);
    // C-slow is compensated in voltage clamp with a range other than 0. In the other cases the
    // amplifier must show none at all.
    const bool slowOn = s.Mode != 2 && s.CSlowRange != 0;
    if (slowOn) {
      // The limit is relative plus a small absolute part for values near zero: at 10 pF it allows
      // 0.2 pF + 0.001 pF.
      if (!(std::fabs(c.CSlow - s.CSlow) <= 0.02 * s.CSlow + 1e-15)) {
        std::snprintf(text, sizeof text, "c-slow: amplifier %g, state %g; ", c.CSlow, s.CSlow);
        bad += text;
      }
      if (!(std::fabs(c.GSeries - s.GSeries) <= 0.02 * s.GSeries + 1e-10)) {
        std::snprintf(text, sizeof text, "g-series: amplifier %g, state %g; ", c.GSeries,
                      s.GSeries);
        bad += text;
      }
    } else if (c.CSlow != 0) {
      std::snprintf(text, sizeof text, "c-slow on in range %d mode %d: %g; ", s.CSlowRange, s.Mode,
                    c.CSlow);
      bad += text;
    }
    // With Rs compensation off the amplifier has to show zero, whatever fraction the state still
    // holds for later.
    const double rs = s.Mode != 2 && s.RsOn ? s.RsFraction : 0;
    // At a fraction of 0.5 this allows 0.01 + 0.01 = 0.02.
    if (s.Mode != 2 && !(std::fabs(c.RsFraction - rs) <= 0.01 + 0.02 * rs)) {
      std::snprintf(text, sizeof text, "rs fraction: amplifier %g, state %g (on %d); ",
                    c.RsFraction, s.RsFraction, int(s.RsOn));
      bad += text;
    }
    // Current clamp compensates less C-fast by a rule of its own; voltage clamp all of it.
    const double cf1 = s.CFast1, cf2 = s.CFast2;
    if (s.Mode != 2 && (!(std::fabs(c.CFast1 - cf1) <= 0.02 * cf1 + 0.05e-12) ||
                        !(std::fabs(c.CFast2 - cf2) <= 0.02 * cf2 + 0.05e-12))) {
      std::snprintf(text, sizeof text, "c-fast: amplifier %g %g, state %g %g; ", c.CFast1, c.CFast2,
                    s.CFast1, s.CFast2);
      bad += text;
    }
    if (s.Mode != 2 && !(std::fabs(c.GLeak - s.GLeak) <= 0.03 * s.GLeak + 1e-12)) {
      std::snprintf(text, sizeof text, "g-leak: amplifier %g, state %g; ", c.GLeak, s.GLeak);
      bad += text;
    }
    // Several mismatches of one step are reported together, one after the other.
    return bad;
  }
};

// The draws come from one generator in sequence, so an added or removed draw changes all the steps
// after it. The standard leaves the distributions' algorithms open, so another library may give
// other steps for the same seed.
Step RandomStep(std::mt19937& g, bool positions = false) {
  std::uniform_int_distribution<int> kind(0, positions ? 21 : 20);
  std::uniform_real_distribution<double> u(0, 1);
  Step st{kind(g), 0};
  switch (st.Kind) {
  case 0:
    st.Value = std::uniform_int_distribution<int>(0, 5)(g);
    break;
  case 1:
    st.Value = std::uniform_int_distribution<int>(0, 2)(g);
    break;
  case 2:
    st.Value = std::uniform_int_distribution<int>(0, 3)(g);
    break;
  case 3:
    st.Value = std::uniform_int_distribution<int>(0, 3)(g);
    break; // VC only
  case 4:
    // Spread evenly over the decades from 1 to 100 pF and rounded to 0.01 pF: u = 0.5 gives 10 pF.
    // The rounding leaves few enough digits for %g in Describe to print the value in full, so a
    // step from a trace can be typed in again.
    st.Value = std::round(1e-12 * std::pow(10, 2 * u(g)) * 1e14) * 1e-14;
    break;
  case 5:
    // The same for 10 nS to 1 uS, in steps of 0.1 nS.
    st.Value = std::round(1e-8 * std::pow(10, 2 * u(g)) * 1e10) * 1e-10;
    break;
  case 6:
    st.Value = u(g) < 0.6 ? 1 : 0;
    break;
  case 7:
    st.Value = std::round(u(g) * 90) / 100;
    break;
  case 8:
    // Voltage clamp is favoured because Check skips most comparisons in mode 2.
    st.Value = u(g) < 0.7 ? 1 : 2;
    break;
  case 9:
    // From -100 to 40 mV in whole millivolts: u = 0.5 gives -30 mV.
    st.Value = std::round(-100 + 140 * u(g)) * 1e-3;
    break;
  case 10:
    st.Value = std::round(u(g) * 10) * 1e-10;
    break;
  case 11:
    break;
  case 12:
    st.Value = u(g) < 0.5 ? 1 : 0;
    break;
  case 13:
    st.Value = std::round(-200 + 400 * u(g)) * 1e-12;
    break;
  case 14:
  case 15:
    // Up to 8 pF in steps of 0.1 pF, for both C-fast parts.
    st.Value = std::round(u(g) * 80) * 1e-13;
    break;
  case 16:
  case 17:
    st.Value = u(g) < 0.5 ? 1 : 0;
    break;
  case 18:
    st.Value = u(g) < 0.5 ? 1 : 2;
    break;
  case 19:
    st.Value = std::round(u(g) * 30) * 1e6;
    break;
  case 20:
    st.Value = std::round(100 + u(g) * 9900);
    break;
  case 21:
    // Just four positions, so that a run of 40 steps is likely to come back to one it left.
    st.Value = std::uniform_int_distribution<int>(1, 4)(g);
    break;
  }
  return st;
}

TEST_F(ZorvRandomStateTest, RegistersRealiseTheState) {
  // The environment variable sets another number of runs without a rebuild.
  const int kRuns = std::getenv("ZORV_RUNS") ? std::atoi(std::getenv("ZORV_RUNS")) : 40;
  const uint32_t seed = 20261214;
  // The generator goes on from run to run, so a later run depends on the draws of the ones before
  // it.
  std::mt19937 g(seed);
  for (int run = 0; run < kRuns; ++run) {
    Load();
    std::vector<Step> steps;
    std::string failure;
    for (int i = 0; i < 40 && failure.empty(); ++i) {
      Step st = RandomStep(g);
      // The skipped step still uses up one of the 40 turns, so a run may be shorter.
      if (st.Kind == 3 && State_ZorvTypes.Mode == 2) continue;
      steps.push_back(st);
      Apply(steps.back());
      failure = Check();
    }
    if (!failure.empty()) {
      // Shrunk: every step whose removal keeps a failure goes.
      for (size_t i = steps.size(); i-- > 0;) {
        // Going from the back, removing step i leaves the smaller indexes valid. The shorter list
        // is kept if it still fails, and with it the new message, so that both belong together in
        // the report.
        std::vector<Step> fewer = steps;
        fewer.erase(fewer.begin() + long(i));
        const std::string f = Replay(fewer);
        if (!f.empty()) {
          steps = fewer;
          failure = f;
        }
      }
      std::string trace = "seed " + std::to_string(seed) + " run " + std::to_string(run) + ":";
      for (const Step& st : steps)
        trace += "\n  " + Describe(st);
      ADD_FAILURE() << trace << "\n  -> " << failure;
    }
    // Each run gets a new amplifier. The last SetUp is matched by the TearDown that the framework
    // calls itself.
    TearDown();
    SetUp();
  }
}

} // namespace

namespace {

// Short sequences with fixed values, run without the generator, so they stay the same when
// RandomStep changes.
TEST_F(ZorvRandomStateTest, ShrunkCases) {
  const std::vector<std::vector<Step>> cases = {
      // An Rs correction beyond what the Rs value DAC reaches in the low range (80 Mohm
      // series resistance, half of it asked for).
      {{8, 1}, {5, 1.25e-8}, {6, 1}, {1, 0}, {7, 0.5}},
  };
  for (const auto& steps : cases) {
    Load();
    std::string trace;
    for (const Step& st : steps) {
      // Added before the step is applied, so that the trace ends with the step that failed.
      trace += "\n  " + Describe(st);
      Apply(st);
      const std::string failure = Check();
      ASSERT_TRUE(failure.empty()) << trace << "\n  -> " << failure;
    }
    TearDown();
    SetUp();
  }
}

} // namespace

namespace {

// What a probe position keeps of its own.
struct Kept {
  uint8_t Gain, Range, Mode, CSlowRange, Filter1;
  uint8_t VCCSlowRange; // the range to go back to, which only current clamp keeps
  double CSlow, GSeries, VHold, CFast1, RsFraction, GLeak, CCIHold;
  bool RsOn;
  // Values realised again when the position comes back may move by a DAC step.
  bool operator==(const Kept& o) const {
    // The allowance is 1% of the saved value plus abs, which lets a saved zero match too. A
    // holding of -60 mV may come back 0.6 + 0.1 mV off.
    auto near = [](double a, double b, double abs) {
      return std::fabs(a - b) <= 0.01 * std::fabs(b) + abs;
    };
    return Gain == o.Gain && Range == o.Range && Mode == o.Mode && CSlowRange == o.CSlowRange &&
           Filter1 == o.Filter1 && (Mode != 2 || VCCSlowRange == o.VCCSlowRange) &&
           near(CSlow, o.CSlow, 1e-15) && near(GSeries, o.GSeries, 1e-10) &&
           near(VHold, o.VHold, 1e-4) && near(CFast1, o.CFast1, 0.05e-12) &&
           near(RsFraction, o.RsFraction, 0.005) && near(GLeak, o.GLeak, 1e-11) &&
           near(CCIHold, o.CCIHold, 1e-12) && RsOn == o.RsOn;
  }
};

Kept KeptOf(const AmplifierState& s) {
  // The values are assigned by position, so the order has to follow the members of Kept. Two
  // swapped doubles would compile without complaint.
  return {s.Gain,    s.Range, s.Mode,   s.CSlowRange, s.Filter1, s.VCCSlowRange, s.CSlow,
          s.GSeries, s.VHold, s.CFast1, s.RsFraction, s.GLeak,   s.CCIHold,      s.RsOn};
}

std::string Text(const Kept& k) {
  char text[300];
  std::snprintf(text, sizeof text,
                "gain %d range %d mode %d c-slow range %d (%d) filter1 %d c-slow %g g-series %g "
                "v-hold %g c-fast1 %g rs %g on %d g-leak %g i-hold %g",
                k.Gain, k.Range, k.Mode, k.CSlowRange, k.VCCSlowRange, k.Filter1, k.CSlow,
                k.GSeries, k.VHold, k.CFast1, k.RsFraction, int(k.RsOn), k.GLeak, k.CCIHold);
  return text;
}

// Filter 1 of a probe position in voltage clamp, after another position chose another one.
TEST_F(ZorvRandomStateTest, APositionComesBackWithItsOwnFilter) {
  Load(true);
  AmplifierState& s = State_ZorvTypes;
  // Filter 3 is chosen first, then filter 0 at position 2, and then the board returns to position
  // 1.
  for (const Step& st : {Step{2, 3}, Step{21, 2}, Step{2, 0}, Step{21, 1}})
    Apply(st);
  EXPECT_EQ(s.Selector, 1);
  EXPECT_EQ(s.Filter1, 3);
  // The low four bits of register 28 have one bit per filter: filter 3 reads 8 and filter 0 reads
  // 1.
  EXPECT_EQ(amp_->Registers(0)[28] & 15, 1 << 3);
  Apply({21, 2});
  EXPECT_EQ(s.Filter1, 0);
  EXPECT_EQ(amp_->Registers(0)[28] & 15, 1 << 0);
}

// A position left in current clamp comes back to voltage clamp with its C-slow range (its Rs
// fraction of voltage clamp is the board's, not the position's).
TEST_F(ZorvRandomStateTest, APositionInCurrentClampKeepsItsCSlowRange) {
  Load(true);
  AmplifierState& s = State_ZorvTypes;
  for (const Step& st : {Step{8, 1}, Step{1, 1}, Step{3, 2}, Step{4, 20e-12}, Step{5, 1e-7}})
    Apply(st);
  // Read back after the steps, because it is the range in force before current clamp that has to
  // return.
  const uint8_t range = s.CSlowRange;
  ASSERT_NE(range, 0);
  for (const Step& st : {Step{8, 2}, Step{21, 2}, Step{21, 1}}) {
    Apply(st);
    ASSERT_EQ(Check(), "") << Describe(st);
  }
  LoadTheState_ZorvPanel(); // loaded again as it is, in current clamp
  // Current clamp holds C-slow off, so the range and the capacitance can be checked only after
  // going back to voltage clamp.
  Apply({8, 1});
  EXPECT_EQ(s.CSlowRange, range);
  // The allowance of 0.4 pF is 2% of the 20 pF, the same share as in Check.
  EXPECT_NEAR(amp_->Compensation(0).CSlow, 20e-12, 0.4e-12);
}

// Probe positions: every position comes back with its own settings, the registers realise
// them, and the selector is at the position with the position's holding.
TEST_F(ZorvRandomStateTest, ProbePositionsKeepTheirOwnSettings) {
  const uint32_t seed = 20261215;
  std::mt19937 g(seed);
  const int kRuns = std::getenv("ZORV_RUNS") ? std::atoi(std::getenv("ZORV_RUNS")) : 20;
  for (int run = 0; run < kRuns; ++run) {
    Load(true);
    std::vector<Step> steps;
    // The settings last seen at each position, keyed by the selector number.
    std::map<int, Kept> kept;
    std::string failure;
    for (int i = 0; i < 40 && failure.empty(); ++i) {
      Step st = RandomStep(g, true);
      if (st.Kind == 3 && State_ZorvTypes.Mode == 2) continue;
      if (st.Kind == 11) continue; // the reset starts from the defaults
      steps.push_back(st);
      Apply(st);
      const AmplifierState& s = State_ZorvTypes;
      failure = Check();
      // Compared only when the position has an entry, and the entry is the state after the last
      // step made there. Drawing the position the board is already at must leave the settings
      // alone as well.
      if (st.Kind == 21 && kept.count(s.Selector) && !(KeptOf(s) == kept[s.Selector]))
        failure += "position " + std::to_string(s.Selector) + " came back as " + Text(KeptOf(s)) +
                   ", left as " + Text(kept[s.Selector]) + "; ";
      // The amplifier counts positions from 0 and the state from 1, so position 3 reads as 2.
      if (amp_->SelectorPosition(0) != s.Selector - 1)
        failure += "selector at " + std::to_string(amp_->SelectorPosition(0) + 1) + ", state at " +
                   std::to_string(s.Selector) + "; ";
      // Stored after the comparison, which would otherwise set the state against itself. A change
      // of position writes to the new entry, and the one left behind stays as it was.
      kept[s.Selector] = KeptOf(s);
    }
    if (!failure.empty()) {
      std::string trace = "seed " + std::to_string(seed) + " run " + std::to_string(run) + ":";
      for (const Step& st : steps)
        trace += "\n  " + Describe(st);
      ADD_FAILURE() << trace << "\n  -> " << failure;
    }
    TearDown();
    SetUp();
  }
}

} // namespace
