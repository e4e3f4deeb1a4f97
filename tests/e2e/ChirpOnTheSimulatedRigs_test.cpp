// The chirp spectrum on the simulated rigs, end to end: the real program on the default rig's
// Tarvix unit and on the simulated ITC-18, each with the model cell behind it and the timing
// corrections its start loads for the board kind, a single chirp segment recorded from the
// control window at 10 us and at 20 us, and the stored traces read back from the data file by
// numpy at the places their records give.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ADMeasure.h"
#include "Chirp.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "Events.h"
#include "ExportReaders.h"
#include "FileDialog.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ModelCell.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StartDialog.h"
#include "Stim.h"
#include "StimBase.h"
#include "TempDir.h"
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

struct Rig {
  const char* item;  // the start dialog's radio button
  BoardType kind;
};

void PrintTo(const Rig& r, std::ostream* os) { *os << r.item; }

class ChirpOnTheSimulatedRigsTest : public ::testing::TestWithParam<Rig> {};

StimChannelRecord* ChannelOf(void* s, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(s, i));
}
StimSegmentRecord* SegmentOf(void* c, int32_t k) {
  return static_cast<StimSegmentRecord*>(Get_Tree(c, k));
}

// A channel after the first with copies of its segments.
StimChannelRecord* NewChannel(StimulationRecord* s) {
  auto* r = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
  FillDefaultChannel_PgfPool(r);
  StimChannelRecord* first = ChannelOf(s, 1);
  for (int32_t k = 1; k <= Entries_Tree(first); ++k)
    *static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, r)) = *SegmentOf(first, k);
  r->Write = true;
  r->LeakOn = false;
  r->LeakStoreMode = 0;
  return r;
}

// Spectroscopy switched on, and the default sequence "Test" made, as in the editors, a chirp
// sequence: DA-0 / AD-0 holding for N points, then two chirp segments of N points, the first
// left out of the average; its phase and admittance stored; AD-4 reading the command (the
// ITC-18's voltage monitor of DA-0's cell; on the Tarvix unit, whose AD-4 loops back its fifth
// output, DA-10 playing the same chirp).
void ChirpSequence(BoardType board, double interval) {
  SettingsRecord& settings = Settings_Setup;
  if (!settings.SpectroscopyOn) {
    settings.SpectroscopyOn = true;
    ASSERT_TRUE(Initialize_Chirp());
  }
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  ASSERT_NE(s, nullptr);
  while (Entries_Tree(s) > 1) {
    void* last = Get_Tree(s, Entries_Tree(s));
    Delete_Tree(PgfPoolTree_PgfBase, last);
  }
  s->SampleInterval = interval;
  s->NumberSweeps = 1;
  s->NumberLeaks = 0;
  StimChannelRecord* c = ChannelOf(s, 1);
  ASSERT_EQ(Entries_Tree(c), 3);
  c->LeakOn = false;
  c->DacChannel = 0;
  c->AdcChannel = 0;
  for (int32_t k = 1; k <= 3; ++k) {
    StimSegmentRecord* g = SegmentOf(c, k);
    g->Class = k == 1 ? SegmentClass::Constant : SegmentClass::Chirp;
    g->Storage = SegmentStorage::Stored;
    g->Duration = kN * interval;
    g->Voltage = kHolding;
  }
  c->StimToDacID |= SpectroscopyBit_Stim;
  c->ChirpMode = 2;
  c->ChirpMinPoints = 4;
  c->ChirpAmplitude = kAmplitude;
  c->ChirpSkip = 1;
  c->UseForSpectroscopy = true;
  s->Flag175 = true;
  ASSERT_TRUE(CheckChannel_Chirp(s, c, false));
  for (int16_t kind : {AdmitY, Phase}) {
    StimChannelRecord* r = NewChannel(s);
    r->DacMode = 0;
    r->AdcMode = 4;
    r->AdcChannel = kind;
    r->LinkChannel = 1;
    char message[256] = "";
    ASSERT_TRUE(ValidChirpChannel_Chirp(s, r, false, message, 255)) << message;
    GetStimDefaults_Chirp(s, r);
  }
  StimChannelRecord* monitor = NewChannel(s);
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
  for (int32_t i = 1; i <= Entries_Tree(s); ++i) ComputeChannelIsFixed_CheckStim(s, ChannelOf(s, i));
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
}

// "offset,points,format,factor,size,skip" of a stored trace, for the numpy reader.
std::string Spec(const TraceRecord& t) {
  char text[160];
  std::snprintf(text, sizeof text, "%d,%d,%d,%.17g,%d,%d", t.Data, t.DataPoints,
                int(t.DataFormat), t.DataFactor, t.InterleaveSize, t.InterleaveSkip);
  return text;
}

std::vector<std::string> Lines(const std::string& command) {
  std::string out;
  EXPECT_EQ(qm::test::RunCapture(command, out), 0) << command << "\n" << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The cell's admittance at f against the DA volts (a tenth of them at the cell).
std::complex<double> CellAdmittance(double f) {
  const pf::ModelCellParams cell;
  const double rs = cell.SeriesOhms, rm = cell.MembraneOhms;
  return cell.CommandGain /
         (rs + rm / std::complex<double>(1, 2 * M_PI * f * rm * cell.MembraneFarads));
}

// The last series' sweep read back by numpy: its spectrum (what the program stored) against
// the stored current over the stored command, every bin up to a quarter of the sample rate.
void CheckTheSpectrum(const Rig& rig, double interval) {
  TreeHandle& tree = *State_StimBase.CurrTree;
  void* group = Get_Tree(tree.DataRoot, Entries_Tree(tree.DataRoot));
  void* series = Get_Tree(group, Entries_Tree(group));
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
  const std::string reader =
      qm::test::Python() + " " +
      qm::test::Quoted(std::string(QM_SOURCE_DIR) + "/tests/tools/stored_ratio.py");
  std::vector<std::complex<double>> ratio(size_t(kN / 2));
  for (const std::string& l : Lines(reader + " ratio " + qm::test::Quoted(file) + " " +
                                    Spec(*current) + " " + Spec(*command) + " 1 " +
                                    std::to_string(2 * kN) + " " + std::to_string(kN))) {
    std::istringstream in(l);
    int32_t bin = 0;
    double size = 0, degrees = 0;
    if (in >> bin >> size >> degrees && bin > 0 && bin < kN / 2)
      ratio[size_t(bin)] = std::polar(size, degrees * M_PI / 180);
  }
  auto values = [&](const TraceRecord& t) {
    std::vector<double> v;
    for (const std::string& l : Lines(reader + " values " + qm::test::Quoted(file) + " " + Spec(t)))
      v.push_back(std::stod(l));
    return v;
  };
  const std::vector<double> gains = values(*admit), phases = values(*phase);
  ASSERT_EQ(gains.size(), size_t(kN / 4 - 1));
  ASSERT_EQ(phases.size(), gains.size());
  auto program = [&](int32_t bin) {
    return std::polar(gains[size_t(bin - 1)], phases[size_t(bin - 1)] * M_PI / 180);
  };

  // QM_CHIRP_TABLE=1 prints the bins, for a look at the whole band.
  const bool table = std::getenv("QM_CHIRP_TABLE") != nullptr;
  if (table)
    std::cout << rig.item << " at " << interval * 1e6
              << " us: bin, Hz, program / (numpy x board factor) % and degrees, numpy / closed "
                 "form % and degrees\n";
  for (int32_t bin = 1; bin < kN / 4; ++bin) {
    // The board factor: the held output's attenuation and its half sample of lag less the
    // sample the average is moved, as the interface takes them.
    const double a = M_PI * bin / kN;
    const std::complex<double> q =
        program(bin) / (ratio[size_t(bin)] * std::polar(a / std::sin(a), -a));
    EXPECT_NEAR(std::abs(q), 1, 0.005) << "bin " << bin;
    EXPECT_NEAR(std::arg(q) * 180 / M_PI, 0, 0.5) << "bin " << bin;
    const double f = bin / (kN * interval);
    if (table) {
      const std::complex<double> c = ratio[size_t(bin)] / CellAdmittance(f);
      std::printf("%4d %9.1f  %+7.3f %% %+7.3f deg   %+7.3f %% %+7.3f deg\n", bin, f,
                  (std::abs(q) - 1) * 100, std::arg(q) * 180 / M_PI, (std::abs(c) - 1) * 100,
                  std::arg(c) * 180 / M_PI);
    }
  }
  // The stored traces are those of a board that reads the current at the instant it sets each
  // DA value: the membrane relaxes towards the command held over a sample, by d = exp(-dt / tau)
  // a sample, so I / V = (1 - s (1 - d) / (z - d)) / Rs (times the cell's share of the DA volts),
  // z = exp(i w dt), s the membrane's share of the command at rest. Against the cell's closed
  // form that is +1.7 % at 10 us and +3.4 % at 20 us over most of the band.
  const pf::ModelCellParams cell;
  const double rs = cell.SeriesOhms, rm = cell.MembraneOhms;
  const double d = std::exp(-interval * (rs + rm) / (cell.MembraneFarads * rs * rm));
  const double share = rm / (rs + rm);
  for (int32_t bin = 1; bin < kN / 4; ++bin) {
    const std::complex<double> z = std::polar(1.0, 2 * M_PI * bin / kN);
    const std::complex<double> q =
        ratio[size_t(bin)] / (cell.CommandGain * (1.0 - share * (1 - d) / (z - d)) / rs);
    EXPECT_NEAR(std::abs(q), 1, 0.002) << "bin " << bin;
    EXPECT_NEAR(std::arg(q) * 180 / M_PI, 0, 0.2) << "bin " << bin;
  }
  // At 977 Hz, 10 us apart, the result is the cell's closed form within 2 % and 2 degrees.
  if (interval == 1e-5) {
    const std::complex<double> q = program(10) / CellAdmittance(976.5625);
    EXPECT_NEAR(std::abs(q), 1, 0.02);
    EXPECT_NEAR(std::arg(q) * 180 / M_PI, 0, 2);
  }
}

// The board's own delays and filters are loaded for its kind, as for a real board, and left
// out of the spectrum because the board is a simulated one.
TEST_P(ChirpOnTheSimulatedRigsTest, TheSpectrumIsTheStoredTracesOwnRatio) {
  if (!qm::test::HavePythonModule("numpy")) GTEST_SKIP() << "python3 with numpy is not installed";
  const Rig rig = GetParam();
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};  // as the program sets it
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              bool checked = false;
              auto start = [&](double interval) {
                ChirpSequence(rig.kind, interval);
                return !::testing::Test::HasFatalFailure() &&
                       ProgramScript::Click(&Dialog_ControlDialog,
                                            ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
              };
              ProgramScript run;
              run.Then("the board chosen in the start dialog",
                       [&] {
                         if (FirstDialogPtr_StimBase != &Dialog_StartDialog ||
                             !Dialog_StartDialog.Open)
                           return false;
                         return ProgramScript::Click(
                                    &Dialog_StartDialog,
                                    ProgramScript::ItemNamed(&Dialog_StartDialog, rig.item)) &&
                                ProgramScript::Key(&Dialog_StartDialog, "Return");
                       })
                  .Then("a new data file",
                        [] {
                          if (!Dialog_FileDialog.Shown) return false;
                          return ProgramScript::Click(
                              &Dialog_FileDialog,
                              ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
                        })
                  .Then("a chirp at 10 us from the control window",
                        [&] {
                          if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown)
                            return false;
                          EXPECT_EQ(GetBoardType_ITC(), rig.kind);
                          EXPECT_TRUE(BoardIsSimulated_ITC());
                          // The start loaded the board kind's corrections.
                          double delay = 0, in = 0, out = 0, samples = 0;
                          GetCorrections_ADMeasure(rig.kind, delay, in, out, samples);
                          EXPECT_EQ(DacToAdcDelay_ADMeasure, delay);
                          EXPECT_EQ(InputFilterTau_ADMeasure, in);
                          EXPECT_EQ(OutputFilterTau_ADMeasure, out);
                          EXPECT_EQ(SampleCorrection_ADMeasure, samples);
                          return start(1e-5);
                        })
                  .UntilTheSeriesEnds("the chirp at 10 us recorded")
                  .Then("checked, and a chirp at 20 us",
                        [&] {
                          CheckTheSpectrum(rig, 1e-5);
                          return start(2e-5);
                        })
                  .UntilTheSeriesEnds("the chirp at 20 us recorded")
                  .Then("checked", [&] {
                    CheckTheSpectrum(rig, 2e-5);
                    checked = true;
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
                    pf::RequestQuit();
                    return true;
                  });
              ASSERT_TRUE(run.Run(home)) << run.Failed() << "\n" << ProgramScript::Prompts();
              EXPECT_TRUE(checked);
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Rigs, ChirpOnTheSimulatedRigsTest,
                         ::testing::Values(Rig{"Tarvix", Tarvix_ITCBase},
                                           Rig{"ITC18", ITC18_ITCBase}),
                         [](const ::testing::TestParamInfo<Rig>& i) {
                           return std::string(i.param.item);
                         });

}  // namespace
