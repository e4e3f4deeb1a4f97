// export/ExpASCII.h
// The ASCII exporter and the export services shared with the other exporters.
#pragma once
#include <cstdint>

struct TraceRecord;

// The trace's display samples (REAL) with the first index and the count of the points on the
// oscilloscope's current page; FALSE when there are none.
bool GetDataOffsets_ExpASCII(void* series, void* sweep, TraceRecord* trace, float*& data,
                             int32_t& first, int32_t& count);
