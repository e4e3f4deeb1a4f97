#pragma once
// Reads a whole text as one number. Every procedure returns -1 when the value was read,
// otherwise the position where reading stopped (the first unusable character, or the digit
// or letter at which the value overflowed); callers test the result for being negative.
// A failed read still leaves a defined value: 0, what was read, or the clamped extreme.

#include <cstddef>
#include <cstdint>

void Body_Encode();

// Integer text with an optional multiplier letter ("12k"); text after the number is not
// examined. Overflow gives the maximum, or the most negative value for negative numbers.
int Integer_Encode(const char* text, int high, int32_t& value);
int Cardinal_Encode(const char* text, int high, uint32_t& value);
// The digits must run to the end of the text.
int Hexadecimal_Encode(const char* text, int high, uint32_t& value);
int Octal_Encode(const char* text, int high, uint32_t& value);
// The whole text must be used (blanks around the number are fine).
int Real_Encode(const char* text, int high, double& value);
int Engineering_Encode(const char* text, int high, double& value);  // with SI prefix letters
// The digits must end at the end of the text, a blank or a comma.
int Set16_Encode(const char* text, int high, uint16_t& value);
int Set32_Encode(const char* text, int high, uint32_t& value);

template <std::size_t N> int Integer_Encode(const char (&t)[N], int32_t& v) {
  return Integer_Encode(t, int(N) - 1, v);
}
template <std::size_t N> int Cardinal_Encode(const char (&t)[N], uint32_t& v) {
  return Cardinal_Encode(t, int(N) - 1, v);
}
template <std::size_t N> int Hexadecimal_Encode(const char (&t)[N], uint32_t& v) {
  return Hexadecimal_Encode(t, int(N) - 1, v);
}
template <std::size_t N> int Octal_Encode(const char (&t)[N], uint32_t& v) {
  return Octal_Encode(t, int(N) - 1, v);
}
template <std::size_t N> int Real_Encode(const char (&t)[N], double& v) {
  return Real_Encode(t, int(N) - 1, v);
}
template <std::size_t N> int Engineering_Encode(const char (&t)[N], double& v) {
  return Engineering_Encode(t, int(N) - 1, v);
}
template <std::size_t N> int Set16_Encode(const char (&t)[N], uint16_t& v) {
  return Set16_Encode(t, int(N) - 1, v);
}
template <std::size_t N> int Set32_Encode(const char (&t)[N], uint32_t& v) {
  return Set32_Encode(t, int(N) - 1, v);
}
