#pragma once
#include <cstdint>

// Element-wise operations on arrays of 16-bit signed samples, the format of the AD and DA
// converters, and the byte-block checksums stored by the file and device formats.
//
// Every array is the address of its first element plus an element count. A nil address or a
// count of 0 or below does nothing (functions return 0). The destination may be a source of the
// same element width. Rounding is to nearest with halves away from zero; a value that is not a
// number or lies outside the 32-bit range converts to -2147483648 (low 16 bits 0). 16-bit results
// keep their low 16 bits unless the operation clips.

void Body_VectorInt();

void Copy_VectorInt(const int16_t* source, int16_t* destination, int32_t count);
void Set_VectorInt(int16_t* destination, int32_t count, int16_t value);
// Writes count elements at 0, step, 2*step, ... (step in elements, may be 0 or negative).
void SetSkip_VectorInt(int16_t* destination, int32_t count, int32_t step, int16_t value);
void CopySkip_VectorInt(const int16_t* source, int16_t* destination, int32_t count,
                        int32_t sourceStep, int32_t destinationStep);

void Float_VectorInt(const int16_t* source, float* destination, int32_t count);
void LFloat_VectorInt(const int16_t* source, double* destination, int32_t count);
// factor*(x + offset) into single; samples at or beyond full scale (after the offset) become
// the scaled full-scale value +-32767*factor.
void FloatAndScale_VectorInt(const int16_t* source, float* destination, int32_t count,
                             double factor, int16_t offset);
void Round_VectorInt(const float* source, int16_t* destination, int32_t count);
void LRound_VectorInt(const double* source, int16_t* destination, int32_t count);
void ScaleAndRound_VectorInt(const float* source, int16_t* destination, int32_t count,
                             double factor, double offset, bool clip);
// The same words as ScaleAndRound_VectorInt; runs of one value (a stimulus is mostly steps)
// are converted once and filled.
void ScaleAndRoundRuns_VectorInt(const float* source, int16_t* destination, int32_t count,
                                 double factor, double offset, bool clip);
void Scale_VectorInt(const int16_t* source, int16_t* destination, int32_t count, double factor,
                     double offset, bool clip);
void Offset_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int16_t offset,
                      bool clip);
void Negate_VectorInt(const int16_t* source, int16_t* destination, int32_t count);
void ScaleAndAdd_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                           int32_t count, double factor);
void Add_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                   int32_t count);
void Subtract_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                        int32_t count);
// Shift counts are taken modulo 32; above 0 a logical right shift of the 32-bit product.
void Multiply_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                        int32_t count, int32_t shift);
// A zero divisor element gives 32767 for a positive, -32768 for a negative and 0 for a zero
// dividend.
void Divide_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                      int32_t count, int32_t shift);
void Shift_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int32_t shift);
void And_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                   int32_t count);
void Or_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination, int32_t count);
void Mask_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int16_t andMask,
                    int16_t orMask, int16_t xorMask);

// Group means of k points (k up to 65536); a remainder of fewer than k points is ignored.
void Compress_VectorInt(const int16_t* source, float* destination, int32_t count, int32_t k,
                        double factor, double offset);
void CompressAndAdd_VectorInt(const int16_t* source, float* destination, int32_t count, int32_t k,
                              double factor, double offset);
void CompressInt_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int32_t k);

// destination := accumulator + x, wrapping in 32 bits; accumulator may be the destination.
void AccumArray32_VectorInt(const int16_t* source, const int32_t* accumulator, int32_t* destination,
                            int32_t count);
void DivArray32_VectorInt(const int32_t* accumulator, int16_t* destination, int32_t count,
                          int32_t divisor);

double Sum_VectorInt(const int16_t* data, int32_t count);
double Mean_VectorInt(const int16_t* data, int32_t count);
double Variance_VectorInt(const int16_t* data, int32_t count, double& mean);
double ScalarProduct_VectorInt(const int16_t* first, const int16_t* second, int32_t count);
// allValues FALSE skips elements equal to 0.
void Limits_VectorInt(const int16_t* data, int32_t count, int32_t& minimum, int32_t& maximum,
                      int32_t& minimumIndex, int32_t& maximumIndex, bool allValues);
// Counters are not reset: they accumulate over calls.
void Clip_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int32_t lowLimit,
                    int16_t lowValue, int32_t& lowCount, int32_t highLimit, int16_t highValue,
                    int32_t& highCount);
int32_t Search_VectorInt(const int16_t* data, int32_t count, int32_t value);
void Histogram_VectorInt(const int16_t* data, int32_t count, int32_t offset, int32_t binWidth,
                         float* bins, int32_t numberOfBins, int32_t& underflow, int32_t& overflow);
void InsertSort_VectorInt(int16_t* data, int32_t count);

// Wrapping 32-bit sums over a byte block; words are read low byte first at any alignment.
// The address is not tested; a length of 0 or below gives 0.
int32_t Checksum8_VectorInt(const void* address, int32_t length);
int32_t Checksum16_VectorInt(const void* address, int32_t length);
int32_t Checksum32_VectorInt(const void* address, int32_t length);
