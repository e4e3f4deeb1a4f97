#pragma once
// The model cell's current after a step of its command, worked out from its elements alone:
// a series resistance into a membrane resistance parallel to a capacitance, at rest before the
// step. A simulated board returns for each sample the cell's current over that sample, the
// mean of this closed form over the time the sample's DA value is held.
#include <cmath>

#include "ModelCell.h"

namespace qm::test {

// Amperes t seconds after a step from rest to `volts` at the cell.
inline double CellStepCurrent(const qm::platform::ModelCellParams& p, double volts, double t) {
  const double rs = p.SeriesOhms, rm = p.MembraneOhms;
  const double tau = p.MembraneFarads * rs * rm / (rs + rm);
  const double steady = volts / (rs + rm);
  return steady + (volts / rs - steady) * std::exp(-t / tau);
}

// The mean of that current over [t, t + h): what a sample held from t for h reads.
inline double CellStepMeanCurrent(const qm::platform::ModelCellParams& p, double volts, double t,
                                  double h) {
  const double rs = p.SeriesOhms, rm = p.MembraneOhms;
  const double tau = p.MembraneFarads * rs * rm / (rs + rm);
  const double steady = volts / (rs + rm);
  if (!(tau > 0)) return volts / (rs + rm);
  return steady + (volts / rs - steady) * std::exp(-t / tau) * tau / h * -std::expm1(-h / tau);
}

}  // namespace qm::test
