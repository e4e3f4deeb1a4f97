#pragma once
// The "Configuration" window, the editor of the settings record. It is built at the full
// start-up and hidden, not destroyed, when closed. Its items change the settings at once; what
// only takes effect later (a restart, rebuilt windows, reloaded lookup tables, the next
// experiment number) is collected while the window is active and applied together when it is
// closed (also by Escape, by a window switch, or when the batch channel takes over). Its four
// command buttons store the configuration file, under a new name, with default window places
// or with default settings; the last two restart the program and keep the old file as a
// numbered backup.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "ModDialog.h"

extern DialogRecord Dialog_SetupDialog;

// Rebuilds the configuration window's lists that depend on the amplifier and the interface.
void UpdateZorvLists_SetupDialog(bool redraw);
// The imaging device and the documentation device run the batch channel as sender; photometry
// switches them off here (batch channel off, its item enabled again).
void DeactivateImaging_SetupDialog();
void DeactivatePemvar_SetupDialog();
// Enables or disables the batch channel's item while such a device runs.
void EnableBatchCommMode_SetupDialog(bool enabled);
// Rebuilds the trace-assignment lists of the Trace Assign pane.
void UpdateTraceKindLists_SetupDialog();

// The buses a board kind is made for (kinds 0 and 1 both, 2 PCI only, 3 USB only, others none),
// with the board number (0..2 PCI, 3..5 USB) moved into a range the kind has.
void GetBusTypes_SetupDialog(uint8_t kind, uint8_t& number, bool& pci, bool& usb);

// The list text of board number + 1 (number 0..2) on the PCI or the USB bus for the board kind
// of the configuration, e.g. "2. USB-18 Card"; a kind without numbered boards gives just the bus.
void BoardText_SetupDialog(char* text, int high, int32_t number, bool usb);
template <std::size_t N> void BoardText_SetupDialog(char (&text)[N], int32_t number, bool usb) {
  BoardText_SetupDialog(text, int(N) - 1, number, usb);
}

// Module initialisation, in the fixed start-up order: the deferred actions forgotten, the
// window record cleared.
void InitModule_SetupDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SetupDialog();

// Builds the window (hidden, the General pane chosen). FALSE after the alert "Cannot setup
// Configuration Dialog" or "Cannot initialize Configuration Dialog".
bool Initialize_SetupDialog();

// Applies the window's pending changes and hides it (the batch channel takes over user
// actions); FALSE when the trace assignment was refused and the window stays.
bool ExitDialog_SetupDialog();
// "Configuration:  " and the configuration file's path, shortened to fit.
void SetTitle_SetupDialog();
// The whole menu bar disabled while the window is active, its previous state kept / restored.
void DisableAllMenus_SetupDialog();
void EnableAllMenus_SetupDialog();

// Procedures of the window that its item procedures use: raising a deferred action.
void SetRestartMessage_SetupDialog();
void SetRecreateIOControls_SetupDialog();
void SetRecreateAmplDial_SetupDialog();
void SetRecreateCtrlDialog_SetupDialog();
void SetReloadLookupTables_SetupDialog();
void SetExpNumber_SetupDialog();

namespace qm::setup_dialog {
// The deferred actions now pending (tests).
struct Pending {
  bool restart, ioControls, amplifier, control, lookups, expNumber, menusSaved;
};
Pending PendingActions();
// The title text built for a configuration path (the window's title when it is open).
std::string TitleFor(const char* path);
}  // namespace qm::setup_dialog

namespace qm {
// What the window needs of the program above it (the settings store, the main menus, the
// control window and the font and line-colour windows), installed at start-up
// (InitAllModules). Until then nothing is stored (the store fails), the program is not ended,
// nothing is rebuilt and no dialog opens.
struct SetupWindowHooks {
  // Writes the configuration file as StoreSettings_SetupProcs does; beforePlacing runs after
  // the new file was written completely and before it is put in place, and FALSE from it
  // drops the new file and fails the store.
  bool (*storeSettings)(bool defaults, bool resetWindows,
                        const std::function<bool()>& beforePlacing);
  void (*terminate)();           // ends the program (the main menus' terminate)
  void (*recreateControl)();     // rebuilds the control window
  void (*selectFonts)();         // opens the font window
  void (*selectLineColors)();    // opens the line-colour window
  void (*initDialogs)();         // module initialisation of the font and line-colour windows
  void (*shutdownDialogs)();     // their shutdown
  void (*verifyShutdown)();      // the ordinary quit question, which may end the program
  // Before a restart: the quit item's questions about the modified pool files, and their
  // saves; FALSE keeps the program running.
  bool (*askBeforeRestart)();
  // Clamps the next start's sample points, stimulus points and stimulus traces, with alerts.
  void (*checkLimits)();
  void (*openSound)();           // opens the sound device of "SoundMode"
  bool (*loadEquations)();       // loads "EquationsFile"; FALSE when it cannot be read
  void (*closeEquations)();
  void (*activateBatch)();       // (re)starts the batch channel in the role of "BatchCommKind"
  void (*echoBatch)(bool on);    // the batch channel's echo of its traffic to the console
  void (*updateMenus)();         // the main menus after an extension was switched
  void (*activateScanning)(bool on);  // the scanning extension switched on or off
  void (*deactivatePhotometry)();
  void (*configurePhotometry)();
};
extern SetupWindowHooks SetupWindow;
// Puts every entry back to its default (tests).
void ResetSetupWindow();
}  // namespace qm
