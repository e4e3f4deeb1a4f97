#include "StimRun.h"

#include <cstring>

#include "Alert.h"
#include "TermIO.h"

AcquisitionDescriptor AqDescr_StimRun = {};

void InitAqDescr_StimRun() {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  // What outlives the reset: set up by the runner or the series before it, or owned by slow
  // acquisition and the mode switch across series.
  const AcquisitionDescriptor kept = a;
  a = AcquisitionDescriptor{};
  a.RepeatPending = kept.RepeatPending;
  a.NextSlowSampleTime = kept.NextSlowSampleTime;
  a.LeakZeroOffset = kept.LeakZeroOffset;
  std::memcpy(a.SlowValues, kept.SlowValues, sizeof a.SlowValues);
  std::memcpy(a.DacList, kept.DacList, sizeof a.DacList);
  std::memcpy(a.AdcList, kept.AdcList, sizeof a.AdcList);
  a.SlowIndex = kept.SlowIndex;
  a.SwitchChannel = kept.SwitchChannel;
  a.SwitchSegment = kept.SwitchSegment;
  a.StimFlags = kept.StimFlags;
  a.HasLockIn = kept.HasLockIn;
  a.HasChirp = kept.HasChirp;
  a.ProbeIndex = kept.ProbeIndex;
  a.SeriesProbe = kept.SeriesProbe;
  a.SeriesProbes = kept.SeriesProbes;
  std::memcpy(a.SeriesText, kept.SeriesText, sizeof a.SeriesText);

  a.AverageCount = 1;
  a.SweepProbe = 1;
}

void StopAlert_19(const char* message, int high) {
  WriteAlertLine_TermIO(message, high);
  OK_Alert(message, high);
}

// stub: until StimRun is built
void InitModule_StimRun() {}

// stub: until StimRun is built
void Shutdown_StimRun() {}
