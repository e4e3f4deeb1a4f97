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
