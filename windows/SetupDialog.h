#pragma once
#include <cstddef>
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_SetupDialog;

// Rebuilds the configuration window's lists that depend on the amplifier and the interface.
void UpdateZorvLists_SetupDialog(bool redraw);

// The buses a board kind is made for (kinds 0 and 1 both, 2 PCI only, 3 USB only, others none),
// with the board number (0..2 PCI, 3..5 USB) moved into a range the kind has.
void GetBusTypes_SetupDialog(uint8_t kind, uint8_t& number, bool& pci, bool& usb);

// The list text of board number + 1 (number 0..2) on the PCI or the USB bus for the board kind
// of the configuration, e.g. "2. USB-18 Card"; a kind without numbered boards gives just the bus.
void BoardText_SetupDialog(char* text, int high, int32_t number, bool usb);
template <std::size_t N> void BoardText_SetupDialog(char (&text)[N], int32_t number, bool usb) {
  BoardText_SetupDialog(text, int(N) - 1, number, usb);
}

// Module initialisation, in the fixed start-up order.
void InitModule_SetupDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SetupDialog();

bool Initialize_SetupDialog();
