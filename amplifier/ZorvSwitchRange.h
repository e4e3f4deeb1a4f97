// amplifier/ZorvSwitchRange.h
// The probe resistor switched as a timed sequence: the amplifier's command words, strobed
// sample by sample on the command port, played together with a drive of the test integrator
// on the test DAC, so that the resistor changes at a fixed moment while the integrator holds
// the probe; the test DAC's output is restored and corrected afterwards.
#pragma once
#include <cstdint>

constexpr int32_t TemplateSamples_ZorvSwitchRange = 2020;  // 10 us each

// Switches the probe resistor to that of the gain range (everything else of the range is
// already set) and leaves the test DAC at its previous output.
void NewRange_ZorvSwitchRange(uint8_t range);

namespace qm {
// The two templates of a switch to that range, as played; the register shadows of 39, 40 and
// 42 follow them. For tests and the debug listing.
void BuildRangeTemplates(uint8_t range, uint16_t on, uint16_t idle, int16_t testDacUnits,
                         int16_t* digital, int16_t* analog);
// The on and idle port words of the active interface.
void RangePortWords(uint16_t& on, uint16_t& idle);
}  // namespace qm
