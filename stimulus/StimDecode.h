// stimulus/StimDecode.h
// What a stimulation says about the channels of its traces.
#pragma once

struct TraceRecord;

// The stimulus channel that is the trace's AD source, or nil.
void* GetTraceADSource_StimDecode(const TraceRecord& trace, void* stimulation);
