// base/files/TellTaleFile.cpp
#include "TellTaleFile.h"

#include "Encode.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Strings.h"
#include "TermIO.h"

#include <cstdint>

namespace {
void Announce_1(const char* name, int high, const char* line, int lineHigh) {
  char text[256];
  Assign_Strings(text, "TellTaleFile: \"");
  Concat_Strings(text, name, high);
  Concat_Strings(text, "\"");
  if (line != nullptr) {
    Concat_Strings(text, ", \"");
    Concat_Strings(text, line, lineHigh);
    Concat_Strings(text, "\"");
  }
  WriteAlertLine_TermIO(text);
}
}  // namespace

bool Exists_TellTaleFile(const char* name, int high) {
  // stub: until TellTaleFile is built
  int32_t length = 0;
  // Only the lookup's result decides; the length it fills in is ignored.
  if (!Lookup_IOFiles(name, high, length)) return false;
  // A null line leaves out the second quoted part, so the alert shows the name alone.
  Announce_1(name, high, nullptr, 0);
  return true;
}

bool FirstLine_TellTaleFile(const char* name, int high, char* line, int lineHigh) {
  // stub: until TellTaleFile is built
  if (lineHigh >= 0) line[0] = 0;
  FileHandle file;
  if (!Open_IOBytes(name, high, nullptr, ReadMode_IOBase, file)) return false;
  int32_t count = lineHigh;
  // A failed read counts as an empty line, so a file that opens but yields no line still gives
  // true and is announced.
  if (!ReadLine_IOBytes(file, count, line)) count = 0;
  Close_IOBytes(file);
  if (count < 0) count = 0;
  // The test keeps the NUL inside the array: with lineHigh -1 and count 0 nothing is written.
  if (count <= lineHigh) line[count] = 0;
  Announce_1(name, high, line, lineHigh);
  return true;
}

double Number_TellTaleFile(const char* name, int high) {
  // stub: until TellTaleFile is built
  char line[128];
  // 127 is the highest index of line, so 127 characters still leave line[127] for the NUL.
  if (!FirstLine_TellTaleFile(name, high, line, 127)) return 0.0;
  double value = 0.0;
  Real_Encode(line, value);
  return value;
}
