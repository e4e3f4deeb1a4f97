/*
 * Models two serial EEPROMs as state machines fed with line levels. Each Lines call compares the
 * levels with those of the call before to find select and clock edges, and the rising edges shift
 * in instruction, address and data bits. Array data changes only on release of the select line,
 * when Finish or EndSelect commits a complete instruction if writes are enabled. The commit sets
 * busyUntil_, and Busy merely compares it with the time passed in, so no timer runs.
 */
#include "SimEeprom.h"

#include <algorithm>

namespace qm::platform {

// ---- serial-peripheral-interface EEPROM ------------------------------------------------

SimSpiEeprom::SimSpiEeprom(int32_t size, int64_t writeCycleNs)
    : memory_(static_cast<size_t>(std::max(size, 256)), 0xFF), cycleNs_(writeCycleNs) {}

void SimSpiEeprom::Lines(bool selected, bool clock, bool dataIn, int64_t tNs) {
  if (selected != selected_) {
    // A new instruction begins when the chip is selected and ends when it is released; a
    // clock change at the same moment is no edge.
    if (selected) {
      // Busy is tested once, at selection. With a cycle ending at 15 ms, a chip selected at 12 ms
      // ignores everything until it is released, even past 15 ms; one selected at 15 ms listens.
      phase_ = Busy(tNs) ? Phase::Ignore : Phase::Opcode;
      bits_ = 0;
      shift_ = 0;
      pageBytes_ = 0;
      // Without this, bytes latched by an earlier program would be written again into the next
      // page.
      std::fill(std::begin(pageSet_), std::end(pageSet_), false);
    } else {
      Finish(tNs);
    }
    driving_ = false;
    selected_ = selected;
    clock_ = clock;
    return;
  }
  if (selected_) {
    if (clock && !clock_) Rising(dataIn);
    else if (!clock && clock_) Falling();
  }
  clock_ = clock;
}

void SimSpiEeprom::Rising(bool dataIn) {
  shift_ = (shift_ << 1) | (dataIn ? 1u : 0u);
  ++bits_;
  switch (phase_) {
    case Phase::Opcode:
      if (bits_ < 8) return;
      bits_ = 0;
      // Program and read are logged later, once their address is known; every other opcode, known
      // or not, is logged here with address 0.
      if ((shift_ & 0xFF) != 0x02 && (shift_ & 0xFF) != 0x03)
        log_.push_back({uint8_t(shift_), 0});
      switch (shift_ & 0xFF) {
        // Enable and disable act on the eighth bit, without waiting for release.
        case 0x06: writeEnabled_ = true; phase_ = Phase::Idle; break;
        case 0x04: writeEnabled_ = false; phase_ = Phase::Idle; break;
        // The erase itself waits for Finish; bits clocked in meanwhile are ignored.
        case 0xC7: phase_ = Phase::Erase; break;
        case 0x02: phase_ = Phase::Address; readNext_ = false; break;
        case 0x03: phase_ = Phase::Address; readNext_ = true; break;
        default: phase_ = Phase::Ignore; break;
      }
      shift_ = 0;
      return;
    case Phase::Address:
      if (bits_ < 24) return;
      address_ = shift_ & 0xFFFFFF;
      // The log keeps the full 24-bit address. Only the memory access wraps: with 131072 bytes, a
      // read at 0x020005 is logged as such and starts at 5.
      log_.push_back({uint8_t(readNext_ ? 0x03 : 0x02), address_});
      bits_ = 0;
      shift_ = 0;
      if (readNext_) {
        phase_ = Phase::Read;
        outAddress_ = address_ % memory_.size();
        outBit_ = 7;
      } else {
        phase_ = Phase::Program;
      }
      return;
    case Phase::Program: {
      if (bits_ < 8) return;
      // Bytes beyond the page's end wrap to its start, as the chip's page latch does.
      const uint32_t at = (address_ + static_cast<uint32_t>(pageBytes_)) & 0xFF;
      page_[at] = static_cast<uint8_t>(shift_);
      pageSet_[at] = true;
      ++pageBytes_;
      bits_ = 0;
      shift_ = 0;
      return;
    }
    default:
      return;
  }
}

void SimSpiEeprom::Falling() {
  if (phase_ != Phase::Read) return;
  // The falling edge that ends the last address bit already puts out bit 7, ready for the host to
  // sample at the next rising edge.
  level_ = ((memory_[outAddress_] >> outBit_) & 1) != 0;
  driving_ = true;
  if (--outBit_ < 0) {
    outBit_ = 7;
    outAddress_ = (outAddress_ + 1) % memory_.size();
  }
}

void SimSpiEeprom::Finish(int64_t tNs) {
  if (phase_ == Phase::Erase && writeEnabled_) {
    std::fill(memory_.begin(), memory_.end(), 0xFF);
    // The weak cell applies to an erase too, so it reads 0xFE afterwards.
    if (weakCell_ >= 0 && size_t(weakCell_) < memory_.size()) memory_[size_t(weakCell_)] ^= 1;
    busyUntil_ = tNs + cycleNs_;
    // Each committed erase or program uses up the write enable, so the host must send 06 again
    // before the next.
    writeEnabled_ = false;
  } else if (phase_ == Phase::Program && writeEnabled_ && pageBytes_ > 0) {
    // Only whole bytes are programmed; a partial byte at the end is dropped.
    const size_t base = (address_ & ~0xFFu) % memory_.size();
    for (size_t i = 0; i < 256; ++i) {
      // Offsets that received no byte keep their old contents; the others are replaced outright,
      // whatever they held.
      if (!pageSet_[i]) continue;
      const size_t at = (base + i) % memory_.size();
      memory_[at] = page_[i];
      if (weakCell_ >= 0 && at == size_t(weakCell_)) memory_[at] ^= 1;
    }
    busyUntil_ = tNs + cycleNs_;
    writeEnabled_ = false;
  }
  phase_ = Phase::Idle;
}

bool SimSpiEeprom::DataOut(int64_t) const {
  // The time is unused because this chip does not show its write cycle on data-out.
  return driving_ ? level_ : true;
}

// ---- three-wire EEPROM -------------------------------------------------------------------

SimWireEeprom::SimWireEeprom(int64_t writeCycleNs)
    : memory_(kSize, 0xFF), cycleNs_(writeCycleNs) {}

void SimWireEeprom::Lines(bool chipSelect, bool clock, bool dataIn, int64_t tNs) {
  if (!chipSelect) {
    if (select_) EndSelect(tNs);
    select_ = false;
    // The clock is tracked while deselected as well, so only a real rise after selection counts as
    // an edge.
    clock_ = clock;
    return;
  }
  if (!select_) {
    select_ = true;
    phase_ = Phase::Idle;
    clock_ = clock;
    return;
  }
  if (clock && !clock_) Rising(dataIn, tNs);
  clock_ = clock;
}

void SimWireEeprom::Rising(bool dataIn, int64_t tNs) {
  switch (phase_) {
    case Phase::Idle:
      // Leading zeros are no instruction; the first one is the start bit.
      if (dataIn && !Busy(tNs)) {
        phase_ = Phase::Command;
        bits_ = 0;
        shift_ = 0;
      }
      return;
    case Phase::Command: {
      shift_ = (shift_ << 1) | (dataIn ? 1u : 0u);
      // Nine bits follow the start bit, opcode first: 10 0000101 gives 0x105, hence opcode 2
      // (read) and address 5.
      if (++bits_ < 9) return;
      const uint32_t opcode = shift_ >> 7;
      address_ = static_cast<int32_t>(shift_ & 0x7F);
      bits_ = 0;
      shift_ = 0;
      // Instructions that need no more bits keep this phase and ignore further clocks until chip
      // select falls.
      phase_ = Phase::WaitSelect;
      switch (opcode) {
        case 2:  // read: a zero bit now, the data from the next edge on
          phase_ = Phase::Read;
          outAddress_ = address_;
          outBit_ = 7;
          driving_ = true;
          level_ = false;
          break;
        case 1: phase_ = Phase::Data; pending_ = Pending::Write; break;
        case 3: pending_ = Pending::Erase; break;
        default:
          // Opcode 0 is told apart by the top two address bits: 1100000 is 0x60, which shifts to 3
          // and enables writing.
          switch (address_ >> 5) {
            case 3: writeEnabled_ = true; break;
            case 0: writeEnabled_ = false; break;
            case 2: pending_ = Pending::EraseAll; break;
            case 1: phase_ = Phase::Data; pending_ = Pending::WriteAll; break;
          }
          break;
      }
      return;
    }
    case Phase::Data:
      shift_ = (shift_ << 1) | (dataIn ? 1u : 0u);
      if (++bits_ < 8) return;
      value_ = static_cast<uint8_t>(shift_);
      // Reaching WaitSelect is what tells EndSelect that all eight data bits arrived.
      phase_ = Phase::WaitSelect;
      return;
    case Phase::Read:
      level_ = ((memory_[size_t(outAddress_)] >> outBit_) & 1) != 0;
      if (--outBit_ < 0) {
        outBit_ = 7;
        outAddress_ = (outAddress_ + 1) % kSize;
      }
      return;
    case Phase::WaitSelect:
      return;
  }
}

void SimWireEeprom::Store(int32_t address, uint8_t value) {
  // With no weak cell, weakCell_ is -1 and matches no address, since callers pass 0 to 127.
  memory_[size_t(address)] = address == weakCell_ ? uint8_t(value ^ 1) : value;
}

void SimWireEeprom::EndSelect(int64_t tNs) {
  // A write or erase with all its bits runs its cycle once chip select falls.
  const bool complete = pending_ != Pending::Write && pending_ != Pending::WriteAll
                            ? true
                            : phase_ == Phase::WaitSelect;
  if (pending_ != Pending::None && complete && writeEnabled_) {
    switch (pending_) {
      case Pending::Write: Store(address_, value_); break;
      case Pending::Erase: Store(address_, 0xFF); break;
      case Pending::EraseAll:
        for (int32_t a = 0; a < kSize; ++a) Store(a, 0xFF);
        break;
      case Pending::WriteAll:
        for (int32_t a = 0; a < kSize; ++a) Store(a, value_);
        break;
      case Pending::None: break;
    }
    // Write enable stays set here, unlike in the other chip, until the host sends a write disable.
    busyUntil_ = tNs + cycleNs_;
  }
  pending_ = Pending::None;
  phase_ = Phase::Idle;
  driving_ = false;
}

bool SimWireEeprom::DataOut(int64_t tNs) const {
  // Busy comes first, so the line reads low throughout the cycle even with chip select low, and a
  // host can poll it for the end.
  if (Busy(tNs)) return false;
  return driving_ ? level_ : true;
}

}  // namespace qm::platform
