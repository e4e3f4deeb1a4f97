// stimulus/StimDecodeV8.h
// The quantities of an old sequence (file versions up to 8) that converting it and its sweeps
// into the current records needs: incremented values, segment durations and voltages, sample
// positions of segments, the data delay, series and sweep holdings, and the channel count.
//
// Sweeps are counted from 1, segments by their 1-based position in the sequence. The sequence
// and segment arguments are nodes of an old stimulus tree (the segments are the sequence's
// children).
#pragma once
#include <cstdint>

#include "PulsedV8.h"
#include "StimV8.h"

void Body_StimDecodeV8();

// The value of a sweep under the sequence's increment mode: value, stepped by increment once
// per step, and by factor as the sequence's FactorForm says when factor is neither 1 nor 0 or
// less.
double IncrementedValue_StimDecodeV8(int32_t sweep, const StimV8SequenceRecord* sequence,
                                     double value, double increment, double factor);
// Duration in s of a segment in a sweep. With ramp durations from scan rates, a ramp lasts as
// long as its voltage step from the previous segment takes at its scan rate.
double SegmentDuration_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence,
                                    StimV8SegmentRecord* segment);
// Voltage of a segment in a sweep, with the holding of that sweep where the segment uses it.
double SegmentVoltage_StimDecodeV8(const V8SeriesRecord* series, int32_t sweep,
                                   StimV8SequenceRecord* sequence, StimV8SegmentRecord* segment);
// Points of the sweep before segment n and points of segment n (continuous segments take no
// time); 0 and 0 for a segment that does not exist.
void GetSegmentIndex_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence, int32_t n,
                                  int32_t& pointsBefore, int32_t& points);
// Points from the sweep start to the data start; 0 when the sequence gives no data start.
int32_t DataDelay_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence);
// The stored part of segment n: stored points before it and its stored points, counted from
// the data start.
void SegmentPoints_StimDecodeV8(int32_t sweep, StimV8SequenceRecord* sequence, int32_t n,
                                int32_t& pointsBefore, int32_t& points);
// The holding of an old series, from its holding and cell potential by its recording mode.
double SeriesHolding_StimDecodeV8(const V8SeriesRecord* series);
double SweepHolding_StimDecodeV8(const V8SeriesRecord* series, int32_t sweep,
                                 StimV8SequenceRecord* sequence);
// The number of distinct outputs the trigger blocks drive (all digital bits count as one),
// plus 1 for the stimulus channel.
int32_t GetAdcChannels_StimDecodeV8(const StimV8SequenceRecord* sequence);
