// sweep/StimRun.h
// The sweep road: the state of the series and sweep being acquired.
#pragma once
#include <cstdint>

struct SweepRecord;

// The state of the running series and sweep (only the fields read so far).
struct AcquisitionDescriptor {
  void* FileStimulation; // the series' stimulation as copied into the data file
  SweepRecord* Sweep;    // the sweep being recorded
  int32_t SweepNumber;   // 1-based within the series
  int32_t LeakIndex;     // leak vavar of the running vavar; 0 for the main vavar
  int32_t AverageCount;  // sweeps averaged into one stored sweep
  uint8_t VavarState;    // 0 none, 1 leaks before the main vavar, 2 main vavar, 3 leaks after
  bool SweepComplete;    // FALSE: the end of the series removes the last sweep from the file
  bool Store;            // the series is written to the data file
  bool UserSeries;       // FALSE for a test sequence
};

extern AcquisitionDescriptor AqDescr_StimRun;
