#pragma once
// Least-squares polynomials of order 0 to 3 over equally spaced samples (the abscissa is the
// sample index), and the first zero crossing of a sampled curve.
#include <cstddef>
#include <cstdint>

// a0 + a1 k + a2 k^2 + a3 k^3, k the sample index from 0; coefficients above the order are 0.
struct PolynomialCoefficients {
  double a0, a1, a2, a3;
};

// FALSE, coefficients untouched, for nil data, count below 3 or order outside 0..3.
bool DoFit_PolynomialFit(const float* data, int32_t count, int32_t order,
                         PolynomialCoefficients& coefficients);

// x: one start abscissa, y: count samples, both of the type typeName names ("REAL" single,
// "LONGREAL" double; any other name gives 0). The abscissa is advanced in place by step per
// sample passed. result: the interpolated abscissa of the first change of sign, or 0.
void CalcXzero_PolynomialFit(void* x, const void* y, double step, int32_t count,
                             const char* typeName, int typeHigh, double& result, bool verbose);
template <std::size_t N>
void CalcXzero_PolynomialFit(void* x, const void* y, double step, int32_t count,
                             const char (&typeName)[N], double& result, bool verbose) {
  CalcXzero_PolynomialFit(x, y, step, count, typeName, int(N) - 1, result, verbose);
}
