#pragma once
// The window switcher: up to 32 named targets (windows the user can bring to the front by
// menu, function key or protocol event), numbered from 0.
#include <cstdint>

void InitModule_WindowSwitch();
struct DialogRecord;
// Fills a list item with one "Switch to " entry per window-switch target.
void CreateMenuList_WindowSwitch(DialogRecord* dialog, int32_t item);
// Brings the window of target n (0..31) forward; larger n, or a selection in progress, do
// nothing.
void ListSwitch_WindowSwitch(int32_t n);
// Renames target i (0..31); out-of-range i is ignored.
void ChangeItemText_WindowSwitch(int32_t i, const char* text);
// Appends the name of target i to the text (cut at its capacity); nothing for i outside 0..31.
void AppendTarget_WindowSwitch(int32_t i, char* text, int high);
// The first target whose name equals the name, ignoring the case of a..z; 0 when none does.
uint8_t StringToTarget_WindowSwitch(const char* name);
