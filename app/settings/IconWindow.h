#pragma once
// The icon window: every window of the program hides behind one small window, and one touch
// of it brings them all back, the window that was in front last.
#include "ModDialog.h"

extern DialogRecord Dialog_IconWindow;
// TRUE while the windows are hidden behind the icon window.
extern bool WindowsHidden_IconWindow;

// Creates the icon window (not shown); FALSE when it cannot be made.
bool Initialize_IconWindow();
void HideAll_IconWindow();
// Shows what HideAll hid; nothing when the windows are not hidden.
void RestoreAll_IconWindow();

// Module initialisation, in the fixed start-up order.
void InitModule_IconWindow();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_IconWindow();

namespace qm::icon_window {
// The filter the icon window runs before each of its events.
void RestoreFilter(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
}  // namespace qm::icon_window
