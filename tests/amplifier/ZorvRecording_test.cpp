// Series recorded through the simulated amplifier on the simulated ITC-18, ITC-1600 rack and
// Tarvix unit, with random amplifier settings and random model cells: every stored sample of
// the current and voltage monitors is checked against a closed form of the cell, the pipette,
// the compensations, the monitor's filter and gain, and the AD converter's steps and range.
// The amplifier starts as the program starts it, from the calibration in its EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Amplifier.h"
#include "DataFileSetup.h"
#include "GLP.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "OrluBoards.h"
#include "OrluEEPROM.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "SimAmplifier.h"
#include "SimItcDevices.h"
#include "SimTarvixUnit.h"
#include "SweepSeriesFixture.h"
#include "TarvixSimRig.h"
#include "Tree.h"
#include "ZorvAD.h"
#include "ZorvAmpInit.h"
#include "ZorvAuto.h"
#include "ZorvCSlowFit.h"
#include "ZorvAmpBase.h"
#include "ZorvError.h"
#include "ZorvInit.h"
#include "ZorvPanel.h"
#include "ZorvScale.h"
#include "ZorvSelect.h"
#include "ZorvSelector.h"
#include "ZorvSet.h"
#include "ZorvTypes.h"

namespace {

namespace pf = qm::platform;
using Complex = std::complex<double>;

constexpr int32_t kStimDac = 3, kImonAdc = 6, kVmonAdc = 5;
constexpr double kUnitsPerVolt = 3200.0;  // the ITC-18's converters
// DA volts per volt at the pipette: the amplifier divides its stimulus input by ten, and the
// stimulus and the holding are written in DA volts.
constexpr double kDacFactor = 10.0;

// A random model cell behind the amplifier, and the amplifier settings of one series.
struct CellCase {
  double Rs, Rm, Cm, Cp, TauP, Seal, R2, C2, RingOnset;
  double Noise = 0;
  int32_t Boards = 1;
  bool Rack = false;  // an ITC-1600 rack (a "Dunmar") instead of the ITC-18 ("Dunmar_Plus")
  int32_t SecondRack = 0;  // of the boards, those in a second rack
  double PipetteOffset = 0;  // V
  bool Tarvix = false;       // a Tarvix unit with a Dunmar_USB around it
  bool Selector = false;     // a probe selector on the board
  pf::SimPatch Patch;
};

struct AmpCase {
  uint8_t Gain, Range, Filter1, CSlowRange;
  double CFast1, CFast2, CFastTau, CSlow, GSeries, GLeak, RsFraction;
  bool RsOn;
};

std::string Describe(const CellCase& c) {
  char t[256];
  std::snprintf(t, sizeof t,
                "cell: patch %d Rs %g Rm %g Cm %g Cp %g tauP %g seal %g R2 %g C2 %g ring %g",
                int(c.Patch), c.Rs, c.Rm, c.Cm, c.Cp, c.TauP, c.Seal, c.R2, c.C2, c.RingOnset);
  return t;
}

std::string Describe(const AmpCase& a) {
  char t[256];
  std::snprintf(t, sizeof t,
                "amplifier: gain %d range %d filter %d c-fast %g %g tau %g c-slow range %d "
                "c-slow %g g-series %g g-leak %g rs %d %g",
                a.Gain, a.Range, a.Filter1, a.CFast1, a.CFast2, a.CFastTau, a.CSlowRange, a.CSlow,
                a.GSeries, a.GLeak, int(a.RsOn), a.RsFraction);
  return t;
}

// The current through the pipette after a history of potential steps, each a sum of
// exponentials (a damped oscillation for a ringing Rs compensation) through the monitor's
// first-order filter: the same physics as the simulator's probe, written out step by step.
class ClosedForm {
 public:
  ClosedForm(const CellCase& cell, const pf::SimCompensation& comp) : cell_(cell), comp_(comp) {}

  double RestConductance() const {
    double g = 0;
    switch (cell_.Patch) {
      case pf::SimPatch::WholeCell: g = 1.0 / (cell_.Rs + cell_.Rm); break;
      case pf::SimPatch::Sealed: g = 1.0 / cell_.Seal; break;
      case pf::SimPatch::Bath: g = 1.0 / cell_.Rs; break;
    }
    return g - comp_.GLeak;
  }

  // Amperes t seconds after a step dv of the pipette potential, filtered.
  double Step(double dv, double t) const {
    if (t < 0) return 0;
    double sum = Filtered(0.0, RestConductance() * dv, t);
    sum += Filtered(-1.0 / cell_.TauP, (cell_.Cp - comp_.CFast1) * dv / cell_.TauP, t);
    if (comp_.CFast2 != 0 && comp_.CFastTau > 0)
      sum += Filtered(-1.0 / comp_.CFastTau, -comp_.CFast2 * dv / comp_.CFastTau, t);
    if (cell_.Patch == pf::SimPatch::WholeCell) {
      const double tau = cell_.Cm * cell_.Rs * cell_.Rm / (cell_.Rs + cell_.Rm);
      sum += Filtered(-1.0 / tau, dv / cell_.Rs - dv / (cell_.Rs + cell_.Rm), t);
      if (cell_.R2 > 0) sum += Filtered(-1.0 / (cell_.R2 * cell_.C2), dv / cell_.R2, t);
      if (comp_.RsFraction >= cell_.RingOnset)
        sum += Filtered(Complex(-1.0 / 100e-6, 2 * M_PI * 10e3), 3.0 * dv / cell_.Rs, t);
    }
    if (comp_.CSlow > 0 && comp_.GSeries > 0)
      sum += Filtered(-comp_.GSeries / comp_.CSlow, -dv * comp_.GSeries, t);
    return sum;
  }

 private:
  // a exp(r t) from t = 0 on, through y' = (x - y) / tauF starting at 0.
  double Filtered(Complex r, double a, double t) const {
    const double tf = comp_.FilterTau;
    if (tf <= 0) return (a * std::exp(r * t)).real();
    const Complex k = 1.0 + r * tf;
    return (a / k * (std::exp(r * t) - std::exp(-t / tf))).real();
  }

  CellCase cell_;
  pf::SimCompensation comp_;
};

class ZorvRecordingTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    InitModule_OrluBoards();
    InitModule_OrluEEPROM();
    InitModule_ZorvAmpBase();
    InitModule_ZorvSet();
    Error_ZorvError = 0;
    std::memset(&State_ZorvTypes, 0, sizeof State_ZorvTypes);
    LoadDefaults_ZorvScale();
    Clock() = &clock;
    EnableITC_Amplifier = true;
    qm::SetEepromClock({[] { return Clock()->NowNs() * 1e-9; },
                        [](double s) { Clock()->AdvanceSeconds(s); }});
  }
  void TearDown() override {
    Shutdown_ZorvSelect();
    qm::SetAmplifierWait(nullptr);
    ComputedCFast_ZorvAmpBase = false;
    CFastFileLoaded_ZorvAmpInit = false;
    Shutdown_ITC();
    InitModule_OrluEEPROM();
    InitModule_ZorvSet();
    amp_.reset();
    tarvix_.reset();
    SweepSeriesTest::TearDown();
    Clock() = nullptr;
  }
  static pf::ManualSimClock*& Clock() {
    static pf::ManualSimClock* clock = nullptr;
    return clock;
  }

  // The ITC-18 (or the rack) with an amplifier of k.Boards boards on its lines and that cell
  // behind every board.
  void Open(const CellCase& k) {
    pf::SimAmplifierConfig c;
    c.Board = k.Tarvix ? pf::SimLineBoard::Tarvix
              : k.Rack ? pf::SimLineBoard::Rack
                       : pf::SimLineBoard::Itc18;
    c.Letter = k.Tarvix ? 'R' : k.Rack ? 'S' : 'Q';
    c.AdcInterleaved = !k.Tarvix;
    c.Cell.SeriesOhms = k.Rs;
    c.Cell.MembraneOhms = k.Rm;
    c.Cell.MembraneFarads = k.Cm;
    c.Cell.NoiseAmps = k.Noise;
    c.PipetteFarads = k.Cp;
    c.ProbeTauSeconds = k.TauP;
    c.SealOhms = k.Seal;
    c.SecondOhms = k.R2;
    c.SecondFarads = k.C2;
    c.RsRingOnset = k.RingOnset;
    c.Patch = k.Patch;
    c.PipetteOffsetVolts = k.PipetteOffset;
    c.Selector = k.Selector;
    c.FirstRackBoards = k.Boards - k.SecondRack;
    c.SecondRackBoards = k.SecondRack;
    amp_ = std::make_shared<pf::SimAmplifier>(c);
    pf::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    const pf::SimItcKind kind = k.Rack ? pf::SimItcKind::Itc1600 : pf::SimItcKind::Itc18;
    const BoardType board = k.Tarvix ? Tarvix_ITCBase : k.Rack ? ITC1600_ITCBase : ITC18_ITCBase;
    if (k.Tarvix) {
      tarvix_ = std::make_unique<qm::test::TarvixSimRig>();
      pf::SimTarvixConfig tc;
      tc.VolumePath = tarvix_->dir.path() + "/Orlu Tarvix A";
      auto unit = std::make_unique<pf::SimTarvixUnit>(tc, &clock);
      ASSERT_TRUE(unit->Start());
      unit->SetLineDevice(amp_);
      tarvix_->units.push_back(std::move(unit));
    }
    pf::SimItcConfig ic = pf::GetSimItcConfig(kind);
    if (k.Rack) ic.Racks = k.SecondRack > 0 ? 2 : 1;
    if (k.Rack && k.SecondRack > 0) ic.SlaveSerial = (840 << 16) | 2;
    ic.Lines = amp_;
    pf::SetSimItcConfig(kind, ic);
    Settings_Setup.ADBoard = uint8_t(board);
    // The amplifier family starts as the program starts it: interface, boards, version and
    // the calibration of the amplifier's EEPROM.
    InitAllModules_ZorvInit();
    qm::SetAmplifierWait([](double s) { Clock()->AdvanceSeconds(s); });
    Initialized_ZorvAmpBase = false;
    Enforce_GLP = false;
    MaxSelectors_ZorvAmpBase = k.Selector ? 16 : 0;  // the probes the settings allow
    char message[256] = "";
    int32_t first = -1, last = -1;
    const int32_t result = InitializeAndCheckForLife_ZorvAmpInit(
        message, 255, first, last, k.Tarvix ? 5 : k.Rack ? 3 : 4, false, k.SecondRack > 0, true,
        LoadScaleFile_ZorvInit, LoadCFastFile_ZorvInit);
    // The probe positions take their calibration from files, which a new rig has not: the
    // start goes on with the default calibration, as the user's "Continue" would.
    if (k.Selector && result == 3) Error_ZorvError = 0;
    else ASSERT_EQ(result, 0) << message;
    ASSERT_EQ(ZorvBoards_ZorvAmpBase, k.Boards);
    SetZorvBoard_ZorvPanel(0);
    Flush_ZorvPanel();
    InitModule_ZorvCSlowFit();
    InitModule_ZorvAuto();
    Error_ZorvError = 0;
  }

  static void Apply(const AmpCase& a) {
    SetMode_ZorvPanel(1);
    SetRange_ZorvPanel(a.Range);
    SetGain_ZorvPanel(a.Gain);
    SetFilter1_ZorvPanel(a.Filter1);
    SetCFast1_ZorvPanel(a.CFast1);
    SetCFastTau_ZorvPanel(a.CFastTau);
    SetCFast2_ZorvPanel(a.CFast2);
    SetCSlowRange_ZorvPanel(a.CSlowRange);
    if (a.CSlowRange != 0) {
      SetCSlow_ZorvPanel(a.CSlow);
      SetGSeries_ZorvPanel(a.GSeries);
    }
    SetGLeak_ZorvPanel(a.GLeak);
    SetRsComp_ZorvPanel(a.RsFraction);
    SetRsOn_ZorvPanel(a.RsOn);
    Flush_ZorvPanel();
  }

  // The holding level on the stimulus DAC, as the I/O controls put it out.
  static void Hold(double volts, int32_t dac = kStimDac) {
    double v = volts;
    OutputVoltage_Amplifier(dac, v);
  }

  // A sequence on the stimulus DAC of holding, step, holding; the current monitor on its
  // AD channel and the voltage monitor on its own, without a DA output of its own.
  StimulationRecord* Steps(const char* name, double interval, double rest, double step,
                           double holding, double amplitude) {
    StimulationRecord* s =
        Sequence(name, interval, {rest, step, rest}, {holding, holding + amplitude, holding});
    StimChannelRecord* c = Channel(s, 1);
    c->DacChannel = kStimDac;
    c->AdcChannel = kImonAdc;
    StimChannelRecord* v = AddChannel(s, 0, kVmonAdc);
    v->DacMode = 0;
    Refresh(s);
    return s;
  }

  std::shared_ptr<pf::SimAmplifier> amp_;
  std::unique_ptr<qm::test::TarvixSimRig> tarvix_;
};

// The stored samples of the series' one sweep, with their trace records.
struct Stored {
  std::vector<float> Samples;
  TraceRecord Record;
  // When the input is converted after its stimulus DAC's update of the same frame.
  double SimOffset = 0;
};

std::vector<Stored> SweepTraces(void* sweep) {
  std::vector<Stored> out;
  BufferHandle heap = Create_Buffer("ZorvRecording", 2);
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    t->DataBuffer = nullptr;
    Stored s;
    if (LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false)) {
      auto* f = static_cast<float*>(t->DataBuffer);
      s.Samples.assign(f, f + t->LoadedPoints);
      DeallocateTrace_DataFile(t);
    }
    s.Record = *t;
    s.Record.DataBuffer = nullptr;
    out.push_back(s);
  }
  return out;
}

AmpCase RandomAmp(std::mt19937& g) {
  std::uniform_real_distribution<double> u(0, 1);
  AmpCase a{};
  a.Gain = uint8_t(std::uniform_int_distribution<int>(0, 5)(g));
  a.Range = uint8_t(std::uniform_int_distribution<int>(0, 2)(g));
  a.Filter1 = uint8_t(std::uniform_int_distribution<int>(0, 3)(g));
  a.CFast1 = std::round(u(g) * 80) * 1e-13;
  a.CFast2 = u(g) < 0.5 ? 0 : std::round(u(g) * 40) * 1e-13;
  a.CFastTau = std::round(1 + u(g) * 15) * 0.5e-6;
  a.CSlowRange = uint8_t(std::uniform_int_distribution<int>(0, 3)(g));
  a.CSlow = std::round(std::pow(10, 2 * u(g)) * 100) * 1e-14;
  a.GSeries = std::round(std::pow(10, 2 * u(g)) * 100) * 1e-10;
  a.GLeak = u(g) < 0.5 ? 0 : std::round(u(g) * 20) * 1e-10;
  a.RsOn = u(g) < 0.4;
  a.RsFraction = std::round(u(g) * 90) / 100;
  return a;
}

CellCase RandomCell(std::mt19937& g) {
  std::uniform_real_distribution<double> u(0, 1);
  CellCase c{};
  const double p = u(g);
  c.Patch = p < 0.6 ? pf::SimPatch::WholeCell : p < 0.8 ? pf::SimPatch::Sealed : pf::SimPatch::Bath;
  c.Rs = std::round(2 + 28 * u(g)) * 1e6;
  c.Rm = std::round(std::pow(10, 2 + u(g) * 1.3)) * 1e6;
  c.Cm = std::round(5 + 95 * u(g)) * 1e-12;
  c.Cp = std::round(10 + 70 * u(g)) * 1e-13;
  c.TauP = std::round(2 + 8 * u(g)) * 1e-6;
  c.Seal = std::round(1 + 19 * u(g)) * 1e9;
  if (u(g) < 0.3) {
    c.R2 = std::round(20 + 180 * u(g)) * 1e6;
    c.C2 = std::round(5 + 20 * u(g)) * 1e-12;
  }
  c.RingOnset = u(g) < 0.5 ? 2.0 : 0.5 + 0.4 * u(g);
  return c;
}

// Samples of a stored monitor trace that differ from the closed form by more than an AD step
// and a rounding; the first few are written to `why`.
int32_t CompareImon(const Stored& s, const ClosedForm& f, double interval, double holdingAtPipette,
                    const std::vector<std::pair<int32_t, double>>& steps, double gain,
                    std::string& why, double noise = 0) {
  const double unit = s.Record.DataFactor;  // amperes per AD unit
  const double tolerance = 1.5 * std::fabs(unit) + 5 * noise;
  const double t0 = s.SimOffset;
  int32_t off = 0;
  for (size_t k = 0; k < s.Samples.size(); ++k) {
    const double t = double(k) * interval + t0;
    double amps = f.RestConductance() * holdingAtPipette;
    for (const auto& [at, dv] : steps) amps += f.Step(dv, t - at * interval);
    const double code = std::clamp(std::round(amps * gain * kUnitsPerVolt), -32768.0, 32767.0);
    const double expected = code * unit;
    if (std::fabs(s.Samples[k] - expected) > tolerance + 1e-6 * std::fabs(expected)) {
      if (off < 5) {
        char t[160];
        std::snprintf(t, sizeof t, "\n  sample %zu: stored %g, closed form %g", k,
                      double(s.Samples[k]), expected);
        why += t;
      }
      ++off;
    }
  }
  return off;
}

// What one series was recorded with.
struct Recorded {
  AmpCase Amp;
  pf::SimCompensation Comp;
  double Gain, Interval, Holding, Amplitude, PipetteOffset;
  int32_t Rest, Step;  // points
};

// Whole DA units of a level at the pipette.
double AtPipette(double volts) {
  return std::round(volts * kDacFactor * kUnitsPerVolt) / (kDacFactor * kUnitsPerVolt);
}

TEST_F(ZorvRecordingTest, StoredMonitorsFollowTheCellAndTheAmplifier) {
  const uint32_t seed = 20261214;
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const int kCells = std::getenv("ZORV_RUNS") ? std::atoi(std::getenv("ZORV_RUNS")) : 3;
  for (int cell = 0; cell < kCells; ++cell) {
    CellCase k = RandomCell(g);
    k.Tarvix = cell % 2 == 1;
    k.Selector = cell % 3 == 2;
    SCOPED_TRACE("seed " + std::to_string(seed) + " cell " + std::to_string(cell) +
                 (k.Tarvix ? " Tarvix " : " ITC-18 ") + (k.Selector ? "with selector " : "") +
                 Describe(k));
    qm::test::SetDataFile(dir.file("amp" + std::to_string(cell)) + ".dat");
    ASSERT_NO_FATAL_FAILURE(Open(k));
    OpenFile();
    std::vector<Recorded> recorded;
    for (int series = 0; series < 3; ++series) {
      Recorded r{};
      r.Amp = RandomAmp(g);
      SCOPED_TRACE("series " + std::to_string(series + 1) + " " + Describe(r.Amp));
      // With a probe selector every series may be recorded from another position, each
      // with its own settings.
      if (k.Selector) SetSelector_ZorvPanel(uint8_t(std::uniform_int_distribution<int>(1, 4)(g)));
      Apply(r.Amp);
      const AmplifierState& st = State_ZorvTypes;
      ASSERT_EQ(Error_ZorvError, 0);
      r.Gain = st.CurrentGain;
      // The calibration's gains are single floats in the amplifier's EEPROM.
      ASSERT_NEAR(amp_->CurrentGain(0), r.Gain, 1e-6 * r.Gain);
      r.Comp = amp_->Compensation(0);
      r.PipetteOffset = (double(amp_->Registers(0)[16]) - 2048.0) / 10240.0;
      r.Holding = std::round(-100 + 100 * u(g)) * 1e-3;
      r.Amplitude = std::round(-50 + 100 * u(g)) * 1e-3;
      r.Interval = 1e-5 * std::round(1 + 4 * u(g));
      Hold(r.Holding * kDacFactor);
      // Trace units: amperes from the gain the amplifier reports, volts from the voltage
      // monitor's 10 V/V.
      for (int32_t adc : {kImonAdc, kVmonAdc}) {
        ParamDescriptor& p = Settings_Setup.AdcTheo[adc];
        p.Source = 16;
        p.Value = p.EnteredValue = adc == kImonAdc ? 1.0 / r.Gain : 0.1;
        IO_Digitizer.Adc[adc].Factor = p.Value;
        IO_Digitizer.Adc[adc].Offset = 0;
      }
      clock.AdvanceSeconds(1.0);  // the cell settles at the holding level
      const double rest = 0.02, step = 0.01;
      r.Rest = int32_t(std::lround(rest / r.Interval));
      r.Step = int32_t(std::lround(step / r.Interval));
      char name[16];
      std::snprintf(name, sizeof name, "Z%d_%d", cell, series);
      StimulationRecord* s = Steps(name, r.Interval, rest, step, r.Holding * kDacFactor,
                                   r.Amplitude * kDacFactor);
      qm::test::SweepRoadRig rig(&clock);
      const auto run = rig.Run(s);
      ASSERT_FALSE(run.setupFailed || run.stepFailed) << qm::console_record::Text();
      recorded.push_back(r);
    }
    qm::test::Reopened();
    const std::vector<void*> series = qm::test::AllSeries(State_StimBase.CurrTree->DataRoot);
    ASSERT_EQ(series.size(), recorded.size());
    for (size_t i = 0; i < series.size(); ++i) {
      const Recorded& r = recorded[i];
      SCOPED_TRACE("series " + std::to_string(i + 1) + " " + Describe(r.Amp));
      ASSERT_EQ(Entries_Tree(series[i]), 1);
      const std::vector<Stored> traces = SweepTraces(Get_Tree(series[i], 1));
      ASSERT_EQ(traces.size(), 2u);
      // The simulated ITC-18 runs a frame's two slots one after the other: the stimulus DAC and
      // the current monitor in the first, the voltage monitor half a sample later. The Tarvix
      // converts as the stored offsets say.
      Stored imon = traces[0];
      Stored vmon = traces[1];
      imon.SimOffset = k.Tarvix ? imon.Record.TimeOffset : 0;
      vmon.SimOffset = k.Tarvix ? vmon.Record.TimeOffset : r.Interval / 2;
      ASSERT_EQ(imon.Samples.size(), size_t(2 * r.Rest + r.Step));
      ASSERT_EQ(vmon.Samples.size(), imon.Samples.size());
      EXPECT_DOUBLE_EQ(imon.Record.DataFactor, 1.0 / (r.Gain * kUnitsPerVolt));
      const double hold = AtPipette(r.Holding), top = AtPipette(r.Holding + r.Amplitude);
      const ClosedForm f(k, r.Comp);
      std::string why;
      const int32_t off =
          CompareImon(imon, f, r.Interval, hold + r.PipetteOffset,
                      {{r.Rest, top - hold}, {r.Rest + r.Step, hold - top}}, r.Gain, why);
      EXPECT_EQ(off, 0) << why;
      // The voltage monitor: the command at the pipette, 10 V/V.
      int32_t vOff = 0;
      for (size_t j = 0; j < vmon.Samples.size(); ++j) {
        const double t = double(j) + vmon.SimOffset / r.Interval;
        const double level = t >= r.Rest && t < r.Rest + r.Step ? top : hold;
        if (std::fabs(vmon.Samples[j] - level) > 1.5 * vmon.Record.DataFactor && ++vOff < 5)
          why += "\n  v-mon sample " + std::to_string(j) + ": stored " +
                 std::to_string(vmon.Samples[j]) + ", command " + std::to_string(level);
      }
      EXPECT_EQ(vOff, 0) << why;
    }
    TearDown();
    SetUp();
  }
}

// The automatic compensations on random cells, from random gains, ranges and filters: C-fast
// on a seal, then C-slow and G-leak in the whole cell find the cell's own values, leave the
// user's settings as they were, and a series recorded afterwards stores the current of the
// compensations they left.
TEST_F(ZorvRecordingTest, AutomaticCompensationsFindRandomCells) {
  const uint32_t seed = 20261215;
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const int kCells = std::getenv("ZORV_RUNS") ? std::atoi(std::getenv("ZORV_RUNS")) : 4;
  for (int cell = 0; cell < kCells; ++cell) {
    CellCase k{};
    k.Patch = pf::SimPatch::Bath;
    k.Rs = std::round(3 + 22 * u(g)) * 1e6;
    k.Rm = std::round(std::pow(10, 2.3 + u(g))) * 1e6;
    k.Cm = std::round(5 + 85 * u(g)) * 1e-12;
    k.Cp = std::round(10 + 70 * u(g)) * 1e-13;
    k.TauP = 5e-6;
    k.Seal = std::round(2 + 18 * u(g)) * 1e9;
    k.RingOnset = u(g) < 0.25 ? 2.0 : std::round(30 + 50 * u(g)) / 100;
    k.PipetteOffset = std::round(-30 + 60 * u(g)) * 1e-3;
    k.Noise = 0.1e-12;
    const uint8_t gain = uint8_t(std::uniform_int_distribution<int>(0, 5)(g));
    const uint8_t filter = uint8_t(std::uniform_int_distribution<int>(0, 2)(g));
    const bool computed = u(g) < 0.5;
    const uint8_t range = uint8_t(std::uniform_int_distribution<int>(0, 2)(g));
    const double hold = std::round(-80 + 80 * u(g)) * 1e-3;
    const double junction = std::round(10 * u(g)) * 1e-3;
    char text[200];
    std::snprintf(text, sizeof text,
                  " offset %g junction %g gain %d filter %d range %d hold %g computed c-fast %d",
                  k.PipetteOffset, junction, gain, filter, range, hold, int(computed));
    SCOPED_TRACE("seed " + std::to_string(seed) + " cell " + std::to_string(cell) + " " +
                 Describe(k) + text);
    qm::test::SetDataFile(dir.file("auto" + std::to_string(cell)) + ".dat");
    ASSERT_NO_FATAL_FAILURE(Open(k));
    AmplifierState& s = State_ZorvTypes;
    SetRange_ZorvPanel(range);
    SetGain_ZorvPanel(gain);
    SetFilter1_ZorvPanel(filter);
    ComputedCFast_ZorvAmpBase = computed;
    if (!computed) {
      const std::vector<uint8_t> rec = pf::SimAmplifier::CFastRecordBytes(k.TauP);
      std::memcpy(CFastTable_ZorvAuto.Words, rec.data() + 32, sizeof CFastTable_ZorvAuto.Words);
      CFastFileLoaded_ZorvAmpInit = true;
    }
    Flush_ZorvPanel();
    // In the bath: the offset search cancels the pipette's offset less the liquid junction
    // (to within an AD step of the current at the low range's gain).
    s.VLiquidJunction = junction;
    if (VpOffset_ZorvAuto()) {
      EXPECT_NEAR(s.VpOffset + k.PipetteOffset - junction, 0, range == 0 ? 5e-4 : 2e-4);
    }
    SetVHold_ZorvPanel(hold);
    // On the seal: a run that reports success has found the pipette (one that cannot, at a
    // high gain in the high range, says so).
    amp_->SetPatch(0, pf::SimPatch::Sealed);
    clock.AdvanceSeconds(1.0);
    Error_ZorvError = 0;
    if (CFast_ZorvAuto()) {
      EXPECT_NEAR(s.CFast1 + s.CFast2, k.Cp, 0.1 * k.Cp + 0.1e-12);
    }
    amp_->SetPatch(0, pf::SimPatch::WholeCell);
    k.Patch = pf::SimPatch::WholeCell;
    clock.AdvanceSeconds(1.0);
    Error_ZorvError = 0;
    if (CSlow_ZorvAuto(false)) {
      EXPECT_NEAR(s.CSlow, k.Cm, 0.05 * k.Cm);
      EXPECT_NEAR(1 / s.GSeries, k.Rs, 0.1 * k.Rs);
    }
    Error_ZorvError = 0;
    const bool leakFound = GLeak_ZorvAuto();
    // The G-leak DAC's steps follow the range's gain: the low range cannot set a cell's
    // leak finely, and the high range's currents at a high gain leave the AD range.
    if (range == 1 && gain <= 3 && leakFound) {
      EXPECT_NEAR(s.GLeak, 1 / (k.Rs + k.Rm), 0.05 / (k.Rs + k.Rm));
    }
    EXPECT_EQ(s.Gain, gain);
    EXPECT_EQ(s.Filter1, filter);
    EXPECT_EQ(s.Range, range);
    EXPECT_NEAR(s.VHold, hold, 1e-4);
    // The Rs compensation stops below the onset of ringing (its fast mode brings its own
    // filter).
    Error_ZorvError = 0;
    if (RsComp_ZorvAuto(0.1, 0.02)) {
      EXPECT_LT(s.RsFraction, k.RingOnset);
      EXPECT_GT(s.RsFraction, k.RingOnset - 0.06);
    }

    // The series' holding goes out with the command words the compensations left in the
    // cache.
    Hold(hold * kDacFactor);
    clock.AdvanceSeconds(1.0);
    const pf::SimCompensation comp = amp_->Compensation(0);
    const double offset = (double(amp_->Registers(0)[16]) - 2048.0) / 10240.0;
    const double gainNow = s.CurrentGain;
    ParamDescriptor& p = Settings_Setup.AdcTheo[kImonAdc];
    p.Source = 16;
    p.Value = p.EnteredValue = 1.0 / gainNow;
    IO_Digitizer.Adc[kImonAdc].Factor = p.Value;
    IO_Digitizer.Adc[kImonAdc].Offset = 0;
    OpenFile();
    const double interval = 2e-5, amplitude = 0.01;
    StimulationRecord* st = Steps(("A" + std::to_string(cell)).c_str(), interval, 0.02, 0.01,
                                  hold * kDacFactor, amplitude * kDacFactor);
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(st);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    qm::test::Reopened();
    void* series = Get_Tree(Get_Tree(State_StimBase.CurrTree->DataRoot, 1), 1);
    const std::vector<Stored> traces = SweepTraces(Get_Tree(series, 1));
    ASSERT_EQ(traces.size(), 2u);
    const double low = AtPipette(hold), high = AtPipette(hold + amplitude);
    std::string why;
    EXPECT_EQ(CompareImon(traces[0], ClosedForm(k, comp), interval,
                          low + offset + k.PipetteOffset,
                          {{1000, high - low}, {1500, low - high}}, gainNow, why, k.Noise),
              0)
        << why;
    TearDown();
    SetUp();
  }
}

// Several boards in one or two racks, each set to random settings in a random order: every
// board's registers keep realising its own state, and a series recorded on all boards at once
// stores each board's current through its own gain, filter and compensations.
TEST_F(ZorvRecordingTest, EveryBoardOfARackKeepsItsOwnSettings) {
  const uint32_t seed = 20261216;
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  static constexpr int32_t kImon[4] = {6, 4, 2, 7}, kStim[4] = {3, 2, 1, 0};
  // A board's current monitor and stimulus DAC: its place in its rack, the second rack's
  // channels eight inputs and four outputs on.
  auto channel = [](const CellCase& k, int32_t b, bool imon) {
    const int32_t first = k.Boards - k.SecondRack;
    const int32_t rack = b >= first ? 1 : 0, i = b - rack * first;
    return imon ? kImon[i] + 8 * rack : kStim[i] + 4 * rack;
  };
  const int kRuns = std::getenv("ZORV_RUNS") ? std::atoi(std::getenv("ZORV_RUNS")) : 3;
  for (int run = 0; run < kRuns; ++run) {
    CellCase k = RandomCell(g);
    k.Rack = run % 3 == 1;
    k.Tarvix = run % 3 == 2;
    // Up to four boards: the sweep road's stimulus buffers (four DA outputs here). On the
    // Tarvix a fourth board's current monitor would share input 7 with the unit's own
    // multiplexer: three at most.
    k.Boards = std::uniform_int_distribution<int>(2, k.Tarvix ? 3 : 4)(g);
    if (k.Rack) k.SecondRack = std::uniform_int_distribution<int>(0, k.Boards - 1)(g);
    SCOPED_TRACE("seed " + std::to_string(seed) + " run " + std::to_string(run) +
                 (k.Rack ? " rack" : k.Tarvix ? " Tarvix" : " ITC-18") + " boards " +
                 std::to_string(k.Boards) +
                 " (second rack " + std::to_string(k.SecondRack) + ") " + Describe(k));
    qm::test::SetDataFile(dir.file("rack" + std::to_string(run)) + ".dat");
    ASSERT_NO_FATAL_FAILURE(Open(k));
    OpenFile();
    std::vector<AmpCase> set(size_t(k.Boards));
    for (int step = 0; step < 3 * k.Boards; ++step) {
      const int32_t b = std::uniform_int_distribution<int>(0, k.Boards - 1)(g);
      set[size_t(b)] = RandomAmp(g);
      SetZorvBoard_ZorvPanel(uint8_t(b));
      Apply(set[size_t(b)]);
      ASSERT_EQ(Error_ZorvError, 0);
    }
    SetZorvBoard_ZorvPanel(0);
    Flush_ZorvPanel();
    std::vector<double> gains;
    std::vector<pf::SimCompensation> comps;
    std::string why;
    for (int32_t b = 0; b < k.Boards; ++b) {
      const AmplifierState* st = GetStateAdr_ZorvSelect(uint8_t(b));
      ASSERT_NE(st, nullptr) << b;
      gains.push_back(st->CurrentGain);
      comps.push_back(amp_->Compensation(b));
      const pf::SimCompensation& c = comps.back();
      char text[300];
      if (std::fabs(amp_->CurrentGain(b) - st->CurrentGain) > 1e-6 * st->CurrentGain ||
          std::fabs(c.CFast1 - st->CFast1) > 0.02 * st->CFast1 + 0.05e-12 ||
          std::fabs(c.GLeak - st->GLeak) > 0.03 * st->GLeak + 1e-12 ||
          (st->CSlowRange != 0 && std::fabs(c.CSlow - st->CSlow) > 0.02 * st->CSlow + 1e-15)) {
        std::snprintf(text, sizeof text,
                      "\n  board %d: gain %g (state %g) c-fast %g (%g) g-leak %g (%g) c-slow %g "
                      "(%g, range %d)",
                      b, amp_->CurrentGain(b), st->CurrentGain, c.CFast1, st->CFast1, c.GLeak,
                      st->GLeak, c.CSlow, st->CSlow, st->CSlowRange);
        why += text;
      }
    }
    EXPECT_EQ(why, "");
    // One series on every board: board b's stimulus DAC steps by its own amplitude.
    const double interval = 2e-5;
    const double rest = 0.02, step = 0.01;
    StimulationRecord* s = Sequence(("R" + std::to_string(run)).c_str(), interval,
                                    {rest, step, rest});
    std::vector<double> holding, amplitude;
    for (int32_t b = 0; b < k.Boards; ++b) {
      holding.push_back(std::round(-80 + 80 * u(g)) * 1e-3);
      amplitude.push_back(std::round(-40 + 80 * u(g)) * 1e-3);
      const int16_t stim = int16_t(channel(k, b, false)), imon = int16_t(channel(k, b, true));
      StimChannelRecord* c = b == 0 ? Channel(s, 1) : AddChannel(s, stim, imon);
      c->DacChannel = stim;
      c->AdcChannel = imon;
      for (int32_t i = 1; i <= 3; ++i)
        static_cast<StimSegmentRecord*>(Get_Tree(c, i))->Voltage =
            (holding[size_t(b)] + (i == 2 ? amplitude[size_t(b)] : 0.0)) * kDacFactor;
      Hold(holding[size_t(b)] * kDacFactor, stim);
      ParamDescriptor& p = Settings_Setup.AdcTheo[imon];
      p.Source = 16;
      p.Value = p.EnteredValue = 1.0 / gains[size_t(b)];
      IO_Digitizer.Adc[imon].Factor = p.Value;
      IO_Digitizer.Adc[imon].Offset = 0;
    }
    Refresh(s);
    clock.AdvanceSeconds(1.0);
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(s);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    qm::test::Reopened();
    void* root = State_StimBase.CurrTree->DataRoot;
    void* series = Get_Tree(Get_Tree(root, 1), 1);
    // Each board's input relative to its own DAC: the stored offset is the input's time
    // less that of the first channel's DAC.
    auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
    void* stored = Get_Tree(State_StimBase.CurrTree->StimRoot, sweep->StimCount);
    ASSERT_NE(stored, nullptr);
    std::vector<double> dacOffset;
    for (int32_t b = 0; b < k.Boards; ++b)
      dacOffset.push_back(Channel(stored, b + 1)->DacTimeOffset -
                          Channel(stored, 1)->DacTimeOffset);
    const std::vector<Stored> traces = SweepTraces(Get_Tree(series, 1));
    ASSERT_EQ(traces.size(), size_t(k.Boards));
    const int32_t restPoints = int32_t(std::lround(rest / interval));
    const int32_t stepPoints = int32_t(std::lround(step / interval));
    for (int32_t b = 0; b < k.Boards; ++b) {
      SCOPED_TRACE("board " + std::to_string(b) + " " + Describe(set[size_t(b)]));
      Stored t = traces[size_t(b)];
      // The simulated ITC-18 converts a board's input with its DAC's update (they share a
      // slot); the rack and the Tarvix convert as the stored offsets say.
      t.SimOffset = k.Rack || k.Tarvix ? t.Record.TimeOffset - dacOffset[size_t(b)] : 0;
      const double hold = AtPipette(holding[size_t(b)]);
      const double top = AtPipette(holding[size_t(b)] + amplitude[size_t(b)]);
      const double offset = (double(amp_->Registers(b)[16]) - 2048.0) / 10240.0;
      const ClosedForm f(k, comps[size_t(b)]);
      std::string off = "time offset " + std::to_string(t.Record.TimeOffset * 1e6) + " us";
      EXPECT_EQ(CompareImon(t, f, interval, hold + offset,
                            {{restPoints, top - hold}, {restPoints + stepPoints, hold - top}},
                            gains[size_t(b)], off),
                0)
          << off;
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
