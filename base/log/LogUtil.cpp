/*
 * Keeps one log file open and writes time-stamped lines to it. OpenLog_LogUtil must succeed first,
 * since the writers return at once while the handle is closed. The labelled writers turn their
 * value into text and join it to the label; WriteToLog_LogUtil then adds the time, writes the line
 * and flushes it.
 */
#include "LogUtil.h"

#include "ConsoleLink.h"
#include "Decode.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "RealTime.h"
#include "Strings.h"

namespace {

constexpr char kLogName[] = "TS_Log.txt";
constexpr int kLineHigh = 255;

FileHandle logFile;
std::string logPath;  // the full name it was opened under

// label, ": " and the text of a value.
void Labelled(const char* label, int labelHigh, const char* value, int valueHigh) {
  char text[kLineHigh + 1] = "";
  Assign_Strings(text, kLineHigh, label, labelHigh);
  Concat_Strings(text, ": ");
  Concat_Strings(text, kLineHigh, value, valueHigh);
  WriteToLog_LogUtil(text, kLineHigh);
}

} // namespace

void InitModule_LogUtil() {
  // Closed before the handle is overwritten, or the open file could no longer be reached through
  // it.
  if (logFile.IsOpen) Close_IOBytes(logFile);
  logFile = FileHandle{};
}

bool OpenLog_LogUtil() {
  if (logFile.IsOpen) Close_IOBytes(logFile);
  // read, write, create (which empties an existing log), shared access
  constexpr FileOpenMode mode = 43;
  if (Open_IOBytes(kLogName, nullptr, mode, logFile)) {
    // Minus 2 gives the index of the last letter: 11 bytes with the NUL, so 9. The full name is
    // stored at opening, so LogPath does not follow a later change of directory.
    logPath = qm::ResolvePath(kLogName, int(sizeof kLogName) - 2);
    return true;
  }
  logFile = FileHandle{};
  char text[kLineHigh + 1] = "Log file \"TS_Log.txt\" could not be opened: ";
  char reason[128] = "";
  Message_IOFiles(Result_IOBase, reason);
  Concat_Strings(text, reason);
  qm::WriteConsoleAlertLine(text);
  return false;
}

bool CloseLog_LogUtil() {
  if (!logFile.IsOpen) return true;
  return Close_IOBytes(logFile);
}

bool Shutdown_LogUtil() {
  return CloseLog_LogUtil();
}

bool IsOpen_LogUtil() {
  return logFile.IsOpen;
}

// logPath keeps its old text after a close, so the open flag decides.
std::string qm::LogPath() { return logFile.IsOpen ? logPath : std::string(); }

void WriteToLog_LogUtil(const char* message, int high) {
  if (!logFile.IsOpen) return;
  char line[kLineHigh + 1] = "";
  ToAltDate_RealTime(GetTime_RealTime(), line, true, true);
  Concat_Strings(line, " - ");
  // The time stamp and " - " take 27 characters, so at most 228 of the message fit into the 255.
  if (message != nullptr && high >= 0) Concat_Strings(line, kLineHigh, message, high);
  int32_t count = Length_Strings(line, kLineHigh);
  if (WriteLine_IOBytes(logFile, count, line))
    FlushFile_IOFiles(kLogName, int(sizeof kLogName) - 1);
}

void WriteToLogString_LogUtil(const char* label, int labelHigh, const char* text, int textHigh) {
  // WriteToLog_LogUtil makes the same test; making it here spares the formatting.
  if (!logFile.IsOpen) return;
  Labelled(label, labelHigh, text, textHigh);
}

void WriteToLogInt_LogUtil(const char* label, int labelHigh, int32_t value) {
  if (!logFile.IsOpen) return;
  char number[32] = "";
  Integer_Decode(value, number, 8);
  Labelled(label, labelHigh, number, 31);
}

void WriteToLogFixed_LogUtil(const char* label, int labelHigh, double value) {
  if (!logFile.IsOpen) return;
  char number[32] = "";
  Fixed_Decode(value, number, 20, 10);
  Labelled(label, labelHigh, number, 31);
}
