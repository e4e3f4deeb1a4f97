#include "TellTaleFile.h"

#include "ConsoleLink.h"
#include "Encode.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Strings.h"

namespace {

// The name being looked for and the name found in the folder (the folder scan calls a plain
// procedure, so the search state lives here for the one scan).
char wanted[256];
char found[256];

void MatchName(const char* name, int high, bool isFolder) {
  if (!isFolder && found[0] == 0 && EqualCap_Strings(name, high, wanted, 255))
    Assign_Strings(found, 255, name, high);
}

// The file's name as it stands in the default directory, matched without regard to case.
bool FindFile(const char* name, int high, char (&actual)[256]) {
  actual[0] = 0;
  if (name == nullptr || Length_Strings(name, high) == 0) return false;
  Assign_Strings(actual, 255, name, high);
  int32_t length = 0;
  if (Lookup_IOFiles(actual, 255, length)) return true;
  // A name with a folder part is taken as it is.
  for (int i = 0; i <= high && name[i] != 0; ++i)
    if (name[i] == '/' || name[i] == ':' || name[i] == '\\') return false;
  Assign_Strings(wanted, 255, name, high);
  found[0] = 0;
  ForAllDo_IOFiles(MatchName);
  if (found[0] == 0) return false;
  Assign_Strings(actual, found);
  return true;
}

// The switch's name, and its first line when one is given.
void Announce(const char* name, int high, const char* line = nullptr, int lineHigh = 0) {
  char text[256] = "TellTaleFile: \"";
  Concat_Strings(text, 255, name, high);
  Concat_Strings(text, "\"");
  if (line != nullptr) {
    Concat_Strings(text, ", \"");
    Concat_Strings(text, 255, line, lineHigh);
    Concat_Strings(text, "\"");
  }
  qm::WriteConsoleAlertLine(text);
}

} // namespace

bool Exists_TellTaleFile(const char* name, int high) {
  char actual[256];
  if (!FindFile(name, high, actual)) return false;
  Announce(name, high);
  return true;
}

bool FirstLine_TellTaleFile(const char* name, int high, char* line, int lineHigh) {
  if (line != nullptr && lineHigh >= 0) line[0] = 0;
  char actual[256];
  if (!FindFile(name, high, actual)) return false;
  FileHandle file;
  if (!Open_IOBytes(actual, nullptr, ReadMode_IOBase, file)) return false;
  if (line != nullptr && lineHigh >= 0) {
    int32_t count = lineHigh;
    ReadLine_IOBytes(file, count, line);
    if (count < 0) count = 0;
    if (count > lineHigh) count = lineHigh;
    line[count] = 0;
  }
  Close_IOBytes(file);
  Announce(name, high, line, lineHigh);
  return true;
}

double Number_TellTaleFile(const char* name, int high) {
  char line[128];
  if (!FirstLine_TellTaleFile(name, high, line, 127)) return 0.0;
  double value = 0.0;
  Real_Encode(line, value); // the value read, whether or not the whole line was a number
  return value;
}
