// sweep/StimRun.h
// The sweep road: records one series of a stimulation as sweeps in the data tree of the open
// data file. All of its state lives in one global record, the acquisition descriptor, which
// the protocol runner, continuous and gap-free acquisition, stimulus generation, online
// analysis, the methods, photometry and remote control read.
//
// The protocol runner drives one series in a fixed order: InitAqDescr_StimRun before a lone
// series or a protocol; for each sweep its set-up and start; on every pass of the main loop,
// while Stimulation is not nil, the polling of the running vavar and its resumption; the
// display of each finished sweep; the end of the series; and InitAqDescr_StimRun again after a
// stop. Every step returns FALSE to end the series.
#pragma once
#include <cstdint>
#include <string_view>

#include "Stim.h"
#include "Strings.h"

struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;

constexpr int32_t ChannelListSize_StimRun = 22;  // entries 0 .. 21, always handed on whole

// DA entries hold interface DA channel numbers (8 is the digital output word, 9 while a mode
// switch is built into the stimulus); AD entries hold AD channel numbers (16 is the digital
// input word).
using ChannelList = int16_t[ChannelListSize_StimRun];

// Values of VavarState.
constexpr uint8_t NoVavar_StimRun = 0;
constexpr uint8_t LeaksBefore_StimRun = 1;  // leak pulses before the main vavar
constexpr uint8_t MainVavar_StimRun = 2;
constexpr uint8_t LeaksAfter_StimRun = 3;   // leak pulses after the main vavar

// Bits of StimFlags, handed to the interface at the start of a vavar.
constexpr uint16_t HasDacs_StimRun = 1u << 0;      // the stimulation has DA channels
constexpr uint16_t WaitTrigger_StimRun = 1u << 3;  // wait for an external trigger

// Times are program times in seconds. The three tables of references are parallel to the
// channel lists: entry i of DacBuffers belongs to entry i of DacList, entry i of
// AdcSampleBuffers to entry i of AdcList.
struct AcquisitionDescriptor {
  double NextSweepTime;      // when the next sweep or averaging repeat is due
  double RepeatPending;      // non-zero while an averaging repeat waits for NextSweepTime:
                             // the start time of the pass before
  double VavarStartTime;     // actual start of the running vavar
  double VavarEndTime;       // its start plus its duration; moved on when a trigger arrives
  double VavarDuration;      // (VavarPoints + 1) x sample interval
  double DemoStartTime;      // demo acquisition: when the simulated vavar began
  double NextSlowSampleTime; // slow acquisition: time of the next point
  double LeakZeroOffset;     // zero offset of the trace last given to hardware leak compression
  float SlowValues[16];      // slow acquisition: latest value of each AD list entry
  TraceRecord* MainTraces[ChannelListSize_StimRun];  // by 1-based channel position; leak
                                                     // traces refer to them
  int16_t* DacBuffers[ChannelListSize_StimRun];        // stimulus samples of each DA entry
  int16_t* AdcSampleBuffers[ChannelListSize_StimRun];  // samples of each AD entry
  ChannelList DacList;       // DA channels of the running vavar
  ChannelList AdcList;       // AD channels of the sweep
  int16_t AfterStimDacValues[ChannelListSize_StimRun];  // DAC units held after the stimulus
  StimulationRecord* Stimulation;      // the pool sequence being run; nil: nothing prepared
  StimulationRecord* FileStimulation;  // its copy in the data file's stimulus tree, made at
                                       // series set-up; every later step reads this one
  GroupRecord* Group;
  SeriesRecord* Series;      // the series being recorded
  SweepRecord* Sweep;        // the sweep being recorded
  int32_t SweepNumber;       // 1-based within the series
  int32_t LeakIndex;         // leak vavar of the running vavar; 0 for the main vavar
  int32_t AverageCount;      // sweeps averaged into one stored sweep
  int32_t MainPoints;        // points of the main vavar's stimulus
  int32_t LeakPoints;        // points of a leak vavar's stimulus
  int32_t VavarPoints;       // points of the running vavar
  int32_t DemoDelivered;     // demo acquisition: points already delivered
  int32_t SlowIndex;         // slow acquisition: points stimulated so far
  int32_t SwitchChannel;     // DA source channel of a mode switch built into the stimulus;
                             // 0 none
  int32_t SwitchSegment;     // segment of the mode switch; negative: to current clamp
  uint16_t StimFlags;        // the *_StimRun flag bits above
  uint8_t VavarState;        // NoVavar_StimRun .. LeaksAfter_StimRun
  bool SweepComplete;        // the last vavar of the sweep ended and was processed; FALSE at
                             // the end of the series removes the last sweep from the file
  bool TimedNextSweep;       // the next sweep starts at its scheduled time
  uint8_t ImagingHandshake;  // the runner's imaging start state
  bool WaitNextSweep;        // the runner waits for NextSweepTime before the next set-up
  bool TriggerWait;          // the running vavar waits for an external trigger
  bool Store;                // the series is written to the data file
  bool HasLockIn;            // the series has lock-in result traces
  bool HasChirp;             // the series has chirp spectroscopy result traces
  bool UserSeries;           // FALSE for a test sequence
  bool Demo;                 // no AD/DA board: acquisition is simulated
  bool Slow;                 // one point per sample interval
  bool Immediate;            // the interface runs the vavar in immediate mode
  bool ReadTimedOut;         // the interface reported no data within its time-out
  uint8_t ProbeMode;         // expansion flag handed to the probe selector
  int32_t ProbeIndex;        // probe selector: the active probe
  int32_t SweepProbe;        // current probe of sequential sweeps
  int32_t SweepProbes;       // number of probes for sequential sweeps
  int32_t SeriesProbe;       // current probe of sequential series
  int32_t SeriesProbes;      // number of probes for sequential series
  char SeriesText[32];       // copied into each new series record
  int32_t MethodIndex;       // 1-based entry of the data file's method list; 0 none
};

extern AcquisitionDescriptor AqDescr_StimRun;

// Clears what belongs to one series: times, record references, the trace and buffer tables
// and the after-stimulus values. The channel lists, SeriesText, a pending repeat, the
// slow-acquisition values, the mode switch, the lock-in and chirp flags and the series probe
// counters keep their values.
void InitAqDescr_StimRun();
// Reports a set-up failure of the sweep road: a console alert line, then the same text in a
// modal OK alert.
void StopAlert_19(const char* message, int high);
inline void StopAlert_19(std::string_view message) {
  StopAlert_19(qm::ViewText(message), qm::ViewHigh(message));
}

// Module initialisation, in the fixed start-up order.
void InitModule_StimRun();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_StimRun();
