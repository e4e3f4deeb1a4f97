// acquisition/SoundDevices.h
// Chooses the tone device behind the tone switch (ModSound): 0 none, 1 the system sound,
// 2 the Selvo device, 3 the Tarvix interface's control outputs (pitch and attenuation of a
// tone generator).
#pragma once
#include <cstdint>

using SoundDeviceKind = uint8_t;

void Body_SoundDevices();
void InitModule_SoundDevices();
SoundDeviceKind GetType_SoundDevices();
// Whether the kind can be offered in the configuration's list of sound choices.
bool Available_SoundDevices(int32_t kind);
// Stops a running tone and installs the device of the kind. TRUE when that device is in
// place. A failure leaves a defined device: the silent one after an alert with the reason, or
// (a Tarvix installation the user aborted) the tone module's system procedures.
bool Install_SoundDevices(int32_t kind);
void PeriodicTask_SoundDevices();
void Shutdown_SoundDevices();
