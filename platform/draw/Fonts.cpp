#include "Fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <vector>

#include "AppRuntime.h"
#include "FontsQt.h"
#include "MacRomanQt.h"

namespace qm::platform {

namespace {

struct FamilyEntry {
  int16_t number;
  std::string name;       // the name callers use
  QString installed;      // the family that draws it
};

const char* kSans = "DejaVu Sans";
const char* kMono = "DejaVu Sans Mono";
const char* kSerif = "DejaVu Serif";

std::vector<FamilyEntry>& Table() {
  static std::vector<FamilyEntry> table;
  if (table.empty()) {
    table = {{0, "System", kSans},      {1, "Application", kSans}, {2, "New York", kSerif},
             {3, "Geneva", kSans},      {4, "Monaco", kMono},      {20, "Times", kSerif},
             {21, "Helvetica", kSans},  {22, "Courier", kMono},    {23, "Symbol", kSans}};
  }
  return table;
}

// Fonts made so far, newest last. A copy of a kept font shares the engines the toolkit found
// for it, so measuring and drawing with it again looks nothing up (a dialog's text redrawn
// every second, the clock's). Kept for the whole run, like the toolkit's own font cache.
struct MadeFont {
  int16_t family;
  int size;
  uint8_t face;
  QFont font;
};
std::vector<MadeFont>& MadeFonts() {
  static auto* made = new std::vector<MadeFont>;
  return *made;
}
constexpr size_t kMadeFontsKept = 16;
uint32_t tableGeneration = 0;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The installed families beyond the classic names are numbered all at once, each by its name
// alone, so that a number stored in a settings or layout file names the same family in the
// next session, whichever family that session asks for first: 1024 plus a hash of the name
// (ignoring case), the next free number on a collision, the families taken in order of name.
constexpr int32_t kFirstOwnNumber = 1024, kLastOwnNumber = 32767;
bool numbered = false;

uint32_t NameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= uint32_t(std::tolower((unsigned char)c));
    h *= 16777619u;
  }
  return h;
}

void NumberInstalledFamilies() {
  if (numbered || !EnsureRuntime()) return;
  numbered = true;
  auto& table = Table();
  std::vector<std::pair<std::string, QString>> families;
  for (const QString& fam : QFontDatabase::families()) {
    std::string name = MacRomanFromQString(fam);
    if (name.empty()) continue;
    bool known = false;
    for (const auto& e : table) known = known || SameName(e.name, name);
    for (const auto& f : families) known = known || SameName(f.first, name);
    if (!known) families.emplace_back(std::move(name), fam);
  }
  std::sort(families.begin(), families.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  constexpr uint32_t kRange = uint32_t(kLastOwnNumber - kFirstOwnNumber + 1);
  for (auto& [name, fam] : families) {
    uint32_t slot = NameHash(name) % kRange;
    for (uint32_t tries = 0; tries < kRange; ++tries, slot = (slot + 1) % kRange) {
      const int16_t number = int16_t(kFirstOwnNumber + int32_t(slot));
      bool taken = false;
      for (const auto& e : table) taken = taken || e.number == number;
      if (taken) continue;
      table.push_back({number, std::move(name), fam});
      break;
    }
  }
}

}  // namespace

int16_t FontNumberOf(std::string_view name) {
  if (name.empty()) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& e : Table())
      if (SameName(e.name, name)) return e.number;
    NumberInstalledFamilies();
  }
  return 0;
}

std::string FontNameOf(int16_t number) {
  if (number >= kFirstOwnNumber) NumberInstalledFamilies();
  for (const auto& e : Table())
    if (e.number == number) return e.name;
  return {};
}

std::string InstalledFamilyOf(int16_t number) {
  if (number >= kFirstOwnNumber) NumberInstalledFamilies();
  for (const auto& e : Table())
    if (e.number == number) return e.installed.toStdString();
  return kSans;
}

void ForgetFontNumbersForTests() {
  Table().clear();
  numbered = false;
  MadeFonts().clear();
  ++tableGeneration;
}

uint32_t FontTableGeneration() { return tableGeneration; }

std::vector<FontFamilyEntry> InstalledFontFamilies() {
  std::vector<FontFamilyEntry> list;
  auto listed = [&](std::string_view name) {
    for (const auto& e : list)
      if (SameName(e.name, name)) return true;
    return false;
  };
  // The two system entries stand for another family; a menu shows the families themselves.
  for (const auto& e : Table())
    if (e.number >= 2 && e.number < 1024 && !listed(e.name)) list.push_back({e.number, e.name});
  if (EnsureRuntime()) {
    for (const QString& fam : QFontDatabase::families()) {
      if (QFontDatabase::isPrivateFamily(fam)) continue;
      const std::string name = MacRomanFromQString(fam);
      if (name.empty() || listed(name)) continue;
      const int16_t number = FontNumberOf(name);
      if (number != 0) list.push_back({number, name});
    }
  }
  std::sort(list.begin(), list.end(), [](const FontFamilyEntry& a, const FontFamilyEntry& b) {
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
      const int x = std::tolower((unsigned char)a.name[i]), y = std::tolower((unsigned char)b.name[i]);
      if (x != y) return x < y;
    }
    return a.name.size() < b.name.size();
  });
  if (list.size() > 256) list.resize(256);
  return list;
}

QFont MakeQFont(int16_t family, int size, uint8_t face) {
  std::vector<MadeFont>& made = MadeFonts();
  for (const MadeFont& m : made)
    if (m.family == family && m.size == size && m.face == face) return m.font;
  QFont f(QString::fromStdString(InstalledFamilyOf(family)));
  f.setPixelSize(size < 1 ? 1 : size);
  f.setBold(face & kFaceBold);
  f.setItalic(face & kFaceItalic);
  f.setUnderline(face & kFaceUnderline);
  if (face & kFaceCondense) f.setStretch(QFont::Condensed);
  if (face & kFaceExtend) f.setStretch(QFont::Expanded);
  f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setKerning(false);
  if (made.size() >= kMadeFontsKept) made.erase(made.begin());
  made.push_back({family, size, face, f});
  return f;
}

}  // namespace qm::platform
