#pragma once
// Chooses the tone device behind the tone switch (ModSound): 0 silent, 1 the system sound,
// 2 the Selvo device, 3 the Tarvix interface's tone output.

#include <cstdint>

// Stops a running tone and installs the device of the kind. TRUE when that device is in
// place; otherwise the silent device is installed and the result is FALSE. The Selvo and
// Tarvix devices are not available in this build: asking for them installs the silent
// device and says so on the console.
bool Install_SoundDevices(int32_t kind);

namespace qm {
// The kind of device last installed (0 for the silent device).
int32_t InstalledSoundDevice();
}  // namespace qm
