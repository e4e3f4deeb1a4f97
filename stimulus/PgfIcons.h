#pragma once
// Draw procedures of the vavar-generator editor that show more than a plain number: elapsed
// times, a channel's stimulus-to-DA flags, the sample interval with its sampling rate and the
// filter factor with its bandwidth. Each is called with the item number while the editor is
// the current dialog.
#include <cstdint>
#include <string>

// Seconds above one day as days, hours and minutes, above 100 s as a time of day to the
// tenth of a second, else the item's plain number text.
void DrawTime_PgfIcons(int32_t item);
// The names of the set bits of the item's check set ("absolute voltage" when empty).
void DrawStimToDacID_PgfIcons(int32_t item);
// The sample interval followed by its rate, "  (20.0kHz)".
void DrawSampleInterval_PgfIcons(int32_t item);
// The filter factor followed by the bandwidth it gives at the sample interval.
void DrawFilterFactor_PgfIcons(int32_t item);

namespace qm::pgf {
// The texts the draw procedures show, for a value alone.
std::string TimeText(double seconds);        // "" where the plain number text stands
std::string StimToDacText(uint16_t set);
std::string RateText(double interval);       // "  (20.0kHz)"
}  // namespace qm::pgf
