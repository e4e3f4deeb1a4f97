#include "TermIO.h"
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
