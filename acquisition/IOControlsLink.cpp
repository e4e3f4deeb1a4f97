/*
 * Keeps the table of procedures through which other modules reach the I/O controls, filled with
 * defaults that work before a window installs its own. The defaults hold DA values in the shared
 * channel table IO_Digitizer and send digital bits to the interface's output word, while the
 * display and table-loading entries do nothing. The search through a lookup table stands apart and
 * uses no hook.
 */
#include "IOControlsLink.h"

#include <algorithm>
#include <iterator>

#include "Digitizer.h"
#include "ITC.h"
#include "StateRecord.h"

namespace qm {

namespace {

void NoDigIn(uint16_t) {}
void Nothing() {}
void NoValueField(int32_t) {}
void NoTables(bool) {}

void ZeroDacs() {
  for (DigitizerChannel& e : IO_Digitizer.Dac) e.PresentValue = 0;
}

// Present values are in the channel's unit: the output in volts is value × factor.
void KeepDac(int32_t dac, double value, bool scaled) {
  if (dac < 0 || dac > 7) return;
  DigitizerChannel& e = IO_Digitizer.Dac[dac];
  // With Factor 0.5, 2 V is kept as 4, and KeptDac gives 4 × 0.5 = 2 V back.
  e.PresentValue = scaled ? value : (e.Factor != 0 ? value / e.Factor : 0.0);
}

double KeptDac(int32_t dac, bool scaled) {
  if (dac < 0 || dac > 7) return 0;
  const DigitizerChannel& e = IO_Digitizer.Dac[dac];
  return scaled ? e.PresentValue : e.PresentValue * e.Factor;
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

double TableValue(double x, const LookupTable& table, double fallback) {
  if (!table.Loaded) return fallback;
  // The entry after the compared ones must exist.
  const int32_t last = std::clamp(table.Last, -1, int32_t(std::size(table.Entries)) - 2);
  for (int32_t i = 0; i <= last; ++i)
    if (x > table.Entries[i].Voltage) return table.Entries[i].Value;
  // A Last of -1 skips the loop, so Entries[0] answers for any x.
  return table.Entries[last + 1].Value;
}

}  // namespace qm
