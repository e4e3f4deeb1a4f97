/*
 * Keeps a table of nine slots over the numbered ports of SerialUSB and turns the dialog's settings
 * into that layer's codes. A caller looks up a configured name to get a slot, opens the slot with
 * that name, then sends, reads and closes by slot number. The first request for the port count or
 * an opening starts the discovery, and later ones reuse its result. A failed open, send or read
 * leaves its text in one shared buffer, which holds just the latest one.
 */
#include "SerialPort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "SerialUSB.h"
#include "TermIO.h"

namespace {

// The port number comes from the name given at opening, so it need not equal the slot's index.
// Port is nonzero exactly while open is true.
struct PortSlot {
  int32_t port;  // the access layer's port number; 0 none
  bool open;
};

constexpr int kSlots = 9;
PortSlot Ports_3[kSlots];
char ErrorMessage_4[128];
bool Initialized_5 = false;

constexpr int32_t GetMaxPortCount_14() { return 8; }

void CheckInitialization_15() {
  if (Initialized_5) return;
  SIO_Init();
  Initialized_5 = true;
}

void ClearPortInfo_16(uint8_t slot) { Ports_3[slot] = PortSlot{0, false}; }

void SetError(const std::string& text) {
  std::snprintf(ErrorMessage_4, sizeof ErrorMessage_4, "%s", text.c_str());
}

// The settings hold the positions of the dialog's entries; the line is set as the entries say.
// The rate list has no 38400, so its entries from "57600" on are one code further on.
SioConfig ToSioConfig(const uint8_t settings[kPortSettings_SerialPort]) {
  // Entry 8 stays code 8 (9600 baud), while entry 10, "57600", becomes code 11, because code 10 is
  // 38400.
  SioConfig c;
  c.speed = settings[0] <= 9 ? settings[0] : settings[0] + 1u;
  c.stopBits = settings[1] == 0 ? 1u : 2u;                            // "Stop_1.0" one, else two
  c.parity = settings[2] == 1 ? 0u : settings[2] == 2 ? 2u : 3u;      // even, odd, else none
  c.dataBits = settings[3];
  c.xonXoff = settings[4];
  c.rtsCts = settings[5];
  return c;
}

bool OpenSlot(uint8_t slot) { return slot < kSlots && Ports_3[slot].open; }

}  // namespace

void InitModule_SerialPort() {
  // Resetting the flag makes the next request search again. The slots are cleared without closing
  // anything, so this belongs before the first opening.
  Initialized_5 = false;
  ErrorMessage_4[0] = 0;
  for (int i = 0; i < kSlots; ++i) ClearPortInfo_16(uint8_t(i));
}

int32_t GetPortCount_SerialPort() {
  CheckInitialization_15();
  return std::min(GetMaxPortCount_14(), SIO_PortCount());
}

void GetPortName_SerialPort(int32_t n, char* name, int high) {
  if (high >= 0) name[0] = 0;
  if (n <= 0 || n > GetPortCount_SerialPort() || high < 0) return;
  // The zeroed array is one byte longer than the copy limit, so even a name of 1024 bytes ends in
  // a zero.
  char text[1025] = {};
  SIO_GetPortName(n, text, 1024);
  std::snprintf(name, size_t(high) + 1, "%s", text);
}

void CheckDeviceName_SerialPort(char* name, int high, uint8_t& slot) {
  if (name[0] == 0) {
    slot = 0;
    return;
  }
  const int32_t count = GetPortCount_SerialPort();
  for (int32_t n = 1; n <= count; ++n) {
    char present[1025];
    GetPortName_SerialPort(n, present, 1024);
    if (std::strcmp(present, name) == 0) {
      slot = uint8_t(n);
      return;
    }
  }
  std::string message = std::string("Port \"") + name + "\" not found. Port selection disabled!";
  message.resize(std::min<size_t>(message.size(), 127));
  WriteAlertLine_TermIO(message);
  OK_Alert(message);
  if (high >= 0) name[0] = 0;
  slot = 0;
}

bool Open_SerialPort(uint8_t slot, const char* name,
                     const uint8_t settings[kPortSettings_SerialPort]) {
  if (slot >= kSlots) {
    SetError("Error opening serial port: illegal port specified.");
    return false;
  }
  if (slot == 0) {
    SetError("Error opening serial port: \"no port\" cannot be opened.");
    return false;
  }
  CheckInitialization_15();
  // The slot's earlier port has to be released first: SIO_OpenPort refuses a port that is still
  // open, even for the same slot.
  Close_SerialPort(slot);
  ErrorMessage_4[0] = 0;
  const SioConfig config = ToSioConfig(settings);
  Ports_3[slot].port = SIO_OpenPort(name, &config);
  if (Ports_3[slot].port != 0) {
    Ports_3[slot].open = true;
    SIO_Flush(Ports_3[slot].port);
    return true;
  }
  char text[128] = {};
  // A failed opening yields no port number, so the reason is fetched from the module's text with
  // 0.
  SIO_GetError(0, text, 127);
  SetError(std::string("Error while opening port \"") + name + "\": " + text);
  return false;
}

bool IsOpen_SerialPort(uint8_t slot) { return OpenSlot(slot); }

bool Send_SerialPort(uint8_t slot, const char* data, int32_t count) {
  if (!OpenSlot(slot)) {
    SetError("-1: serial port not open.");
    return false;
  }
  // An empty send succeeds, but only on an open slot, as that check comes first.
  if (count <= 0) return true;
  if (SIO_WriteBuffer(Ports_3[slot].port, data, count)) return true;
  char text[128] = {};
  SIO_GetError(Ports_3[slot].port, text, 127);
  SetError(text);
  return false;
}

bool Read_SerialPort(uint8_t slot, char* buffer, int high, int32_t& count) {
  if (!OpenSlot(slot)) {
    SetError("-1: serial port not open.");
    count = 0;
    if (high >= 0) buffer[0] = 0;
    return false;
  }
  count = high;
  SIO_BusyReadString(Ports_3[slot].port, buffer, count);
  // More waiting than fits is no failure: the rest comes with the next read.
  char discard[256];
  // Fetching the text empties it. The port keeps its first error, so a leftover "Read overflow"
  // would later be reported as the reason of a failed send.
  SIO_GetError(Ports_3[slot].port, discard, 255);
  return true;
}

bool Flush_SerialPort(uint8_t slot) {
  if (OpenSlot(slot)) SIO_Flush(Ports_3[slot].port);
  return true;
}

void Close_SerialPort(uint8_t slot) {
  if (slot >= kSlots) return;
  if (Ports_3[slot].open) SIO_ClosePort(Ports_3[slot].port);
  ClearPortInfo_16(slot);
}

void CloseAllPorts_SerialPort() {
  for (int i = 0; i < kSlots; ++i) Close_SerialPort(uint8_t(i));
}

void GetDefaults_SerialPort(uint8_t settings[kPortSettings_SerialPort]) {
  // This gives 9600 baud, one stop bit, no parity and 8 data bits, with the XOn/XOff entry on and
  // RTS/CTS off.
  const uint8_t defaults[kPortSettings_SerialPort] = {8, 0, 0, 3, 1, 0};
  std::memcpy(settings, defaults, sizeof defaults);
}

void GetErrorMessage_SerialPort(char* text, int high) {
  if (high >= 0) std::snprintf(text, size_t(high) + 1, "%s", ErrorMessage_4);
}
