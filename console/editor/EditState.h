#pragma once
// The editor's state, read and written by the editor, the terminals, the scroll bars and the
// console writer.
// stub: until EditState is built (only the variables the terminal, scroll-bar and console
// modules use so far)
#include <cstdint>

#include "ANSITerm.h"
#include "Buffer.h"
#include "Graphics.h"

extern BufferHandle EditBuffer_EditState;          // the current buffer (a text buffer)
extern TerminalRecord* Console_EditState;          // the terminal the editor draws into
extern GraphWindow Window_EditState;               // the window of that terminal
extern TerminalRecord* ListConsole_EditState;      // the terminal of the "List" window, or nil
extern int32_t FirstLine_EditState;                // buffer line in the first row, from 1
extern int32_t FirstColumn_EditState;              // columns scrolled off to the left, from 0
extern int32_t WindowHeight_EditState;             // rows of Console_EditState
extern int32_t WindowWidth_EditState;              // columns of Console_EditState
extern int32_t WindowBandSize_EditState;           // lines kept between cursor and edge
extern bool Scrolled_EditState;                    // the view moved without the cursor
