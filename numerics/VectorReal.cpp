// Floating-point exceptions are never inspected in this program; without trapping semantics the
// compiler may evaluate both arms of a select, which keeps the element loops vectorised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "VectorReal.h"

#include <cstring>

#include "Bytes.h"
#include "LongMath.h"
#include "VectorFamily.h"

namespace {
// Gives callers the same set of array functions for singles, plus two conversions between singles
// and doubles. Most functions only forward to the qm::vecfam templates, which pick the
// single-precision form from the pointer types, while constants and statistics cross the interface
// as doubles. The two conversions at the end do their own work, and their loop directions are what
// lets source and destination start at the same address. The flag below belongs to this module
// alone, so its start-up routine runs independently of the double-precision one.
bool bodyDone_VectorReal = false;
}

// Marking the module as done before the calls stops a circular start-up chain from recursing.
void Body_VectorReal() {
  if (bodyDone_VectorReal) return;
  bodyDone_VectorReal = true;
  Body_Bytes();
  Body_LongMath();
}

// The value is rounded to single when stored, so an element set from 0.1 does not compare equal to
// the double 0.1 afterwards.
void Set_VectorReal(float* destination, int32_t count, double value) {
  qm::vecfam::Set(destination, count, value);
}

void Copy_VectorReal(const float* source, float* destination, int32_t count) {
  qm::vecfam::Copy(source, destination, count);
}

void CopySkip_VectorReal(const float* source, float* destination, int32_t count, int32_t sourceStep,
                         int32_t destinationStep) {
  qm::vecfam::CopySkip(source, destination, count, sourceStep, destinationStep);
}

// Singles have 24 significant bits, so larger integers may be rounded: 16777217 is stored as
// 16777216.
void FromInt32_VectorReal(const int32_t* source, float* destination, int32_t count) {
  qm::vecfam::FromInt32(source, destination, count);
}

void ToInt32_VectorReal(const float* source, int32_t* destination, int32_t count) {
  qm::vecfam::ToInt32(source, destination, count);
}

void Offset_VectorReal(const float* source, float* destination, int32_t count, double offset) {
  qm::vecfam::Offset(source, destination, count, offset);
}

void Negate_VectorReal(const float* source, float* destination, int32_t count) {
  qm::vecfam::Negate(source, destination, count);
}

// Working in double lets an intermediate product exceed the single range: 3e38 * 10 - 2.9e39 still
// gives about 1e38.
void Scale_VectorReal(const float* source, float* destination, int32_t count, double factor,
                      double offset) {
  qm::vecfam::Scale(source, destination, count, factor, offset);
}

void ScaleAndAdd_VectorReal(const float* first, const float* second, float* destination,
                            int32_t count, double factor) {
  qm::vecfam::ScaleAndAdd(first, second, destination, count, factor);
}

void Add_VectorReal(const float* first, const float* second, float* destination, int32_t count) {
  qm::vecfam::Add(first, second, destination, count);
}

void Subtract_VectorReal(const float* first, const float* second, float* destination,
                         int32_t count) {
  qm::vecfam::Subtract(first, second, destination, count);
}

void Multiply_VectorReal(const float* first, const float* second, float* destination,
                         int32_t count) {
  qm::vecfam::Multiply(first, second, destination, count);
}

void Divide_VectorReal(const float* first, const float* second, float* destination, int32_t count) {
  qm::vecfam::Divide(first, second, destination, count);
}

// The total is kept in single, so once it reaches 16777216 adding a sample of 1 no longer changes
// it.
void Accumulate_VectorReal(const int16_t* source, const float* accumulator, float* destination,
                           int32_t count) {
  qm::vecfam::Accumulate(source, accumulator, destination, count);
}

void Inverse_VectorReal(const float* source, float* destination, int32_t count, double numerator) {
  qm::vecfam::Inverse(source, destination, count, numerator);
}

void ln_VectorReal(const float* source, float* destination, int32_t count) {
  qm::vecfam::Ln(source, destination, count);
}

void exp_VectorReal(const float* source, float* destination, int32_t count) {
  qm::vecfam::Exp(source, destination, count);
}

void sqrt_VectorReal(const float* source, float* destination, int32_t count) {
  qm::vecfam::Sqrt(source, destination, count);
}

void Power_VectorReal(const float* source, float* destination, int32_t count, double exponent) {
  qm::vecfam::Power(source, destination, count, exponent);
}

void PowerInt_VectorReal(const float* source, float* destination, int32_t count, int32_t exponent) {
  qm::vecfam::PowerInt(source, destination, count, exponent);
}

// With count 5 and k 2 the destination keeps its old contents, because an incomplete last group
// rejects the whole call.
void Compress_VectorReal(const float* source, float* destination, int32_t count, int32_t k,
                         double factor, double offset) {
  qm::vecfam::Compress(source, destination, count, k, factor, offset);
}

void CompressAndAdd_VectorReal(const float* source, float* destination, int32_t count, int32_t k,
                               double factor, double offset) {
  qm::vecfam::CompressAndAdd(source, destination, count, k, factor, offset);
}

// The double accumulator matters for long arrays: 16777216, 1, 1 sums to 16777218, where a single
// accumulator would stay at 16777216.
double Sum_VectorReal(const float* data, int32_t count, bool skipNonNumbers) {
  return qm::vecfam::Sum(data, count, skipNonNumbers);
}

double Mean_VectorReal(const float* data, int32_t count, bool skipNonNumbers) {
  return qm::vecfam::Mean(data, count, skipNonNumbers);
}

double Variance_VectorReal(const float* data, int32_t count, double& mean) {
  return qm::vecfam::Variance(data, count, mean);
}

double ScalarProduct_VectorReal(const float* first, const float* second, int32_t count) {
  return qm::vecfam::ScalarProduct(first, second, count);
}

// Products are formed in single, so 1e20 * 1e20 overflows to infinity here, although
// ScalarProduct_VectorReal, which works in double, can hold it.
void Correlate_VectorReal(const float* first, const float* second, float* result, int32_t count,
                          bool circular) {
  qm::vecfam::Correlate(first, second, result, count, circular);
}

void Limits_VectorReal(const float* data, int32_t count, double& minimum, double& maximum,
                       int32_t& minimumIndex, int32_t& maximumIndex, bool zerosCount) {
  qm::vecfam::Limits(data, count, minimum, maximum, minimumIndex, maximumIndex, zerosCount);
}

// Limits are not rounded to single before comparing. The single nearest 0.1 is slightly above the
// double 0.1, so a lowLimit of 0.1 leaves that element alone.
void Clip_VectorReal(const float* source, float* destination, int32_t count, double lowLimit,
                     double lowValue, int32_t& lowCount, double highLimit, double highValue,
                     int32_t& highCount) {
  qm::vecfam::Clip(source, destination, count, lowLimit, lowValue, lowCount, highLimit, highValue,
                   highCount);
}

// Both bounds are doubles, so low = high = 0.1 does not find an element stored as the single
// nearest 0.1; exact matches need bounds that are themselves single values.
int32_t Search_VectorReal(const float* data, int32_t count, double low, double high) {
  return qm::vecfam::Search(data, count, low, high);
}

// Bins are singles, so a count above 16777216 may be rounded in the result.
void Histogram_VectorReal(const float* data, int32_t count, double offset, double binWidth,
                          float* bins, int32_t numberOfBins, int32_t& underflow,
                          int32_t& overflow) {
  qm::vecfam::Histogram(data, count, offset, binWidth, bins, numberOfBins, underflow, overflow);
}

void InsertSort_VectorReal(float* data, int32_t count) {
  qm::vecfam::InsertSort(data, count);
}
// The two arrays may share memory; each element is moved through a local so the loads and stores
// are ordered as written whatever the compiler assumes about float and double pointers.
void ShortToLong_VectorReal(const float* source, double* destination, int32_t count) {
  if (!source || !destination || count <= 0) return;
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  auto* d = reinterpret_cast<unsigned char*>(destination);
  // Element i is read from byte 4i and written to bytes 8i to 8i+7, which hold source elements 2i
  // and 2i+1. Going down, those have already been read; going up, writing element 0 would destroy
  // source element 1. A shared buffer needs room for count * 8 bytes. The 64-bit index keeps byte
  // offsets from overflowing for large counts.
  for (int64_t i = int64_t(count) - 1; i >= 0; --i) {
    float x;
    std::memcpy(&x, s + i * 4, 4);
    const double y = x;
    std::memcpy(d + i * 8, &y, 8);
  }
}

void LongToShort_VectorReal(const double* source, float* destination, int32_t count) {
  if (!source || !destination || count <= 0) return;
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  auto* d = reinterpret_cast<unsigned char*>(destination);
  // Here the order must be upward: result 1 goes to bytes 4 to 7, part of double 0, which has
  // already been read. Going down would overwrite double 0 before its turn. In a shared buffer the
  // bytes from count * 4 onward keep their old contents.
  for (int64_t i = 0; i < count; ++i) {
    double x;
    std::memcpy(&x, s + i * 8, 8);
    const float y = float(x);
    std::memcpy(d + i * 4, &y, 4);
  }
}
