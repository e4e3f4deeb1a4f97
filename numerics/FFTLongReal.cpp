#include "FFTLongReal.h"

#include "FFTCore.h"

static void DoFFT_3(int32_t n, double* re, double* im, double sign) {
  qm::fft::Transform<double>(n, re, im, sign);
}

void Forward_FFTLongReal(int32_t n, double* re, double* im) { DoFFT_3(n, re, im, -1.0); }

void Reverse_FFTLongReal(int32_t n, double* re, double* im) { DoFFT_3(n, re, im, 1.0); }
