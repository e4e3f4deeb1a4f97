#pragma once
// The program's menus and the decision whether the program may end.

// The quit item's procedure: asks whether to exit and ends the program when the user agrees.
void VerifyShutdown_MainMenus();
// The menu bar of the console shell: the File menu with its Quit item (command key Q); the
// desktop's quit request then runs the program's quit procedure.
// stub: until MainMenus is built
void InstallMenus_MainMenus();

// Enables, checks and retitles the main-menu items from the file, display, export and run state.
// stub: until MainMenus is built
void Update_MainMenus();

namespace qm {
// Set while another program (the batch channel) has taken control: quitting is refused.
extern bool UserActionsDisabled;
}  // namespace qm

// Module initialisation, in the fixed start-up order.
void InitModule_MainMenus();
