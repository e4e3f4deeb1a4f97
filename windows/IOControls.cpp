#include "IOControls.h"

// stub: until IOControls is built
DialogRecord Dialog_IOControls = {};

// stub: until IOControls is built
IODigitizer IO_Digitizer = {};

// stub: until IOControls is built
void InitModule_IOControls() {}

// stub: until IOControls is built
void Shutdown_IOControls() {}

// stub: until IOControls is built
void UpdateDigIn_IOControls(uint16_t) {}

// stub: until IOControls is built
void Refresh_IOControls() {}

// stub: until IOControls is built
void RecreateSerial_IOControls() {}

// stub: until IOControls is built; the stored voltages only.
void ResetDacs_IOControls() {
  for (IOChannelEntry& e : IO_Digitizer.Dac) e.Value = 0;
}
