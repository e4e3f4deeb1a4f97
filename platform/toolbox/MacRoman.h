#pragma once
// The program's 8-bit text (Mac Roman) converted at the edges to and from UTF-8.
#include <string>
#include <string_view>

namespace qm::platform {

std::string MacRomanToUtf8(std::string_view macRoman);
// Characters Mac Roman cannot hold become '?'; invalid UTF-8 bytes likewise.
std::string Utf8ToMacRoman(std::string_view utf8);
// The Unicode code point of one Mac Roman byte.
char32_t MacRomanToUnicode(unsigned char c);
// The Mac Roman byte of a code point, or 0 when there is none (code point 0 gives 0 as well).
unsigned char UnicodeToMacRoman(char32_t u);

}  // namespace qm::platform
