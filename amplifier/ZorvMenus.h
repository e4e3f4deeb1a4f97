// amplifier/ZorvMenus.h
// The amplifier menu (and its AD-board form): its items, enable states and check marks.
#pragma once
#include <cstdint>

#include "ModMenus.h"

extern MenuHandle ZorvMenu_ZorvMenus;     // the installed menu; 0 when there is none
extern int32_t iBackground_ZorvMenus;     // item numbers; 0 or less: the item is not there
extern int32_t iInitZorv_ZorvMenus;

void InitModule_ZorvMenus();
// Builds and attaches the menu in the form the options select.
void Install_ZorvMenus(const char* title, int32_t o1, int32_t o2, int32_t o3, int32_t o4,
                       int32_t o5, int32_t o6, int32_t o7, int32_t o8);
void UpdateMenu_ZorvMenus();
