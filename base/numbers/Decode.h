#pragma once
// Numbers to text. Every procedure appends its field to the text already in the target,
// right-aligned in the width with blanks on the left. A field that does not fit becomes
// stars; reals that are not finite print "INF" or "NAN"; a full target is left unchanged.
// Integers and sets: width 0 (or less) asks for the minimal width. Reals: the width is first
// cut to the target's highest index.

#include <cstddef>
#include <cstdint>
#include <string>

void Body_Decode();

void Integer_Decode(int32_t value, char* target, int high, int width);
void Cardinal_Decode(uint32_t value, char* target, int high, int width);
// Upper-case hexadecimal / octal without leading zeros; width 0 or less appends nothing.
void Hexadecimal_Decode(uint32_t value, char* target, int high, int width);
void Octal_Decode(uint32_t value, char* target, int high, int width);
// One "0" or "1" per element, element 0 rightmost. bits outside 1..32 (1..16) mean all.
void Set32_Decode(uint32_t set, char* target, int high, int width, int bits);
void Set16_Decode(uint16_t set, char* target, int high, int width, int bits);
// Exponent form with width - 6 significant digits ("1.23450E+03").
void Scientific_Decode(double x, char* target, int high, int width);
// Fixed point with the decimals; falls back to exponent form when it does not fit.
void Fixed_Decode(double x, char* target, int high, int width, int decimals);
// width - 3 significant digits with an SI prefix letter in place of the exponent ("12.34k").
void Engineering_Decode(double x, char* target, int high, int width);

template <std::size_t N> void Integer_Decode(int32_t v, char (&t)[N], int width) {
  Integer_Decode(v, t, int(N) - 1, width);
}
template <std::size_t N> void Cardinal_Decode(uint32_t v, char (&t)[N], int width) {
  Cardinal_Decode(v, t, int(N) - 1, width);
}
template <std::size_t N> void Hexadecimal_Decode(uint32_t v, char (&t)[N], int width) {
  Hexadecimal_Decode(v, t, int(N) - 1, width);
}
template <std::size_t N> void Octal_Decode(uint32_t v, char (&t)[N], int width) {
  Octal_Decode(v, t, int(N) - 1, width);
}
template <std::size_t N> void Set32_Decode(uint32_t s, char (&t)[N], int width, int bits) {
  Set32_Decode(s, t, int(N) - 1, width, bits);
}
template <std::size_t N> void Set16_Decode(uint16_t s, char (&t)[N], int width, int bits) {
  Set16_Decode(s, t, int(N) - 1, width, bits);
}
template <std::size_t N> void Scientific_Decode(double x, char (&t)[N], int width) {
  Scientific_Decode(x, t, int(N) - 1, width);
}
template <std::size_t N> void Fixed_Decode(double x, char (&t)[N], int width, int decimals) {
  Fixed_Decode(x, t, int(N) - 1, width, decimals);
}
template <std::size_t N> void Engineering_Decode(double x, char (&t)[N], int width) {
  Engineering_Decode(x, t, int(N) - 1, width);
}

namespace qm {
// A time in seconds as the console shows a sample interval: four significant digits, an SI
// prefix and "s" ("50.00\xB5s"), without leading blanks.
std::string SecondsText(double seconds);
}  // namespace qm
