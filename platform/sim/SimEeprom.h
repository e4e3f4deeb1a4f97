#pragma once
// Serial EEPROM chips that answer the line states a host drives on its digital port, as the
// amplifiers carry them. Each chip is told the levels of its select, clock and data-in lines
// with the time they took effect, and says the level of its data-out line. A data-out line
// that no chip drives is pulled high.
//
// Both keep what was written; a write cycle runs on the time the lines carry, and while it
// runs the chip takes no instruction. A weak cell, set by a test, stores every value written
// to it with bit 0 inverted.
#include <cstdint>
#include <vector>

namespace qm::platform {

// A serial-peripheral-interface EEPROM: 24-bit addresses, 256-byte pages, instructions
// 06 write enable, 04 write disable, 02 page program, 03 read, C7 chip erase. Data-in is
// taken on the rising clock edge, data-out changes on the falling edge. The select line is
// active while `selected` is true; a program or erase takes effect when it ends.
class SimSpiEeprom {
 public:
  // An instruction as the chip took it; Address is 0 for those without one.
  struct Instruction {
    uint8_t Opcode;
    uint32_t Address;
    bool operator==(const Instruction&) const = default;
  };

  explicit SimSpiEeprom(int32_t size = 131072, int64_t writeCycleNs = 5000000);

  void Lines(bool selected, bool clock, bool dataIn, int64_t tNs);
  bool DataOut(int64_t tNs) const;

  std::vector<uint8_t>& Memory() { return memory_; }
  const std::vector<uint8_t>& Memory() const { return memory_; }
  void SetWeakCell(int32_t address) { weakCell_ = address; }
  bool Busy(int64_t tNs) const { return tNs < busyUntil_; }
  bool WriteEnabled() const { return writeEnabled_; }
  const std::vector<Instruction>& Instructions() const { return log_; }

 private:
  enum class Phase { Idle, Opcode, Address, Program, Read, Erase, Ignore };
  void Rising(bool dataIn);
  void Falling();
  void Finish(int64_t tNs);

  std::vector<uint8_t> memory_;
  const int64_t cycleNs_;
  int32_t weakCell_ = -1;
  bool selected_ = false, clock_ = false;
  Phase phase_ = Phase::Idle;
  bool readNext_ = false;  // the address leads to a read, else to a program
  int32_t bits_ = 0;
  uint32_t shift_ = 0;
  uint32_t address_ = 0;
  bool writeEnabled_ = false;
  int64_t busyUntil_ = 0;
  uint8_t page_[256] = {};
  bool pageSet_[256] = {};
  int32_t pageBytes_ = 0;
  uint32_t outAddress_ = 0;
  int32_t outBit_ = 7;
  bool driving_ = false, level_ = true;
  std::vector<Instruction> log_;
};

// A three-wire EEPROM of 128 bytes: an instruction is a start bit, two opcode bits and seven
// address bits, taken on the rising clock edge while chip select is high (read 10, write 01
// with eight data bits, erase 11; 00 with address 11xxxxx write enable, 00xxxxx write
// disable, 10xxxxx erase all, 01xxxxx write all). A read answers a zero bit after the last
// address bit, then the data bits, one per rising edge, and goes on with the following
// bytes while the clock runs. A write starts when chip select falls; data-out is low while
// its cycle runs, then high.
class SimWireEeprom {
 public:
  static constexpr int32_t kSize = 128;
  explicit SimWireEeprom(int64_t writeCycleNs = 3000000);

  void Lines(bool chipSelect, bool clock, bool dataIn, int64_t tNs);
  bool DataOut(int64_t tNs) const;

  std::vector<uint8_t>& Memory() { return memory_; }
  const std::vector<uint8_t>& Memory() const { return memory_; }
  void SetWeakCell(int32_t address) { weakCell_ = address; }
  bool Busy(int64_t tNs) const { return tNs < busyUntil_; }
  bool WriteEnabled() const { return writeEnabled_; }

 private:
  enum class Phase { Idle, Command, Data, Read, WaitSelect };
  enum class Pending { None, Write, Erase, EraseAll, WriteAll };
  void Rising(bool dataIn, int64_t tNs);
  void EndSelect(int64_t tNs);
  void Store(int32_t address, uint8_t value);

  std::vector<uint8_t> memory_;
  const int64_t cycleNs_;
  int32_t weakCell_ = -1;
  bool select_ = false, clock_ = false;
  Phase phase_ = Phase::Idle;
  Pending pending_ = Pending::None;
  int32_t bits_ = 0;
  uint32_t shift_ = 0;
  int32_t address_ = 0;
  uint8_t value_ = 0;
  bool writeEnabled_ = false;
  int64_t busyUntil_ = 0;
  int32_t outAddress_ = 0;
  int32_t outBit_ = 7;
  bool driving_ = false, level_ = true;
};

}  // namespace qm::platform
