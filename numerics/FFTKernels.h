#pragma once
// The vectorised forward transform behind the FFT modules (sign -1, in place, not divided by n,
// natural order in and out). The reverse transform is the forward one with the real and
// imaginary arrays exchanged, which gives exactly the conjugate-sign result.
//
// A transform of n = n1 * n2 points runs as n2 transforms of n1 points down the columns of an
// n1 x n2 matrix, a twiddle per element, and n1 transforms of n2 points; each group of
// transforms runs side by side in the lanes of the vector unit, so no butterfly ever needs to
// shuffle lanes, and a column or row batch stays in the cache while its passes run. Sizes too
// small for one batch use the plain radix-2 transform. Twiddles come from tables computed once
// per size from the sine and cosine directly (no recurrence), so their error does not grow
// with n. Memory: each thread that transforms keeps a work space of 2n values of its largest
// transform (16 MB for 2^20 doubles); the tables of a size stay for the program's life. When
// that memory cannot be had, the plain transform runs instead.
#include <cstdint>

namespace qm::fft {

// n must be a power of two; any other n leaves the arrays unchanged.
void Forward(int32_t n, double* re, double* im);
void Forward(int32_t n, float* re, float* im);

}  // namespace qm::fft
