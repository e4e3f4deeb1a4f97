// console/TermIO.h
// Console output. Only the calls made so far exist; until the console is built the text is kept
// in memory, where tests read it.
#pragma once
#include <cstddef>
#include <cstdint>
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

// stub: until TermIO is built; the console text written so far, lines ended by "\n".
extern std::string StubText_TermIO;

// Appends the text (up to its NUL, or high + 1 characters) to the current console line.
void WriteString_TermIO(const char* text);
void WriteString_TermIO(const char* text, int high);
// Ends the current console line.
void WriteLn_TermIO();
// Writes the text to the console and ends the line.
void WriteLine_TermIO(const char* text);
void WriteLine_TermIO(const char* text, int high);
void Write_TermIO(char c);
void WriteInt_TermIO(int32_t value, int32_t width);                // right-aligned in width
void WriteReal_TermIO(double x, int32_t width, int32_t decimals);  // right-aligned, fixed decimals

namespace qm::console_record {
// Completed console lines since the last Clear, and the line not yet ended.
const std::vector<std::string>& Lines();
const std::string& Pending();
void Clear();
}  // namespace qm::console_record
