// The simulated probe's current: closed forms of the filtered step, the C-slow compensation
// that cancels a cell's transient, and ringing only from the configured Rs fraction on.
#include "SimProbe.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using qm::platform::SimCompensation;
using qm::platform::SimPatch;
using qm::platform::SimProbe;
using qm::platform::SimProbeParams;

constexpr int64_t kUs = 1000;

SimProbeParams Cell(SimPatch patch) {
  SimProbeParams p;
  p.Cell.SeriesOhms = 10e6;
  p.Cell.MembraneOhms = 500e6;
  p.Cell.MembraneFarads = 30e-12;
  p.Patch = patch;
  p.PipetteFarads = 0;
  return p;
}

TEST(SimProbeTest, AFilteredStepRisesWithTheFiltersTimeConstant) {
  SimProbe probe;
  SimCompensation comp;
  comp.FilterTau = 16e-6;
  probe.Reset(Cell(SimPatch::Bath), comp, 0.0, 0);
  probe.SetPipette(0.01, 100 * kUs);
  EXPECT_DOUBLE_EQ(probe.Current(100 * kUs), 0.0) << "the output is continuous";
  for (int64_t t : {5, 16, 40, 200}) {
    const double expected = 0.01 / 10e6 * (1 - std::exp(-double(t) * 1e-6 / 16e-6));
    EXPECT_NEAR(probe.Current((100 + t) * kUs), expected, 1e-15) << t;
  }
  // Unfiltered the step shows at once.
  probe.SetCompensation(SimCompensation{}, 400 * kUs);
  probe.SetPipette(0.02, 400 * kUs);
  EXPECT_NEAR(probe.Current(400 * kUs), 0.02 / 10e6, 1e-15);
}

TEST(SimProbeTest, AMatchingCSlowCancelsTheCellsTransient) {
  const SimProbeParams p = Cell(SimPatch::WholeCell);
  const double rs = 10e6, rm = 500e6;
  const double tau = 30e-12 * rs * rm / (rs + rm);
  SimCompensation comp;
  comp.GSeries = 1 / rs - 1 / (rs + rm);
  comp.CSlow = tau * comp.GSeries;
  SimProbe probe;
  probe.Reset(p, comp, 0.0, 0);
  probe.SetPipette(0.01, 10 * kUs);
  for (int64_t t : {10, 11, 50, 400, 2000})
    EXPECT_NEAR(probe.Current(t * kUs), 0.01 / (rs + rm), 1e-16) << t;

  // Without it the transient starts at the step over the series resistance.
  probe.Reset(p, SimCompensation{}, 0.0, 0);
  probe.SetPipette(0.01, 10 * kUs);
  EXPECT_NEAR(probe.Current(10 * kUs), 0.01 / rs, 1e-16);
  // G-leak takes its share of the resting current away at once.
  comp = SimCompensation{};
  comp.GLeak = 1 / (rs + rm);
  probe.SetCompensation(comp, 100'000 * kUs);
  EXPECT_NEAR(probe.Current(100'000 * kUs), 0.0, 1e-15);
}

TEST(SimProbeTest, TheRsCompensationRingsFromItsOnset) {
  SimProbeParams p = Cell(SimPatch::WholeCell);
  p.RsRingOnset = 0.3;
  for (double fraction : {0.29, 0.3}) {
    SimCompensation comp;
    comp.RsFraction = fraction;
    comp.FilterTau = 16e-6;
    SimProbe probe;
    probe.Reset(p, comp, 0.0, 0);
    probe.SetPipette(0.01, 0);
    double least = 1;
    for (int64_t t = 0; t < 300; t += 5) least = std::min(least, probe.Current(t * kUs));
    if (fraction < 0.3)
      EXPECT_GE(least, 0.0);
    else
      EXPECT_LT(least, -0.2 * 0.01 / 10e6) << "an undershoot below the resting current";
  }
}

}  // namespace
