// stimulus/StimDecode.h
// The arithmetic of a stimulation: what each segment of each channel amounts to in a given
// sweep (value, duration, samples, data points), how long sweeps and series are, what range
// of amplitudes a channel produces, and which channel records drive or time a channel or a
// data trace.
//
// Records are passed as tree nodes (void*): a stimulation (StimulationRecord), its channels
// (StimChannelRecord, 1-based positions) and their segments (StimSegmentRecord). Sweep
// numbers run from 1 to the stimulation's NumberSweeps. Nil records give 0 (FALSE, nil);
// durations are in seconds.
#pragma once
#include <cstdint>

struct TraceRecord;
struct SweepRecord;

// ---- segment values and increments ------------------------------------------------------

// The value of sweep n of a quantity with the given base, increment, factor and increment
// mode (IncrementMode as a byte).
double IncrementedValue_StimDecode(int32_t n, void* stimulation, double base, double increment,
                                   double factor, uint8_t mode);
// Source codes 2 and above take pool parameter (source - 1) of the given row and write it into
// value; the result is value.
double VoltageParameter_StimDecode(double& value, int32_t source, int32_t row);
// As above for a duration (row 0); a negative parameter is taken as 0.
double DurationParameter_StimDecode(double& value, int32_t source);
bool SegmentStored_StimDecode(void* segment);
// TRUE when the segment is played in sweep n.
bool SegmentInTemplate_StimDecode(int32_t n, void* stimulation, void* segment);
double SegmentVoltage_StimDecode(int32_t n, void* stimulation, void* channel, void* segment,
                                 double holding);
// The voltage with the channel's SetLastSegAmpl honoured only when chainHolding is TRUE.
double SegmentTemplateVoltage_StimDecode(int32_t n, void* stimulation, void* channel,
                                         void* segment, double holding, bool chainHolding);
// +1 or -1: the direction of the segment's voltage step in sweep n.
double SegmentBaseSign_StimDecode(int32_t n, void* stimulation, void* segment);
// The holding in force at the start of sweep n (nil channel: the stimulation's first).
double ChannelHolding_StimDecode(int32_t n, void* stimulation, void* channel, double holding);
double SegmentDuration_StimDecode(int32_t n, void* stimulation, void* channel, void* segment);
// The segment's amplitude in the units of the trace's DA source, in the sweep's sweep number.
double SegmentAmplitude_StimDecode(const SweepRecord* sweep, const TraceRecord* trace,
                                   void* stimulation, void* segment);
double OldTraceHolding_StimDecode(const TraceRecord* trace, int32_t n, void* stimulation);

// ---- durations, sample counts and lengths -------------------------------------------------

// Time from the sweep start to the first stored sample; conditioning gets the time of the
// segments played before it that are not stored.
double DataDelay_StimDecode(int32_t n, void* stimulation, double& conditioning);
int32_t DelaySamples_StimDecode(int32_t n, void* stimulation);
int32_t MaxDelaySamples_StimDecode(void* stimulation);
// Where segment k (1-based) lies relative to the data start, in samples.
void SegmentSamples_StimDecode(int32_t n, void* stimulation, void* channel, int32_t k,
                               int32_t& firstSample, int32_t& count);
// The stored data points before segment k and of segment k at the given point spacing;
// the result is the segment's points.
int32_t SegmentPoints_StimDecode(int32_t n, void* stimulation, void* channel, double spacing,
                                 int32_t k, int32_t& pointsBefore, int32_t& points);
// Segment k's first point in the stored data (also the result) and its stored duration.
int32_t SegmentLength_StimDecode(int32_t n, void* stimulation, void* channel, double spacing,
                                 int32_t k, int32_t& startPoint, double& duration);
// The number of data points of a channel in the given sweep of the stimulation.
int32_t ChannelPoints_StimDecode(int32_t sweepNumber, void* stimulation, void* daChannel,
                                 void* adChannel);
double SweepLength_StimDecode(int32_t n, void* stimulation);
double ChannelWidth_StimDecode(int32_t n, void* stimulation, void* channel);
double SweepTemplateLength_StimDecode(int32_t n, void* stimulation);
int32_t SweepTemplatePoints_StimDecode(int32_t n, void* stimulation);
int32_t TotalSweepSamples_StimDecode(int32_t n, void* stimulation);
int32_t TotalSeriesSamples_StimDecode(void* stimulation);
double TotalSeriesDuration_StimDecode(void* stimulation);
double MinSweepInterval_StimDecode(void* stimulation);
int32_t MaxCondPoints_StimDecode(int32_t n, void* stimulation);
double PGF_CartoonLength_StimDecode(void* stimulation);
double PageWidth_StimDecode(void* stimulation);
double DefPageWidth_StimDecode(void* stimulation);
double SampleIntervalToBandwidth_StimDecode(double a, double b);
double BandwidthToSampleInterval_StimDecode(double a, double b);
double MaxChannelTemplateLength_StimDecode(void* stimulation, void* channel);
double MinChannelTemplateLength_StimDecode(void* stimulation, void* channel);
int32_t MaxChannelTemplatePoints_StimDecode(void* stimulation, void* channel);
int32_t MinChannelTemplatePoints_StimDecode(void* stimulation, void* channel);
double MaxSweepTemplateLength_StimDecode(void* stimulation);
double MinSweepTemplateLength_StimDecode(void* stimulation);
int32_t MaxSweepTemplatePoints_StimDecode(void* stimulation);
int32_t MinSweepTemplatePoints_StimDecode(void* stimulation);
int32_t MaxChannelPoints_StimDecode(void* stimulation, void* channel, void* adChannel);
int32_t MaxSweepPoints_StimDecode(void* stimulation);
double MaxSweepLength_StimDecode(void* stimulation);

// ---- ranges, the stimulus at a data point, and channel sources ------------------------------

// The stimulus channel that is the trace's AD source, or nil.
void* GetTraceADSource_StimDecode(const TraceRecord& trace, void* stimulation);
// The stimulus channel that drives the trace's stimulus, or nil.
void* GetTraceDASource_StimDecode(const TraceRecord& trace, void* stimulation);
// The channel whose DA output feeds the channel's AD input, or nil.
void* GetChannelDASource_StimDecode(void* channel, void* stimulation);
// The channel whose segments time the channel.
void* GetChannelTimeSource_StimDecode(void* channel);
// Amplitude range of the channel over all sweeps; untouched for nil records.
void GetVoltRange_StimDecode(void* stimulation, void* channel, double holding, double& minimum,
                             double& maximum);
// Range of the ramps' slopes, V/s; 0 to 0 without ramps.
void GetScanrateRange_StimDecode(void* stimulation, void* channel, double holding,
                                 double& minimum, double& maximum);
// Range of the leak pulses' amplitudes.
void GetLeakRange_StimDecode(void* stimulation, void* channel, double& minimum,
                             double& maximum);
// The stimulus amplitude at data point index (from 0) of the trace in sweep n, and the unit of
// its DA source; FALSE with NaN and an empty unit when there is none.
bool IndexToAmplitude_StimDecode(const TraceRecord* trace, void* stimulation, int32_t n,
                                 int32_t index, double& amplitude, char* unit, int high);
template <int N>
bool IndexToAmplitude_StimDecode(const TraceRecord* trace, void* stimulation, int32_t n,
                                 int32_t index, double& amplitude, char (&unit)[N]) {
  return IndexToAmplitude_StimDecode(trace, stimulation, n, index, amplitude, unit, N - 1);
}

namespace qm {
// TRUE when the channel's build instruction ("STIMSWP(...)") plays its stimulus in some sweeps
// of the stimulation and holds it in others.
bool SweepListVaries(void* stimulation, void* channel);
}  // namespace qm
