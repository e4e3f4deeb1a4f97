// console/TermIO.cpp
#include "TermIO.h"

#include <cstring>

namespace {
std::vector<std::string> alertLines;
}

// stub: until TermIO is built
void WriteAlertLine_TermIO(const char* line, int high) {
  if (line == nullptr || high < 0) return;
  alertLines.emplace_back(line, strnlen(line, std::size_t(high) + 1));
}

namespace qm {
std::vector<std::string>& ConsoleAlertLines() { return alertLines; }
}  // namespace qm

#include <string>

// stub: until TermIO is built; the console text written so far, lines ended by "\n".
std::string StubText_TermIO;

// stub: until TermIO is built
void WriteString_TermIO(const char* text) {
  StubText_TermIO += text;
}

// stub: until TermIO is built
void WriteLn_TermIO() {
  StubText_TermIO += '\n';
}

// stub: until TermIO is built
void WriteLine_TermIO(const char* text) {
  WriteString_TermIO(text);
  WriteLn_TermIO();
}
