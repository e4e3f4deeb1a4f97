#pragma once
// The layout of the oscilloscope window: its items, their lists, and how they follow a change
// of the window's size.
#include <cstdint>

// Describes the 43 items (run by the dialog framework while it creates the window).
void FillDialog_OsciFill();
// The "WindowSwitch" and "DispTrace" lists and the four Y arrows.
void CreateMenuLists_OsciFill();
// Moves the items from the old to the new window size: the drawing area grows with the window,
// items 12 .. 43 follow its right edge.
void ResizeItems_OsciFill(int32_t newWidth, int32_t newHeight, int32_t oldWidth,
                          int32_t oldHeight);
// Applies the configured dialog colours to the window's items.
void CustomColors_OsciFill();
