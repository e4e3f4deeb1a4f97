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
constexpr double kCFastTauStep = 5.0e-7;  // steps of the C-fast time constant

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

namespace {

// A decaying exponential exp(-t / tau) that starts at t = 0, through the first-order filter of
// time constant tauF.
double Filtered(double t, double tau, double tauF) {
  if (tauF <= 0) return std::exp(-t / tau);
  if (std::fabs(tau - tauF) < 1e-12) return t / tau * std::exp(-t / tau);
  return tau / (tau - tauF) * (std::exp(-t / tau) - std::exp(-t / tauF));
}

// Solves the 3 x 3 system a x = b in place (a is symmetric positive definite here).
void Solve3(double a[3][3], double b[3]) {
  for (int i = 0; i < 3; ++i) {
    const double pivot = a[i][i];
    for (int k = i + 1; k < 3; ++k) {
      const double f = a[k][i] / pivot;
      for (int j = i; j < 3; ++j) a[k][j] -= f * a[i][j];
      b[k] -= f * b[i];
    }
  }
  for (int i = 2; i >= 0; --i) {
    for (int j = i + 1; j < 3; ++j) b[i] -= a[i][j] * b[j];
    b[i] /= a[i][i];
  }
}

}  // namespace

// The lookup table of the table-driven C-fast compensation, derived from the model: the
// response function (16 samples, current after the falling step less that after the rising
// one, per volt) depends on C-fast 1, C-fast 2 and the C-fast time constant as
//   F(t) = 2 (C1 - Cp) / tauP f(t, tauP) + 2 C2 / tau2 f(t, tau2)
// (f the filtered exponential). Per section (its interval and filter) and per row (tau2 of
// the row) the matrices are the least-squares inverse of that sensitivity, so that M F gives
// the excess of C-fast 1 and 2 and, for the third, C2 x the excess of the time constant in
// units of 0.3 us.
std::vector<uint8_t> SimAmplifier::CFastRecordBytes(double probeTau) {
  std::vector<uint8_t> rec(10240, 0);
  RecordHeader(rec, "VantorCFastID");
  Writer w(rec, 32);
  const double intervals[3] = {5e-6, 1e-5, 2e-5};
  const double filterTaus[3] = {1.0 / (2 * M_PI * 10e3), 1.0 / (2 * M_PI * 30e3),
                                1.0 / (2 * M_PI * 30e3)};
  for (size_t k = 0; k < 3; ++k) {
    const size_t block = 769 * k;
    w.F32(4 * block, intervals[k]);
    for (size_t row = 0; row < 16; ++row) {
      const double tau2 = (row + 1) * kCFastTauStep;
      double J[16][3];
      for (int i = 0; i < 16; ++i) {
        const double t = i * intervals[k];
        const double tf = filterTaus[k];
        J[i][0] = 2 * Filtered(t, probeTau, tf) / probeTau;
        J[i][1] = 2 * Filtered(t, tau2, tf) / tau2;
        // d/dtau of f(t, tau) / tau, numerically, per 0.3 us of time constant.
        const double h = 1e-9;
        const double up = Filtered(t, tau2 + h, tf) / (tau2 + h);
        const double down = Filtered(t, tau2 - h, tf) / (tau2 - h);
        J[i][2] = 2 * (up - down) / (2 * h) * 3e-7;
      }
      // Normal equations with a little damping: where the two C-fast shapes coincide the
      // correction is shared between them.
      double a[3][3] = {};
      for (int i = 0; i < 16; ++i)
        for (int p = 0; p < 3; ++p)
          for (int q = 0; q < 3; ++q) a[p][q] += J[i][p] * J[i][q];
      const double ridge = 1e-6 * (a[0][0] + a[1][1] + a[2][2]) / 3;
      for (int p = 0; p < 3; ++p) a[p][p] += ridge;
      for (int i = 0; i < 16; ++i) {
        double m[3][3];
        std::memcpy(m, a, sizeof m);
        double x[3] = {J[i][0], J[i][1], J[i][2]};
        Solve3(m, x);  // column i of (J'J)^-1 J'
        for (size_t matrix = 0; matrix < 3; ++matrix)
          w.F32(4 * (block + 1 + 256 * matrix + row * 16 + size_t(i)), x[matrix]);
      }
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
    // Each rack's EEPROM tells how many boards that rack holds: the second rack's own count,
    // not the first rack's.
    std::string rackVersion = config_.Serial.substr(0, 6) + config_.Letter;
    if (rack.Count > 1) rackVersion += char('0' + rack.Count);
    if (config_.Eeprom == SimEepromChip::Large) {
      rack.Lines->SetLargeContents(0, VersionBlock(rackVersion));
      for (int32_t b = 0; b < rack.Count; ++b) {
        const std::vector<uint8_t> scale = ScaleRecordBytes(config_.CalibrationDate, 1.0);
        rack.Lines->SetLargeContents((56 * b + 4) * 256, scale);
        rack.Lines->SetLargeContents((56 * b + 20) * 256, CFastRecordBytes(config_.ProbeTauSeconds));
        rack.Lines->SetLargeContents((228 + 16 * b) * 256, scale);
      }
    } else if (config_.Eeprom == SimEepromChip::Small) {
      std::vector<uint8_t> text(rackVersion.begin(), rackVersion.end());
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
      b.Patch = config_.Patch;
      ResetProbe(b, 0);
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
    ResetProbe(b, tNs);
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
  WriteRegister(b, address, data, tNs);
  const SimCompensation c = Decode(b);
  const SimCompensation& now = b.Probe.Compensation();
  if (c.CFast1 != now.CFast1 || c.CFast2 != now.CFast2 || c.CFastTau != now.CFastTau ||
      c.CSlow != now.CSlow || c.GSeries != now.GSeries || c.GLeak != now.GLeak ||
      c.RsFraction != now.RsFraction || c.FilterTau != now.FilterTau)
    b.Probe.SetCompensation(c, tNs);
}

void SimAmplifier::WriteRegister(Board& b, int32_t address, uint16_t data, int64_t tNs) {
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

// The pipette sees 0.1 of the stimulus DAC, plus its offset and the correction of the
// pipette-offset DAC (2048 is 0 V, 10240 units per volt): a correction of minus the offset
// cancels it.
void SimAmplifier::ApplyCommand(Board& b, int64_t tNs) {
  const double correction = (double(b.Reg[16]) - 2048.0) / 10240.0;
  const double atCell = 0.1 * b.StimVolts + config_.PipetteOffsetVolts + correction;
  b.AtCell = atCell;
  b.Cell.SetCommand(atCell / 0.1, tNs);
  b.Probe.SetPipette(atCell, tNs);
}

namespace {
// The calibration the simulator writes into its EEPROM (ScaleRecordBytes), in the form the
// registers are decoded with.
constexpr double kInjectionCaps[4] = {0, 3.0e-13, 1.0e-12, 1.0e-11};
constexpr double kCFastFactor = 170.667;
constexpr double kCSlowFactor = 10000.0;
constexpr double kGSeriesFactor = 0.41;
constexpr double kGLeakFactor = 409.6;
constexpr double kRsFractionFactor = 171.85;
constexpr double kFilter1Hz[4] = {100e3, 30e3, 10e3, 30e3};
}  // namespace

// The inverse of the panel's conversions: switch codes and DAC words back to farads, siemens
// and fractions.
SimCompensation SimAmplifier::Decode(const Board& b) const {
  const auto& r = b.Reg;
  SimCompensation c;
  // C-fast: (switch code x 200 + DAC word) / 170.667 pF-1 of the injection capacitor, 1 pF
  // plus two thirds of 10 pF in the high C-fast range (register 29 bit 2).
  const double injection = kInjectionCaps[2] + ((r[29] & 4) ? 0.66666666667 * kInjectionCaps[3] : 0);
  c.CFast1 = ((r[43] & 7) * 200.0 + r[9]) * injection / kCFastFactor;
  c.CFast2 = ((r[37] & 15) * 200.0 + r[8]) * injection / kCFastFactor;
  c.CFastTau = ((r[36] & 15) + 1) * kCFastTauStep;
  // C-slow: the injection capacitor the range switches select (none: off); 1 / C-slow is
  // (code x 2048 + word) / (10000 x capacitor x reference factor).
  int range = 0;
  if (r[42] & 1)
    range = 2;
  else if (r[42] & 2)
    range = 3;
  else if (r[43] & 8)
    range = 1;
  const double vref = (r[29] & 8) ? 5.0 : 1.0;
  if (range != 0) {
    const double cap = kInjectionCaps[range];
    const int code = (r[34] & 15) | ((r[35] & 1) << 4);
    const double inverse = (code * 2048.0 + r[20]) / (kCSlowFactor * cap * vref);
    if (inverse > 0) c.CSlow = 1.0 / inverse;
    static constexpr double kGFactors[8] = {100, 10, 1, 1, 1, 1, 1, 0.3};  // by switch code
    const int gCode = (r[35] >> 1) & 7;
    c.GSeries = r[21] * kGFactors[gCode] * cap * vref / kGSeriesFactor;
  }
  const double rangeGain = b.RangeGains[RangeOf(b)];
  c.GLeak = r[22] * ((r[38] & 1) ? 10.0 : 1.0) / (kGLeakFactor * rangeGain);
  if (r[38] & 2) c.RsFraction = r[7] / kRsFractionFactor;
  for (int i = 0; i < 4; ++i)
    if (r[28] & (1 << i)) c.FilterTau = 1.0 / (2 * M_PI * kFilter1Hz[i]);
  return c;
}

void SimAmplifier::ResetProbe(Board& b, int64_t tNs) {
  SimProbeParams p;
  p.Cell = config_.Cell;
  p.Patch = b.Patch;
  p.SealOhms = config_.SealOhms;
  p.PipetteFarads = config_.PipetteFarads;
  p.ProbeTauSeconds = config_.ProbeTauSeconds;
  p.RsRingOnset = config_.RsRingOnset;
  p.SecondOhms = config_.SecondOhms;
  p.SecondFarads = config_.SecondFarads;
  b.Probe.Reset(p, Decode(b), b.AtCell, tNs);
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
int SimAmplifier::RangeOf(const Board& b) const {
  const uint16_t probe = (b.Reg[40] >> 2) & 3;
  return probe == 3 ? 2 : probe == 2 ? 1 : 0;
}

double SimAmplifier::Gain(const Board& b) const {
  const int range = RangeOf(b);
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
  const double amps = b.Probe.Current(tNs) + config_.Cell.NoiseAmps * noise_.Next();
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

SimCompensation SimAmplifier::Compensation(int32_t board) {
  std::lock_guard lock(mutex_);
  if (board < 0 || board >= Boards()) return {};
  return Decode(boards_[size_t(board)]);
}

void SimAmplifier::SetPatch(int32_t board, SimPatch patch) {
  std::lock_guard lock(mutex_);
  if (board < 0 || board >= Boards()) return;
  Board& b = boards_[size_t(board)];
  b.Patch = patch;
  ResetProbe(b, lastWordNs_);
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
  c.RsRingOnset = 0.8;  // a demo amplifier rings like a real one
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
    } else if (w == "amp-bath") {
      c.Patch = SimPatch::Bath;
    } else if (w == "amp-sealed") {
      c.Patch = SimPatch::Sealed;
    } else if (w.rfind("amp-ring=", 0) == 0) {
      c.RsRingOnset = std::atof(w.c_str() + 9);
    } else if (w == "amp-noeeprom") {
      c.Eeprom = SimEepromChip::None;
    } else if (ApplySimCellWord(w, c.Cell)) {
      // the cell behind the probe (its gains are the registers')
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
