// app/SECMProcs.cpp
#include "SECMProcs.h"

#include "Alert.h"
#include "Bytes.h"
#include "SECMBase.h"
#include "ScanningLink.h"
#include "Setup.h"

ScanParams ScanParams_SECMProcs;

namespace {
bool bodyDone = false;
}

void Body_SECMProcs() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Alert();
}

bool HasFocusAxis_SECMProcs() { return false; }
void ProtocolStart_SECMProcs() {}
void ProtocolStop_SECMProcs() {}
void SetInitSettings_SECMProcs() {}
bool ProcessSettings_SECMProcs(bool) { return true; }
void ShowTraceParams_SECMProcs(const TraceRecord*, const TraceRecord*) {}
bool SECM_Event_SECMProcs(ProtocolEventRecord*) { return false; }
void SECM_AddScanList_SECMProcs(DialogRecord*, int32_t) {}
void PeriodicTask_SECMProcs() {}
void AppendMenu_SECMProcs() {}
void AbortExecution_SECMProcs() {}
void GetSeriesParam_SECMProcs(SeriesRecord*) {}
// On FALSE the caller's value keeps what it held before, so the result must be tested first.
bool GetParam_SECMProcs(int32_t, double&) { return false; }
void ScaleAllDialogPos_SECMProcs(bool) {}

bool InitDialog_SECMProcs() {
  // Overrides a TRUE already held in the settings.
  Settings_Setup.SECM = false;
  return true;
}

void Activate_SECMProcs() {
  // Cleared ahead of the alert, so the setting is already off while the message is handled.
  Settings_Setup.SECM = false;
  OK_Alert("Not implemented in this version.");
}

// Nothing to undo: Activate_SECMProcs never leaves the setting on.
void Deactivate_SECMProcs() {}
void Stop_SECMProcs() {}

void InitAllModules_SECMProcs() {
  InitModule_SECMBase();
  qm::Scanning.hasFocusAxis = HasFocusAxis_SECMProcs;
  qm::Scanning.addScanList = SECM_AddScanList_SECMProcs;
  // Overwrites the whole record bytewise, its size taken from the variable itself, so ScanParams
  // has to remain plain data without members that need constructors.
  SetArray_Bytes(&ScanParams_SECMProcs, int64_t(sizeof ScanParams_SECMProcs), 0);
}

void Shutdown_SECMProcs() {}
