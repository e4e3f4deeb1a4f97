// The automatic compensations on the simulated amplifier: each one converges on the model
// cell's true values, and the framework around them (temporary state, monitor readings, the
// gentle mode switch, deadlines) behaves as the amplifier panel expects.
#include "ZorvAuto.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "ZorvAmpBase.h"
#include "ZorvAmpInit.h"
#include "ZorvCSlowFit.h"
#include "ZorvPanel.h"
#include "ZorvRig.h"

namespace {

using qm::platform::SimPatch;

// The acceptance cell: Rs 10 MOhm, Cm 30 pF, Rm 500 MOhm, pipette 5 pF.
constexpr double kRs = 10e6, kCm = 30e-12, kRm = 500e6, kCp = 5e-12;

class ZorvAutoTest : public qm::test::ZorvRig {
 protected:
  void TearDown() override {
    ComputedCFast_ZorvAmpBase = false;
    CFastFileLoaded_ZorvAmpInit = false;
    TimeoutGLeak_ZorvAmpBase = TimeoutCFast_ZorvAmpBase = TimeoutOffset_ZorvAmpBase =
        TimeoutRsComp_ZorvAmpBase = 8;
    ZorvRig::TearDown();
  }

  // The medium range, voltage clamp, the default settings of a board "Q".
  void OpenCell(SimPatch patch, double offset = 0, double ringOnset = 2.0, double r2 = 0,
                double c2 = 0) {
    qm::platform::SimAmplifierConfig c;
    c.SecondOhms = r2;
    c.SecondFarads = c2;
    c.Cell.SeriesOhms = kRs;
    c.Cell.MembraneFarads = kCm;
    c.Cell.MembraneOhms = kRm;
    c.Cell.NoiseAmps = 0.1e-12;
    c.PipetteFarads = kCp;
    c.Patch = patch;
    c.PipetteOffsetVolts = offset;
    c.RsRingOnset = ringOnset;
    Open(c);
    InitModule_ZorvCSlowFit();
    GetDefaultState_ZorvPanel();
    LoadTheState_ZorvPanel();
    InitModule_ZorvAuto();
    SetRange_ZorvPanel(1);
    FlushCache_OrluBoards();
  }

  // The simulator's own C-fast table, as the start-up reads it from the amplifier's EEPROM.
  static void LoadSimTable() {
    const std::vector<uint8_t> rec = qm::platform::SimAmplifier::CFastRecordBytes();
    std::memcpy(CFastTable_ZorvAuto.Words, rec.data() + 32, sizeof CFastTable_ZorvAuto.Words);
    CFastFileLoaded_ZorvAmpInit = true;
  }

  // The values the Rs fraction DAC was given, in the order written.
  std::vector<double> RsFractionsWritten() {
    std::vector<double> f;
    for (uint16_t w : Words())
      if (((w >> 8) & 0x3F) == 7) f.push_back((w & 0xFF) / Scale_ZorvScale.RsFractionFactor);
    return f;
  }
};

TEST_F(ZorvAutoTest, MaxCyclesFitOneAcquisition) {
  struct Case {
    int32_t h, c, cycles;
  };
  for (const Case k : {Case{50, 10, 10}, Case{50, 60, 46}, Case{16, 40, 40}, Case{200, 38, 10},
                       Case{50, -1, 46}}) {
    EXPECT_EQ(MaxCycles_19(k.h, k.c), k.cycles) << k.h << " " << k.c;
    EXPECT_LE(PointsFromCycles_18(k.h, k.cycles), 4800);
  }
}

// ---- the simulator -------------------------------------------------------------------------

// What the panel writes, the simulated probe reads back: the decoding is the inverse of the
// panel's conversions with the calibration the simulator carries.
TEST_F(ZorvAutoTest, TheSimulatorDecodesThePanelsCompensations) {
  OpenCell(SimPatch::WholeCell);
  AmplifierState& s = State_ZorvTypes;
  SetCFast1_ZorvPanel(2.2e-12);
  SetCFast2_ZorvPanel(1.3e-12);
  SetCFastTau_ZorvPanel(3e-6);
  SetCSlowRange_ZorvPanel(2);
  SetCSlow_ZorvPanel(25e-12);
  SetGSeries_ZorvPanel(1.0 / 12e6);
  SetGLeak_ZorvPanel(3e-9);
  SetRsMode_ZorvPanel(2);
  SetRsComp_ZorvPanel(0.5);
  FlushCache_OrluBoards();
  const qm::platform::SimCompensation c = amp_->Compensation(0);
  EXPECT_NEAR(c.CFast1, s.CFast1, 1e-16);
  EXPECT_NEAR(c.CFast2, s.CFast2, 1e-16);
  EXPECT_NEAR(c.CFastTau, 3e-6, 1e-12);
  EXPECT_NEAR(c.CSlow, s.CSlow, s.CSlow * 1e-9);
  EXPECT_NEAR(c.GSeries, s.GSeries, s.GSeries * 1e-9);
  EXPECT_NEAR(c.GLeak, s.GLeak, s.GLeak * 1e-9);
  EXPECT_NEAR(c.RsFraction, s.RsFraction, 0.006);
  EXPECT_NEAR(c.FilterTau, 1 / (2 * M_PI * 10e3), 1e-9);
  SetCSlowRange_ZorvPanel(0);
  FlushCache_OrluBoards();
  EXPECT_EQ(amp_->Compensation(0).CSlow, 0.0) << "range 0 switches C-slow off";
}

// ---- the compensations converge on the model cell -----------------------------------------

TEST_F(ZorvAutoTest, BothCFastMethodsFindThePipetteCapacitance) {
  struct Case {
    bool computed;
    uint8_t filter1;
  };
  for (const Case k : {Case{true, 2}, Case{false, 1}, Case{false, 2}}) {
    SCOPED_TRACE(testing::Message() << "computed " << k.computed << " filter " << int(k.filter1));
    OpenCell(SimPatch::Sealed);
    AmplifierState& s = State_ZorvTypes;
    ComputedCFast_ZorvAmpBase = k.computed;
    if (!k.computed) LoadSimTable();
    SetFilter1_ZorvPanel(k.filter1);
    const uint8_t gain = s.Gain, mux = s.Mux;
    EXPECT_TRUE(CFast_ZorvAuto());
    EXPECT_EQ(Error_ZorvError, 0);
    EXPECT_EQ(s.AutoCFastStatus, 1);
    EXPECT_NEAR(s.CFast1 + s.CFast2, kCp, 0.1 * kCp);
    EXPECT_EQ(s.Gain, gain);
    EXPECT_EQ(s.Mux, mux);
    EXPECT_EQ(s.Filter1, k.filter1);
    if (!k.computed) {
      EXPECT_TRUE(BoardState_ZorvAmpBase.CFastLookupDone);
      EXPECT_TRUE(CFast_ZorvAuto()) << "a second run starts with one stable step counted";
    }
    TearDown();
    SetUp();
  }
}

TEST_F(ZorvAutoTest, CSlowAndGLeakFindTheCell) {
  OpenCell(SimPatch::WholeCell);
  AmplifierState& s = State_ZorvTypes;
  SetCFast1_ZorvPanel(kCp);
  const uint8_t gain = s.Gain, mux = s.Mux, filter1 = s.Filter1;
  s.AutoCSlowCycles = 50;
  ASSERT_TRUE(CSlow_ZorvAuto(false)) << int(Error_ZorvError);
  EXPECT_EQ(s.AutoCSlowCycles, 46);
  EXPECT_EQ(s.AutoCSlowStatus, 1);
  EXPECT_EQ(Error_ZorvError, 0);
  EXPECT_NEAR(s.CSlow, kCm, 0.05 * kCm);
  EXPECT_NEAR(1 / s.GSeries, kRs, 0.1 * kRs);
  EXPECT_EQ(s.CSlowRange, 2) << "30 pF without the high C-fast range";
  EXPECT_NEAR(s.MembraneConductance, 1 / kRm, 0.2 / kRm);
  EXPECT_EQ(s.Gain, gain);
  EXPECT_EQ(s.Mux, mux);
  EXPECT_EQ(s.Filter1, filter1);
  EXPECT_FALSE(BoardState_ZorvAmpBase.TempStateActive);
  // A later run starts from the values found and stays there.
  const double cSlow = s.CSlow;
  ASSERT_TRUE(CSlow_ZorvAuto(false));
  EXPECT_NEAR(s.CSlow, cSlow, 0.02 * cSlow);

  ASSERT_TRUE(GLeak_ZorvAuto()) << int(Error_ZorvError);
  EXPECT_NEAR(s.GLeak, 1 / (kRs + kRm), 0.05 / (kRs + kRm));
  EXPECT_EQ(s.Mux, mux);
  EXPECT_EQ(s.Filter1, filter1);
}

TEST_F(ZorvAutoTest, TheOffsetSearchCancelsThePipetteOffset) {
  constexpr double kOffset = 0.0123;
  OpenCell(SimPatch::Bath, kOffset);
  AmplifierState& s = State_ZorvTypes;
  SetGain_ZorvPanel(3);
  SetGLeak_ZorvPanel(1e-9);
  s.VLiquidJunction = 0.002;
  // Zero current at a holding of minus the liquid junction: the offset cancels the pipette's
  // and takes the junction's place.
  ASSERT_TRUE(VpOffset_ZorvAuto()) << int(Error_ZorvError);
  EXPECT_NEAR(s.VpOffset + kOffset - 0.002, 0, 1e-4);
  EXPECT_EQ(s.Gain, 3);
  EXPECT_NEAR(s.GLeak, 1e-9, 1e-11);
  EXPECT_NEAR(s.VHold, -0.002, 1e-4) << "the holding stays at minus the liquid junction";
  EXPECT_GT(BoardState_ZorvAmpBase.LastSearchTime, 0);

  // Too early for the search mode: nothing is measured or changed.
  s.SearchDelay = 30;
  Words();
  EXPECT_FALSE(Search_ZorvAuto());
  EXPECT_TRUE(Words().empty());
  s.SearchDelay = 0;
  EXPECT_TRUE(Search_ZorvAuto());
  EXPECT_NEAR(s.VpOffset + kOffset - 0.002, 0, 1e-4);
}

// Ringing from 29.5 % on: 40, 36 and 32 % ring, 28 % does not, the step halves to 2 % (30 %
// rings), then to 1 % (29 % does not) and the search ends there less the back-off.
TEST_F(ZorvAutoTest, RsCompensationStopsBelowTheOnsetOfRinging) {
  OpenCell(SimPatch::WholeCell, 0, 0.295);
  AmplifierState& s = State_ZorvTypes;
  SetCFast1_ZorvPanel(kCp);
  ASSERT_TRUE(CSlow_ZorvAuto(false));
  const uint8_t cSlowRange = s.CSlowRange, mux = s.Mux;
  Words();
  ASSERT_TRUE(RsComp_ZorvAuto(0.1, 0.02)) << int(Error_ZorvError);
  const std::vector<double> written = RsFractionsWritten();
  // The step to 0.28 realises an Rs value of 0.285 of the series resistance; the prediction
  // fraction follows it.
  const std::vector<double> expected = {0.40, 0.36, 0.32, 0.28, 0.285, 0.30, 0.29, 0.27};
  ASSERT_GE(written.size(), expected.size());
  const std::vector<double> tail(written.end() - long(expected.size()), written.end());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(tail[i], expected[i], 0.006) << i;
  EXPECT_NEAR(s.RsFraction, 0.27, 0.006);
  EXPECT_TRUE(s.RsOn);
  EXPECT_EQ(s.CSlowRange, cSlowRange);
  EXPECT_EQ(s.Mux, mux);

  // Never ringing: 26 measurements up to the limit of the fraction, then FALSE.
  TearDown();
  SetUp();
  OpenCell(SimPatch::WholeCell);
  SetCFast1_ZorvPanel(kCp);
  ASSERT_TRUE(CSlow_ZorvAuto(false));
  EXPECT_FALSE(RsComp_ZorvAuto(0.1, 0.02));
  EXPECT_EQ(Error_ZorvError, 0);
}

TEST_F(ZorvAutoTest, RsCompensationRefusesCurrentClamp) {
  OpenCell(SimPatch::WholeCell);
  AmplifierState& s = State_ZorvTypes;
  SetMode_ZorvPanel(2);
  FlushCache_OrluBoards();
  Words();
  const double fraction = s.RsFraction;
  EXPECT_FALSE(RsComp_ZorvAuto(0.1, 0.02));
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(s.RsFraction, fraction);
}

// ---- deadlines, the temporary state and the gentle mode switch ----------------------------

TEST_F(ZorvAutoTest, ADeadlineEndsTheRunWithTheOldValues) {
  OpenCell(SimPatch::WholeCell);
  AmplifierState& s = State_ZorvTypes;
  SetCSlowRange_ZorvPanel(2);
  SetCSlow_ZorvPanel(12e-12);
  SetGSeries_ZorvPanel(1 / 20e6);
  const double cSlow = s.CSlow, gSeries = s.GSeries;
  const uint8_t gain = s.Gain;
  s.AutoCSlowTimeout = 0;
  EXPECT_FALSE(CSlow_ZorvAuto(true));
  EXPECT_EQ(Error_ZorvError, 18);
  EXPECT_EQ(s.AutoCSlowStatus, 2);
  EXPECT_EQ(s.CSlow, cSlow);
  EXPECT_EQ(s.GSeries, gSeries);
  EXPECT_EQ(s.CSlowRange, 2);
  EXPECT_EQ(s.Gain, gain);
  EXPECT_FALSE(BoardState_ZorvAmpBase.TempStateActive) << "an error never keeps the configuration";

  // G-leak: both passes skipped; the old value stays.
  SetGLeak_ZorvPanel(2e-9);
  const double gLeak = s.GLeak;
  TimeoutGLeak_ZorvAmpBase = -1;
  EXPECT_FALSE(GLeak_ZorvAuto());
  EXPECT_EQ(Error_ZorvError, 18);
  EXPECT_EQ(s.GLeak, gLeak);

  // C-fast: the amplitudes come back, status 2.
  ComputedCFast_ZorvAmpBase = true;
  SetCFast1_ZorvPanel(1e-12);
  const double cFast1 = s.CFast1;
  TimeoutCFast_ZorvAmpBase = -1;
  EXPECT_FALSE(CFast_ZorvAuto());
  EXPECT_EQ(Error_ZorvError, 18);
  EXPECT_EQ(s.AutoCFastStatus, 2);
  EXPECT_EQ(s.CFast1, cFast1);
}

// A C-slow run that keeps its configuration leaves the amplifier measuring; whatever measures
// next puts the user's settings back first.
TEST_F(ZorvAutoTest, AKeptCSlowConfigurationIsUndoneByTheNextMeasurement) {
  const std::vector<std::pair<const char*, std::function<void()>>> next = {
      {"G-leak", [] { GLeak_ZorvAuto(); }},
      {"C-fast", [] { CFast_ZorvAuto(); }},
      {"offset", [] { VpOffset_ZorvAuto(); }},
      {"Rs", [] { RsComp_ZorvAuto(0.1, 0.02); }},
      {"noise", [] { MeasureNoise_ZorvAuto(); }},
      {"mode", [] { SetModeGently_ZorvAuto(1); }},
  };
  for (const auto& [name, measure] : next) {
    SCOPED_TRACE(name);
    OpenCell(SimPatch::WholeCell);
    AmplifierState& s = State_ZorvTypes;
    ComputedCFast_ZorvAmpBase = true;
    SetCFast1_ZorvPanel(kCp);
    SetGain_ZorvPanel(4);
    SetMux_ZorvPanel(1);
    SetStimFilter_ZorvPanel(false);
    ASSERT_TRUE(CSlow_ZorvAuto(true));
    ASSERT_TRUE(BoardState_ZorvAmpBase.TempStateActive);
    EXPECT_EQ(s.Mux, 14);
    EXPECT_EQ(s.Gain, 2);
    // A second kept run reuses the configuration and converges again.
    ASSERT_TRUE(CSlow_ZorvAuto(true));
    EXPECT_NEAR(s.CSlow, kCm, 0.05 * kCm);
    measure();
    EXPECT_FALSE(BoardState_ZorvAmpBase.TempStateActive);
    EXPECT_EQ(s.Gain, 4);
    EXPECT_EQ(s.Mux, 1);
    EXPECT_FALSE(s.StimFilter);
    TearDown();
    SetUp();
  }
}

// Without a voltage monitor of its own the board is read through the multiplexer, whose
// input is put back as it was.
TEST_F(ZorvAutoTest, TheVoltageMonitorThroughTheMultiplexer) {
  OpenCell(SimPatch::WholeCell);
  AmplifierState& s = State_ZorvTypes;
  s.HasInternalVmon = false;
  SetVHold_ZorvPanel(-0.05);
  SetMux_ZorvPanel(1);
  EXPECT_NEAR(ReadVmon_ZorvAuto(100), -0.05, 5e-4);
  EXPECT_EQ(s.Mux, 1);
  EXPECT_EQ(amp_->Registers(0)[41], 1);
  SetMux_ZorvPanel(10);
  Words();
  EXPECT_NEAR(ReadVmon_ZorvAuto(100), -0.05, 5e-4);
  for (uint16_t w : Words()) EXPECT_NE((w >> 8) & 0x3E, 40) << "no multiplexer word";
}

TEST_F(ZorvAutoTest, TheGentleModeSwitchCarriesTheHoldingOver) {
  OpenCell(SimPatch::WholeCell);
  AmplifierState& s = State_ZorvTypes;
  s.HasInternalVmon = true;
  s.VmonFactor = 1;
  struct Case {
    double vmon, hold;
  };
  for (const Case k : {Case{-0.0731, -0.074}, Case{-0.25, 0}, Case{0.0999, 0.1}, Case{0.12, 0}}) {
    s.VmonOffset = -k.vmon;  // the monitor reads about 0 V at a holding of 0
    SetVHold_ZorvPanel(0);
    ASSERT_TRUE(SetModeGently_ZorvAuto(1));
    EXPECT_NEAR(s.VHold, k.hold, 1e-4) << k.vmon;
  }

  // Into current clamp from the high range: range 1 first, then the gain (x40).
  SetVHold_ZorvPanel(0);
  SetRange_ZorvPanel(2);
  SetGain_ZorvPanel(0);
  Words();
  ASSERT_TRUE(SetModeGently_ZorvAuto(2));
  EXPECT_EQ(s.Mode, 2);
  EXPECT_EQ(s.Range, 1);
  EXPECT_EQ(s.Gain, 5);
  const std::vector<uint16_t> words = Words();
  auto first = [&words](int address) {
    for (size_t i = 0; i < words.size(); ++i)
      if (((words[i] >> 8) & 0x3F) == address) return i;
    return words.size();
  };
  EXPECT_LT(first(40), first(30)) << "the probe resistor switches before the output gain";
}

// ---- the second-component fit ---------------------------------------------------------------

// Sums made from a known two-exponential transient (f amperes per sum unit).
std::vector<int32_t> TwoComponentSums(double step, double r1, double c1, double r2, double c2,
                                      double dt, double f, double delay) {
  std::vector<int32_t> sums(401, 0);
  for (int i = 0; i < 50; ++i) {
    const double t = delay + i * dt;
    const double y = step / r1 * std::exp(-t / (r1 * c1)) + step / r2 * std::exp(-t / (r2 * c2));
    sums[size_t(i)] = int32_t(std::lround(y / f));
  }
  return sums;
}

TEST_F(ZorvAutoTest, TheFitFindsASecondComponent) {
  AmplifierState& s = State_ZorvTypes;
  s.Filter1 = 2;
  s.CSlow = 20e-12;
  s.GSeries = 1 / 8e6;
  s.RSeries2 = 0;  // never fitted: the slow component starts at ten times the resistance
  s.CSlow2 = 0;
  constexpr double kStep = 0.02, kDt = 20e-6, kF = 1e-15;
  std::vector<int32_t> sums =
      TwoComponentSums(kStep, 8e6, 20e-12, 60e6, 15e-12, kDt, kF, CSlowFilterDelay_ZorvAuto());
  ASSERT_TRUE(DoFit_ZorvCSlowFit(sums.data(), 400, kStep, kDt, kF, 50, 2));
  EXPECT_NEAR(s.RSeries2, 60e6, 3e6);
  EXPECT_NEAR(s.CSlow2, 15e-12, 1e-12);

  // The residual window leaves out the first 2 L samples and divides by its length less one.
  const double p[5] = {1, 1e-4, 0, 1, 0};
  double t[50], y[50];
  for (int i = 0; i < 50; ++i) {
    t[i] = i * 1e-5;
    y[i] = TwoExponents_5(t[i], p);
  }
  y[5] += 100;
  y[6] += 1;
  EXPECT_DOUBLE_EQ(CalcResidual_6(p, t, y, 6, 50), std::sqrt(1.0 / 43));
}

TEST_F(ZorvAutoTest, TheSubtractionChangesTheWindowAfterTheLatencyOnly) {
  AmplifierState& s = State_ZorvTypes;
  s.Filter1 = 2;
  s.CSlow2 = 15e-12;
  s.RSeries2 = 60e6;
  std::vector<int32_t> sums(401, 1000);
  ASSERT_TRUE(DoSubtract_ZorvCSlowFit(sums.data(), 400, 0.02, 20e-6, 1e-15, 50, 3));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sums[size_t(i)], 1000) << i;
  for (int i = 3; i < 50; ++i) EXPECT_LT(sums[size_t(i)], 1000) << i;
  EXPECT_EQ(sums[50], 1000);

  std::vector<int32_t> kept(401, 1000);
  s.FitCSlow2 = true;  // a fit run computes the model and subtracts nothing
  ASSERT_TRUE(DoSubtract_ZorvCSlowFit(kept.data(), 400, 0.02, 20e-6, 1e-15, 50, 3));
  EXPECT_EQ(kept, std::vector<int32_t>(401, 1000));
  s.FitCSlow2 = false;
  s.CSlow2 = 0;
  EXPECT_FALSE(DoSubtract_ZorvCSlowFit(kept.data(), 400, 0.02, 20e-6, 1e-15, 50, 3));
  s.CSlow2 = std::nan("");
  s.RSeries2 = 60e6;
  EXPECT_FALSE(DoSubtract_ZorvCSlowFit(kept.data(), 400, 0.02, 20e-6, 1e-15, 50, 3));
}

// A run asked to fit changes nothing but the second component, which it finds in a cell of
// two compartments (the second 100 MOhm into 10 pF) once the leak is compensated: the fitted
// model has no steady current of its own.
TEST_F(ZorvAutoTest, AFitRunFindsTheSecondCompartmentOnly) {
  OpenCell(SimPatch::WholeCell, 0, 2.0, 100e6, 10e-12);
  AmplifierState& s = State_ZorvTypes;
  SetCFast1_ZorvPanel(kCp);
  ASSERT_TRUE(GLeak_ZorvAuto());
  ASSERT_TRUE(CSlow_ZorvAuto(false));
  const double cSlow = s.CSlow, gSeries = s.GSeries;
  const uint8_t range = s.CSlowRange;
  s.AutoCSlowStatus = 7;
  s.FitCSlow2 = true;
  EXPECT_TRUE(CSlow_ZorvAuto(false));
  EXPECT_FALSE(s.FitCSlow2);
  EXPECT_EQ(s.CSlow, cSlow);
  EXPECT_EQ(s.GSeries, gSeries);
  EXPECT_EQ(s.CSlowRange, range);
  EXPECT_EQ(s.AutoCSlowStatus, 7);
  EXPECT_NEAR(s.RSeries2, 100e6, 15e6);
  EXPECT_NEAR(s.CSlow2, 10e-12, 1.5e-12);
  EXPECT_FALSE(BoardState_ZorvAmpBase.TempStateActive);
}

}  // namespace
