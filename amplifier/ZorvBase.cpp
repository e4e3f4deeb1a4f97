// amplifier/ZorvBase.cpp
#include "ZorvBase.h"

#include "ModDialogLoop.h"

// Holds the amplifier option variables and sets them to their defaults; ResetProc_ZorvBase stays
// null until InitModule_ZorvBase points it at UpdateAll_ModDialogLoop, so that must run first.
ResetProc_ZorvBaseType ResetProc_ZorvBase = nullptr;
bool BatchControlEnabled_ZorvBase = false;
bool BackgroundEnabled_ZorvBase = true;
bool WriteCapTrack_ZorvBase = false;
double RmembDelay_ZorvBase = 0.3;

void Body_ZorvBase() {}

void InitModule_ZorvBase() {
  ResetProc_ZorvBase = UpdateAll_ModDialogLoop;
  BatchControlEnabled_ZorvBase = false;
  BackgroundEnabled_ZorvBase = true;
  WriteCapTrack_ZorvBase = false;
  RmembDelay_ZorvBase = 0.3;
}
