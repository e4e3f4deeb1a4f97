// Chirp spectroscopy on recorded sweeps: series recorded through the sweep road on the simulated
// ITC-18 and its model cell, whose admittance has a closed form, and their recomputation from
// the data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "Chirp.h"
#include "ContAlloc.h"
#include "Continuous.h"
#include "DataFile.h"
#include "ExportReaders.h"
#include "FileIO.h"
#include "IOControls.h"
#include "ModelCell.h"
#include "PoolChannels.h"
#include "ProgramScript.h"
#include "SettingsRecord.h"
#include "SimItcDevices.h"
#include "StimRun.h"
#include "SweepSeriesFixture.h"
#include "TempDir.h"

namespace {

constexpr double kV0 = -0.04;
constexpr double kAmplitude = 0.01;
constexpr int32_t kN = 1024;
enum Kind : int16_t { Avg = 21, Phase, AdmitY, RealY, ImagY, RealZ, ImagZ, ImpZ };

class ChirpRecordingTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    savedSettings = Settings_Setup;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    InitModules_Chirp();
    chirpHalf = qm::SweepRoad().ComputeLockInAndChirp;
    Settings_Setup.SpectroscopyOn = true;
    // The stimulus is the potential at the cell (the cell takes a tenth of the DA volts), the
    // current input reads amperes (the monitor gives 1 mV/pA).
    Settings_Setup.DacTheo[0].ScaleMode = 0;
    Settings_Setup.DacTheo[0].Factor = 10;
    IO_Digitizer.Adc[0].Factor = 1e-9;
    ParamDescriptor& scale = Settings_Setup.AdcTheo[0];
    scale.Source = 16;
    scale.Value = scale.EnteredValue = 1e-9;
    scale.Offset = 0;
    Settings_Setup.SubtractZero = false;
    Settings_Setup.SubtractLeak = false;
  }
  void TearDown() override {
    Shutdown_Chirp();
    SweepSeriesTest::TearDown();
    Settings_Setup = savedSettings;
    ProgramKind_StimBase = savedKind;
    qm::test::UnitAnalogScaling();
  }

  void OpenCellBoard(const std::string& words) {
    qm::test::ScopedEnv sim{"QUELLMAR_SIM", words};
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
    cell = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18).Cell;
  }

  // DA-0 / AD-0 at 10 us: 10.24 ms at -40 mV, then spectroscopy chirps of 1024 points around
  // it (by default three, the first left out of the average); chirp AD channels of the kinds,
  // linked to the current input of channel 1.
  StimulationRecord* ChirpSequence(const std::vector<int16_t>& kinds, int32_t chirps = 3,
                                   int32_t skip = 1, double interval = 1e-5, int32_t points = kN) {
    StimulationRecord* s =
        Sequence("Chirp", interval, std::vector<double>(size_t(chirps + 1), points * interval),
                 std::vector<double>(size_t(chirps + 1), kV0));
    for (int32_t k = 2; k <= chirps + 1; ++k) Segment(s, 1, k)->Class = SegmentClass::Chirp;
    StimChannelRecord* c = Channel(s, 1);
    c->StimToDacID |= SpectroscopyBit_Stim | ScalingBit_Stim;
    c->ChirpMode = 2;
    c->ChirpMinPoints = 4;
    c->ChirpAmplitude = kAmplitude;
    c->ChirpSkip = skip;
    c->UseForSpectroscopy = true;
    s->Flag175 = true;
    EXPECT_TRUE(CheckChannel_Chirp(s, c, false));
    for (int16_t kind : kinds) {
      StimChannelRecord* r = qm::test::ResultChannel(pool, s, kind);
      char message[256] = "";
      EXPECT_TRUE(ValidChirpChannel_Chirp(s, r, false, message, 255)) << message;
      GetStimDefaults_Chirp(s, r);
    }
    Refresh(s);
    return s;
  }

  struct Trace {
    TraceRecord record;
    std::vector<float> samples;
  };
  std::vector<Trace> RecordAndRead(StimulationRecord* s) {
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock);
    // The rig puts the sweep road back to its defaults when it goes: the chirp's half again.
    qm::SweepRoad().ComputeLockInAndChirp = chirpHalf;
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
    void* sweep = FileSweep();
    BufferHandle heap = Create_Buffer("ChirpRead", 2);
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
  SeriesRecord* FileSeries() {
    void* root = Set().DataRoot;
    void* group = Get_Tree(root, Entries_Tree(root));
    return static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  }
  SweepRecord* FileSweep() {
    SeriesRecord* series = FileSeries();
    return static_cast<SweepRecord*>(Get_Tree(series, Entries_Tree(series)));
  }
  // The stored sweep computed again with its parent's (or, with input source 1, the stored
  // average's) samples loaded.
  bool Recompute(int32_t loaded) {
    SweepRecord* sweep = FileSweep();
    void* stimulation = Get_Tree(Set().StimRoot, sweep->StimCount);
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, loaded));
    BufferHandle heap = Create_Buffer("Recompute", 2);
    EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false));
    const bool ok = ComputeSweep_Chirp(FileSeries(), sweep, stimulation, true);
    DeallocateTrace_DataFile(t);
    Delete_Buffer(heap);
    return ok;
  }
  static const Trace* Find(const std::vector<Trace>& traces, int16_t kind) {
    for (const Trace& t : traces)
      if ((t.record.DataKind & 4u) && t.record.SourceNumber == kind) return &t;
    return nullptr;
  }

  // The cell's admittance at f.
  std::complex<double> CellAdmittance(double f) const {
    const double rs = cell.SeriesOhms, rm = cell.MembraneOhms;
    return 1.0 / (rs + rm / std::complex<double>(1, 2 * M_PI * f * rm * cell.MembraneFarads));
  }

  SettingsRecord savedSettings{};
  ProgramKind savedKind = 0;
  void (*chirpHalf)(void*, bool, bool) = nullptr;
  qm::platform::ModelCellParams cell;
};

::testing::AssertionResult Near(double got, double want, double relative) {
  if (std::fabs(got - want) <= relative * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not within " << relative * 100
                                       << " % of " << want;
}

TEST_F(ChirpRecordingTest, TheModelCellsSpectrumComesBackFromARecordedSweepAndItsFile) {
  OpenCellBoard("quiet");
  OpenFile();
  const auto traces = RecordAndRead(ChirpSequence({Avg, AdmitY, Phase, RealZ}));
  ASSERT_EQ(traces.size(), 5u);
  const Trace* admit = Find(traces, AdmitY);
  const Trace* phase = Find(traces, Phase);
  const Trace* realZ = Find(traces, RealZ);
  const Trace* avg = Find(traces, Avg);
  ASSERT_TRUE(admit && phase && realZ && avg);
  ASSERT_EQ(admit->samples.size(), 255u);
  ASSERT_EQ(phase->samples.size(), 255u);
  ASSERT_EQ(avg->samples.size(), size_t(kN));
  EXPECT_STREQ(admit->record.Label, "Admit(Y)");
  EXPECT_STREQ(admit->record.XUnit, "Hz");
  EXPECT_DOUBLE_EQ(admit->record.XStart, 97.65625);
  EXPECT_DOUBLE_EQ(admit->record.XInterval, 97.65625);
  EXPECT_EQ(avg->record.AverageCount, 2);
  // The cell's admittance: the simulated board reads the cell's current over each sample and
  // has no staircase or latency for the transform to undo. What is left comes from the 16-bit
  // steps of the played words and, towards a quarter of the sample rate, the board's sampling
  // of the cell's current (a quarter of a degree at 25 kHz).
  for (size_t i = 0; i < 255; i += 5) {
    const double f = (i + 1) * 97.65625;
    const std::complex<double> y = CellAdmittance(f);
    EXPECT_TRUE(Near(admit->samples[i], std::abs(y), 0.005)) << f << " Hz";
    EXPECT_NEAR(phase->samples[i], std::arg(y) * 180 / M_PI, 0.5) << f << " Hz";
    EXPECT_TRUE(Near(realZ->samples[i], (1.0 / y).real(), 0.01)) << f << " Hz";
  }
}

// One chirp segment averaged (a first one lets the cell settle): the period moved by the
// interface's latency keeps all its values, so its lowest frequency has the cell's admittance.
// A filler in place of the value moved out would be a step of the holding current.
TEST_F(ChirpRecordingTest, ASingleSegmentGivesTheCellsAdmittanceAtItsLowestFrequency) {
  OpenCellBoard("quiet");
  OpenFile();
  const auto traces = RecordAndRead(ChirpSequence({AdmitY, Phase, Avg}, 2, 1));
  const Trace* admit = Find(traces, AdmitY);
  const Trace* phase = Find(traces, Phase);
  ASSERT_TRUE(admit && phase && Find(traces, Avg));
  ASSERT_EQ(admit->samples.size(), 255u);
  EXPECT_EQ(Find(traces, Avg)->record.AverageCount, 1);
  const std::complex<double> y = CellAdmittance(97.65625);
  EXPECT_TRUE(Near(admit->samples[0], std::abs(y), 0.01));
  EXPECT_NEAR(phase->samples[0], std::arg(y) * 180 / M_PI, 0.5);
}

// The spectrum against the recording's own ratio, read by numpy from the stored current and
// the voltage monitor's record of the command: a single chirp segment after one that lets the
// cell settle, every bin up to a quarter of the sample rate. The recording itself is the cell's
// closed form, and the results are that ratio: a simulated board has no staircase and no
// latency to take out. What is left is the 16-bit steps of the played words, against the exact
// chirp the results divide by.
TEST_F(ChirpRecordingTest, ASingleSegmentsSpectrumIsItsRecordingsOwnRatio) {
  if (!qm::test::HavePythonModule("numpy")) GTEST_SKIP() << "python3 with numpy is not installed";
  OpenCellBoard("quiet");
  OpenFile();
  StimulationRecord* s = ChirpSequence({AdmitY, Phase}, 2, 1);
  // AD-4 reads the voltage monitor of DA-0's cell, in volts.
  StimChannelRecord* monitor = AddChannel(s, 0, 4);
  monitor->DacMode = 0;
  monitor->LinkChannel = 1;
  Settings_Setup.AdcTheo[4] = Settings_Setup.AdcTheo[0];
  Settings_Setup.AdcTheo[4].Value = Settings_Setup.AdcTheo[4].EnteredValue = 1;
  IO_Digitizer.Adc[4].Factor = 1;
  const auto traces = RecordAndRead(s);
  const Trace* admit = Find(traces, AdmitY);
  const Trace* phase = Find(traces, Phase);
  const Trace *current = nullptr, *command = nullptr;
  for (const Trace& t : traces)
    if (!(t.record.DataKind & 4u)) (t.record.SourceNumber == 4 ? command : current) = &t;
  ASSERT_TRUE(admit && phase && current && command);
  ASSERT_EQ(admit->samples.size(), 255u);
  ASSERT_EQ(current->samples.size(), size_t(3 * kN));
  ASSERT_EQ(command->samples.size(), size_t(3 * kN));

  qm::test::TempDir dir;
  auto write = [&](const std::string& name, const std::vector<float>& v, double scale) {
    std::vector<float> out(v.size());
    for (size_t j = 0; j < v.size(); ++j) out[j] = float(v[j] * scale);
    FILE* f = std::fopen(dir.file(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(out.data(), sizeof(float), out.size(), f), out.size());
    std::fclose(f);
  };
  write("current.f32", current->samples, 1);
  write("command.f32", command->samples, 1 / cell.VoltageGain);  // volts at the cell
  std::string out;
  ASSERT_EQ(qm::test::RunCapture(
                qm::test::Python() + " " +
                    qm::test::Quoted(std::string(QM_SOURCE_DIR) + "/tests/tools/transfer_ratio.py") +
                    " " + qm::test::Quoted(dir.file("current.f32")) + " " +
                    qm::test::Quoted(dir.file("command.f32")) + " " + std::to_string(2 * kN) + " " +
                    std::to_string(kN),
                out),
            0)
      << out;
  std::istringstream lines(out);
  int32_t checked = 0;
  for (int32_t bin = 0; lines >> bin;) {
    double size = 0, degrees = 0;
    lines >> size >> degrees;
    if (bin > 255) continue;
    ++checked;
    const double f = bin * 97.65625;
    const std::complex<double> ratio = std::polar(size, degrees * M_PI / 180);
    const std::complex<double> y = CellAdmittance(f);
    EXPECT_TRUE(Near(size, std::abs(y), 0.002)) << f << " Hz";
    EXPECT_NEAR(std::arg(ratio / y) * 180 / M_PI, 0, 0.5) << f << " Hz";
    const size_t i = size_t(bin - 1);
    EXPECT_TRUE(Near(admit->samples[i], size, 0.005)) << f << " Hz";
    EXPECT_NEAR(std::remainder(phase->samples[i] - degrees, 360), 0, 0.5) << f << " Hz";
  }
  EXPECT_EQ(checked, 255);
}

// A log-compressed spectrum: every point holds the cell's admittance and phase at the frequency
// its place on the log(Hz) axis shows, for compression factors from fine to coarse, online and
// recomputed from the file, as closely as the bins themselves do in this recording (the 16-bit
// steps of a 10 mV chirp: the test above allows them 0.5 % and 0.5 degrees). A point holding a
// value from another frequency is off by tens of percent and degrees here.
TEST_F(ChirpRecordingTest, ALogCompressedSpectrumHoldsTheCellsValuesAtTheFrequenciesItShows) {
  OpenCellBoard("quiet");
  OpenFile();
  ChirpSettings_Chirp.LogCompression = true;
  ChirpSettings_Chirp.LogCompFactor = 1.4;
  StimulationRecord* s = ChirpSequence({AdmitY, Phase, RealZ});
  const auto check = [this](const std::vector<Trace>& traces, double factor) {
    const Trace* admit = Find(traces, AdmitY);
    const Trace* phase = Find(traces, Phase);
    const Trace* realZ = Find(traces, RealZ);
    ASSERT_TRUE(admit && phase && realZ);
    ASSERT_GE(admit->samples.size(), 7u) << factor;
    ASSERT_EQ(phase->samples.size(), admit->samples.size());
    EXPECT_STREQ(admit->record.XUnit, "log(Hz)");
    EXPECT_EQ(phase->record.XStart, admit->record.XStart);
    EXPECT_EQ(phase->record.XInterval, admit->record.XInterval);
    for (size_t i = 0; i < admit->samples.size(); ++i) {
      const double f =
          std::pow(10.0, admit->record.XStart + admit->record.XInterval * double(i));
      const std::complex<double> y = CellAdmittance(f);
      EXPECT_TRUE(Near(admit->samples[i], std::abs(y), 0.005)) << factor << ": " << f << " Hz";
      EXPECT_NEAR(phase->samples[i], std::arg(y) * 180 / M_PI, 0.5) << factor << ": " << f << " Hz";
      EXPECT_TRUE(Near(realZ->samples[i], (1.0 / y).real(), 0.01)) << factor << ": " << f << " Hz";
    }
    // From the first bin to the last bin (255 times the first).
    const size_t last = admit->samples.size() - 1;
    EXPECT_DOUBLE_EQ(admit->record.XStart, std::log10(97.65625));
    EXPECT_NEAR(admit->record.XStart + admit->record.XInterval * double(last),
                std::log10(255 * 97.65625), 1e-12);
  };
  check(RecordAndRead(s), 1.4);
  for (double factor : {1.1, 1.4, 2.0}) {
    ChirpSettings_Chirp.LogCompFactor = factor;
    ASSERT_TRUE(Recompute(1)) << qm::console_record::Text();
    check(LastSweep(), factor);
  }
}

// Chirps of 4096 points at 20 us start at 12.2 Hz, by the cell's corner, where its admittance
// changes fastest: the compressed points at the low end lie between the first bins and are made
// of few of them. The scatter of those bins reaches such a point at most doubled (a polynomial of
// degree 5 through six of them, the second point between the first two, made it tenfold: 1.1 %
// and 0.24 degrees here, from bins within 0.42 % and 0.1 degrees).
TEST_F(ChirpRecordingTest, TheLowEndOfALogCompressedSpectrumPassesOnItsBinsScatterAtMostDoubled) {
  OpenCellBoard("quiet");
  OpenFile();
  constexpr int32_t kPoints = 4096;
  constexpr double kInterval = 2e-5;
  const double f0 = 1 / (kPoints * kInterval);
  StimulationRecord* s = ChirpSequence({AdmitY, Phase}, 3, 1, kInterval, kPoints);
  const auto bins = RecordAndRead(s);
  const Trace* admit = Find(bins, AdmitY);
  const Trace* phase = Find(bins, Phase);
  ASSERT_TRUE(admit && phase);
  ASSERT_EQ(admit->samples.size(), size_t(kPoints / 4 - 1));
  // How far the first bins lie from the cell.
  constexpr int32_t kFirstBins = 6;
  double binSize = 0, binDegrees = 0;
  for (int32_t i = 0; i < kFirstBins; ++i) {
    const std::complex<double> y = CellAdmittance((i + 1) * f0);
    binSize = std::max(binSize, std::fabs(admit->samples[size_t(i)] / std::abs(y) - 1));
    binDegrees = std::max(binDegrees, std::fabs(phase->samples[size_t(i)] - std::arg(y) * 180 / M_PI));
  }
  ChirpSettings_Chirp.LogCompression = true;
  ChirpSettings_Chirp.LogCompFactor = 1.4;
  ASSERT_TRUE(Recompute(1)) << qm::console_record::Text();
  const auto points = LastSweep();
  const Trace* compressed = Find(points, AdmitY);
  const Trace* degrees = Find(points, Phase);
  ASSERT_TRUE(compressed && degrees);
  int32_t checked = 0;
  for (size_t i = 0; i < compressed->samples.size(); ++i) {
    const double f = std::pow(10.0, compressed->record.XStart + compressed->record.XInterval * i);
    if (f > kFirstBins * f0) break;
    const std::complex<double> y = CellAdmittance(f);
    ++checked;
    EXPECT_LE(std::fabs(compressed->samples[i] / std::abs(y) - 1), 2 * binSize) << f << " Hz";
    EXPECT_LE(std::fabs(degrees->samples[i] - std::arg(y) * 180 / M_PI), 2 * binDegrees)
        << f << " Hz";
  }
  EXPECT_GE(checked, 5);
}

TEST_F(ChirpRecordingTest, RecomputedResultTracesAreUpdatedCreatedOrLeftAsTheSettingsSay) {
  OpenCellBoard("quiet");
  OpenFile();
  const auto recorded = RecordAndRead(ChirpSequence({AdmitY, Avg}));
  ASSERT_EQ(recorded.size(), 3u);
  const Trace* admit = Find(recorded, AdmitY);
  ASSERT_TRUE(admit);
  const int32_t admitAt = admit->record.Data;

  // All switches off: the existing results are updated in place, nothing is created.
  ChirpSettings_Chirp.LogCompression = true;
  ASSERT_TRUE(Recompute(1)) << qm::console_record::Text();
  auto traces = LastSweep();
  ASSERT_EQ(traces.size(), 3u);
  const Trace* compressed = Find(traces, AdmitY);
  ASSERT_EQ(compressed->samples.size(), 18u);
  EXPECT_EQ(compressed->record.Data, admitAt);
  EXPECT_STREQ(compressed->record.XUnit, "log(Hz)");
  EXPECT_DOUBLE_EQ(compressed->record.XStart, std::log10(97.65625));
  EXPECT_EQ(compressed->samples[0], admit->samples[0]);
  EXPECT_EQ(compressed->record.AverageCount, 2);  // g times the parent's

  // More points than stored: appended. A kind switched on is created, labelled with the
  // parent's amplifier.
  ChirpSettings_Chirp.LogCompression = false;
  ChirpSettings_Chirp.CreateImpZ = true;
  ASSERT_TRUE(Recompute(1)) << qm::console_record::Text();
  traces = LastSweep();
  ASSERT_EQ(traces.size(), 4u);
  const Trace* again = Find(traces, AdmitY);
  ASSERT_EQ(again->samples.size(), 255u);
  EXPECT_GT(again->record.Data, admitAt);
  EXPECT_EQ(again->samples, admit->samples);
  const Trace* impZ = Find(traces, ImpZ);
  ASSERT_TRUE(impZ);
  ASSERT_EQ(impZ->samples.size(), 255u);
  const int32_t amplifier = static_cast<unsigned char>(traces[0].record.AmplIndex);
  EXPECT_EQ(std::string(impZ->record.Label),
            amplifier >= 1 ? "Imp|Z|_" + std::to_string(amplifier) : std::string("Imp|Z|"));
  EXPECT_EQ(impZ->record.DAChannel, 1);
  EXPECT_EQ(impZ->record.AdcChannel, 1);
  for (size_t i = 0; i < 255; i += 20) EXPECT_TRUE(Near(impZ->samples[i], 1 / again->samples[i], 1e-5));

  // From the stored average: the same spectrum, the average neither created nor updated.
  const Trace* avg = Find(traces, Avg);
  ASSERT_TRUE(avg);
  ChirpSettings_Chirp.InputSource = 1;
  ChirpSettings_Chirp.CreateAvg = true;
  int32_t avgAt = 0;
  for (size_t i = 0; i < traces.size(); ++i)
    if (&traces[i] == avg) avgAt = int32_t(i) + 1;
  ASSERT_TRUE(Recompute(avgAt)) << qm::console_record::Text();
  const auto fromAverage = LastSweep();
  ASSERT_EQ(fromAverage.size(), 4u);
  EXPECT_EQ(Find(fromAverage, Avg)->record.Data, avg->record.Data);
  // The average's count is that of the segments in it, and so is its results'.
  EXPECT_EQ(Find(fromAverage, AdmitY)->record.AverageCount, avg->record.AverageCount);
  for (size_t i = 0; i < 255; ++i)
    EXPECT_TRUE(Near(Find(fromAverage, AdmitY)->samples[i], admit->samples[i], 1e-5)) << i;
}

TEST_F(ChirpRecordingTest, WithoutResultTracesOrCreateSwitchesNothingIsMade) {
  OpenCellBoard("quiet");
  OpenFile();
  const auto recorded = RecordAndRead(ChirpSequence({}));
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_TRUE(Recompute(1));
  EXPECT_EQ(LastSweep().size(), 1u);
  // The parent chosen by its position: another position computes nothing.
  ChirpSettings_Chirp.CreateAdmitY = true;
  ChirpSettings_Chirp.ParentTrace = 1;
  ASSERT_TRUE(Recompute(1));
  EXPECT_EQ(LastSweep().size(), 1u);
  // A new trace of a parent of the first amplifier carries its number.
  ChirpSettings_Chirp.ParentTrace = -1;
  static_cast<TraceRecord*>(Get_Tree(FileSweep(), 1))->AmplIndex = 1;
  ASSERT_TRUE(Recompute(1));
  const auto traces = LastSweep();
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(Find(traces, AdmitY)->samples.size(), 255u);
  EXPECT_STREQ(Find(traces, AdmitY)->record.Label, "Admit(Y)_1");
}

// A sweep of more than a second runs continuously: its spectra are computed once its block is
// complete, and the average keeps the length of one chirp segment when the sweep is stored.
TEST_F(ChirpRecordingTest, AContinuousSweepComputesItsSpectraWhenItsBlockIsDone) {
  OpenFile();
  StimulationRecord* s = Sequence("Long", 1e-4, {0.5, 0.1024, 0.1024, 0.1024, 0.1024, 0.1024});
  for (int32_t k = 2; k <= 6; ++k) Segment(s, 1, k)->Class = SegmentClass::Chirp;
  StimChannelRecord* c = Channel(s, 1);
  c->StimToDacID |= SpectroscopyBit_Stim;
  c->ChirpMode = 2;
  c->ChirpMinPoints = 4;
  c->ChirpAmplitude = kAmplitude;
  c->ChirpSkip = 1;
  c->UseForSpectroscopy = true;
  s->Flag175 = true;
  ASSERT_TRUE(CheckChannel_Chirp(s, c, false));
  for (int16_t kind : {Avg, AdmitY}) {
    auto* r = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
    FillDefaultChannel_PgfPool(r);
    for (int32_t k = 1; k <= Entries_Tree(c); ++k)
      *static_cast<StimSegmentRecord*>(Create_Tree(pool, r)) = *Segment(s, 1, k);
    r->DacMode = 0;
    r->AdcMode = 4;
    r->AdcChannel = kind;
    r->LinkChannel = 1;
    r->Write = true;
    GetStimDefaults_Chirp(s, r);
  }
  Refresh(s);
  qm::SweepRoad().ComputeLockInAndChirp = chirpHalf;
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  ASSERT_TRUE(Run_Continuous.ChirpActive);
  // The response: a scaled chirp in every chirp segment, the later ones larger.
  std::vector<float> chirp(kN);
  int32_t pre = 0;
  MakeChirpTemplate_Chirp(s, c, Segment(s, 1, 2), 1, kN * 1e-4, kN, chirp.data(), pre);
  const int32_t total = 5000 + 5 * kN;
  std::vector<int16_t> words(static_cast<size_t>(total), 0);
  for (int32_t k = 0; k < 5; ++k)
    for (int32_t j = 0; j < kN; ++j)
      words[size_t(5000 + k * kN + j)] = int16_t(std::lround(1000.0 * (k + 1) * chirp[size_t(j)]));
  const int32_t ring = Run_Continuous.RingSamples;
  for (int32_t read = 0; read < total;) {
    const int32_t n = std::min({1000, total - read, ring - read % ring});
    for (int32_t i = 0; i < n; ++i) AdcBufferAdr_ContAlloc(0)[(read + i) % ring] = words[size_t(read + i)];
    read += n;
    if (ReadNow_Continuous(n)) break;
  }
  const TraceRecord* avg = TraceAt(2);
  const TraceRecord* admit = TraceAt(3);
  EXPECT_EQ(avg->DataPoints, kN);
  EXPECT_EQ(avg->AverageCount, 4);
  EXPECT_EQ(admit->DataPoints, 255);
  double now = 1000;
  bool busy = false, repeat = false;
  (void)ResumeMainOrLeak_StimRun(now, busy, true, true);
  EndOfSeries_StimRun(repeat, false);
  const auto stored = qm::test::Reopened();
  ASSERT_EQ(stored.size(), 3u);
  ASSERT_EQ(stored[1].size(), size_t(kN));
  ASSERT_EQ(stored[2].size(), 255u);
  // The mean of chirps 2 to 5 of the parent: 3.5 times the first one's words.
  for (int32_t j = 0; j < kN; j += 7) {
    double sum = 0;
    for (int32_t k = 1; k < 5; ++k) sum += stored[0][size_t(5000 + k * kN + j)];
    EXPECT_NEAR(stored[1][size_t(j)], sum / 4, 1e-6 * std::fabs(sum) + 1e-12) << j;
  }
  for (float y : stored[2]) EXPECT_TRUE(std::isfinite(y) && y > 0);
}

}  // namespace
