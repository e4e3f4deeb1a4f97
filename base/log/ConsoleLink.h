#pragma once
// The console's writers as the layers below it see them. Base and frame report through these
// procedure variables instead of including the console; the console installs its writers when
// it initialises (InitModule_TermIO). Until then, or after ResetConsoleLink, a line goes to the
// standard error stream, so a report made before the console exists is not lost.
#include <cstddef>
#include <string_view>

#include "Strings.h"

namespace qm {

// Text as (array, highest index), read up to a NUL, as the console's writers take it.
using ConsoleTextProc = void (*)(const char* text, int high);
using ConsoleLnProc = void (*)();

struct ConsoleLink {
  ConsoleTextProc writeString; // part of a line
  ConsoleLnProc writeLn;       // ends the line
  ConsoleTextProc writeAlertLine; // a non-fatal error on a line of its own, highlighted
};

extern ConsoleLink ConsoleOut;

void InstallConsoleLink(const ConsoleLink& writers);
void ResetConsoleLink();

inline void WriteConsoleString(const char* text, int high) { ConsoleOut.writeString(text, high); }
inline void WriteConsoleLine(const char* text, int high) {
  ConsoleOut.writeString(text, high);
  ConsoleOut.writeLn();
}
inline void WriteConsoleAlertLine(const char* line, int high) { ConsoleOut.writeAlertLine(line, high); }

template <std::size_t N> void WriteConsoleLine(const char (&text)[N]) {
  WriteConsoleLine(text, int(N) - 1);
}
template <std::size_t N> void WriteConsoleAlertLine(const char (&line)[N]) {
  WriteConsoleAlertLine(line, int(N) - 1);
}
inline void WriteConsoleLine(std::string_view text) {
  WriteConsoleLine(ViewText(text), ViewHigh(text));
}
inline void WriteConsoleAlertLine(std::string_view line) {
  WriteConsoleAlertLine(ViewText(line), ViewHigh(line));
}

} // namespace qm
