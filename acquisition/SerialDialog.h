#pragma once

// Sets the serial device module's settings to their defaults.
void DefaultState_SerialDialog();
// Checks the serial device named in the settings against the ports present.
void CheckDeviceName_SerialDialog();

// The serial port's section of the configuration file.
bool ProcessSettings_SerialDialog(bool toDisk);
