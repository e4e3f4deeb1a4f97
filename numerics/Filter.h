#pragma once
// Digital Gaussian low-pass filter. The corner frequency is relative to the sampling rate:
// the -3 dB frequency times the sample interval, in cycles per sample.
#include <cstdint>

struct FilterParameters {
  // 2n+1 weights at 0..2n; index n is the centre, n+j weights the sample j points earlier,
  // n-j the sample j points later.
  double Coefficients[499];
  double DelayFactor;
  int32_t HalfWidth;    // n, 1 to 249
  int32_t ForwardTaps;  // later samples that enter each output
  bool Delayed;         // output shifted right by ForwardTaps samples
  bool UsePreceding;    // samples before the first are read in front of the array
  bool MirrorEnd;       // samples past the last are mirrored at the last one
  bool SkipTail;        // the last n+1 outputs are left to the caller
};

extern FilterParameters FilterParameters_Filter;

// Builds the weights; returns n, or 0 after an illegal delay factor. May lower fc.
int32_t SetGaussFilterParam_Filter(FilterParameters& p, double& fc, double delayFactor,
                                   bool delayed);
int32_t SetGaussFilter_Filter(double& fc, double delayFactor, bool delayed);

// Source and destination must be different arrays.
bool RealParam_Filter(const FilterParameters& p, const float* source, float* destination,
                      int32_t count);
bool LongrealParam_Filter(const FilterParameters& p, const double* source, double* destination,
                          int32_t count);
bool Real_Filter(const float* source, float* destination, int32_t count);
bool Longreal_Filter(const double* source, double* destination, int32_t count);

void InitModule_Filter();
