#include "SetupDialog.h"

#include <string>

#include "SettingsRecord.h"
#include "Strings.h"

// stub: until SetupDialog is built
DialogRecord Dialog_SetupDialog = {};

// stub: until SetupDialog is built
void UpdateZorvLists_SetupDialog(bool) {}

// stub: until SetupDialog is built
void InitModule_SetupDialog() {}

// stub: until SetupDialog is built
void Shutdown_SetupDialog() {}

// stub: until SetupDialog is built
bool Initialize_SetupDialog() {
  return true;
}

void GetBusTypes_SetupDialog(uint8_t kind, uint8_t& number, bool& pci, bool& usb) {
  pci = kind <= 2;
  usb = kind <= 1 || kind == 3;
  if (pci && usb) {
    if (number > 5) number = 3;
  } else if (pci) {
    if (number >= 3) number = 0;
  } else if (number < 3 || number > 5) {
    number = 3;
  }
}

void BoardText_SetupDialog(char* text, int high, int32_t number, bool usb) {
  const uint8_t kind = Settings_Setup.ADBoard;
  const char* board = nullptr;
  if (usb) {
    if (kind == 0) board = ". USB-16 Card";
    else if (kind == 1) board = ". USB-18 Card";
  } else {
    if (kind == 0) board = ". PCI-16 board";
    else if (kind == 1) board = ". PCI-18 board";
    else if (kind == 2) board = ". PCI-1600 board";
  }
  const std::string out = board ? std::to_string(number + 1) + board : (usb ? "USB" : "PCI");
  Assign_Strings(text, high, out.c_str(), int(out.size()) - 1);
}
