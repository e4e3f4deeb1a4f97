#include "ControlLink.h"

#include "ControlState.h"
#include "ModDialogLoop.h"
#include "StateRecord.h"
#include "TermIO.h"

namespace qm {

namespace {

int32_t tasks = 0;  // running tasks started and not yet stopped, while no window counts them

bool RunStateAborted() {
  // Polls until no event is left or one of them has asked to terminate.
  while (Poll_ModDialogLoop() && State_StimBase.RunState != kRunTerminate) {
  }
  // A running task ends on any state from kRunBreak upwards; without one only kRunTerminate
  // counts.
  if (State_StimBase.RunningTask) return State_StimBase.RunState >= kRunBreak;
  return State_StimBase.RunState == kRunTerminate;
}

void CountTask(const char*, int) {
  StateRecord& s = State_StimBase;
  // Counts only the nested starts: two starts give 0, then 1. The first stop returns to 0 with
  // RunningTask still true, and the second clears it.
  if (s.RunningTask)
    ++tasks;
  else
    tasks = 0;
  s.RunningTask = true;
  if (!s.AcquiringSeries && !s.ExecutingProtocol) s.RunState = kRunNone;
}

void EndTask() {
  if (State_StimBase.RunningTask && tasks > 0)
    --tasks;
  else
    State_StimBase.RunningTask = false;
}

void NoWindow() {}
void NoWindowRedraw(bool) {}
// The control window's gate for a sequence start; without the window nothing starts even when
// the gate passes.
bool NoSequenceStarted(int32_t) {
  if (State_StimBase.ExecutingProtocol)
    WriteAlertLine_TermIO("Cannot start a Series while executing a protocol!");
  else if (State_StimBase.AcquiringSeries)
    WriteAlertLine_TermIO("Cannot start a Series while acquiring one!");
  return false;
}

bool NoRunRequest(const qm::platform::Event&) { return false; }

constexpr ControlWindowHooks kControlDefaults{
    .aborted = RunStateAborted,
    .runRequest = NoRunRequest,
    .startRunning = CountTask,
    .stopRunning = EndTask,
    .checkHardwareAccess = NoWindow,
    .bringToFront = NoWindow,
    .updateSequencePool = NoWindow,
    .execSequence = NoSequenceStarted,
    .updateProtocolPool = NoWindowRedraw,
    .updateStore = NoWindow,
};

void NoTargets(DialogRecord*, int32_t) {}
void NoTarget(int32_t) {}
uint8_t NoTargetNamed(const char*) { return 0; }
void NoTargetName(int32_t, char*, int) {}

constexpr WindowSwitchHooks kSwitchDefaults{
    .createMenuList = NoTargets,
    .listSwitch = NoTarget,
    .stringToTarget = NoTargetNamed,
    .appendTarget = NoTargetName,
};

}  // namespace

// Copied from a constexpr table, so it is already filled before any dynamic initialisation runs.
ControlWindowHooks ControlWindow = kControlDefaults;
WindowSwitchHooks Switcher = kSwitchDefaults;

void ResetControlWindow() {
  ControlWindow = kControlDefaults;
  tasks = 0;
}

void ResetSwitcher() { Switcher = kSwitchDefaults; }

}  // namespace qm
