#pragma once
// Access to the machine's serial ports by port number (1 to the number found, in the order of
// discovery). Nothing here throws or stops the program: a failure returns 0, -1 or -2 and
// leaves a text that SIO_GetError fetches. Main thread only.
#include <cstdint>

// The configuration of SIO_OpenPort, as codes (see SerialUSB.cpp for the tables).
struct SioConfig {
  uint32_t speed;
  uint32_t stopBits;
  uint32_t parity;
  uint32_t dataBits;
  uint32_t xonXoff;  // sets nothing: raw mode leaves software flow control off
  uint32_t rtsCts;
};

// Forgets an earlier discovery and looks for the ports present.
void SIO_Init();
int32_t SIO_PortCount();
// Copies at most min(length, 1024) bytes; a name filling the space is not terminated.
void SIO_GetPortName(int32_t n, char* destination, int32_t length);
// The first port whose name begins with `name`; 0 when none. An empty name finds port 1.
int32_t SIO_PortLookup(const char* name);
void SIO_GetDefaultConfig(SioConfig& config);

// The port number, or 0 on failure. Without a configuration the defaults are used.
int32_t SIO_OpenPort(const char* name, const SioConfig* config);
void SIO_ClosePort(int32_t n);
void SIO_Flush(int32_t n);
// 0 when CTS is asserted; -1 when it is not, cannot be read or the port is not open.
int32_t SIO_CTS_High(int32_t n);
// The open port's own first error since the last fetch, else the module's; then emptied.
void SIO_GetError(int32_t n, char* destination, int32_t length);

// Every byte is written, waiting up to a second while the port cannot take more; FALSE with
// the error recorded when some were not (so a text is never taken as sent).
bool SIO_WriteBuffer(int32_t n, const void* data, int32_t count);
bool SIO_WriteChar(int32_t n, char c);
bool SIO_WriteString(int32_t n, const char* s);
bool SIO_WriteLine(int32_t n, const char* s);

// 0 with the byte when one was waiting; -1 and "Read error" otherwise.
int32_t SIO_BusyReadChar(int32_t n, char& c);
// Read only what is waiting. count: in the buffer's capacity with its terminating zero, out
// the bytes stored. 0, or -2 with "Read overflow" when more was waiting than fits.
int32_t SIO_BusyReadString(int32_t n, char* buffer, int32_t& count);
int32_t SIO_BusyReadLine(int32_t n, char* buffer, int32_t& count);
// Lazy reads wait up to the port's time-out (ticks of 1/60 s). count: in the bytes that may be
// stored (the buffer holds one more), out the bytes stored. 0, or -1 with "Read timeout".
void SIO_SetLazyTimeout(int32_t n, int32_t ticks);
int32_t SIO_LazyReadString(int32_t n, char* buffer, int32_t& count);
int32_t SIO_LazyReadLine(int32_t n, char* buffer, int32_t& count);
