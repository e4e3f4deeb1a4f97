#pragma once
// The items of the "Configuration" window: the four command buttons, the seven pane tabs and
// every pane's items, placed by program kind, amplifier and feature files, and the entries of
// its lists. Item numbers and ID names are the window's macro and batch vocabulary.
#include <cstdint>

// Builds the window's items, lists and panes (the window stays hidden); TRUE on success.
bool InitDialog_SetupDialogFill();
// Applies the DA scaling factors edited in the I/O Control pane (only after an edit): a channel
// with a scaling table gets factor 1; each factor goes into its DA row and the I/O controls'
// channel table. The amplifier's stimulus DA keeps its own.
void ActivateDacFactors_SetupDialogFill();
// Renews the amplifier entry (18) of the six amplifier-fed parameter source lists.
void UpdateVantorLists_SetupDialogFill();
// Enables the serial-port entries that no other user holds (with no port nothing changes).
void EnableSerial_SetupDialogFill();

// The amplifier text of the parameter source lists for the program kind and "ActiveAmpl".
void VantorSourceText_SetupDialogFill(char* text, int high);

// Item numbers shared by the window's modules.
enum : int32_t {
  kSave_SetupDialogFill = 1,
  kSaveAs_SetupDialogFill = 2,
  kSetDefWind_SetupDialogFill = 3,
  kSetDef_SetupDialogFill = 4,
  kPaneGeneral_SetupDialogFill = 25,
  kPaneHardware_SetupDialogFill = 77,
  kPaneFiles_SetupDialogFill = 119,
  kPaneDisplay_SetupDialogFill = 144,
  kPaneIO_SetupDialogFill = 279,
  kPaneTrKind_SetupDialogFill = 379,
  kPaneMisc_SetupDialogFill = 396,
  kSerialIO_SetupDialogFill = 31,
  kConfSerial_SetupDialogFill = 30,
  kDemoMode_SetupDialogFill = 29,
  kWindowSwitch_SetupDialogFill = 395,
  kFirstTraceRow_SetupDialogFill = 280,
  kTrUndo_SetupDialogFill = 377,
  kTrReset_SetupDialogFill = 378
};
