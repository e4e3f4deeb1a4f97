// records/ControlState.h
// The run state of the control window as the acquisition, the protocols and every long loop
// read it: the run request in State_StimBase.RunState (the codes below), the wait for an
// external trigger and the running-average count. Pure data; app/control/ControlDialog
// defines the variables and keeps the buttons that set them.
#pragma once
#include <cstdint>

namespace qm {
// The codes of State_StimBase.RunState.
constexpr uint8_t kRunNone = 0;
constexpr uint8_t kRunWait = 1;
constexpr uint8_t kRunNext = 2;
constexpr uint8_t kRunStop = 3;
constexpr uint8_t kRunBreak = 4;      // end the running work now
constexpr uint8_t kRunTerminate = 5;  // also sets the quit flag
}  // namespace qm

// Set by the sweep acquisition while it waits for an external trigger.
extern bool WaitingForTrigger_ControlDialog;
// The running-average count of the "Average" field (read by the sweep acquisition), and the
// count the protocol runner restores after a protocol overrode it (0: nothing to restore).
extern int32_t RunningAverage_ControlDialog;
extern int32_t OldRunningAverage_ControlDialog;
