#pragma once
// Scanners that read numbers from text: integers with an optional SI multiplier letter,
// reals with decimal point (or comma), exponent, "INF"/"NAN" and an optional SI prefix,
// and bit sets written as "0"/"1". Also the SI prefix table shared with number output.
// Positions are 0-based; reading never passes the first NUL or the array's capacity.

#include <cstddef>
#include <cstdint>

constexpr char MicroSign_EncodeUt = '\xB5';  // the micro sign of the program's character set

void Body_EncodeUt();
// Fills the prefix table and allows the comma as decimal point.
void InitModule_EncodeUt();

// The prefix letter of a power of 1000 from -8 ("y") to 8 ("Y"); index 0 is a blank.
// An index outside -8..8 gives a blank.
char GetMagnitudeUnit_EncodeUt(int index);
// Sets whether a comma counts as decimal point; returns the previous setting.
bool AllowComma_EncodeUt(bool allow);

// Integer scanner from position: TRUE when at least one digit was read without overflow.
// A multiplier letter k, M, G, T, P, E, Z, Y after the digits multiplies by powers of 1000.
bool NextNumber_EncodeUt(const char* text, int high, uint32_t& magnitude, bool& positive,
                         bool& overflow, int& position, uint32_t maximum, bool minusAllowed);
// Real scanner from position; length receives the text's length. TRUE when a real was read.
bool NextReal_EncodeUt(const char* text, int high, int& position, int& length,
                       bool withPrefixes, double& value);
// Set scanners: TRUE when at least one digit was read and the run of "0"/"1" is followed by
// the end of the text, a blank or a comma. The last counted digit is element 0.
bool NextSet16_EncodeUt(const char* text, int high, uint16_t& set, int& position);
bool NextSet32_EncodeUt(const char* text, int high, uint32_t& set, int& position);

template <std::size_t N>
bool NextNumber_EncodeUt(const char (&text)[N], uint32_t& magnitude, bool& positive,
                         bool& overflow, int& position, uint32_t maximum, bool minusAllowed) {
  return NextNumber_EncodeUt(text, int(N) - 1, magnitude, positive, overflow, position, maximum,
                             minusAllowed);
}
template <std::size_t N>
bool NextReal_EncodeUt(const char (&text)[N], int& position, int& length, bool withPrefixes,
                       double& value) {
  return NextReal_EncodeUt(text, int(N) - 1, position, length, withPrefixes, value);
}
template <std::size_t N>
bool NextSet16_EncodeUt(const char (&text)[N], uint16_t& set, int& position) {
  return NextSet16_EncodeUt(text, int(N) - 1, set, position);
}
template <std::size_t N>
bool NextSet32_EncodeUt(const char (&text)[N], uint32_t& set, int& position) {
  return NextSet32_EncodeUt(text, int(N) - 1, set, position);
}
