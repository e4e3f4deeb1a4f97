/*
 * Scans integers, reals and binary sets from a position in a bounded text, reporting the value,
 * the success and where scanning stopped. Integers are computed digit by digit in 64 bits, while a
 * real is first copied in a normalised form to a work area and converted by StrToReal. Both use
 * the table of prefix letters, and the real scanner also obeys the comma switch. These two are
 * module-wide state, set by InitModule_EncodeUt, which must run before prefixes are recognised.
 */
#include "EncodeUt.h"

#include "LongMath.h"
#include "Strings.h"
#include "SystemServices.h"

namespace {

char Magnitudes_2[17];  // index + 8: the prefix of 1000^index
bool PermitComma_3 = false;

// Work area of the real scanner: the number is collected here and handed to the library.
constexpr int RealWorkSize = 80;
// Fraction digits beyond this point are dropped; the rest of the area stays free for the
// exponent, so a long fraction never pushes the exponent out.
constexpr int FractionLimit = 64;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Index -8..8 of the prefix letter c, or false. "u" stands for the micro sign.
bool FindPrefix(char c, int from, int& index) {
  // The table holds only the micro sign, so "u" is translated before the search.
  if (c == 'u') c = MicroSign_EncodeUt;
  for (int i = from; i <= 8; ++i) {
    if (Magnitudes_2[i + 8] == c) {
      index = i;
      return true;
    }
  }
  return false;
}

template <typename Set>
bool NextSet(const char* text, int high, Set& set, int& position, int digits) {
  set = 0;
  if (text == nullptr || high < 0) return false;
  int p = position < 0 ? 0 : position;
  auto at = [&](int i) { return i <= high ? text[i] : '\0'; };
  while (at(p) == ' ') ++p;
  int count = 0;
  Set bits = 0;
  while (at(p) == '0' || at(p) == '1') {
    // Digits beyond the set size are skipped, not rejected: the first ones are kept. The last kept
    // digit becomes element 0, so "101" gives 5.
    if (count < digits) {
      bits = static_cast<Set>((bits << 1) | (at(p) == '1' ? 1u : 0u));
      ++count;
    }
    ++p;
  }
  set = bits;
  position = p;
  const char next = at(p);
  // The set and position are stored even when the character after the digits is unsuitable: "1012"
  // leaves 5 and position 3 but returns false.
  return count > 0 && (next == '\0' || next == ' ' || next == ',');
}

}  // namespace

void Body_EncodeUt() {
  Body_LongMath();
  Body_Strings();
}

void InitModule_EncodeUt() {
  // The blank in the middle is index 0, factor 1; letters before it scale down and those after it
  // scale up.
  static const char letters[17] = {'y', 'z', 'a', 'f', 'p', 'n', MicroSign_EncodeUt, 'm', ' ',
                                   'k', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'};
  for (int i = 0; i < 17; ++i) Magnitudes_2[i] = letters[i];
  PermitComma_3 = true;
}

char GetMagnitudeUnit_EncodeUt(int index) {
  if (index < -8 || index > 8) return ' ';
  return Magnitudes_2[index + 8];
}

// Returns the previous setting so that a caller can restore it. When allowed, "1,5" is read as
// 1.5; otherwise a real ends at the comma.
bool AllowComma_EncodeUt(bool allow) {
  const bool previous = PermitComma_3;
  PermitComma_3 = allow;
  return previous;
}

bool NextNumber_EncodeUt(const char* text, int high, uint32_t& magnitude, bool& positive,
                         bool& overflow, int& position, uint32_t maximum, bool minusAllowed) {
  magnitude = 0;
  positive = true;
  overflow = false;
  bool read = false;
  if (text == nullptr || high < 0) return false;
  int p = position < 0 ? 0 : position;
  auto at = [&](int i) { return i <= high ? text[i] : '\0'; };
  // It cannot wrap: m is at most the 32-bit maximum before each step, and a step multiplies by no
  // more than 1000 before the next test.
  uint64_t m = 0;  // exact value, compared with the maximum before it is stored

  while (at(p) == ' ') ++p;
  if (at(p) == '+') {
    ++p;
  } else if (at(p) == '-') {
    ++p;
    positive = false;
    if (!minusAllowed) {
      overflow = true;
      position = p;
      return false;
    }
  }
  while (at(p) == ' ') ++p;

  while (p <= high) {
    const char c = text[p];
    if (c == '\0' || c == ',' || c == '.' || c == ';') break;
    if (IsDigit(c)) {
      m = m * 10 + static_cast<uint64_t>(c - '0');
      if (m > maximum) {
        overflow = true;
        magnitude = maximum;
        position = p;
        return false;
      }
      magnitude = static_cast<uint32_t>(m);
      read = true;
      ++p;
      continue;
    }
    if (!read) break;
    int n = 0;
    // Starting at index 0 limits integers to multipliers: "12k" gives 12000, while "5m" gives 5
    // and stops at the "m". A blank matches index 0 and is left unread.
    if (FindPrefix(c, 0, n)) {
      if (c != ' ') ++p;
      for (int k = 0; k < n; ++k) {
        m *= 1000;
        if (m > maximum) {
          overflow = true;
          magnitude = maximum;
          position = p;
          return false;
        }
      }
      magnitude = static_cast<uint32_t>(m);
    }
    break;
  }
  position = p;
  return read;
}

bool NextReal_EncodeUt(const char* text, int high, int& position, int& length, bool withPrefixes,
                       double& value) {
  const int L = Length_Strings(text, high);
  length = L;
  int p = position < 0 ? 0 : position;
  auto at = [&](int i) { return i < L ? text[i] : '\0'; };

  char work[RealWorkSize];
  int n = 0;
  bool tooLong = false;  // a digit that matters did not fit the work area
  auto put = [&](char c) {
    if (n < RealWorkSize - 1) {
      work[n++] = c;
    } else {
      tooLong = true;
    }
  };
  bool digits = false;          // any digit at all
  bool mantissaDigits = false;  // a digit before the exponent

  while (at(p) == ' ') ++p;
  if (at(p) == '+' || at(p) == '-') {
    if (at(p) == '-') put('-');
    ++p;
    while (at(p) == ' ') ++p;
  }
  const int s = p;

  // A run of leading zeros is stored as one, so it cannot use up the work area.
  if (at(p) == '0') {
    while (at(p) == '0') ++p;
    put('0');
    digits = mantissaDigits = true;
  }
  while (IsDigit(at(p))) {
    // Dropping an integer digit would change the magnitude, so this makes the read fail, unlike
    // surplus fraction digits, which cost only precision.
    if (n < FractionLimit) {
      put(at(p));
    } else {
      tooLong = true;
    }
    ++p;
    digits = mantissaDigits = true;
  }
  if (at(p) == '.' || (at(p) == ',' && PermitComma_3)) {
    // Supplies the missing digit, so ".5" is converted as "0.5".
    if (!mantissaDigits) put('0');
    put('.');
    ++p;
    while (IsDigit(at(p))) {
      if (n < FractionLimit) put(at(p));  // further fraction digits are read but not kept
      ++p;
      digits = mantissaDigits = true;
    }
  }
  if (at(p) == 'E' || at(p) == 'e') {
    // A bare exponent gets the mantissa 1: "E3" becomes "1E3". An "E" directly after the mantissa
    // is taken here, so as a prefix letter it needs a blank before it, as in "5 E".
    if (!mantissaDigits) put('1');
    put('E');
    ++p;
    if (at(p) == '+' || at(p) == '-') put(at(p++));
    while (IsDigit(at(p))) {
      put(at(p++));
      digits = true;
    }
  }

  // Tested before the prefix step, which would otherwise take the "n" of "nan" as a prefix.
  // Clearing bit 0x20 makes the comparison ignore case.
  if (!digits && p == s) {
    const char a = static_cast<char>(at(p) & ~0x20);
    const char b = static_cast<char>(at(p + 1) & ~0x20);
    const char c = static_cast<char>(at(p + 2) & ~0x20);
    if ((a == 'N' && b == 'A' && c == 'N') || (a == 'I' && b == 'N' && c == 'F')) {
      value = a == 'N' ? NaN_LongMath : Inf_LongMath;
      position = p + 3;
      return true;
    }
  }

  int prefix = 0;
  if (withPrefixes) {
    if (at(p) == ' ') ++p;
    const char c = at(p);
    if (c != '\0' && c != ',' && c != '.' && c != ';' && FindPrefix(c, -8, prefix)) ++p;
  }

  if (!digits) {
    value = 0.0;
    position = p;
    return false;
  }
  while (at(p) == ' ') ++p;
  // Trailing blanks are already passed, which lets a caller compare the position with length to
  // see whether the whole text was used.
  position = p;
  work[n] = '\0';
  double v = 0.0;
  int status = StrToRealEmpty;
  StrToReal(work, n, v, status);
  // Stored before the checks, so a failed conversion leaves the unscaled result.
  value = v;
  if (status != StrToRealOK || tooLong) return false;
  // One factor of 1000 per index step: "2.5m" has prefix -1 and gives 0.0025.
  for (int k = prefix; k < 0; ++k) v *= 0.001;
  for (int k = 0; k < prefix; ++k) v *= 1000.0;
  value = v;
  return true;
}

bool NextSet16_EncodeUt(const char* text, int high, uint16_t& set, int& position) {
  return NextSet(text, high, set, position, 16);
}

bool NextSet32_EncodeUt(const char* text, int high, uint32_t& set, int& position) {
  return NextSet(text, high, set, position, 32);
}
