// Floating-point exceptions are never inspected in this program; without trapping semantics the
// compiler may evaluate both arms of a select, which keeps the element loops vectorised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "VectorLongReal.h"

#include "Bytes.h"
#include "LongMath.h"
#include "VectorFamily.h"

namespace {
// Gives callers plain functions for arithmetic, statistics and sorting on arrays of doubles. Apart
// from the start-up routine, each passes its arguments on in the order shown to a template in
// qm::vecfam, which works out the element type from the pointers. The calculations therefore live
// in that shared family, and a change there reaches the single-precision module as well. The array
// functions keep nothing here between calls, so results travel through return values, reference
// arguments and the caller's arrays. The flag below records that the start-up routine has been
// entered.
bool bodyDone_VectorLongReal = false;
}

// The flag is set before the two calls, so a call chain that leads back here returns at once
// instead of recursing.
void Body_VectorLongReal() {
  if (bodyDone_VectorLongReal) return;
  bodyDone_VectorLongReal = true;
  Body_Bytes();
  Body_LongMath();
}

void Set_VectorLongReal(double* destination, int32_t count, double value) {
  qm::vecfam::Set(destination, count, value);
}

void Copy_VectorLongReal(const double* source, double* destination, int32_t count) {
  qm::vecfam::Copy(source, destination, count);
}

// Steps count elements, not bytes. With count 3, sourceStep 2 and destinationStep 1, elements 0, 2
// and 4 go to 0, 1 and 2, so the source must hold at least 5 elements.
void CopySkip_VectorLongReal(const double* source, double* destination, int32_t count,
                             int32_t sourceStep, int32_t destinationStep) {
  qm::vecfam::CopySkip(source, destination, count, sourceStep, destinationStep);
}

// A double holds each 32-bit integer exactly, so nothing is rounded here, unlike the
// single-precision counterpart.
void FromInt32_VectorLongReal(const int32_t* source, double* destination, int32_t count) {
  qm::vecfam::FromInt32(source, destination, count);
}

// 2.9 gives 2 and -2.9 gives -2. An element that really is -2147483648.0 gives the same result as
// an invalid one, so the output alone cannot tell them apart.
void ToInt32_VectorLongReal(const double* source, int32_t* destination, int32_t count) {
  qm::vecfam::ToInt32(source, destination, count);
}

void Offset_VectorLongReal(const double* source, double* destination, int32_t count,
                           double offset) {
  qm::vecfam::Offset(source, destination, count, offset);
}

void Negate_VectorLongReal(const double* source, double* destination, int32_t count) {
  qm::vecfam::Negate(source, destination, count);
}

void Scale_VectorLongReal(const double* source, double* destination, int32_t count, double factor,
                          double offset) {
  qm::vecfam::Scale(source, destination, count, factor, offset);
}

// The factor weights the first array only, so the two sources are not interchangeable: first 2,
// second 10 and factor 3 give 16.
void ScaleAndAdd_VectorLongReal(const double* first, const double* second, double* destination,
                                int32_t count, double factor) {
  qm::vecfam::ScaleAndAdd(first, second, destination, count, factor);
}

void Add_VectorLongReal(const double* first, const double* second, double* destination,
                        int32_t count) {
  qm::vecfam::Add(first, second, destination, count);
}

void Subtract_VectorLongReal(const double* first, const double* second, double* destination,
                             int32_t count) {
  qm::vecfam::Subtract(first, second, destination, count);
}

void Multiply_VectorLongReal(const double* first, const double* second, double* destination,
                             int32_t count) {
  qm::vecfam::Multiply(first, second, destination, count);
}

void Divide_VectorLongReal(const double* first, const double* second, double* destination,
                           int32_t count) {
  qm::vecfam::Divide(first, second, destination, count);
}

// Passing one array as both accumulator and destination keeps a running total in place: 100.0 plus
// a sample of 5 becomes 105.0.
void Accumulate_VectorLongReal(const int16_t* source, const double* accumulator,
                               double* destination, int32_t count) {
  qm::vecfam::Accumulate(source, accumulator, destination, count);
}

void Inverse_VectorLongReal(const double* source, double* destination, int32_t count,
                            double numerator) {
  qm::vecfam::Inverse(source, destination, count, numerator);
}

void ln_VectorLongReal(const double* source, double* destination, int32_t count) {
  qm::vecfam::Ln(source, destination, count);
}

void exp_VectorLongReal(const double* source, double* destination, int32_t count) {
  qm::vecfam::Exp(source, destination, count);
}

void sqrt_VectorLongReal(const double* source, double* destination, int32_t count) {
  qm::vecfam::Sqrt(source, destination, count);
}

void Power_VectorLongReal(const double* source, double* destination, int32_t count,
                          double exponent) {
  qm::vecfam::Power(source, destination, count, exponent);
}

void PowerInt_VectorLongReal(const double* source, double* destination, int32_t count,
                             int32_t exponent) {
  qm::vecfam::PowerInt(source, destination, count, exponent);
}

// The count is that of the source points, not of the groups. Points 1 to 6 with k 3, factor 2 and
// offset 1 have group means 2 and 5, so two elements are written: 5 and 11.
void Compress_VectorLongReal(const double* source, double* destination, int32_t count, int32_t k,
                             double factor, double offset) {
  qm::vecfam::Compress(source, destination, count, k, factor, offset);
}

void CompressAndAdd_VectorLongReal(const double* source, double* destination, int32_t count,
                                   int32_t k, double factor, double offset) {
  qm::vecfam::CompressAndAdd(source, destination, count, k, factor, offset);
}

double Sum_VectorLongReal(const double* data, int32_t count, bool skipNonNumbers) {
  return qm::vecfam::Sum(data, count, skipNonNumbers);
}

double Mean_VectorLongReal(const double* data, int32_t count, bool skipNonNumbers) {
  return qm::vecfam::Mean(data, count, skipNonNumbers);
}

// The divisor is one less than the count: 1, 2, 3 have mean 2 and variance 2/2 = 1. A caller that
// may pass fewer than two elements must give mean a value first.
double Variance_VectorLongReal(const double* data, int32_t count, double& mean) {
  return qm::vecfam::Variance(data, count, mean);
}

double ScalarProduct_VectorLongReal(const double* first, const double* second, int32_t count) {
  return qm::vecfam::ScalarProduct(first, second, count);
}

// For 1, 2, 3 against 4, 5, 6, lag 1 gives 1*5 + 2*6 = 17; the circular form adds the wrapped pair
// 3*4 and gives 29.
void Correlate_VectorLongReal(const double* first, const double* second, double* result,
                              int32_t count, bool circular) {
  qm::vecfam::Correlate(first, second, result, count, circular);
}

void Limits_VectorLongReal(const double* data, int32_t count, double& minimum, double& maximum,
                           int32_t& minimumIndex, int32_t& maximumIndex, bool zerosCount) {
  qm::vecfam::Limits(data, count, minimum, maximum, minimumIndex, maximumIndex, zerosCount);
}

// The counters are added to, not reset, so the caller must zero them before the first array of a
// series.
void Clip_VectorLongReal(const double* source, double* destination, int32_t count, double lowLimit,
                         double lowValue, int32_t& lowCount, double highLimit, double highValue,
                         int32_t& highCount) {
  qm::vecfam::Clip(source, destination, count, lowLimit, lowValue, lowCount, highLimit, highValue,
                   highCount);
}

int32_t Search_VectorLongReal(const double* data, int32_t count, double low, double high) {
  return qm::vecfam::Search(data, count, low, high);
}

// The offset is added to the data, so a range starting at -10 needs offset 10. With binWidth 2, x
// = -3 then gives 7/2 = 3.5 and lands in bin 3.
void Histogram_VectorLongReal(const double* data, int32_t count, double offset, double binWidth,
                              double* bins, int32_t numberOfBins, int32_t& underflow,
                              int32_t& overflow) {
  qm::vecfam::Histogram(data, count, offset, binWidth, bins, numberOfBins, underflow, overflow);
}

// A NaN splits the array into runs that are sorted separately: 3, 1, NaN, 2, 0 becomes 1, 3, NaN,
// 0, 2.
void InsertSort_VectorLongReal(double* data, int32_t count) {
  qm::vecfam::InsertSort(data, count);
}
