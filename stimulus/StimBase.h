#pragma once
#include <cstdint>

struct TreeHandle;
struct BufferDescriptor;
struct TraceRecord;

// One of the display engine's 37 trace slots: slot n (1 .. 32) serves trace count n of the
// shown sweep, slots 33 .. 36 the trace buffers. The display engine owns what it holds.
struct DisplayTraceSlot {
  float* Samples;      // the slot's own sample memory, nil until first needed
  int32_t SampleBytes; // its size
  TraceRecord* Trace;  // the trace whose samples the slot holds; nil when none
  int32_t DataOffset;  // index within the trace of Samples[0]; -1 when nothing is held
  double XMin, XMax;   // the visible X window of the slot, from the trace's start
  double YBottom, YTop;
  bool Drawn;          // the slot's grid is drawn and still matches its windows
};
constexpr int32_t DisplaySlots_StimBase = 37;

// The global program state (only the fields read so far).
struct StateRecord {
  int32_t SampleLimit;  // maximum sweep points; stamped into new data-tree roots
  bool GLPMode;    // good-laboratory-practice mode
  bool NoHardware; // hardware off: analysis program, data file on the command line, start dialog
  TreeHandle* CurrTree; // the open data file; nil when none
  // Staging area of every raw-sample store and load: at least 16 bytes per sample of
  // SampleLimit, in ScratchHeap.
  void* ScratchVector;
  int32_t ScratchBytes;
  BufferDescriptor* ScratchHeap;
  bool NoAlerts;   // modal alerts suppressed while batch commands run
  bool SeriesExecuting;  // a series is being acquired: no file may be opened or closed
  bool Storing;          // acquired sweeps are stored in the open data file
  bool MarkedOnly;       // removals delete only marked traces
  bool AnalysisExtension; // the linked analysis program is on (program kind 1)
  void* LastSeries;      // the last acquired series of the open data file
  bool MultiAmplifiers;     // several amplifiers are used
  int32_t CurrentAmplifier; // 0-based
  bool AnalysisTree; // data files get the linked analysis program's tree
  bool HasZorv = false;      // an amplifier of the Zorv family is configured: several
                             // amplifiers can be addressed
  int32_t MaxDigitalBit = 15; // highest digital output bit
  bool ShowAlerts = true; // file errors shown as alerts; console only under remote control
  // Run request, memory and display, as read by the trace buffers and the running average.
  uint8_t RunState;    // the control window's request: 0 none, 1 wait, 2 next, 3 stop,
                       // 4 break, 5 terminate
  BufferDescriptor* RecordHeap;  // the main record heap; made at its first use
  BufferDescriptor* DisplayHeap; // the display slots' sample memory; made at its first use
  DisplayTraceSlot DisplayTraces[DisplaySlots_StimBase];
};

extern StateRecord State_StimBase;
extern int32_t ProgramKind_StimBase; // 0 to 3
extern bool AmplOnly_StimBase;       // amplifier-only variant
extern char TextVersion_StimBase[40]; // the program's version text
