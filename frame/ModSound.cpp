/*
 * Sends tone requests to whichever device is installed through three procedure pointers that are
 * never null, so the calls below need no check.
 */
#include "ModSound.h"

#include "Strings.h"

namespace {

// The system device: the platform offers no continuous tone.
bool MacOSXStart_7(double, double) { return false; }
bool MacOSXIsOn_8() { return false; }
void MacOSXOff_9() {}

SoundStartProc startProc = MacOSXStart_7;
SoundOffProc offProc = MacOSXOff_9;
SoundIsOnProc isOnProc = MacOSXIsOn_8;
double frequency = 1000.0;
double volume = 1.0;

}  // namespace

void Body_ModSound() { Body_Strings(); }

void InitModule_ModSound() {
  frequency = 1000.0;
  volume = 1.0;
  Redirect_ModSound(MacOSXStart_7, MacOSXOff_9, MacOSXIsOn_8);
}

void Redirect_ModSound(SoundStartProc start, SoundOffProc off, SoundIsOnProc isOn) {
  startProc = start != nullptr ? start : MacOSXStart_7;
  offProc = off != nullptr ? off : MacOSXOff_9;
  isOnProc = isOn != nullptr ? isOn : MacOSXIsOn_8;
}

bool Start_ModSound(double f, double v) {
  frequency = f;
  volume = v;
  // At 0 Hz or below a tone already sounding is left alone; stopping it takes Off_ModSound.
  if (f > 0.0) return startProc(f, v);
  return true;
}

void Off_ModSound() { offProc(); }

bool IsOn_ModSound() { return isOnProc(); }

void Reset_ModSound() {
  // Off goes first: after the redirect the call would reach the system device, and the replaced
  // one would not be told to stop.
  Off_ModSound();
  Redirect_ModSound(MacOSXStart_7, MacOSXOff_9, MacOSXIsOn_8);
}

namespace qm {
double SoundFrequency() { return frequency; }
double SoundVolume() { return volume; }
}  // namespace qm
