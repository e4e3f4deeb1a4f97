// The chirp spectrum on the simulated rigs, end to end: the real program on the default rig's
// Tarvix unit and on the simulated ITC-18, each with the model cell behind it and the timing
// corrections its start loads for the board kind. A client on the batch channel records a
// single chirp segment at 10 us and at 20 us and exports each sweep; numpy reads the exported
// Admit and Phase against the model cell's closed form, and the stored current and command
// from the data file at the places their records give.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ADMeasure.h"
#include "BatchClientSteps.h"
#include "Chirp.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "ControlLink.h"
#include "Events.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ModelCell.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PoolChannels.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimulatedRigTest.h"
#include "Stim.h"
#include "StimBase.h"
#include "StoredReader.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

constexpr int32_t kN = 1024;          // points of a chirp segment
constexpr double kHolding = -0.4;     // volts at the DA output (-40 mV at the cell)
constexpr double kAmplitude = 0.5;    // volts at the DA output
enum Kind : int16_t { Phase = 22, AdmitY = 23 };

class ChirpOnTheSimulatedRigsTest : public qm::test::SimulatedRigTest {};

// A sequence of the pool made, as in the editors, a chirp sequence: DA-0 / AD-0 holding for N
// points, then two chirp segments of N points, the first left out of the average; its phase and
// admittance stored; AD-4 reading the command (the ITC-18's voltage monitor of DA-0's cell; on
// the Tarvix unit, whose AD-4 loops back its fifth output, DA-10 playing the same chirp).
void ChirpSequence(StimulationRecord* s, BoardType board, double interval) {
  StimChannelRecord* c = qm::test::ThreeSegmentSequence(
      PgfPoolTree_PgfBase, s, interval, kHolding,
      {SegmentClass::Constant, SegmentClass::Chirp, SegmentClass::Chirp},
      {kN * interval, kN * interval, kN * interval});
  ASSERT_NE(c, nullptr);
  c->StimToDacID |= SpectroscopyBit_Stim;
  c->ChirpMode = 2;
  c->ChirpMinPoints = 4;
  c->ChirpAmplitude = kAmplitude;
  c->ChirpSkip = 1;
  c->UseForSpectroscopy = true;
  s->Flag175 = true;
  ASSERT_TRUE(CheckChannel_Chirp(s, c, false));
  for (int16_t kind : {AdmitY, Phase}) {
    StimChannelRecord* r = qm::test::ResultChannel(PgfPoolTree_PgfBase, s, kind);
    char message[256] = "";
    ASSERT_TRUE(ValidChirpChannel_Chirp(s, r, false, message, 255)) << message;
    GetStimDefaults_Chirp(s, r);
  }
  StimChannelRecord* monitor = qm::test::CopyOfFirstChannel(PgfPoolTree_PgfBase, s);
  monitor->AdcMode = 1;
  monitor->AdcChannel = 4;
  monitor->LinkChannel = int16_t(Entries_Tree(s));
  if (board == Tarvix_ITCBase) {
    monitor->DacMode = 1;
    monitor->DacChannel = 10;
    monitor->StimToDacID = c->StimToDacID;
    monitor->ChirpMode = c->ChirpMode;
    monitor->ChirpMinPoints = c->ChirpMinPoints;
    monitor->ChirpAmplitude = c->ChirpAmplitude;
    monitor->ChirpSkip = c->ChirpSkip;
  } else {
    monitor->DacMode = 0;
  }
  qm::test::ComputeFixed(s, PgfPoolRoot_PgfBase);
}

// Spectroscopy switched on, and the default sequence "Test" made the chirp sequence at 10 us,
// a copy of it named "C20" the one at 20 us.
void ChirpSequences(BoardType board) {
  SettingsRecord& settings = Settings_Setup;
  if (!settings.SpectroscopyOn) {
    settings.SpectroscopyOn = true;
    ASSERT_TRUE(Initialize_Chirp());
  }
  void* root = PgfPoolRoot_PgfBase;
  auto* test = static_cast<StimulationRecord*>(Get_Tree(root, 1));
  ASSERT_NE(test, nullptr);
  ASSERT_STREQ(test->EntryName, "Test");
  ASSERT_TRUE(Copy_Tree(PgfPoolTree_PgfBase, test, root, 2));
  auto* c20 = static_cast<StimulationRecord*>(Get_Tree(root, 2));
  std::snprintf(c20->EntryName, sizeof c20->EntryName, "C20");
  ChirpSequence(test, board, 1e-5);
  ChirpSequence(c20, board, 2e-5);
  InitSeqMenu_PgfBase(GetCurrentSequence_PgfDialog(), true);
  qm::ControlWindow.updateSequencePool();
}

// What the client found in one export: per bin the exported admittance and phase against the
// closed form it worked out, in % and degrees.
struct Exported {
  double hz = 0, percent = 0, degrees = 0;
};
std::map<int32_t, Exported> ExportedBins(const std::string& results, const std::string& sequence) {
  std::map<int32_t, Exported> bins;
  std::ifstream in(results);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name;
    int32_t bin = 0;
    Exported e;
    if (words >> name >> bin >> e.hz >> e.percent >> e.degrees && name == sequence) bins[bin] = e;
  }
  return bins;
}

// The sweep of a series as the program recorded it: its spectrum within 0.5 % and 0.6 degrees
// of the model cell's closed form at every bin up to a quarter of the sample rate, in the
// export the client read; the spectrum the stored current over the stored command (read by
// numpy), with no correction for a staircase or a latency the simulated board has not; and
// that ratio the one of a board that reads the cell's current over each sample.
void CheckTheSpectrum(const qm::test::SimulatedRig& rig, int32_t seriesIndex, const char* sequence, double interval,
                      const std::string& results) {
  SCOPED_TRACE(std::string(sequence) + " at " + std::to_string(interval * 1e6) + " us");
  TreeHandle& tree = *State_StimBase.CurrTree;
  void* group = Get_Tree(tree.DataRoot, Entries_Tree(tree.DataRoot));
  void* series = Get_Tree(group, seriesIndex);
  ASSERT_NE(series, nullptr);
  void* sweep = Get_Tree(series, 1);
  ASSERT_NE(sweep, nullptr);
  const TraceRecord *current = nullptr, *command = nullptr, *admit = nullptr, *phase = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    const auto* t = static_cast<const TraceRecord*>(Get_Tree(sweep, i));
    ASSERT_FALSE(t->InTempFile) << t->Label;
    if (t->DataKind & 4u) (t->SourceNumber == AdmitY ? admit : phase) = t;
    else (t->SourceNumber == 4 ? command : current) = t;
  }
  ASSERT_TRUE(current && command && admit && phase);
  ASSERT_EQ(current->DataPoints, 3 * kN);
  ASSERT_EQ(admit->DataPoints, kN / 4 - 1);
  EXPECT_STREQ(current->YUnit, "A");

  const std::string file = tree.DataFilePath;
  std::vector<std::complex<double>> ratio(size_t(kN / 2));
  for (const std::string& l : qm::test::StoredReaderLines(
           "ratio " + qm::test::Quoted(file) + " " + qm::test::StoredTraceSpec(*current) + " " +
           qm::test::StoredTraceSpec(*command) + " 1 " + std::to_string(2 * kN) + " " +
           std::to_string(kN))) {
    std::istringstream in(l);
    int32_t bin = 0;
    double size = 0, degrees = 0;
    if (in >> bin >> size >> degrees && bin > 0 && bin < kN / 2)
      ratio[size_t(bin)] = std::polar(size, degrees * M_PI / 180);
  }
  const std::vector<double> gains = qm::test::StoredValues(file, *admit),
                            phases = qm::test::StoredValues(file, *phase);
  ASSERT_EQ(gains.size(), size_t(kN / 4 - 1));
  ASSERT_EQ(phases.size(), gains.size());
  auto program = [&](int32_t bin) {
    return std::polar(gains[size_t(bin - 1)], phases[size_t(bin - 1)] * M_PI / 180);
  };
  const std::map<int32_t, Exported> exported = ExportedBins(results, sequence);
  ASSERT_EQ(exported.size(), size_t(kN / 4 - 1)) << results;

  // A board that reads the mean current over each held DA value: the membrane relaxes towards
  // the command held over a sample, by d = exp(-dt / tau) a sample, and a reading averages the
  // decay over the sample, F = tau / dt (1 - d). With s the membrane's share of the command at
  // rest, I / V = (1 - s (1 - F) - F s (1 - d) / (z - d)) / Rs (times the cell's share of the DA
  // volts), z = exp(i w dt).
  const pf::ModelCellParams cell;
  const double rs = cell.SeriesOhms, rm = cell.MembraneOhms;
  const double tau = cell.MembraneFarads * rs * rm / (rs + rm);
  const double d = std::exp(-interval / tau), mean = tau / interval * (1 - d);
  const double share = rm / (rs + rm);

  // QM_CHIRP_TABLE=1 prints the bins, for a look at the whole band.
  const bool table = std::getenv("QM_CHIRP_TABLE") != nullptr;
  if (table)
    std::cout << rig.item << " at " << interval * 1e6
              << " us: bin, Hz, export / closed form % and degrees, program / numpy % and "
                 "degrees\n";
  for (int32_t bin = 1; bin < kN / 4; ++bin) {
    SCOPED_TRACE("bin " + std::to_string(bin));
    const Exported& e = exported.at(bin);
    EXPECT_NEAR(e.hz, bin / (kN * interval), 1e-6 * e.hz);
    EXPECT_LE(std::fabs(e.percent), 0.5);
    EXPECT_LE(std::fabs(e.degrees), 0.6);
    // Against the stored current over the stored command: the 16-bit steps of the played
    // words and the noise, against the exact chirp the program divides by.
    const std::complex<double> q = program(bin) / ratio[size_t(bin)];
    EXPECT_NEAR(std::abs(q), 1, 0.002);
    EXPECT_NEAR(std::arg(q) * 180 / M_PI, 0, 0.1);
    const std::complex<double> z = std::polar(1.0, 2 * M_PI * bin / kN);
    const std::complex<double> board =
        cell.CommandGain * (1.0 - share * (1 - mean) - mean * share * (1 - d) / (z - d)) / rs;
    const std::complex<double> r = ratio[size_t(bin)] / board;
    EXPECT_NEAR(std::abs(r), 1, 0.002);
    EXPECT_NEAR(std::arg(r) * 180 / M_PI, 0, 0.2);
    if (table)
      std::printf("%4d %9.1f  %+7.3f %% %+7.3f deg   %+7.3f %% %+7.3f deg\n", bin, e.hz,
                  e.percent, e.degrees, (std::abs(q) - 1) * 100, std::arg(q) * 180 / M_PI);
  }
}

// The board's own delays and filters are loaded for its kind, as for a real board, and left
// out of the spectrum because the board is a simulated one; so is the staircase of a real
// board's output.
TEST_P(ChirpOnTheSimulatedRigsTest, TheExportedSpectrumIsTheModelCellsClosedForm) {
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              qm::test::BatchClientSteps client(home, "chirp");
              ProgramScript run;
              run.ThroughNewDataFile(rig.item)
                  .Then("the chirp sequences, and a client on the batch channel",
                        [&] {
                          if (!OnTheRigWithADataFile()) return false;
                          // The start loaded the board kind's corrections.
                          double delay = 0, in = 0, out = 0, samples = 0;
                          GetCorrections_ADMeasure(rig.kind, delay, in, out, samples);
                          EXPECT_EQ(DacToAdcDelay_ADMeasure, delay);
                          EXPECT_EQ(InputFilterTau_ADMeasure, in);
                          EXPECT_EQ(OutputFilterTau_ADMeasure, out);
                          EXPECT_EQ(SampleCorrection_ADMeasure, samples);
                          ChirpSequences(rig.kind);
                          if (::testing::Test::HasFatalFailure()) return true;
                          // The client exports beside the data file.
                          client.Start(std::string(QM_SOURCE_DIR) + "/tests/e2e/chirp_client.py");
                          return true;
                        });
              client.ThenChecked(run, [&](const std::string&) {
                CheckTheSpectrum(rig, 1, "Test", 1e-5, client.results());
                CheckTheSpectrum(rig, 2, "C20", 2e-5, client.results());
              });
              client.Run(run, home);
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Rigs, ChirpOnTheSimulatedRigsTest, qm::test::TarvixAndItc18(),
                         qm::test::RigItem);

}  // namespace
