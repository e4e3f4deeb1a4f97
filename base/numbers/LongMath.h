#pragma once
// The special long-real values of the program and small real functions. NaN_LongMath is the
// "no value" marker of every record, setting and result.

#include <cstdint>

extern double NaN_LongMath;        // bit pattern 7FFF000000000000 (a quiet NaN)
extern float NaN_Short_LongMath;   // bit pattern 7FF80000
extern double Inf_LongMath;        // positive infinity

void Body_LongMath();
// Sets the three values above again (they hold them from the program's start).
void InitModule_LongMath();

double power_LongMath(double base, double exponent);
double powerI_LongMath(double base, int32_t n);
double DegToRad_LongMath(double x);
// Rounded (to nearest) or truncated to Int32, held at its limits; NaN gives 0.
int32_t RoundInt32_LongMath(double x);
int32_t TruncInt32_LongMath(double x);
double RadToDeg_LongMath(double x);
bool IsValidNumber_LongMath(double x);  // finite
bool IsNaN_LongMath(double x);
bool IsInf_LongMath(double x);          // either sign
bool IsEven_LongMath(int32_t n);

namespace qm {

// How a position counted in samples becomes a sample: the nearest one (halves away from zero),
// or the one it lies in (the fraction cut off toward zero).
enum class SampleRounding : uint8_t { Nearest, Down };

// A time over the sample interval, or a fraction of a segment times the segment's length in
// samples, as a whole number of samples. The product of such numbers in double precision can
// miss a whole number by a rounding error (0.0003 / 5e-5 is 5.999999999999999): a position
// within a small fraction of a sample of a whole number is taken as that number, so that a
// range ending at a segment's end keeps the segment's last sample. NaN stays NaN.
double SamplePosition(double samples, SampleRounding rounding);
// The same as a sample index, held at the Int32 limits; NaN gives 0.
int32_t SampleIndex(double samples, SampleRounding rounding);

}  // namespace qm
