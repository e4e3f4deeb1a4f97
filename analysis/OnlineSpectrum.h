// analysis/OnlineSpectrum.h
// The power spectral density of a trace for the analysis graphs: the samples are cut into
// blocks of N points (1024, or the largest power of two the samples hold), each block is
// transformed without window or mean removal, and the spectra of the blocks are averaged.
// Density and frequency are given as decadic logarithms, so that a linear graph draws them
// log-log. Line i is the frequency bin i + 1; the DC bin is left out, the last line is the
// Nyquist bin.
#pragma once
#include <cstdint>

// The block size N for a trace of that many samples: 1024 from 1024 samples on, below that the
// largest power of two not above the count, at least 8.
int32_t GetInputPointsPerSpectrum_OnlineSpectrum(int32_t samples);
// The number of spectral lines, N / 2.
int32_t GetOutputPointsPerSpectrum_OnlineSpectrum(int32_t samples);
// log10 of the mean density 2 |X[i+1]|^2 x interval / N of the blocks, N / 2 values into out;
// 0 (nothing written) for a nil out or fewer than 16 samples in a block.
int32_t ComputeDensity_OnlineSpectrum(double* out, const float* samples, int32_t count,
                                      double interval);
// log10((i + 1) / (interval x N)), N / 2 values into out; 0 for a nil out or N of 15 or less.
// The samples are not read.
int32_t ComputeFrequency_OnlineSpectrum(double* out, const float* samples, int32_t count,
                                        double interval);
