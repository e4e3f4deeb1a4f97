#pragma once
// The model cell a simulated board's outputs drive: a series (pipette) resistance into a
// membrane of a resistance and a capacitance in parallel, clamped by the command a DA channel
// gives. It is read back like an amplifier's monitors: the current monitor shows the current
// through the series resistance, the voltage monitor the command potential, both scaled to
// volts at an AD input. Noise comes from a seeded generator so runs repeat exactly.
#include <cstdint>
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

class ModelCell {
 public:
  void Configure(const ModelCellParams& p);
  const ModelCellParams& Params() const { return p_; }
  // Back to rest: no command, membrane discharged, at time tNs.
  void Reset(int64_t tNs);
  // A new DA value (volts at the DA output) from time tNs on.
  void SetCommand(double daVolts, int64_t tNs);
  // Current-monitor volts at tNs, without noise.
  double CurrentMonitor(int64_t tNs);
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
