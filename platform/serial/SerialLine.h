// platform/serial/SerialLine.h
// Serial ports of the machine: which are present, and their device files opened, set up,
// read and written as terminal lines.
//
// The ports are the system's /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* devices, in name
// order, then the simulated devices the program started, in the order they were added. A
// port's name is its device file's name ("ttyUSB0"); its call-out and dial-in paths are both
// the device path.
//
// Every call that can fail returns false (or -1) and gives the system's error number, so the
// caller can word its own message; SerialErrorText turns the number into the system's text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qm::platform {

struct SerialDeviceEntry {
  std::string name;
  std::string callout;
  std::string dialin;
};

std::vector<SerialDeviceEntry> ListSerialDevices();
// Tests leave the machine's own ports out of the list, so only simulated devices show.
void SetSystemSerialDevicesListed(bool listed);
// A simulated device on the far side of a terminal whose device file is path.
void AddSimulatedSerialDevice(const std::string& name, const std::string& path);
void RemoveSimulatedSerialDevice(const std::string& path);

// The line as the program sets it up. Rates without a system constant are set as custom
// rates; a port that refuses them fails SerialApplyLine.
enum class SerialParity : uint8_t { None, Even, Odd };
struct SerialLineSettings {
  int32_t baud = 9600;
  int32_t dataBits = 8; // 5..8
  bool twoStopBits = false;
  SerialParity parity = SerialParity::None;
  bool rtsCts = false;
};

// A line's attributes as they were found, kept to be put back when the port is closed.
struct SerialSavedAttributes {
  alignas(8) unsigned char bytes[256];
};

// Opens without becoming the controlling terminal and without blocking; reads and writes on
// the descriptor never wait. A shared lock is taken when asked (a dial-in probe).
int SerialOpen(const std::string& path, bool readWrite, bool sharedLock, int& error);
// Closes, giving up exclusive use first so that the next open is not refused.
void SerialClose(int fd);
bool SerialSetExclusive(int fd, int& error);
bool SerialClearStatusFlags(int fd, int& error);
bool SerialGetAttributes(int fd, SerialSavedAttributes& saved, int& error);
bool SerialSetAttributes(int fd, const SerialSavedAttributes& saved, int& error);
// Raw mode on the saved attributes: each read returns what has come (at least 1 byte, 1 s
// timer), then the rate, character size, stop bits, parity and hardware flow control.
bool SerialApplyLine(int fd, const SerialSavedAttributes& base, const SerialLineSettings& line,
                     int& error);
// The line as the device is set now (rate, character size, stop bits, parity, flow control).
bool SerialReadLine(int fd, SerialLineSettings& line, int& error);

// The line as last set up through SerialApplyLine for the device behind fd. A pseudo-terminal
// keeps no character size or parity of its own, so a simulated device reads them here.
bool AppliedSerialLine(int fd, SerialLineSettings& line);

// Modem lines as bits of SerialModemLine.
enum SerialModemLine : int32_t {
  kSerialDTR = 0x002,
  kSerialRTS = 0x004,
  kSerialST = 0x008,
  kSerialSR = 0x010,
  kSerialCTS = 0x020,
};
// A device without modem lines (a pseudo-terminal) takes the setting as done and reads none.
bool SerialSetModemLines(int fd, int32_t lines, int& error);
bool SerialGetModemLines(int fd, int32_t& lines, int& error);
// Discards what waits in both directions.
bool SerialFlush(int fd, int& error);

// Bytes moved; 0 when nothing is waiting (read) or nothing could be taken now (write);
// -1 on a failure, with the error.
int64_t SerialRead(int fd, void* data, int64_t size, int& error);
int64_t SerialWrite(int fd, const void* data, int64_t size, int& error);

std::string SerialErrorText(int error);

}  // namespace qm::platform
