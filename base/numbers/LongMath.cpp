#include "LongMath.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
constexpr double kNaN = std::bit_cast<double>(uint64_t{0x7FFF000000000000ull});
constexpr float kShortNaN = std::bit_cast<float>(uint32_t{0x7FF80000u});
constexpr double kInf = std::bit_cast<double>(uint64_t{0x7FF0000000000000ull});
}  // namespace

// Constant-initialised: a "no value" read before the module's initialisation (a setting or a
// result filled by code that runs first) must not be taken as the value 0.
double NaN_LongMath = kNaN;
float NaN_Short_LongMath = kShortNaN;
double Inf_LongMath = kInf;

namespace {
// Two units in the last place below pi/180; kept so that stored angles convert as before.
constexpr double DegreeFactor = 0.01745329251994329;
constexpr uint64_t ExponentMask = 0x7FF0000000000000ull;
constexpr uint64_t FractionMask = 0x000FFFFFFFFFFFFFull;
}  // namespace

void Body_LongMath() {}

void InitModule_LongMath() {
  NaN_LongMath = kNaN;
  NaN_Short_LongMath = kShortNaN;
  Inf_LongMath = kInf;
}

double power_LongMath(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  return std::pow(base, exponent);
}

double powerI_LongMath(double base, int32_t n) {
  if (n == 0) return 1.0;
  if (base > 0.0) return std::pow(base, n);
  if (base < 0.0) {
    const double p = std::pow(-base, n);
    return (n % 2 != 0) ? -p : p;
  }
  return 0.0;  // zero or not a number
}

double DegToRad_LongMath(double x) { return x * DegreeFactor; }

double RadToDeg_LongMath(double x) { return x / DegreeFactor; }

bool IsValidNumber_LongMath(double x) {
  return (std::bit_cast<uint64_t>(x) & ExponentMask) != ExponentMask;
}

bool IsNaN_LongMath(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x);
  return (b & ExponentMask) == ExponentMask && (b & FractionMask) != 0;
}

bool IsInf_LongMath(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x);
  return (b & ExponentMask) == ExponentMask && (b & FractionMask) == 0;
}

bool IsEven_LongMath(int32_t n) { return std::remainder(static_cast<double>(n), 2.0) == 0.0; }

int32_t RoundInt32_LongMath(double x) {
  if (!(x == x)) return 0;
  return int32_t(std::clamp(std::nearbyint(x), -2147483648.0, 2147483647.0));
}

int32_t TruncInt32_LongMath(double x) {
  if (!(x == x)) return 0;
  return int32_t(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

namespace qm {

double SamplePosition(double samples, SampleRounding rounding) {
  if (!std::isfinite(samples)) return samples;
  // A millionth of a sample, and more for far-off samples, whose products carry larger errors.
  const double whole = std::round(samples);
  if (std::fabs(samples - whole) <= 1e-6 + std::fabs(samples) * 1e-12) return whole;
  return rounding == SampleRounding::Nearest ? whole : std::trunc(samples);
}

int32_t SampleIndex(double samples, SampleRounding rounding) {
  const double position = SamplePosition(samples, rounding);
  if (!(position == position)) return 0;
  return int32_t(std::clamp(position, -2147483648.0, 2147483647.0));
}

}  // namespace qm
