#include "TermIO.h"

#include <cstdio>
#include <cstring>

namespace {
std::vector<std::string>& LinesStore() {
  static std::vector<std::string> lines;
  return lines;
}
std::string& PendingStore() {
  static std::string pending;
  return pending;
}
std::vector<std::string>& AlertStore() {
  static std::vector<std::string> alerts;
  return alerts;
}
}  // namespace

namespace qm {
std::vector<std::string>& ConsoleAlertLines() { return AlertStore(); }
}  // namespace qm

namespace qm::console_record {
const std::vector<std::string>& Lines() { return LinesStore(); }
const std::string& Pending() { return PendingStore(); }
void Clear() {
  LinesStore().clear();
  PendingStore().clear();
}
}  // namespace qm::console_record

void WriteString_TermIO(const char* text, int high) {  // stub: until TermIO is built
  if (text == nullptr) return;
  for (int i = 0; i <= high && text[i] != '\0'; ++i) PendingStore().push_back(text[i]);
}

void WriteLine_TermIO(const char* text, int high) {  // stub: until TermIO is built
  WriteString_TermIO(text, high);
  WriteLn_TermIO();
}

void Write_TermIO(char c) { PendingStore().push_back(c); }  // stub: until TermIO is built

void WriteLn_TermIO() {  // stub: until TermIO is built
  LinesStore().push_back(PendingStore());
  PendingStore().clear();
}

void WriteInt_TermIO(int32_t value, int32_t width) {  // stub: until TermIO is built
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*ld", int(width < 0 ? 0 : width > 40 ? 40 : width),
                long(value));
  PendingStore() += buf;
}

void WriteReal_TermIO(double x, int32_t width, int32_t decimals) {  // stub: until TermIO is built
  char buf[96];
  std::snprintf(buf, sizeof buf, "%*.*f", int(width < 0 ? 0 : width > 40 ? 40 : width),
                int(decimals < 0 ? 0 : decimals > 20 ? 20 : decimals), x);
  PendingStore() += buf;
}

void WriteAlertLine_TermIO(const char* line, int high) {  // stub: until TermIO is built
  if (line == nullptr || high < 0) return;
  AlertStore().emplace_back(line, strnlen(line, std::size_t(high) + 1));
}
