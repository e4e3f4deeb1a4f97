#pragma once
// The program's view of the serial ports: eight slots, each able to hold one open port, with
// open, close, flush, send and read by slot number. Slot n is meant for the n-th port found;
// slot 0 means "no port". The ports are looked for once, at the first request that needs them.
#include <cstdint>

constexpr int kPortSettings_SerialPort = 6;  // speed, stop bits, parity, data bits, XOn/XOff, RTS/CTS

void InitModule_SerialPort();
// The number of ports offered: at most 8.
int32_t GetPortCount_SerialPort();
// The name of the n-th port; empty for n <= 0 or above the port count.
void GetPortName_SerialPort(int32_t n, char* name, int high);
// Finds the configured name among the ports present (exact match): slot := its position;
// otherwise the "not found" alert, the name emptied and slot 0.
void CheckDeviceName_SerialPort(char* name, int high, uint8_t& slot);
bool Open_SerialPort(uint8_t slot, const char* name, const uint8_t settings[kPortSettings_SerialPort]);
bool IsOpen_SerialPort(uint8_t slot);
// FALSE when the slot is not open or the port did not take every byte.
bool Send_SerialPort(uint8_t slot, const char* data, int32_t count);
// Takes what is waiting, at most high - 1 bytes; the rest stays for the next call. TRUE also
// when nothing was waiting (count 0).
bool Read_SerialPort(uint8_t slot, char* buffer, int high, int32_t& count);
bool Flush_SerialPort(uint8_t slot);
void Close_SerialPort(uint8_t slot);
void CloseAllPorts_SerialPort();
void GetDefaults_SerialPort(uint8_t settings[kPortSettings_SerialPort]);
void GetErrorMessage_SerialPort(char* text, int high);

template <std::size_t N> void GetPortName_SerialPort(int32_t n, char (&name)[N]) {
  GetPortName_SerialPort(n, name, int(N) - 1);
}
template <std::size_t N> void CheckDeviceName_SerialPort(char (&name)[N], uint8_t& slot) {
  CheckDeviceName_SerialPort(name, int(N) - 1, slot);
}
template <std::size_t N> void GetErrorMessage_SerialPort(char (&text)[N]) {
  GetErrorMessage_SerialPort(text, int(N) - 1);
}
