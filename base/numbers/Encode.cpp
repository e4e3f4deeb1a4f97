/*
 * Reads one value from a complete text by starting at position 0 and folding the outcome into one
 * int: -1 for read, otherwise where reading stopped. Integers, reals and sets go to the scanners
 * of EncodeUt, while hexadecimal and octal digits are gathered here. Multiplier letters and the
 * decimal comma depend on state kept in EncodeUt, which InitModule_EncodeUt sets up.
 */
#include "Encode.h"

#include "EncodeUt.h"

namespace {

// Success of the scanner is not enough, because it stops at the first character it cannot use; p
// must also have reached the text length. Without prefixes "1.5x" sets 1.5 but returns 3.
int RealEncode(const char* text, int high, double& value, bool withPrefixes) {
  int p = 0;
  int length = 0;
  value = 0.0;
  if (text == nullptr || high < 0) return 0;
  if (NextReal_EncodeUt(text, high, p, length, withPrefixes, value) && p >= length) return -1;
  return p;
}

// Hexadecimal (4 bits a digit) or octal (3 bits); past the limit the next digit would not fit.
int RadixEncode(const char* text, int high, uint32_t& value, bool hex) {
  value = 0;
  if (text == nullptr || high < 0) return -1;
  int p = 0;
  while (p <= high && text[p] == ' ') ++p;
  // The largest values that leave room for one more digit: 0x0FFFFFFF * 16 + 15 and 0x1FFFFFFF * 8
  // + 7 both give 0xFFFFFFFF. Octal "40000000000" stops at position 10, since its first ten digits
  // already make 0x20000000.
  const uint32_t limit = hex ? 0x0FFFFFFFu : 0x1FFFFFFFu;
  for (;; ++p) {
    if (p > high || text[p] == '\0') return -1;
    char c = text[p];
    if (hex) {
      if (value > limit) {
        value = 0xFFFFFFFFu;
        return p;
      }
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
      if (c >= '0' && c <= '9') {
        value = value * 16 + static_cast<uint32_t>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        value = value * 16 + static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return p;
      }
    } else {
      if (c < '0' || c > '7') return p;
      if (value > limit) {
        value = 0xFFFFFFFFu;
        return p;
      }
      value = value * 8 + static_cast<uint32_t>(c - '0');
    }
  }
}

}  // namespace

void Body_Encode() { Body_EncodeUt(); }

int Integer_Encode(const char* text, int high, int32_t& value) {
  uint32_t magnitude = 0;
  bool positive = true;
  bool overflow = false;
  int p = 0;
  const bool ok =
      NextNumber_EncodeUt(text, high, magnitude, positive, overflow, p, 2147483647u, true);
  if (overflow) {
    value = positive ? 2147483647 : (-2147483647 - 1);
  } else {
    const int64_t m = magnitude;
    value = static_cast<int32_t>(positive ? m : -m);
  }
  return ok ? -1 : p;
}

// A minus sign is refused by the scanner, so "-5" gives value 0 and returns 1, the position after
// the sign.
int Cardinal_Encode(const char* text, int high, uint32_t& value) {
  uint32_t magnitude = 0;
  bool positive = true;
  bool overflow = false;
  int p = 0;
  const bool ok =
      NextNumber_EncodeUt(text, high, magnitude, positive, overflow, p, 4294967295u, false);
  value = magnitude;
  return ok ? -1 : p;
}

int Hexadecimal_Encode(const char* text, int high, uint32_t& value) {
  return RadixEncode(text, high, value, true);
}

int Octal_Encode(const char* text, int high, uint32_t& value) {
  return RadixEncode(text, high, value, false);
}

int Real_Encode(const char* text, int high, double& value) {
  return RealEncode(text, high, value, false);
}

int Engineering_Encode(const char* text, int high, double& value) {
  return RealEncode(text, high, value, true);
}

int Set16_Encode(const char* text, int high, uint16_t& value) {
  int p = 0;
  return NextSet16_EncodeUt(text, high, value, p) ? -1 : p;
}

int Set32_Encode(const char* text, int high, uint32_t& value) {
  int p = 0;
  return NextSet32_EncodeUt(text, high, value, p) ? -1 : p;
}
