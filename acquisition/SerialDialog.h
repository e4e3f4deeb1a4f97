#pragma once

// Sets the serial device module's settings to their defaults.
void DefaultState_SerialDialog();

// The serial port's section of the configuration file.
bool ProcessSettings_SerialDialog(bool toDisk);
