#include "SimAmplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qm::platform {

namespace {

constexpr uint16_t kStrobe = 0x4000;
constexpr int32_t kInterleave[8] = {0, 4, 1, 5, 2, 6, 3, 7};
constexpr double kClipVolts = 10.0;

// ---- the records the simulator writes into its EEPROM ------------------------------------
// Little-endian, the layouts the amplifier's calibration files and EEPROM records use. Kept
// apart from the program's own reader so that a mistake on either side shows.

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& bytes, size_t base) : b_(bytes), base_(base) {}
  void U8(size_t at, uint8_t v) { b_[base_ + at] = v; }
  void U16(size_t at, uint32_t v) {
    U8(at, uint8_t(v));
    U8(at + 1, uint8_t(v >> 8));
  }
  void U32(size_t at, uint32_t v) {
    U16(at, v & 0xFFFF);
    U16(at + 2, v >> 16);
  }
  void F32(size_t at, double v) {
    const float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(at, u);
  }
  void Text(size_t at, const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) U8(at + i, i < s.size() ? uint8_t(s[i]) : 0);
  }

 private:
  std::vector<uint8_t>& b_;
  size_t base_;
};

// An additive table: count, index 0, codes 0..count, upper, lower 0, offsets i x step.
void AddTable(Writer& w, size_t at, int count, double upper, double step) {
  w.U16(at, uint32_t(count));
  w.U16(at + 2, 0);
  for (int i = 0; i <= count; ++i) {
    w.U16(at + 4 + 2 * size_t(i), uint32_t(i));
    w.F32(at + 76 + 4 * size_t(i), i * step);
  }
  w.F32(at + 68, upper);
  w.F32(at + 72, 0);
}

void MulTable(Writer& w, size_t at, int count, double lower, const uint16_t* codes,
              const double* factors) {
  w.U16(at, uint32_t(count));
  w.U16(at + 2, 0);
  for (int i = 0; i <= count; ++i) {
    w.U16(at + 4 + 2 * size_t(i), codes[i]);
    w.F32(at + 44 + 4 * size_t(i), factors[i]);
  }
  w.F32(at + 36, 4095.0);
  w.F32(at + 40, lower);
}

void Range(Writer& w, size_t at, uint16_t rangeSwitches, uint16_t probeResistor,
           uint16_t hfSwitches, uint16_t hfDac, uint16_t gainTrim, double gain) {
  w.U16(at, rangeSwitches);
  w.U16(at + 2, probeResistor);
  w.U16(at + 4, 2048);
  w.U16(at + 6, 255);
  w.U16(at + 8, 128);
  w.U16(at + 10, 255);
  w.U16(at + 12, 128);
  w.U16(at + 14, hfSwitches);
  w.U16(at + 16, hfDac);
  w.U16(at + 18, gainTrim);
  w.F32(at + 20, gain);
}

// Byte sum over the record, with the checksum field (bytes 16..19) zero.
void Seal(std::vector<uint8_t>& rec) {
  uint32_t sum = 0;
  for (size_t i = 0; i < rec.size(); ++i)
    if (i < 16 || i > 19) sum += rec[i];
  Writer(rec, 0).U32(16, sum);
}

void RecordHeader(std::vector<uint8_t>& rec, const char* id) {
  Writer w(rec, 0);
  w.Text(0, id, 16);
  w.U8(20, 1);  // written little-endian
}

double RangeGainOf(int range) {
  return range == 0 ? 5.0e6 : range == 1 ? 5.0e8 : 5.0e10;
}

}  // namespace

std::vector<uint8_t> SimAmplifier::ScaleRecordBytes(const std::string& date, double gainFactor) {
  std::vector<uint8_t> rec(4096, 0);
  RecordHeader(rec, "VantorScaleID");
  Writer w(rec, 32);
  Range(w, 0, 0, 0, 0, 4095, 3055, RangeGainOf(0) * gainFactor);
  Range(w, 24, 0, 2, 1, 475, 619, RangeGainOf(1) * gainFactor);
  Range(w, 48, 2, 3, 2, 1024, 1480, RangeGainOf(2) * gainFactor);
  const double caps[4] = {0, 3.0e-13, 1.0e-12, 1.0e-11};
  const double cslow[4] = {0, 3.0e-12, 1.0e-11, 1.0e-10};
  for (size_t i = 0; i < 4; ++i) {
    w.F32(72 + 4 * i, caps[i]);
    w.F32(88 + 4 * i, cslow[i]);
  }
  w.F32(104, 1.0e-9);
  w.F32(108, 1.0e-8);
  w.U8(112, 0);
  w.F32(114, 0.01417);
  w.F32(118, 0.01589);
  w.U8(122, 1);
  w.F32(124, 0.01);
  w.F32(128, 0.01);
  for (size_t i = 0; i < 16; ++i) w.F32(132 + 4 * i, double(i + 1) * 5.0e-7);
  const double factors[11] = {170.667, 10000.0, 0.41,    20500.0, 171.85, 409.6,
                              -10.0,   128.0,   10240.0, 2048.0,  0.1};
  for (size_t i = 0; i < 11; ++i) w.F32(196 + 4 * i, factors[i]);
  w.U16(240, 26);
  w.F32(242, 0.0);
  w.F32(246, 1.0);
  AddTable(w, 250, 31, 4095.0, 2048);
  static const uint16_t gCodes[4] = {7, 3, 1, 0};
  static const double gFactors[4] = {0.3, 1, 10, 100};
  MulTable(w, 458, 3, 3000, gCodes, gFactors);
  AddTable(w, 570, 7, 255, 200);
  AddTable(w, 778, 15, 255, 200);
  static const uint16_t rCodes[2] = {0, 1};
  static const double rFactors[2] = {1, 10};
  MulTable(w, 986, 1, 3000, rCodes, rFactors);
  MulTable(w, 1098, 1, 3000, rCodes, rFactors);
  for (size_t i = 0; i < 3; ++i) w.F32(1338 + 4 * i, 1.0);
  w.U16(1350, 2048);
  w.U16(1352, 2048);
  w.U16(1354, 2048);
  w.F32(1370, 0.01);
  w.U16(1392, 2048);
  w.F32(1394, 0.0);
  w.Text(1398, date, 16);
  w.U16(1414, 26);
  w.U16(1434, 2550);
  Seal(rec);
  return rec;
}

std::vector<uint8_t> SimAmplifier::CFastRecordBytes() {
  std::vector<uint8_t> rec(10240, 0);
  RecordHeader(rec, "VantorCFastID");
  Writer w(rec, 32);
  const double intervals[3] = {5e-6, 1e-5, 2e-5};
  for (size_t k = 0; k < 3; ++k) {
    const size_t block = 769 * k;
    w.F32(4 * block, intervals[k]);
    for (size_t row = 0; row < 16; ++row)
      for (size_t col = 0; col < 16; ++col) {
        const size_t i = row * 16 + col;
        w.F32(4 * (block + 1 + i), (col + 1) * 0.5e-12);         // amplitude 1
        w.F32(4 * (block + 257 + i), (col + 1) * 0.25e-12);      // amplitude 2
        w.F32(4 * (block + 513 + i), (row + 1) * 5.0e-7);        // time constant
      }
  }
  Seal(rec);
  return rec;
}

std::vector<uint8_t> SimAmplifier::VersionBlock(const std::string& version) {
  std::vector<uint8_t> block(256, 0);
  Writer w(block, 0);
  w.Text(0, "EEPROM_Vantor", 16);
  w.Text(16, version.substr(0, 9), std::min<size_t>(version.size(), 9));
  return block;
}

SimAmplifier::SimAmplifier(const SimAmplifierConfig& config)
    : config_(config), noise_(config.Seed) {
  const int32_t first = std::clamp(config_.FirstRackBoards, 1, 4);
  const int32_t second = std::clamp(config_.SecondRackBoards, 0, 4);
  const int32_t rackCount = second > 0 ? 2 : 1;
  version_ = config_.Serial.substr(0, 6) + config_.Letter;
  if (config_.Selector) {
    switch (config_.Board) {
      case SimLineBoard::Rack: selectorPort_ = 10; break;
      case SimLineBoard::Tarvix: selectorPort_ = 5; break;
      default: selectorPort_ = 0; break;
    }
  }
  if (first > 1) version_ += char('0' + first);

  ModelCellParams cell = config_.Cell;
  cell.CommandGain = 0.1;
  cell.CurrentGain = 1.0;  // amperes; the registers choose the gain
  cell.VoltageGain = 10.0;
  for (int32_t r = 0; r < rackCount; ++r) {
    Rack rack;
    rack.First = r == 0 ? 0 : first;
    rack.Count = r == 0 ? first : second;
    switch (config_.Board) {
      case SimLineBoard::Itc16: rack.Port = 0; break;
      case SimLineBoard::Itc18: rack.Port = 1; break;
      case SimLineBoard::Rack: rack.Port = r == 0 ? 9 : 12; break;
      case SimLineBoard::Tarvix: rack.Port = 6; break;
    }
    SimDigitalDeviceConfig dc;
    dc.Board = config_.Board;
    dc.Port = rack.Port;
    dc.Eeproms = config_.Eeprom != SimEepromChip::None;
    rack.Lines = std::make_shared<SimDigitalDevice>(dc);
    if (config_.Eeprom == SimEepromChip::Large) {
      rack.Lines->SetLargeContents(0, VersionBlock(r == 0 ? version_ : version_));
      for (int32_t b = 0; b < rack.Count; ++b) {
        const std::vector<uint8_t> scale = ScaleRecordBytes(config_.CalibrationDate, 1.0);
        rack.Lines->SetLargeContents((56 * b + 4) * 256, scale);
        rack.Lines->SetLargeContents((56 * b + 20) * 256, CFastRecordBytes());
        rack.Lines->SetLargeContents((228 + 16 * b) * 256, scale);
      }
    } else if (config_.Eeprom == SimEepromChip::Small) {
      std::vector<uint8_t> text(version_.begin(), version_.end());
      text.push_back(0);
      rack.Lines->SetSmallContents(0, text);
    }
    const int32_t rackIndex = r;
    rack.Lines->SetCommandHandler([this, rackIndex](SimDigitalDevice& lines, uint16_t word) {
      Take(rackIndex, lines, word);
    });
    racks_.push_back(rack);

    for (int32_t i = 0; i < rack.Count; ++i) {
      Board b;
      b.Rack = r;
      b.Index = i;
      b.Cell.Configure(cell);
      b.Cell.Reset(0);
      // The channel table of boards with a version letter: board within the rack 0: current
      // monitor 6, voltage monitor 5, stimulus 3; 1: 4, 3, 2; 2: 2, 1, 1; 3: 7, 0, 0.
      static constexpr int32_t kImon[4] = {6, 4, 2, 7}, kVmon[4] = {5, 3, 1, 0},
                               kStim[4] = {3, 2, 1, 0};
      b.ImonAdc = PhysicalAdc(kImon[i] + 8 * r);
      b.VmonAdc = PhysicalAdc(kVmon[i] + 8 * r);
      b.MuxAdc = PhysicalAdc(7 + 8 * r);
      b.StimDac = kStim[i] + 4 * r;
      b.TestDac = 4 * r;
      if (config_.Selector && r == 0) {
        std::vector<uint8_t> text(config_.SelectorText.begin(), config_.SelectorText.end());
        if (!text.empty()) text.push_back(0);
        std::copy(text.begin(), text.begin() + std::min<ptrdiff_t>(ptrdiff_t(text.size()), 128),
                  b.SelectorEeprom.Memory().begin());
        b.PositionCells.assign(16, b.Cell);
      }
      boards_.push_back(b);
    }
  }
}

int32_t SimAmplifier::PhysicalAdc(int32_t logical) const {
  if (!config_.AdcInterleaved) return logical;
  return kInterleave[logical % 8] + 8 * (logical / 8);
}

int32_t SimAmplifier::Boards() const {
  return int32_t(boards_.size());
}

void SimAmplifier::Output(int32_t port, uint16_t word, int64_t tNs) {
  if (port == selectorPort_) {
    std::lock_guard lock(mutex_);
    SelectorWord(word, tNs);
  }
  for (Rack& r : racks_) {
    if (r.Port != port) continue;
    {
      std::lock_guard lock(mutex_);
      lastWordNs_ = tNs;
    }
    r.Lines->Output(port, word, tNs);
  }
}

void SimAmplifier::SelectorWord(uint16_t word, int64_t tNs) {
  const uint16_t before = selectorWord_;
  selectorWord_ = word;
  const bool cs = (word & 0x0400) != 0, clock = (word & 0x0200) != 0, data = (word & 0x0100) != 0;
  for (Board& b : boards_)
    if (b.SelectorSelected) b.SelectorEeprom.Lines(cs, clock, data, tNs);
  if ((before & 0x4000) == 0 || (word & 0x4000) != 0) return;
  const Rack& first = racks_[0];
  const int32_t addressed = (word >> 12) & 3;
  if (word & 0x40) {
    if (addressed >= first.Count || boards_[size_t(addressed)].PositionCells.empty()) return;
    Board& b = boards_[size_t(addressed)];
    b.SelectorSelected = (word & 0x0800) != 0;
    if (!b.SelectorSelected) b.SelectorEeprom.Lines(false, clock, data, tNs);
  } else if (word & 0x80) {
    const int32_t latched = LatchedBoard(first);
    if (latched < 0 || boards_[size_t(latched)].PositionCells.empty()) return;
    Board& b = boards_[size_t(latched)];
    const int32_t n = addressed;
    const uint16_t nibble = (word >> 8) & 0xF;
    if (n < 3)
      b.HoldingNibbles = uint16_t((b.HoldingNibbles & ~(0xF << (4 * n))) | (nibble << (4 * n)));
    else
      b.Holding = b.HoldingNibbles & 0xFFF;
  } else {
    if (addressed >= first.Count || boards_[size_t(addressed)].PositionCells.empty()) return;
    Board& b = boards_[size_t(addressed)];
    const int32_t position = (word >> 8) & 0xF;
    if (position == b.Position) return;
    b.PositionCells[size_t(b.Position)] = b.Cell;
    b.Cell = b.PositionCells[size_t(position)];
    b.Position = position;
    ApplyCommand(b, tNs);
  }
}

uint16_t SimAmplifier::Input(int32_t port, uint16_t loopback, int64_t tNs) {
  if (port == selectorPort_) {
    std::lock_guard lock(mutex_);
    for (Board& b : boards_)
      if (b.SelectorSelected)
        loopback = b.SelectorEeprom.DataOut(tNs) ? uint16_t(loopback | 0x4000)
                                                 : uint16_t(loopback & ~0x4000);
  }
  // The data-out line comes back on the digital input of the interface: on the rack each
  // rack's own amplifier input, elsewhere the one digital input word.
  if (config_.Board == SimLineBoard::Rack) {
    for (Rack& r : racks_)
      if (r.Port == port) return r.Lines->Input(r.Port, loopback, tNs);
    return loopback;
  }
  return racks_[0].Lines->Input(racks_[0].Port, loopback, tNs);
}

int32_t SimAmplifier::LatchedBoard(const Rack& r) const {
  if (r.Count == 1) return r.First;
  for (int32_t i = 0; i < r.Count; ++i)
    if (r.Latch & (1u << i)) return r.First + i;
  return -1;
}

SimEepromChip SimAmplifier::Connection(const Rack& r) const {
  const int32_t b = LatchedBoard(r);
  if (b < 0 || config_.Eeprom == SimEepromChip::None) return SimEepromChip::None;
  const auto& reg = boards_[size_t(b)].Reg;
  if ((reg[45] & 8) == 0) return SimEepromChip::None;
  const bool selectBit = (reg[24] & 4) != 0;
  if (config_.Eeprom == SimEepromChip::Large) return selectBit ? SimEepromChip::None : SimEepromChip::Large;
  return selectBit ? SimEepromChip::Small : SimEepromChip::None;
}

// Runs inside the device's Output, after Output noted the time of the word.
void SimAmplifier::Take(int32_t rackIndex, SimDigitalDevice& lines, uint16_t word) {
  SimEepromChip chip;
  {
    std::lock_guard lock(mutex_);
    const int64_t tNs = lastWordNs_;
    Rack& r = racks_[size_t(rackIndex)];
    const int32_t address = (word >> 8) & 0x3F;
    const uint16_t data = word & 0xFF;
    if (address == 46) {
      r.Latch = data & 0xF;
      for (int32_t i = 0; i < r.Count; ++i) Write(boards_[size_t(r.First + i)], address, data, tNs);
    } else if (address < 48) {
      for (int32_t i = 0; i < r.Count; ++i) {
        if (r.Count > 1 && (r.Latch & (1u << i)) == 0) continue;
        Write(boards_[size_t(r.First + i)], address, data, tNs);
      }
    }
    chip = Connection(r);
  }
  lines.Select(chip);
}

void SimAmplifier::Write(Board& b, int32_t address, uint16_t data, int64_t tNs) {
  if (address <= 13) {
    b.Reg[size_t(address)] = data;
  } else if (address <= 23) {
    const int32_t reg = (address & ~1) + ((data & 0x40) ? 1 : 0);
    const int32_t nibble = (data >> 4) & 3;
    uint16_t& pending = b.Nibbles[reg - 14];
    if (nibble < 3) {
      pending = uint16_t((pending & ~(0xF << (4 * nibble))) | ((data & 0xF) << (4 * nibble)));
    } else {
      b.Reg[size_t(reg)] = pending & 0xFFF;
      if (reg == 16) ApplyCommand(b, tNs);  // the pipette offset correction changed
    }
  } else {
    const size_t even = size_t(address & ~1);
    b.Reg[even] = data & 0xF;
    b.Reg[even + 1] = (data >> 4) & 0xF;
  }
}

// The pipette sees 0.1 of the stimulus DAC, plus its offset less the correction of the
// pipette-offset DAC (2048 is 0 V, 10240 units per volt).
void SimAmplifier::ApplyCommand(Board& b, int64_t tNs) {
  const double correction = (double(b.Reg[16]) - 2048.0) / 10240.0;
  const double atCell = 0.1 * b.StimVolts + config_.PipetteOffsetVolts - correction;
  const double step = atCell - b.AtCell;
  if (step != 0 && config_.ProbeTauSeconds > 0) {
    b.FastAmps = FastCurrent(b, tNs) +
                 (config_.PipetteFarads - CFastFarads(b)) * step / config_.ProbeTauSeconds;
    b.FastT0 = tNs;
  }
  b.AtCell = atCell;
  b.Cell.SetCommand(atCell / 0.1, tNs);
}

// What the C-fast amplitudes of the registers inject, with the default calibration:
// (switch code x 200 + DAC word) / 170.667 pF-1, the injection capacitor 1 pF plus two
// thirds of 10 pF in the high C-fast range (register 29 bit 2).
double SimAmplifier::CFastFarads(const Board& b) const {
  const double injection = 1e-12 + ((b.Reg[29] & 4) ? 0.66666666667 * 1e-11 : 0);
  const double units1 = (b.Reg[43] & 7) * 200.0 + b.Reg[9];
  const double units2 = (b.Reg[37] & 15) * 200.0 + b.Reg[8];
  return (units1 + units2) * injection / 170.667;
}

double SimAmplifier::FastCurrent(const Board& b, int64_t tNs) const {
  if (b.FastAmps == 0 || tNs < b.FastT0) return b.FastAmps;
  const double x = double(tNs - b.FastT0) * 1e-9 / config_.ProbeTauSeconds;
  return x > 40 ? 0 : b.FastAmps * std::exp(-x);
}

void SimAmplifier::AnalogOutput(int32_t dac, double volts, int64_t tNs) {
  std::lock_guard lock(mutex_);
  for (Board& b : boards_) {
    if (b.StimDac == dac) {
      b.StimVolts = volts;
      ApplyCommand(b, tNs);
    }
  }
  for (size_t r = 0; r < racks_.size(); ++r)
    if (int32_t(4 * r) == dac) testVolts_[r] = volts;
}

// Range from the probe-resistor bits (register 40 bits 2, 3: 0 low, 2 medium, 3 high);
// output stage x1 (register 30 bit 2) or x10, then x2 and x4 (register 31 bits 0, 1).
double SimAmplifier::Gain(const Board& b) const {
  const uint16_t probe = (b.Reg[40] >> 2) & 3;
  const int range = probe == 3 ? 2 : probe == 2 ? 1 : 0;
  double g = (b.Reg[30] & 4) ? 1.0 : 10.0;
  if (b.Reg[31] & 1) g *= 2;
  if (b.Reg[31] & 2) g *= 2;
  return b.RangeGains[range] * g;
}

double SimAmplifier::Clip(const Board& b, double volts) {
  if (std::fabs(volts) > kClipVolts) clipping_ |= 1u << ClippingBit(b);
  return volts;
}

// The interface's clipping bit of a board: on the rack bit 0, 2, 3, 1 for boards 0..3 of a
// rack, plus 4 in the second; elsewhere the board within its rack plus 4 in the second.
int32_t SimAmplifier::ClippingBit(const Board& b) const {
  static constexpr int32_t kRackBits[4] = {0, 2, 3, 1};
  const int32_t bit = config_.Board == SimLineBoard::Rack ? kRackBits[b.Index] : b.Index;
  return bit + 4 * b.Rack;
}

double SimAmplifier::Imon(Board& b, int64_t tNs) {
  const double amps =
      b.Cell.CurrentMonitor(tNs) + FastCurrent(b, tNs) + config_.Cell.NoiseAmps * noise_.Next();
  return amps * Gain(b);
}

bool SimAmplifier::DrivesMux(const Board& b) const {
  const Rack& r = racks_[size_t(b.Rack)];
  if (r.Count == 4) return (b.Reg[45] & 4) == 0;  // the request line is active low
  return LatchedBoard(r) == r.First + b.Index || r.Count == 1;
}

double SimAmplifier::Mux(Board& b, int64_t tNs) {
  double v = 0;
  switch (b.Reg[41] & 0xF) {
    case 1: v = 5.0; break;
    case 10: v = -b.StimVolts; break;
    case 13: v = testVolts_[b.Rack]; break;
    case 14: v = Imon(b, tNs); break;
    default: break;
  }
  if (b.Reg[39] & 2) v *= 64;
  return v;
}

bool SimAmplifier::AnalogInput(int32_t adc, int64_t tNs, double& volts) {
  std::lock_guard lock(mutex_);
  // The multiplexer first: in a four-board rack it shares its input with board 3's monitor.
  for (Board& b : boards_) {
    if (b.MuxAdc == adc && DrivesMux(b)) {
      volts = Clip(b, Mux(b, tNs));
      return true;
    }
  }
  for (Board& b : boards_) {
    if (b.ImonAdc == adc) {
      volts = Clip(b, Imon(b, tNs));
      return true;
    }
    if (b.VmonAdc == adc) {
      volts = Clip(b, 10.0 * 0.1 * b.StimVolts);
      return true;
    }
  }
  return false;
}

uint32_t SimAmplifier::TakeClipping(int64_t) {
  std::lock_guard lock(mutex_);
  const uint32_t bits = clipping_;
  clipping_ = 0;
  return bits;
}

std::array<uint16_t, 48> SimAmplifier::Registers(int32_t board) {
  std::lock_guard lock(mutex_);
  if (board < 0 || board >= Boards()) return {};
  return boards_[size_t(board)].Reg;
}

double SimAmplifier::CurrentGain(int32_t board) {
  std::lock_guard lock(mutex_);
  if (board < 0 || board >= Boards()) return 0;
  return Gain(boards_[size_t(board)]);
}

int32_t SimAmplifier::SelectorPosition(int32_t board) {
  std::lock_guard lock(mutex_);
  return board >= 0 && board < Boards() ? boards_[size_t(board)].Position : -1;
}

int32_t SimAmplifier::SelectorHolding(int32_t board) {
  std::lock_guard lock(mutex_);
  return board >= 0 && board < Boards() ? boards_[size_t(board)].Holding : -1;
}

void SimAmplifier::SetSelectorContents(int32_t board, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  if (board < 0 || board >= Boards()) return;
  auto& memory = boards_[size_t(board)].SelectorEeprom.Memory();
  std::fill(memory.begin(), memory.end(), uint8_t(0xFF));
  std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), memory.size()), memory.begin());
}

std::vector<SimCommandWord> SimAmplifier::Commands(int32_t rack) {
  return racks_[size_t(rack)].Lines->Commands();
}

std::shared_ptr<SimAmplifier> SimAmplifierFromText(const char* text, SimLineBoard board,
                                                   int32_t racks) {
  if (!text) return nullptr;
  bool on = false;
  SimAmplifierConfig c;
  c.Board = board;
  std::string word;
  auto apply = [&](const std::string& w) {
    if (w == "amp") {
      on = true;
    } else if (w == "amp-off") {
      on = false;
    } else if (w.rfind("amp-boards=", 0) == 0) {
      c.FirstRackBoards = std::clamp(std::atoi(w.c_str() + 11), 1, 4);
    } else if (w.rfind("amp-rack2=", 0) == 0) {
      c.SecondRackBoards = std::clamp(std::atoi(w.c_str() + 10), 0, 4);
    } else if (w == "amp-small") {
      c.Eeprom = SimEepromChip::Small;
    } else if (w == "amp-noeeprom") {
      c.Eeprom = SimEepromChip::None;
    } else if (w == "quiet") {
      c.Cell.NoiseAmps = 0;
    } else if (w.rfind("seed=", 0) == 0) {
      c.Seed = std::strtoull(w.c_str() + 5, nullptr, 10);
    }
  };
  for (const char* p = text;; ++p) {
    if (*p == 0 || *p == ',' || *p == ' ' || *p == '\t') {
      if (!word.empty()) apply(word);
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
  if (!on) return nullptr;
  switch (board) {
    case SimLineBoard::Itc18: c.Letter = 'Q'; break;
    case SimLineBoard::Rack: c.Letter = 'S'; break;
    case SimLineBoard::Tarvix:
      c.Letter = 'R';
      c.AdcInterleaved = false;
      break;
    default: return nullptr;  // the ITC-16 amplifier is not simulated
  }
  if (board != SimLineBoard::Rack || racks < 2) c.SecondRackBoards = 0;
  return std::make_shared<SimAmplifier>(c);
}

}  // namespace qm::platform
