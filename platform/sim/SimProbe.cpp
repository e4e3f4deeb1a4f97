#include "SimProbe.h"

#include <algorithm>
#include <cmath>

namespace qm::platform {

namespace {
// The ringing of an Rs compensation pushed too far: a 10 kHz oscillation that dies within
// 100 us, three times the step's initial current.
constexpr double kRingHz = 10e3;
constexpr double kRingTau = 100e-6;
constexpr double kRingSize = 3.0;
}  // namespace

std::complex<double> SimProbe::GainOf(std::complex<double> rate) const {
  // A term a exp(r t) through the filter y' = (x - y) / tauF settles to a / (1 + r tauF)
  // exp(r t).
  return 1.0 / (1.0 + rate * comp_.FilterTau);
}

double SimProbe::RestingConductance() const {
  double g = 0;
  switch (p_.Patch) {
    case SimPatch::WholeCell: g = 1.0 / (p_.Cell.SeriesOhms + p_.Cell.MembraneOhms); break;
    case SimPatch::Sealed: g = 1.0 / p_.SealOhms; break;
    case SimPatch::Bath: g = 1.0 / p_.Cell.SeriesOhms; break;
  }
  return g - comp_.GLeak;
}

void SimProbe::Reset(const SimProbeParams& p, const SimCompensation& comp, double volts,
                     int64_t tNs) {
  p_ = p;
  p_.Cell.SeriesOhms = std::max(p_.Cell.SeriesOhms, 1.0);
  p_.Cell.MembraneOhms = std::max(p_.Cell.MembraneOhms, 1.0);
  p_.SealOhms = std::max(p_.SealOhms, 1.0);
  comp_ = comp;
  terms_.clear();
  free_ = 0;
  volts_ = volts;
  lastNs_ = std::max(lastNs_, tNs);
  Add(0.0, volts * RestingConductance());
  free_ = 0;  // at rest the filter holds the resting current already
}

void SimProbe::AdvanceTo(int64_t tNs) {
  const int64_t d = tNs - lastNs_;
  if (d <= 0) return;
  lastNs_ = tNs;
  for (Term& t : terms_) {
    if (t.Rate == 0.0) continue;
    if (d != t.CachedDelta) {
      t.CachedDelta = d;
      t.CachedDecay = std::exp(t.Rate * (double(d) * 1e-9));
    }
    t.Value *= t.CachedDecay;
  }
  if (comp_.FilterTau > 0)
    free_ *= std::exp(-double(d) * 1e-9 / comp_.FilterTau);
  else
    free_ = 0;
  // Terms that have died away are dropped, so the list stays short.
  terms_.erase(std::remove_if(terms_.begin(), terms_.end(),
                              [](const Term& t) { return t.Rate != 0.0 && std::abs(t.Value) < 1e-24; }),
               terms_.end());
  if (std::abs(free_) < 1e-24) free_ = 0;
}

void SimProbe::Add(std::complex<double> rate, double amps) {
  if (amps == 0) return;
  Term* term = nullptr;
  for (Term& t : terms_)
    if (std::abs(t.Rate - rate) <= 1e-9 * std::max(1.0, std::abs(rate))) term = &t;
  if (!term) {
    terms_.push_back(Term{rate, 0.0, GainOf(rate)});
    term = &terms_.back();
  }
  term->Value += amps;
  // The filtered output is continuous: the filter's own part takes up the jump.
  if (comp_.FilterTau > 0) free_ -= term->Gain * amps;
}

void SimProbe::SetPipette(double volts, int64_t tNs) {
  AdvanceTo(tNs);
  const double dv = volts - volts_;
  volts_ = volts;
  if (dv == 0) return;
  const double tauP = p_.ProbeTauSeconds;
  if (tauP > 0) Add(-1.0 / tauP, (p_.PipetteFarads - comp_.CFast1) * dv / tauP);
  if (comp_.CFast2 != 0 && comp_.CFastTau > 0)
    Add(-1.0 / comp_.CFastTau, -comp_.CFast2 * dv / comp_.CFastTau);
  const double rest = RestingConductance();
  Add(0.0, rest * dv);
  if (p_.Patch == SimPatch::WholeCell) {
    const double rs = p_.Cell.SeriesOhms, rm = p_.Cell.MembraneOhms;
    const double tau = p_.Cell.MembraneFarads * rs * rm / (rs + rm);
    if (tau > 0) Add(-1.0 / tau, dv / rs - dv / (rs + rm));
    if (p_.SecondOhms > 0 && p_.SecondFarads > 0)
      Add(-1.0 / (p_.SecondOhms * p_.SecondFarads), dv / p_.SecondOhms);
    if (comp_.RsFraction >= p_.RsRingOnset)
      Add(std::complex<double>(-1.0 / kRingTau, 2 * M_PI * kRingHz), kRingSize * dv / rs);
  }
  if (comp_.CSlow > 0 && comp_.GSeries > 0) Add(-comp_.GSeries / comp_.CSlow, -dv * comp_.GSeries);
}

void SimProbe::SetCompensation(const SimCompensation& comp, int64_t tNs) {
  AdvanceTo(tNs);
  const std::complex<double> before = free_ + [this] {
    std::complex<double> u = 0;
    for (const Term& t : terms_) u += t.Gain * t.Value;
    return u;
  }();
  // G-leak acts on the potential itself; the others only on its steps.
  const double leakChange = comp.GLeak - comp_.GLeak;
  comp_ = comp;
  for (Term& t : terms_) t.Gain = GainOf(t.Rate);
  std::complex<double> u = 0;
  for (const Term& t : terms_) u += t.Gain * t.Value;
  free_ = comp_.FilterTau > 0 ? before - u : 0.0;
  if (leakChange != 0) Add(0.0, -leakChange * volts_);
}

double SimProbe::Current(int64_t tNs) {
  AdvanceTo(tNs);
  std::complex<double> u = free_;
  for (const Term& t : terms_) u += t.Gain * t.Value;
  return u.real();
}

}  // namespace qm::platform
