#pragma once
// The switch through which the program produces a continuous tone. A tone device is three
// procedures installed by the sound-device chooser; by default the system device, which
// makes no sound here.

using SoundStartProc = bool (*)(double frequency, double volume);  // Hz; TRUE on success
using SoundOffProc = void (*)();
using SoundIsOnProc = bool (*)();

void Body_ModSound();
// Frequency 1000 Hz, volume 1, the system device installed.
void InitModule_ModSound();
// Installs a tone device; a missing procedure is taken from the system device.
void Redirect_ModSound(SoundStartProc start, SoundOffProc off, SoundIsOnProc isOn);
// Remembers frequency and volume; above 0 Hz the device's start result, otherwise TRUE
// without calling the device.
bool Start_ModSound(double frequency, double volume);
void Off_ModSound();
bool IsOn_ModSound();
// Off_ModSound, then the system device again.
void Reset_ModSound();

namespace qm {
// The frequency and volume last given to Start_ModSound.
double SoundFrequency();
double SoundVolume();
}  // namespace qm
