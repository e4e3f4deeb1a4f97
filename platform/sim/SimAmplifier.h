#pragma once
// A simulated amplifier of the Zorv/Dunmar family on a simulated interface's lines: one or
// two racks of one to four boards that take the command words of the amplifier port, keep
// 48 registers per board, answer with their EEPROMs on the digital lines and drive the
// monitors of a model cell on the analog inputs.
//
// Command words: bits 13..8 the register, bits 7..0 data; a word is taken when the strobe
// (bit 14) falls. Registers 0..13 are 8-bit DACs; 14..23 12-bit DACs, written as three
// nibble words and a load word on the pair's even address (data bit 6 the odd DAC, bits 5..4
// the nibble number, 3 = load); 24..47 switch latches in pairs, the odd one in the high
// nibble. Registers 46/47 (the board latch) reach every board of the rack; the others reach
// the boards whose bit the latch holds (a rack of one board takes every word).
//
// The EEPROM is connected while register 45 bit 3 (data path) is set and register 24 bit 2
// selects it: clear for the large EEPROM (its select line is active low), set for the small
// one. The large EEPROM holds the version block and, per board, a scale and a C-fast record;
// the small one only the version text.
//
// Per board: a model cell driven by the stimulus DAC x 0.1 (plus the pipette offset less the
// pipette-offset DAC's correction) and the pipette capacitance, whose charging current at a
// step the C-fast registers take away; current monitor = pipette current x the gain of the range
// (probe resistor bits, register 40) and of the output stage (registers 30, 31), from the
// calibration the board carries; voltage monitor 10 V/V; the multiplexer output (register 41)
// 1: 5 V, 5: 0 V, 10: minus the stimulus DAC's volts, 13: the test DAC's volts, 14: the
// pipette current x current gain, others 0 V, x64 with register 39 bit 1. In a four-board rack
// the multiplexer reaches its ADC only from the board that requests it (register 45 bit 2
// clear); in other racks from the latched board. An output beyond 10 V sets the board's
// clipping bit.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ModelCell.h"
#include "SimDigitalDevice.h"
#include "SimProbe.h"

namespace qm::platform {

struct SimAmplifierConfig {
  SimLineBoard Board = SimLineBoard::Itc18;
  int32_t FirstRackBoards = 1;   // 1..4
  int32_t SecondRackBoards = 0;  // 0..4; a second rack on a rack interface only
  SimEepromChip Eeprom = SimEepromChip::Large;
  char Letter = 'Q';             // board-version letter in the version text
  std::string Serial = "402117"; // six digits
  // The interface layer interleaves the AD inputs of this amplifier (logical k at physical
  // 0, 4, 1, 5, 2, 6, 3, 7): the amplifier's connectors are wired so that the program's
  // channel numbers come out right.
  bool AdcInterleaved = true;
  ModelCellParams Cell;          // its gains are ignored: the amplifier's registers set them
  double PipetteOffsetVolts = 0; // offset of the pipette, corrected by the Vp-offset DAC
  // The pipette's capacitance charges at every command step within the probe's time
  // constant, less what the C-fast compensation of the registers injects.
  double PipetteFarads = 4e-12;
  double ProbeTauSeconds = 5e-6;
  // What the pipette touches, the seal, and the Rs fraction from which the Rs compensation
  // rings (SimProbe.h has the currents).
  SimPatch Patch = SimPatch::WholeCell;
  double SealOhms = 5e9;
  double RsRingOnset = 2.0;
  double SecondOhms = 0;    // a second compartment of the cell, 0 for none
  double SecondFarads = 0;
  uint64_t Seed = 1;
  std::string CalibrationDate = "15-Oct-2026";
  // A probe selector on every board of the first rack, on the interface's digital output
  // (ITC-16/18 the digital word, the rack's user port, the Tarvix's user port). Its strobed
  // words (bit 14 falling) carry the position (bits 8-11), the EEPROM select (bit 6, level in
  // bit 11) or the holding word (bit 7: nibbles numbered in bits 12-13, 3 latches them); bits
  // 12-13 name the board. Its three-wire EEPROM holds SelectorText (empty: erased) and answers
  // on input bit 14 while selected. Every position has a model cell of its own.
  bool Selector = true;
  std::string SelectorText = "A1B2C3D01x08";
};

class SimAmplifier final : public SimLineDevice {
 public:
  explicit SimAmplifier(const SimAmplifierConfig& config);

  void Output(int32_t port, uint16_t word, int64_t tNs) override;
  uint16_t Input(int32_t port, uint16_t loopback, int64_t tNs) override;
  void AnalogOutput(int32_t dac, double volts, int64_t tNs) override;
  bool AnalogInput(int32_t adc, int64_t tNs, double& volts) override;
  bool UsesAnalogLines() const override { return true; }
  uint32_t TakeClipping(int64_t tNs) override;

  int32_t Boards() const;
  // The registers of board b (0.. across both racks), as the words left them.
  std::array<uint16_t, 48> Registers(int32_t board);
  // The range gain (V/A) and output gain its registers select now.
  double CurrentGain(int32_t board);
  // The compensations board b's registers set now, decoded with the calibration the
  // simulator carries.
  SimCompensation Compensation(int32_t board);
  // Moves the pipette of board b into the bath, onto a seal or into the cell; the current
  // starts at rest.
  void SetPatch(int32_t board, SimPatch patch);
  std::string VersionText() const { return version_; }
  const SimAmplifierConfig& Config() const { return config_; }
  // The EEPROM device of rack r (0 or 1), for tests that read or damage its contents.
  std::shared_ptr<SimDigitalDevice> Lines(int32_t rack) { return racks_[size_t(rack)].Lines; }
  std::vector<SimCommandWord> Commands(int32_t rack);
  // The probe selector of board b: zero-based position, last latched holding word, and its
  // EEPROM's contents for a test to read or change.
  int32_t SelectorPosition(int32_t board);
  int32_t SelectorHolding(int32_t board);
  void SetSelectorContents(int32_t board, const std::vector<uint8_t>& bytes);

  // What the simulator writes: a scale record (4096 bytes) and a C-fast record (10240 bytes)
  // with their headers, and the 256-byte version block.
  static std::vector<uint8_t> ScaleRecordBytes(const std::string& date, double gainFactor);
  // The C-fast record's table is derived from the model of a probe with that time constant.
  static std::vector<uint8_t> CFastRecordBytes(double probeTau = 5e-6);
  static std::vector<uint8_t> VersionBlock(const std::string& version);

 private:
  struct Board {
    std::array<uint16_t, 48> Reg{};
    uint16_t Nibbles[10] = {};  // 12-bit DACs being loaded
    double RangeGains[3] = {5e6, 5e8, 5e10};
    ModelCell Cell;
    double StimVolts = 0;  // at the DA output
    double AtCell = 0;     // command at the pipette, V
    SimProbe Probe;        // the current the probe measures
    SimPatch Patch = SimPatch::WholeCell;
    int32_t Rack = 0, Index = 0;
    int32_t ImonAdc = 0, VmonAdc = 0, StimDac = 0, MuxAdc = 0, TestDac = 0;  // physical
    // Probe selector.
    SimWireEeprom SelectorEeprom;
    bool SelectorSelected = false;
    int32_t Position = 0;
    uint16_t HoldingNibbles = 0;
    int32_t Holding = 2048;
    std::vector<ModelCell> PositionCells;  // the cells of the positions not switched in
  };
  struct Rack {
    std::shared_ptr<SimDigitalDevice> Lines;
    int32_t Port = 0;
    int32_t First = 0, Count = 0;  // boards first .. first + count - 1
    uint16_t Latch = 0;
  };

  void Take(int32_t rack, SimDigitalDevice& lines, uint16_t word);
  void SelectorWord(uint16_t word, int64_t tNs);
  void Write(Board& b, int32_t address, uint16_t data, int64_t tNs);
  void WriteRegister(Board& b, int32_t address, uint16_t data, int64_t tNs);
  void ApplyCommand(Board& b, int64_t tNs);
  SimEepromChip Connection(const Rack& r) const;
  int32_t LatchedBoard(const Rack& r) const;
  bool DrivesMux(const Board& b) const;
  double Imon(Board& b, int64_t tNs);
  double Mux(Board& b, int64_t tNs);
  double Gain(const Board& b) const;
  int RangeOf(const Board& b) const;
  SimCompensation Decode(const Board& b) const;
  void ResetProbe(Board& b, int64_t tNs);
  double Clip(const Board& b, double volts);
  int32_t PhysicalAdc(int32_t logical) const;
  int32_t ClippingBit(const Board& b) const;

  std::mutex mutex_;
  const SimAmplifierConfig config_;
  std::string version_;
  std::vector<Board> boards_;
  std::vector<Rack> racks_;
  double testVolts_[2] = {0, 0};
  SimNoise noise_;
  uint32_t clipping_ = 0;
  int64_t lastWordNs_ = 0;  // time of the word being output
  int32_t selectorPort_ = -1;
  uint16_t selectorWord_ = 0;
};

// The amplifier a QUELLMAR_SIM text asks for on a board of that kind, or nullptr:
//   amp            an amplifier on the ITC-18 (Dunmar_Plus, "Q") and the rack (Dunmar, "S")
//   amp-boards=N   boards in the first rack (1..4)     amp-rack2=N  boards in a second rack
//   amp-small      the small EEPROM (version text only) amp-noeeprom no EEPROM
//   amp-bath       the pipettes in the bath              amp-sealed   on a seal, not broken in
//   amp-ring=F     the Rs compensation rings from the fraction F on (0.8 by default here)
//   amp-off        no amplifier
std::shared_ptr<SimAmplifier> SimAmplifierFromText(const char* text, SimLineBoard board,
                                                   int32_t racks);

}  // namespace qm::platform
