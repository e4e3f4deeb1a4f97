// platform/sim/tarvix/SimTarvixUnit.h
// A simulated Tarvix unit. It serves the command file DAQM/Orlu/DATA on a folder that stands
// for the unit's mounted volume: it acts on every block the driver writes there and answers
// every block the driver reads, one transfer at a time under the unit's lock, on the thread
// that makes the transfer. (Handing each transfer to a thread of the unit's own would make
// every reading of the inputs wake two threads per block, and its waits would add to every
// sweep's start a delay a real unit does not have.)
// It keeps a 64 KB EEPROM (a firmware image from 0 and a sound "v03" device-information
// record at 0x3E00), input and output FIFOs, the sequence and frame timing, the control
// outputs, port E, and faults a test can switch on.
//
// Samples are 16-bit words at 0.3125 mV per unit. Analog output k drives analog input k
// (k = 0..4) straight or, for k = 0..3, through a model cell; the user and Vantor digital
// outputs loop back to the digital inputs. ADC7 reads a 2.5 V reference while control bit 5
// routes the main board's multiplexer there, else the internal line, on which an amplifier
// attached to the lines delivers its multiplexer output.
// Time comes from the clock the unit is given and is caught up lazily at every request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceFile.h"
#include "ModelCell.h"
#include "SimClock.h"
#include "SimDigitalDevice.h"

namespace qm::platform {

struct SimTarvixConfig {
  std::string VolumePath;                    // the folder standing for the mounted volume
  std::string UnitSerial = "000101" "00" "03" "0001" "0";  // 15 characters
  std::string DeviceSerial;                  // "" : the unit serial
  int32_t UnitCount = 1;
  int32_t UnitIndex = 0;
  int32_t FifoSamples = 262136;              // both FIFO depths, as the record states them
  int32_t SequenceCounterDelay = 2;          // frames the counter runs ahead of the input
  int32_t TimerUnitUs = 5;
  // A current unit: the versions its signature block reports pass the back end's check, and
  // its record names the firmware of the image it was built with.
  uint8_t Firmware = 8;
  uint8_t Logic = 16;
  int32_t RecordFirmware = 7;
  // Calibration in the device-information record: volts per unit and offset in volts of
  // inputs 0..8 and outputs 0..4.
  double InputScale[9] = {0.0003125, 0.0003125, 0.0003125, 0.0003125, 0.0003125,
                          0.0003125, 0.0003125, 0.0003125, 0.0003125};
  double InputOffset[9] = {};
  double OutputScale[5] = {0.0003125, 0.0003125, 0.0003125, 0.0003125, 0.0003125};
  double OutputOffset[5] = {};
  bool ModelCellOn = false;                  // false: analog outputs loop straight back
  ModelCellParams Cell;
};

// One write to the control outputs, as the unit saw it.
struct SimControlWrite {
  int32_t Channel;
  int32_t Value;   // 0..4095
  double Volts;    // Value / 819.2
  int64_t TimeNs;
};

// One transfer on the command file.
struct SimTransfer {
  bool Write;
  int64_t Address;
  int64_t Size;
};

class SimTarvixUnit final : public DeviceFileServer {
 public:
  // A null clock uses the monotonic clock.
  explicit SimTarvixUnit(const SimTarvixConfig& config, SimClock* clock = nullptr);
  ~SimTarvixUnit() override;
  SimTarvixUnit(const SimTarvixUnit&) = delete;
  SimTarvixUnit& operator=(const SimTarvixUnit&) = delete;

  // Creates the volume folder and its command file and serves it; false when the file cannot
  // be made.
  bool Start();
  void Stop();
  std::string DataFilePath() const;

  // A joined pair: this unit is the slave; its start waits for the master's and its frames
  // then run with the master's.
  void JoinAsSlaveOf(SimTarvixUnit* master);

  // Faults.
  void SetRefuseOpen(bool on);        // the command file cannot be opened: the unit is off
  // The unit counts as powered on (its command file opens) only while this answers TRUE; it
  // is asked on the opener's thread at every open. Empty: always on. The EEPROM is kept.
  void SetPowerGate(std::function<bool()> poweredOn);
  void SetBadSignature(bool on);      // the signature block does not begin with "ORLU"
  void SetFailReads(bool on);         // every read fails
  void SetFailWrites(bool on);        // every write fails
  // Reads of the 64-byte EEPROM block at `address` fail (fail) or come back with their first
  // byte flipped; -1 switches the fault off.
  void SetEepromReadFault(int32_t address, bool fail);
  void SetShortTransfers(bool on);    // reads and writes move half the bytes
  void SetStalled(bool on);           // the unit stops running frames
  void ForceOverflow();
  void ForceUnderflow();
  void SetClipping(uint8_t bits);     // clipping bits reported besides the measured ones
  void FireExternalTrigger();         // starts a run waiting for the external trigger
  // A device on the user (port 5) and amplifier (port 6) digital lines; nullptr: loopback only.
  void SetLineDevice(std::shared_ptr<SimLineDevice> device);
  std::shared_ptr<SimLineDevice> LineDevice();

  // Inspection. The unit keeps the latest kRecordKept transfers and control writes, oldest
  // first: a day of serving at rest and recording keeps its memory flat.
  static constexpr size_t kRecordKept = 4096;
  std::vector<SimControlWrite> ControlWrites();
  std::vector<SimTransfer> Transfers();
  uint64_t TransfersServed();  // every transfer since the start, also those no longer kept
  std::vector<uint8_t> LastWrite(int64_t address);  // bytes of the last write there
  std::vector<uint8_t> PortE();
  std::vector<uint8_t> Eeprom();
  // The unit serial its device-information record holds now (the program may rewrite it).
  std::string RecordUnitSerial();
  void SetEeprom(int32_t address, const uint8_t* data, int32_t n);
  uint64_t FramesRun();
  bool Running();
  int32_t InputFifoSamples();
  int32_t OutputFifoSamples();
  int16_t AnalogOutput(int32_t channel);  // the value last output on DAC channel 0..4

  // The device-information record a unit of this configuration carries (512 bytes).
  static std::vector<uint8_t> BuildRecord(const SimTarvixConfig& config);

  // DeviceFileServer: answered on the caller's thread, under the unit's lock.
  bool Open() override;
  int64_t Read(int64_t offset, void* data, int64_t size) override;
  int64_t Write(int64_t offset, const void* data, int64_t size) override;

 private:
  struct Entry {  // one decoded sequence step
    int32_t chip0, chip1;  // analog input 0..7, or -1
    bool userIn, vantorIn;
    int32_t out1, out2;    // output code 0..6, or -1
  };

  // The latest entries of a record, in a ring that stops growing at kRecordKept.
  template <class T> class Latest {
   public:
    void Add(const T& entry) {
      if (ring_.size() < kRecordKept) ring_.push_back(entry);
      else ring_[next_] = entry;
      next_ = (next_ + 1) % kRecordKept;
      ++added_;
    }
    std::vector<T> InOrder() const {
      if (ring_.size() < kRecordKept) return ring_;
      const auto oldest = ring_.begin() + std::ptrdiff_t(next_);
      std::vector<T> v(oldest, ring_.end());
      v.insert(v.end(), ring_.begin(), oldest);
      return v;
    }
    uint64_t Added() const { return added_; }

   private:
    std::vector<T> ring_;
    size_t next_ = 0;
    uint64_t added_ = 0;
  };

  int64_t Post(bool write, int64_t offset, void* data, int64_t size);
  int64_t HandleRead(int64_t offset, uint8_t* data, int64_t size);
  int64_t HandleWrite(int64_t offset, const uint8_t* data, int64_t size);
  void ApplySettings(const uint8_t* block);
  void ResetAcquisition();
  void CatchUp(int64_t now);
  void RunFrame(int64_t tNs, bool vavar);
  // The next output word for slot `slot` (0 out1, 1 out2) of entry `entry`, written to `code`.
  void OutputSample(size_t entry, int slot, int32_t code, bool vavar, int64_t tNs);
  int64_t HoldNs(size_t entry, int slot, int32_t code, int16_t v) const;
  int16_t InputSample(int32_t adc, int64_t tNs);
  uint16_t LineInput(int32_t port, uint16_t loopback, int64_t tNs);
  int64_t FrameNs() const;
  void WaitTicks(uint32_t ticks);
  void WaitUntil(int64_t untilNs);  // on the unit's clock, at most a second of real time

  SimTarvixConfig config_;
  SimClock* clock_;
  std::mutex m_;  // guards everything below; a transfer takes it for its whole work
  bool stopping_ = false;
  bool started_ = false;

  std::vector<uint8_t> eeprom_;
  std::vector<uint8_t> portE_;
  Latest<SimControlWrite> controlWrites_;
  Latest<SimTransfer> transfers_;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> lastWrites_;

  // Latched by the data transfer size block.
  uint32_t dataSize_ = 0;
  uint16_t eepromAddress_ = 0;
  bool unlock_ = false;
  bool portEEnabled_ = false;

  // Acquisition settings.
  uint32_t readSize_ = 0, writeSize_ = 0, frameCountLimit_ = 0;
  uint16_t frameInterval_ = 0;
  uint8_t control_ = 0;
  std::vector<Entry> entries_;
  int32_t inputFrameSamples_ = 0, outputFrameSamples_ = 0;

  // Run state.
  bool running_ = false;
  bool waitingTrigger_ = false;  // started on the external trigger, not fired yet
  bool waitingMaster_ = false;   // a slave started before its master
  bool triggered_ = false;
  bool syncTriggered_ = false;
  int64_t startNs_ = 0;
  uint64_t framesRun_ = 0;
  bool underflow_ = false, overflow_ = false;
  uint8_t clipping_ = 0, forcedClipping_ = 0;
  std::deque<int16_t> inputFifo_, outputFifo_;
  std::deque<std::vector<int16_t>> pipeline_;  // input frames not yet visible (counter delay)
  std::vector<int16_t> vavarInput_;
  bool vavarPending_ = false;
  int16_t dac_[5] = {};
  uint16_t userOut_ = 0, vantorOut_ = 0;
  std::shared_ptr<SimLineDevice> lines_;
  ModelCell cells_[4];

  SimTarvixUnit* master_ = nullptr;
  int64_t masterStartNs_ = -1;  // read by a joined slave under the master's lock

  bool refuseOpen_ = false, badSignature_ = false, failReads_ = false, failWrites_ = false;
  bool shortTransfers_ = false, stalled_ = false;
  std::function<bool()> powerGate_;
  int32_t eepromFaultAddress_ = -1;
  bool eepromFaultFails_ = false;
};

// True while a simulated unit of this process serves and its device-information record
// carries that unit serial: the unit behind the serial is simulated, not a real one. Serial
// numbers tell units apart; a real unit beside a simulated one of the same serial is not a rig
// the program supports.
bool IsSimTarvixUnit(const std::string& unitSerial);

}  // namespace qm::platform
