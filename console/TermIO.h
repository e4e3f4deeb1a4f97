#pragma once
#include <string>

// stub: until TermIO is built; the console text written so far, lines ended by "\n".
extern std::string StubText_TermIO;

// Appends the text to the current console line.
void WriteString_TermIO(const char* text);
// Ends the current console line.
void WriteLn_TermIO();
// Writes the text to the console and ends the line.
void WriteLine_TermIO(const char* text);
