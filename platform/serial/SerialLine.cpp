/*
 * Finds serial ports and works their descriptors with terminal calls, handing the errno of a
 * failed call back to the caller. A line setup starts from the attributes saved earlier, not from
 * the device's present state, so repeated setups do not build on each other. The simulated
 * entries, the switch for the /dev scan and the record of applied lines are guarded by one mutex.
 * That record is keyed by device number, so a line set through one descriptor can be looked up
 * through another.
 */
#include "SerialLine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "SerialCustomRate.h"
#include "SimSerialDevice.h"

namespace qm::platform {

namespace {

std::mutex devicesLock;
bool systemListed = true;
std::map<dev_t, SerialLineSettings> appliedLines;  // by device, under devicesLock

bool DeviceOf(int fd, dev_t& device) {
  // st_rdev is the device the node stands for; st_dev would name the file system that holds the
  // node.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  device = info.st_rdev;
  return true;
}
std::vector<SerialDeviceEntry> simulated;

// Name order with the number taken as a number, so ttyS2 comes before ttyS10.
bool NameBefore(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    // Trailing digits are cut off: ttyS10 becomes (ttyS, 10) and ttyS2 (ttyS, 2); a name without
    // digits gets -1 and sorts ahead of number 0.
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    const long n = i < s.size() ? std::stol(s.substr(i)) : -1;
    return std::make_pair(s.substr(0, i), n);
  };
  return split(a) < split(b);
}

std::vector<SerialDeviceEntry> SystemDevices() {
  std::vector<SerialDeviceEntry> found;
  std::error_code ec;
  // With ec given, a /dev that cannot be opened yields an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    const bool serial = name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0 ||
                        name.rfind("ttyACM", 0) == 0;
    if (!serial) continue;
    found.push_back({name, entry.path().string(), entry.path().string()});
  }
  std::sort(found.begin(), found.end(),
            [](const SerialDeviceEntry& a, const SerialDeviceEntry& b) {
              return NameBefore(a.name, b.name);
            });
  return found;
}

// The saved bytes are used in place as a termios, so the build must stop if that struct outgrows
// them.
static_assert(sizeof(termios) <= sizeof(SerialSavedAttributes::bytes));

termios& AsTermios(SerialSavedAttributes& s) { return *reinterpret_cast<termios*>(s.bytes); }
const termios& AsTermios(const SerialSavedAttributes& s) {
  return *reinterpret_cast<const termios*>(s.bytes);
}

// Call it straight after the failing call, before anything else can change errno; the constant
// false lets it end an || chain.
bool Fail(int& error) {
  error = errno;
  return false;
}

}  // namespace

std::vector<SerialDeviceEntry> ListSerialDevices() {
  // Stays ahead of the lock: AddSimulatedSerialDevice takes the same non-recursive mutex, so
  // adding a device with it held would deadlock.
  StartSimSerialDevices(std::getenv("QUELLMAR_SIM"));
  std::lock_guard<std::mutex> hold(devicesLock);
  std::vector<SerialDeviceEntry> all;
  if (systemListed) all = SystemDevices();
  all.insert(all.end(), simulated.begin(), simulated.end());
  return all;
}

void SetSystemSerialDevicesListed(bool listed) {
  std::lock_guard<std::mutex> hold(devicesLock);
  systemListed = listed;
}

void AddSimulatedSerialDevice(const std::string& name, const std::string& path) {
  std::lock_guard<std::mutex> hold(devicesLock);
  simulated.push_back({name, path, path});
}

void RemoveSimulatedSerialDevice(const std::string& path) {
  std::lock_guard<std::mutex> hold(devicesLock);
  std::erase_if(simulated, [&](const SerialDeviceEntry& e) { return e.callout == path; });
}

int SerialOpen(const std::string& path, bool readWrite, bool sharedLock, int& error) {
  // O_NONBLOCK also keeps the open itself from waiting for a carrier, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  const int fd = ::open(path.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY |
                                          O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (sharedLock && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Taken before close, which may overwrite errno.
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

void SerialClose(int fd) {
  if (fd < 0) return;
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

bool SerialSetExclusive(int fd, int& error) {
  return ::ioctl(fd, TIOCEXCL) == 0 || Fail(error);
}

bool SerialClearStatusFlags(int fd, int& error) {
  // Zero drops the O_NONBLOCK set by SerialOpen, while the access mode stays. Reads after this
  // wait for data as VMIN and VTIME say.
  return ::fcntl(fd, F_SETFL, 0) == 0 || Fail(error);
}

bool SerialGetAttributes(int fd, SerialSavedAttributes& saved, int& error) {
  std::memset(saved.bytes, 0, sizeof saved.bytes);
  return ::tcgetattr(fd, &AsTermios(saved)) == 0 || Fail(error);
}

bool SerialSetAttributes(int fd, const SerialSavedAttributes& saved, int& error) {
  return ::tcsetattr(fd, TCSANOW, &AsTermios(saved)) == 0 || Fail(error);
}

bool SerialApplyLine(int fd, const SerialSavedAttributes& base, const SerialLineSettings& line,
                     int& error) {
  termios t = AsTermios(base);
  ::cfmakeraw(&t);
  // VTIME counts tenths of a second, so 10 is 1 s. With VMIN 1 the timer starts only after a first
  // byte, so a blocking read waits for that byte without limit.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 10;
  t.c_cflag &= ~tcflag_t(CSIZE);
  switch (line.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  t.c_cflag &= ~tcflag_t(CSTOPB | PARENB | PARODD | CRTSCTS);
  if (line.twoStopBits) t.c_cflag |= CSTOPB;
  if (line.parity != SerialParity::None) t.c_cflag |= PARENB;
  if (line.parity == SerialParity::Odd) t.c_cflag |= PARODD;
  if (line.rtsCts) t.c_cflag |= CRTSCTS;
  // CLOCAL ignores the carrier line, so a cable without one still works; CREAD turns the receiver
  // on.
  t.c_cflag |= CREAD | CLOCAL;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return Fail(error);
  // Must follow tcsetattr, which writes the rate carried over from base and would undo this one.
  // If the rate is refused, the other settings stay on the device but are not recorded.
  if (!SetSerialBaud(fd, line.baud, error)) return false;
  dev_t device = 0;
  if (DeviceOf(fd, device)) {
    std::lock_guard<std::mutex> hold(devicesLock);
    appliedLines[device] = line;
  }
  return true;
}

// SerialClose leaves the record in place, so this may answer with a line set before the device was
// last closed.
bool AppliedSerialLine(int fd, SerialLineSettings& line) {
  dev_t device = 0;
  if (!DeviceOf(fd, device)) return false;
  std::lock_guard<std::mutex> hold(devicesLock);
  const auto found = appliedLines.find(device);
  if (found == appliedLines.end()) return false;
  line = found->second;
  return true;
}

bool SerialReadLine(int fd, SerialLineSettings& line, int& error) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return Fail(error);
  if (!GetSerialBaud(fd, line.baud, error)) return false;
  switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
  // PARODD counts only while PARENB is set; alone it still reads as no parity.
  line.parity = !(t.c_cflag & PARENB) ? SerialParity::None
                : (t.c_cflag & PARODD) ? SerialParity::Odd
                                       : SerialParity::Even;
  line.rtsCts = (t.c_cflag & CRTSCTS) != 0;
  return true;
}

bool SerialSetModemLines(int fd, int32_t lines, int& error) {
  int bits = 0;
  if (lines & kSerialDTR) bits |= TIOCM_DTR;
  if (lines & kSerialRTS) bits |= TIOCM_RTS;
  if (lines & kSerialST) bits |= TIOCM_ST;
  if (lines & kSerialSR) bits |= TIOCM_SR;
  if (lines & kSerialCTS) bits |= TIOCM_CTS;
  // TIOCMSET replaces the whole set, so a line missing from the mask is dropped: kSerialDTR alone
  // raises DTR and lowers RTS.
  return ::ioctl(fd, TIOCMSET, &bits) == 0 || errno == ENOTTY || Fail(error);
}

bool SerialGetModemLines(int fd, int32_t& lines, int& error) {
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) != 0 && errno != ENOTTY) return Fail(error);
  lines = 0;
  if (bits & TIOCM_DTR) lines |= kSerialDTR;
  if (bits & TIOCM_RTS) lines |= kSerialRTS;
  if (bits & TIOCM_ST) lines |= kSerialST;
  if (bits & TIOCM_SR) lines |= kSerialSR;
  if (bits & TIOCM_CTS) lines |= kSerialCTS;
  return true;
}

bool SerialFlush(int fd, int& error) { return ::tcflush(fd, TCIOFLUSH) == 0 || Fail(error); }

int64_t SerialRead(int fd, void* data, int64_t size, int& error) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size_t(size));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error = errno;
    return -1;
  }
}

int64_t SerialWrite(int fd, const void* data, int64_t size, int& error) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size_t(size));
    // May be less than size: if 60 of 100 bytes are taken, 60 is returned and the caller must send
    // the rest.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error = errno;
    return -1;
  }
}

std::string SerialErrorText(int error) { return std::strerror(error); }

}  // namespace qm::platform
