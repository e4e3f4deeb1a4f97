#pragma once
#include <cstdint>

// Element-wise operations on arrays of doubles.
//
// Every array is the address of its first element plus an element count; a nil address or a
// count of 0 or below does nothing (functions return 0, Search -1). Element-wise operations may
// work in place.

void Body_VectorLongReal();

void Set_VectorLongReal(double* destination, int32_t count, double value);
void Copy_VectorLongReal(const double* source, double* destination, int32_t count);
// destination[j*destinationStep] := source[j*sourceStep] for j = 0 .. count-1.
void CopySkip_VectorLongReal(const double* source, double* destination, int32_t count,
                             int32_t sourceStep, int32_t destinationStep);
void FromInt32_VectorLongReal(const int32_t* source, double* destination, int32_t count);
// Truncates; a non-number or a value outside the 32-bit range gives -2147483648.
void ToInt32_VectorLongReal(const double* source, int32_t* destination, int32_t count);
void Offset_VectorLongReal(const double* source, double* destination, int32_t count, double offset);
// Flips the sign bit (0.0 becomes -0.0).
void Negate_VectorLongReal(const double* source, double* destination, int32_t count);
// factor*x + offset; factor 0 fills with the offset whatever the source holds.
void Scale_VectorLongReal(const double* source, double* destination, int32_t count, double factor,
                          double offset);
// second + factor*first.
void ScaleAndAdd_VectorLongReal(const double* first, const double* second, double* destination,
                                int32_t count, double factor);
void Add_VectorLongReal(const double* first, const double* second, double* destination,
                        int32_t count);
void Subtract_VectorLongReal(const double* first, const double* second, double* destination,
                             int32_t count);
void Multiply_VectorLongReal(const double* first, const double* second, double* destination,
                             int32_t count);
void Divide_VectorLongReal(const double* first, const double* second, double* destination,
                           int32_t count);
// destination := accumulator + x.
void Accumulate_VectorLongReal(const int16_t* source, const double* accumulator,
                               double* destination, int32_t count);
void Inverse_VectorLongReal(const double* source, double* destination, int32_t count,
                            double numerator);
void ln_VectorLongReal(const double* source, double* destination, int32_t count);
void exp_VectorLongReal(const double* source, double* destination, int32_t count);
void sqrt_VectorLongReal(const double* source, double* destination, int32_t count);
// Exponent 0 fills with 1.0, 1 copies, -1 inverts; otherwise the library power function.
void Power_VectorLongReal(const double* source, double* destination, int32_t count,
                          double exponent);
void PowerInt_VectorLongReal(const double* source, double* destination, int32_t count,
                             int32_t exponent);
// Group means of k points, times factor plus offset; nothing unless count is a multiple of k.
void Compress_VectorLongReal(const double* source, double* destination, int32_t count, int32_t k,
                             double factor, double offset);
// As Compress, added to the destination.
void CompressAndAdd_VectorLongReal(const double* source, double* destination, int32_t count,
                                   int32_t k, double factor, double offset);
// Double sums; skipping counts only finite values. The mean over no finite value (with
// skipping) is the "no value" NaN.
double Sum_VectorLongReal(const double* data, int32_t count, bool skipNonNumbers);
double Mean_VectorLongReal(const double* data, int32_t count, bool skipNonNumbers);
// Sample variance; sets mean. Count below 2 returns 0 and leaves mean as it was.
double Variance_VectorLongReal(const double* data, int32_t count, double& mean);
double ScalarProduct_VectorLongReal(const double* first, const double* second, int32_t count);
// result[lag] = sum of first[j]*second[j+lag], wrapping round when circular; result must not
// be a source.
void Correlate_VectorLongReal(const double* first, const double* second, double* result,
                              int32_t count, bool circular);
// Extremes and their first positions; non-numbers are skipped, zeros too unless zerosCount.
void Limits_VectorLongReal(const double* data, int32_t count, double& minimum, double& maximum,
                           int32_t& minimumIndex, int32_t& maximumIndex, bool zerosCount);
// At or below lowLimit -> lowValue, at or above highLimit -> highValue; counters accumulate
// over calls. lowLimit not below highLimit fills with lowValue.
void Clip_VectorLongReal(const double* source, double* destination, int32_t count, double lowLimit,
                         double lowValue, int32_t& lowCount, double highLimit, double highValue,
                         int32_t& highCount);
// Index of the first element with low <= x <= high, -1 when none.
int32_t Search_VectorLongReal(const double* data, int32_t count, double low, double high);
// bin = trunc((offset + x) / binWidth); non-numbers count as underflow.
void Histogram_VectorLongReal(const double* data, int32_t count, double offset, double binWidth,
                              double* bins, int32_t numberOfBins, int32_t& underflow,
                              int32_t& overflow);
// Stable ascending insertion sort; nothing moves past a NaN.
void InsertSort_VectorLongReal(double* data, int32_t count);
