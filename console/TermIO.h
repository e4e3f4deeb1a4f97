#pragma once
// Console output. Only the calls made so far exist; until the console is built the text is kept
// in memory, where tests read it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

void WriteString_TermIO(const char* text, int high);  // appends text up to its NUL, no line end
template <std::size_t N>
void WriteString_TermIO(const char (&text)[N]) { WriteString_TermIO(text, int(N) - 1); }
void WriteLine_TermIO(const char* text, int high);  // appends text and ends the line
template <std::size_t N>
void WriteLine_TermIO(const char (&text)[N]) { WriteLine_TermIO(text, int(N) - 1); }
void Write_TermIO(char c);
void WriteLn_TermIO();
void WriteInt_TermIO(int32_t value, int32_t width);                // right-aligned in width
void WriteReal_TermIO(double x, int32_t width, int32_t decimals);  // right-aligned, fixed decimals

// One highlighted console line and a beep: how a non-fatal failure is reported.
void WriteAlertLine_TermIO(const char* line, int high);
template <std::size_t N> void WriteAlertLine_TermIO(const char (&line)[N]) {
  WriteAlertLine_TermIO(line, int(N) - 1);
}

namespace qm {
// The alert lines written so far, for tests.
std::vector<std::string>& ConsoleAlertLines();
}  // namespace qm

namespace qm::console_record {
// Completed console lines since the last Clear, and the line not yet ended.
const std::vector<std::string>& Lines();
const std::string& Pending();
void Clear();
}  // namespace qm::console_record
