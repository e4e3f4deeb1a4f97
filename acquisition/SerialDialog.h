#pragma once

// Sets the serial device module's settings to their defaults.
void DefaultState_SerialDialog();
// Checks the serial device named in the settings against the ports present.
void CheckDeviceName_SerialDialog();

// The serial port's section of the configuration file.
bool ProcessSettings_SerialDialog(bool toDisk);

// Module initialisation, in the fixed start-up order.
void InitSerialPort_SerialDialog();
// Module initialisation, in the fixed start-up order.
void InitModule_SerialDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SerialDialog();

// Opens the configured serial port; FALSE when it cannot be opened.
bool OpenPort_SerialDialog();
bool InitDialog_SerialDialog();
void PeriodicTask_SerialDialog();
