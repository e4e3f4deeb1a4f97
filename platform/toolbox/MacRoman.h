#pragma once
// The program's 8-bit text (Mac Roman) converted at the edges to and from UTF-8.
#include <string>
#include <string_view>

namespace qm::platform {

std::string MacRomanToUtf8(std::string_view macRoman);
// Characters Mac Roman cannot hold become '?'; invalid UTF-8 bytes likewise.
std::string Utf8ToMacRoman(std::string_view utf8);
// Text that arrives as UTF-8 from outside (a partner's batch line), read into the program's
// 8-bit text. Only well-formed UTF-8 counts (shortest forms, no surrogates, at most U+10FFFF),
// and a character is carried only when its Mac Roman byte gives it back unchanged: a stand-in
// such as the currency sign read as the euro would reach another file than the one named.
struct Utf8Reading {
  bool wellFormed = false;  // the bytes are UTF-8; otherwise macRoman is empty
  std::string macRoman;     // the text, '?' for a character that is not carried
  char32_t uncarried = 0;   // the first character that is not carried; 0 when all are
  size_t position = 0;      // its place among the characters, counted from 1
};
Utf8Reading ReadUtf8(std::string_view bytes);
// The Unicode code point of one Mac Roman byte.
char32_t MacRomanToUnicode(unsigned char c);
// The Mac Roman byte of a code point, or 0 when there is none (code point 0 gives 0 as well).
unsigned char UnicodeToMacRoman(char32_t u);
// A code point as UTF-8.
std::string Utf8Of(char32_t u);
// A code point as messages name it: "U+0142".
std::string CodePointText(char32_t u);

}  // namespace qm::platform
