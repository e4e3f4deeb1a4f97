#include "ModelCell.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace qm::platform {

namespace {

// A value of a cell word: a number with an optional scale in the way circuit simulators write
// it (case is gone by now, so mega is "meg"): f p n u m k meg g. FALSE for anything else or a
// value below 0.
bool CellValue(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double x = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(x) || x < 0) return false;
  const std::string suffix(end);
  static const std::pair<const char*, double> kScales[] = {
      {"", 1}, {"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"m", 1e-3},
      {"k", 1e3}, {"meg", 1e6}, {"g", 1e9}};
  for (const auto& [name, scale] : kScales)
    if (suffix == name) {
      value = x * scale;
      return true;
    }
  return false;
}

}  // namespace

bool ApplySimCellWord(const std::string& w, ModelCellParams& cell) {
  if (w == "quiet") {
    cell.NoiseAmps = 0;
    return true;
  }
  if (w == "randles") {
    // An electrochemical cell: solution resistance, charge transfer resistance parallel to
    // the double layer, read through a current monitor of 10 V/mA.
    cell.SeriesOhms = 100;
    cell.MembraneOhms = 1000;
    cell.MembraneFarads = 10e-6;
    cell.CurrentGain = 1e4;
    return true;
  }
  if (w.rfind("rs=", 0) == 0 || w.rfind("rp=", 0) == 0 || w.rfind("cp=", 0) == 0) {
    double v = 0;
    if (!CellValue(w.substr(3), v)) return false;
    if (w[1] == 's') cell.SeriesOhms = v;
    else if (w[0] == 'r') cell.MembraneOhms = v;
    else cell.MembraneFarads = v;
    return true;
  }
  return false;
}

void ModelCell::Configure(const ModelCellParams& p) {
  p_ = p;
  const double rs = p_.SeriesOhms > 0 ? p_.SeriesOhms : 1.0;
  const double rm = p_.MembraneOhms > 0 ? p_.MembraneOhms : 1.0;
  p_.SeriesOhms = rs;
  p_.MembraneOhms = rm;
  tau_ = p_.MembraneFarads * rs * rm / (rs + rm);
  steadyFactor_ = rm / (rs + rm);
  cachedDelta_ = -1;
  cachedHold_ = -1;
  cachedSpan_ = -1;
  meanUntil_ = meanFrom_;
}

void ModelCell::Reset(int64_t tNs) {
  command_ = 0;
  vm_ = 0;
  lastNs_ = tNs;
  meanFrom_ = meanUntil_ = tNs;
}

void ModelCell::AdvanceTo(int64_t tNs) {
  const int64_t d = tNs - lastNs_;
  if (d <= 0) return;  // never integrate backwards
  lastNs_ = tNs;
  if (tau_ <= 0) {
    vm_ = command_ * steadyFactor_;
    return;
  }
  if (d != cachedDelta_) {
    cachedDelta_ = d;
    cachedDecay_ = std::exp(-static_cast<double>(d) * 1e-9 / tau_);
  }
  // Exact for a command held constant over the interval.
  const double vinf = command_ * steadyFactor_;
  vm_ = vinf + (vm_ - vinf) * cachedDecay_;
}

namespace {
// The mean of exp(-t / tau) over a time h from t = 0: tau / h * (1 - exp(-h / tau)).
double MeanDecay(double tau, int64_t hNs) {
  const double h = static_cast<double>(hNs) * 1e-9;
  return tau > 0 ? tau / h * -std::expm1(-h / tau) : 0.0;
}
}  // namespace

void ModelCell::SetCommand(double daVolts, int64_t tNs, int64_t holdNs) {
  AdvanceTo(tNs);
  command_ = daVolts * p_.CommandGain;
  meanFrom_ = meanUntil_ = tNs;
  if (holdNs <= 0) return;
  // The membrane relaxes towards vinf with tau while the command is held: the current's mean
  // over the hold is its value at vinf plus the decaying part averaged.
  const double vinf = command_ * steadyFactor_;
  if (holdNs != cachedHold_) {
    cachedHold_ = holdNs;
    cachedHoldFactor_ = MeanDecay(tau_, holdNs);
  }
  meanAmps_ = ((command_ - vinf) - (vm_ - vinf) * cachedHoldFactor_) / p_.SeriesOhms;
  meanUntil_ = tNs + holdNs;
}

double ModelCell::CurrentMonitor(int64_t tNs, int64_t spanNs) {
  AdvanceTo(tNs);
  if (tNs >= meanFrom_ && tNs < meanUntil_) return meanAmps_ * p_.CurrentGain;
  if (spanNs <= 0) return (command_ - vm_) / p_.SeriesOhms * p_.CurrentGain;
  if (spanNs != cachedSpan_) {
    cachedSpan_ = spanNs;
    cachedSpanFactor_ = MeanDecay(tau_, spanNs);
  }
  const double vinf = command_ * steadyFactor_;
  return ((command_ - vinf) - (vm_ - vinf) * cachedSpanFactor_) / p_.SeriesOhms * p_.CurrentGain;
}

double ModelCell::MembranePotential(int64_t tNs) {
  AdvanceTo(tNs);
  return vm_;
}

double ModelCell::StepCurrent(const ModelCellParams& p, double stepVolts, double t) {
  const double rs = p.SeriesOhms, rm = p.MembraneOhms;
  const double tau = p.MembraneFarads * rs * rm / (rs + rm);
  const double steady = stepVolts / (rs + rm);
  return steady + (stepVolts / rs - steady) * std::exp(-t / tau);
}

void SimNoise::Seed(uint64_t seed) {
  // splitmix64 to spread the seed, then Box-Muller for the table
  uint64_t s = seed + 0x9E3779B97F4A7C15ULL;
  auto next = [&s]() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  table_.assign(size_t(1) << kBits, 0.0);
  for (size_t i = 0; i < table_.size(); i += 2) {
    const double u1 = (static_cast<double>(next() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(next() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    table_[i] = r * std::cos(2 * M_PI * u2);
    table_[i + 1] = r * std::sin(2 * M_PI * u2);
  }
  state_ = next() | 1;
}

}  // namespace qm::platform
