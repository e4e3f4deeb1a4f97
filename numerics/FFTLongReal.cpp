#include "FFTLongReal.h"

#include "FFTKernels.h"

// The reverse transform is the forward one with real and imaginary parts exchanged.
static void DoFFT_3(int32_t n, double* re, double* im, double sign) {
  if (sign < 0)
    qm::fft::Forward(n, re, im);
  else
    qm::fft::Forward(n, im, re);
}

void Forward_FFTLongReal(int32_t n, double* re, double* im) { DoFFT_3(n, re, im, -1.0); }

void Reverse_FFTLongReal(int32_t n, double* re, double* im) { DoFFT_3(n, re, im, 1.0); }
