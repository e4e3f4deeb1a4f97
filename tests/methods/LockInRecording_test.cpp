// The lock-in on recorded sweeps: series recorded through the sweep road on the simulated ITC-18
// and its model cell, whose admittance has a closed form, and their recomputation from the
// data file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileIO.h"
#include "IOControls.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "LockInDialog.h"
#include "TreeProcs.h"
#include "ModelCell.h"
#include "PoolChannels.h"
#include "Continuous.h"
#include "ProgramScript.h"
#include "SettingsRecord.h"
#include "SimItcDevices.h"
#include "StimRun.h"
#include "SweepSeriesFixture.h"

namespace {

constexpr double kV0 = -0.04;
constexpr double kAmplitude = 0.01;
const double kOmega = 2 * M_PI * 1000;
enum Kind : int16_t { CM = 1, GM, GS, RealY, ImagY, DC, Avg, CV, GP };

class LockInRecordingTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    savedSettings = Settings_Setup;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    InitModules_LockIn();
    lockInHalf = qm::SweepRoad().ComputeLockInAndChirp;
    Initialize_LockInCalc(false);
    LockInSettings& l = L();
    l.LockIn_LMode = 1;
    l.LockIn_Calibration = 2;
    l.LockIn_ManualAttenuation = 1;
    l.LockIn_ManualPhaseShift = 0;
    CriticalParams_LockInCalc = {};
    // The stimulus is the potential at the cell (the cell takes a tenth of the DA volts), the
    // current input reads amperes (the monitor gives 1 mV/pA).
    Settings_Setup.DacTheo[0].ScaleMode = 0;
    Settings_Setup.DacTheo[0].Factor = 10;
    IO_Digitizer.Adc[0].Factor = 1e-9;
    ParamDescriptor& scale = Settings_Setup.AdcTheo[0];  // kept when the amplifier refreshes it
    scale.Source = 16;
    scale.Value = scale.EnteredValue = 1e-9;
    scale.Offset = 0;
    Settings_Setup.SubtractZero = false;
    Settings_Setup.SubtractLeak = false;
  }
  void TearDown() override {
    SweepSeriesTest::TearDown();
    Settings_Setup = savedSettings;
    ProgramKind_StimBase = savedKind;
    qm::test::UnitAnalogScaling();
  }
  static LockInSettings& L() { return *LockInPtr_LockInCalc; }

  // The ITC-18 with the model cell as the words of QUELLMAR_SIM set it.
  void OpenCellBoard(const std::string& words) {
    qm::test::ScopedEnv sim{"QUELLMAR_SIM", words};
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
    cell = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18).Cell;
  }

  // DA-0 / AD-0 at 10 us: 20 ms at -40 mV, then 50 ms of a 10 mV, 1 kHz lock-in sine around
  // it; lock-in AD channels of the kinds, linked to the current input of channel 1.
  StimulationRecord* LockInSequence(const std::vector<int16_t>& kinds, int32_t average = 1) {
    StimulationRecord* s = Sequence("LockIn", 1e-5, {0.02, 0.05}, {kV0, kV0});
    Segment(s, 1, 2)->Class = SegmentClass::Sine;
    StimChannelRecord* c = Channel(s, 1);
    c->StimToDacID |= LockInBit_Stim | ScalingBit_Stim;
    c->SineMode = 2;
    c->SineCycle = 1e-3;
    c->SineAmplitude = kAmplitude;
    c->UseForLockIn = true;
    c->LockInSkip = 3 * average;
    c->LockInAverage = average;
    c->LockInVRev = 0;
    s->LockInOn = true;
    for (int16_t kind : kinds) GetStimDefaults_LockIn(s, qm::test::ResultChannel(pool, s, kind));
    Refresh(s);
    return s;
  }

  // Records one series and reads the data file back: the traces of its last sweep, by
  // position, with their records.
  struct Trace {
    TraceRecord record;
    std::vector<float> samples;
  };
  std::vector<Trace> RecordAndRead(StimulationRecord* s) {
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock);
    // The rig puts the sweep road back to its defaults when it goes: the lock-in's half again.
    qm::SweepRoad().ComputeLockInAndChirp = lockInHalf;
    const auto r = rig.Run(s);
    EXPECT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    return LastSweep();
  }
  // The data file closed, opened again for writing, and the traces of its last sweep read.
  std::vector<Trace> LastSweep() {
    CloseFiles_FileIO(true);
    std::vector<Trace> out;
    if (!OpenFiles_FileIO(true, false, 4, true)) {
      ADD_FAILURE() << "reopening failed\n" << qm::console_record::Text();
      return out;
    }
    void* root = Set().DataRoot;
    void* group = Get_Tree(root, Entries_Tree(root));
    void* series = Get_Tree(group, Entries_Tree(group));
    void* sweep = Get_Tree(series, Entries_Tree(series));
    BufferHandle heap = Create_Buffer("LockInRead", 2);
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      out.push_back({*t, {}});
      if (t->DataPoints <= 0) continue;
      EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false)) << i;
      const auto* f = static_cast<const float*>(t->DataBuffer);
      if (f) out.back().samples.assign(f, f + t->LoadedPoints);
      DeallocateTrace_DataFile(t);
    }
    Delete_Buffer(heap);
    return out;
  }
  static const Trace* Find(const std::vector<Trace>& traces, int16_t kind) {
    for (const Trace& t : traces)
      if ((t.record.DataKind & 4u) && t.record.SourceNumber == kind) return &t;
    return nullptr;
  }

  // The cell's admittance at 1 kHz.
  std::complex<double> CellAdmittance() const {
    const double rs = cell.SeriesOhms, rm = cell.MembraneOhms;
    return 1.0 / (rs + rm / std::complex<double>(1, kOmega * rm * cell.MembraneFarads));
  }

  SettingsRecord savedSettings{};
  ProgramKind savedKind = 0;
  void (*lockInHalf)(void*, bool, bool) = nullptr;
  qm::platform::ModelCellParams cell;
};

::testing::AssertionResult Near(double got, double want, double relative) {
  if (std::fabs(got - want) <= relative * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not within " << relative * 100
                                       << " % of " << want;
}

TEST_F(LockInRecordingTest, TheModelCellsAdmittanceAndElementsComeBackFromARecordedSweep) {
  OpenCellBoard("quiet");
  OpenFile();
  ASSERT_EQ(cell.SeriesOhms, 10e6);
  ASSERT_EQ(cell.MembraneOhms, 500e6);
  ASSERT_EQ(cell.MembraneFarads, 30e-12);
  const auto traces = RecordAndRead(LockInSequence({RealY, ImagY, CV, GP, CM, GM, GS, Avg}));
  ASSERT_EQ(traces.size(), 9u);
  const std::complex<double> y = CellAdmittance();
  const Trace* realY = Find(traces, RealY);
  const Trace* imagY = Find(traces, ImagY);
  ASSERT_TRUE(realY && imagY);
  // 20 blocks of the constant segment, 3 skipped cycles, then 47 points.
  ASSERT_EQ(realY->samples.size(), 70u);
  for (size_t i = 0; i < 23; ++i) EXPECT_TRUE(std::isnan(realY->samples[i])) << i;
  for (size_t i = 23; i < 70; ++i) {
    const double x = realY->samples[i], q = imagY->samples[i];
    EXPECT_TRUE(Near(x, y.real(), 0.002)) << "point " << i;
    EXPECT_TRUE(Near(q, y.imag(), 0.002)) << "point " << i;
    const double m2 = x * x + q * q;
    EXPECT_TRUE(Near(Find(traces, CV)->samples[i], m2 / (kOmega * q), 1e-5)) << i;
    EXPECT_TRUE(Near(Find(traces, GP)->samples[i], m2 / x, 1e-5)) << i;
    EXPECT_TRUE(Near(Find(traces, CV)->samples[i], std::norm(y) / (kOmega * y.imag()), 0.004));
    // Sine + DC with the manual calibration: the cell's three elements.
    EXPECT_TRUE(Near(Find(traces, CM)->samples[i], 30e-12, 0.005)) << i;
    EXPECT_TRUE(Near(Find(traces, GM)->samples[i], 1 / 500e6, 0.005)) << i;
    EXPECT_TRUE(Near(Find(traces, GS)->samples[i], 1 / 10e6, 0.005)) << i;
  }
  // The parent holds the means.
  const TraceRecord& parent = traces[0].record;
  EXPECT_TRUE(Near(parent.Aux248, 30e-12, 0.005));
  EXPECT_TRUE(Near(parent.Aux256, 1 / 500e6, 0.005));
  EXPECT_TRUE(Near(parent.Aux280, 1 / 10e6, 0.005));
  EXPECT_TRUE(Near(parent.Aux264, std::arg(y) * 180 / M_PI, 0.005));

  // Each result point sits in the middle of its cycle; the Avg trace is one cycle of the
  // parent's samples, the mean of the 47 demodulated ones.
  EXPECT_DOUBLE_EQ(realY->record.XInterval, 1e-3);
  EXPECT_NEAR(realY->record.TimeOffset, parent.TimeOffset + 0.5e-3, 1e-12);
  const Trace* avg = Find(traces, Avg);
  ASSERT_EQ(avg->samples.size(), 100u);
  EXPECT_DOUBLE_EQ(avg->record.XInterval, parent.XInterval);
  EXPECT_DOUBLE_EQ(avg->record.TimeOffset, parent.TimeOffset);
  EXPECT_EQ(avg->record.AverageCount, 47);
  for (int j = 0; j < 100; ++j) {
    const double sum = [&] {
      double m = 0;
      for (int k = 23; k < 70; ++k) m += traces[0].samples[size_t(k * 100 + j)];
      return m / 47;
    }();
    EXPECT_NEAR(avg->samples[size_t(j)], sum, 1e-15) << j;
  }
}

TEST_F(LockInRecordingTest, AMeasuredCalibrationThroughAResistorFindsNoAttenuationAndNoPhase) {
  OpenCellBoard("quiet,cp=0,rp=0");
  OpenFile();
  StimulationRecord* s = LockInSequence({RealY});
  L().LockIn_Calibration = 0;
  L().LockIn_ParentTrace = 1;  // the current trace, given by its trace count
  L().LockIn_WriteFlag = true;
  // What the start of a calibration run sets.
  L().LockIn_Cycle = 1e-3;
  L().LockIn_Interval = 1e-5;
  L().LockIn_IntAttenuation = 0.5;
  L().LockIn_IntPhase = 20;
  ExecutionMode_LockInCalc = 1;
  CalibrationFlag_LockInCalc = true;
  RecordAndRead(s);
  EXPECT_FALSE(CalibrationFlag_LockInCalc);
  EXPECT_TRUE(CriticalParams_LockInCalc.CalibValid);
  bool said = false;
  for (const std::string& line : qm::ConsoleAlertLines())
    said = said || line == "External Calibration successful!";
  EXPECT_TRUE(said) << qm::console_record::Text();
  EXPECT_NEAR(L().LockIn_IntAttenuation, 1, 0.001);
  EXPECT_NEAR(std::remainder(L().LockIn_IntPhase, 360), 0, 0.05);

  // At the reversal potential the calibration cannot be made; it stays as it was.
  Channel(s, 1)->LockInVRev = kV0;
  L().LockIn_IntAttenuation = 0.5;
  ExecutionMode_LockInCalc = 1;
  CalibrationFlag_LockInCalc = true;
  qm::ResetAlertScript();
  RecordAndRead(s);
  bool refused = false;
  for (const std::string& a : qm::AlertsShown())
    refused = refused || a == "External Calibration not successful! V-membrane cannot be zero.";
  EXPECT_TRUE(refused) << qm::console_record::Text();
  EXPECT_EQ(L().LockIn_IntAttenuation, 0.5);
  EXPECT_FALSE(CriticalParams_LockInCalc.CalibValid);
  EXPECT_FALSE(CalibrationFlag_LockInCalc);
}

// Recomputation from the data file: a trace that holds fewer points than the new result is
// stored anew, one that holds as many in place; a kind switched off that the sweep does not
// have is not made, one switched on is.
TEST_F(LockInRecordingTest, RecomputedResultTracesAreReplacedCreatedOrLeftAsTheSettingsSay) {
  OpenCellBoard("quiet");
  OpenFile();
  StimulationRecord* s = LockInSequence({RealY, Avg}, 2);
  const auto recorded = RecordAndRead(s);
  const Trace* realY = Find(recorded, RealY);
  ASSERT_TRUE(realY);
  ASSERT_EQ(realY->samples.size(), 35u);
  EXPECT_DOUBLE_EQ(realY->record.XInterval, 2e-3);
  const int32_t realYAt = realY->record.Data, avgAt = Find(recorded, Avg)->record.Data;

  // The file's sweep, its stimulation and its parent's samples.
  void* root = Set().DataRoot;
  void* group = Get_Tree(root, Entries_Tree(root));
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  void* stimulation = Get_Tree(Set().StimRoot, sweep->StimCount);
  auto* parent = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  BufferHandle heap = Create_Buffer("Recompute", 2);
  ASSERT_TRUE(LoadRawTrace_DataFile(sweep, parent, heap, parent->DataPoints, 0, true, false));
  L().LockIn_PointsToAverage = 1;
  L().LockIn_CreateCM = false;
  L().LockIn_CreateImagY = false;
  L().LockIn_CreateCV = true;
  ASSERT_TRUE(ComputeSweep_LockIn(series, sweep, stimulation, true, false))
      << qm::console_record::Text();
  DeallocateTrace_DataFile(parent);
  Delete_Buffer(heap);
  // One result point per cycle now, as the channel records say.
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(stimulation, i));
    if (IsLockInChannel_LockIn(c)) {
      EXPECT_EQ(c->CompressionFactor, c->AdcChannel == Avg ? 1 : 100) << i;
    }
  }

  const auto traces = LastSweep();
  ASSERT_EQ(traces.size(), 4u);  // the parent, Real(Y), Avg and the new CV
  EXPECT_FALSE(Find(traces, ImagY));
  EXPECT_FALSE(Find(traces, CM));
  const Trace* newRealY = Find(traces, RealY);
  ASSERT_EQ(newRealY->samples.size(), 70u);
  EXPECT_GT(newRealY->record.Data, realYAt);  // appended
  EXPECT_DOUBLE_EQ(newRealY->record.XInterval, 1e-3);
  EXPECT_NEAR(newRealY->record.TimeOffset, traces[0].record.TimeOffset + 0.5e-3, 1e-12);
  const Trace* avg = Find(traces, Avg);
  EXPECT_EQ(avg->record.Data, avgAt);  // in place
  ASSERT_EQ(avg->samples.size(), 100u);
  const Trace* cv = Find(traces, CV);
  ASSERT_TRUE(cv);
  ASSERT_EQ(cv->samples.size(), 70u);
  EXPECT_STREQ(cv->record.Label, "CV_1");
  EXPECT_EQ(cv->record.DAChannel, 1);
  const std::complex<double> y = CellAdmittance();
  // Six skipped cycles are six points now.
  for (size_t i = 0; i < 26; ++i) EXPECT_TRUE(std::isnan(newRealY->samples[i])) << i;
  for (size_t i = 26; i < 70; ++i) {
    EXPECT_TRUE(Near(newRealY->samples[i], y.real(), 0.002)) << i;
    EXPECT_TRUE(Near(cv->samples[i], std::norm(y) / (kOmega * y.imag()), 0.004)) << i;
  }
}

TEST_F(LockInRecordingTest, AContinuousSweepIsDemodulatedChunkByChunkAsTheWholeSweepWouldBe) {
  OpenCellBoard("quiet");
  OpenFile();
  // A sweep of over a second is read chunk by chunk while it runs.
  State_StimBase.MaxStimPoints = 200000;
  State_StimBase.MaxSamplePoints = 500000;
  StimulationRecord* s = LockInSequence({RealY, ImagY, CV, Avg});
  Segment(s, 1, 2)->Duration = 1.0;
  const auto recorded = RecordAndRead(s);
  EXPECT_TRUE(Run_Continuous.LongSweeps);
  const Trace* realY = Find(recorded, RealY);
  const Trace* imagY = Find(recorded, ImagY);
  const Trace* cv = Find(recorded, CV);
  ASSERT_TRUE(realY && imagY && cv && Find(recorded, Avg));
  // 20 blocks of the constant segment, 3 skipped cycles, then 997 points.
  ASSERT_EQ(realY->samples.size(), 1020u);
  const std::complex<double> y = CellAdmittance();
  for (size_t i = 0; i < 23; ++i) EXPECT_TRUE(std::isnan(realY->samples[i])) << i;
  for (size_t i = 23; i < 1020; i += 97) {
    EXPECT_TRUE(Near(realY->samples[i], y.real(), 0.002)) << i;
    EXPECT_TRUE(Near(imagY->samples[i], y.imag(), 0.002)) << i;
  }
  const TraceRecord parentRecord = recorded[0].record;
  EXPECT_TRUE(Near(parentRecord.Aux264, std::arg(y) * 180 / M_PI, 0.005));
  EXPECT_EQ(Find(recorded, Avg)->samples.size(), 100u);

  // The whole sweep computed again from the stored samples gives the same points.
  void* root = Set().DataRoot;
  void* group = Get_Tree(root, Entries_Tree(root));
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  void* stimulation = Get_Tree(Set().StimRoot, sweep->StimCount);
  auto* parent = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  BufferHandle heap = Create_Buffer("Recompute", 2);
  ASSERT_TRUE(LoadRawTrace_DataFile(sweep, parent, heap, parent->DataPoints, 0, true, false));
  ASSERT_TRUE(ComputeSweep_LockIn(series, sweep, stimulation, true, false))
      << qm::console_record::Text();
  DeallocateTrace_DataFile(parent);
  Delete_Buffer(heap);
  const auto again = LastSweep();
  for (int16_t kind : {RealY, ImagY, CV}) {
    const Trace* before = Find(recorded, kind);
    const Trace* after = Find(again, kind);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->samples.size(), before->samples.size()) << kind;
    for (size_t i = 0; i < after->samples.size(); ++i) {
      const float a = before->samples[i], b = after->samples[i];
      if (std::isnan(b)) EXPECT_TRUE(std::isnan(a)) << kind << " " << i;
      else EXPECT_TRUE(Near(a, b, 1e-6)) << kind << " " << i;
    }
  }
  const Trace* avg = Find(again, Avg);
  for (size_t j = 0; j < 100; ++j)
    EXPECT_TRUE(Near(Find(recorded, Avg)->samples[j], avg->samples[j], 1e-5)) << j;
}

// A result trace holds a point for each whole block of its parent's samples, none beyond the
// sweep (a sweep that is not a whole number of cycles ends on its last whole one), and a point
// the lock-in did not compute holds no value: with the lock-in switched off, every point.
TEST_F(LockInRecordingTest, ResultTracesEndWithTheSweepAndHoldNoValueWhereNoneWasComputed) {
  OpenCellBoard("quiet");
  OpenFile();
  struct Case {
    const char* what;
    uint8_t mode;       // LockIn_LMode: 0 off
    double sine;        // the sine segment's duration
    bool tail;          // 10 ms played after the sine and not stored
    size_t points;      // the result traces' points
    size_t first;       // the first point with a value (points: none has one)
  };
  // 20 blocks of the constant segment, 3 skipped cycles, then the sine's whole cycles; a
  // sweep of a second and more is recorded gap-free, chunk by chunk.
  const Case cases[] = {
      {"on, whole cycles", 1, 0.05, false, 70, 23},
      {"on, seven tenths of a cycle more", 1, 0.0507, false, 70, 23},
      {"on, seven tenths of a cycle more, then a tail", 1, 0.0507, true, 70, 23},
      {"off", 0, 0.05, false, 70, 70},
      {"off, seven tenths of a cycle more, then a tail", 0, 0.0507, true, 70, 70},
      {"gap-free, seven tenths of a cycle more, then a tail", 1, 1.0007, true, 1020, 23},
      {"gap-free, off", 0, 1.0007, false, 1020, 1020},
  };
  State_StimBase.MaxStimPoints = 200000;
  State_StimBase.MaxSamplePoints = 500000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimulationRecord* s = LockInSequence({RealY, ImagY, CM, Avg});
    Segment(s, 1, 2)->Duration = c.sine;
    if (c.tail) {
      auto* tail = static_cast<StimSegmentRecord*>(Create_Tree(pool, Channel(s, 1)));
      *tail = *Segment(s, 1, 1);
      tail->Storage = SegmentStorage::NotStored;
      tail->Duration = 0.01;
    }
    L().LockIn_LMode = c.mode;
    const auto traces = RecordAndRead(s);
    for (int16_t kind : {RealY, ImagY, CM}) {
      const Trace* t = Find(traces, kind);
      ASSERT_TRUE(t) << kind;
      EXPECT_EQ(t->samples.size(), c.points)
          << kind << ", the last point " << (t->samples.empty() ? 0.f : t->samples.back());
      size_t wrong = 0;
      for (size_t i = 0; i < t->samples.size(); ++i)
        if (std::isnan(t->samples[i]) != (i < c.first || i >= c.points)) ++wrong;
      EXPECT_EQ(wrong, 0u) << kind << ": points 0 and " << c.points - 1 << ": "
                           << t->samples.front() << ", " << t->samples[c.points - 1];
    }
    // The mean cycle: one cycle of the parent, or no value at all.
    const Trace* avg = Find(traces, Avg);
    ASSERT_TRUE(avg);
    size_t values = 0;
    for (float v : avg->samples) values += std::isnan(v) ? 0 : 1;
    EXPECT_EQ(values, c.mode == 0 ? 0u : 100u);
  }
}

// The window's "Compute LockIn of Marked Targets" on a marked series of the data file: the
// traces whose switches are on are made, the others left out.
TEST_F(LockInRecordingTest, AMarkedSeriesRecomputedFromTheWindowGetsTheSwitchedOnTraces) {
  OpenCellBoard("quiet");
  OpenFile();
  StimulationRecord* s = LockInSequence({RealY, Avg});
  const auto recorded = RecordAndRead(s);
  ASSERT_TRUE(Find(recorded, RealY));
  ASSERT_FALSE(Find(recorded, ImagY));
  TreeHandle& t = Set();
  void* group = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  void* series = Get_Tree(group, Entries_Tree(group));
  const auto markBelow = [](auto&& self, void* node, int32_t level) -> void {
    SetMark_Tree(node, true);
    if (level < TraceLevel_Pulsed)
      for (int32_t i = 1; i <= Entries_Tree(node); ++i) self(self, Get_Tree(node, i), level + 1);
  };
  markBelow(markBelow, series, SeriesLevel_Pulsed);
  // The replay selection on the series, as a click in the tree makes it.
  t.CurrGroup = group;
  t.CurrSeries = t.SelectionTarget = series;
  t.CurrLevel = SeriesLevel_Pulsed;
  L().LockIn_CreateImagY = true;
  L().LockIn_CreateCM = false;
  L().LockIn_CreateCV = false;
  ComputeMarked_LockInDialog(false);
  EXPECT_FALSE(State_StimBase.MarkedOnly);
  const auto traces = LastSweep();
  EXPECT_TRUE(Find(traces, RealY)) << qm::console_record::Text();
  EXPECT_TRUE(Find(traces, ImagY)) << qm::console_record::Text();
  EXPECT_FALSE(Find(traces, CM));
  EXPECT_FALSE(Find(traces, CV));
}

}  // namespace
