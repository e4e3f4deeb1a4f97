#pragma once
#include <cstdint>

// Element-wise operations on arrays of singles (the format of trace data in memory).
// Add, Subtract, Multiply, Divide, Accumulate, the squares and cubes of PowerInt and the products
// of Correlate are computed in single precision; Scale, Offset, ScaleAndAdd, Inverse, Compress,
// ln, exp, sqrt and Power compute in double and round to single; sums, means, variances and
// scalar products accumulate in double. Limits compares in single; Clip, Search and Histogram
// compare each element widened to double. Constants are doubles, rounded where stored.
//
// Every array is the address of its first element plus an element count; a nil address or a
// count of 0 or below does nothing (functions return 0, Search -1). Element-wise operations may
// work in place.

void Body_VectorReal();

void Set_VectorReal(float* destination, int32_t count, double value);
void Copy_VectorReal(const float* source, float* destination, int32_t count);
// destination[j*destinationStep] := source[j*sourceStep] for j = 0 .. count-1.
void CopySkip_VectorReal(const float* source, float* destination, int32_t count, int32_t sourceStep,
                         int32_t destinationStep);
void FromInt32_VectorReal(const int32_t* source, float* destination, int32_t count);
// Truncates; a non-number or a value outside the 32-bit range gives -2147483648.
void ToInt32_VectorReal(const float* source, int32_t* destination, int32_t count);
void Offset_VectorReal(const float* source, float* destination, int32_t count, double offset);
// Flips the sign bit (0.0 becomes -0.0).
void Negate_VectorReal(const float* source, float* destination, int32_t count);
// factor*x + offset; factor 0 fills with the offset whatever the source holds.
void Scale_VectorReal(const float* source, float* destination, int32_t count, double factor,
                      double offset);
// second + factor*first.
void ScaleAndAdd_VectorReal(const float* first, const float* second, float* destination,
                            int32_t count, double factor);
void Add_VectorReal(const float* first, const float* second, float* destination, int32_t count);
void Subtract_VectorReal(const float* first, const float* second, float* destination,
                         int32_t count);
void Multiply_VectorReal(const float* first, const float* second, float* destination,
                         int32_t count);
void Divide_VectorReal(const float* first, const float* second, float* destination, int32_t count);
// destination := accumulator + x.
void Accumulate_VectorReal(const int16_t* source, const float* accumulator, float* destination,
                           int32_t count);
void Inverse_VectorReal(const float* source, float* destination, int32_t count, double numerator);
void ln_VectorReal(const float* source, float* destination, int32_t count);
void exp_VectorReal(const float* source, float* destination, int32_t count);
void sqrt_VectorReal(const float* source, float* destination, int32_t count);
// Exponent 0 fills with 1.0, 1 copies, -1 inverts; otherwise the library power function.
void Power_VectorReal(const float* source, float* destination, int32_t count, double exponent);
void PowerInt_VectorReal(const float* source, float* destination, int32_t count, int32_t exponent);
// Group means of k points, times factor plus offset; nothing unless count is a multiple of k.
void Compress_VectorReal(const float* source, float* destination, int32_t count, int32_t k,
                         double factor, double offset);
// As Compress, added to the destination.
void CompressAndAdd_VectorReal(const float* source, float* destination, int32_t count, int32_t k,
                               double factor, double offset);
// Double sums; skipping counts only finite values. The mean over no finite value (with
// skipping) is the "no value" NaN.
double Sum_VectorReal(const float* data, int32_t count, bool skipNonNumbers);
double Mean_VectorReal(const float* data, int32_t count, bool skipNonNumbers);
// Sample variance; sets mean. Count below 2 returns 0 and leaves mean as it was.
double Variance_VectorReal(const float* data, int32_t count, double& mean);
double ScalarProduct_VectorReal(const float* first, const float* second, int32_t count);
// result[lag] = sum of first[j]*second[j+lag], wrapping round when circular; result must not
// be a source.
void Correlate_VectorReal(const float* first, const float* second, float* result, int32_t count,
                          bool circular);
// Extremes and their first positions; non-numbers are skipped, zeros too unless zerosCount.
void Limits_VectorReal(const float* data, int32_t count, double& minimum, double& maximum,
                       int32_t& minimumIndex, int32_t& maximumIndex, bool zerosCount);
// At or below lowLimit -> lowValue, at or above highLimit -> highValue; counters accumulate
// over calls. lowLimit not below highLimit fills with lowValue.
void Clip_VectorReal(const float* source, float* destination, int32_t count, double lowLimit,
                     double lowValue, int32_t& lowCount, double highLimit, double highValue,
                     int32_t& highCount);
// Index of the first element with low <= x <= high, -1 when none.
int32_t Search_VectorReal(const float* data, int32_t count, double low, double high);
// bin = trunc((offset + x) / binWidth); non-numbers count as underflow.
void Histogram_VectorReal(const float* data, int32_t count, double offset, double binWidth,
                          float* bins, int32_t numberOfBins, int32_t& underflow, int32_t& overflow);
// Stable ascending insertion sort; nothing moves past a NaN.
void InsertSort_VectorReal(float* data, int32_t count);
// Widens each element, last to first, so the destination may be the source's own memory.
void ShortToLong_VectorReal(const float* source, double* destination, int32_t count);
// Narrows each element to single, first to last, so in-place narrowing works.
void LongToShort_VectorReal(const double* source, float* destination, int32_t count);
