#pragma once
// The current a simulated amplifier's probe measures: the pipette and whatever it touches (the
// bath, a sealed patch, a broken-in cell), less the currents the board's compensations inject,
// through the first-order filter of the current monitor. Every part is an exponential (or a
// damped oscillation) that starts at a step of the pipette potential, so the filtered sum is
// advanced exactly from one reading to the next.
//
// At a step dV of the pipette potential:
//   the pipette capacitance Cp charges through the probe's time constant, less C-fast 1:
//     (Cp - CFast1) dV / tauP exp(-t / tauP)
//   C-fast 2 injects -CFast2 dV / tau2 exp(-t / tau2)
//   the cell (Rs into Rm || Cm) takes dV / (Rs + Rm) at rest and dV / Rs at once; C-slow
//   injects -dV GSeries exp(-t GSeries / CSlow), which cancels the cell's transient when
//   GSeries is 1 / Rs and CSlow / GSeries the cell's time constant
//   G-leak takes GLeak dV away from the resting current
//   an Rs compensation at or beyond its onset of ringing adds a damped oscillation.
#include <complex>
#include <cstdint>
#include <vector>

#include "ModelCell.h"

namespace qm::platform {

// What the pipette touches.
enum class SimPatch : uint8_t {
  WholeCell,  // the membrane is broken: series resistance into the cell
  Sealed,     // a gigaseal, membrane not broken
  Bath,       // an open pipette in the bath: its resistance is the series resistance
};

struct SimProbeParams {
  ModelCellParams Cell;          // series resistance, membrane resistance and capacitance
  SimPatch Patch = SimPatch::WholeCell;
  double SealOhms = 5e9;
  double PipetteFarads = 4e-12;
  double ProbeTauSeconds = 5e-6;
  double RsRingOnset = 2.0;      // realised Rs fraction from which the compensation rings
  // A second, slower compartment of the cell (0: none), charged from the pipette through
  // its own resistance: dV / R2 exp(-t / (R2 C2)) at a step.
  double SecondOhms = 0;
  double SecondFarads = 0;
};

// What the registers set, in physical units.
struct SimCompensation {
  double CFast1 = 0;      // F
  double CFast2 = 0;      // F
  double CFastTau = 0;    // s, of C-fast 2
  double CSlow = 0;       // F, 0 while C-slow compensation is off
  double GSeries = 0;     // S
  double GLeak = 0;       // S
  double RsFraction = 0;  // 0 while Rs compensation is off
  double FilterTau = 0;   // s, of the current monitor's filter; 0 unfiltered
};

class SimProbe {
 public:
  // At rest with the pipette at `volts` from tNs on: no transient.
  void Reset(const SimProbeParams& p, const SimCompensation& comp, double volts, int64_t tNs);
  void SetPipette(double volts, int64_t tNs);
  void SetCompensation(const SimCompensation& comp, int64_t tNs);
  // Amperes into the pipette less the compensations, filtered.
  double Current(int64_t tNs);
  const SimProbeParams& Params() const { return p_; }
  const SimCompensation& Compensation() const { return comp_; }

 private:
  struct Term {
    std::complex<double> Rate;   // 1/s
    std::complex<double> Value;  // A, now
    std::complex<double> Gain;   // filtered share of the value
    int64_t CachedDelta = -1;
    std::complex<double> CachedDecay = 1;
  };
  void AdvanceTo(int64_t tNs);
  void Add(std::complex<double> rate, double amps);
  std::complex<double> GainOf(std::complex<double> rate) const;
  double RestingConductance() const;

  SimProbeParams p_;
  SimCompensation comp_;
  std::vector<Term> terms_;
  std::complex<double> free_ = 0;  // the filter's own decay
  double volts_ = 0;
  int64_t lastNs_ = 0;
};

}  // namespace qm::platform
