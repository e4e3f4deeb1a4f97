#pragma once
// The mouse position in the current port and the cursors of the framework's mouse tracking.
#include <cstdint>

// Prepares the window manager for mouse tracking.
void OpenMouseDevice_ModDialogMouse();
// The pointer in local coordinates of the current port: x horizontal, y vertical. Each read
// takes one sample of a scripted pointer.
void GetMouseLocation_ModDialogMouse(int32_t& x, int32_t& y);
// Moves the pointer to a point of the current port.
void SetMouseLocation_ModDialogMouse(int32_t x, int32_t y);
// The cursor of a value drag: for one or two axes, for a light or a dark highlight colour
// (the cross cursor where no drag cursor is installed).
void SetDragCursor_ModDialogMouse(bool twoAxes, bool darkHighlight);
