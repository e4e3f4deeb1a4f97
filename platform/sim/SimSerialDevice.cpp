/*
 * Plays the far end of a serial line through a pseudo-terminal: the program opens the slave side
 * while this end reads and writes the master. Arriving bytes are moved only by Pump, called by the
 * background thread or by the methods that look at the received bytes. One mutex guards the
 * received bytes and the scripted answers, so the thread and direct callers can pump side by side.
 */
#include "SimSerialDevice.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "SerialLine.h"

namespace qm::platform {

SimSerialDevice::SimSerialDevice(const std::string& name) : name_(name) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  char slaveName[128] = {};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, slaveName, sizeof slaveName) != 0) {
    ::close(master_);
    // With -1 here, Ok is false and Pump and Send do nothing; path_ is still empty, so the
    // destructor has no port to remove.
    master_ = -1;
    return;
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  path_ = slaveName;
  slave_ = ::open(slaveName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ >= 0) {
    // No echo and no line editing before the program sets the line up itself.
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave_, TCSANOW, &t);
    }
  }
  AddSimulatedSerialDevice(name_, path_);
}

SimSerialDevice::~SimSerialDevice() {
  stop_ = true;
  // The thread reads master_, so it must end before the descriptors are closed; this can wait out
  // one 10 ms sleep.
  if (pump_.joinable()) pump_.join();
  if (!path_.empty()) RemoveSimulatedSerialDevice(path_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void SimSerialDevice::AddAnswer(const std::string& request, const std::string& answer) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_.emplace_back(request, answer);
}

void SimSerialDevice::Pump() {
  if (master_ < 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    // The master is non-blocking, so an empty line ends the loop instead of holding the lock.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      received_.push_back(buffer[i]);
      // Matching after every byte finds a request split over two reads, and answers twice when one
      // read brings "*IDN?\r*IDN?\r".
      for (const auto& [request, answer] : answers_) {
        if (received_.size() >= request.size() &&
            received_.compare(received_.size() - request.size(), request.size(), request) == 0)
          (void)!::write(master_, answer.data(), answer.size());
      }
    }
  }
}

std::string SimSerialDevice::Received() {
  // Pump takes lock_ itself and the mutex is not recursive, so it must run before the lock below.
  Pump();
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

void SimSerialDevice::ClearReceived() {
  Pump();
  std::lock_guard<std::mutex> hold(lock_);
  received_.clear();
}

void SimSerialDevice::Send(const std::string& bytes) {
  if (master_ < 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
}

bool SimSerialDevice::Line(SerialLineSettings& line) {
  int error = 0;
  if (slave_ < 0 || !SerialReadLine(slave_, line, error)) return false;
  // The terminal keeps rate and stop bits; character size and parity are what the program
  // set up, since a pseudo-terminal keeps none of its own.
  SerialLineSettings applied;
  if (AppliedSerialLine(slave_, applied)) {
    line.dataBits = applied.dataBits;
    line.parity = applied.parity;
  }
  return true;
}

void SimSerialDevice::StartPumping() {
  if (pump_.joinable()) return;
  pump_ = std::thread([this] {
    while (!stop_) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

void StartSimSerialDevices(const char* text) {
  static std::once_flag once;
  // The first call decides, even with a null text; later texts are ignored.
  std::call_once(once, [text] {
    if (!text) return;
    std::string words(text);
    for (char& c : words)
      if (c == ',') c = ' ';
    bool wanted = false;
    size_t at = 0;
    while (at < words.size()) {
      // "cell,serial" has become "cell serial": the words span 0 to 4 and 5 to 11, the last ending
      // at the text's size.
      const size_t end = std::min(words.find(' ', at), words.size());
      if (words.compare(at, end - at, "serial") == 0) wanted = true;
      at = end + 1;
    }
    if (!wanted) return;
    // Lives as long as the program.
    static auto* device = new SimSerialDevice("SimSerial");
    device->AddAnswer("*IDN?\r", "Quellmar simulated serial device, v1.0\r");
    device->StartPumping();
  });
}

}  // namespace qm::platform
