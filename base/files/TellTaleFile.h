// base/files/TellTaleFile.h
// Behaviour switches set by the mere presence of a file of a fixed name beside the program.
// Every positive answer is announced on the console as an alert line.
#pragma once
#include <cstddef>

bool Exists_TellTaleFile(const char* name, int high);
bool FirstLine_TellTaleFile(const char* name, int high, char* line, int lineHigh);
// The number at the start of the first line; 0 when the file is missing or holds no number.
double Number_TellTaleFile(const char* name, int high);

template <std::size_t N> bool Exists_TellTaleFile(const char (&name)[N]) {
  return Exists_TellTaleFile(name, int(N) - 1);
}
template <std::size_t N> double Number_TellTaleFile(const char (&name)[N]) {
  return Number_TellTaleFile(name, int(N) - 1);
}
