#include "EditState.h"

// stub: until EditState is built
BufferHandle EditBuffer_EditState = nullptr;
TerminalRecord* Console_EditState = nullptr;
GraphWindow Window_EditState = nullptr;
TerminalRecord* ListConsole_EditState = nullptr;
int32_t FirstLine_EditState = 1;
int32_t FirstColumn_EditState = 0;
int32_t WindowHeight_EditState = 0;
int32_t WindowWidth_EditState = 0;
int32_t WindowBandSize_EditState = 1;
bool Scrolled_EditState = false;
