#pragma once
// One serial device: its settings in the configuration file, the "Serial Port Configuration"
// dialog, the port opened at start with its start-up string, texts sent with escapes, and the
// port polled from the main loop into the last input that protocol conditions search.
//
// Escaped form, in which texts for the device are typed, stored and shown: a carriage return
// is "\r", a line feed "\l", a backslash two backslashes, any other byte below 32 a backslash
// and three octal digits; every other byte stands for itself.
#include <cstdint>

#include "SerialPort.h"

struct DialogRecord;

struct SerialParams {
  char Version[8];          // "2.12" for this layout
  char PortName[32];        // as the port table names it; empty for no port
  char StartupString[1025]; // escaped form; sent each time the port is opened here
  uint8_t PortSettings[kPortSettings_SerialPort];  // positions of the dialog's entries
  uint8_t PortNumber;       // the slot in use, 0..8; 0 none
};

extern SerialParams SerialParams_SerialDialog;
extern char LastInput_SerialDialog[1025];  // what came in, escaped; emptied before each send
extern DialogRecord Dialog_SerialDialog;

// Sets the serial device module's settings to their defaults.
void DefaultState_SerialDialog();
// Checks the serial device named in the settings against the ports present.
void CheckDeviceName_SerialDialog();

// The serial port's section of the configuration file.
bool ProcessSettings_SerialDialog(bool toDisk);

// Module initialisation, in the fixed start-up order.
void InitSerialPort_SerialDialog();
// Module initialisation, in the fixed start-up order.
void InitModule_SerialDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SerialDialog();

int32_t GetPortCount_SerialDialog();
void GetPortName_SerialDialog(int32_t n, char* name, int high);
bool PortIsOpen_SerialDialog();
// Opens the configured port and sends the start-up string; whether the slot is open now.
bool OpenPort_SerialDialog();
// Takes over the port the configuration window chose (SerialOn); it is not opened here.
bool SwitchPort_SerialDialog();
bool PortReserved_SerialDialog(int32_t slot);
void ReservePort_SerialDialog(int32_t slot);
void ReleasePort_SerialDialog(int32_t slot);

// Sends a text in escaped form to the configured port.
void SendString_SerialDialog(const char* text, int high);
// Bytes to escaped form; the number of characters written. The destination is never
// overrun: a byte whose escape no longer fits ends the conversion.
int32_t MakeEscapedString_SerialDialog(const char* source, int sourceHigh, char* destination,
                                       int destinationHigh);
// Escaped form to bytes (at most limit); the number of bytes to send, zero bytes included.
int32_t RemoveEscapedChars_SerialDialog(const char* source, int sourceHigh, char* destination,
                                        int32_t limit);
// Puts a text into its canonical escaped form, in place.
void CheckEscapedChars_SerialDialog(char* text, int high);

// Every pass of the main event filter: what came in joins the last input.
void PeriodicTask_SerialDialog();

void Configure_SerialDialog();
bool InitDialog_SerialDialog();

template <std::size_t N> void SendString_SerialDialog(const char (&text)[N]) {
  SendString_SerialDialog(text, int(N) - 1);
}
template <std::size_t N> void CheckEscapedChars_SerialDialog(char (&text)[N]) {
  CheckEscapedChars_SerialDialog(text, int(N) - 1);
}
