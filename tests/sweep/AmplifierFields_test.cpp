// The amplifier and environment values a series is recorded with, as its traces and sweeps
// store them: random values for each of several series, checked after the file is closed and
// opened again.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "DataFileSetup.h"
#include "IOControls.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "Tree.h"

namespace {

// Records five short series one after another, each under its own set of drawn values, and
// compares them with what the reopened file gives back. The settings and the first DAC's present
// value are filled before each run, and the rig then plays the sequence. `recorded` grows in the
// order of the runs, so its entry k belongs to the k-th series of the tree.
class AmplifierFieldsTest : public qm::test::SweepSeriesTest {};

struct Values {
  double Holding, CSlow, RsValue, Seal, Pipette, Cell, GLeak, Temperature;
};

void Typed(ParamDescriptor& p, double v) {
  p.Source = 16;
  p.Value = p.EnteredValue = v;
}

TEST_F(AmplifierFieldsTest, EverySeriesStoresTheValuesItWasRecordedWith) {
  const uint32_t seed = 20261216;
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  OpenBoard();
  OpenFile();
  std::vector<Values> recorded;
  for (int k = 0; k < 5; ++k) {
    // The braces evaluate left to right, so the order of the fields fixes which draw each one
    // gets. Rounding comes before scaling: a draw of 0.25 gives a holding of -62.5, rounded to -63
    // and stored as -0.063.
    Values v{std::round(-100 + 150 * u(g)) * 1e-3, std::round(1 + 99 * u(g)) * 1e-12,
             std::round(1 + 49 * u(g)) * 1e6,      std::round(1 + 9 * u(g)) * 1e9,
             std::round(1 + 9 * u(g)) * 1e6,       std::round(-90 + 90 * u(g)) * 1e-3,
             std::round(u(g) * 100) * 1e-10,       std::round(18 + 20 * u(g))};
    SettingsRecord& s = Settings_Setup;
    Typed(s.CSlow, v.CSlow);
    Typed(s.RsValue, v.RsValue);
    Typed(s.SealResistance, v.Seal);
    Typed(s.PipetteResistance, v.Pipette);
    Typed(s.CellPotential, v.Cell);
    Typed(s.GLeak, v.GLeak);
    Typed(s.Temperature, v.Temperature);
    char name[16];
    std::snprintf(name, sizeof name, "S%d", k);
    StimulationRecord* st = Sequence(name, 1e-4, {0.002, 0.002}, {0.0, 0.02});
    st->NumberSweeps = 2;
    IO_Digitizer.Dac[0].PresentValue = v.Holding; // the holding the I/O controls put out
    Refresh(st);
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(st);
    ASSERT_FALSE(r.setupFailed);
    ASSERT_FALSE(r.stepFailed);
    recorded.push_back(v);
  }
  // The records are fetched only after the reopening, so the checks read the file's values and not
  // those left from the run.
  qm::test::Reopened();
  const std::vector<void*> series = qm::test::AllSeries(State_StimBase.CurrTree->DataRoot);
  // Equal counts keep `recorded[k]` in range below.
  ASSERT_EQ(series.size(), recorded.size());
  for (size_t k = 0; k < series.size(); ++k) {
    const Values& v = recorded[k];
    SCOPED_TRACE("seed " + std::to_string(seed) + " series " + std::to_string(k + 1));
    ASSERT_EQ(Entries_Tree(series[k]), 2);
    for (int32_t w = 1; w <= 2; ++w) {
      auto* sweep = static_cast<SweepRecord*>(Get_Tree(series[k], w));
      EXPECT_DOUBLE_EQ(sweep->Temperature, v.Temperature);
      // The tolerance of 1e-9 is far below the 1e-3 step between drawn holdings, so another
      // series' holding would show.
      EXPECT_NEAR(sweep->SwHolding[0], v.Holding, 1e-9);
      ASSERT_GE(Entries_Tree(sweep), 1);
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
      EXPECT_NEAR(t->Holding, v.Holding, 1e-9);
      EXPECT_DOUBLE_EQ(t->CSlow, v.CSlow);
      EXPECT_DOUBLE_EQ(t->RsValue, v.RsValue);
      EXPECT_DOUBLE_EQ(t->SealResistance, v.Seal);
      EXPECT_DOUBLE_EQ(t->PipetteResistance, v.Pipette);
      EXPECT_DOUBLE_EQ(t->CellPotential, v.Cell);
      EXPECT_DOUBLE_EQ(t->GLeak, v.GLeak);
    }
  }
}

} // namespace
