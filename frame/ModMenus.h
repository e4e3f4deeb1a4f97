// frame/ModMenus.h
// The program's menu table. Every menu and item is created here, carries one procedure, and
// keeps a copy of every property it has in the platform menu (texts, enable states, check
// marks, command keys, submenus). Menu choices, command keys, macros and remote commands all
// reach the item procedures through ExecuteMenuProc_ModMenus. Each menu and item also has an
// internal name derived from its text, by which macros and remote commands find it.
#pragma once
#include <cstddef>
#include <cstdint>

// 1 .. 40 names a menu of the table (and is its platform menu id); 0 means no menu. Handle 1
// stands for the application menu, whose every item opens the about box; menus created here
// take 2 .. 40.
using MenuHandle = int16_t;

using MenuProc_ModMenus = void (*)();
using BeforeProc_ModMenusType = bool (*)(MenuHandle menu, int16_t item);

inline constexpr int kMaxMenus_ModMenus = 40;
inline constexpr int kMaxItems_ModMenus = 31;

// One menu. Index 0 of the per-item arrays stands for the menu itself.
struct MenuRecord {
  int16_t menu;                 // platform menu id; 0 when the slot is free
  int32_t count;                // number of items
  char names[32][80];           // [0] the menu's internal name, [1..31] the items'
  char texts[32][80];           // [0] the title, [1..31] the item texts as displayed
  MenuProc_ModMenus procs[32];  // nullptr: none
  bool enabled[32];             // the enable flag as the program sets it
  MenuHandle submenu[32];       // attached hierarchical menu, 0 = none
  char commandKey[32];          // 0 = none
  uint8_t accessLevel[32];      // the access level the item requires
  uint8_t attribute1[32];       // per-item attributes carried along with the item (default 0)
  uint8_t attribute2[32];       // (default 1)
  bool checkMark[32];
  bool selectable[32];          // [0] the whole menu is enabled; [1..31] a real item, not a line
};

using MenuTable = MenuRecord[kMaxMenus_ModMenus + 1];

extern MenuTable Info_ModMenus;
extern MenuHandle FileMenu_ModMenus;
extern MenuHandle EditMenu_ModMenus;
extern MenuHandle HelpMenu_ModMenus;
// The command being executed; item procedures take no arguments and read these.
extern MenuHandle SelectedMenu_ModMenus;
extern int16_t SelectedItem_ModMenus;
// The current access level; an item runs only when this reaches the item's level.
extern uint8_t MinAccessLevel_ModMenus;
// Asked before every item procedure runs.
extern BeforeProc_ModMenusType BeforeProc_ModMenus;

void InitModule_ModMenus();
void ClearMenuProcs_ModMenus();

void CreateMenu_ModMenus(MenuHandle& menu, const char* title, int high);
void CreateNamedMenu_ModMenus(MenuHandle& menu, const char* nameSource, int nameHigh,
                              const char* title, int high);
MenuHandle CreateHelpMenu_ModMenus();
MenuHandle CreateHelpMenuWithAboutAsOnlyItem_ModMenus();
void AppendMenu_ModMenus(MenuHandle menu);
void AttachMenu_ModMenus(MenuHandle submenu, MenuHandle parent, int16_t item);
void DeleteMenu_ModMenus(MenuHandle& menu);

void AppendItem_ModMenus(MenuHandle menu, const char* text, int high);
void DeleteItem_ModMenus(MenuHandle menu, int16_t item);
void AppendAbout_ModMenus(MenuHandle menu, const char* name, int high);

void SetItemText_ModMenus(MenuHandle menu, int16_t item, const char* text, int high);
void GetItemText_ModMenus(MenuHandle menu, int16_t item, char* text, int high);
void GetMenuText_ModMenus(MenuHandle menu, char* text, int high);
void GetItemName_ModMenus(MenuHandle menu, int16_t item, char* name, int high);
void GetMenuName_ModMenus(MenuHandle menu, char* name, int high);
int32_t CountItems_ModMenus(MenuHandle menu);

void SetItemProc_ModMenus(MenuHandle menu, int16_t item, MenuProc_ModMenus proc);
void EnableItem_ModMenus(MenuHandle menu, int16_t item, bool enable);
void EnableMenu_ModMenus(MenuHandle menu, bool enable);
bool GetItemEnabled_ModMenus(MenuHandle menu, int16_t item);
void CheckItem_ModMenus(MenuHandle menu, int16_t item, bool check);
bool GetItemChecked_ModMenus(MenuHandle menu, int16_t item);
void SetCommandKey_ModMenus(MenuHandle menu, int16_t item, char key);
void GetCommandKey_ModMenus(MenuHandle menu, int16_t item, char& key);
bool IsHiarchical_ModMenus(MenuHandle menu, int16_t item);

// The internal name of a menu or item text; `combined` gives the compact form (no blanks or
// punctuation) used when item names are prefixed with their menu's name.
void MakeMenuName_ModMenus(char* name, int nameHigh, const char* text, int high, bool combined);

void AdjustMenus_ModMenus(bool redraw);
void DisableAll_ModMenus(int16_t& savedState, bool keepHelp, bool redraw);
void ReEnableAll_ModMenus(int16_t savedState, bool redraw);

void AddQuitMenu_ModMenus(MenuProc_ModMenus itemProc, MenuProc_ModMenus quitProc);
void EnableQuitMenu_ModMenus(bool enable);
bool IsQuitMenu_ModMenus(MenuHandle menu, int16_t item);

// A menu choice as menu id * 65536 + item; 0 executes nothing.
void ProcessMenuCommand_ModMenus(int32_t result);
void ProcessMenuKey_ModMenus(char key);
void ExecuteMenuProc_ModMenus(MenuHandle menu, int16_t item);
bool ExecutingMenuProc_ModMenus();
bool DefBeforeProc_ModMenus(MenuHandle menu, int16_t item);

template <std::size_t N> void CreateMenu_ModMenus(MenuHandle& menu, const char (&title)[N]) {
  CreateMenu_ModMenus(menu, title, int(N) - 1);
}
template <std::size_t N> void AppendItem_ModMenus(MenuHandle menu, const char (&text)[N]) {
  AppendItem_ModMenus(menu, text, int(N) - 1);
}
template <std::size_t N> void GetItemName_ModMenus(MenuHandle menu, int16_t item, char (&name)[N]) {
  GetItemName_ModMenus(menu, item, name, int(N) - 1);
}
template <std::size_t N> void GetItemText_ModMenus(MenuHandle menu, int16_t item, char (&text)[N]) {
  GetItemText_ModMenus(menu, item, text, int(N) - 1);
}
template <std::size_t N> void GetMenuName_ModMenus(MenuHandle menu, char (&name)[N]) {
  GetMenuName_ModMenus(menu, name, int(N) - 1);
}
