#pragma once
// What hangs on a simulated board's digital lines besides the loopback: an amplifier's
// command-word input, the Oskel trigger board and the amplifier's two serial EEPROMs.
//
// A board with a line device tells it every word it writes to a digital output port and lets
// it drive bits of the digital input words; on the ITC-16, which has no spare input bit, the
// device shows its data-out line as the clipping flag of AD input 0. Bits the device does not
// drive keep looping back.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SimEeprom.h"

namespace qm::platform {

// The device interface the boards call, under their own lock, with the time of the sample
// in the board's clock. Port numbers are the board's own: ITC-16/18 0 digital word and 1
// amplifier port; ITC-1600/Mendrel the output channel codes 8-13; Tarvix unit 5 user and 6
// amplifier port. An input is named by the output port it loops back from.
class SimLineDevice {
 public:
  virtual ~SimLineDevice() = default;
  virtual void Output(int32_t port, uint16_t word, int64_t tNs) = 0;
  virtual uint16_t Input(int32_t port, uint16_t loopback, int64_t tNs) = 0;
  // The ITC-16's clipping flag of AD input 0 is set again after every clear while this holds.
  virtual bool HoldsClipping(int64_t) { return false; }
  // A device that also drives analog inputs (an amplifier's monitors): told every new analog
  // output value (volts at the DA output), and asked for an input it drives (true, with the
  // volts at the AD input); inputs it does not drive keep the board's own loopback.
  virtual void AnalogOutput(int32_t, double, int64_t) {}
  virtual bool AnalogInput(int32_t, int64_t, double&) { return false; }
  // Whether the device takes analog outputs or gives analog inputs at all: a board asks once
  // instead of calling the two above for every sample.
  virtual bool UsesAnalogLines() const { return false; }
  // Clipping bits the device raised since the last call, one per amplifier board in the
  // interface's numbering; cleared by the call.
  virtual uint32_t TakeClipping(int64_t) { return 0; }
};

enum class SimLineBoard : int32_t { Itc16, Itc18, Rack, Tarvix };
enum class SimEepromChip : int32_t { None, Large, Small };

struct SimDigitalDeviceConfig {
  SimLineBoard Board = SimLineBoard::Itc18;
  int32_t Port = -1;           // -1: the port of the layer's digital word (0, 10 or 5)
  bool TriggerBoard = false;   // echoes output bit 15 on input bit 14
  bool Eeproms = true;
  // The amplifier's wiring of the EEPROM lines: 1 clock bit 9, data-in bit 8; 2 clock bit 1,
  // data-in bit 0; 3 as 1 with data-out on input bit 14. Chip select of the small EEPROM is
  // bit 10 throughout.
  int32_t LineSelector = 1;
  bool DataOutStuckLow = false;
  int32_t LargeWeakCell = -1;  // an address that stores bit 0 inverted; -1 none
  int32_t SmallWeakCell = -1;
  int32_t LargeSize = 131072;
  int64_t LargeWriteCycleNs = 5000000;
  int64_t SmallWriteCycleNs = 3000000;
};

// A command word the device took: the output word at the strobe (bit 14 low for a sample).
struct SimCommandWord {
  uint16_t Word;
  int64_t TimeNs;
};

class SimDigitalDevice final : public SimLineDevice {
 public:
  // Told every command word; an amplifier model (or a test) selects the EEPROMs from here.
  using CommandHandler = std::function<void(SimDigitalDevice& device, uint16_t word)>;

  explicit SimDigitalDevice(const SimDigitalDeviceConfig& config);

  void Output(int32_t port, uint16_t word, int64_t tNs) override;
  uint16_t Input(int32_t port, uint16_t loopback, int64_t tNs) override;
  bool HoldsClipping(int64_t tNs) override;

  void SetCommandHandler(CommandHandler handler);
  // Connects one EEPROM to the lines (None: neither); the large EEPROM is selected while it
  // is connected, the small one also needs its chip select line.
  void Select(SimEepromChip chip);
  SimEepromChip Selected();

  std::vector<SimCommandWord> Commands();
  void ClearCommands();
  uint16_t LastWord();

  std::vector<uint8_t> LargeContents();
  std::vector<SimSpiEeprom::Instruction> LargeInstructions();
  std::vector<uint8_t> SmallContents();
  void SetLargeContents(int32_t address, const std::vector<uint8_t>& bytes);
  void SetSmallContents(int32_t address, const std::vector<uint8_t>& bytes);
  void SetDataOutStuckLow(bool on);

  const SimDigitalDeviceConfig& Config() const { return config_; }
  int32_t DataOutBit() const { return dataOutBit_; }

 private:
  void Drive(int64_t tNs);
  bool DataOut(int64_t tNs) const;

  std::recursive_mutex mutex_;  // the command handler may select a chip from inside Output
  const SimDigitalDeviceConfig config_;
  const int32_t port_;
  const uint16_t clock_, dataIn_;
  const int32_t dataOutBit_;
  bool stuckLow_;
  SimSpiEeprom large_;
  SimWireEeprom small_;
  SimEepromChip selected_ = SimEepromChip::None;
  uint16_t word_ = 0;
  int64_t time_ = 0;
  std::vector<SimCommandWord> commands_;
  CommandHandler handler_;
};

// A device of the kind a board of that kind carries, with the default configuration and
// the trigger board and EEPROMs as asked.
std::shared_ptr<SimDigitalDevice> MakeSimDigitalDevice(SimLineBoard board, bool triggerBoard,
                                                       bool eeproms);

}  // namespace qm::platform
