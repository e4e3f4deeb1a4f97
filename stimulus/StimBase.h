#pragma once
#include <cstdint>

struct TreeHandle;
struct BufferDescriptor;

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
  bool ShowAlerts = true; // file errors shown as alerts; console only under remote control
};

extern StateRecord State_StimBase;
extern int32_t ProgramKind_StimBase; // 0 to 3
extern bool AmplOnly_StimBase;       // amplifier-only variant
extern char TextVersion_StimBase[40]; // the program's version text
