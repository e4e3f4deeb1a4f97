// A new user's rig out of the box: the first start in an empty folder on the simulated rig,
// each board kind chosen in the start dialog, a voltage step recorded on the model cell with
// the default sequence. The stored current is in amperes, as the model cell draws it: the AD
// inputs that carry its current monitor are scaled by the monitor's gain in the configuration
// the first start makes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Buffer.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "Events.h"
#include "ITCBase.h"
#include "ModelCell.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

constexpr double kStep = 0.5;  // volts at the DA output: 50 mV at the cell
constexpr double kInterval = 20e-6;
constexpr double kSegment = 0.02;

struct Board {
  const char* item;  // the start dialog's radio button
  int32_t kind;      // the interface kind it sets
};

class DefaultRigUnitsTest : public ::testing::TestWithParam<Board> {};

// The default sequence "Test" as a single step from 0 V, as the editor would make it.
void OneStep() {
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  ASSERT_NE(s, nullptr);
  s->NumberSweeps = 1;
  s->SampleInterval = kInterval;
  s->NumberLeaks = 0;
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  c->LeakOn = false;
  for (int k = 1; k <= 3; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
    g->Duration = kSegment;
    g->Voltage = k == 2 ? kStep : 0.0;
  }
  ComputeChannelIsFixed_CheckStim(s, c);
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
}

// The stored current trace: its unit, and during the step its level against the model cell's
// closed form in amperes (the mean over the step's last quarter, where the transient is gone).
void CheckTheCurrent(const pf::ModelCellParams& cell = pf::ModelCellParams{}) {
  TreeHandle& t = *State_StimBase.CurrTree;
  void* series = Get_Tree(Get_Tree(t.DataRoot, 1), 1);
  ASSERT_NE(series, nullptr);
  void* sweep = Get_Tree(series, 1);
  ASSERT_NE(sweep, nullptr);
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  ASSERT_NE(trace, nullptr);
  EXPECT_STREQ(trace->YUnit, "A");
  BufferHandle heap = Create_Buffer("RigUnits", 2);
  trace->DataBuffer = nullptr;
  ASSERT_TRUE(LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false));
  const auto* v = static_cast<const float*>(trace->DataBuffer);
  const double volts = kStep * cell.CommandGain;
  const int32_t stepAt = int32_t(std::lround(kSegment / kInterval));
  double level = 0;
  const int32_t from = stepAt + 3 * stepAt / 4, to = 2 * stepAt - 2;
  ASSERT_LE(to, trace->LoadedPoints);
  for (int32_t i = from; i < to; ++i) level += v[i];
  level /= to - from;
  const double closed = pf::ModelCell::StepCurrent(cell, volts, (to - stepAt) * kInterval);
  EXPECT_NEAR(level, closed, 0.01 * closed) << "closed form " << closed << " A";
  // The capacitive transient right after the step reaches its closed form's peak, not volts.
  double peak = 0;
  for (int32_t i = stepAt; i < stepAt + 10; ++i) peak = std::max(peak, double(v[i]));
  const double first = pf::ModelCell::StepCurrent(cell, volts, 0);
  EXPECT_GT(peak, 0.1 * first);
  EXPECT_LT(peak, 1.01 * first);
  DeallocateTrace_DataFile(trace);
  Delete_Buffer(heap);
}

// A first start on the board through a new data file: one step recorded from the control
// window, then the current input's scale, the I/O window's current gain (the monitor's that the
// scale implies) and the stored current against the cell's closed form.
void RecordAStepAndCheck(const Board& board, double monitorGain, const pf::ModelCellParams& cell) {
  qm::test::TempDir dir;
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              bool checked = false;
              ProgramScript first;
              first.ThroughNewDataFile(board.item)
                  .Then("the step recorded from the control window",
                        [&] {
                          if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown)
                            return false;
                          OneStep();
                          return ProgramScript::Click(
                              &Dialog_ControlDialog,
                              ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
                        })
                  .UntilTheSeriesEnds("the series ended")
                  .Then("the current checked", [&] {
                    EXPECT_EQ(Settings_Setup.ADBoard, board.kind);
                    // The scale is the configuration's, as a user would have entered it.
                    EXPECT_DOUBLE_EQ(Settings_Setup.AdcTheo[0].EnteredValue, monitorGain);
                    EXPECT_DOUBLE_EQ(Settings_Setup.IGain.Value, monitorGain);
                    CheckTheCurrent(cell);
                    checked = true;
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
                    pf::RequestQuit();
                    return true;
                  });
              ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
              EXPECT_TRUE(checked);
            }),
            0);
}

TEST_P(DefaultRigUnitsTest, AStepOfTheModelCellIsStoredInAmperes) {
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};  // as the program sets it
  RecordAStepAndCheck(GetParam(), 1e-9, pf::ModelCellParams{});
}

INSTANTIATE_TEST_SUITE_P(Boards, DefaultRigUnitsTest,
                         ::testing::Values(Board{"ITC16", 0}, Board{"ITC18", 1},
                                           Board{"ITC1600", 2}, Board{"Tarvix", 3}),
                         [](const ::testing::TestParamInfo<Board>& i) {
                           return std::string(i.param.item);
                         });

// The electrochemical cell of the simulated rigs ("randles": 100 ohm, 1 kohm parallel to
// 10 uF, read at 10 V/mA) behind each board: the first start scales the current input by that
// monitor's gain, so the step's current is stored in amperes as the cell draws it.
struct RandlesRig {
  Board board;
  const char* words;  // QUELLMAR_SIM
};

class RandlesRigUnitsTest : public ::testing::TestWithParam<RandlesRig> {};

TEST_P(RandlesRigUnitsTest, AStepOfTheRandlesCellIsStoredInAmperes) {
  const RandlesRig rig = GetParam();
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", rig.words};
  pf::ModelCellParams randles;
  randles.SeriesOhms = 100;
  randles.MembraneOhms = 1000;
  randles.MembraneFarads = 10e-6;
  randles.CurrentGain = 1e4;
  RecordAStepAndCheck(rig.board, 1e-4, randles);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, RandlesRigUnitsTest,
    ::testing::Values(RandlesRig{{"ITC16", 0}, "tarvix cell randles"},
                      RandlesRig{{"ITC18", 1}, "tarvix cell randles"},
                      RandlesRig{{"ITC18", 1}, "randles"},
                      RandlesRig{{"ITC1600", 2}, "tarvix cell randles"},
                      RandlesRig{{"Tarvix", 3}, "tarvix cell randles"}),
    [](const ::testing::TestParamInfo<RandlesRig>& i) {
      return std::string(i.param.board.item) + (std::string(i.param.words) == "randles" ? "_alone" : "");
    });

}  // namespace
