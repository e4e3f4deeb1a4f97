// The demodulation of a sweep against its lock-in stimulus, on sweeps whose current is written
// from a known admittance, so that every result has a closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTree.h"
#include "AmplTreeFile.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "LockInRig.h"
#include "OnlineRun.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimRun.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

constexpr double kV0 = -0.04;  // the sine's centre and the constant segments' level
constexpr double kAmplitude = 0.01;
constexpr int kN = 100;  // points per cycle (1 ms at 10 us)
const double kOmega = 2 * M_PI / 1e-3;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The kinds as the vectors hold them.
enum Kind : int16_t { CM = 1, GM, GS, RealY, ImagY, DC, Avg, CV, GP, AdmitY, Phase, RealZ, ImagZ,
                      ImpZ };

// A sequence of stored segments on channel 1 (DA lock-in sine, AD the parent), a sweep of it
// whose parent samples are the current of a given admittance, and one lock-in AD channel and
// result trace per kind asked for.
class LockInComputeTest : public qm::test::LockInRig {
 protected:
  struct Seg {
    SegmentClass kind;
    double duration;
    double volts = kV0;
  };
  void SetUp() override {
    LockInRig::SetUp();
    qm::console_record::Clear();
    InitModule_PulsedFile();
    data = Define_Tree("LockInCompute.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                       FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
    ASSERT_NE(data, nullptr);
    void* r = Create_Tree(data, nullptr);
    series = static_cast<SeriesRecord*>(Create_Tree(data, Create_Tree(data, r)));
    InitSeriesParams_LockIn(*series);
    sweep = static_cast<SweepRecord*>(Create_Tree(data, series));
    sweep->SweepCount = 1;
    StimChannelRecord* c = Channel(1);
    c->DacMode = 1;
    c->AdcMode = 1;
    c->AdcChannel = 0;
    c->LinkChannel = 1;
    c->Holding = kV0;
    c->LockInVRev = 0;
    c->LockInSkip = 0;
    L().LockIn_LMode = 4;
    L().LockIn_Calibration = 2;
    L().LockIn_ManualAttenuation = 1;
    L().LockIn_ManualPhaseShift = 0;
    ExtendedFields_LockInCalc = true;
    CriticalParams_LockInCalc = {};
  }
  void TearDown() override {
    Shutdown_Tree(data);
    LockInRig::TearDown();
  }

  void Segments(const std::vector<Seg>& list) {
    while (Entries_Tree(Channel(1)) < int32_t(list.size())) AddSegment(0.001);
    for (size_t k = 0; k < list.size(); ++k) {
      StimSegmentRecord* g = Segment(1, int32_t(k + 1));
      g->Class = list[k].kind;
      g->Storage = SegmentStorage::Stored;
      g->Duration = list[k].duration;
      g->Voltage = list[k].volts;
      g->VoltageSource = 0;
    }
  }

  // The parent's current: g0 times the segment level over the reversal potential, plus the
  // admittance y times the sine (or, with square, times the square wave) in cyclic segments.
  void Record(std::complex<double> y, double g0, bool square = false) {
    samples.clear();
    stimulusSamples.clear();
    const int32_t n = Entries_Tree(Channel(1));
    for (int32_t k = 1; k <= n; ++k) {
      StimSegmentRecord* g = Segment(1, k);
      const int32_t m = int32_t(std::lround(g->Duration / s->SampleInterval));
      for (int32_t j = 0; j < m; ++j) {
        double i = g0 * (g->Voltage - Channel(1)->LockInVRev), v = 0;
        if (g->Class == SegmentClass::Sine) {
          const double th = 2 * M_PI * (j % kN) / kN;
          v = kAmplitude * std::sin(th);
          i += kAmplitude * (y.real() * std::sin(th) + y.imag() * std::cos(th));
        } else if (g->Class == SegmentClass::Square && square) {
          v = (j % kN) < kN / 2 ? kAmplitude : -kAmplitude;
          i += y.real() * v;
        }
        samples.push_back(float(i));
        stimulusSamples.push_back(float(g->Voltage + v));
      }
    }
    if (!parent) {
      parent = static_cast<TraceRecord*>(Create_Tree(data, sweep));
      InitializeTrace_TreeTools(*parent, 1);
      parent->TraceCount = 1;
      parent->AdcChannel = 1;
      parent->SecondChannel = 1;
      parent->DAChannel = 1;
      parent->SourceKind = 1;
      parent->RecordingMode = 3;
      parent->XInterval = s->SampleInterval;
      parent->TimeOffset = 2e-6;
    }
    parent->DataBuffer = samples.data();
    parent->LoadedPoints = parent->DataPoints = int32_t(samples.size());
  }

  // A lock-in AD channel of the kind linked to channel 1 and its trace in the sweep, holding
  // `points` points (as the sweep set-up sizes it).
  TraceRecord* AddResult(int16_t kind, int32_t points) {
    StimChannelRecord* c = AddResultChannel(kind, 1);
    auto* t = static_cast<TraceRecord*>(Create_Tree(data, sweep));
    InitializeTrace_TreeTools(*t, Entries_Tree(sweep));
    t->DataKind |= 1u << 2;
    t->SourceKind = 4;
    t->SourceNumber = kind;
    t->DAChannel = 1;
    t->AdcChannel = GetEntry_Tree(c);
    t->SecondChannel = t->AdcChannel;
    buffers.emplace_back(size_t(points), 99.0f);
    t->DataBuffer = buffers.back().data();
    t->LoadedPoints = t->DataPoints = points;
    t->BufferBytes = points * 4;
    results[kind] = t;
    return t;
  }
  void AddAll(int32_t points) {
    buffers.reserve(20);
    for (int16_t k = 1; k <= 14; ++k) AddResult(k, k == Avg ? 2 * kN : points);
  }
  float At(int16_t kind, int32_t i) const {
    return static_cast<const float*>(results.at(kind)->DataBuffer)[i];
  }
  bool Compute(bool recompute = false) {
    return Compute_LockInCalc(s, Channel(1), Channel(1), series, sweep, parent, recompute);
  }

  TreePtr data = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* parent = nullptr;
  std::vector<float> samples, stimulusSamples;
  std::vector<std::vector<float>> buffers;
  std::map<int16_t, TraceRecord*> results;
};

::testing::AssertionResult Near(double got, double want, double relative) {
  if (std::fabs(got - want) <= relative * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not within " << relative << " of " << want;
}

// ---- the closed forms ---------------------------------------------------------------------------

TEST_F(LockInComputeTest, EveryResultKindFollowsItsClosedFormInVoltageAndCurrentClamp) {
  Segments({{SegmentClass::Constant, 0.002}, {SegmentClass::Sine, 0.01}});
  const std::complex<double> y(2e-9, 3e-9);
  AddAll(12);
  for (bool currentClamp : {false, true}) {
    SCOPED_TRACE(currentClamp ? "current clamp" : "voltage clamp");
    Record(y, 0.5e-9);
    parent->RecordingMode = currentClamp ? 4 : 3;
    ASSERT_TRUE(Compute());
    // Two blocks of the constant segment (NaN), then ten cycles.
    for (int16_t k : {RealY, ImagY, AdmitY, Phase, RealZ, ImagZ, ImpZ, DC, CV, GP})
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::isnan(At(k, i))) << k;
    const std::complex<double> z = 1.0 / y;
    const double x = y.real(), q = y.imag(), m2 = std::norm(y);
    for (int i = 2; i < 12; ++i) {
      const double realY = currentClamp ? x / m2 : x, imagY = currentClamp ? q / m2 : q;
      const double realZ = currentClamp ? x : z.real(), imagZ = currentClamp ? q : -z.imag();
      EXPECT_TRUE(Near(At(RealY, i), realY, 1e-5));
      EXPECT_TRUE(Near(At(ImagY, i), imagY, 1e-5));
      EXPECT_TRUE(Near(At(AdmitY, i), currentClamp ? 1 / std::abs(y) : std::abs(y), 1e-5));
      EXPECT_TRUE(Near(At(RealZ, i), realZ, 1e-5));
      EXPECT_TRUE(Near(At(ImagZ, i), imagZ, 1e-5));
      EXPECT_TRUE(Near(At(ImpZ, i), currentClamp ? std::abs(y) : 1 / std::abs(y), 1e-5));
      EXPECT_TRUE(Near(At(Phase, i), std::atan2(q, x) * 180 / M_PI, 1e-5));
      EXPECT_TRUE(Near(At(DC, i), 0.5e-9, 1e-5));
      EXPECT_TRUE(Near(At(CV, i), m2 / (kOmega * q), 1e-5));
      EXPECT_TRUE(Near(At(GP, i), m2 / x, 1e-5));
      // "Basic Spectroscopy" gives no CM, GM or GS.
      for (int16_t k : {CM, GM, GS}) EXPECT_TRUE(std::isnan(At(k, i))) << k;
    }
  }
  // A current-clamp stimulus is in nA-like units of 1e-9: its admittance is read that way.
  parent->RecordingMode = 3;
  Channel(1)->AmplMode = 2;
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(Near(At(RealY, 5), y.real() / 1.000000000000001e-9, 1e-5));
}

// A result trace planned longer than the sweep's blocks keeps a point for each block only: no
// point lies beyond the sweep.
TEST_F(LockInComputeTest, PointsBeyondTheSweepAreDroppedAndTheMeansGoToTheParent) {
  Segments({{SegmentClass::Sine, 0.005}});
  AddResult(RealY, 8);
  L().LockIn_LMode = 3;
  Record({2e-9, 3e-9}, 0);
  ASSERT_TRUE(Compute());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Near(At(RealY, i), 2e-9, 1e-5));
  EXPECT_EQ(results[RealY]->DataPoints, 5);
  EXPECT_EQ(results[RealY]->LoadedPoints, 5);
  // On cell: CM = Imag / w, GM = Real.
  EXPECT_TRUE(Near(parent->Aux248, 3e-9 / kOmega, 1e-5));
  EXPECT_TRUE(Near(parent->Aux256, 2e-9, 1e-5));
  EXPECT_TRUE(std::isnan(parent->Aux280));
  EXPECT_TRUE(Near(parent->Aux264, std::atan2(3, 2) * 180 / M_PI, 1e-5));
}

// Sine + DC: the three elements of a cell behind a series resistance come back from the
// admittance and the DC conductance.
TEST_F(LockInComputeTest, SineAndDcGiveTheThreeElementsOfTheCell) {
  Segments({{SegmentClass::Sine, 0.01}});
  const double rs = 10e6, rm = 500e6, cm = 30e-12;
  const std::complex<double> zm = rm / std::complex<double>(1, kOmega * rm * cm);
  const std::complex<double> y = 1.0 / (rs + zm);
  AddAll(10);
  L().LockIn_LMode = 1;
  Record(y, 1 / (rs + rm));
  ASSERT_TRUE(Compute());
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(Near(At(CM, i), cm, 1e-4));
    EXPECT_TRUE(Near(At(GM, i), 1 / rm, 1e-4));
    EXPECT_TRUE(Near(At(GS, i), 1 / rs, 1e-4));
  }
  EXPECT_TRUE(Near(parent->Aux248, cm, 1e-4));
  EXPECT_TRUE(Near(parent->Aux256, 1 / rm, 1e-4));
  EXPECT_TRUE(Near(parent->Aux280, 1 / rs, 1e-4));
}

TEST_F(LockInComputeTest, TheModeDecidesWhichOfCmGmAndGsAreComputed) {
  Segments({{SegmentClass::Sine, 0.004}});
  AddAll(4);
  const std::complex<double> y(2e-9, 3e-9);
  struct Case {
    uint8_t mode;
    bool cm, gm, gs;
  };
  for (const Case& k : {Case{0, false, false, false}, Case{3, true, true, false},
                        Case{4, false, false, false}, Case{2, true, true, true}}) {
    SCOPED_TRACE(int(k.mode));
    L().LockIn_LMode = k.mode;
    CriticalParams_LockInCalc.PLValue1 = 2;
    CriticalParams_LockInCalc.PLValue2 = 4;
    PLPhaseComp_LockInCalc = 0;
    Record(y, 0);
    ASSERT_TRUE(Compute());
    for (int i = 0; i < 4; ++i) {
      EXPECT_NE(std::isnan(At(CM, i)), k.cm);
      EXPECT_NE(std::isnan(At(GM, i)), k.gm);
      EXPECT_NE(std::isnan(At(GS, i)), k.gs);
    }
    if (k.mode == 2) {
      EXPECT_TRUE(Near(At(CM, 0), 3e-9 / kOmega * 4, 1e-5));
      EXPECT_TRUE(Near(At(GM, 0), 2e-9 * 4, 1e-5));
      EXPECT_TRUE(Near(At(GS, 0), -2e-9 * 4 / 2, 1e-5));
    }
  }
}

TEST_F(LockInComputeTest, SkippedCyclesLeaveTheFirstPointsOfEveryCyclicSegmentNaN) {
  Segments({{SegmentClass::Sine, 0.012},
            {SegmentClass::Constant, 0.004},
            {SegmentClass::Sine, 0.012}});
  Channel(1)->LockInSkip = 3;
  Channel(1)->LockInAverage = 2;
  AddAll(14);
  Record({2e-9, 1e-9}, 0);
  ASSERT_TRUE(Compute());
  // Six blocks of two cycles, two blocks of the constant segment, six blocks again.
  for (int i = 0; i < 14; ++i) {
    const bool value = (i >= 2 && i < 6) || i >= 10;
    EXPECT_NE(std::isnan(At(RealY, i)), value) << i;
    if (value) {
      EXPECT_TRUE(Near(At(RealY, i), 2e-9, 1e-5)) << i;
    }
  }
  // The demodulation of a segment starts at its fifth cycle: a first four cycles of another
  // admittance change nothing.
  for (int j = 0; j < 4 * kN; ++j) samples[size_t(j)] *= 5;
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(Near(At(RealY, 2), 2e-9, 1e-5));
  // Each point covers two cycles of the sample interval.
  EXPECT_DOUBLE_EQ(results[RealY]->XInterval, 2e-3);
  EXPECT_EQ(results[RealY]->AverageCount, 2);
}

// The walk ends at a segment shorter than a block: no point is computed, and none holds a
// value.
TEST_F(LockInComputeTest, AFirstSegmentShorterThanABlockEndsTheWalk) {
  Segments({{SegmentClass::Constant, 0.0005}, {SegmentClass::Sine, 0.01}});
  AddResult(RealY, 10);
  Record({2e-9, 1e-9}, 0);
  ASSERT_TRUE(Compute());
  ASSERT_EQ(results[RealY]->DataPoints, 10);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isnan(At(RealY, i))) << i;
}

TEST_F(LockInComputeTest, ASquareWaveIsDemodulatedAtItsFundamental) {
  Channel(1)->Flag31 = true;  // the channel's lock-in segments are square waves
  Channel(1)->SineMode = 0;
  Channel(1)->SquareMode = 0;
  Channel(1)->SquareCycle = 1e-3;
  Channel(1)->SquarePosAmpl = kAmplitude;
  Segments({{SegmentClass::Square, 0.005}});
  AddResult(RealY, 5);
  AddResult(ImagY, 5);
  Record({1e-8, 0}, 0, true);
  ASSERT_TRUE(Compute());
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Near(At(RealY, i), 1e-8, 1e-6));
    EXPECT_NEAR(At(ImagY, i), 0, 1e-14);
  }
  // Eight points a cycle: the same.
  s->SampleInterval = 1.25e-4;
  Segments({{SegmentClass::Square, 0.005}});
  samples.clear();
  for (int j = 0; j < 40; ++j) samples.push_back(float((j % 8 < 4 ? 1 : -1) * kAmplitude * 1e-8));
  parent->DataBuffer = samples.data();
  parent->LoadedPoints = 40;
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(Near(At(RealY, 0), 1e-8, 1e-6));
  EXPECT_NEAR(At(ImagY, 0), 0, 1e-14);
}

// Cycles of any number of points, a multiple of four or not, and blocks of several cycles give
// the same admittance.
TEST_F(LockInComputeTest, CyclesOfAnyLengthGiveTheSameAdmittance) {
  const std::complex<double> y(2e-9, -3e-9);
  AddResult(RealY, 3);
  AddResult(ImagY, 3);
  Channel(1)->LockInAverage = 2;
  for (int n : {3, 7, 50, 101, 400}) {
    SCOPED_TRACE(n);
    s->SampleInterval = 1e-3 / n;
    Segments({{SegmentClass::Sine, 0.006}});
    Record(y, 0);  // the parent trace; its samples at n points a cycle follow
    samples.clear();
    for (int j = 0; j < 6 * n; ++j) {
      const double th = 2 * M_PI * (j % n) / n;
      samples.push_back(float(kAmplitude * (y.real() * std::sin(th) + y.imag() * std::cos(th))));
    }
    parent->DataBuffer = samples.data();
    parent->LoadedPoints = parent->DataPoints = int32_t(samples.size());
    ASSERT_TRUE(Compute());
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(Near(At(RealY, i), y.real(), 1e-5)) << i;
      EXPECT_TRUE(Near(At(ImagY, i), y.imag(), 1e-5)) << i;
    }
  }
}

TEST_F(LockInComputeTest, PhasesLieWithin0And360UnlessTheRangeIs180) {
  Segments({{SegmentClass::Sine, 0.001}});
  AddResult(Phase, 1);
  struct Case {
    std::complex<double> y;
    double wide, narrow;
  };
  const double a = std::atan(0.5) * 180 / M_PI;
  for (const Case& k : {Case{{2, 1}, a, a}, Case{{-2, 1}, 180 - a, -a}, Case{{-2, -1}, 180 + a, a},
                        Case{{2, -1}, 360 - a, -a}}) {
    for (bool narrow : {false, true}) {
      L().LockIn_PhaseRange180 = narrow;
      Record(k.y * 1e-9, 0);
      ASSERT_TRUE(Compute());
      EXPECT_TRUE(Near(At(Phase, 0), narrow ? k.narrow : k.wide, 1e-5))
          << k.y << (narrow ? " narrow" : " wide");
    }
  }
}

TEST_F(LockInComputeTest, ManualPhaseShiftAndAttenuationTurnAndScaleTheAdmittance) {
  Segments({{SegmentClass::Sine, 0.002}});
  AddResult(RealY, 2);
  AddResult(ImagY, 2);
  L().LockIn_ManualAttenuation = 0.5;
  L().LockIn_ManualPhaseShift = 90;
  Record({2e-9, 0}, 0);
  ASSERT_TRUE(Compute());
  // The reference is advanced by 90 degrees: an in-phase current reads as lagging by 90.
  EXPECT_NEAR(At(RealY, 0), 0, 1e-14);
  EXPECT_TRUE(Near(At(ImagY, 0), -4e-9, 1e-5));
  EXPECT_DOUBLE_EQ(L().LockIn_TotAttenuation, 0.5);
  EXPECT_DOUBLE_EQ(L().LockIn_TotPhaseShift, 90);
  // The series has no amplifier states: its own record is left as it was.
  EXPECT_DOUBLE_EQ(series->LockIn.TotAttenuation, 1.0);
}

// ---- the recorded stimulus as reference -----------------------------------------------------------

TEST_F(LockInComputeTest, TheRecordedStimulusServesAsReferenceAndAMissingOneIsReported) {
  Segments({{SegmentClass::Sine, 0.006}});
  Channel(1)->LockInVChannel = 2;
  Channel(1)->LockInSkip = 1;
  AddResult(RealY, 6);
  AddResult(ImagY, 6);
  const std::complex<double> y(2e-9, 3e-9);
  Record(y, 0);
  // Without a trace 2 the tables serve, and the console says so.
  ASSERT_TRUE(Compute());
  EXPECT_EQ(qm::ConsoleAlertLines().back(), " ## LockIn: Vmon trace not found ## ");
  EXPECT_TRUE(Near(At(RealY, 1), y.real(), 1e-5));

  // The stimulus recorded as trace 2.
  auto* v = static_cast<TraceRecord*>(Create_Tree(data, sweep));
  InitializeTrace_TreeTools(*v, Entries_Tree(sweep));
  v->TraceCount = 2;
  v->SourceKind = 1;
  v->ZeroData = kV0;  // the recorded holding level
  v->DataBuffer = stimulusSamples.data();
  v->LoadedPoints = v->DataPoints = int32_t(stimulusSamples.size());
  qm::ConsoleAlertLines().clear();
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  EXPECT_TRUE(std::isnan(At(RealY, 0)));  // the skipped cycle
  for (int i = 1; i < 6; ++i) {
    EXPECT_TRUE(Near(At(RealY, i), y.real(), 2e-3)) << i;
    EXPECT_TRUE(Near(At(ImagY, i), y.imag(), 2e-3)) << i;
  }
  v->DataBuffer = nullptr;
}

// ---- driving force and calibration ---------------------------------------------------------------

TEST_F(LockInComputeTest, ASegmentAtTheReversalPotentialHasNoDcAndFailsACalibration) {
  Segments({{SegmentClass::Sine, 0.004}});
  Channel(1)->LockInVRev = kV0;
  AddResult(DC, 4);
  AddResult(RealY, 4);
  Record({2e-9, 0}, 0);
  ASSERT_TRUE(Compute());
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::isnan(At(DC, i)));
    EXPECT_TRUE(Near(At(RealY, i), 2e-9, 1e-5));
  }
  L().LockIn_LMode = 1;
  CalibrationFlag_LockInCalc = true;
  EXPECT_FALSE(Compute());
  EXPECT_EQ(Last(), "External Calibration not successful! V-membrane cannot be zero.");
  CalibrationFlag_LockInCalc = false;
}

TEST_F(LockInComputeTest, ACalibrationRunTakesItsAttenuationAndPhaseFromTheFirstCyclicSegment) {
  Segments({{SegmentClass::Sine, 0.005}, {SegmentClass::Sine, 0.005}});
  L().LockIn_LMode = 1;
  L().LockIn_Calibration = 0;
  L().LockIn_WriteFlag = true;
  // A resistor seen through a filter: 0.9 of the current, 10 degrees late.
  const double g = 1e-7, att = 0.9, lag = 10 * M_PI / 180;
  AddResult(RealY, 10);
  Record(std::polar(g * att, -lag), g);
  // The second segment is not evaluated: another admittance there changes nothing.
  for (size_t j = 500; j < samples.size(); ++j) samples[j] *= 3;
  CalibrationFlag_LockInCalc = true;
  ASSERT_TRUE(Compute());
  CalibrationFlag_LockInCalc = false;
  EXPECT_TRUE(Near(L().LockIn_IntAttenuation, att, 1e-5));
  EXPECT_TRUE(Near(L().LockIn_IntPhase, 350, 1e-6));
  EXPECT_DOUBLE_EQ(CriticalParams_LockInCalc.Attenuation, L().LockIn_IntAttenuation);
  EXPECT_DOUBLE_EQ(CriticalParams_LockInCalc.Phase, L().LockIn_IntPhase);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "External Calibration successful!");
  EXPECT_NE(qm::console_record::Text().find("             LockIn External Calibration:"),
            std::string::npos);

  // The calibration in use: the measured one corrects the next sweeps.
  CriticalParams_LockInCalc.CalibValid = true;
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(Near(At(RealY, 0), g, 1e-5));
}

TEST_F(LockInComputeTest, ACycleBeyondTheTablesIsRefusedWithNothingWritten) {
  Segments({{SegmentClass::Sine, 2.0}});
  Channel(1)->SineCycle = 1.00001;  // 100001 points
  AddResult(RealY, 2);
  Record({2e-9, 0}, 0);
  parent->Aux248 = 7;
  EXPECT_FALSE(Compute());
  EXPECT_EQ(At(RealY, 0), 99.0f);
  EXPECT_EQ(parent->Aux248, 7);
  Channel(1)->SineCycle = 1.0;  // 100000 points: computed
  Segments({{SegmentClass::Sine, 2.0}});
  EXPECT_TRUE(Compute());
  EXPECT_NE(At(RealY, 0), 99.0f);
}

// ---- result traces during acquisition --------------------------------------------------------------

TEST_F(LockInComputeTest, ResultTracesTakeTheBlockIntervalAndTheAvgTraceTheMeanCycle) {
  Segments({{SegmentClass::Sine, 0.01}});
  AddAll(10);
  Channel(1)->LockInAverage = 2;
  L().LockIn_YRange_RealY = 3e-7;
  Record({2e-9, 1e-9}, 1e-9);
  parent->AverageCount = 3;
  parent->CSlow = 5e-12;
  parent->Aux248 = 1;  // replaced by the mean CM (NaN in mode 4)
  ASSERT_TRUE(Compute());
  const TraceRecord& r = *results[RealY];
  EXPECT_DOUBLE_EQ(r.XInterval, 2e-3);
  EXPECT_DOUBLE_EQ(r.TimeOffset, 2e-6 + 1e-3);
  EXPECT_EQ(r.AverageCount, 6);
  EXPECT_EQ(r.DAChannel, 1);
  EXPECT_EQ(r.SecondChannel, 1);
  EXPECT_EQ(r.DataFormat, 2);
  EXPECT_DOUBLE_EQ(r.CSlow, 5e-12);
  EXPECT_TRUE(std::isnan(r.Aux248));
  EXPECT_DOUBLE_EQ(r.YRange, 3e-7);
  // The Avg trace: one mean cycle at the parent's interval.
  const TraceRecord& a = *results[Avg];
  EXPECT_EQ(a.DataPoints, kN);
  EXPECT_EQ(a.LoadedPoints, kN);
  EXPECT_DOUBLE_EQ(a.XInterval, 1e-5);
  EXPECT_DOUBLE_EQ(a.TimeOffset, 2e-6);
  EXPECT_EQ(a.AverageCount, 30);
  for (int j = 0; j < kN; ++j)
    EXPECT_NEAR(At(Avg, j), samples[size_t(j)], 1e-16) << j;
}

TEST_F(LockInComputeTest, WithAnAmplifierStateItsRecordTakesTheCorrectionsInForce) {
  TreeHandle handle{};
  InitModule_AmplTreeFile();
  ASSERT_TRUE(DefineTree_AmplTree(handle.AmplTree));
  handle.AmplRoot = Create_Tree(handle.AmplTree, nullptr);
  auto* stateSeries =
      static_cast<AmplSeriesRecord*>(Create_Tree(handle.AmplTree, handle.AmplRoot));
  stateSeries->Key = 4;
  auto* state = static_cast<AmplStateRecord*>(Create_Tree(handle.AmplTree, stateSeries));
  state->Key = 1;
  State_StimBase.CurrTree = &handle;
  series->AmplStateRef = 4;
  Segments({{SegmentClass::Sine, 0.002}});
  AddResult(RealY, 2);
  Record({2e-9, 0}, 0);
  parent->AmplIndex = 1;
  L().LockIn_ManualAttenuation = 0.8;
  ASSERT_TRUE(Compute());
  EXPECT_DOUBLE_EQ(state->LockIn.TotAttenuation, 0.8);
  EXPECT_TRUE(Near(At(RealY, 0), 2.5e-9, 1e-5));
  State_StimBase.CurrTree = nullptr;
  Shutdown_Tree(handle.AmplTree);
}

TEST_F(LockInComputeTest, TheConsoleReportShowsTheMeansInTheModesUnits) {
  Segments({{SegmentClass::Sine, 0.004}});
  L().LockIn_WriteFlag = true;
  L().LockIn_LMode = 3;
  Record({2e-9, 3e-9}, 0);
  ASSERT_TRUE(Compute());
  const std::vector<std::string>& lines = qm::console_record::Lines();
  ASSERT_GE(lines.size(), 2u);
  const std::string& first = lines[lines.size() - 2];
  const std::string& second = lines.back();
  EXPECT_EQ(first.rfind("  A: ", 0), 0u) << first;
  EXPECT_NE(first.find("S   B: "), std::string::npos) << first;
  EXPECT_NE(first.find("  Phase:  56.3\xA1"), std::string::npos) << first;
  EXPECT_EQ(second.rfind("  GM:", 0), 0u) << second;
  EXPECT_NE(second.find("S  CM:"), std::string::npos) << second;
}

// ---- calibration in use -----------------------------------------------------------------------

// Piecewise linear: without a membrane conductance from the amplifier the PL phase is
// -2 atan(w CSlow / GSeries) brought into 0 .. 360, and the PL values follow; a PL-phase run
// measures it and computes no results.
TEST_F(LockInComputeTest, ThePiecewiseLinearPhaseFollowsTheSlowCapacitanceAndTheSeriesConductance) {
  Segments({{SegmentClass::Sine, 0.002}});
  AddResult(RealY, 2);
  Record({2e-9, 0}, 0);
  parent->CSlow = 5e-12;
  parent->GSeries = 1e-7;
  L().LockIn_LMode = 2;
  L().LockIn_WriteFlag = true;
  const double r = kOmega * 5e-12 / 1e-7;
  const double phase = 360 - 2 * std::atan(r) * 180 / M_PI;
  for (uint8_t comp : {uint8_t(2), uint8_t(1)}) {
    SCOPED_TRACE(int(comp));
    PLPhaseComp_LockInCalc = comp;
    CriticalParams_LockInCalc.PLValid = false;
    Settings_Setup.LockInExtPhase.Value = 0;
    static_cast<float*>(results[RealY]->DataBuffer)[0] = 99;
    EXPECT_EQ(Compute(), comp == 2);
    EXPECT_EQ(PLPhaseComp_LockInCalc, 0);
    EXPECT_TRUE(Near(Settings_Setup.LockInExtPhase.Value, phase, 1e-12));
    EXPECT_TRUE(CriticalParams_LockInCalc.PLValid);
    EXPECT_TRUE(Near(CriticalParams_LockInCalc.PLValue1, r * r, 1e-12));
    EXPECT_TRUE(Near(CriticalParams_LockInCalc.PLValue2, r * r + 1, 1e-12));
    std::string line;
    for (const std::string& l : qm::console_record::Lines())
      if (l.rfind("  PL-Phase: ", 0) == 0) line = l;
    qm::console_record::Clear();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(" recalculated") != std::string::npos, comp == 2) << line;
    // Only a computation that goes on writes results.
    EXPECT_EQ(At(RealY, 0) == 99.0f, comp == 1);
  }
  // Nothing pending: the stored phase and values serve, and the reference is turned by it.
  Settings_Setup.LockInExtPhase.Value = 90;
  L().LockIn_Calibration = 0;
  CriticalParams_LockInCalc.Attenuation = 1;
  ASSERT_TRUE(Compute());
  EXPECT_DOUBLE_EQ(L().LockIn_TotPhaseShift, 90);
  EXPECT_NEAR(At(RealY, 0), 0, 1e-14);
}

// On recomputation in measured mode a series recorded with a valid calibration is computed
// with that calibration, whatever the one in force.
TEST_F(LockInComputeTest, ARecomputedSeriesKeepsTheCalibrationItWasRecordedWith) {
  Segments({{SegmentClass::Sine, 0.002}});
  Record({2e-9, 0}, 0);
  L().LockIn_LMode = 3;
  L().LockIn_Calibration = 0;
  L().LockIn_CreateCM = false;  // nothing to store: the means in the parent tell
  CriticalParams_LockInCalc.Attenuation = 2;
  series->LockIn.CalibValid = true;
  series->LockIn.IntAttenuation = 0.5;
  series->LockIn.IntPhase = 0;
  ASSERT_TRUE(Compute(true));
  EXPECT_TRUE(Near(parent->Aux256, 4e-9, 1e-5));  // GM = the in-phase admittance
  // During acquisition the calibration in force applies.
  ASSERT_TRUE(Compute(false));
  EXPECT_TRUE(Near(parent->Aux256, 1e-9, 1e-5));
}

// ---- gap-free recording ------------------------------------------------------------------------

// The chunks as continuous acquisition hands them over: segment by segment, each in pieces of
// at most `chunk` samples, then the sweep's results.
class LockInChunkTest : public LockInComputeTest {
 protected:
  void Start(int32_t* counters = nullptr) {
    parent->BufferBytes = int32_t(samples.size() * sizeof(float));
    ASSERT_TRUE(SetupContinuous_LockInCalc(s, counters ? counters : nonStored, 33));
    ASSERT_TRUE(InitContinuousSweep_LockInCalc(s, sweep, series));
  }
  void Feed(int32_t chunk) {
    int32_t pos = 0;
    for (int32_t k = 1; k <= Entries_Tree(Channel(1)); ++k) {
      const auto m = int32_t(std::lround(Segment(1, k)->Duration / s->SampleInterval));
      for (int32_t done = 0; done < m; done += chunk)
        ComputeChunk_LockInCalc(s, Segment(1, k), pos + done, std::min(chunk, m - done), parent);
      pos += m;
    }
  }
  void Chunks(int32_t chunk) {
    Start();
    Feed(chunk);
    ComputeResults_LockInCalc();
  }
  int32_t Made(int16_t kind) {
    int32_t n = -1;
    TraceRecord* from = nullptr;
    EXPECT_TRUE(ChunkResults_LockInCalc(results.at(kind), n, from));
    EXPECT_EQ(from, parent);
    return n;
  }
  void Clear() {
    for (auto& b : buffers) std::fill(b.begin(), b.end(), kNaN);
  }
  void TearDown() override {
    FinishContinuous_LockInCalc();
    LockInComputeTest::TearDown();
  }
  int32_t nonStored[33] = {};
};

::testing::AssertionResult Same(float got, float want) {
  if (std::isnan(want) ? std::isnan(got) : std::fabs(got - want) <= 1e-6 * std::fabs(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " instead of " << want;
}

TEST_F(LockInChunkTest, ChunksOfAnySizeGiveTheWholeSweepsResultPoints) {
  // A part block at the end of the first sine, three skipped cycles in each.
  Segments({{SegmentClass::Constant, 0.002}, {SegmentClass::Sine, 0.0305},
            {SegmentClass::Sine, 0.01, -0.06}});
  Channel(1)->LockInSkip = 3;
  AddAll(48);
  Record({2e-9, 3e-9}, 0.5e-9);
  for (int mode : {4, 1}) {
    SCOPED_TRACE(mode);
    L().LockIn_LMode = uint8_t(mode);
    Chunks(4250);  // the parent's amplifier fields as the acquisition fills them
    FinishContinuous_LockInCalc();
    ASSERT_TRUE(Compute());
    std::map<int16_t, std::vector<float>> whole;
    for (int16_t k = 1; k <= 14; ++k)
      whole[k].assign(buffers[size_t(k - 1)].begin(),
                      buffers[size_t(k - 1)].begin() + (k == Avg ? kN : 42));
    const double means[] = {parent->Aux248, parent->Aux256, parent->Aux280, parent->Aux264};
    // Below a block, around one, several, a whole segment and the whole sweep at once.
    for (int32_t chunk : {37, 99, 100, 101, 250, 1000, 3050, 4250}) {
      SCOPED_TRACE(chunk);
      Clear();
      parent->Aux248 = parent->Aux256 = parent->Aux280 = parent->Aux264 = 0;
      Chunks(chunk);
      EXPECT_EQ(Made(RealY), 42);
      for (int16_t k = 1; k <= 14; ++k)
        for (size_t i = 0; i < whole[k].size(); ++i)
          EXPECT_TRUE(Same(At(k, int32_t(i)), whole[k][i])) << k << " " << i;
      const double got[] = {parent->Aux248, parent->Aux256, parent->Aux280, parent->Aux264};
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(Same(float(got[i]), float(means[i]))) << i;
      FinishContinuous_LockInCalc();
    }
  }
}

TEST_F(LockInChunkTest, PartBlocksAreCarriedAndSkippedCyclesSpanChunks) {
  Segments({{SegmentClass::Sine, 0.01}});
  Channel(1)->LockInSkip = 3;
  AddResult(RealY, 10);
  AddResult(ImagY, 10);
  const std::complex<double> y(2e-9, 3e-9);
  Record(y, 0);
  Start();
  // The three skipped cycles are NaN points at once; a first chunk of two blocks computes
  // nothing and leaves one block to skip.
  ComputeChunk_LockInCalc(s, Segment(1, 1), 0, 200, parent);
  EXPECT_EQ(Made(RealY), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(At(RealY, i)));
  // 60 samples: still skipping; 100 more: the last skipped block, and 60 samples carried.
  ComputeChunk_LockInCalc(s, Segment(1, 1), 200, 60, parent);
  ComputeChunk_LockInCalc(s, Segment(1, 1), 260, 100, parent);
  EXPECT_EQ(Made(RealY), 3);
  EXPECT_EQ(At(RealY, 3), 99.0f);  // nothing written
  // 40 samples complete the block that begins with the carried ones.
  ComputeChunk_LockInCalc(s, Segment(1, 1), 360, 40, parent);
  EXPECT_EQ(Made(RealY), 4);
  EXPECT_TRUE(Near(At(RealY, 3), y.real(), 1e-5));
  EXPECT_TRUE(Near(At(ImagY, 3), y.imag(), 1e-5));
  EXPECT_EQ(At(RealY, 4), 99.0f);
}

TEST_F(LockInChunkTest, ANonStoredSegmentCountsItsWholeBlocksForEveryLinkedTrace) {
  Segments({{SegmentClass::Sine, 0.0025}, {SegmentClass::Sine, 0.005}});
  Segment(1, 1)->Storage = SegmentStorage::NotStored;
  AddResult(RealY, 10)->TraceCount = 5;
  AddResult(ImagY, 10)->TraceCount = 6;
  Record({2e-9, 3e-9}, 0);
  Start();
  ComputeChunk_LockInCalc(s, Segment(1, 1), 0, 250, parent);
  EXPECT_EQ(nonStored[5], 200);
  EXPECT_EQ(nonStored[6], 200);
  EXPECT_EQ(nonStored[1], 0);
  EXPECT_EQ(Made(RealY), 0);
  // The stored segment starts its own blocks.
  ComputeChunk_LockInCalc(s, Segment(1, 2), 0, 250, parent);
  EXPECT_EQ(Made(RealY), 2);
  EXPECT_EQ(nonStored[5], 200);
}

TEST_F(LockInChunkTest, WithTheRecordedStimulusTheSecondTraceOfAChunkComputesIt) {
  Segments({{SegmentClass::Sine, 0.006}});
  Channel(1)->LockInVChannel = 2;
  AddResult(RealY, 6);
  AddResult(ImagY, 6);
  Record({2e-9, 3e-9}, 0);
  auto* v = static_cast<TraceRecord*>(Create_Tree(data, sweep));
  InitializeTrace_TreeTools(*v, Entries_Tree(sweep));
  v->TraceCount = 2;
  v->SourceKind = 1;
  v->ZeroData = kV0;
  v->DataBuffer = stimulusSamples.data();
  v->LoadedPoints = v->DataPoints = int32_t(stimulusSamples.size());
  Start();
  for (int32_t at = 0; at < 600; at += 200) {
    ComputeChunk_LockInCalc(s, Segment(1, 1), at, 200, parent);
    EXPECT_EQ(Made(RealY), at / 100);
    ComputeChunk_LockInCalc(s, Segment(1, 1), at, 200, v);
    EXPECT_EQ(Made(RealY), at / 100 + 2);
  }
  ComputeResults_LockInCalc();
  std::vector<float> chunked(buffers[0]);
  FinishContinuous_LockInCalc();
  ASSERT_TRUE(Compute());
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(Same(chunked[i], buffers[0][i])) << i;
  v->DataBuffer = nullptr;
}

TEST_F(LockInChunkTest, NoBlockIsWrittenPastALinkedTrace) {
  Segments({{SegmentClass::Sine, 0.01}});
  AddResult(RealY, 8)->BufferBytes = 5 * 4;
  AddResult(ImagY, 8);
  Record({2e-9, 3e-9}, 0);
  Chunks(300);
  EXPECT_EQ(Made(RealY), 5);
  EXPECT_EQ(Made(ImagY), 5);
  for (int i = 5; i < 8; ++i) {
    EXPECT_EQ(At(RealY, i), 99.0f) << i;
    EXPECT_EQ(At(ImagY, i), 99.0f) << i;
  }
  // A new page clears what the traces hold.
  ClearChunks_LockInCalc();
  EXPECT_TRUE(std::isnan(At(RealY, 4)));
  EXPECT_EQ(At(ImagY, 5), 99.0f);
}

TEST_F(LockInChunkTest, TheMeansAreFormedOncePerSweep) {
  Segments({{SegmentClass::Sine, 0.005}});
  AddResult(RealY, 5);
  Record({2e-9, 3e-9}, 0);
  Chunks(100);
  const double phase = parent->Aux264;
  EXPECT_TRUE(Near(phase, std::arg(std::complex<double>(2e-9, 3e-9)) * 180 / M_PI, 1e-5));
  parent->Aux264 = 0;
  ComputeResults_LockInCalc();
  ContinuousSweepDone_LockInCalc();
  EXPECT_EQ(parent->Aux264, 0);
  // The next sweep has its own.
  ASSERT_TRUE(InitContinuousSweep_LockInCalc(s, sweep, series));
  Feed(100);
  ContinuousSweepDone_LockInCalc();
  EXPECT_DOUBLE_EQ(parent->Aux264, phase);
}

TEST_F(LockInChunkTest, CarriedSamplesGetBackTheZeroOffsetTheDisplayTookOff) {
  Segments({{SegmentClass::Sine, 0.002}});
  AddResult(RealY, 2);
  AddResult(DC, 2);
  Record({2e-9, 3e-9}, 0.5e-9);
  ASSERT_TRUE(Compute());
  const float realY = At(RealY, 0), dc = At(DC, 0);
  Settings_Setup.SubtractZero = true;
  parent->ZeroData = 1e-11;
  Start();
  ComputeChunk_LockInCalc(s, Segment(1, 1), 0, 60, parent);
  // The display subtracts the zero offset from the first chunk before the second comes.
  for (int j = 0; j < 60; ++j) samples[size_t(j)] -= float(parent->ZeroData);
  ComputeChunk_LockInCalc(s, Segment(1, 1), 60, 40, parent);
  EXPECT_TRUE(Near(At(RealY, 0), realY, 1e-5));
  EXPECT_TRUE(Near(At(DC, 0), dc, 1e-5));
}

TEST_F(LockInChunkTest, SeriesAndSweepsWithoutAUsableParent) {
  Segments({{SegmentClass::Sine, 0.005}});
  TraceRecord* t = AddResult(RealY, 5);
  Record({2e-9, 3e-9}, 0);
  // Off, or a lock-in channel whose link names no channel: no context.
  L().LockIn_LMode = 0;
  EXPECT_FALSE(SetupContinuous_LockInCalc(s, nonStored, 33));
  L().LockIn_LMode = 4;
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 2));
  c->LinkChannel = 9;
  EXPECT_FALSE(SetupContinuous_LockInCalc(s, nonStored, 33));
  c->LinkChannel = 1;
  // A parent trace the settings name but the sweep lacks: no chunk is taken, and the sweep's
  // end says so.
  L().LockIn_ParentTrace = 7;
  Start();
  ComputeChunk_LockInCalc(s, Segment(1, 1), 0, 500, parent);
  int32_t n = 0;
  TraceRecord* from = nullptr;
  EXPECT_FALSE(ChunkResults_LockInCalc(t, n, from));
  EXPECT_EQ(At(RealY, 0), 99.0f);
  qm::console_record::Clear();
  ComputeResults_LockInCalc();
  EXPECT_NE(qm::console_record::Text().find(
                "LockIn Error: The selected Parent Trace is not valid.Please check your settings "
                "in the LockIn Configuration dialog"),
            std::string::npos)
      << qm::console_record::Text();
}

// ---- what the lock-in installs ---------------------------------------------------------------------

std::vector<std::pair<bool, bool>> handedOn;
void OtherHalf(void*, bool lockIn, bool chirp) { handedOn.emplace_back(lockIn, chirp); }

TEST_F(LockInComputeTest, TheLockInInstallsItsHalfOfTheSweepRoadAndTheAnalysisHooks) {
  qm::ResetSweepRoad();
  qm::SweepRoad().ComputeLockInAndChirp = OtherHalf;
  InitModules_LockIn();
  InitModules_LockIn();  // a second start-up does not hand on to itself
  handedOn.clear();
  qm::SweepRoad().ComputeLockInAndChirp(nullptr, false, true);
  qm::SweepRoad().ComputeLockInAndChirp(nullptr, true, false);
  EXPECT_EQ(handedOn, (std::vector<std::pair<bool, bool>>{{false, true}}));
  qm::ResetSweepRoad();
  // The analysis functions of a segment's lock-in frequency and sine amplitude.
  EXPECT_DOUBLE_EQ(qm::OnlineRunHooks().lockInCycle(Channel(1)), 1e-3);
  EXPECT_DOUBLE_EQ(qm::OnlineRunHooks().sineAmplitude(Channel(1)), kAmplitude);
  qm::ResetOnlineRunHooks();
}

}  // namespace
