#include "SerialDialog.h"

// stub: until SerialDialog is built
void DefaultState_SerialDialog() {}

// stub: until SerialDialog is built
void CheckDeviceName_SerialDialog() {}

#include "SetupFile.h"

// stub: until SerialDialog is built; the section's lines are kept as they were read.
bool ProcessSettings_SerialDialog(bool) {
  return qm::KeepSectionLines("SerialDialog", {"SerialVersion", "SerialPortName", "SerialStartupString", "SerialPortSettings"}, nullptr);
}

// stub: until SerialDialog is built
void InitSerialPort_SerialDialog() {}

// stub: until SerialDialog is built
void InitModule_SerialDialog() {}

// stub: until SerialDialog is built
void Shutdown_SerialDialog() {}

// stub: until SerialDialog is built
bool OpenPort_SerialDialog() {
  return false;
}

// stub: until SerialDialog is built
bool InitDialog_SerialDialog() {
  return true;
}

// stub: until SerialDialog is built
void PeriodicTask_SerialDialog() {}
