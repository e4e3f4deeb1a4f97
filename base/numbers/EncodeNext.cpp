/*
 * Reads successive values from one text by handing a running position to the scanners of EncodeUt
 * and storing back where they stopped. The integer procedures share Signed and Unsigned, which
 * clamp to the limit passed in, so that narrowing to the target type loses nothing. Separators
 * such as a comma after an integer are not consumed; the caller has to step over them before the
 * next call, whereas leading blanks are skipped.
 */
#include "EncodeNext.h"

#include "EncodeUt.h"

namespace {

bool bodyDone = false;

// Signed value of the integer scanner: the magnitude with its sign; on overflow the maximum,
// or its complement for a negative number.
bool Signed(const char* text, int high, int32_t& position, uint32_t maximum, int64_t& value) {
  // The 64-bit result holds both clamped extremes: with maximum 32767 an overflow gives 32767 or
  // -32768.
  uint32_t magnitude = 0;
  bool positive = true, overflow = false;
  int p = position;
  const bool ok = NextNumber_EncodeUt(text, high, magnitude, positive, overflow, p, maximum, true);
  // Stored on failure too. For "99999" with maximum 32767 the position is 4, at the digit that
  // overflowed, so a further call from there would read 9.
  position = p;
  if (overflow)
    value = positive ? int64_t(maximum) : -int64_t(maximum) - 1;
  else
    value = positive ? int64_t(magnitude) : -int64_t(magnitude);
  return ok;
}

// A minus sign fails with value 0 and the position behind the sign; calling again on "-5" would
// then read 5.
bool Unsigned(const char* text, int high, int32_t& position, uint32_t maximum, uint32_t& value) {
  uint32_t magnitude = 0;
  bool positive = true, overflow = false;
  int p = position;
  const bool ok = NextNumber_EncodeUt(text, high, magnitude, positive, overflow, p, maximum, false);
  position = p;
  value = positive ? magnitude : 0;
  if (overflow && positive) value = maximum;
  return ok;
}

// The text length is dropped here, because unread text after the number is normal when a line
// holds several values.
bool RealNext(const char* text, int high, int32_t& position, bool prefixes, double& value) {
  int p = position, length = 0;
  const bool ok = NextReal_EncodeUt(text, high, p, length, prefixes, value);
  position = p;
  return ok;
}

} // namespace

void Body_EncodeNext() {
  if (bodyDone) return;
  // Set before the call below, so a nested or repeated call returns at once.
  bodyDone = true;
  Body_EncodeUt();
}

bool Integer_EncodeNext(const char* text, int high, int32_t& position, int32_t& value) {
  int64_t v = 0;
  const bool ok = Signed(text, high, position, 2147483647u, v);
  value = int32_t(v);
  return ok;
}

bool Int32_EncodeNext(const char* text, int high, int32_t& position, int32_t& value) {
  return Integer_EncodeNext(text, high, position, value);
}

bool Int16_EncodeNext(const char* text, int high, int32_t& position, int16_t& value) {
  int64_t v = 0;
  const bool ok = Signed(text, high, position, 32767u, v);
  value = int16_t(v);
  return ok;
}

bool Cardinal_EncodeNext(const char* text, int high, int32_t& position, uint32_t& value) {
  return Unsigned(text, high, position, 4294967295u, value);
}

bool Card32_EncodeNext(const char* text, int high, int32_t& position, uint32_t& value) {
  return Unsigned(text, high, position, 4294967295u, value);
}

bool Card16_EncodeNext(const char* text, int high, int32_t& position, uint16_t& value) {
  uint32_t v = 0;
  const bool ok = Unsigned(text, high, position, 65535u, v);
  value = uint16_t(v);
  return ok;
}

bool Set16_EncodeNext(const char* text, int high, int32_t& position, uint16_t& value) {
  int p = position;
  const bool ok = NextSet16_EncodeUt(text, high, value, p);
  position = p;
  return ok;
}

bool Set32_EncodeNext(const char* text, int high, int32_t& position, uint32_t& value) {
  int p = position;
  const bool ok = NextSet32_EncodeUt(text, high, value, p);
  position = p;
  return ok;
}

bool Real_EncodeNext(const char* text, int high, int32_t& position, double& value) {
  return RealNext(text, high, position, false, value);
}

bool Engineering_EncodeNext(const char* text, int high, int32_t& position, double& value) {
  return RealNext(text, high, position, true, value);
}
