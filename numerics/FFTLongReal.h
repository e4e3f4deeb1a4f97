#pragma once
// Discrete Fourier transform of a complex double sequence, in place.
// X[k] = sum over t of x[t] * exp(sign * 2 pi i k t / n); neither direction divides by n.
// n must be a power of two; any other n leaves the arrays unchanged.
#include <cstdint>

void Forward_FFTLongReal(int32_t n, double* re, double* im);  // sign -1
void Reverse_FFTLongReal(int32_t n, double* re, double* im);  // sign +1
