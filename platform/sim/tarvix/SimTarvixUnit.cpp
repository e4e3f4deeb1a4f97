// platform/sim/tarvix/SimTarvixUnit.cpp
#include "SimTarvixUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace qm::platform {
namespace {

// Puts a literal's characters (without its closing NUL) into a record.
template <size_t N> void PutText(uint8_t* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
}

// Block addresses of the command file.
constexpr int64_t kVavar = 0x200000;
constexpr int64_t kFifo = 0x400000;
constexpr int64_t kEepromWindow = 0x600000;
constexpr int64_t kSignature = 0x800000;
constexpr int64_t kContinuous = 0xA00000;
constexpr int64_t kSettings = 0xC00000;
constexpr int64_t kControlOutput = 0xE00000;
constexpr int64_t kDelay = 0x1000000;
constexpr int64_t kTransferSize = 0x1200000;
constexpr int64_t kPortE = 0x1400000;
constexpr int64_t kBlock = 4096;
constexpr int32_t kEepromSize = 65536;
constexpr int32_t kRecordAddress = 0x3E00;
constexpr int32_t kPortESize = 65536;
constexpr double kVoltsPerUnit = 0.0003125;
constexpr int16_t kReference = 8000;  // 2.5 V on the multiplexer's ADC7

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutReal(uint8_t* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}

int16_t Clamp16(double v, bool* clipped) {
  if (v > 32767) {
    *clipped = true;
    return 32767;
  }
  if (v < -32768) {
    *clipped = true;
    return -32768;
  }
  return int16_t(std::lround(v));
}

// The units serving now, for IsSimTarvixUnit.
std::mutex& ServingMutex() {
  static std::mutex m;
  return m;
}
std::vector<SimTarvixUnit*>& Serving() {
  static auto* units = new std::vector<SimTarvixUnit*>();
  return *units;
}

}  // namespace

std::vector<uint8_t> SimTarvixUnit::BuildRecord(const SimTarvixConfig& c) {
  std::vector<uint8_t> r(512, 0);
  std::string serial = c.UnitSerial.substr(0, 15);
  while (serial.size() < 15) serial.push_back('0');
  r[0] = uint8_t(2 + 2 * serial.size());
  r[1] = 3;
  for (size_t k = 0; k < serial.size(); ++k) r[2 + 2 * k] = uint8_t(serial[k]);
  const std::string device = c.DeviceSerial.empty() ? serial : c.DeviceSerial.substr(0, 31);
  std::memcpy(&r[32], device.data(), device.size());
  PutText(&r[64], "ORLU Tarvix");
  Put32(&r[96], 1);
  Put32(&r[100], uint32_t(c.UnitCount));
  Put32(&r[104], uint32_t(c.UnitIndex));
  Put32(&r[108], uint32_t(c.FifoSamples));
  Put32(&r[112], uint32_t(c.FifoSamples));
  Put32(&r[116], uint32_t(c.SequenceCounterDelay));
  for (int i = 0; i < 9; ++i) PutReal(&r[128 + 8 * i], c.InputScale[i]);
  for (int i = 0; i < 9; ++i) PutReal(&r[200 + 8 * i], c.InputOffset[i]);
  for (int i = 0; i < 5; ++i) PutReal(&r[272 + 8 * i], c.OutputScale[i]);
  for (int i = 0; i < 5; ++i) PutReal(&r[312 + 8 * i], c.OutputOffset[i]);
  Put32(&r[388], uint32_t(c.RecordFirmware));
  // Revision and production as the serial's digits "nnnnnnrrffddddt" give them.
  auto digits = [&](size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = at; i < at + n && i < c.UnitSerial.size(); ++i)
      if (c.UnitSerial[i] >= '0' && c.UnitSerial[i] <= '9') v = v * 10 + uint32_t(c.UnitSerial[i] - '0');
    return v;
  };
  Put32(&r[384], digits(6, 2));
  Put32(&r[392], digits(10, 4));
  PutText(&r[396], "v03");
  PutText(&r[404], "01-Jan-2024 12:00:00");
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i)
    if (i < 400 || i >= 404) sum += r[size_t(i)];
  Put32(&r[400], sum);
  return r;
}

SimTarvixUnit::SimTarvixUnit(const SimTarvixConfig& config, SimClock* clock)
    : config_(config), clock_(clock != nullptr ? clock : &DefaultSimClock()) {
  eeprom_.assign(kEepromSize, 0xFF);
  // A firmware image: a boot header and a deterministic body.
  for (int32_t i = 0; i < 0x2000; ++i) eeprom_[size_t(i)] = uint8_t((i * 7 + 0xC2) & 0xFF);
  eeprom_[0] = 0xC2;
  const std::vector<uint8_t> record = BuildRecord(config_);
  std::copy(record.begin(), record.end(), eeprom_.begin() + kRecordAddress);
  portE_.assign(kPortESize, 0);
  for (ModelCell& c : cells_) c.Configure(config_.Cell);
}

SimTarvixUnit::~SimTarvixUnit() { Stop(); }

std::string SimTarvixUnit::DataFilePath() const { return config_.VolumePath + "/DAQM/Orlu/DATA"; }

bool SimTarvixUnit::Start() {
  if (started_) return true;
  std::error_code ec;
  std::filesystem::create_directories(config_.VolumePath + "/DAQM/Orlu", ec);
  const std::string path = DataFilePath();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Sparse, as long as the address map, so the file looks like the unit's own.
  const bool sized = ::ftruncate(fd, kPortE + kBlock) == 0;
  ::close(fd);
  if (!sized || !AttachDeviceFileServer(path, this)) return false;
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = false;
    started_ = true;
  }
  std::lock_guard<std::mutex> serving(ServingMutex());
  Serving().push_back(this);
  return true;
}

void SimTarvixUnit::Stop() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> serving(ServingMutex());
    auto& units = Serving();
    units.erase(std::remove(units.begin(), units.end(), this), units.end());
  }
  DetachDeviceFileServer(this);
  std::lock_guard<std::mutex> g(m_);
  stopping_ = true;
  started_ = false;
}

void SimTarvixUnit::JoinAsSlaveOf(SimTarvixUnit* master) {
  std::lock_guard<std::mutex> g(m_);
  master_ = master;
}

// ---- requests -------------------------------------------------------------------------

bool SimTarvixUnit::Open() {
  std::function<bool()> gate;
  {
    std::lock_guard<std::mutex> g(m_);
    if (refuseOpen_) return false;
    gate = powerGate_;
  }
  // Called on the opener's thread, outside the unit's lock.
  return !gate || gate();
}

void SimTarvixUnit::SetPowerGate(std::function<bool()> poweredOn) {
  std::lock_guard<std::mutex> g(m_);
  powerGate_ = std::move(poweredOn);
}

int64_t SimTarvixUnit::Read(int64_t offset, void* data, int64_t size) {
  return Post(false, offset, data, size);
}

int64_t SimTarvixUnit::Write(int64_t offset, const void* data, int64_t size) {
  return Post(true, offset, const_cast<void*>(data), size);
}

int64_t SimTarvixUnit::Post(bool write, int64_t offset, void* data, int64_t size) {
  std::lock_guard<std::mutex> g(m_);
  if (stopping_ || !started_) return -1;
  transfers_.Add({write, offset, size});
  int64_t result;
  if (write && failWrites_) result = -1;
  else if (!write && failReads_) result = -1;
  else if (write) result = HandleWrite(offset, static_cast<uint8_t*>(data), size);
  else result = HandleRead(offset, static_cast<uint8_t*>(data), size);
  if (result > 0 && shortTransfers_) result /= 2;
  return result;
}

// ---- timing -----------------------------------------------------------------------------

int64_t SimTarvixUnit::FrameNs() const {
  const int64_t steps = (control_ & 0x10) ? int64_t(frameInterval_) + int64_t(entries_.size()) - 1
                                          : int64_t(entries_.size());
  return std::max<int64_t>(1, steps) * config_.TimerUnitUs * 1000;
}

void SimTarvixUnit::CatchUp(int64_t now) {
  if (waitingMaster_ && master_ != nullptr) {
    int64_t masterStart;
    {
      std::lock_guard<std::mutex> g(master_->m_);
      masterStart = master_->masterStartNs_;
    }
    if (masterStart >= 0) {
      waitingMaster_ = false;
      running_ = true;
      syncTriggered_ = true;
      startNs_ = masterStart;
    }
  }
  if (!running_ || stalled_ || entries_.empty()) return;
  const int64_t frame = FrameNs();
  uint64_t due = now > startNs_ ? uint64_t((now - startNs_) / frame) : 0;
  if (frameCountLimit_ > 0 && due > frameCountLimit_) due = frameCountLimit_;
  while (framesRun_ < due) RunFrame(startNs_ + int64_t(framesRun_) * frame, false);
  if (frameCountLimit_ > 0 && framesRun_ >= frameCountLimit_) running_ = false;
}

// How long the word v, which output slot `slot` (0 or 1) of entry `entry` writes to `code`,
// stays on the output: until a later slot writes that output another word, and at most a
// frame. An output in several entries of the frame is written in each; where the words are
// equal its level does not move, so they are one sample held on. Words not yet in the output
// FIFO count as another word.
int64_t SimTarvixUnit::HoldNs(size_t entry, int slot, int32_t code, int16_t v) const {
  const int64_t step = int64_t(config_.TimerUnitUs) * 1000;
  const int64_t frame = FrameNs();
  const size_t n = entries_.size();
  size_t word = 0;  // the output FIFO's word for the slot looked at
  for (size_t k = 0; k <= n; ++k) {
    const size_t i = (entry + k) % n;
    const Entry& e = entries_[i];
    for (int o = k == 0 ? slot + 1 : 0; o < 2; ++o) {
      const int32_t out = o == 0 ? e.out1 : e.out2;
      if (out < 0) continue;
      const int64_t at = int64_t(i) * step + (entry + k >= n ? frame : 0) - int64_t(entry) * step;
      if (k == n && o >= slot) return frame;  // the same slot a frame later
      if (out == code && (word >= outputFifo_.size() || outputFifo_[word] != v)) return at;
      ++word;
    }
  }
  return frame;
}

void SimTarvixUnit::OutputSample(size_t entry, int slot, int32_t code, bool vavar, int64_t tNs) {
  int16_t v;
  if (!outputFifo_.empty()) {
    v = outputFifo_.front();
    outputFifo_.pop_front();
  } else {
    // Nothing to output: the outputs hold their values; in a continuous run that is a fault.
    if (!vavar) underflow_ = true;
    return;
  }
  if (code <= 4) {
    const bool unchanged = dac_[code] == v;
    dac_[code] = v;
    // The same word again within the hold worked out when it came leaves the cell alone.
    if (code < 4 && config_.ModelCellOn && !(unchanged && cells_[code].WithinHold(tNs)))
      cells_[code].SetCommand(v * kVoltsPerUnit, tNs, HoldNs(entry, slot, code, v));
    if (code < 4 && lines_) lines_->AnalogOutput(code, v * kVoltsPerUnit, tNs);
  } else if (code == 5) {
    userOut_ = uint16_t(v);
    if (lines_) lines_->Output(5, userOut_, tNs);
  } else if (code == 6) {
    vantorOut_ = uint16_t(v);
    if (lines_) lines_->Output(6, vantorOut_, tNs);
  }
}

int16_t SimTarvixUnit::InputSample(int32_t adc, int64_t tNs) {
  bool clipped = false;
  int16_t v = 0;
  double volts = 0;
  // ADC7 has two sources. With control bit 5 set the main board's multiplexer puts its
  // reference there (the sequence slot "ADC 7 external"); with bit 5 clear the converter takes
  // the unit's internal line ("ADC 7 internal"), which carries the multiplexer output of an
  // amplifier built around the unit, and nothing without one. The other inputs carry an
  // amplifier's monitors, else the loopback or the model cell.
  if (adc == 7) {
    if (control_ & 0x20)
      v = kReference;
    else if (lines_ && lines_->AnalogInput(adc, tNs, volts))
      v = Clamp16(volts / kVoltsPerUnit, &clipped);
  } else if (lines_ && lines_->AnalogInput(adc, tNs, volts)) {
    v = Clamp16(volts / kVoltsPerUnit, &clipped);
  } else if (adc <= 4) {
    // A current sample is the cell's current over the hold of the DA value it reads, or over
    // its own frame where that value is not being played.
    if (adc < 4 && config_.ModelCellOn)
      v = Clamp16(cells_[adc].CurrentMonitor(tNs, FrameNs()) / kVoltsPerUnit, &clipped);
    else
      v = dac_[adc];
  }
  if (clipped || v == 32767 || v == -32768) clipping_ |= uint8_t(1 << (adc / 2));
  return v;
}

uint16_t SimTarvixUnit::LineInput(int32_t port, uint16_t loopback, int64_t tNs) {
  return lines_ ? lines_->Input(port, loopback, tNs) : loopback;
}

void SimTarvixUnit::SetLineDevice(std::shared_ptr<SimLineDevice> device) {
  std::lock_guard<std::mutex> lock(m_);
  lines_ = std::move(device);
}

std::shared_ptr<SimLineDevice> SimTarvixUnit::LineDevice() {
  std::lock_guard<std::mutex> lock(m_);
  return lines_;
}

void SimTarvixUnit::RunFrame(int64_t tNs, bool vavar) {
  std::vector<int16_t> in;
  in.reserve(size_t(inputFrameSamples_));
  // The sequence counter steps through the entries one timer unit apart: entry k of the frame
  // updates its outputs and converts its inputs k units after the frame starts.
  const int64_t step = int64_t(config_.TimerUnitUs) * 1000;
  int64_t t = tNs;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.out1 >= 0) OutputSample(i, 0, e.out1, vavar, t);
    if (e.out2 >= 0) OutputSample(i, 1, e.out2, vavar, t);
    bool user = e.userIn, vantor = e.vantorIn;
    // Slot 1 carries chip 0 or a digital input, slot 2 chip 1 or a digital input.
    for (int slot = 0; slot < 2; ++slot) {
      const int32_t adc = slot == 0 ? e.chip0 : e.chip1;
      if (adc >= 0) in.push_back(InputSample(adc, t));
      else if (user) in.push_back(int16_t(LineInput(5, userOut_, t))), user = false;
      else if (vantor) in.push_back(int16_t(LineInput(6, vantorOut_, t))), vantor = false;
    }
    t += step;
  }
  ++framesRun_;
  if (vavar) {
    for (int16_t v : in) vavarInput_.push_back(v);
    return;
  }
  pipeline_.push_back(std::move(in));
  while (int32_t(pipeline_.size()) > config_.SequenceCounterDelay) {
    for (int16_t v : pipeline_.front()) {
      if (int32_t(inputFifo_.size()) < config_.FifoSamples) inputFifo_.push_back(v);
      else overflow_ = true;
    }
    pipeline_.pop_front();
  }
}

void SimTarvixUnit::WaitTicks(uint32_t ticks) {
  // The unit's wait counter is meant for short pauses; it gives up after a second.
  const int64_t wait = std::min<int64_t>(int64_t(ticks) * config_.TimerUnitUs * 1000, 1000000000);
  WaitUntil(clock_->NowNs() + wait);
}

void SimTarvixUnit::WaitUntil(int64_t untilNs) {
  // Until the unit's clock reaches the time, or as much real time has passed, so a manual
  // clock that nobody advances does not hang the caller.
  const int64_t wait = std::clamp<int64_t>(untilNs - clock_->NowNs(), 0, 1000000000);
  const auto realUntil = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
  // On a clock that follows real time one sleep does: looking every 50 µs would keep a core
  // busy for every reading of the inputs.
  if (clock_->FollowsRealTime()) {
    std::this_thread::sleep_until(realUntil);
    return;
  }
  while (clock_->NowNs() < untilNs && std::chrono::steady_clock::now() < realUntil)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// ---- blocks ----------------------------------------------------------------------------

void SimTarvixUnit::ResetAcquisition() {
  running_ = waitingTrigger_ = waitingMaster_ = triggered_ = syncTriggered_ = false;
  framesRun_ = 0;
  underflow_ = overflow_ = false;
  clipping_ = 0;
  inputFifo_.clear();
  outputFifo_.clear();
  pipeline_.clear();
  vavarInput_.clear();
  vavarPending_ = false;
  masterStartNs_ = -1;
}

void SimTarvixUnit::ApplySettings(const uint8_t* b) {
  readSize_ = U32(b);
  writeSize_ = U32(b + 4);
  frameInterval_ = U16(b + 8);
  frameCountLimit_ = U32(b + 26);
  control_ = b[34];
  entries_.clear();
  inputFrameSamples_ = outputFrameSamples_ = 0;
  for (int i = 1; i <= 8; ++i) {
    const uint16_t w = U16(b + 26 - 2 * i);  // word i
    if (w == 0xFFFF) break;
    Entry e{};
    const int c0 = w & 7, c1 = (w >> 3) & 7;
    e.chip0 = c0 >= 4 ? 2 * (c0 - 4) : -1;
    e.chip1 = c1 >= 4 ? 2 * (c1 - 4) + 1 : -1;
    e.userIn = (w & 0x40) != 0;
    e.vantorIn = (w & 0x80) != 0;
    const int o1 = (w >> 8) & 7, o2 = (w >> 12) & 7;
    e.out1 = o1 == 7 ? -1 : o1;
    e.out2 = o2 == 7 ? -1 : o2;
    int digital = (e.userIn ? 1 : 0) + (e.vantorIn ? 1 : 0);
    for (int slot = 0; slot < 2; ++slot) {
      if ((slot == 0 ? e.chip0 : e.chip1) >= 0) ++inputFrameSamples_;
      else if (digital > 0) ++inputFrameSamples_, --digital;
    }
    outputFrameSamples_ += (e.out1 >= 0) + (e.out2 >= 0);
    entries_.push_back(e);
  }
}

int64_t SimTarvixUnit::HandleWrite(int64_t offset, const uint8_t* data, int64_t size) {
  const int64_t now = clock_->NowNs();
  if (size <= 0) return 0;
  {
    auto it = std::find_if(lastWrites_.begin(), lastWrites_.end(),
                           [&](const auto& p) { return p.first == offset; });
    const size_t keep = size_t(std::min<int64_t>(size, kBlock));
    std::vector<uint8_t> bytes(data, data + keep);
    if (it != lastWrites_.end()) it->second = std::move(bytes);
    else lastWrites_.emplace_back(offset, std::move(bytes));
  }
  if (offset == kTransferSize && size >= 8) {
    dataSize_ = U32(data);
    eepromAddress_ = U16(data + 4);
    unlock_ = data[6] != 0;
    portEEnabled_ = data[7] != 0;
  } else if (offset == kEepromWindow && size >= 64) {
    if (unlock_)
      for (int i = 0; i < 64; ++i) eeprom_[(eepromAddress_ + i) & 0xFFFF] = data[i];
  } else if (offset == kSettings && size >= 35) {
    CatchUp(now);
    ApplySettings(data);
  } else if (offset == kContinuous && size >= 2) {
    CatchUp(now);
    switch (data[0]) {
      case 1:  // start
        control_ = data[1];
        if (master_ != nullptr) {
          waitingMaster_ = true;
        } else if (control_ & 0x04) {
          waitingTrigger_ = true;
        } else {
          running_ = true;
          startNs_ = now;
          masterStartNs_ = now;
        }
        CatchUp(now);
        break;
      case 2:  // stop: what the counter delay held back becomes readable
        running_ = waitingTrigger_ = waitingMaster_ = false;
        for (auto& frame : pipeline_)
          for (int16_t v : frame) {
            if (int32_t(inputFifo_.size()) < config_.FifoSamples) inputFifo_.push_back(v);
            else overflow_ = true;
          }
        pipeline_.clear();
        break;
      case 3:
        ResetAcquisition();
        break;
      default:
        break;
    }
  } else if (offset == kFifo) {
    CatchUp(now);
    int64_t bytes = dataSize_ > 0 ? std::min<int64_t>(dataSize_, size) : size;
    for (int64_t i = 0; i + 1 < bytes; i += 2) {
      if (int32_t(outputFifo_.size()) >= config_.FifoSamples) break;
      outputFifo_.push_back(int16_t(U16(data + i)));
    }
  } else if (offset == kVavar && size >= 512) {
    ResetAcquisition();
    ApplySettings(data);
    const int64_t sampleBytes = std::min<int64_t>(writeSize_, size - 512);
    for (int64_t i = 0; i + 1 < sampleBytes; i += 2)
      outputFifo_.push_back(int16_t(U16(data + 512 + i)));
    // The unit runs all frames at once; the next FIFO read returns the read frames.
    const uint32_t readFrames = inputFrameSamples_ > 0 ? readSize_ / 2 / uint32_t(inputFrameSamples_) : 0;
    const uint32_t writeFrames =
        outputFrameSamples_ > 0 ? writeSize_ / 2 / uint32_t(outputFrameSamples_) : 0;
    const uint32_t frames = std::max(readFrames, writeFrames);
    if (!entries_.empty() && frames <= uint32_t(config_.FifoSamples)) {
      const int64_t frame = FrameNs();
      for (uint32_t f = 0; f < frames; ++f) RunFrame(now + int64_t(f) * frame, true);
      // The run takes its time, as on the unit: nothing the host does next may reach the
      // lines (and a device on them) before the run's last frame.
      WaitUntil(now + int64_t(frames) * frame);
    }
    vavarInput_.resize(std::min<size_t>(vavarInput_.size(), readSize_ / 2));
    vavarPending_ = true;
    outputFifo_.clear();
  } else if (offset == kControlOutput && size >= 2) {
    const int32_t word = (data[0] << 8) | data[1];
    const int32_t value = word & 0xFFF;
    controlWrites_.Add({(word >> 12) & 1, value, value / 819.2, now});
  } else if (offset == kDelay && size >= 4) {
    WaitTicks(U32(data));
  } else if (offset == kPortE) {
    const int64_t n = std::min<int64_t>(size, kPortESize);
    std::copy(data, data + n, portE_.begin());
  }
  return size;
}

int64_t SimTarvixUnit::HandleRead(int64_t offset, uint8_t* data, int64_t size) {
  const int64_t now = clock_->NowNs();
  if (size <= 0) return 0;
  std::memset(data, 0, size_t(size));
  if (offset == kSignature && size >= 12) {
    PutText(data, badSignature_ ? "ORLV" : "ORLU");
    data[4] = uint8_t(kRecordAddress & 0xFF);
    data[5] = uint8_t(kRecordAddress >> 8);
    data[6] = 0x00;
    data[7] = 0x02;  // 512
    data[8] = uint8_t(config_.TimerUnitUs);
    data[9] = uint8_t(config_.TimerUnitUs >> 8);
    data[10] = config_.Firmware;
    data[11] = config_.Logic;
  } else if (offset == kEepromWindow) {
    if (eepromFaultAddress_ >= 0 && eepromAddress_ == eepromFaultAddress_ && eepromFaultFails_)
      return -1;
    for (int64_t i = 0; i < std::min<int64_t>(size, 64); ++i)
      data[i] = eeprom_[size_t((eepromAddress_ + i) & 0xFFFF)];
    if (eepromFaultAddress_ >= 0 && eepromAddress_ == eepromFaultAddress_) data[0] ^= 0x01;
  } else if (offset == kContinuous && size >= 10) {
    CatchUp(now);
    for (int i = 0; i < 8; ++i) data[i] = uint8_t(framesRun_ >> (8 * i));
    data[8] = uint8_t((underflow_ ? 1 : 0) | (overflow_ ? 2 : 0) |
                      (running_ || waitingTrigger_ || waitingMaster_ ? 4 : 0) |
                      (triggered_ ? 8 : 0) | (syncTriggered_ ? 16 : 0));
    if (lines_) clipping_ |= uint8_t(lines_->TakeClipping(now) & 0x0F);
    data[9] = uint8_t((clipping_ | forcedClipping_) & 0x0F);
  } else if (offset == kFifo) {
    if (vavarPending_) {
      const size_t n = std::min<size_t>(vavarInput_.size(), size_t(size / 2));
      for (size_t i = 0; i < n; ++i) {
        data[2 * i] = uint8_t(vavarInput_[i]);
        data[2 * i + 1] = uint8_t(uint16_t(vavarInput_[i]) >> 8);
      }
      vavarPending_ = false;
      vavarInput_.clear();
    } else {
      CatchUp(now);
      const int64_t wanted = dataSize_ > 0 ? std::min<int64_t>(dataSize_, size) : size;
      int64_t i = 0;
      for (; i + 1 < wanted && !inputFifo_.empty(); i += 2) {
        const uint16_t v = uint16_t(inputFifo_.front());
        inputFifo_.pop_front();
        data[i] = uint8_t(v);
        data[i + 1] = uint8_t(v >> 8);
      }
    }
  } else if (offset == kPortE) {
    std::copy(portE_.begin(), portE_.begin() + std::min<int64_t>(size, kPortESize), data);
  }
  return size;
}

// ---- faults and inspection ---------------------------------------------------------------

void SimTarvixUnit::SetRefuseOpen(bool on) { std::lock_guard<std::mutex> g(m_); refuseOpen_ = on; }
void SimTarvixUnit::SetBadSignature(bool on) { std::lock_guard<std::mutex> g(m_); badSignature_ = on; }
void SimTarvixUnit::SetEepromReadFault(int32_t address, bool fail) {
  std::lock_guard<std::mutex> g(m_);
  eepromFaultAddress_ = address;
  eepromFaultFails_ = fail;
}

void SimTarvixUnit::SetFailReads(bool on) { std::lock_guard<std::mutex> g(m_); failReads_ = on; }
void SimTarvixUnit::SetFailWrites(bool on) { std::lock_guard<std::mutex> g(m_); failWrites_ = on; }
void SimTarvixUnit::SetShortTransfers(bool on) { std::lock_guard<std::mutex> g(m_); shortTransfers_ = on; }
void SimTarvixUnit::SetClipping(uint8_t bits) { std::lock_guard<std::mutex> g(m_); forcedClipping_ = bits; }

void SimTarvixUnit::SetStalled(bool on) {
  std::lock_guard<std::mutex> g(m_);
  CatchUp(clock_->NowNs());
  if (!on && stalled_ && running_) {
    // Resume from now: the frames missed while stalled are lost, not run at once.
    startNs_ = clock_->NowNs() - int64_t(framesRun_) * FrameNs();
  }
  stalled_ = on;
}

void SimTarvixUnit::ForceOverflow() { std::lock_guard<std::mutex> g(m_); overflow_ = true; }
void SimTarvixUnit::ForceUnderflow() { std::lock_guard<std::mutex> g(m_); underflow_ = true; }

void SimTarvixUnit::FireExternalTrigger() {
  std::lock_guard<std::mutex> g(m_);
  if (!waitingTrigger_) return;
  waitingTrigger_ = false;
  triggered_ = true;
  running_ = true;
  startNs_ = clock_->NowNs();
  masterStartNs_ = startNs_;
}

std::vector<SimControlWrite> SimTarvixUnit::ControlWrites() {
  std::lock_guard<std::mutex> g(m_);
  return controlWrites_.InOrder();
}

std::vector<SimTransfer> SimTarvixUnit::Transfers() {
  std::lock_guard<std::mutex> g(m_);
  return transfers_.InOrder();
}

uint64_t SimTarvixUnit::TransfersServed() {
  std::lock_guard<std::mutex> g(m_);
  return transfers_.Added();
}

std::vector<uint8_t> SimTarvixUnit::LastWrite(int64_t address) {
  std::lock_guard<std::mutex> g(m_);
  for (const auto& p : lastWrites_)
    if (p.first == address) return p.second;
  return {};
}

std::vector<uint8_t> SimTarvixUnit::PortE() {
  std::lock_guard<std::mutex> g(m_);
  return portE_;
}

std::vector<uint8_t> SimTarvixUnit::Eeprom() {
  std::lock_guard<std::mutex> g(m_);
  return eeprom_;
}

std::string SimTarvixUnit::RecordUnitSerial() {
  std::lock_guard<std::mutex> g(m_);
  // A string descriptor: its length in bytes, type 3, then 16-bit characters.
  const uint8_t* r = eeprom_.data() + kRecordAddress;
  const size_t characters = r[0] >= 2 ? size_t(r[0] / 2 - 1) : 0;
  std::string serial;
  for (size_t k = 0; k < characters && k < 15; ++k) serial.push_back(char(r[2 + 2 * k]));
  return serial;
}

void SimTarvixUnit::SetEeprom(int32_t address, const uint8_t* data, int32_t n) {
  std::lock_guard<std::mutex> g(m_);
  for (int32_t i = 0; i < n; ++i) eeprom_[size_t((address + i) & 0xFFFF)] = data[i];
}

uint64_t SimTarvixUnit::FramesRun() {
  std::lock_guard<std::mutex> g(m_);
  CatchUp(clock_->NowNs());
  return framesRun_;
}

bool SimTarvixUnit::Running() {
  std::lock_guard<std::mutex> g(m_);
  CatchUp(clock_->NowNs());
  return running_;
}

int32_t SimTarvixUnit::InputFifoSamples() {
  std::lock_guard<std::mutex> g(m_);
  CatchUp(clock_->NowNs());
  return int32_t(inputFifo_.size());
}

int32_t SimTarvixUnit::OutputFifoSamples() {
  std::lock_guard<std::mutex> g(m_);
  CatchUp(clock_->NowNs());
  return int32_t(outputFifo_.size());
}

int16_t SimTarvixUnit::AnalogOutput(int32_t channel) {
  std::lock_guard<std::mutex> g(m_);
  CatchUp(clock_->NowNs());
  return channel >= 0 && channel < 5 ? dac_[channel] : 0;
}

bool IsSimTarvixUnit(const std::string& unitSerial) {
  if (unitSerial.empty()) return false;
  std::lock_guard<std::mutex> serving(ServingMutex());
  for (SimTarvixUnit* unit : Serving())
    if (unit->RecordUnitSerial() == unitSerial) return true;
  return false;
}

}  // namespace qm::platform
