#include "ZorvMenus.h"

MenuHandle ZorvMenu_ZorvMenus = 0;
int32_t iBackground_ZorvMenus = 0;
int32_t iInitZorv_ZorvMenus = 0;

// stub: until ZorvMenus is built
void InitModule_ZorvMenus() {
  ZorvMenu_ZorvMenus = 0;
  iBackground_ZorvMenus = 0;
  iInitZorv_ZorvMenus = 0;
}

// stub: until ZorvMenus is built; no menu is attached yet.
void Install_ZorvMenus(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t) {}

// stub: until ZorvMenus is built
void UpdateMenu_ZorvMenus() {}
