// amplifier/ZorvBase.h
// Option variables of the amplifier family.
#pragma once

using ResetProc_ZorvBaseType = void (*)();

// Called before and after an amplifier re-initialisation from the amplifier menu.
extern ResetProc_ZorvBaseType ResetProc_ZorvBase;
extern bool BatchControlEnabled_ZorvBase;
extern bool BackgroundEnabled_ZorvBase;
extern bool WriteCapTrack_ZorvBase;  // tracking log
extern double RmembDelay_ZorvBase;   // monitor refresh interval, s

void Body_ZorvBase();
void InitModule_ZorvBase();
