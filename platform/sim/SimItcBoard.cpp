#include "SimItcBoard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ItcLibrary.h"

namespace qm::platform {

namespace {
constexpr double kUnitsPerVolt = 3200.0;
constexpr int64_t kMinIntervalNs = 5000;  // the converters' fastest slot

int32_t DefaultFifo(SimItcKind kind) {
  switch (kind) {
    case SimItcKind::Itc16: return 16383;
    case SimItcKind::Itc18: return 262144;
    default: return 1048576;
  }
}

double RangeFactor(int32_t code) {
  switch (code) {
    case 1: return 2.0;
    case 2: return 5.0;
    case 3: return 10.0;
    default: return 1.0;
  }
}
}  // namespace

// ITC-16: bit 0x20 digital input, else ADC 7 - (w & 7); bit 0x40 digital output, else
// DAC 3 - ((w >> 3) & 3).
bool DecodeItc16Word(int32_t word, SimSlot& slot) {
  if (word < 0 || (word & ~0x7F) != 0) return false;
  slot = SimSlot{};
  if (word & 0x20) {
    if (word & 0x07) return false;
    slot.Adc = SimAdcSource::Digital;
  } else {
    slot.Adc = SimAdcSource::Analog;
    slot.AdcChannel = static_cast<int8_t>(7 - (word & 7));
  }
  if (word & 0x40) {
    if (word & 0x18) return false;
    slot.Dac = SimDacTarget::Digital;
  } else {
    slot.Dac = SimDacTarget::Analog;
    slot.DacChannel = static_cast<int8_t>(3 - ((word >> 3) & 3));
  }
  return true;
}

// ITC-18: ADC field (w >> 7) & 15 (0-7 analog, 8 digital input); DAC field (w >> 11) & 7
// (0-3 analog, 4 amplifier port, 5 digital word, 7 none); 0x4000 / 0x8000 mark the last slot.
bool DecodeItc18Word(int32_t word, SimSlot& slot) {
  if (word < 0 || (word & ~0xFF80) != 0) return false;
  slot = SimSlot{};
  const int adc = (word >> 7) & 15;
  if (adc == 8) {
    slot.Adc = SimAdcSource::Digital;
  } else if (adc < 8) {
    slot.Adc = SimAdcSource::Analog;
    slot.AdcChannel = static_cast<int8_t>(adc);
  } else {
    return false;
  }
  const int dac = (word >> 11) & 7;
  if (dac < 4) {
    slot.Dac = SimDacTarget::Analog;
    slot.DacChannel = static_cast<int8_t>(dac);
  } else if (dac == 4) {
    slot.Dac = SimDacTarget::Amplifier;
  } else if (dac == 5) {
    slot.Dac = SimDacTarget::Digital;
  } else if (dac == 7) {
    slot.Dac = SimDacTarget::None;
  } else {
    return false;
  }
  slot.Last = (word & 0xC000) != 0;
  return true;
}

int32_t PipelineSamples(SimItcKind kind, int32_t slots) {
  switch (kind) {
    case SimItcKind::Itc16: return 5;
    case SimItcKind::Itc18: return slots > 1 ? 2 * slots + 3 : 5;
    default: return 0;
  }
}

void SampleRing::Grow(int32_t needed) {
  // An eighth more than needed (at least 1024 samples) keeps the copies few while the level
  // rises, and the ring little larger than the level it settles at.
  const int64_t wanted = int64_t(needed) + std::max(needed / 8, 1024);
  const int32_t room =
      static_cast<int32_t>(std::min<int64_t>(wanted, std::max(needed, capacity_)));
  if (size_ == 0) {
    if (static_cast<size_t>(room) > buf_.size()) buf_ = std::vector<int16_t>(static_cast<size_t>(room));
    head_ = 0;
    room_ = room;
    return;
  }
  if (static_cast<size_t>(room) <= buf_.size()) {
    // The larger ring fits the memory it has: samples that wrap around the old end move to
    // the new end, the rest stay.
    if (head_ + size_ > room_) {
      const int32_t older = room_ - head_;
      std::memmove(&buf_[static_cast<size_t>(room - older)], &buf_[static_cast<size_t>(head_)],
                   static_cast<size_t>(older) * 2);
      head_ = room - older;
    }
    room_ = room;
    return;
  }
  // The samples are laid out from the start again.
  std::vector<int16_t> grown(static_cast<size_t>(room));
  const int32_t n = size_;
  PopMany(grown.data(), n);
  buf_ = std::move(grown);
  head_ = 0;
  size_ = n;
  room_ = room;
}

// Makes room for n more samples and hands `fill` the free runs they take, in order, each as
// its first place and length; the ring counts them as it goes.
template <class Fill> void SampleRing::Append(int32_t n, Fill&& fill) {
  if (n <= 0) return;
  if (size_ + n > room_) Grow(size_ + n);
  while (n > 0) {
    int32_t i = head_ + size_;
    if (i >= room_) i -= room_;
    const int32_t chunk = std::min(n, room_ - i);
    fill(&buf_[static_cast<size_t>(i)], chunk);
    size_ += chunk;
    n -= chunk;
  }
}

void SampleRing::PushMany(const int16_t* src, int32_t n) {
  Append(n, [&](int16_t* p, int32_t chunk) {
    std::memcpy(p, src, static_cast<size_t>(chunk) * 2);
    src += chunk;
  });
}

void SampleRing::PushRepeated(int16_t v, int32_t n) {
  // Whole blocks of 32 words at a time, which the compiler stores a vector at a time.
  int16_t block[32];
  std::fill_n(block, 32, v);
  Append(n, [&](int16_t* p, int32_t chunk) {
    int32_t j = 0;
    for (; chunk - j >= 32; j += 32) std::memcpy(p + j, block, sizeof block);
    for (; j < chunk; ++j) p[j] = v;
  });
}

void SampleRing::PopMany(int16_t* dst, int32_t n) {
  while (n > 0) {
    const int32_t chunk = std::min(n, room_ - head_);
    std::memcpy(dst, &buf_[static_cast<size_t>(head_)], static_cast<size_t>(chunk) * 2);
    head_ += chunk;
    if (head_ == room_) head_ = 0;
    size_ -= chunk;
    dst += chunk;
    n -= chunk;
  }
}

void SampleRing::CopyOut(int32_t i, int16_t* dst, int32_t n) const {
  int32_t from = n > 0 ? Index(i) : 0;
  while (n > 0) {
    const int32_t run = std::min(n, room_ - from);
    std::memcpy(dst, &buf_[static_cast<size_t>(from)], static_cast<size_t>(run) * 2);
    from += run;
    if (from == room_) from = 0;
    dst += run;
    n -= run;
  }
}

void SampleRing::CopyTo(SampleRing& to, int32_t i, int32_t n) const {
  to.Append(n, [&](int16_t* p, int32_t chunk) {
    CopyOut(i, p, chunk);
    i += chunk;
  });
}

SimItcBoard::SimItcBoard(SimItcKind kind, const SimItcConfig& config, SimClock* clock)
    : kind_(kind),
      config_(config),
      clock_(clock ? clock : &DefaultSimClock()),
      tickNs_(kind == SimItcKind::Itc18 ? 1250.0 : 1000.0),
      fifoSize_(config.FifoSamples > 0 ? config.FifoSamples : DefaultFifo(kind)),
      noise_(config.Seed),
      lines_(config.Lines) {
  analogLines_ = lines_ && lines_->UsesAnalogLines();
  for (auto& f : factor_) f = 1.0;
  for (auto& c : cells_) {
    c.Configure(config_.Cell);
    c.Reset(0);
  }
  noiseVolts_ = config_.Cell.NoiseAmps * config_.Cell.CurrentGain;
  // The output FIFO holds one sample more than the input: the end sample of a full FIFO.
  in_.Reset(fifoSize_ + 2 * kSimMaxSequence + 8);
  out_.Reset(fifoSize_ + 1);
}

int32_t SimItcBoard::Initialize(int32_t logicArrayMode) {
  if (logicArrayMode < 0 || logicArrayMode > 2) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  const int64_t now = clock_->NowNs();
  StopRun(now);
  in_.Clear();
  out_.Clear();
  hidden_ = 0;
  overflow_ = underflow_ = clipped_ = false;
  seq_.clear();
  words_.clear();
  seqLength_ = 0;
  ticks_ = 0;
  periodNs_ = 0;
  std::fill(std::begin(dac_), std::end(dac_), int16_t{0});
  digitalOut_ = ampWord_ = 0;
  for (auto& c : cells_) c.Reset(now);
  lcaMode_ = logicArrayMode;
  dacShifts_.clear();
  initialized_ = true;
  return kItcOk;
}

void SimItcBoard::StopRun(int64_t now) {
  if (run_.Running && !run_.Waiting) CatchUp(now);
  run_.Running = run_.Waiting = false;
}

int32_t SimItcBoard::InitializeAcquisition() {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  StopRun(clock_->NowNs());
  in_.Clear();
  out_.Clear();
  hidden_ = 0;
  overflow_ = underflow_ = false;
  return kItcOk;
}

int32_t SimItcBoard::SetSequence(int32_t count, const int32_t* words) {
  if (count < 1 || count > kSimMaxSequence || !words) return kItcBadArgument;
  std::vector<SimSlot> slots(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const bool ok = kind_ == SimItcKind::Itc16 ? DecodeItc16Word(words[i], slots[size_t(i)])
                                               : DecodeItc18Word(words[i], slots[size_t(i)]);
    if (!ok) return kItcBadSequence;
  }
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  if (run_.Running) return kItcBusy;
  seq_ = std::move(slots);
  words_.assign(words, words + count);
  seqLength_ = count;
  if (kind_ == SimItcKind::Itc18) {  // the sequencer wraps at the first marked slot
    for (int32_t i = 0; i < count; ++i) {
      if (seq_[size_t(i)].Last) {
        seqLength_ = i + 1;
        break;
      }
    }
  }
  hasDacSlots_ = false;
  for (int32_t i = 0; i < seqLength_; ++i)
    if (seq_[size_t(i)].Dac != SimDacTarget::None) hasDacSlots_ = true;
  PlanLoopback();
  return kItcOk;
}

int32_t SimItcBoard::SetSamplingInterval(int32_t ticks) {
  if (ticks < 1 || static_cast<double>(ticks) * tickNs_ < kMinIntervalNs - 0.5) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  if (run_.Running) return kItcBusy;
  ticks_ = ticks;
  periodNs_ = static_cast<int64_t>(std::llround(ticks * tickNs_));
  return kItcOk;
}

int32_t SimItcBoard::Start(bool externalTrigger, bool outputEnable, bool, bool) {
  std::lock_guard lock(mutex_);
  if (!initialized_ || seqLength_ < 1 || periodNs_ <= 0) return kItcNotInitialized;
  if (run_.Running) return kItcBusy;
  const int64_t now = clock_->NowNs();
  pipeline_ = PipelineSamples(kind_, seqLength_);
  // What an earlier run left inside the pipeline never comes out; the new run first
  // delivers the pipeline's leading samples, which the converters held before its first slot.
  in_.DropNewest(hidden_);
  for (int32_t i = 0; i < pipeline_; ++i) in_.Push(0);
  hidden_ = pipeline_;
  outputEnabled_ = outputEnable;
  run_.Running = true;
  run_.Waiting = externalTrigger;
  run_.Stalled = false;
  run_.T0 = now;
  done_ = 0;
  slot_ = 0;
  return kItcOk;
}

int32_t SimItcBoard::Stop() {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  StopRun(clock_->NowNs());
  return kItcOk;
}

// How long the word v, which the present slot writes to DAC `channel`, stays on the output:
// until a later slot writes that DAC another word, and at most a frame, the DAC's sample
// interval. A DAC that sits in several slots of the sequence is written in each of them; where
// the words are equal its level does not move, so they are one sample held for the whole
// frame. Words not yet in the output FIFO count as another word.
int64_t SimItcBoard::HoldNs(int32_t channel, int16_t v) const {
  int32_t steps = 1;
  int32_t word = 0;  // the output FIFO's word for the slot at `steps`
  for (; steps < seqLength_; ++steps) {
    const SimSlot& s = seq_[size_t((slot_ + steps) % seqLength_)];
    if (s.Dac == SimDacTarget::None) continue;
    if (s.Dac == SimDacTarget::Analog && s.DacChannel == channel &&
        (word >= out_.Size() || out_.Peek(word) != v))
      break;
    ++word;
  }
  return periodNs_ * steps;
}

void SimItcBoard::ApplyDac(const SimSlot& s, int16_t v, int64_t t) {
  switch (s.Dac) {
    case SimDacTarget::Analog: {
      const bool unchanged = dac_[s.DacChannel] == v;
      dac_[s.DacChannel] = v;
      ModelCell& cell = cells_[s.DacChannel];
      // The same word again within the hold worked out when it came leaves the cell alone.
      if (config_.ModelCellOn && !(unchanged && cell.WithinHold(t)))
        cell.SetCommand(v / kUnitsPerVolt, t, HoldNs(s.DacChannel, v));
      if (analogLines_) lines_->AnalogOutput(s.DacChannel, v / kUnitsPerVolt, t);
      break;
    }
    case SimDacTarget::Digital:
      digitalOut_ = static_cast<uint16_t>(v);
      if (lines_) lines_->Output(kSimDigitalPort, digitalOut_, t);
      if (listener_) listener_(listenerContext_, kSimDigitalPort, digitalOut_);
      break;
    case SimDacTarget::Amplifier:
      ampWord_ = static_cast<uint16_t>(v);
      if (lines_) lines_->Output(kSimAmplifierPort, ampWord_, t);
      if (listener_) listener_(listenerContext_, kSimAmplifierPort, ampWord_);
      break;
    case SimDacTarget::None: break;
  }
}

namespace {
// An input's code for a voltage at its range factor; clips tells whether it was held to the
// code range.
int16_t VoltsToCode(double volts, double factor, bool& clips) {
  const double x = volts * kUnitsPerVolt * factor;
  clips = x >= 32767.5 || x < -32768.5;
  if (x >= 32767.5) return 32767;
  if (x < -32768.5) return -32768;
  return static_cast<int16_t>(std::lround(x));
}
}  // namespace

int16_t SimItcBoard::Measure(const SimSlot& s, int64_t t) {
  if (s.Adc == SimAdcSource::Digital)
    return static_cast<int16_t>(lines_ ? lines_->Input(kSimDigitalPort, digitalOut_, t) : digitalOut_);
  const int a = s.AdcChannel;
  const int src = a % kSimAnalogDacs;
  double volts = 0;
  auto code = [&](bool& clips) { return VoltsToCode(volts, factor_[a], clips); };
  bool clips = false;
  int16_t result;
  if (analogLines_ && lines_->AnalogInput(a, t, volts)) {
    result = code(clips);
  } else if (!config_.ModelCellOn) {
    StraightInput& c = straight_[a];
    if (!c.valid || c.dac != dac_[src] || c.factor != factor_[a]) {
      volts = SimInputVolts(false, dac_[src] / kUnitsPerVolt, cells_[src], a < kSimAnalogDacs,
                            noiseVolts_, noise_, t, 0);
      c.valid = true;
      c.dac = dac_[src];
      c.factor = factor_[a];
      c.code = code(c.clips);
    }
    result = c.code;
    clips = c.clips;
  } else {
    // An input whose DA value is not being played (outputs off, or run dry) reads the current
    // over its own sample, a frame.
    volts = SimInputVolts(true, dac_[src] / kUnitsPerVolt, cells_[src], a < kSimAnalogDacs,
                          noiseVolts_, noise_, t, periodNs_ * seqLength_);
    result = code(clips);
  }
  if (clips) clipped_ = true;
  return result;
}

void SimItcBoard::CatchUp(int64_t now) {
  if (!run_.Running || run_.Waiting || run_.Stalled || periodNs_ <= 0) return;
  const int64_t target = (now - run_.T0) / periodNs_;
  const bool consumes = outputEnabled_ && hasDacSlots_;
  // Inputs wired straight to their DACs read the code kept for the DAC word when it is unchanged.
  const bool straight = !config_.ModelCellOn && !analogLines_;
  const SimSlot* seq = seq_.data();
  while (done_ < target) {
    if (slot_ == 0) {
      const int64_t frames = LoopbackFrames(target);
      if (frames > 0) {
        done_ += frames;
        continue;
      }
    }
    const int32_t visible = in_.Size() - hidden_;
    if (visible >= fifoSize_ && (!consumes || out_.Size() == 0)) {
      // Nothing more can change but the flags: skip the rest of the interval at once.
      overflow_ = true;
      if (consumes) underflow_ = true;
      done_ = target;
      slot_ = static_cast<int32_t>(done_ % seqLength_);
      return;
    }
    const SimSlot& s = seq[slot_];
    const int64_t t = run_.T0 + done_ * periodNs_;
    if (outputEnabled_ && s.Dac != SimDacTarget::None) {
      if (out_.Size() > 0) {
        ApplyDac(s, out_.Pop(), t);
      } else {
        underflow_ = true;  // the outputs hold their last value
      }
    }
    if (visible < fifoSize_) {
      const StraightInput* c =
          straight && s.Adc == SimAdcSource::Analog ? &straight_[s.AdcChannel] : nullptr;
      if (c && c->valid && c->dac == dac_[s.AdcChannel % kSimAnalogDacs] &&
          c->factor == factor_[s.AdcChannel]) {
        if (c->clips) clipped_ = true;
        in_.Push(c->code);
      } else {
        in_.Push(Measure(s, t));
      }
    } else {
      overflow_ = true;
    }
    ++done_;
    if (++slot_ == seqLength_) slot_ = 0;
  }
}

void SimItcBoard::PlanLoopback() {
  const int32_t n = seqLength_;
  analogSlots_ = true;
  dacSlots_ = 0;
  std::fill(std::begin(lastDacSlot_), std::end(lastDacSlot_), -1);
  std::vector<int32_t> dacSlotAt(size_t(n), -1);
  for (int32_t i = 0; i < n; ++i) {
    const SimSlot& s = seq_[size_t(i)];
    if (s.Adc != SimAdcSource::Analog ||
        (s.Dac != SimDacTarget::Analog && s.Dac != SimDacTarget::None))
      analogSlots_ = false;
    if (s.Dac == SimDacTarget::Analog) {
      dacSlotAt[size_t(i)] = dacSlots_;
      lastDacSlot_[s.DacChannel] = dacSlots_++;
    }
  }
  loopSource_.assign(size_t(n), LoopbackSource{});
  if (!analogSlots_) return;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t src = seq_[size_t(i)].AdcChannel % kSimAnalogDacs;
    LoopbackSource& l = loopSource_[size_t(i)];
    // The DAC is updated before the conversion of the same slot.
    for (int32_t j = i; j >= 0 && l.dacSlot < 0; --j)
      if (dacSlotAt[size_t(j)] >= 0 && seq_[size_t(j)].DacChannel == src) l.dacSlot = dacSlotAt[size_t(j)];
    if (l.dacSlot < 0 && lastDacSlot_[src] >= 0) {
      l.dacSlot = lastDacSlot_[src];
      l.frameOffset = -1;
    }
  }
}

namespace {
// The code an input wired straight to a DAC reads for the DAC's word, as the sample-by-sample
// path works it out (over volts and back); at range factor 1 that is the word itself.
inline int16_t StraightCode(int16_t word, double factor, bool& clipped) {
  if (factor == 1.0) return word;
  bool clips = false;
  const int16_t code = VoltsToCode(word / kUnitsPerVolt, factor, clips);
  clipped = clipped || clips;
  return code;
}

// Lays the held DACs' codes over frames of four words: each word keeps the bits of `keep` and
// takes those of `fill` (with no `from`, the words are the fill alone). `count` is a multiple
// of four; `from` may be `to`. Four frames a step, then one.
void OverlayFrames(const int16_t* from, int16_t* to, int32_t count, uint64_t keep,
                   uint64_t fill) {
  typedef uint64_t Patterns __attribute__((vector_size(32)));
  const Patterns keeps = {keep, keep, keep, keep}, fills = {fill, fill, fill, fill};
  int32_t j = 0;
  if (from) {
    for (; count - j >= 16; j += 16) {
      Patterns w;
      std::memcpy(&w, from + j, sizeof w);
      w = (w & keeps) | fills;
      std::memcpy(to + j, &w, sizeof w);
    }
  } else {
    for (; count - j >= 16; j += 16) std::memcpy(to + j, &fills, sizeof fills);
  }
  for (; j < count; j += 4) {
    uint64_t w = 0;
    if (from) std::memcpy(&w, from + j, 8);
    w = (w & keep) | fill;
    std::memcpy(to + j, &w, 8);
  }
}
}  // namespace

// Whole sequence frames from a frame's start on, moved in bulk when every slot is an analog
// one and neither a model cell nor a line device stands between output and input: an input
// then reads the code of its DAC's word, so a frame's inputs follow from the frame's output
// words and the DACs' words before it, with no clock times and no per-sample calls. Stops
// before the input FIFO would fill and before the output FIFO holds less than a frame; the
// sample-by-sample path takes those (overflow, the last words of a running-dry output).
// The count of conversions done.
int64_t SimItcBoard::LoopbackFrames(int64_t target) {
  if (slot_ != 0 || !analogSlots_ || config_.ModelCellOn || analogLines_) return 0;
  const int32_t n = seqLength_;
  const int64_t room = fifoSize_ - (in_.Size() - hidden_);
  int64_t frames = std::min(target - done_, room) / n;
  const bool consumes = outputEnabled_ && hasDacSlots_;
  // With the output FIFO empty every DAC holds its word and each frame runs it dry again.
  const bool popping = consumes && out_.Size() > 0;
  if (popping) frames = std::min<int64_t>(frames, out_.Size() / dacSlots_);
  if (frames <= 0) return 0;
  if (consumes && !popping) underflow_ = true;
  const int32_t d = popping ? dacSlots_ : 0;
  const int64_t chunk = std::max<int64_t>(1, 8192 / n);
  loopWords_.resize(size_t((chunk + 1) * std::max(d, 1)));
  loopCodes_.resize(size_t(chunk * n));
  bool clipped = false;
  // Frames of 1, 2 or 4 slots in which each input reads either the word its own slot writes
  // (at range factor 1) or a DAC no slot updates: four samples at a time, the words kept where
  // they are read and the held DACs' codes filled in.
  bool patterned = n <= 4 && 4 % n == 0 && (d == 0 || d == n);
  uint64_t keep = 0, fill = 0;
  for (int32_t lane = 0; patterned && lane < 4; ++lane) {
    const int32_t i = lane % n;
    const int32_t a = seq_[size_t(i)].AdcChannel;
    const LoopbackSource& l = loopSource_[size_t(i)];
    if (d > 0 && l.dacSlot == i && l.frameOffset == 0 && factor_[a] == 1.0) {
      keep |= uint64_t(0xFFFF) << (16 * lane);
    } else if (d == 0 || l.dacSlot < 0) {
      const int16_t code = StraightCode(dac_[a % kSimAnalogDacs], factor_[a], clipped);
      fill |= uint64_t(uint16_t(code)) << (16 * lane);
    } else {
      patterned = false;
    }
  }
  if (patterned && d == n) {
    // Each input reads its own slot's word or a held DAC: the words go from the output FIFO
    // straight into the input FIFO, the held codes are laid over them there.
    PatternedInPlace(frames, keep, fill);
    if (clipped) clipped_ = true;
    return frames * n;
  }
  for (int64_t done = 0; done < frames;) {
    const int32_t k = static_cast<int32_t>(std::min(chunk, frames - done));
    int16_t* words = loopWords_.data();
    int16_t* codes = loopCodes_.data();
    if (d > 0) {
      // Row 0: each DAC as it stands before the chunk (read by inputs a frame behind), then
      // the chunk's rows of words, one per DAC slot.
      for (int32_t c = 0; c < kSimAnalogDacs; ++c)
        if (lastDacSlot_[c] >= 0) words[lastDacSlot_[c]] = dac_[c];
      out_.PopMany(words + d, k * d);
    }
    if (patterned) {
      const int16_t* from = words + d;
      const int32_t total = k * n, whole = total / 4 * 4;
      OverlayFrames(d > 0 ? from : nullptr, codes, whole, keep, fill);
      for (int32_t j = whole; j < total; ++j) {
        const int32_t lane = j % 4;
        const uint16_t kept = d > 0 ? uint16_t(from[j]) & uint16_t(keep >> (16 * lane)) : 0;
        codes[j] = static_cast<int16_t>(kept | uint16_t(fill >> (16 * lane)));
      }
    }
    for (int32_t i = 0; i < n && !patterned; ++i) {
      const int32_t a = seq_[size_t(i)].AdcChannel;
      const double factor = factor_[a];
      const LoopbackSource& l = loopSource_[size_t(i)];
      if (d == 0 || l.dacSlot < 0) {
        const int16_t code = StraightCode(dac_[a % kSimAnalogDacs], factor, clipped);
        for (int32_t f = 0; f < k; ++f) codes[size_t(f) * size_t(n) + size_t(i)] = code;
        continue;
      }
      const int16_t* from = words + (1 + l.frameOffset) * d + l.dacSlot;
      if (factor == 1.0) {
        for (int32_t f = 0; f < k; ++f) codes[size_t(f) * size_t(n) + size_t(i)] = from[size_t(f) * size_t(d)];
      } else {
        for (int32_t f = 0; f < k; ++f)
          codes[size_t(f) * size_t(n) + size_t(i)] = StraightCode(from[size_t(f) * size_t(d)], factor, clipped);
      }
    }
    in_.PushMany(codes, k * n);
    if (d > 0)
      for (int32_t c = 0; c < kSimAnalogDacs; ++c)
        if (lastDacSlot_[c] >= 0) dac_[c] = words[size_t(k) * size_t(d) + size_t(lastDacSlot_[c])];
    done += k;
  }
  if (clipped) clipped_ = true;
  return frames * n;
}

void SimItcBoard::PatternedInPlace(int64_t frames, uint64_t keep, uint64_t fill) {
  const int32_t n = seqLength_;
  // The samples of the last frame, read off before their held lanes are overwritten: each
  // DAC then holds the word its last slot wrote.
  int16_t last[4] = {};
  const int64_t total = frames * n;
  int64_t left = total;
  while (left > 0) {
    const int32_t k = static_cast<int32_t>(std::min<int64_t>(left, int64_t(1) << 20));
    in_.Append(k, [&](int16_t* p, int32_t run) {
      out_.PopMany(p, run);
      const int64_t start = total - left;  // sample index of p[0] in the whole transfer
      for (int64_t i = std::max(start, total - n); i < start + run; ++i)
        last[i - (total - n)] = p[i - start];
      // Runs start on a frame's first slot only where whole frames fill them; the lane of
      // p[0] is its index within a frame of four (frames of one or two repeat in it).
      int32_t lane = static_cast<int32_t>(start % 4);
      int32_t j = 0;
      for (; j < run && lane != 0; ++j, lane = (lane + 1) & 3)
        p[j] = static_cast<int16_t>((uint16_t(p[j]) & uint16_t(keep >> (16 * lane))) |
                                    uint16_t(fill >> (16 * lane)));
      const int32_t whole = j + (run - j) / 4 * 4;
      OverlayFrames(p + j, p + j, whole - j, keep, fill);
      j = whole;
      for (lane = 0; j < run; ++j, ++lane)
        p[j] = static_cast<int16_t>((uint16_t(p[j]) & uint16_t(keep >> (16 * lane))) |
                                    uint16_t(fill >> (16 * lane)));
      left -= run;
    });
  }
  for (int32_t c = 0; c < kSimAnalogDacs; ++c)
    if (lastDacSlot_[c] >= 0) dac_[c] = last[lastDacSlot_[c]];
}

int32_t SimItcBoard::WriteFifo(int32_t count, const int16_t* samples) {
  if (count < 0 || (count > 0 && !samples)) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  CatchUp(clock_->NowNs());
  if (count > out_.Free()) return kItcOutputFull;
  out_.PushMany(samples, count);
  return kItcOk;
}

int32_t SimItcBoard::ReadFifo(int32_t count, int16_t* samples) {
  if (count < 0 || (count > 0 && !samples)) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  CatchUp(clock_->NowNs());
  if (count > in_.Size() - hidden_) return kItcInputShort;
  in_.PopMany(samples, count);
  return kItcOk;
}

int32_t SimItcBoard::ReadAvailable(int32_t& count) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  CatchUp(clock_->NowNs());
  count = in_.Size() - hidden_;
  return kItcOk;
}

int32_t SimItcBoard::GetOverflow(int32_t& flag) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  CatchUp(clock_->NowNs());
  flag = overflow_ ? 1 : 0;  // stays set until the next acquisition is initialised
  return kItcOk;
}

int32_t SimItcBoard::GetUnderflow(int32_t& flag) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  CatchUp(clock_->NowNs());
  flag = underflow_ ? 1 : 0;
  return kItcOk;
}

int32_t SimItcBoard::GetClipping(int32_t& flag) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  const int64_t now = clock_->NowNs();
  CatchUp(now);
  // A device line wired to the ITC-16's clipping flag sets it again at once while it is high.
  if (lines_ && lines_->TakeClipping(now) != 0) clipped_ = true;
  flag = clipped_ || (kind_ == SimItcKind::Itc16 && lines_ && lines_->HoldsClipping(now)) ? 1 : 0;
  clipped_ = false;
  return kItcOk;
}

int32_t SimItcBoard::SetRanges(const int32_t* codes) {
  if (!codes) return kItcBadArgument;
  for (int32_t i = 0; i < kSimAnalogAdcs; ++i)
    if (codes[i] < 0 || codes[i] > 3) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  CatchUp(clock_->NowNs());  // samples taken so far keep the old ranges
  for (int32_t i = 0; i < kSimAnalogAdcs; ++i) {
    ranges_[i] = codes[i];
    factor_[i] = RangeFactor(codes[i]);
  }
  return kItcOk;
}

int32_t SimItcBoard::SetDacShift(const int32_t* shifts) {
  if (!shifts) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  if (lcaMode_ != 2) return kItcBadArgument;
  dacShifts_.assign(shifts, shifts + kSimAnalogDacs);
  return kItcOk;
}

int32_t SimItcBoard::SetExternalTriggerMode(int32_t mode, int32_t polarity) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return kItcNotInitialized;
  triggerMode_ = mode;
  triggerPolarity_ = polarity;
  return kItcOk;
}

void SimItcBoard::FireExternalTrigger() {
  std::lock_guard lock(mutex_);
  run_.Trigger(clock_->NowNs());
}

void SimItcBoard::InjectOverflow() {
  std::lock_guard lock(mutex_);
  overflow_ = true;
}

void SimItcBoard::InjectUnderflow() {
  std::lock_guard lock(mutex_);
  underflow_ = true;
}

void SimItcBoard::InjectClipping() {
  std::lock_guard lock(mutex_);
  clipped_ = true;
}

void SimItcBoard::SetStalled(bool stalled) {
  std::lock_guard lock(mutex_);
  run_.SetStalled(stalled, clock_->NowNs(), [this](int64_t now) { CatchUp(now); });
}

void SimItcBoard::SetPortListener(SimPortListener listener, void* context) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
  listenerContext_ = context;
}

void SimItcBoard::SetLineDevice(std::shared_ptr<SimLineDevice> device) {
  std::lock_guard lock(mutex_);
  lines_ = std::move(device);
  analogLines_ = lines_ && lines_->UsesAnalogLines();
}

bool SimItcBoard::Running() {
  std::lock_guard lock(mutex_);
  return run_.Running;
}

bool SimItcBoard::WaitingForTrigger() {
  std::lock_guard lock(mutex_);
  return run_.Running && run_.Waiting;
}

bool SimItcBoard::OutputUnderflow() {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return underflow_;
}

int32_t SimItcBoard::PipelineLength() {
  std::lock_guard lock(mutex_);
  return pipeline_;
}

int32_t SimItcBoard::OutputFifoCount() {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return out_.Size();
}

int32_t SimItcBoard::SamplingTicks() {
  std::lock_guard lock(mutex_);
  return ticks_;
}

int64_t SimItcBoard::Conversions() {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return done_;
}

int16_t SimItcBoard::DacValue(int32_t channel) {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return channel >= 0 && channel < kSimAnalogDacs ? dac_[channel] : 0;
}

uint16_t SimItcBoard::DigitalOutWord() {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return digitalOut_;
}

uint16_t SimItcBoard::AmplifierWord() {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return ampWord_;
}

int32_t SimItcBoard::RangeCode(int32_t adc) {
  std::lock_guard lock(mutex_);
  return adc >= 0 && adc < kSimAnalogAdcs ? ranges_[adc] : 0;
}

int32_t SimItcBoard::LogicArrayMode() {
  std::lock_guard lock(mutex_);
  return lcaMode_;
}

std::vector<SimSlot> SimItcBoard::Sequence() {
  std::lock_guard lock(mutex_);
  return std::vector<SimSlot>(seq_.begin(), seq_.begin() + seqLength_);
}

std::vector<int32_t> SimItcBoard::SequenceWords() {
  std::lock_guard lock(mutex_);
  return words_;
}

std::vector<int32_t> SimItcBoard::DacShifts() {
  std::lock_guard lock(mutex_);
  return dacShifts_;
}

}  // namespace qm::platform
