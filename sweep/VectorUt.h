// sweep/VectorUt.h
// Sample-vector operations shared by acquisition, storage and analysis: conversion between the
// four storage formats with scaling, digital bits in 16-bit words, the compression of raw AD
// samples into a trace, and a trace's zero offset from a stimulus segment.
//
// Vectors are caller-owned (address and element count). Compression and filtering use the
// state record's ScratchVector as work space and allocate nothing.
#pragma once
#include <cstdint>

struct SweepRecord;
struct TraceRecord;

// Sample format codes, shared with the data file.
constexpr uint8_t Int16Format_VectorUt = 0;
constexpr uint8_t Int32Format_VectorUt = 1;
constexpr uint8_t RealFormat_VectorUt = 2;
constexpr uint8_t LongRealFormat_VectorUt = 3;

void Body_VectorUt();

// target = factor x source + offset for count elements. Integer targets truncate integer
// sources toward zero and round floating sources; nothing is clipped. An integer target with
// ramTarget set is refused (console line, FALSE, target untouched).
bool ConvertFormat_VectorUt(uint8_t sourceFormat, uint8_t targetFormat, const void* source,
                            void* target, int32_t count, double factor, double offset,
                            bool ramTarget);

// Mask 0: word := value; mask all ones: word := word OR value; else value OR (mask AND word).
void SetBits_VectorUt(int16_t* words, int32_t count, uint16_t mask, uint16_t value);
// As SetBits_VectorUt, except that value 0 with mask 0 or all ones leaves the words alone and
// value 0 with another mask gives mask AND word.
void SetBit_VectorUt(int16_t* words, int32_t count, uint16_t mask, uint16_t value);
// Each word becomes bit `bit` of itself (0 or 1).
void ExtractBit_VectorUt(int16_t* words, int32_t count, int32_t bit);
// From the last element down, so that target may start at the source's address.
void ReverseInt16ToReal_VectorUt(const int16_t* source, float* target, int32_t count);

// Compresses `points` source samples (INT16 or REAL, already advanced past the compression
// offset and skip) into points / factor REALs: the first sample of each group (pick mode) or
// the mean of its first factor - skip samples, times scale plus offset, stored or added
// (accumulate). A non-zero mask takes the group's first sample as a bit pattern instead.
// filter low-pass filters analog samples at 1 / factor of the sample rate first; `before` and
// `after` samples around the piece that belong to the same run of stored samples are read by
// the filter too (a run's first and last samples are repeated beyond it), so that a run
// compressed piece by piece with its neighbours given equals the run compressed whole.
void Compress_VectorUt(const void* source, float* target, int32_t points, int32_t factor,
                       int32_t skip, double scale, double offset, uint16_t mask,
                       uint8_t sourceFormat, bool accumulate, bool pick, bool filter,
                       int32_t before = 0, int32_t after = 0);
// The samples on each side of a piece that the filter of a compression by `factor` reads.
int32_t CompressFilterReach_VectorUt(int32_t factor);

// The trace's ZeroData := mean of its loaded REAL samples within the fraction from .. to of
// the stimulation's segment `segment` (1-based) of the trace's DA source in this sweep.
void ComputeZeroData_VectorUt(SweepRecord* sweep, TraceRecord* trace, void* stimulation,
                              int32_t segment, double from, double to);
