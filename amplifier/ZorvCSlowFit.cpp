// amplifier/ZorvCSlowFit.cpp
#include "ZorvCSlowFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "LongMath.h"
#include "SimplexD.h"
#include "ZorvAuto.h"
#include "ZorvTypes.h"

// Fits a second, slower exponential to a capacitive transient and later takes the modelled curve
// off other transients. DoFit_ZorvCSlowFit leaves its result in State_ZorvTypes, where
// DoSubtract_ZorvCSlowFit finds it, so a fit or other source of CSlow2 and RSeries2 must come
// first. Both overwrite the one FitArray_5.
CSlowFitArrays FitArray_5;

namespace {
uint8_t TestMode_4 = 0;  // diagnostic switch, off

constexpr int32_t kPoints = 200;
constexpr int32_t kEvaluations = 1000;
}  // namespace

void InitModule_ZorvCSlowFit() {
  TestMode_4 = 0;
}

double OneExponent_4(double t, double a, double tau) {
  return a * std::exp(-t / tau);
}

double TwoExponents_5(double t, const double* p) {
  return p[4] + OneExponent_4(t, p[0], p[1]) + OneExponent_4(t, p[2], p[3]);
}

double CalcResidual_6(const double* p, const double* t, const double* y, int32_t i0, int32_t i1) {
  double sum = 0;
  for (int32_t i = i0; i < i1; ++i) {
    const double e = y[i] - TwoExponents_5(t[i], p);
    sum += e * e;
  }
  return std::sqrt(sum / double(i1 - i0 - 1));
}

bool DoFit_ZorvCSlowFit(const int32_t* sums, int32_t high, double step, double dt, double f,
                        int32_t h, int32_t L) {
  AmplifierState& s = State_ZorvTypes;
  // Keeps h within the 200 entries of the work arrays and the high + 1 entries of sums.
  h = std::min({h, kPoints, high + 1});
  const double d = CSlowFilterDelay_ZorvAuto();
  const double r1 = 1.0 / s.GSeries, c1 = s.CSlow;
  double r2 = 10 * r1, c2 = c1;  // no usable second component yet: ten times slower
  if (s.RSeries2 > r1) {
    r2 = s.RSeries2;
    c2 = s.CSlow2;
  }
  // Each component starts from amplitude step / R and time constant R * C; in the fallback the
  // second has the same capacitance, so its time constant is also ten times longer.
  double p[5] = {step / r1, c1 * r1, step / r2, c2 * r2, 0};
  double* t = FitArray_5.t;
  double* y = FitArray_5.y;
  for (int32_t i = 0; i < h; ++i) {
    t[i] = d + i * dt;
    y[i] = sums[i] * f;
  }
  // The fit keeps the vector evaluated with the lowest residual, taken before the minimiser
  // replaces it by its next trial vector.
  double best[5];
  std::copy(p, p + 5, best);
  double lowest = std::numeric_limits<double>::max();
  Stepsize_SimplexD = 0.05;
  Init_SimplexD(5);
  for (int32_t evaluation = 0; evaluation < kEvaluations; ++evaluation) {
    // Twice the latency is left out of the fit: with L = 5 and h = 100 samples 10 to 99 count, and
    // the squared sum is divided by 89.
    const double r = CalcResidual_6(p, t, y, 2 * L, h);
    if (r < lowest) {
      lowest = r;
      std::copy(p, p + 5, best);
    }
    Next_SimplexD(p, r);
    if (evaluation > 0 && RelConv_SimplexD(1e-6)) break;
  }
  // Inverts the starting relations: a 10 mV step with a 100 pA amplitude gives 100 MOhm, and a 1
  // ms time constant then gives 10 pF.
  const double rs2 = step / best[2];
  const double cs2 = best[3] / rs2;
  s.RSeries2 = rs2;
  s.CSlow2 = cs2;
  return IsValidNumber_LongMath(rs2) && IsValidNumber_LongMath(cs2);
}

bool DoSubtract_ZorvCSlowFit(int32_t* sums, int32_t high, double step, double dt, double f,
                             int32_t h, int32_t L) {
  const AmplifierState& s = State_ZorvTypes;
  // The negated comparisons also reject NaN, which a plain <= 0 test would let through.
  if (!(s.CSlow2 > 0) || !(s.RSeries2 > 0) || !IsValidNumber_LongMath(s.CSlow2) ||
      !IsValidNumber_LongMath(s.RSeries2))
    return false;
  h = std::min({h, kPoints, high + 1});
  const double tau2 = s.CSlow2 * s.RSeries2;
  const double a0 = step / s.RSeries2;
  const double g = 0.6 * f;
  const double d = CSlowFilterDelay_ZorvAuto();
  double* t = FitArray_5.t;
  double* y = FitArray_5.y;
  for (int32_t i = 0; i < h; ++i) {
    t[i] = d + i * dt;
    y[i] = OneExponent_4(t[i], a0, tau2);
  }
  if (!s.FitCSlow2 && g != 0)
    for (int32_t i = L; i < h; ++i) sums[i] -= int32_t(std::lround(y[i] / g));
  return true;
}
