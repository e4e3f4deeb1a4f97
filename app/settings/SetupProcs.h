#pragma once
// Defaults of the settings record, its channel and parameter tables, the window places
// held in the settings and the file paths they name.
#include <cstdint>
#include <functional>
#include <string>

#include "ModDialog.h"

// Fills the settings with the values a new installation starts with. keepHardware FALSE is
// the full reset; TRUE keeps the hardware choice and the current-gain and bandwidth parameters.
void InitSettings_SetupProcs(bool keepHardware);

// Channel defaults of the 16 AD and 8 DA rows; AD lookup-table names are cleared only
// when clearLookups is TRUE.
void InitAdcAndDac_SetupProcs(bool clearLookups);
// Named parameters and user parameters; keepHardware leaves IGain and Bandwidth alone.
void InitParams_SetupProcs(bool keepHardware);
// Copies the DA and AD rows into the I/O controls' channel table.
void InitIORec_SetupProcs();
// On the simulated rig of the board-only program, the AD rows that carry the model cell's
// current monitor get the monitor's scale in amperes per volt, as a user enters an amplifier's
// monitor gain (the defaults' 1 A/V stored its volts as amperes), and the current gain is that
// monitor's; other rigs keep theirs. Called after the parameters' defaults are set.
void ScaleSimulatedInputs_SetupProcs();

// The top border of default window places: the menu bar height plus 22.
int32_t TopBorder_SetupProcs();
// Converts one window's place. read TRUE takes the open dialog's place in layout units
// (a closed dialog only gets show FALSE); read FALSE scales the place by the screen factor.
void ScaleDialogPos_SetupProcs(DialogRecord* dialog, bool read, int16_t& left, int16_t& top,
                               int16_t& width, int16_t& height, bool& show);
// There is no frame window on this platform: does nothing.
void SetFrameWindowPos_SetupProcs(int32_t top, int32_t left, int32_t height, int32_t width);

// Default file names of the program kind, put into name (the base name) and into
// ProtocolFile, PgfFile or OnlineFile (the home folder, the base name and the extension).
void DefProtName_SetupProcs(char* name, int high);
void DefPgfName_SetupProcs(char* name, int high);
void DefAnalName_SetupProcs(char* name, int high);
template <std::size_t N> void DefProtName_SetupProcs(char (&name)[N]) {
  DefProtName_SetupProcs(name, int(N) - 1);
}
template <std::size_t N> void DefPgfName_SetupProcs(char (&name)[N]) {
  DefPgfName_SetupProcs(name, int(N) - 1);
}
template <std::size_t N> void DefAnalName_SetupProcs(char (&name)[N]) {
  DefAnalName_SetupProcs(name, int(N) - 1);
}
namespace qm {
// The name (without a folder) of the file the program kind's pool starts with where none was
// chosen: 'p' protocols ("DefProtQuellmar.pro"), 'g' sequences, 'a' analysis methods.
std::string DefaultPoolFileName(char which);
}  // namespace qm

// Procedures of this module that the settings store and load (in this module) build on.
// The pass over all windows: read TRUE takes every open window's place into the settings
// in layout units. The settings keep layout units throughout: read FALSE leaves the places
// as they are, so a place is scaled exactly once, when its window is created.
void ScaleAllDialogPos_44(bool read);
// Sets the frame window's rectangle to 0, the default place.
void ResetFrame_40();
// Verifies every folder the settings name and makes the paths absolute.
void VerifyPaths_33(bool report, bool resetHome);

// Default fonts, notebook place, all window places, the header fields for writing, and the
// paths cleared to their defaults.
void InitFonts_38();
void InitNotebookWDescr_39();
void InitWindowsPos_41();
// The default places of the windows spread over the screen the program runs on; the places
// of a loaded configuration, which the user set, are never passed through it.
void FitPlacesToScreen_SetupProcs();
struct SettingsRecord;
namespace qm {
// The amplifier-only variants show none of the acquisition and analysis windows.
void HideAmplOnlyWindows(SettingsRecord& s);
} // namespace qm
void InitHeader_42();
void InitPathAndNames_29();

// ---- loading, activating and storing --------------------------------------------------------

// TRUE when the configuration file was read without error.
extern bool SettingsValid_SetupProcs;

// Clears the module's marks and gives the settings full defaults.
void InitModule_SetupProcs();
// Finds and reads the configuration file at start and repairs its values. FALSE: the program
// ends (the user chose "Quit", or a read-only user's file could not be loaded). showStartDialog
// tells whether the start dialog is to be shown.
bool LoadSettings_SetupProcs(bool& showStartDialog);
// The settings take effect at the full start-up; FALSE when the scratch memory cannot be had.
bool Initialize_SetupProcs();
bool LoadDefPool_SetupProcs();
// The settings that take effect after the menus are installed.
void ActivateSettings_SetupProcs();
// The welcome lines on the console.
void Welcome_SetupProcs();
// Writes the configuration file; TRUE when written. defaults: store the defaults (keeping the
// hardware choice); resetWindows: store the default window places.
bool StoreSettings_SetupProcs(bool defaults, bool resetWindows);
// The same, running beforePlacing after the new file was written completely and before it is
// put in place (the configuration window keeps the old file as a backup there).
bool StoreSettings_SetupProcs(bool defaults, bool resetWindows,
                              const std::function<bool()>& beforePlacing);
void UpdateSettings_SetupProcs(bool defaults);
void CopyToSettings_SetupProcs();
// Keeps the buffer limits in range; alert shows the message of the last rule broken.
void CheckMaxStimAndSampePoints_SetupProcs(bool alert);
void OpenSound_SetupProcs();
bool ShowSound_SetupProcs();
// Frees the scratch memory.
void Shutdown_SetupProcs();

// The stored equations of the formula parser, kept in the file named by EquationsFile.
// Loading an empty name loads nothing and succeeds; failures are reported and leave no list.
bool LoadEquations_SetupProcs();
// Writes the list to EquationsFile; FALSE (reported) without a name or a list.
bool SaveEquations_SetupProcs();
// Frees the list; harmless when there is none.
void CloseEquations_SetupProcs();
