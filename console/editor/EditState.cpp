#include "EditState.h"

#include "BufferText.h"

BufferHandle EditBuffer_EditState = nullptr;
TerminalRecord* Console_EditState = nullptr;
GraphWindow Window_EditState = nullptr;
TerminalRecord* ListConsole_EditState = nullptr;
int32_t CursorLine_EditState = 1;
int32_t CursorColumn_EditState = 1;
int32_t DesiredColumn_EditState = 1;
bool SelectActive_EditState = false;
int32_t SelectLine_EditState = 1;
int32_t SelectColumn_EditState = 1;
int32_t FirstLine_EditState = 1;
int32_t FirstColumn_EditState = 0;
int32_t WindowHeight_EditState = 0;
int32_t WindowWidth_EditState = 0;
int32_t WindowBandSize_EditState = 1;
bool Forward_EditState = true;
int32_t TabInterval_EditState = 3;
bool FixHorizontalTab_EditState = false;
bool ShowLineNumbers_EditState = false;
bool DoSearchLine_EditState = false;
char SearchString_EditState[256] = {};
bool MessageActive_EditState = false;
char MessageText_EditState[256] = {};
bool Scrolled_EditState = false;
char DeletedChar_EditState[2] = {};
bool DeletedCharCR_EditState = false;
char DeletedWord_EditState[256] = {};
bool DeletedWordCR_EditState = false;
char DeletedLine_EditState[256] = {};
bool DeletedLineCR_EditState = false;
bool EraseWithinLine_EditState = false;
uint8_t TraceState_EditState = 0;
TraceEntry TraceData_EditState[TraceSize_EditState] = {};
int32_t TraceEntry_EditState = 0;
int32_t TraceLimit_EditState = 0;
bool TraceUpdate_EditState = true;

// The flag is set before the two calls, so a call that comes back here while they run returns at
// once.
void Body_EditState() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_ANSIBase();
  Body_Buffer();
}
