// console/TermIO.cpp
#include "TermIO.h"

#include <cstdio>
#include <cstring>

namespace {
std::vector<std::string> alertLines;
std::vector<std::string> lines;
std::string pending;

void Append(const char* text, std::size_t length) {
  StubText_TermIO.append(text, length);
  pending.append(text, length);
}
}  // namespace

std::string StubText_TermIO;

namespace qm {
std::vector<std::string>& ConsoleAlertLines() { return alertLines; }
}  // namespace qm

namespace qm::console_record {
const std::vector<std::string>& Lines() { return lines; }
const std::string& Pending() { return pending; }
void Clear() {
  lines.clear();
  pending.clear();
}
}  // namespace qm::console_record

// stub: until TermIO is built
void WriteAlertLine_TermIO(const char* line, int high) {
  if (line == nullptr || high < 0) return;
  alertLines.emplace_back(line, strnlen(line, std::size_t(high) + 1));
}

// stub: until TermIO is built
void WriteString_TermIO(const char* text) {
  if (text != nullptr) Append(text, std::strlen(text));
}

// stub: until TermIO is built
void WriteString_TermIO(const char* text, int high) {
  if (text != nullptr && high >= 0) Append(text, strnlen(text, std::size_t(high) + 1));
}

// stub: until TermIO is built
void WriteLn_TermIO() {
  StubText_TermIO += '\n';
  lines.push_back(pending);
  pending.clear();
}

// stub: until TermIO is built
void WriteLine_TermIO(const char* text) {
  WriteString_TermIO(text);
  WriteLn_TermIO();
}

// stub: until TermIO is built
void WriteLine_TermIO(const char* text, int high) {
  WriteString_TermIO(text, high);
  WriteLn_TermIO();
}

// stub: until TermIO is built
void Write_TermIO(char c) { Append(&c, 1); }

// stub: until TermIO is built
void WriteInt_TermIO(int32_t value, int32_t width) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%*ld",
                              int(width < 0 ? 0 : width > 40 ? 40 : width), long(value));
  Append(buf, std::size_t(n));
}

// stub: until TermIO is built
void WriteReal_TermIO(double x, int32_t width, int32_t decimals) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%*.*f",
                              int(width < 0 ? 0 : width > 40 ? 40 : width),
                              int(decimals < 0 ? 0 : decimals > 20 ? 20 : decimals), x);
  Append(buf, std::size_t(n < int(sizeof buf) ? n : int(sizeof buf) - 1));
}
