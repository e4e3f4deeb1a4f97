#pragma once
// The popup menus of list items.

void InitModule_ModDialogPopup();
