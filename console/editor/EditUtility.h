#pragma once
// Buffers shown in windows: each buffer window is a program window with a terminal, the
// editor's current buffer drawn into it.
// stub: until EditUtility is built (only the console's window and terminal)
#include <cstdint>

#include "ANSITerm.h"
#include "BufferText.h"
#include "Graphics.h"
#include "ModWindow.h"

// The default placement of buffer windows and the cascade counter.
void Initialize_EditUtility();
// Makes a window with a terminal for the buffer without recording it in the buffer. FALSE
// (window and terminal nil) when either cannot be made.
bool CreateEditTerminal_EditUtility(TextBuffer buffer, int32_t resource, WindowParameters& params,
                                    int32_t kind, bool inFront, bool closeBox, bool visible,
                                    GraphWindow& window, TerminalRecord*& terminal);
