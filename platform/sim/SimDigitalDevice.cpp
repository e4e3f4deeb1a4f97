/*
 * Turns the words a board writes to one digital port into line levels for two EEPROM models and a
 * log of command words, and mixes the data-out level into the word the board reads back. Output
 * stores the word, drives the connected chip and then reports a falling strobe; Input and
 * HoldsClipping read the state this leaves behind. Select decides which chip sees the lines, and
 * the command handler may call it from inside Output. Public methods that touch changing state
 * take the mutex; Drive and DataOut rely on the caller holding it.
 */
#include "SimDigitalDevice.h"

#include <algorithm>

namespace qm::platform {

namespace {
constexpr uint16_t kStrobe = 0x4000;
constexpr uint16_t kSmallSelect = 0x0400;

int32_t DefaultPort(SimLineBoard board) {
  switch (board) {
    case SimLineBoard::Rack: return 10;   // the user port, the layer's digital word
    case SimLineBoard::Tarvix: return 5;  // the user port
    default: return 0;
  }
}

int32_t DataOutBitOf(const SimDigitalDeviceConfig& c) {
  // Selector 3 overrides the board's own bit, so this test has to come before the switch.
  if (c.LineSelector == 3) return 14;
  switch (c.Board) {
    case SimLineBoard::Itc16: return 0;
    case SimLineBoard::Itc18: return 15;
    case SimLineBoard::Rack: return 1;
    default: return 12;
  }
}
}  // namespace

// A negative Port picks the board's default port. The stuck-low setting is copied to a member of
// its own because config_ is const while SetDataOutStuckLow changes it later.
SimDigitalDevice::SimDigitalDevice(const SimDigitalDeviceConfig& config)
    : config_(config),
      port_(config.Port >= 0 ? config.Port : DefaultPort(config.Board)),
      clock_(config.LineSelector == 2 ? 0x0002 : 0x0200),
      dataIn_(config.LineSelector == 2 ? 0x0001 : 0x0100),
      dataOutBit_(DataOutBitOf(config)),
      stuckLow_(config.DataOutStuckLow),
      large_(config.LargeSize, config.LargeWriteCycleNs),
      small_(config.SmallWriteCycleNs) {
  large_.SetWeakCell(config.LargeWeakCell);
  small_.SetWeakCell(config.SmallWeakCell);
}

// The connected chip follows the lines as they are now.
void SimDigitalDevice::Drive(int64_t tNs) {
  // Clock and data come from the same word, so a word that raises the clock also carries the bit
  // the chip takes on that edge.
  const bool clock = (word_ & clock_) != 0, dataIn = (word_ & dataIn_) != 0;
  if (selected_ == SimEepromChip::Large) large_.Lines(true, clock, dataIn, tNs);
  if (selected_ == SimEepromChip::Small)
    small_.Lines((word_ & kSmallSelect) != 0, clock, dataIn, tNs);
}

void SimDigitalDevice::Output(int32_t port, uint16_t word, int64_t tNs) {
  std::lock_guard lock(mutex_);
  // Words for other ports leave before word_ changes, so they can neither clock a chip nor fake a
  // strobe edge.
  if (port != port_) return;
  const uint16_t before = word_;
  word_ = word;
  // Times are taken as the board stamps them, not forced to rise: a unit that runs a whole
  // stimulation at once stamps its samples ahead of the clock, and its next run may begin
  // before the last stamp of the one before. Write cycles count from the stamp that began
  // them.
  time_ = tNs;
  // The chip connected so far sees this word before the handler runs. A chip the handler then
  // selects gets the same word only as its starting levels.
  if (config_.Eeproms) Drive(time_);
  // Only bit 14 going from high to low counts: 0x4123 followed by 0x0123 logs 0x0123, and writing
  // 0x0123 again logs nothing.
  if ((before & kStrobe) != 0 && (word & kStrobe) == 0) {
    commands_.push_back({word, time_});
    // The word is already in commands_ here, and the mutex stays held until the handler returns.
    if (handler_) handler_(*this, word);
  }
}

bool SimDigitalDevice::DataOut(int64_t tNs) const {
  // The fault overrides whatever a chip would answer, and holds the line low even with no chip
  // connected.
  if (stuckLow_) return false;
  if (selected_ == SimEepromChip::Large) return large_.DataOut(tNs);
  if (selected_ == SimEepromChip::Small) return small_.DataOut(tNs);
  return true;
}

uint16_t SimDigitalDevice::Input(int32_t port, uint16_t loopback, int64_t tNs) {
  std::lock_guard lock(mutex_);
  if (port != port_) return loopback;
  uint16_t v = loopback;
  // Bit 14 is replaced by bit 15 of the last word written, not of the loopback: with 0x8000 for
  // both, the board reads 0xC000.
  if (config_.TriggerBoard) v = uint16_t((v & ~0x4000) | ((word_ & 0x8000) ? 0x4000 : 0));
  // The data-out line is wired only while an EEPROM is connected (or held low by a fault).
  if (config_.Eeproms && dataOutBit_ >= 0 && (selected_ != SimEepromChip::None || stuckLow_)) {
    const uint16_t bit = uint16_t(1u << dataOutBit_);
    // This follows the trigger echo, so where both use bit 14 the data-out level wins.
    v = DataOut(tNs) ? uint16_t(v | bit) : uint16_t(v & ~bit);
  }
  return v;
}

bool SimDigitalDevice::HoldsClipping(int64_t tNs) {
  std::lock_guard lock(mutex_);
  if (!config_.Eeproms || config_.Board != SimLineBoard::Itc16 ||
      selected_ == SimEepromChip::None)
    return false;
  // An idle connected chip leaves the line high, so the flag holds until the chip answers a zero
  // bit or is busy in a way that pulls the line low.
  return DataOut(tNs);
}

void SimDigitalDevice::SetCommandHandler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void SimDigitalDevice::Select(SimEepromChip chip) {
  std::lock_guard lock(mutex_);
  // Selecting the connected chip again must do nothing; releasing it would end the instruction in
  // progress.
  if (chip == selected_) return;
  const bool clock = (word_ & clock_) != 0, dataIn = (word_ & dataIn_) != 0;
  // Releasing the old chip commits a complete write it was holding. Select gets no time of its
  // own, so the write cycle counts from the last Output.
  if (selected_ == SimEepromChip::Large) large_.Lines(false, clock, dataIn, time_);
  if (selected_ == SimEepromChip::Small) small_.Lines(false, clock, dataIn, time_);
  selected_ = chip;
  // The new chip takes the present levels as its starting point, so a clock that is already high
  // is no edge for it.
  Drive(time_);
}

SimEepromChip SimDigitalDevice::Selected() {
  std::lock_guard lock(mutex_);
  return selected_;
}

std::vector<SimCommandWord> SimDigitalDevice::Commands() {
  std::lock_guard lock(mutex_);
  // The caller gets a copy, which later Output calls cannot change.
  return commands_;
}

void SimDigitalDevice::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
}

uint16_t SimDigitalDevice::LastWord() {
  std::lock_guard lock(mutex_);
  return word_;
}

std::vector<uint8_t> SimDigitalDevice::LargeContents() {
  std::lock_guard lock(mutex_);
  return large_.Memory();
}

std::vector<SimSpiEeprom::Instruction> SimDigitalDevice::LargeInstructions() {
  std::lock_guard lock(mutex_);
  return large_.Instructions();
}

std::vector<uint8_t> SimDigitalDevice::SmallContents() {
  std::lock_guard lock(mutex_);
  return small_.Memory();
}

void SimDigitalDevice::SetLargeContents(int32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  auto& m = large_.Memory();
  // Bytes go straight into memory, past write enable, write cycle and weak cell. Addresses wrap at
  // the end: four bytes at 131070 of 131072 land at 131070, 131071, 0 and 1.
  for (size_t i = 0; i < bytes.size(); ++i) m[(size_t(address) + i) % m.size()] = bytes[i];
}

void SimDigitalDevice::SetSmallContents(int32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  auto& m = small_.Memory();
  for (size_t i = 0; i < bytes.size(); ++i) m[(size_t(address) + i) % m.size()] = bytes[i];
}

void SimDigitalDevice::SetDataOutStuckLow(bool on) {
  std::lock_guard lock(mutex_);
  stuckLow_ = on;
}

std::shared_ptr<SimDigitalDevice> MakeSimDigitalDevice(SimLineBoard board, bool triggerBoard,
                                                       bool eeproms) {
  SimDigitalDeviceConfig c;
  c.Board = board;
  c.TriggerBoard = triggerBoard;
  c.Eeproms = eeproms;
  return std::make_shared<SimDigitalDevice>(c);
}

}  // namespace qm::platform
