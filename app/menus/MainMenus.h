#pragma once
// The program's menu bar: building it by program kind, keeping its enable states, check marks
// and changing texts in line with the program's state, the commands of its items, and the
// decision whether the program may end.
#include <cstdint>
#include <string>

#include "ModMenus.h"

extern MenuHandle MainMenu_MainMenus;     // the Windows menu
extern MenuHandle ReplayMenu_MainMenus;
extern MenuHandle DisplayMenu_MainMenus;
extern MenuHandle HelpMenu_MainMenus;

// Clears every handle and item number and the two version-8 export texts.
void InitModule_MainMenus();

// Builds the menu bar once, after the windows exist; FALSE at the first step that fails.
bool InstallMenus_MainMenus();
// The Help items; then the first menu update.
void InitializeHelp_MainMenus();
// Retitles the 28 "Execute" items from the protocol pool; their names stay as built.
void InsertProtocolNames_MainMenus();
// Places (clipped to the main screen when the settings were never stored) and installs the
// notebook window.
void InstallNotebookWindow_MainMenus();

// Enable states of the File menu and the check marks of its flush submenu.
void UpdateFileMenu_MainMenus();
// Every other menu's enable states, check marks and value texts. Keeps no state: safe to call
// any time, also before the menus exist.
void Update_MainMenus();

// Display toggles that other modules call too.
void ToggleOverlaySweeps_MainMenus();
void ToggleOverlayAll_MainMenus();
void ToggleFixedXWidth_MainMenus();
void ToggleFixedYScale_MainMenus();

// Asks whether to store the configuration and each modified pool file, and saves what was
// chosen. TRUE when the program may go on to the action named by the verb; FALSE when the
// user cancelled or, with cancel allowed, a save failed.
bool AskToQuit_MainMenus(const char* verb, bool cancelAllowed);
// Before a restart the program asks for (the configuration window's): the same questions
// about the modified pool files as the quit item asks, and their saves. FALSE when the user
// cancelled or a save failed: the program keeps running.
bool AskToRestart_MainMenus();
// The quit item: asks, then ends the program on agreement.
void VerifyShutdown_MainMenus();
// The one end of the program, whichever way it was asked for: a series or protocol that runs
// gets a Break (a Stop already asked for stays), served by the program's end before the set
// is closed and stored, so that the sweep being recorded is kept as a Break keeps it; then
// the end of the main loop. Asks and saves nothing.
void Terminate_MainMenus();

namespace qm::main_menus {
// The program's quit procedure (the window manager's quit request).
void SystemShutdown();
// A controlling program's Shutdown stores the configuration as a quit without questions does
// (with "StoreOnExit", unless it is locked), and closes and stores the open data set as the
// program's end does, unless a series, protocol or long task still works on it (then the
// Shutdown waits: see WorkOnTheSetForShutdown). A store that fails is asked about nowhere:
// the answer to the Shutdown names the file and the cause (the result), and the program ends
// with a non-zero exit status. Empty when nothing failed.
std::string StoreForShutdown();
// The same store for a Shutdown that waited, at the program's end once what worked on the set
// has been stopped (StopRun_MainInitUt): the set is closed and stored whatever ran on it.
std::string StoreStoppedSetForShutdown();
// The store before a partner's played File menu Quit is answered, at the program's end: only
// the set is closed and stored, since the Quit's own questions dealt with the configuration.
std::string StoreStoppedSetForQuit();
// A data set is open and a series (also one paused between its sweeps), a protocol, a long
// task or a replay works on it: a Shutdown's store waits for the program's end to stop it.
bool WorkOnTheSetForShutdown();
// The system asked the program to end (`signalName`: "SIGTERM" at a logout or shutdown,
// "SIGHUP", "SIGINT" from the terminal): it ends as File > Quit ends it, without questions
// (nobody may be there to answer): the configuration stored as a quit without questions
// stores it ("StoreOnExit"; a failure told in the notebook), no pool saved, the sweep in
// progress ended as a Break ends it (Terminate_MainMenus) and the set closed and stored by the
// program's end. Told in the notebook.
void EndAtTheSystemsRequest(const std::string& signalName);
// Handles and item numbers for tests and the remote commands.
struct MenuIds {
  MenuHandle flush, refSeries, labeling, grafMode, exportTarget, exportMode, asciiForm, import,
      exportTrace, protocols;
  int16_t firstExecute, autoStore, scientific, showTooltips, iconConfig, exportFormat,
      firstTimeItem, firstIgorItem, briselTraces;
};
MenuIds Ids();
// The version-8 format name and trace item text ("" without the "BriselExport.On" switch).
const char* BriselFormatName();
const char* BriselTraceText();
}  // namespace qm::main_menus
