#pragma once
// Tell-tale switches: a behaviour is switched by the mere presence of a file beside the
// program, named after the switch with ".On" (turns on what is off by default) or ".Off".
// The first line of the file may parameterise the switch (a number or a text). Names are
// looked up in the default directory without regard to case ("WriteLog.on" finds
// "WriteLog.On"). Every positive answer is announced as a console alert line, so a switch
// never acts unnoticed.
#include <cstddef>
#include <string_view>

#include "Strings.h"

bool Exists_TellTaleFile(const char* name, int high);
// TRUE when the file exists and could be opened; line receives its first line (cut to fit).
bool FirstLine_TellTaleFile(const char* name, int high, char* line, int lineHigh);
// The number at the start of the first line ("12 ms" gives 12); 0 without file or number.
double Number_TellTaleFile(const char* name, int high);

template <std::size_t N> bool Exists_TellTaleFile(const char (&name)[N]) {
  return Exists_TellTaleFile(name, int(N) - 1);
}
template <std::size_t N, std::size_t M>
bool FirstLine_TellTaleFile(const char (&name)[N], char (&line)[M]) {
  return FirstLine_TellTaleFile(name, int(N) - 1, line, int(M) - 1);
}
template <std::size_t N> double Number_TellTaleFile(const char (&name)[N]) {
  return Number_TellTaleFile(name, int(N) - 1);
}
inline bool Exists_TellTaleFile(std::string_view name) {
  return Exists_TellTaleFile(qm::ViewText(name), qm::ViewHigh(name));
}
inline double Number_TellTaleFile(std::string_view name) {
  return Number_TellTaleFile(qm::ViewText(name), qm::ViewHigh(name));
}
