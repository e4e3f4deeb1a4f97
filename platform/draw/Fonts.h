#pragma once
// Font families by number and name. The classic names map to fonts that are installed here:
// Courier and Monaco to DejaVu Sans Mono, Helvetica, Geneva and the system font to DejaVu Sans,
// Times and New York to DejaVu Serif. Number 22 is always the monospaced Courier face.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

inline constexpr int16_t kSystemFontNumber = 0;
inline constexpr int16_t kCourierFontNumber = 22;

// Face bits of the text style.
enum FaceBits : uint8_t {
  kFaceBold = 1, kFaceItalic = 2, kFaceUnderline = 4, kFaceOutline = 8,
  kFaceShadow = 16, kFaceCondense = 32, kFaceExtend = 64
};

// The family number of a name (Mac Roman); 0 for an empty or unknown name. Installed families
// that are not among the classic names get numbers of their own from 1024 upwards, made from
// their names, so that the same family has the same number in every session.
int16_t FontNumberOf(std::string_view name);
// The name of a family number; empty when the number is unknown.
std::string FontNameOf(int16_t number);
// The installed family that draws a number (for tests and diagnostics).
std::string InstalledFamilyOf(int16_t number);

struct FontFamilyEntry {
  int16_t number = 0;
  std::string name;  // Mac Roman
};

// The installed font families as a font menu lists them: the classic names that draw with an
// installed face, then the other installed families, each once, sorted by name without regard
// to case and cut at 256 entries (a list index is one byte).
std::vector<FontFamilyEntry> InstalledFontFamilies();

// Tests: the numbers as a new session starts with them (only the classic names known).
void ForgetFontNumbersForTests();

struct FontMetrics {
  int16_t ascent = 0, descent = 0, widMax = 0, leading = 0;
};

}  // namespace qm::platform
