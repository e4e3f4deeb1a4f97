#include "Decode.h"

#include "EncodeUt.h"
#include "LongMath.h"
#include "Strings.h"
#include "SystemServices.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int Scratch = 80;
// At most this many significant digits are asked of the exponent form, so its text
// ("-d." + digits + "E+ddd") always fits the formatting work area.
constexpr int MaxSignificant = 33;

// The position where the field starts, or -1 when the target is full.
int Start(const char* target, int high) {
  if (target == nullptr || high < 0) return -1;
  const int p = Length_Strings(target, high);
  return p > high ? -1 : p;
}

// Blank and stars (only stars below width 3), cut to end at high - 1, then a NUL.
void Overflow(char* t, int high, int p, int width) {
  if (width <= 0) return;
  int i = 0;
  for (; i < width && p + i <= high - 1; ++i) t[p + i] = (width >= 3 && i == 0) ? ' ' : '*';
  t[p + i] = '\0';
}

// Writes a field of the given width (digits[0] the rightmost character) at p: blanks on the
// left, a "-" directly left of the digits when negative, stars when it does not fit.
void GivenWidth(char* t, int high, int p, int width, const char* digits, int count, bool negative) {
  const int end = p + width - 1;
  if (end > high) return;
  const int need = count + (negative ? 1 : 0);
  if (need > width) {
    Overflow(t, high, p, width);
    return;
  }
  int pos = end;
  for (int k = 0; k < count; ++k) t[pos--] = digits[k];
  if (negative) t[pos--] = '-';
  while (pos >= p) t[pos--] = ' ';
  if (end < high) t[end + 1] = '\0';
}

void Decimal(uint32_t magnitude, bool negative, char* t, int high, int width) {
  int p = Start(t, high);
  if (p < 0) return;
  char digits[Scratch];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (width > 0) {
    GivenWidth(t, high, p, width, digits, count, negative);
    return;
  }
  if (negative) {
    if (p >= high) return;  // no room for the sign and its terminator
    t[p++] = '-';
  }
  if (p + count > high) {
    Overflow(t, high, p, high - p);
    return;
  }
  for (int k = count - 1; k >= 0; --k) t[p++] = digits[k];
  t[p] = '\0';
}

void Radix(uint32_t value, char* t, int high, int width, int shift) {
  if (width <= 0) return;
  const int p = Start(t, high);
  if (p < 0) return;
  static const char hex[] = "0123456789ABCDEF";
  const uint32_t mask = (1u << shift) - 1;
  char digits[Scratch];
  int count = 0;
  do {
    digits[count++] = hex[value & mask];
    value >>= shift;
  } while (value != 0);
  GivenWidth(t, high, p, width, digits, count, false);
}

void Set(uint32_t set, char* t, int high, int width, int bits) {
  const int p = Start(t, high);
  if (p < 0) return;
  char digits[Scratch];
  int highest = 0;
  for (int k = 0; k < bits; ++k) {
    const bool member = (set >> k) & 1u;
    digits[k] = member ? '1' : '0';
    if (member) highest = k;
  }
  if (width <= 0) {
    const int count = highest + 1;
    if (p + count > high) {
      Overflow(t, high, p, high - p);
      return;
    }
    GivenWidth(t, high, p, count, digits, count, false);
    return;
  }
  if (width < bits || p + width - 1 > high) {
    Overflow(t, high, p, width);
    return;
  }
  GivenWidth(t, high, p, width, digits, bits, false);
}

// Appends text right-aligned in width: blanks from p up to min(p + width - length, high),
// then the text under the cut-to-capacity-minus-one rule.
void AppendRight(char* t, int high, int p, int width, const char* text) {
  const int c = Length_Strings(text, Scratch - 1);
  int stop = p + width - c;
  if (stop > high) stop = high;
  int pos = p;
  for (; pos < stop; ++pos) t[pos] = ' ';
  t[pos] = '\0';
  Concat_Strings(t, high, text, Scratch - 1);
}

void AppendPlain(char* t, int high, const char* text) { Concat_Strings(t, high, text, Scratch - 1); }

bool NotFinite(double x, char* t, int high, int p, int width) {
  if (IsValidNumber_LongMath(x)) return false;
  AppendRight(t, high, p, width, IsNaN_LongMath(x) ? "NAN" : "INF");
  return true;
}

// Position of the "E" of an exponent text, or -1.
int ExponentMark(const char* s) {
  for (int i = 0; i < Scratch && s[i] != '\0'; ++i)
    if (s[i] == 'E') return i;
  return -1;
}

// One exponent digit gets a leading "0"; three with a leading "0" lose it.
void NormaliseExponent(char* s) {
  const int e = ExponentMark(s);
  if (e < 0 || s[e + 1] == '\0') return;
  const int first = e + 2;  // after the sign
  const int count = Length_Strings(s + first, Scratch - 1 - first);
  if (count == 1) {
    s[first + 1] = s[first];
    s[first] = '0';
    s[first + 2] = '\0';
  } else if (count == 3 && s[first] == '0') {
    s[first] = s[first + 1];
    s[first + 1] = s[first + 2];
    s[first + 2] = '\0';
  }
}

void ExponentText(double x, int digits, char* s) {
  if (digits > MaxSignificant) digits = MaxSignificant;
  if (digits < 1) digits = 1;
  RealToFloat(x, digits, s, Scratch - 1);
  NormaliseExponent(s);
}

int CutWidth(int width, int high) { return width < high ? width : high; }

void ScientificAt(double x, char* t, int high, int p, int w) {
  if (NotFinite(x, t, high, p, w)) return;
  if (w <= 6) {
    AppendPlain(t, high, "***");
    return;
  }
  char s[Scratch];
  ExponentText(x, w - 6, s);
  AppendRight(t, high, p, w, s);
}

}  // namespace

void Body_Decode() {
  Body_Strings();
  Body_LongMath();
  Body_EncodeUt();
}

void Integer_Decode(int32_t value, char* target, int high, int width) {
  const bool negative = value < 0;
  // The magnitude of the most negative value, 2147483648, fits the unsigned form.
  const uint32_t magnitude =
      negative ? static_cast<uint32_t>(-(static_cast<int64_t>(value))) : static_cast<uint32_t>(value);
  Decimal(magnitude, negative, target, high, width);
}

void Cardinal_Decode(uint32_t value, char* target, int high, int width) {
  Decimal(value, false, target, high, width);
}

void Hexadecimal_Decode(uint32_t value, char* target, int high, int width) {
  Radix(value, target, high, width, 4);
}

void Octal_Decode(uint32_t value, char* target, int high, int width) {
  Radix(value, target, high, width, 3);
}

void Set32_Decode(uint32_t set, char* target, int high, int width, int bits) {
  if (bits < 1 || bits > 32) bits = 32;
  Set(set, target, high, width, bits);
}

void Set16_Decode(uint16_t set, char* target, int high, int width, int bits) {
  if (bits < 1 || bits > 16) bits = 16;
  Set(set, target, high, width, bits);
}

void Scientific_Decode(double x, char* target, int high, int width) {
  const int p = Start(target, high);
  if (p < 0) return;
  ScientificAt(x, target, high, p, CutWidth(width, high));
}

void Fixed_Decode(double x, char* target, int high, int width, int decimals) {
  const int p = Start(target, high);
  if (p < 0) return;
  const int w = CutWidth(width, high);
  if (NotFinite(x, target, high, p, w)) return;
  if (decimals < 0 || w < decimals + 2) {
    AppendRight(target, high, p, w, "***");
    return;
  }
  if (std::fabs(x) > 9.999999999999995E31) {
    ScientificAt(x, target, high, p, w);
    return;
  }
  char s[Scratch];
  RealToFixed(x, decimals, s, RealWorkArea);  // up to 40 characters, NUL when shorter
  const int c = Length_Strings(s, RealWorkArea);
  // A text that fills the whole work area may have been cut: it counts as too long.
  if (c < RealWorkArea && c <= w) {
    AppendRight(target, high, p, w, s);
  } else {
    ScientificAt(x, target, high, p, w < 12 ? w : 12);
  }
}

void Engineering_Decode(double x, char* target, int high, int width) {
  const int p = Start(target, high);
  if (p < 0) return;
  const int w = CutWidth(width, high);
  if (NotFinite(x, target, high, p, w)) return;
  if (w <= 5) {
    AppendRight(target, high, p, w, "***");
    return;
  }
  char s[Scratch];
  ExponentText(x, w - 3, s);
  const int e = ExponentMark(s);
  if (e < 0) return;
  int exponent = 0;
  for (int i = e + 2; s[i] >= '0' && s[i] <= '9'; ++i) exponent = exponent * 10 + (s[i] - '0');
  if (s[e + 1] == '-') exponent = -exponent;
  const int q = exponent >= 0 ? exponent / 3 : -((-exponent + 2) / 3);
  const int r = exponent - 3 * q;
  if (q >= -8 && q <= 8) {
    // Move the point r places to the right and put the prefix letter in place of "E...".
    char out[Scratch];
    int n = 0;
    int i = 0;
    if (s[i] == '-') out[n++] = s[i++];
    out[n++] = s[i++];  // the digit before the point
    if (s[i] == '.') {
      ++i;
      int moved = 0;
      while (moved < r && i < e) {
        out[n++] = s[i++];
        ++moved;
      }
      out[n++] = '.';
      while (i < e) out[n++] = s[i++];
    }
    out[n++] = GetMagnitudeUnit_EncodeUt(q);
    out[n] = '\0';
    AppendRight(target, high, p, w, out);
    return;
  }
  AppendRight(target, high, p, w, s);
}

std::string qm::SecondsText(double seconds) {
  char text[32] = "";
  Engineering_Decode(seconds, text, 8);
  std::string s(text, strnlen(text, sizeof text));
  s.erase(0, s.find_first_not_of(' '));
  return s + "s";
}
