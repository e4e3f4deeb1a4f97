#pragma once
// The model cell a simulated board's outputs drive: a series (pipette) resistance into a
// membrane of a resistance and a capacitance in parallel, clamped by the command a DA channel
// gives. It is read back like an amplifier's monitors: the current monitor shows the current
// through the series resistance, the voltage monitor the command potential, both scaled to
// volts at an AD input. Noise comes from a seeded generator so runs repeat exactly.
//
// With MembraneFarads 0 the cell is the plain resistor SeriesOhms + MembraneOhms.
//
// A current reading is the cell's current over the sample it belongs to, as an ideal interface
// measures it: the mean current over the time the DA value it reads is held (a board tells the
// hold with the command), or over the sample's own span where no hold is known. The current at
// the instant a DA value is set would catch the charging spike of that step: a level error of
// a sample interval over twice the membrane's time constant (1.7 % at 10 us for the default
// cell), which every admittance measured on a simulated board would carry.
#include <cstdint>
#include <string>
#include <vector>

namespace qm::platform {

struct ModelCellParams {
  double SeriesOhms = 10e6;
  double MembraneOhms = 500e6;
  double MembraneFarads = 30e-12;
  double CommandGain = 0.1;   // volts at the cell per volt at the DA output
  double CurrentGain = 1e9;   // monitor volts per ampere (1 mV/pA)
  double VoltageGain = 10.0;  // monitor volts per volt of command potential
  double NoiseAmps = 0.2e-12; // RMS noise on the current, 0 for none
};

// A QUELLMAR_SIM word (in lower case) that sets the model cell applied to it: "quiet" (no noise),
// "randles" (the electrochemical cell: 100 ohm, 1 kohm parallel to 10 uF, read at 10 V/mA) and
// the elements "rs=", "rp=", "cp=" with values as 10meg, 500meg, 30p. FALSE for any other word
// and for an element whose value is none; the cell is then unchanged.
bool ApplySimCellWord(const std::string& word, ModelCellParams& cell);

class ModelCell {
 public:
  void Configure(const ModelCellParams& p);
  const ModelCellParams& Params() const { return p_; }
  // Back to rest: no command, membrane discharged, at time tNs.
  void Reset(int64_t tNs);
  // A new DA value (volts at the DA output) from time tNs on, held for holdNs (0: unknown).
  void SetCommand(double daVolts, int64_t tNs, int64_t holdNs = 0);
  // Current-monitor volts of a sample converted at tNs, without noise: the mean current over
  // the hold of the present DA value when tNs lies within it; else the mean over the spanNs
  // from tNs on with the present command held (a sample of an input whose DA value is not
  // being played), or with spanNs 0 the current at tNs (a single reading).
  double CurrentMonitor(int64_t tNs, int64_t spanNs = 0);
  // tNs lies within the hold of the present DA value that SetCommand was told.
  bool WithinHold(int64_t tNs) const { return tNs >= meanFrom_ && tNs < meanUntil_; }
  double VoltageMonitor() const { return command_ * p_.VoltageGain; }
  double MembranePotential(int64_t tNs);
  // Membrane time constant with the series resistance, seconds.
  double Tau() const { return tau_; }
  // Closed form of the current (amperes) t seconds after a command step from rest to
  // `stepVolts` at the cell.
  static double StepCurrent(const ModelCellParams& p, double stepVolts, double t);

 private:
  void AdvanceTo(int64_t tNs);

  ModelCellParams p_;
  double tau_ = 0;
  double steadyFactor_ = 0;  // membrane potential at rest per volt of command
  double command_ = 0;       // volts at the cell
  double vm_ = 0;
  int64_t lastNs_ = 0;
  int64_t cachedDelta_ = -1;
  double cachedDecay_ = 1;
  // The mean current over the hold of the present DA value, from meanFrom_ up to meanUntil_.
  double meanAmps_ = 0;
  int64_t meanFrom_ = 0;
  int64_t meanUntil_ = 0;
  int64_t cachedHold_ = -1;
  double cachedHoldFactor_ = 0;  // tau / hold * (1 - exp(-hold / tau))
  int64_t cachedSpan_ = -1;
  double cachedSpanFactor_ = 0;  // the same for the span of a sample outside a hold
};

// Seeded Gaussian noise: a table of normal deviates drawn once from the seed and indexed by a
// fast generator, cheap enough for every sample of a 200 kHz run.
class SimNoise {
 public:
  explicit SimNoise(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  double Next() {  // unit variance
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return table_[(state_ * 0x2545F4914F6CDD1DULL) >> (64 - kBits)];
  }

 private:
  static constexpr int kBits = 14;
  std::vector<double> table_;
  uint64_t state_ = 1;
};

}  // namespace qm::platform
