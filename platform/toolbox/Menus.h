#pragma once
// Menus and the program's one menu bar. A menu is known by its id (a positive number) and
// holds items numbered from 1; item 0 stands for the whole menu where enabling is concerned.
// A menu choice is reported as one number: menu id * 65536 + item, 0 when nothing was chosen.
// The menu bar is shown in a thin window along the top of the main screen, as high as
// MenuBarHeight(); a click into it arrives in the event queue as a mouse down whose window
// part is the menu bar, and the program then asks TrackMenuBar for the choice. Command keys
// are never Qt shortcuts: the program's own event translation looks them up here.
// Texts are Mac Roman.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DrawTypes.h"

namespace qm::platform {

inline constexpr int32_t MenuResult(int16_t menuId, int16_t item) { return int32_t(menuId) * 65536 + item; }
inline constexpr int16_t MenuResultId(int32_t result) { return int16_t(result / 65536); }
inline constexpr int16_t MenuResultItem(int32_t result) { return int16_t(result % 65536); }

// ---- menus ----------------------------------------------------------------------------------
// FALSE when the id is not positive or already used.
bool CreateMenu(int16_t menuId, std::string_view title);
void DisposeMenu(int16_t menuId);          // also takes it out of the bar
bool MenuExists(int16_t menuId);
void SetMenuTitle(int16_t menuId, std::string_view title);
std::string MenuTitle(int16_t menuId);

// Items. A text beginning with "-" is a separator line (never enabled). Texts are taken as
// they are: no character of them has a special meaning.
void AppendMenuItem(int16_t menuId, std::string_view text);
void InsertMenuItem(int16_t menuId, int16_t afterItem, std::string_view text);  // 0: at the top
void DeleteMenuItem(int16_t menuId, int16_t item);
int16_t CountMenuItems(int16_t menuId);
void SetMenuItemText(int16_t menuId, int16_t item, std::string_view text);
std::string MenuItemText(int16_t menuId, int16_t item);
bool IsMenuSeparator(int16_t menuId, int16_t item);

// Item 0: the whole menu (its title dims, no item of it can be chosen).
void EnableMenuItem(int16_t menuId, int16_t item, bool enabled);
bool MenuItemEnabled(int16_t menuId, int16_t item);
void CheckMenuItem(int16_t menuId, int16_t item, bool checked);
bool MenuItemChecked(int16_t menuId, int16_t item);
// A command key is a character ('A'..'Z', digits, punctuation); 0 removes it. Letters match
// regardless of case.
void SetMenuItemCommandKey(int16_t menuId, int16_t item, uint8_t key);
uint8_t MenuItemCommandKey(int16_t menuId, int16_t item);
// Hierarchical menus: the item opens the submenu (0 detaches). The submenu must exist; it is
// not in the bar itself.
void SetMenuItemSubmenu(int16_t menuId, int16_t item, int16_t submenuId);
int16_t MenuItemSubmenu(int16_t menuId, int16_t item);

// ---- the menu bar -------------------------------------------------------------------------
// Puts the menu into the bar before the menu `beforeId` (0: at the end, left of a Help menu
// that is there).
void InsertMenuInBar(int16_t menuId, int16_t beforeId = 0);
void RemoveMenuFromBar(int16_t menuId);
std::vector<int16_t> MenuBarMenus();       // left to right
void ClearMenuBar();                       // the bar becomes empty; menus stay
// Redraws the menu-bar window (made and shown at the first call while there is a display or
// the offscreen platform).
void DrawMenuBar();
// The menu whose title is highlighted (0: none); cleared after a dispatched choice.
void HiliteMenuTitle(int16_t menuId);
int16_t HilitedMenuTitle();
// The menu whose title lies under the global point, or 0; the title's rectangle (global).
int16_t MenuTitleAt(Point global);
Rect MenuTitleRect(int16_t menuId);

// This platform has no system Help menu and no application menu that carries Quit; the
// program makes its own Help menu and its own Quit item.
bool SystemHelpMenuAvailable();
bool SystemMenuCarriesQuit();

// ---- choosing -------------------------------------------------------------------------------
// Tracks the menu bar after a mouse down at the global point: the menu under the point opens
// and the user picks an item (answered from the scripted responder in tests and batch runs).
// Disabled items and menus cannot be chosen. 0 when nothing was chosen.
int32_t TrackMenuBar(Point global);
// The enabled item of a menu in the bar (or of a submenu of one) carrying the command key.
int32_t MenuForCommandKey(uint8_t key);
// A popup menu at a global point with the current item under the pointer; the result as
// above, 0 when dismissed. The menu need not be in the bar. It follows the button that opened
// it: it opens only while the button is down and stays open while it is held; the release
// ends it, and chooses the item under the pointer only when the pointer has moved onto it
// (released where it was pressed, or outside the menu, nothing is chosen).
int32_t TrackPopUpMenu(int16_t menuId, Point global, int16_t currentItem);
// Synthesised mouse input on the menu-bar window (local point), delivered as a click there
// would be: a mouse down becomes an event of the queue. FALSE without the window.
bool SendMouseToMenuBar(Point local, bool down);

// The toolkit's popup menu as it runs on a screen, for tests: with the switch on, popups run
// it also without a display (and without asking the scripted responder); while one is open
// its rectangle and its items' rectangles are known (global; empty when none is open), and
// synthesised pointer input reaches it as the user's would. FALSE when no popup is open.
void RunLivePopUpMenus(bool on);
Rect OpenPopUpMenuRect();
Rect OpenPopUpMenuItemRect(int16_t item);
enum class PointerMotion { Move, Down, Up };
bool SendMouseToPopUpMenu(Point global, PointerMotion motion);

// Called with TRUE when a menu opens and FALSE when it closes; while it is open the timer
// procedure runs every `periodTicks` (at least once). The open handler may install or remove
// the timer procedure: the timer starts after it.
using MenuOpenHandler = void (*)(bool open);
using MenuTimerHandler = void (*)();
void SetMenuOpenHandler(MenuOpenHandler handler);
void SetMenuTimerHandler(MenuTimerHandler handler, int32_t periodTicks);
// Called while a menu is open whenever the pointer comes to rest on another item (also on a
// disabled one or a separator). Answered from the scripted responder, the item the answer
// names is reported once before the menu closes, chosen or not.
using MenuTargetHandler = void (*)(int16_t menuId, int16_t item);
void SetMenuTargetHandler(MenuTargetHandler handler);

// Closes the menus open on the display, as a click beside them would: nothing is chosen (the
// program's end while a menu is held open).
void CloseOpenMenus();

// Forgets every menu, the bar and the handlers (tests and start-up).
void ResetMenus();

}  // namespace qm::platform
