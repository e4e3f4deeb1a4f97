/*
 * Converts between Mac Roman bytes and QString one character at a time, through the lookups of
 * MacRoman.h.
 */
#pragma once
// QString conversions of Mac Roman text; for platform sources only.
#include <QList>
#include <QString>

#include <string>
#include <string_view>

#include "MacRoman.h"

namespace qm::platform {

inline QString QStringFromMacRoman(std::string_view s) {
  QString q;
  q.reserve(int(s.size()));
  for (unsigned char c : s) q.append(QChar(char16_t(MacRomanToUnicode(c))));
  return q;
}

inline std::string MacRomanFromQString(const QString& q) {
  std::string s;
  s.reserve(size_t(q.size()));
  // toUcs4 joins surrogate pairs, so a character beyond U+FFFF yields one '?' rather than two.
  for (char32_t u : q.toUcs4()) {
    unsigned char c = UnicodeToMacRoman(u);
    s.push_back(char(c == 0 && u != 0 ? '?' : c));
  }
  return s;
}

}  // namespace qm::platform
