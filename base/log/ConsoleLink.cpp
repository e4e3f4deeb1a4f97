/*
 * Holds the current console writers, which start as plain standard error output and can be swapped
 * as a set or put back.
 */
#include "ConsoleLink.h"

#include <cstdio>

namespace qm {

namespace {

void ToStandardError(const char* text, int high) {
  // high is the last index that may be read, so -1 writes nothing.
  for (int i = 0; i <= high && text[i] != 0; ++i)
    std::fputc(text[i], stderr);
}

void EndStandardErrorLine() { std::fputc('\n', stderr); }

void AlertToStandardError(const char* line, int high) {
  ToStandardError(line, high);
  EndStandardErrorLine();
}

constexpr ConsoleLink kStandardError = {ToStandardError, EndStandardErrorLine,
                                        AlertToStandardError};

} // namespace

ConsoleLink ConsoleOut = kStandardError;

void InstallConsoleLink(const ConsoleLink& writers) { ConsoleOut = writers; }

void ResetConsoleLink() { ConsoleOut = kStandardError; }

} // namespace qm
