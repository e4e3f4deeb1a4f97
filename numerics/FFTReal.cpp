/*
 * Runs the single-precision transforms in place through the shared transform, choosing direction
 * by the exponent's sign.
 */
#include "FFTReal.h"

#include "FFTCore.h"

static void DoFFT_3(int32_t n, float* re, float* im, double sign) {
  qm::fft::Transform<float>(n, re, im, sign);
}

void Forward_FFTReal(int32_t n, float* re, float* im) { DoFFT_3(n, re, im, -1.0); }

void Reverse_FFTReal(int32_t n, float* re, float* im) { DoFFT_3(n, re, im, 1.0); }
