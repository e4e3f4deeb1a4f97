#include "IOControls.h"

#include "ITC.h"
#include "OnlineRun.h"
#include "StimBase.h"
#include "WindowsHooks.h"

// stub: until IOControls is built
DialogRecord Dialog_IOControls = {};

// stub: until IOControls is built
IODigitizer IO_Digitizer = {};

// stub: until IOControls is built
void InitModule_IOControls() {
  // The analysis shows a result stored into an I/O value here.
  qm::OnlineRunHooks().updateValue = UpdateValue_IOControls;
  qm::InstallIOControlsHooks();
}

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

// stub: until IOControls is built
void UpdateUsers_IOControls() {}

// stub: until IOControls is built
void UpdateValue_IOControls(int32_t) {}

namespace {
// Volts per unit of a DA channel; a channel without a factor is taken in volts.
double DacFactor(const IOChannelEntry& e) { return e.Factor != 0 ? e.Factor : 1.0; }
}  // namespace

// stub: until IOControls is built; the value is kept, no output is made.
void SetDacWithScaleOption_IOControls(int32_t dac, double value, bool scaled) {
  if (dac < 0 || dac > 7) return;
  IOChannelEntry& e = IO_Digitizer.Dac[dac];
  e.Value = scaled ? value * DacFactor(e) + e.Offset : value;
}

// stub: until IOControls is built
double DacValue_IOControls(int32_t dac, bool scaled) {
  if (dac < 0 || dac > 7) return 0;
  const IOChannelEntry& e = IO_Digitizer.Dac[dac];
  return scaled ? (e.Value - e.Offset) / DacFactor(e) : e.Value;
}

// stub: until IOControls is built; the word goes to the interface, the window shows nothing.
void SetDig_IOControls(int32_t bit, bool high) {
  if (bit < 0 || bit > State_StimBase.MaxDigitalBit || bit > 15) return;
  const uint16_t mask = uint16_t(1u << bit);
  const uint16_t word = GetDigitalOutState_ITC();
  SetDigValue_ITC(high ? uint16_t(word | mask) : uint16_t(word & ~mask));
}

// stub: until IOControls is built
void UpdateSolutionMenus_IOControls() {}
