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

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

}  // namespace

int16_t FontNumberOf(std::string_view name) {
  if (name.empty()) return 0;
  auto& table = Table();
  for (const auto& e : table)
    if (SameName(e.name, name)) return e.number;
  if (!EnsureRuntime()) return 0;
  const QString wanted = QStringFromMacRoman(name);
  for (const QString& fam : QFontDatabase::families()) {
    if (fam.compare(wanted, Qt::CaseInsensitive) != 0) continue;
    int16_t next = 1024;
    for (const auto& e : table)
      if (e.number >= next) next = int16_t(e.number + 1);
    table.push_back({next, MacRomanFromQString(fam), fam});
    return next;
  }
  return 0;
}

std::string FontNameOf(int16_t number) {
  for (const auto& e : Table())
    if (e.number == number) return e.name;
  return {};
}

std::string InstalledFamilyOf(int16_t number) {
  for (const auto& e : Table())
    if (e.number == number) return e.installed.toStdString();
  return kSans;
}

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
  return f;
}

}  // namespace qm::platform
