#pragma once
// The window switcher: up to 32 named targets (the program's main windows), numbered from 0,
// that the user brings to the front through the Windows menu, the function keys F5 to F15, the
// "Switch to" list many windows carry, and the protocol event that names a window. The full
// start-up registers the targets without gaps from index 0 ("Control Window" first).
#include <cstddef>
#include <cstdint>

#include "ANSIBase.h"
#include "ModMenus.h"

struct DialogRecord;

using SwitchProc_WindowSwitch = void (*)();

struct SwitchTarget {
  char name[32];                      // empty: the entry is free
  SwitchProc_WindowSwitch procedure;  // brings the window forward
  DialogRecord* data;                 // the window the generic procedure brings forward
};

constexpr int32_t SwitchTargets_WindowSwitch = 32;

// The Windows-menu item of target 0; target i is item FirstSwitchItem_WindowSwitch + i.
extern int32_t FirstSwitchItem_WindowSwitch;

void InitModule_WindowSwitch();
void Body_WindowSwitch();

// A marker: registering a target with it installs the generic procedure of the target's slot
// (slots 24 .. 31 get that of slot 0).
void ToTarget_WindowSwitch();

// Registers target i (0 .. 31; others ignored): name (31 characters), window and procedure.
void SetSwitchProc_WindowSwitch(int32_t i, const char* name, int high, DialogRecord* data,
                                SwitchProc_WindowSwitch procedure);
template <std::size_t N>
void SetSwitchProc_WindowSwitch(int32_t i, const char (&name)[N], DialogRecord* data,
                                SwitchProc_WindowSwitch procedure) {
  SetSwitchProc_WindowSwitch(i, name, int(N) - 1, data, procedure);
}
// Renames target i (0..31) and its Windows-menu item; out-of-range i is ignored.
void ChangeItemText_WindowSwitch(int32_t i, const char* text);
// Appends the named targets as the first items of the Windows menu (the menu set-up calls it
// with its Windows menu before the menu's other items); later renames and function-key texts
// go to that menu.
void AppendSwitchMenu_WindowSwitch(MenuHandle windowsMenu);
// Shows each target's function key in its menu text; called after the keys file is loaded.
void AssignFunctionKeys_WindowSwitch();
// Function keys F1 .. F15 are key codes 25 .. 39: runs the target assigned to the key, sets the
// code to 1 (consumed) and answers TRUE; FALSE for other codes and unassigned keys.
bool ExecFunctionKey_WindowSwitch(KeyCode& code);
// Gives a list item the "Switch to" entries: entry k (from 0) is target k, up to the first
// free target.
void CreateMenuList_WindowSwitch(DialogRecord* dialog, int32_t item);
// The execute procedure of a "Switch to" list: runs target entry's procedure once the user
// has finished choosing.
void ListSwitch_WindowSwitch(int32_t entry);
// The first target whose name equals the name, ignoring the case of a..z; 0 when none does.
uint8_t StringToTarget_WindowSwitch(const char* name);
// Appends the name of target i to the text (cut at its capacity); nothing for i outside 0..31.
void AppendTarget_WindowSwitch(int32_t i, char* text, int high);
// TRUE while the notebook polls, or when no front-only dialog is in front and the vavar-generator
// editor lets the user leave its sequence.
bool AllowToSwitch_WindowSwitch();

bool ToOsci_WindowSwitch();
bool ToProtocol_WindowSwitch();
bool ToControl_WindowSwitch();
// The vavar-generator editor in pool mode, leaving its replay-template mode.
bool ToPGF_WindowSwitch();
// The vavar-generator editor showing the stimulation of the replayed series.
bool ToReplayPGF_WindowSwitch();
// The configuration window, unless the configuration is locked or work runs.
void ToSetup_WindowSwitch();
bool ToNotebook_WindowSwitch();
// Moves the notebook's editing cursor to the start of its last line.
void DeactivateNotebook_WindowSwitch();

namespace qm::window_switch {
// Target i's entry, nullptr outside 0 .. 31 (tests and the key listing read it).
const SwitchTarget* Target(int32_t i);
}  // namespace qm::window_switch
