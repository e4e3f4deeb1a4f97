/*
 * Finds the serial devices, then opens, configures, reads and writes them by number. SIO_Init has
 * to run first: it probes the devices and fills DeviceList, and until then no number is valid.
 * SIO_OpenPort picks a port by name and stores its descriptor, which the transfer calls reach
 * through GetOpenPortFrom. Failures are recorded as text in the port's own context, or in the
 * module's buffer when the number names no port, and wait there for SIO_GetError.
 */
#include "SerialUSB.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SerialLine.h"
#include "SysTime.h"

namespace pf = qm::platform;

namespace {

constexpr int kTextBytes = 1024;
constexpr int kPortErrorBytes = 255;

const char* const errIllegalPort = "Illegal serial port";
const char* const errNotOpen = "Port not open";
const char* const errPortBusy = "Port is busy/open";
const char* const errCantOpen = "Error opening serial port";
const char* const errRead = "Read error";
const char* const errOverflow = "Read overflow";
const char* const errTimeout = "Read timeout";

// One discovered device, open or not. PrimePort zeroes the whole struct with memset, so it must
// hold plain data only; a std::string member would break it.
struct PortContext {
  char dialinPath[kTextBytes];
  char calloutPath[kTextBytes];
  // Both descriptors are -1 while the port is closed and the same value while it is open, so only
  // one of them is closed.
  int32_t readDescriptor;
  int32_t descriptor;
  int32_t lazyTimeout;  // ticks of 1/60 s
  // The attributes found at opening, which SIO_ClosePort puts back.
  pf::SerialSavedAttributes savedAttributes;
  pf::SerialSavedAttributes workingAttributes;
  bool open;
  char portName[kTextBytes];
  char errorText[kPortErrorBytes + 1];
};

// Port n sits at index n - 1, so the order of this list is the numbering that callers use.
std::vector<std::unique_ptr<PortContext>> DeviceList;
// This is also the scratch space of Format, which overwrites it even when an unfetched error is
// there.
char gErrorMessage[kTextBytes];

std::unique_ptr<PortContext> PrimePort() {
  auto port = std::make_unique<PortContext>();
  std::memset(port.get(), 0, sizeof(PortContext));
  port->readDescriptor = -1;
  port->descriptor = -1;
  return port;
}

// The formatted message goes to the module's text first, as every message does.
void Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(gErrorMessage, sizeof gErrorMessage, format, args);
  va_end(args);
}

// The format must take a string, a string and an integer, in that order: path, system text and
// error number.
void FormatSystem(const char* format, const char* path, int error) {
  Format(format, path, pf::SerialErrorText(error).c_str(), error);
}

PortContext* Port(int32_t n) {
  return n >= 1 && n <= int32_t(DeviceList.size()) ? DeviceList[size_t(n - 1)].get() : nullptr;
}

// Only the first error is kept until it is fetched.
void SetError(int32_t n, const char* text) {
  // A number without a port, such as 0, directs the text to the module's buffer. A port's own text
  // is cut to 255 bytes.
  PortContext* port = Port(n);
  char* target = port ? port->errorText : gErrorMessage;
  const size_t capacity = port ? sizeof port->errorText : sizeof gErrorMessage;
  if (target[0] != 0) return;
  std::snprintf(target, capacity, "%s", text);
}

// The gate for calls that need an open port: null means that the reason has already been recorded,
// so callers just return their failure value.
PortContext* GetOpenPortFrom(int32_t n) {
  PortContext* port = Port(n);
  if (!port) {
    SetError(0, errIllegalPort);
    return nullptr;
  }
  if (!port->open) {
    SetError(n, errNotOpen);
    return nullptr;
  }
  return port;
}

// Probes a device file as the discovery does; false drops the port.
bool Probe(const char* path, bool dialIn) {
  int error = 0;
  const int fd = pf::SerialOpen(path, false, dialIn, error);
  if (fd < 0) {
    FormatSystem("Error opening serial port %s - %s(%d).\n", path, error);
    return false;
  }
  // From here on a failure is only noted in the module's text; the device counts as present once
  // it could be opened.
  if (!pf::SerialSetExclusive(fd, error))
    FormatSystem("Error setting TIOCEXCL on %s - %s(%d).\n", path, error);
  if (!dialIn && !pf::SerialClearStatusFlags(fd, error))
    FormatSystem("Error clearing F_SETFL %s - %s(%d).\n", path, error);
  pf::SerialSavedAttributes attributes;
  if (!pf::SerialGetAttributes(fd, attributes, error))
    FormatSystem("Error getting tty attributes %s - %s(%d).\n", path, error);
  pf::SerialClose(fd);
  return true;
}

std::vector<std::unique_ptr<PortContext>> DetectedPorts() {
  std::vector<std::unique_ptr<PortContext>> list;
  gErrorMessage[0] = 0;
  for (const pf::SerialDeviceEntry& entry : pf::ListSerialDevices()) {
    auto port = PrimePort();
    std::snprintf(port->portName, sizeof port->portName, "%s", entry.name.c_str());
    std::snprintf(port->calloutPath, sizeof port->calloutPath, "%s", entry.callout.c_str());
    // Both device files must open for the port to be listed, and the dial-in file is not tried
    // when the callout file fails. A dropped port takes no number, so the next one kept moves up.
    bool keep = Probe(port->calloutPath, false);
    if (keep) {
      std::snprintf(port->dialinPath, sizeof port->dialinPath, "%s", entry.dialin.c_str());
      keep = Probe(port->dialinPath, true);
    }
    if (keep) list.push_back(std::move(port));
  }
  return list;
}

// The speed codes and their rates; any other code is 9600 baud.
int32_t MachSpeed(uint32_t code) {
  static const int32_t rates[] = {300,  600,   1200,  1800,  2400,   3600,   4800,  7200,
                                  9600, 19200, 38400, 57600, 115200, 128000, 256000};
  return code < std::size(rates) ? rates[code] : 9600;
}

pf::SerialLineSettings MachControls(const SioConfig& config) {
  // Data bit codes 0, 1 and 2 mean 5, 6 and 7 bits, and larger ones 8. The default configuration
  // {8, 3, 0, 3, 0, 1} thus gives 9600 baud, 8 data bits, even parity, two stop bits and RTS/CTS
  // on.
  pf::SerialLineSettings line;
  line.baud = MachSpeed(config.speed);
  line.dataBits = config.dataBits <= 2 ? int32_t(config.dataBits) + 5 : 8;
  line.twoStopBits = config.stopBits != 1;
  line.parity = config.parity <= 1   ? pf::SerialParity::Even
                : config.parity == 2 ? pf::SerialParity::Odd
                                     : pf::SerialParity::None;
  line.rtsCts = config.rtsCts != 0;
  return line;
}

// One read of what is waiting; 0 when nothing came.
int32_t ReadBuffer(int32_t n, void* buffer, int32_t size) {
  PortContext* port = GetOpenPortFrom(n);
  if (!port) return 0;
  int error = 0;
  const int64_t got = pf::SerialRead(port->readDescriptor, buffer, size, error);
  // A read error also becomes 0, so callers cannot tell it from a silent line.
  return got > 0 ? int32_t(got) : 0;
}

bool BusyRead(int32_t n, char& c) { return ReadBuffer(n, &c, 1) == 1; }

void WaitTics(int32_t ticks) { Mach_Sleep(ticks / 60.0); }

int32_t BusyRead(int32_t n, char* buffer, int32_t& count, bool line) {
  // One place is reserved for the terminating zero: with count 5 coming in, at most 4 bytes are
  // stored and the zero goes to buffer[4].
  const int32_t limit = count - 1;
  count = 0;
  if (!GetOpenPortFrom(n) || limit < 0) {
    if (limit >= 0) buffer[0] = 0;
    return 0;
  }
  char c = 0;
  while (BusyRead(n, c)) {
    const auto b = static_cast<unsigned char>(c);
    // The carriage return ends the line and is not stored. A line feed behind it stays in the port
    // and is dropped by the next line read, being below 32.
    if (line && b == 13) {
      buffer[count] = 0;
      return 0;
    }
    // Bytes outside the range are consumed but not stored: a line keeps 32 to 127, a string 1 to
    // 127. A zero byte therefore never cuts a string short.
    if (b >= (line ? 32 : 1) && b <= 127) buffer[count++] = c;
    if (count >= limit) {
      buffer[count] = 0;
      SetError(n, errOverflow);
      return -2;
    }
  }
  // The port ran dry. This is a success too, so a line read may return a line whose carriage
  // return has not come yet.
  buffer[count] = 0;
  return 0;
}

int32_t LazyRead(int32_t n, char* buffer, int32_t& count, bool line) {
  PortContext* port = GetOpenPortFrom(n);
  const int32_t limit = count;
  count = 0;
  if (!port) {
    if (limit >= 0) buffer[0] = 0;
    return -1;
  }
  // The signed difference from the deadline survives a wrap of the tick counter. Started at
  // 0xFFFFFFF0 with 60 ticks, the deadline is 44; at tick 10 the difference is -34, so the wait
  // goes on.
  const uint32_t deadline = Tick_Count() + uint32_t(port->lazyTimeout);
  do {
    char c = 0;
    if (BusyRead(n, c)) {
      const auto b = static_cast<unsigned char>(c);
      if (line) {
        if (b == 13) {
          buffer[count] = 0;
          return 0;
        }
        if (b >= 32 && b <= 127) buffer[count++] = c;
      } else {
        buffer[count++] = c;
        // The zero byte ends a string and is counted in count, unlike the carriage return of a
        // line.
        if (b == 0) return 0;
      }
    } else {
      // Sleeps a fifteenth of a second between tries, but only when nothing was waiting; bytes
      // that have arrived are taken without pause.
      WaitTics(4);
    }
  } while (int32_t(Tick_Count() - deadline) <= 0 && count < limit);
  // Running out of time or of room both end here. The bytes read so far stay in the buffer,
  // terminated, but count is reported as 0.
  SetError(n, errTimeout);
  buffer[count] = 0;
  count = 0;
  return -1;
}

}  // namespace

void SIO_Init() {
  // Dropping the contexts does not close their descriptors, so open ports have to be closed before
  // a new discovery.
  DeviceList.clear();
  gErrorMessage[0] = 0;
  DeviceList = DetectedPorts();
}

int32_t SIO_PortCount() { return int32_t(DeviceList.size()); }

void SIO_GetPortName(int32_t n, char* destination, int32_t length) {
  if (length > 0) destination[0] = 0;
  PortContext* port = Port(n);
  if (!port) {
    SetError(0, errIllegalPort);
    return;
  }
  std::strncpy(destination, port->portName, size_t(std::min(length, kTextBytes)));
}

int32_t SIO_PortLookup(const char* name) {
  const size_t length = std::strlen(name);
  for (size_t i = 0; i < DeviceList.size(); ++i)
    if (std::strncmp(DeviceList[i]->portName, name, length) == 0) return int32_t(i + 1);
  return 0;
}

void SIO_GetDefaultConfig(SioConfig& config) { config = {8, 3, 0, 3, 0, 1}; }

int32_t SIO_OpenPort(const char* name, const SioConfig* config) {
  const int32_t n = DeviceList.empty() ? 0 : SIO_PortLookup(name);
  if (n == 0) return 0;
  PortContext* port = Port(n);
  // The port already in use is left untouched, and the message goes to its own text.
  if (port->open) {
    SetError(n, errPortBusy);
    return 0;
  }
  SioConfig defaults;
  SIO_GetDefaultConfig(defaults);
  if (!config) config = &defaults;
  int error = 0;
  const int fd = pf::SerialOpen(port->calloutPath, true, false, error);
  // For failures after the device was opened: records the text and closes the descriptor, as the
  // context does not own it yet. The error is captured by reference, so the value of the latest
  // call is reported.
  auto failClosed = [&](const char* format) {
    FormatSystem(format, port->calloutPath, error);
    SetError(n, gErrorMessage);
    pf::SerialClose(fd);
    return 0;
  };
  if (fd < 0) {
    char format[96];
    // The doubled percent signs survive this first formatting, giving "Error opening serial port
    // %s - %s(%d)." for the second.
    std::snprintf(format, sizeof format, "%s %%s - %%s(%%d).", errCantOpen);
    FormatSystem(format, port->calloutPath, error);
    SetError(n, gErrorMessage);
    return 0;
  }
  if (!pf::SerialSetExclusive(fd, error)) return failClosed("Error setting TIOCEXCL on %s - %s(%d).");
  // The attributes must be read before the line is changed, or closing would have nothing original
  // to restore.
  if (!pf::SerialGetAttributes(fd, port->savedAttributes, error))
    return failClosed("Error getting tty attributes %s - %s(%d).");
  port->workingAttributes = port->savedAttributes;
  if (!pf::SerialApplyLine(fd, port->savedAttributes, MachControls(*config), error))
    return failClosed("Error setting tty attributes %s - %s(%d).");
  pf::SerialGetAttributes(fd, port->workingAttributes, error);
  // The handshake lines are set where the port has them; a port without them still works.
  int32_t lines = pf::kSerialDTR | pf::kSerialRTS | pf::kSerialSR | pf::kSerialCTS;
  if (!pf::SerialSetModemLines(fd, lines, error)) {
    FormatSystem("Error setting handshake lines %s - %s(%d).", port->calloutPath, error);
    SetError(n, gErrorMessage);
  } else if (!pf::SerialGetModemLines(fd, lines, error)) {
    FormatSystem("Error getting handshake lines %s - %s(%d).", port->calloutPath, error);
    SetError(n, gErrorMessage);
  }
  // Set only after the last step that can refuse the opening, so a failed attempt leaves the port
  // closed and free for another try.
  port->open = true;
  port->descriptor = fd;
  port->readDescriptor = fd;
  return n;
}

void SIO_ClosePort(int32_t n) {
  PortContext* port = GetOpenPortFrom(n);
  if (!port) return;
  int error = 0;
  // Restoring needs the descriptor and so comes before the close. A failure here is recorded but
  // does not keep the port open.
  if (!pf::SerialSetAttributes(port->descriptor, port->savedAttributes, error)) {
    Format("Error resetting tty attributes - %s(%d).", pf::SerialErrorText(error).c_str(), error);
    SetError(n, gErrorMessage);
  }
  pf::SerialClose(port->descriptor);
  port->descriptor = -1;
  port->readDescriptor = -1;
  port->open = false;
}

void SIO_Flush(int32_t n) {
  PortContext* port = GetOpenPortFrom(n);
  if (!port) return;
  int error = 0;
  if (!pf::SerialFlush(port->descriptor, error)) {
    FormatSystem("Error with TIOCFLUSH on %s - %s(%d).", port->calloutPath, error);
    SetError(n, gErrorMessage);
  }
}

int32_t SIO_CTS_High(int32_t n) {
  PortContext* port = GetOpenPortFrom(n);
  if (!port) return -1;
  int error = 0;
  int32_t lines = 0;
  if (!pf::SerialGetModemLines(port->descriptor, lines, error)) {
    FormatSystem("Error getting attributes %s - %s(%d).", port->calloutPath, error);
    SetError(n, gErrorMessage);
    return -1;
  }
  return (lines & pf::kSerialCTS) ? 0 : -1;
}

void SIO_GetError(int32_t n, char* destination, int32_t length) {
  // Asking about a number that names no open port is itself recorded, so a failed open with
  // nothing else to say reads "Illegal serial port".
  PortContext* port = GetOpenPortFrom(n);
  char* source = port ? port->errorText : gErrorMessage;
  if (length > 0) {
    // A text of length bytes or more arrives without a terminating zero, so callers pass a zeroed
    // buffer one byte longer than length.
    std::strncpy(destination, source, size_t(std::min(length, kTextBytes)));
    if (int32_t(std::strlen(source)) < length) destination[std::strlen(source)] = 0;
  }
  // Emptied even when length is 0; until then SetError would drop newer errors.
  source[0] = 0;
}

bool SIO_WriteBuffer(int32_t n, const void* data, int32_t count) {
  PortContext* port = GetOpenPortFrom(n);
  if (!port) return false;
  const auto* bytes = static_cast<const char*>(data);
  int32_t done = 0;
  int error = 0;
  // A full port is given a second to take the rest.
  const uint32_t deadline = Tick_Count() + 60;
  while (done < count) {
    // A write may take only part. If 60 of 100 bytes were accepted, the next round offers the 40
    // from offset 60.
    const int64_t n2 = pf::SerialWrite(port->descriptor, bytes + done, count - done, error);
    if (n2 < 0) break;
    done += int32_t(n2);
    if (done < count) {
      // The deadline covers the whole call and is not extended by progress. It is checked only
      // after an incomplete write, so a last part that fits still counts as success.
      if (int32_t(Tick_Count() - deadline) > 0) {
        error = EAGAIN;  // the port stayed full
        break;
      }
      Mach_Sleep(0.001);
    }
  }
  if (done == count) return true;
  FormatSystem("Error writing to serial port %s - %s(%d).", port->calloutPath, error);
  SetError(n, gErrorMessage);
  return false;
}

bool SIO_WriteChar(int32_t n, char c) { return SIO_WriteBuffer(n, &c, 1); }

bool SIO_WriteString(int32_t n, const char* s) {
  return SIO_WriteBuffer(n, s, int32_t(std::strlen(s)));
}

bool SIO_WriteLine(int32_t n, const char* s) {
  // Ends the line with a carriage return alone, sent as a write of its own with its own second of
  // waiting, and only if the text went out.
  return SIO_WriteString(n, s) && SIO_WriteChar(n, 13);
}

int32_t SIO_BusyReadChar(int32_t n, char& c) {
  if (GetOpenPortFrom(n) && BusyRead(n, c)) return 0;
  // On a closed port "Port not open" has just been recorded and stays, because the first error is
  // kept.
  SetError(n, errRead);
  return -1;
}

int32_t SIO_BusyReadString(int32_t n, char* buffer, int32_t& count) {
  return BusyRead(n, buffer, count, false);
}

int32_t SIO_BusyReadLine(int32_t n, char* buffer, int32_t& count) {
  return BusyRead(n, buffer, count, true);
}

void SIO_SetLazyTimeout(int32_t n, int32_t ticks) {
  // The value survives closing and reopening, but a new discovery starts again from 0.
  if (PortContext* port = GetOpenPortFrom(n)) port->lazyTimeout = ticks;
}

int32_t SIO_LazyReadString(int32_t n, char* buffer, int32_t& count) {
  return LazyRead(n, buffer, count, false);
}

int32_t SIO_LazyReadLine(int32_t n, char* buffer, int32_t& count) {
  return LazyRead(n, buffer, count, true);
}
