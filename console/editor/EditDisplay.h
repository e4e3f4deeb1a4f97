#pragma once
// The editor's display of its current buffer in its terminal.
// stub: until EditDisplay is built (only what the scroll bars call)
#include <cstdint>

// Full redraw of the editor's window.
void NewDisplay_EditDisplay();
// Shows the buffer from that line on without moving the cursor; the second argument is unused.
void SetPosition_EditDisplay(int32_t firstLine, int32_t unused);
// Scrolls by a line or a page: key codes 3 up, 4 down, 42 page up, 43 page down.
void Scroll_EditDisplay(uint8_t keyCode);
