// stimulus/StimDecode.h
// What a stimulation says about the channels of its traces.
#pragma once
#include <cstdint>

struct TraceRecord;

// The stimulus channel that is the trace's AD source, or nil.
void* GetTraceADSource_StimDecode(const TraceRecord& trace, void* stimulation);
// The stimulus channel that drives the trace's stimulus, or nil.
void* GetTraceDASource_StimDecode(const TraceRecord& trace, void* stimulation);
// The number of data points of a channel in the given sweep of the stimulation.
int32_t ChannelPoints_StimDecode(int32_t sweepNumber, void* stimulation, void* daChannel,
                                 void* adChannel);
