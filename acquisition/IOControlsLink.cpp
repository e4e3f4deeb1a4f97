#include "IOControlsLink.h"

#include "DigitizerRecord.h"
#include "ITC.h"
#include "StateRecord.h"

namespace qm {

namespace {

void NoDigIn(uint16_t) {}
void Nothing() {}
void NoValueField(int32_t) {}
void NoTables(bool) {}

void ZeroDacs() {
  for (IOChannelEntry& e : IO_Digitizer.Dac) e.Value = 0;
}

// Volts per unit of a DA channel; a channel without a factor is taken in volts.
double DacFactor(const IOChannelEntry& e) { return e.Factor != 0 ? e.Factor : 1.0; }

void KeepDac(int32_t dac, double value, bool scaled) {
  if (dac < 0 || dac > 7) return;
  IOChannelEntry& e = IO_Digitizer.Dac[dac];
  e.Value = scaled ? value * DacFactor(e) + e.Offset : value;
}

double KeptDac(int32_t dac, bool scaled) {
  if (dac < 0 || dac > 7) return 0;
  const IOChannelEntry& e = IO_Digitizer.Dac[dac];
  return scaled ? (e.Value - e.Offset) / DacFactor(e) : e.Value;
}

void DigitalToInterface(int32_t bit, bool high) {
  if (bit < 0 || bit > State_StimBase.MaxDigitalBit || bit > 15) return;
  const uint16_t mask = uint16_t(1u << bit);
  const uint16_t word = GetDigitalOutState_ITC();
  SetDigValue_ITC(high ? uint16_t(word | mask) : uint16_t(word & ~mask));
}

constexpr IOControlsHooks kDefaults{
    .updateDigIn = NoDigIn,
    .refresh = Nothing,
    .recreateSerial = Nothing,
    .resetDacs = ZeroDacs,
    .updateUsers = Nothing,
    .updateValue = NoValueField,
    .setDac = KeepDac,
    .dacValue = KeptDac,
    .setDigital = DigitalToInterface,
    .loadLookupTables = NoTables,
};

}  // namespace

IOControlsHooks IOWindow = kDefaults;

void ResetIOWindow() { IOWindow = kDefaults; }

}  // namespace qm
