#pragma once
// Discrete Fourier transform of a complex single sequence, in place.
// Twiddles and the products are formed in double precision, the butterfly sums in single.
// n must be a power of two; any other n leaves the arrays unchanged.
#include <cstdint>

void Forward_FFTReal(int32_t n, float* re, float* im);  // sign -1
void Reverse_FFTReal(int32_t n, float* re, float* im);  // sign +1
