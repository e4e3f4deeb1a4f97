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

#include <string>

// stub: until TermIO is built; the console text written so far, lines ended by "\n".
extern std::string StubText_TermIO;

// Appends the text to the current console line.
void WriteString_TermIO(const char* text);
// Ends the current console line.
void WriteLn_TermIO();
// Writes the text to the console and ends the line.
void WriteLine_TermIO(const char* text);
