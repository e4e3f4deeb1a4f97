// platform/sim/SimSerialDevice.h
// A serial device on the far side of a pseudo-terminal. The program sees the terminal side
// as one more serial port (listed under the device's name); the device records every byte
// that arrives, answers requests from a script and sends bytes when told to.
//
// The word "serial" in QUELLMAR_SIM starts one device named "SimSerial" when the ports are
// first listed; it answers "*IDN?" followed by a carriage return with its identity line.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SerialLine.h"

namespace qm::platform {

class SimSerialDevice {
 public:
  // Opens the pseudo-terminal and lists its terminal side as the port `name`.
  explicit SimSerialDevice(const std::string& name);
  ~SimSerialDevice();
  SimSerialDevice(const SimSerialDevice&) = delete;
  SimSerialDevice& operator=(const SimSerialDevice&) = delete;

  bool Ok() const { return master_ >= 0; }
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }

  // When the bytes received end with `request`, `answer` is sent back.
  void AddAnswer(const std::string& request, const std::string& answer);
  // Takes what has arrived and answers it.
  void Pump();
  // Everything that arrived so far (pumps first); Clear forgets it.
  std::string Received();
  void ClearReceived();
  // Bytes to the program.
  void Send(const std::string& bytes);
  // The line as the program has set it up (rate, character size, stop bits, parity).
  bool Line(SerialLineSettings& line);
  // Pumps every 10 ms on a thread of its own until destroyed.
  void StartPumping();

 private:
  std::string name_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // held open so the line stays up while the program closes and reopens it
  std::mutex lock_;
  std::string received_;
  std::vector<std::pair<std::string, std::string>> answers_;
  std::atomic<bool> stop_{false};
  std::thread pump_;
};

// Starts the devices a QUELLMAR_SIM text asks for, once per process.
void StartSimSerialDevices(const char* text);

}  // namespace qm::platform
