// The lock-in on the simulated rigs, end to end: the real program on the default rig's Tarvix
// unit and on the simulated ITC-18, each with the model cell behind it, a lock-in sine of 1 kHz
// recorded at 10 us and at 20 us. With the lock-in switched on as the configuration window
// switches it on, its real and imaginary admittance and the current at the holding potential
// are read back from the data file by numpy and the cell's elements worked out from them as
// the README's lab day does it. With the lock-in switched on, in the mode "Sine + DC", by the
// configuration file a start reads, the lock-in's own CM, GM and GS traces are exported through
// the batch channel and read by numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BatchClientSteps.h"
#include "CheckStim.h"
#include "DataTreeRecords.h"
#include "ControlDialog.h"
#include "ControlLink.h"
#include "Events.h"
#include "FileDialog.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LabDayPartner.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "ModelCell.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PoolChannels.h"
#include "ProgramScript.h"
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
using qm::test::StoredValues;

namespace {

constexpr double kHolding = -0.4;   // volts at the DA output (-40 mV at the cell)
constexpr double kAmplitude = 0.1;  // volts at the DA output
constexpr double kCycle = 1e-3;
enum Kind : int16_t { CM = 1, GM = 2, GS = 3, RealY = 4, ImagY = 5 };

class LockInOnTheSimulatedRigsTest : public qm::test::SimulatedRigTest {};

// A sequence of the pool made, as in the editors, a lock-in sequence: DA-0 / AD-0 at the
// holding potential for 10 ms, a sine of 1 kHz around it for 50 ms (its first three cycles
// skipped), then 10 ms at the holding potential again; the lock-in's results of the kinds given
// stored (CM, GM and GS, which this program's AD lists leave out, as a pool made elsewhere or
// the batch channel's record blocks give them).
void LockInSequence(StimulationRecord* s, double interval, std::initializer_list<int16_t> kinds) {
  StimChannelRecord* c = qm::test::ThreeSegmentSequence(
      PgfPoolTree_PgfBase, s, interval, kHolding,
      {SegmentClass::Constant, SegmentClass::Sine, SegmentClass::Constant}, {0.01, 0.05, 0.01});
  ASSERT_NE(c, nullptr);
  s->LockInOn = true;
  c->StimToDacID |= LockInBit_Stim;
  c->SineMode = 2;
  c->SineCycle = kCycle;
  c->SineAmplitude = kAmplitude;
  c->UseForLockIn = true;
  c->LockInSkip = 3;
  c->LockInAverage = 1;
  c->LockInVRev = 0;
  for (int16_t kind : kinds)
    GetStimDefaults_LockIn(s, qm::test::ResultChannel(PgfPoolTree_PgfBase, s, kind));
  qm::test::ComputeFixed(s, PgfPoolRoot_PgfBase);
}

// The lock-in switched on as the configuration window does, and the default sequence "Test"
// made a lock-in sequence storing the real and imaginary admittance.
void LockInSequence(double interval) {
  if (!Settings_Setup.LockInOn) {
    Settings_Setup.LockInOn = true;
    ASSERT_TRUE(Initialize_LockIn(true));
  }
  LockInSequence(static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1)), interval,
                 {RealY, ImagY});
}

double MeanOfNumbers(const std::vector<double>& v, size_t from, size_t& count) {
  double sum = 0;
  count = 0;
  for (size_t i = from; i < v.size(); ++i)
    if (std::isfinite(v[i])) sum += v[i], ++count;
  return count > 0 ? sum / double(count) : std::nan("");
}

// The last series' sweep: the model cell's elements from the lock-in's admittance at 1 kHz and
// the cell's resistance at rest (the holding potential over the current at the end of the
// sweep), over the share of the DA volts the cell sees (the lock-in relates the current to the
// stimulus at the DA output): the membrane impedance lies on the circle through 0 and Rm,
// which with Rs + Rm fixes both. The capacitance within 0.2 % of the model's, the membrane and
// series resistances within 0.5 %.
void CheckTheElements(double interval) {
  SCOPED_TRACE(std::to_string(interval * 1e6) + " us");
  TreeHandle& tree = *State_StimBase.CurrTree;
  void* group = Get_Tree(tree.DataRoot, Entries_Tree(tree.DataRoot));
  void* series = Get_Tree(group, Entries_Tree(group));
  ASSERT_NE(series, nullptr);
  void* sweep = Get_Tree(series, 1);
  ASSERT_NE(sweep, nullptr);
  const TraceRecord *real = nullptr, *imag = nullptr, *current = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    const auto* t = static_cast<const TraceRecord*>(Get_Tree(sweep, i));
    ASSERT_FALSE(t->InTempFile) << t->Label;
    if (!(t->DataKind & 4u)) current = t;
    else if (t->SourceNumber == RealY) real = t;
    else if (t->SourceNumber == ImagY) imag = t;
  }
  ASSERT_TRUE(real && imag && current);
  const std::string file = tree.DataFilePath;
  size_t n = 0;
  const std::complex<double> y(MeanOfNumbers(StoredValues(file, *real), 0, n),
                               MeanOfNumbers(StoredValues(file, *imag), 0, n));
  EXPECT_EQ(n, 47u);  // the 50 cycles of the sine less the three skipped
  // The last 5 ms, 17 time constants after the sine.
  const std::vector<double> amps = StoredValues(file, *current);
  ASSERT_EQ(amps.size(), size_t(std::lround(0.07 / interval)));
  const double rest = MeanOfNumbers(amps, amps.size() - size_t(std::lround(0.005 / interval)), n);

  const pf::ModelCellParams cell;
  const double share = cell.CommandGain, omega = 2 * M_PI / kCycle;
  const std::complex<double> z = share / y;
  const double dc = kHolding * share / rest;
  const double u = z.imag() * z.imag() / (dc - z.real());  // the membrane's real part
  const double rs = z.real() - u, rm = dc - rs;
  const double cm = -z.imag() / u / (omega * rm);
  std::printf("  %s at %.0f us: Cm %.4f pF (%+.3f %%), Rm %.3f MOhm (%+.3f %%), Rs %.4f MOhm "
              "(%+.3f %%)\n",
              ::testing::UnitTest::GetInstance()->current_test_info()->name(), interval * 1e6,
              cm * 1e12, (cm / cell.MembraneFarads - 1) * 100, rm * 1e-6,
              (rm / cell.MembraneOhms - 1) * 100, rs * 1e-6, (rs / cell.SeriesOhms - 1) * 100);
  EXPECT_NEAR(cm / cell.MembraneFarads, 1, 0.002);
  EXPECT_NEAR(rm / cell.MembraneOhms, 1, 0.005);
  EXPECT_NEAR(rs / cell.SeriesOhms, 1, 0.005);
}

TEST_P(LockInOnTheSimulatedRigsTest, TheElementsAreTheModelCells) {
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              bool checked = false;
              auto start = [&](double interval) {
                LockInSequence(interval);
                return !::testing::Test::HasFatalFailure() &&
                       ProgramScript::Click(&Dialog_ControlDialog,
                                            ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
              };
              ProgramScript run;
              run.ThroughNewDataFile(rig.item)
                  .Then("a lock-in sine at 10 us from the control window",
                        [&] { return OnTheRigWithADataFile() && start(1e-5); })
                  .UntilTheSeriesEnds("the sine at 10 us recorded")
                  .Then("checked, and a sine at 20 us",
                        [&] {
                          CheckTheElements(1e-5);
                          return start(2e-5);
                        })
                  .UntilTheSeriesEnds("the sine at 20 us recorded")
                  .Then("checked", [&] {
                    CheckTheElements(2e-5);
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

// The lock-in's own results of a series as the client read them from the export: the number of
// values of CM, GM and GS, and the cell's Cm (pF), Rm and Rs (MOhm) from their means.
struct Elements {
  int counts[3] = {0, 0, 0};
  double cm = NAN, rm = NAN, rs = NAN;
};

// Each series' Cm within 0.2 % of the model cell's, Rm and Rs within 0.5 %, each from the 47
// values of its trace (the 50 cycles of the sine less the three skipped).
void CheckTheClientsElements(const qm::test::SimulatedRig& rig, const std::string& results,
                             const std::string& said) {
  std::map<std::string, Elements> found;
  std::ifstream in(results);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name, cm, rm, rs;  // "nan" for a trace without a value
    Elements e;
    if (words >> name >> e.counts[0] >> e.counts[1] >> e.counts[2] >> cm >> rm >> rs) {
      e.cm = std::stod(cm);
      e.rm = std::stod(rm);
      e.rs = std::stod(rs);
      found[name] = e;
    }
  }
  const pf::ModelCellParams cell;
  for (const char* sequence : {"Test", "L20"}) {
    SCOPED_TRACE(sequence);
    ASSERT_EQ(found.count(sequence), 1u) << said;
    const Elements& e = found.at(sequence);
    std::printf("  %s, %s: Cm %.4f pF (%+.3f %%), Rm %.3f MOhm (%+.3f %%), Rs %.4f MOhm "
                "(%+.3f %%)\n",
                rig.item, sequence, e.cm, (e.cm * 1e-12 / cell.MembraneFarads - 1) * 100, e.rm,
                (e.rm * 1e6 / cell.MembraneOhms - 1) * 100, e.rs,
                (e.rs * 1e6 / cell.SeriesOhms - 1) * 100);
    for (int count : e.counts) EXPECT_EQ(count, 47);
    EXPECT_NEAR(e.cm * 1e-12 / cell.MembraneFarads, 1, 0.002);
    EXPECT_NEAR(e.rm * 1e6 / cell.MembraneOhms, 1, 0.005);
    EXPECT_NEAR(e.rs * 1e6 / cell.SeriesOhms, 1, 0.005);
  }
}

// The lock-in switched on in its mode "Sine + DC" by the configuration file, as a start reads it:
// the lock-in's own CM, GM and GS of the model cell, recorded at 10 us and at 20 us, exported
// through the batch channel and read by numpy, give Cm within 0.2 % of the cell's 30 pF and
// Rm and Rs within 0.5 % of the model's. The first start in the empty folder stores the
// configuration the second start reads after the edit.
TEST_P(LockInOnTheSimulatedRigsTest, TheLockInsOwnCmGmGsAreTheModelCells) {
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              ProgramScript first;
              first.ThroughNewDataFile(rig.item).Then("quit, saving the configuration", [&] {
                if (!ProgramScript::DataFileOpen()) return false;
                pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
                pf::RequestQuit();
                return true;
              });
              ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
            }),
            0);
  // The configuration file edited as a lab's set-up edits it: the lock-in switched on, in its
  // mode "Sine + DC" (1), which this program's lock-in window does not offer.
  qm::test::labday::SetConfigurationKeys(home + "/Quellmar.set",
                                         {{"LockInOn", "TRUE"}, {"LockIn_LMode", "1"}});
  if (HasFailure()) return;

  ASSERT_EQ(InChild([&] {
              pf::ResetResponder();
              pf::SetScriptedResponses(true);
              qm::test::BatchClientSteps client(home, "lockin");
              ProgramScript second;
              second
                  .Then("a new data file",
                        [] {
                          if (!Dialog_FileDialog.Shown) return false;
                          return ProgramScript::Click(
                              &Dialog_FileDialog,
                              ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
                        })
                  .Then("the lock-in sequences, and a client on the batch channel",
                        [&] {
                          if (!OnTheRigWithADataFile()) return false;
                          // The start kept the lock-in as the file has it.
                          EXPECT_TRUE(Settings_Setup.LockInOn);
                          EXPECT_EQ(LockInPtr_LockInCalc->LockIn_LMode, 1);
                          // "Test" at 10 us, a copy of it named "L20" at 20 us.
                          void* root = PgfPoolRoot_PgfBase;
                          auto* test = static_cast<StimulationRecord*>(Get_Tree(root, 1));
                          EXPECT_TRUE(test != nullptr &&
                                      Copy_Tree(PgfPoolTree_PgfBase, test, root, 2));
                          auto* l20 = static_cast<StimulationRecord*>(Get_Tree(root, 2));
                          if (test == nullptr || l20 == nullptr) return true;
                          std::snprintf(l20->EntryName, sizeof l20->EntryName, "L20");
                          LockInSequence(test, 1e-5, {CM, GM, GS});
                          LockInSequence(l20, 2e-5, {CM, GM, GS});
                          if (::testing::Test::HasFatalFailure()) return true;
                          InitSeqMenu_PgfBase(GetCurrentSequence_PgfDialog(), true);
                          qm::ControlWindow.updateSequencePool();
                          // The client exports beside the data file.
                          client.Start(std::string(QM_SOURCE_DIR) + "/tests/e2e/lockin_client.py");
                          return true;
                        });
              client.ThenChecked(second, [&](const std::string& said) {
                CheckTheClientsElements(rig, client.results(), said);
              });
              client.Run(second, home);
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Rigs, LockInOnTheSimulatedRigsTest, qm::test::TarvixAndItc18(),
                         qm::test::RigItem);

}  // namespace
