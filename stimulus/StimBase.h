// stimulus/StimBase.h
// The program-wide state that nearly every module reads (State_StimBase, a record of
// records/StateRecord.h), and which program runs and where its files are.
//
// The program kind and the amplifier-only flag are set by the start-up code before any module
// is initialised. InitModule_StimBase gives the state record its start values;
// InitVersion_StimBase then sets the program's name, version and settings file. Every other
// field is written by the subsystem that owns it.
#pragma once
#include <cstdint>

#include "StateRecord.h"

namespace qm {
// The configuration and the pools may not be written: a read-only user, or user actions taken
// over by the remote control.
inline bool ConfigurationLocked() {
  return State_StimBase.SetupReadOnly || State_StimBase.UserActionsDisabled;
}
}  // namespace qm

void Body_StimBase();
// Zeroes the state record and gives it its start values.
void InitModule_StimBase();
// The program's name, version number and text, kind flags, home path and settings file.
void InitVersion_StimBase();
