// console/TermIO.h
// Console output.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// One highlighted console line and a beep: how a non-fatal failure is reported.
void WriteAlertLine_TermIO(const char* line, int high);
template <std::size_t N> void WriteAlertLine_TermIO(const char (&line)[N]) {
  WriteAlertLine_TermIO(line, int(N) - 1);
}

namespace qm {
// The alert lines written so far, for tests.
std::vector<std::string>& ConsoleAlertLines();
}  // namespace qm
