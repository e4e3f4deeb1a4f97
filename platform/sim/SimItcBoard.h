#pragma once
// A simulated ITC-16 or ITC-18: sequence RAM, sampling clock, input and output FIFOs, the
// input pipeline's leading samples, range codes, clipping, digital words and the external
// trigger. The DA outputs drive the AD inputs through a model cell per DA channel or
// straight. Time comes from the clock the board is given; the board catches up with it
// lazily whenever it is asked anything, one conversion per sequence slot and sampling
// interval, so a manual clock makes every count exact.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ModelCell.h"
#include "SimDigitalDevice.h"
#include "SimClock.h"
#include "SimRunTiming.h"

namespace qm::platform {

enum class SimItcKind : int32_t { Itc16 = 0, Itc18 = 1, Itc1600 = 2 };

// How the simulated boards of one kind behave; applies to every device number of the kind.
struct SimItcConfig {
  bool Present = true;        // false: opening fails as with no board attached
  int32_t FifoSamples = 0;    // 0: the kind's own size (16383, 262144, 1048576)
  bool ModelCellOn = true;    // false: DA channels loop straight to the AD inputs
  ModelCellParams Cell;
  uint64_t Seed = 1;          // noise seed
  int32_t VersionMajor = 19;
  int32_t VersionMinor = 3;
  int32_t Racks = 1;          // ITC-1600 / Mendrel: 1 or 2
  int32_t MasterSerial = (840 << 16) | 1;  // upper half 840: a Mendrel rack
  int32_t SlaveSerial = -1;                // -1: no second rack
  // What hangs on the digital lines besides the loopback; shared by the boards opened with
  // this configuration. nullptr: nothing.
  std::shared_ptr<SimLineDevice> Lines;
};

// One decoded sequence slot: the DA target updated and the AD source converted.
enum class SimDacTarget : uint8_t { Analog, Amplifier, Digital, None };
enum class SimAdcSource : uint8_t { Analog, Digital };
struct SimSlot {
  SimDacTarget Dac = SimDacTarget::None;
  int8_t DacChannel = 0;
  SimAdcSource Adc = SimAdcSource::Analog;
  int8_t AdcChannel = 0;
  bool Last = false;  // the sequence wraps after this slot
};

// Decoders of the two boards' sequence words; false for a word the board cannot run.
bool DecodeItc16Word(int32_t word, SimSlot& slot);
bool DecodeItc18Word(int32_t word, SimSlot& slot);
// Leading junk samples after a start with `slots` sequence positions.
int32_t PipelineSamples(SimItcKind kind, int32_t slots);

inline constexpr int32_t kSimMaxSequence = 256;
inline constexpr int32_t kSimAnalogDacs = 4;
inline constexpr int32_t kSimAnalogAdcs = 8;

// Port numbers handed to a port listener.
inline constexpr int32_t kSimDigitalPort = 0;
inline constexpr int32_t kSimAmplifierPort = 1;
// Told every word written to a digital or amplifier port (an amplifier simulator listens).
using SimPortListener = void (*)(void* context, int32_t port, uint16_t word);

// A FIFO of samples: a ring of `Capacity` samples whose memory grows with what it has held,
// so that a deep FIFO costs no more memory than its fullest moment. Pages of a megabyte-deep
// ring that were cleared (or only touched) at each start cost more than a long recording's
// reading. The ring also wraps within little more than it holds: a stream that keeps the
// FIFO at a steady level then writes each sample where one was read shortly before, into
// memory still in the cache, not where one was read a whole deep buffer ago.
class SampleRing {
 public:
  void Reset(int32_t capacity) {
    capacity_ = capacity > 0 ? capacity : 1;
    Clear();
  }
  // Empty: the next sample starts a ring sized anew for what comes, in the memory it had.
  void Clear() { head_ = size_ = room_ = 0; }
  int32_t Size() const { return size_; }
  int32_t Capacity() const { return capacity_; }
  int32_t Free() const { return capacity_ - size_; }
  void Push(int16_t v) {
    if (size_ == room_) Grow(size_ + 1);
    int32_t i = head_ + size_;
    if (i >= room_) i -= room_;
    buf_[static_cast<size_t>(i)] = v;
    ++size_;
  }
  int16_t Pop() {
    const int16_t v = buf_[static_cast<size_t>(head_)];
    if (++head_ == room_) head_ = 0;
    --size_;
    return v;
  }
  void DropNewest(int32_t n) { size_ -= n < size_ ? n : size_; }
  void PushMany(const int16_t* src, int32_t n);
  // n copies of one word, as from an output that holds its level.
  void PushRepeated(int16_t v, int32_t n);
  void PopMany(int16_t* dst, int32_t n);
  // The i-th oldest sample, left in place.
  int16_t Peek(int32_t i) const { return buf_[static_cast<size_t>(Index(i))]; }
  // Appends the oldest n samples to `to`, leaving them here: ring to ring, no staging copy.
  void CopyOldestTo(SampleRing& to, int32_t n) const { CopyTo(to, 0, n); }
  // The same for the n samples from the i-th oldest on.
  void CopyTo(SampleRing& to, int32_t i, int32_t n) const;
  // Copies the n samples from the i-th oldest on to `dst`, leaving them here.
  void CopyOut(int32_t i, int16_t* dst, int32_t n) const;
  // Asks the cache for the n samples held from the i-th oldest on: a deep FIFO's oldest
  // samples were written long before and are no longer in it when a stream comes to read them.
  void Prefetch(int32_t i, int32_t n) const {
    if (n > size_ - i) n = size_ - i;
    for (int32_t k = 0; k < n; k += 32) __builtin_prefetch(&buf_[static_cast<size_t>(Index(i + k))]);
    if (n > 0) __builtin_prefetch(&buf_[static_cast<size_t>(Index(i + n - 1))]);
  }
  void DropOldest(int32_t n) {
    if (n > size_) n = size_;
    head_ += n;
    if (head_ >= room_) head_ -= room_;
    size_ -= n;
  }
  // Appends n samples that `fill` writes in place, handed the free runs they take in order
  // (each as its first place and length): no staging copy. Defined where it is used.
  template <class Fill> void Append(int32_t n, Fill&& fill);

 private:
  int32_t Index(int32_t i) const {
    const int32_t k = head_ + i;
    return k >= room_ ? k - room_ : k;
  }
  void Grow(int32_t needed);
  std::vector<int16_t> buf_;  // the memory; the ring uses its first room_ samples
  int32_t room_ = 0;
  int32_t capacity_ = 1;
  int32_t head_ = 0;
  int32_t size_ = 0;
};

class SimItcBoard {
 public:
  SimItcBoard(SimItcKind kind, const SimItcConfig& config, SimClock* clock);
  SimItcBoard(const SimItcBoard&) = delete;
  SimItcBoard& operator=(const SimItcBoard&) = delete;

  // What the library asks of the board. Each returns a library status (0 success).
  int32_t Initialize(int32_t logicArrayMode);
  int32_t FifoSize() const { return fifoSize_; }
  int32_t InitializeAcquisition();
  int32_t SetSequence(int32_t count, const int32_t* words);
  int32_t SetSamplingInterval(int32_t ticks);
  int32_t Start(bool externalTrigger, bool outputEnable, bool flag3, bool flag4);
  int32_t Stop();
  int32_t WriteFifo(int32_t count, const int16_t* samples);
  int32_t ReadFifo(int32_t count, int16_t* samples);
  int32_t ReadAvailable(int32_t& count);
  int32_t GetOverflow(int32_t& flag);
  // The output FIFO ran empty while the run had outputs to update; set until the next
  // acquisition is initialised.
  int32_t GetUnderflow(int32_t& flag);
  int32_t GetClipping(int32_t& flag);  // clears the flag
  int32_t SetRanges(const int32_t* codes);
  int32_t SetDacShift(const int32_t* shifts);
  int32_t SetExternalTriggerMode(int32_t mode, int32_t polarity);

  // The far side: what a test, the demo or another simulator does to the board.
  void FireExternalTrigger();
  void InjectOverflow();
  void InjectUnderflow();
  void InjectClipping();
  void SetStalled(bool stalled);  // a board that stops delivering data
  void SetPortListener(SimPortListener listener, void* context);
  void SetLineDevice(std::shared_ptr<SimLineDevice> device);

  SimItcKind Kind() const { return kind_; }
  bool Running();
  bool WaitingForTrigger();
  bool OutputUnderflow();
  int32_t PipelineLength();
  int32_t OutputFifoCount();
  int32_t SamplingTicks();
  int64_t Conversions();  // slots converted since the start
  int16_t DacValue(int32_t channel);
  uint16_t DigitalOutWord();
  uint16_t AmplifierWord();
  int32_t RangeCode(int32_t adc);
  int32_t LogicArrayMode();
  std::vector<SimSlot> Sequence();
  std::vector<int32_t> SequenceWords();  // the words as loaded, every position
  std::vector<int32_t> DacShifts();
  double TickSeconds() const { return tickNs_ * 1e-9; }
  const SimItcConfig& Config() const { return config_; }

 private:
  void CatchUp(int64_t now);
  void PlanLoopback();
  int64_t LoopbackFrames(int64_t target);
  void PatternedInPlace(int64_t frames, uint64_t keep, uint64_t fill);
  int64_t HoldNs(int32_t channel, int16_t v) const;
  void ApplyDac(const SimSlot& s, int16_t v, int64_t t);
  int16_t Measure(const SimSlot& s, int64_t t);
  void StopRun(int64_t now);

  std::mutex mutex_;
  const SimItcKind kind_;
  const SimItcConfig config_;
  SimClock* clock_;
  const double tickNs_;
  int32_t fifoSize_;
  bool initialized_ = false;
  int32_t lcaMode_ = 0;
  std::vector<SimSlot> seq_;
  std::vector<int32_t> words_;
  int32_t seqLength_ = 0;  // slots run before the sequence wraps
  int32_t ticks_ = 0;
  int64_t periodNs_ = 0;

  SimRunTiming run_;
  bool outputEnabled_ = false;
  bool hasDacSlots_ = false;
  // The sequence as whole frames moved in bulk (see LoopbackFrames): every slot analog, the
  // index among the DAC slots of each slot's own DAC update (-1 none), and for each slot's
  // input the DAC slot whose word it reads, in this frame (offset 0) or the one before (-1);
  // -1 when nothing in the sequence updates the input's DAC.
  bool analogSlots_ = false;
  int32_t dacSlots_ = 0;
  struct LoopbackSource {
    int32_t dacSlot = -1;
    int32_t frameOffset = 0;
  };
  std::vector<LoopbackSource> loopSource_;
  int32_t lastDacSlot_[kSimAnalogDacs] = {};  // the DAC slot updating each DAC last in a frame
  std::vector<int16_t> loopWords_, loopCodes_;
  int64_t done_ = 0;
  int32_t slot_ = 0;
  int32_t pipeline_ = 0;
  int32_t hidden_ = 0;  // newest samples still inside the pipeline

  SampleRing in_, out_;
  bool overflow_ = false;
  bool underflow_ = false;
  bool clipped_ = false;

  int16_t dac_[kSimAnalogDacs] = {};
  uint16_t digitalOut_ = 0;
  uint16_t ampWord_ = 0;
  int32_t ranges_[kSimAnalogAdcs] = {};
  double factor_[kSimAnalogAdcs];
  // The code an input wired straight to its DAC reads for the DAC word last seen: the same
  // word gives the same code, so it is worked out once per change.
  struct StraightInput {
    bool valid = false;
    int16_t dac = 0;
    double factor = 0;
    int16_t code = 0;
    bool clips = false;
  };
  StraightInput straight_[kSimAnalogAdcs];
  bool analogLines_ = false;  // the line device takes analog outputs or gives analog inputs
  std::vector<int32_t> dacShifts_;
  int32_t triggerMode_ = 0, triggerPolarity_ = 0;
  ModelCell cells_[kSimAnalogDacs];
  SimNoise noise_;
  double noiseVolts_ = 0;
  SimPortListener listener_ = nullptr;
  void* listenerContext_ = nullptr;
  std::shared_ptr<SimLineDevice> lines_;
};

}  // namespace qm::platform
