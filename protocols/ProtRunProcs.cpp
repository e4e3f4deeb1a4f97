// protocols/ProtRunProcs.cpp
#include "ProtRunProcs.h"

#include <cstring>
#include <string>

#include "TermIO.h"

// stub: until ProtRunProcs is built; the line goes to the console.
void WriteEvent_ProtRunProcs(const char* text, int high) {
  if (!text || high < 0) return;
  std::string line(text, strnlen(text, size_t(high) + 1));
  WriteLine_TermIO(line.c_str());
}
