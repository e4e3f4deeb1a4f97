#pragma once
// The run's log "TS_Log.txt" in the default directory: rewritten at every start, one
// time-stamped line per event ("dd-Mmm-yyyy hh:mm:ss.mmm - message", at most 255 characters),
// each line put on disk at once so that the log survives a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Strings.h"

void InitModule_LogUtil();
// Opens (and empties) the log. FALSE, with a console alert line, when it cannot be opened;
// nothing is logged then.
bool OpenLog_LogUtil();
bool CloseLog_LogUtil(); // TRUE when the log was not open
bool Shutdown_LogUtil();
bool IsOpen_LogUtil();
namespace qm {
// The open log's full name, empty while it is closed.
std::string LogPath();
}  // namespace qm
// Each writer does nothing while the log is closed.
void WriteToLog_LogUtil(const char* message, int high);
void WriteToLogString_LogUtil(const char* label, int labelHigh, const char* text, int textHigh);
void WriteToLogInt_LogUtil(const char* label, int labelHigh, int32_t value);  // width 8
void WriteToLogFixed_LogUtil(const char* label, int labelHigh, double value); // width 20, 10 dec.

template <std::size_t N> void WriteToLog_LogUtil(const char (&message)[N]) {
  WriteToLog_LogUtil(message, int(N) - 1);
}
template <std::size_t N, std::size_t M>
void WriteToLogString_LogUtil(const char (&label)[N], const char (&text)[M]) {
  WriteToLogString_LogUtil(label, int(N) - 1, text, int(M) - 1);
}
template <std::size_t N> void WriteToLogInt_LogUtil(const char (&label)[N], int32_t value) {
  WriteToLogInt_LogUtil(label, int(N) - 1, value);
}
template <std::size_t N> void WriteToLogFixed_LogUtil(const char (&label)[N], double value) {
  WriteToLogFixed_LogUtil(label, int(N) - 1, value);
}

// Views (std::string, literals beside strings) pass their own lengths.
inline void WriteToLog_LogUtil(std::string_view message) {
  WriteToLog_LogUtil(qm::ViewText(message), qm::ViewHigh(message));
}
inline void WriteToLogString_LogUtil(std::string_view label, std::string_view text) {
  WriteToLogString_LogUtil(qm::ViewText(label), qm::ViewHigh(label), qm::ViewText(text),
                           qm::ViewHigh(text));
}
inline void WriteToLogInt_LogUtil(std::string_view label, int32_t value) {
  WriteToLogInt_LogUtil(qm::ViewText(label), qm::ViewHigh(label), value);
}
inline void WriteToLogFixed_LogUtil(std::string_view label, double value) {
  WriteToLogFixed_LogUtil(qm::ViewText(label), qm::ViewHigh(label), value);
}
