/*
 * Converts between Mac Roman bytes and Unicode with one table for both directions: indexed by byte
 * one way, searched by value the other. The string functions wrap UTF-8 encoding or decoding
 * around those single-character lookups. The two UTF-8 decoders differ in strictness:
 * Utf8ToMacRoman puts '?' where it fails and accepts near equivalents, while ReadUtf8 gives up at
 * the first malformed sequence and refuses characters that do not survive the round trip. No state
 * is kept between calls.
 */
#include "MacRoman.h"

#include <cstdint>
#include <cstdio>

namespace qm::platform {

namespace {

// Code points of the bytes 0x80..0xFF.
constexpr char16_t kHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Picks the shortest form by range and fills it from the top bits down, six to each trailing byte:
// U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(char(u));
  } else if (u < 0x800) {
    out.push_back(char(0xC0 | (u >> 6)));
    out.push_back(char(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(char(0xE0 | (u >> 12)));
    out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(char(0x80 | (u & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (u >> 18)));
    out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(char(0x80 | (u & 0x3F)));
  }
}

}  // namespace

char32_t MacRomanToUnicode(unsigned char c) { return c < 0x80 ? char32_t(c) : char32_t(kHigh[c - 0x80]); }

unsigned char UnicodeToMacRoman(char32_t u) {
  if (u < 0x80) return (unsigned char)u;
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == u) return (unsigned char)(0x80 + i);
  // This substitute does not convert back: 0xDB reads as U+20AC, and by that difference ReadUtf8
  // detects it.
  if (u == 0x00A4) return 0xDB;  // the currency sign once held the place of the euro
  if (u == 0x2126) return 0xBD;  // ohm sign reads as capital omega
  if (u == 0x2206) return 0xC6;
  return 0;
}

std::string Utf8Of(char32_t u) {
  std::string out;
  AppendUtf8(out, u);
  return out;
}

std::string CodePointText(char32_t u) {
  char code[16];
  // At least four digits, more when needed; even eight digits with prefix and terminator take 11
  // of the 16 bytes.
  std::snprintf(code, sizeof code, "U+%04X", unsigned(u));
  return code;
}

std::string MacRomanToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) AppendUtf8(out, MacRomanToUnicode(c));
  return out;
}

std::string Utf8ToMacRoman(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    char32_t u = 0;
    int more = 0;
    if (c < 0x80) {
      u = c;
    } else if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F;
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F;
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      u = c & 0x07;
      more = 3;
    } else {
      out.push_back('?');
      ++i;
      continue;
    }
    // The last byte needed sits at i + more, so this test must come before the loop that reads
    // ahead.
    if (i + size_t(more) >= s.size() && more > 0) {  // cut short at the end
      out.push_back('?');
      break;
    }
    bool ok = true;
    for (int k = 1; k <= more; ++k) {
      unsigned char d = (unsigned char)s[i + size_t(k)];
      if ((d & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      u = (u << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back('?');
      // Only the lead byte is skipped, so what follows a broken sequence is still read: C3 41 42
      // gives "?AB".
      ++i;
      continue;
    }
    i += size_t(more) + 1;
    unsigned char m = UnicodeToMacRoman(u);
    // 0 means no match unless the code point itself was 0, which passes through as a NUL byte.
    out.push_back(m == 0 && u != 0 ? '?' : char(m));
  }
  return out;
}

Utf8Reading ReadUtf8(std::string_view s) {
  Utf8Reading r;
  r.macRoman.reserve(s.size());
  size_t i = 0, characters = 0;
  while (i < s.size()) {
    const unsigned char c = (unsigned char)s[i];
    char32_t u = 0;
    int more = 0;
    // The second byte's range for each lead byte keeps out overlong forms, surrogates and
    // code points beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      u = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      u = c & 0x1F;
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      u = c & 0x0F;
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      u = c & 0x07;
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      // Earlier characters may already have set uncarried and position, so a caller must check
      // wellFormed first.
      r.macRoman.clear();
      return r;
    }
    if (s.size() - i <= size_t(more)) {
      r.macRoman.clear();
      return r;
    }
    for (int k = 1; k <= more; ++k) {
      const unsigned char d = (unsigned char)s[i + size_t(k)];
      // Only the second byte has a narrowed range: E0 80 80 fails here because 80 is below A0.
      if (d < (k == 1 ? low : 0x80) || d > (k == 1 ? high : 0xBF)) {
        r.macRoman.clear();
        return r;
      }
      u = (u << 6) | (d & 0x3F);
    }
    i += size_t(more) + 1;
    ++characters;
    const unsigned char m = UnicodeToMacRoman(u);
    // U+0142 has no byte, so m is 0 and reads back as 0, which differs; code point 0 matches
    // itself and is carried.
    const bool carried = MacRomanToUnicode(m) == u;
    // 0 can stand for "none yet" because code point 0 is always carried.
    if (!carried && r.uncarried == 0) {
      r.uncarried = u;
      r.position = characters;
    }
    r.macRoman.push_back(carried ? char(m) : '?');
  }
  r.wellFormed = true;
  return r;
}

}  // namespace qm::platform
