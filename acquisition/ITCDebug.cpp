// acquisition/ITCDebug.cpp
#include "ITCDebug.h"

#include "ADTimerTask.h"
#include "Alert.h"
#include "ITC.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "RealTime.h"
#include "Strings.h"
#include "TarvixInterface.h"
#include "TellTaleFile.h"

// Keeps an optional trace file, steered by one status: 0 off, 1 failed, 2 requested, 3 open with
// lines written, 4 open without them. Activation starts from a shutdown, then moves 2 to 3 or 4
// depending on marker files. Initialising resets the status, so it has to come before activation.
char DebugFile_ITCDebug[256];
bool DebugOn_ITCDebug;
uint8_t DebugStatus_ITCDebug;

namespace {
FileHandle TraceFile;

void CloseFile_1() {
  if (TraceFile.IsOpen) Close_IOBytes(TraceFile);
  TraceFile = FileHandle{};
}

// Prefix by kind, then the date and time with blanks as "_" and ".", "/", ":" as "-".
void BuildName_2() {
  char name[256];
  const BoardType kind = GetBoardType_ITC();
  switch (kind) {
  case ITC16_ITCBase: Assign_Strings(name, "ITC16_"); break;
  case ITC18_ITCBase: Assign_Strings(name, "ITC18_"); break;
  case ITC1600_ITCBase: Assign_Strings(name, "ITC1600_"); break;
  case Tarvix_ITCBase: Assign_Strings(name, "Tarvix_"); break;
  default: Assign_Strings(name, "ITC??_"); break;
  }
  char date[64];
  ToDate_RealTime(GetTime_RealTime(), date, true, false);
  // Stops at the terminator, as the bytes after it are uninitialised.
  for (char& c : date) {
    if (c == 0) break;
    if (c == ' ') c = '_';
    else if (c == '.' || c == '/' || c == ':') c = '-';
  }
  Concat_Strings(name, date);
  Concat_Strings(name, kind == Tarvix_ITCBase ? ".html" : ".txt");
  ExtendFileName_IOBase(name, DebugFile_ITCDebug);
}
}  // namespace

void Body_ITCDebug() {
  static bool done = false;
  if (done) return;
  done = true;
}

void InitModule_ITCDebug() {
  CloseFile_1();
  DebugStatus_ITCDebug = 0;
  DebugFile_ITCDebug[0] = 0;
  DebugOn_ITCDebug = false;
}

void Shutdown_ITCDebug() {
  CloseFile_1();
  DebugFile_ITCDebug[0] = 0;
  // An open trace (3 or 4) drops to 2, so the next activation opens a new one; 0 and 1 stay, and
  // then only the marker file starts tracing again.
  if (DebugStatus_ITCDebug > 1) DebugStatus_ITCDebug = 2;
}

void Activate_ITCDebug() {
  Shutdown_ITCDebug();
  SetDebug_ADTimerTask(false);
  if (Exists_TellTaleFile("ITCDebug.On")) {
    DebugOn_ITCDebug = true;
    DebugStatus_ITCDebug = 2;
  }
  if (DebugStatus_ITCDebug != 2) return;
  if (DebugFile_ITCDebug[0] == 0) BuildName_2();
  // Tarvix logs through its own interface: the status stays 2, no file is opened here, and
  // DebugWrite_ITCDebug drops its lines.
  if (GetBoardType_ITC() == Tarvix_ITCBase) {
    ActivateLogging_TarvixInterface();
    return;
  }
  // Write, create, shared: a new trace file each activation.
  if (Open_IOBytes(DebugFile_ITCDebug, 255, nullptr, 42, TraceFile)) {
    DebugStatus_ITCDebug = 4;
    if (Exists_TellTaleFile("ADTaskDebug.On")) {
      DebugStatus_ITCDebug = 3;
      SetDebug_ADTimerTask(true);
    }
  } else {
    TraceFile = FileHandle{};
    DebugStatus_ITCDebug = 1;
    DebugOn_ITCDebug = false;
    IOError_Alert("ADTimerTask Debug file not created");
  }
}

void DebugTitleAndTime_ITCDebug(const char* title, char* line, int high) {
  Assign_Strings(line, high, title, 255);
  Concat_Strings(line, high, " ");
  char time[64];
  ToTime_RealTime(GetTime_RealTime(), time, true);
  Concat_Strings(line, high, time);
  Concat_Strings(line, high, "  ");
}

void DebugWrite_ITCDebug(const char* line, int high) {
  if (DebugStatus_ITCDebug != 3 || !TraceFile.IsOpen) return;
  char text[512];
  Assign_Strings(text, line, high);
  int32_t count = Length_Strings(text);
  // A failed write sets 1, which silences later lines; the handle stays open until the next
  // shutdown or initialisation closes it.
  if (!WriteLine_IOBytes(TraceFile, count, text)) DebugStatus_ITCDebug = 1;
}
