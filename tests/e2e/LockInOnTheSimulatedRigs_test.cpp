// The lock-in on the simulated rigs, end to end: the real program on the default rig's Tarvix
// unit and on the simulated ITC-18, each with the model cell behind it, a lock-in sine of 1 kHz
// recorded from the control window at 10 us and at 20 us with the lock-in switched on as the
// configuration switches it on, its real and imaginary admittance and the current at the
// holding potential read back from the data file by numpy, and the cell's elements worked out
// from them as the README's lab day does it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "CheckStim.h"
#include "DataTreeRecords.h"
#include "ControlDialog.h"
#include "Events.h"
#include "ExportReaders.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "ModelCell.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

constexpr double kHolding = -0.4;   // volts at the DA output (-40 mV at the cell)
constexpr double kAmplitude = 0.1;  // volts at the DA output
constexpr double kCycle = 1e-3;
enum Kind : int16_t { RealY = 4, ImagY = 5 };

struct Rig {
  const char* item;  // the start dialog's radio button
  BoardType kind;
};

void PrintTo(const Rig& r, std::ostream* os) { *os << r.item; }

class LockInOnTheSimulatedRigsTest : public ::testing::TestWithParam<Rig> {};

StimChannelRecord* ChannelOf(void* s, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(s, i));
}
StimSegmentRecord* SegmentOf(void* c, int32_t k) {
  return static_cast<StimSegmentRecord*>(Get_Tree(c, k));
}

// The lock-in switched on, and the default sequence "Test" made, as in the editors, a lock-in
// sequence: DA-0 / AD-0 at the holding potential for 10 ms, a sine of 1 kHz around it for 50 ms
// (its first three cycles skipped), then 10 ms at the holding potential again; the lock-in's
// real and imaginary admittance stored.
void LockInSequence(double interval) {
  if (!Settings_Setup.LockInOn) {
    Settings_Setup.LockInOn = true;
    ASSERT_TRUE(Initialize_LockIn(true));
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
  s->LockInOn = true;
  StimChannelRecord* c = ChannelOf(s, 1);
  ASSERT_EQ(Entries_Tree(c), 3);
  c->LeakOn = false;
  c->DacChannel = 0;
  c->AdcChannel = 0;
  const double durations[3] = {0.01, 0.05, 0.01};
  for (int32_t k = 1; k <= 3; ++k) {
    StimSegmentRecord* g = SegmentOf(c, k);
    g->Class = k == 2 ? SegmentClass::Sine : SegmentClass::Constant;
    g->Storage = SegmentStorage::Stored;
    g->Duration = durations[k - 1];
    g->Voltage = kHolding;
  }
  c->StimToDacID |= LockInBit_Stim;
  c->SineMode = 2;
  c->SineCycle = kCycle;
  c->SineAmplitude = kAmplitude;
  c->UseForLockIn = true;
  c->LockInSkip = 3;
  c->LockInAverage = 1;
  c->LockInVRev = 0;
  for (int16_t kind : {RealY, ImagY}) {
    auto* r = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
    FillDefaultChannel_PgfPool(r);
    for (int32_t k = 1; k <= Entries_Tree(c); ++k)
      *static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, r)) = *SegmentOf(c, k);
    r->DacMode = 0;
    r->AdcMode = 4;
    r->AdcChannel = kind;
    r->LinkChannel = 1;
    r->Write = true;
    r->LeakOn = false;
    GetStimDefaults_LockIn(s, r);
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

// The values of a stored trace, read by numpy.
std::vector<double> Stored(const std::string& file, const TraceRecord& t) {
  std::string out;
  const std::string reader = qm::test::Python() + " " +
                             qm::test::Quoted(std::string(QM_SOURCE_DIR) +
                                              "/tests/tools/stored_ratio.py");
  EXPECT_EQ(qm::test::RunCapture(reader + " values " + qm::test::Quoted(file) + " " + Spec(t), out),
            0)
      << out;
  std::istringstream in(out);
  std::vector<double> values;
  for (std::string line; std::getline(in, line);) values.push_back(std::stod(line));
  return values;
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
  const std::complex<double> y(MeanOfNumbers(Stored(file, *real), 0, n),
                               MeanOfNumbers(Stored(file, *imag), 0, n));
  EXPECT_EQ(n, 47u);  // the 50 cycles of the sine less the three skipped
  // The last 5 ms, 17 time constants after the sine.
  const std::vector<double> amps = Stored(file, *current);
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
  if (!qm::test::HavePythonModule("numpy")) GTEST_SKIP() << "python3 with numpy is not installed";
  const Rig rig = GetParam();
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};  // as the program sets it
  const std::string home = dir.file("Program");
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
                        [&] {
                          if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown)
                            return false;
                          EXPECT_EQ(GetBoardType_ITC(), rig.kind);
                          EXPECT_TRUE(BoardIsSimulated_ITC());
                          return start(1e-5);
                        })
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

INSTANTIATE_TEST_SUITE_P(Rigs, LockInOnTheSimulatedRigsTest,
                         ::testing::Values(Rig{"Tarvix", Tarvix_ITCBase},
                                           Rig{"ITC18", ITC18_ITCBase}),
                         [](const ::testing::TestParamInfo<Rig>& i) {
                           return std::string(i.param.item);
                         });

}  // namespace
