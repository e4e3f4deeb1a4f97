// sweep/StimRunLocal.h
// Shared by the source files of the sweep road (StimRun*.cpp) and by no other module.
#pragma once
#include <cstdint>
#include <string_view>

struct StimChannelRecord;
struct StimulationRecord;
struct TraceRecord;
struct TreeHandle;

namespace qm::stimrun {

StimChannelRecord* Ch(void* stimulation, int32_t i);  // channel i (1-based), or nil
TreeHandle* Handle();                                  // the open data file's trees, or nil
void AlertLine(std::string_view text);                 // a console alert line
void AppendInt(char* text, int high, int32_t n);
double AdcScale(int32_t adc);                          // the digitizer table's AD factor
void AdcName(int32_t adc, char* text, int high);       // the digitizer table's AD name
void InitRun();                                        // the run state of a fresh module
// An analog input whose digitizer scale is 0 (a gain telegraph reading 0 V) records zeros:
// said once per series and channel in the console and the notebook.
void NoteUnreadGain(int32_t adc);
void ForgetUnreadGains();                              // at a series' start
void DropHeldSweep();                                  // at a series' start, at a reset
// The running series' sweeps reach the tree files as each one is recorded ("FileFlush" 2, the
// series stored, one probe, no sweep averaged).
bool SweepsStoredAsTheyEnd();
// Where a channel's zero offset is measured in sweep n: its raw samples [start, start +
// length), counted from the vavar's first sample (for a leak vavar, which plays only the
// stored segments, from the leak pulse's first). FALSE when the channel has no such stretch.
// A sweep read whole and one read in pieces measure the same samples.
// A trace's samples met its channel's break condition ("Break if >" ...): the series ends with
// the sweep (as "Next" ends it), told once per sweep; a sweep read whole and one read in pieces
// alike.
void BreakConditionMet(const TraceRecord* trace);
void NewSweepForBreakCondition();
bool ZeroWindow(int32_t n, StimulationRecord* stimulation, StimChannelRecord* channel,
                bool leakVavar, int64_t& start, int64_t& length);

}  // namespace qm::stimrun
