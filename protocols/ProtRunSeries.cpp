// protocols/ProtRunSeries.cpp
// The series of sweeps the runner acquires, and the electrochemical method events. Until the
// series sequencing is built, no series is ever running: Series and Sweep events and the
// method events complete at once.
#include "ProtBase.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "StimBase.h"
#include "StimRun.h"

// stub: until the series sequencing of ProtRun is built
void InitVariables_22() {
  State_StimBase.AcquiringSeries = false;
  AcquiringAD_10 = false;
  Run_5.SeriesStim = nullptr;
  Run_5.SweepEventEntry = 0;
  Run_5.NextSeriesLabel[0] = '\0';
}

// stub: until the series sequencing of ProtRun is built
bool AcquireSeq_31(double) {
  if (InAcquireSeq_13) return true;
  return true;
}

// stub: until the series sequencing of ProtRun is built
void StopAcquiring_27(bool) {
  InitVariables_22();
}

// stub: until the series sequencing of ProtRun is built; without a series the probe cycle
// is always complete.
bool EndOfRepeat_16() { return true; }

// stub: until the series sequencing of ProtRun is built
bool LastSweepOfSeries_15() { return true; }

// stub: until the series sequencing of ProtRun is built
bool SeriesStimulationRunning() { return false; }

// stub: until the series sequencing of ProtRun is built
int32_t SweepsOfSeries() { return 0; }

// stub: until the series sequencing of ProtRun is built
bool Process_Pgf_Event_50(ProtocolEventRecord*, double) { return true; }

// stub: until the electrochemical method events of ProtRun are built
bool Process_Method_Event(ProtocolEventRecord*, double) { return true; }

void StopSeq_ProtRun() {
  StopAcquiring_27(State_StimBase.AcquiringSeries);
  Run_5.SeriesStim = nullptr;
  InitAqDescr_StimRun();
}

// stub: until the series sequencing of ProtRun is built (the sequence is remembered as the
// series' stimulation; no sweep is recorded)
bool StartSeq_ProtRun(StimulationRecord* sequence, bool, bool newStart) {
  if (sequence == nullptr || State_StimBase.AcquiringSeries) return false;
  if (newStart) qm::RunServices.setStatus(0);
  Run_5.SeriesStim = sequence;
  return true;
}
