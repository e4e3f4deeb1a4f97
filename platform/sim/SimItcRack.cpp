#include "SimItcRack.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <climits>
#include <cmath>

namespace qm::platform {

namespace {
constexpr double kUnitsPerVolt = 3200.0;
constexpr int64_t kTickNs = 5000;
constexpr int32_t kMaxChannels = 47;
}  // namespace

SimItcRack::SimItcRack(const SimItcConfig& config, SimClock* clock, int32_t fifoSamples)
    : config_(config),
      clock_(clock ? clock : &DefaultSimClock()),
      racks_(config.Racks >= 2 ? 2 : 1),
      fifoSize_(fifoSamples > 0 ? fifoSamples : 1048576),
      noise_(config.Seed),
      lines_(config.Lines) {
  for (auto& c : cells_) {
    c.Configure(config_.Cell);
    c.Reset(0);
  }
  noiseVolts_ = config_.Cell.NoiseAmps * config_.Cell.CurrentGain;
}

bool SimItcRack::ValidOutput(int32_t code) const {
  if (code >= 0 && code < 4 * racks_) return true;
  return code >= kItcDigitalOutBase && code < kItcDigitalOutBase + 3 * racks_;
}

bool SimItcRack::ValidInput(int32_t code) const {
  if (code >= 0 && code < 8 * racks_) return true;
  return code >= kItcDigitalInBase && code < kItcDigitalInBase + 3 * racks_;
}

void SimItcRack::ApplyOutput(int32_t code, int16_t v, int64_t t, int64_t holdNs) {
  if (code < 8) {
    dac_[code] = v;
    dacSent_[code] = -1;
    if (config_.ModelCellOn) cells_[code].SetCommand(v / kUnitsPerVolt, t, holdNs);
    if (lines_) lines_->AnalogOutput(code, v / kUnitsPerVolt, t);
    return;
  }
  ports_[code - kItcDigitalOutBase] = static_cast<uint16_t>(v);
  if (lines_) lines_->Output(code, static_cast<uint16_t>(v), t);
  if (listener_) listener_(listenerContext_, code, static_cast<uint16_t>(v));
}

int16_t SimItcRack::MeasureInput(int32_t code, int64_t t, int64_t spanNs) {
  if (code >= kItcDigitalInBase) {
    // input ports fast, user, amplifier read output ports fast, amplifier, user
    const int32_t i = code - kItcDigitalInBase, rack = i / 3, port = i % 3;
    static constexpr int32_t kLoop[3] = {0, 2, 1};
    const int32_t from = rack * 3 + kLoop[port];
    if (lines_) return static_cast<int16_t>(lines_->Input(kItcDigitalOutBase + from, ports_[from], t));
    return static_cast<int16_t>(ports_[from]);
  }
  const int32_t rack = code / 8, w = code % 8, src = rack * 4 + w % 4;
  double volts = 0;
  if (!lines_ || !lines_->AnalogInput(code, t, volts))
    volts = SimInputVolts(config_.ModelCellOn, Dac(src) / kUnitsPerVolt, cells_[src], w < 4,
                          noiseVolts_, noise_, t, spanNs);
  const double x = volts * kUnitsPerVolt;
  if (x >= 32767.5 || x < -32768.5) {
    clipBits_ |= 1u << (w + 16 * rack);
    return x > 0 ? 32767 : -32768;
  }
  return static_cast<int16_t>(std::lround(x));
}

int32_t SimItcRack::Initialize(int32_t syncMode) {
  if (syncMode < 0 || syncMode > 2) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  syncMode_ = syncMode;
  return kItcOk;
}

int32_t SimItcRack::AsyncIO(int32_t count, ItcChannelData* channels) {
  if (count < 1 || count > kMaxChannels || !channels) return kItcBadArgument;
  for (int32_t i = 0; i < count; ++i) {
    const ItcChannelData& c = channels[i];
    if (c.Kind == kItcOutput ? !ValidOutput(c.Channel)
                             : (c.Kind != kItcInput || !ValidInput(c.Channel)))
      return kItcBadArgument;
  }
  std::lock_guard lock(mutex_);
  const int64_t now = clock_->NowNs();
  CatchUp(now);
  for (int32_t i = 0; i < count; ++i) {
    ItcChannelData& c = channels[i];
    if (c.Kind == kItcOutput) {
      ApplyOutput(c.Channel, static_cast<int16_t>(c.Value), now, 0);
      ForgetHeldWord(c.Channel);
    } else {
      c.Value = MeasureInput(c.Channel, now, 0);
    }
  }
  return kItcOk;
}

int32_t SimItcRack::ResetChannels() {
  std::lock_guard lock(mutex_);
  if (run_.Running) CatchUp(clock_->NowNs());
  run_.Running = run_.Waiting = false;
  ReadDacs();
  pending_.clear();
  channels_.clear();
  stateBits_ = 0;
  quietUntil_ = INT64_MIN;
  return kItcOk;
}

int32_t SimItcRack::SetChannels(int32_t count, const ItcChannelSetup* setups) {
  if (count < 1 || count > kMaxChannels || !setups) return kItcBadArgument;
  std::vector<Channel> list(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const ItcChannelSetup& s = setups[i];
    Channel& c = list[size_t(i)];
    c.Output = s.Kind == kItcOutput;
    c.Code = static_cast<int32_t>(s.Channel);
    if (c.Output ? !ValidOutput(c.Code) : (s.Kind != kItcInput || !ValidInput(c.Code)))
      return kItcBadArgument;
    if (!(s.Interval > 0) || s.Interval > 1.0 || s.Decimation < 1 || !(s.StartOffset >= 0) ||
        s.StartOffset >= s.Interval)
      return kItcBadArgument;
    const int64_t slotNs = std::llround(s.Interval * 1e9);
    c.PeriodNs = slotNs * static_cast<int64_t>(s.Decimation);
    c.OffsetNs = std::llround(s.StartOffset * 1e9);
    if (c.PeriodNs < kTickNs) return kItcBadArgument;
    for (int32_t j = 0; j < i; ++j)
      if (list[size_t(j)].Output == c.Output && list[size_t(j)].Code == c.Code)
        return kItcBadArgument;
  }
  std::lock_guard lock(mutex_);
  if (run_.Running) return kItcBusy;
  pending_ = std::move(list);
  return kItcOk;
}

int32_t SimItcRack::UpdateChannels() {
  std::lock_guard lock(mutex_);
  if (run_.Running) return kItcBusy;
  if (pending_.empty()) return kItcNotInitialized;
  ReadDacs();
  // The new channels take over the old ones' FIFO memory.
  for (size_t i = 0; i < pending_.size() && i < channels_.size(); ++i)
    std::swap(pending_[i].Fifo, channels_[i].Fifo);
  channels_ = std::move(pending_);
  pending_.clear();
  // An analog input reads its output's word unchanged when neither a model cell nor a line
  // device stands between them; with the output's period it takes each word once, in order.
  for (size_t i = 0; i < channels_.size(); ++i) {
    Channel& c = channels_[i];
    if (c.Output || config_.ModelCellOn || lines_ || c.Code >= kItcDigitalInBase) continue;
    const int32_t rack = c.Code / 8, w = c.Code % 8;
    for (size_t j = 0; j < channels_.size(); ++j) {
      Channel& o = channels_[j];
      if (o.Output && o.Code == rack * 4 + w % 4 && o.PeriodNs == c.PeriodNs) {
        c.Source = int32_t(j);
        o.Keeps = true;
        o.Readers[w / 4] = int32_t(i);
      }
    }
  }
  // An output that keeps its words sent holds them besides a full FIFO's worth to send.
  const int32_t kept = int32_t(std::min<int64_t>(2 * int64_t(fifoSize_) + 2, INT32_MAX));
  for (auto& c : channels_) c.Fifo.Reset(c.Keeps ? kept : fifoSize_);
  // Offsets lie within the period, so with one period the samples come frame by frame, in
  // the order of their offsets (an output before an input at the same moment).
  framePeriodNs_ = channels_.front().PeriodNs;
  for (const auto& c : channels_)
    if (c.PeriodNs != framePeriodNs_) framePeriodNs_ = 0;
  frameOrder_.resize(channels_.size());
  for (size_t i = 0; i < channels_.size(); ++i) frameOrder_[i] = int32_t(i);
  std::stable_sort(frameOrder_.begin(), frameOrder_.end(), [this](int32_t a, int32_t b) {
    const Channel& x = channels_[size_t(a)];
    const Channel& y = channels_[size_t(b)];
    if (x.OffsetNs != y.OffsetNs) return x.OffsetNs < y.OffsetNs;
    return x.Output && !y.Output;
  });
  stateBits_ = 0;
  quietUntil_ = INT64_MIN;
  return kItcOk;
}

SimItcRack::Channel* SimItcRack::Find(bool output, int32_t code) {
  size_t from = 0;
  return Find(output, code, from);
}

// A channel appears once in the list, so where the search starts does not change what it
// finds; callers mostly give their channels in the order they were set up, and starting behind
// the last one found makes each search a single step.
SimItcRack::Channel* SimItcRack::Find(bool output, int32_t code, size_t& from) {
  const size_t n = channels_.size();
  for (size_t k = 0, i = from < n ? from : 0; k < n; ++k, i = i + 1 < n ? i + 1 : 0) {
    Channel& c = channels_[i];
    if (c.Output == output && c.Code == code) {
      from = i + 1;
      return &c;
    }
  }
  return nullptr;
}

int32_t SimItcRack::ReadWriteFifo(int32_t count, ItcChannelData* data) {
  if (count < 1 || count > kMaxChannels || !data) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  // All records are checked before any moves a sample.
  Channel* found[kMaxChannels];
  size_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ItcChannelData& d = data[i];
    Channel* c = found[i] = Find(d.Kind == kItcOutput, d.Channel, from);
    if (!c || (d.Kind != kItcOutput && d.Kind != kItcInput) || d.Value < 0 ||
        (d.Value > 0 && !d.Samples))
      return kItcBadArgument;
    if (c->Output) {
      const int32_t room = (d.Command & kItcFirstWrite) ? fifoSize_ : FreeOf(*c);
      if (d.Value > room) return kItcOutputFull;
    } else if (d.Value > Held(*c)) {
      return kItcInputShort;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    ItcChannelData& d = data[i];
    Channel* c = found[i];
    if (c->Output) {
      if (d.Command & kItcFirstWrite) {
        // The words sent stay for the inputs that still owe them.
        if (c->Kept > 0) c->Fifo.DropNewest(Pending(*c));
        else c->Fifo.Clear();
        c->LastWritten = false;
      }
      c->Fifo.PushMany(d.Samples, d.Value);
      if (d.Command & kItcLastBlock) c->LastWritten = true;
    } else {
      // The samples in the input's own FIFO come first, then the words it owes, straight
      // from its output.
      const int32_t own = std::min(d.Value, c->Fifo.Size());
      c->Fifo.PopMany(d.Samples, own);
      const int32_t owed = d.Value - own;
      if (owed > 0) {
        Channel& o = channels_[size_t(c->Source)];
        o.Fifo.CopyOut(int32_t(c->From - (o.Sent - o.Kept)), d.Samples + own, owed);
        c->From += owed;
        c->Owed -= owed;
        Trim(o);
      }
    }
  }
  return kItcOk;
}

int32_t SimItcRack::SingleScan(int32_t count, ItcSingleScan* scans) {
  if (count < 1 || count > kMaxChannels || !scans) return kItcBadArgument;
  for (int32_t i = 0; i < count; ++i) {
    const ItcSingleScan& s = scans[i];
    const bool out = s.Kind == kItcOutput;
    if (out ? !ValidOutput(int32_t(s.Channel)) : (s.Kind != kItcInput || !ValidInput(int32_t(s.Channel))))
      return kItcBadArgument;
    if (s.Duration < 1 || s.Samples > 1024 * 1024 || (s.Samples > 0 && !s.Data))
      return kItcBadArgument;
  }
  std::lock_guard lock(mutex_);
  if (run_.Running) return kItcBusy;
  // Run at once in simulated time from now: every sample event in time order, outputs
  // ahead of inputs at the same instant.
  const int64_t start = clock_->NowNs();
  std::vector<uint32_t> next(static_cast<size_t>(count), 0);
  for (;;) {
    int best = -1;
    int64_t bestT = 0;
    for (int32_t i = 0; i < count; ++i) {
      const ItcSingleScan& s = scans[i];
      if (next[size_t(i)] >= s.Samples) continue;
      const int64_t t = start + int64_t(next[size_t(i)]) * s.Duration * kTickNs;
      if (best < 0 || t < bestT ||
          (t == bestT && s.Kind == kItcOutput && scans[best].Kind != kItcOutput)) {
        best = i;
        bestT = t;
      }
    }
    if (best < 0) break;
    ItcSingleScan& s = scans[best];
    uint32_t& k = next[size_t(best)];
    // Each sample stands for the time until the channel's next one.
    const int64_t span = int64_t(s.Duration) * kTickNs;
    if (s.Kind == kItcOutput) {
      ApplyOutput(int32_t(s.Channel), s.Data[k], bestT, span);
    } else {
      s.Data[k] = MeasureInput(int32_t(s.Channel), bestT, span);
    }
    ++k;
  }
  return kItcOk;
}

int32_t SimItcRack::Start(const ItcStartRecord& start) {
  std::lock_guard lock(mutex_);
  if (channels_.empty()) return kItcNotInitialized;
  if (run_.Running) return kItcBusy;
  ReadDacs();
  for (auto& c : channels_) {
    c.Next = 0;
    if (c.Output) {
      // The words sent before are owed to no one now.
      c.Fifo.DropOldest(c.Kept);
      c.Kept = 0;
      c.Sent = 0;
      c.Holds = false;
    } else {
      c.Fifo.Clear();
      c.Owed = 0;
      c.Taken = 0;
    }
  }
  stateBits_ = 0;
  run_.Running = true;
  run_.Waiting = start.Trigger != 0;
  run_.Stalled = false;
  run_.T0 = clock_->NowNs();
  quietUntil_ = INT64_MIN;
  return kItcOk;
}

int32_t SimItcRack::Stop() {
  std::lock_guard lock(mutex_);
  if (run_.Running && !run_.Waiting) CatchUp(clock_->NowNs());
  run_.Running = run_.Waiting = false;
  return kItcOk;
}

int32_t SimItcRack::UpdateNow() {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return kItcOk;
}

int32_t SimItcRack::RackOf(const Channel& c) {
  if (c.Output) return c.Code < 8 ? c.Code / 4 : (c.Code - kItcDigitalOutBase) / 3;
  return c.Code < kItcDigitalInBase ? c.Code / 8 : (c.Code - kItcDigitalInBase) / 3;
}

bool SimItcRack::Saturated() const {
  for (const auto& c : channels_)
    if (c.Output ? Pending(c) > 0 : FreeOf(c) > 0) return false;
  return true;
}

// The frame-by-frame catch-up: the same samples in the same order as the event by event
// one below, without searching every channel for the next event. FALSE when an input is full
// and the general one must take over.
bool SimItcRack::CatchUpFrames(int64_t elapsed) {
  const int64_t period = framePeriodNs_;
  if (period <= 0 || frameOrder_.size() != channels_.size()) return false;
  // The channels ahead by one frame form the front of the order.
  int64_t frame = channels_.front().Next;
  for (const auto& c : channels_) frame = std::min(frame, c.Next);
  size_t p = 0;
  while (p < frameOrder_.size() && channels_[size_t(frameOrder_[p])].Next > frame) ++p;
  for (;;) {
    if (p == 0) frame += LoopbackFrames(frame, elapsed);
    for (; p < frameOrder_.size(); ++p) {
      Channel& c = channels_[size_t(frameOrder_[p])];
      if (c.Next != frame) continue;  // ahead already
      const int64_t t = c.OffsetNs + frame * period;
      if (t + period > elapsed) return true;
      if (c.Output) {
        if (Pending(c) > 0) {
          SendWord(c, run_.T0 + t);
        } else if (!c.LastWritten) {
          stateBits_ |= RackOf(c) ? kItcUnderflowRack2 : kItcUnderflowRack1;
        }
      } else if (FreeOf(c) > 0) {
        TakeSample(c, run_.T0 + t);
      } else {
        return false;
      }
      ++c.Next;
    }
    p = 0;
    ++frame;
  }
}

// Whole frames from `frame` on, moved in bulk when every channel is an analog one and neither
// a model cell nor a line device stands between output and input: an input then reads the word
// its output last wrote (a word over 3200 units per volt and back rounds to itself and never
// clips), so a frame's inputs are its outputs' words, of this frame when the output comes
// earlier in the frame, else of the frame before. Stops short of a full input FIFO, which the
// sample by sample path reports. The count of frames done.
int64_t SimItcRack::LoopbackFrames(int64_t frame, int64_t elapsed) {
  if (config_.ModelCellOn || lines_) return 0;
  const int64_t period = framePeriodNs_;
  int64_t lastOffset = 0;
  int32_t room = fifoSize_;
  for (const auto& c : channels_) {
    if (c.Output ? c.Code >= 8 : c.Code >= kItcDigitalInBase) return 0;
    lastOffset = std::max(lastOffset, c.OffsetNs);
    if (!c.Output) room = std::min(room, FreeOf(c));
  }
  // Frame f is complete once its last sample's period has passed.
  const int64_t span = elapsed - period - lastOffset;
  if (span < frame * period) return 0;
  const int64_t frames = std::min<int64_t>(span / period - frame + 1, room);
  if (frames <= 0) return 0;
  // Where each DAC's output falls in the frame order (-1: not running).
  int32_t outputAt[8];
  std::fill(std::begin(outputAt), std::end(outputAt), -1);
  for (size_t p = 0; p < frameOrder_.size(); ++p) {
    const Channel& c = channels_[size_t(frameOrder_[p])];
    if (c.Output) outputAt[c.Code] = int32_t(p);
  }
  // Each input takes its DAC's words as they leave the output FIFO. A DAC that only holds its
  // word (no output, or an empty FIFO) gives it again for every frame it holds it.
  const int32_t k = static_cast<int32_t>(frames);
  int32_t taken[8] = {};
  for (int32_t d = 0; d < 8; ++d) {
    if (outputAt[d] < 0) continue;
    Channel& c = channels_[size_t(frameOrder_[size_t(outputAt[d])])];
    taken[d] = std::min(k, Pending(c));
    if (taken[d] < k && !c.LastWritten)
      stateBits_ |= RackOf(c) ? kItcUnderflowRack2 : kItcUnderflowRack1;
  }
  for (size_t p = 0; p < frameOrder_.size(); ++p) {
    Channel& c = channels_[size_t(frameOrder_[p])];
    if (c.Output) continue;
    const int32_t rack = c.Code / 8, w = c.Code % 8, src = rack * 4 + w % 4;
    const int32_t n = taken[src];
    if (n == 0) {
      Materialise(c);
      c.Fifo.PushRepeated(Dac(src), k);
      continue;
    }
    Channel& o = channels_[size_t(frameOrder_[size_t(outputAt[src])])];
    // An input ahead of its output in the frame reads the word of the frame before.
    const bool behind = outputAt[src] > int32_t(p);
    if (n == k && c.Source >= 0 && (!behind || (o.Holds && o.Kept > 0))) {
      // The words are all there: the input owes them, the output keeps them.
      const int64_t first = behind ? o.Sent - 1 : o.Sent;
      if (c.Owed > 0 && c.From + c.Owed != first) Materialise(c);
      if (c.Owed == 0) c.From = first;
      c.Owed += k;
      c.Taken = first + k;
      continue;
    }
    Materialise(c);
    int32_t copied = n;
    if (behind) {
      c.Fifo.Push(Dac(src));
      copied = std::min(n, k - 1);
      o.Fifo.CopyTo(c.Fifo, o.Kept, copied);
      copied += 1;
    } else {
      o.Fifo.CopyTo(c.Fifo, o.Kept, n);
    }
    // The output holds its last word.
    if (copied < k) c.Fifo.PushRepeated(o.Fifo.Peek(o.Kept + n - 1), k - copied);
    c.Taken = o.Sent + n;
  }
  for (int32_t d = 0; d < 8; ++d) {
    if (taken[d] == 0) continue;
    Channel& o = channels_[size_t(frameOrder_[size_t(outputAt[d])])];
    o.Sent += taken[d];
    o.Holds = true;
    if (o.Keeps) {
      o.Kept += taken[d];
      dacSent_[d] = frameOrder_[size_t(outputAt[d])];
      Trim(o);
    } else {
      dac_[d] = o.Fifo.Peek(taken[d] - 1);
      o.Fifo.DropOldest(taken[d]);
    }
    // The words were written a deep FIFO ago: the host reads those still kept back next, and
    // a steady stream sends as many at its next pass.
    if (o.Keeps) {
      const int32_t from = std::max(0, o.Kept - taken[d]);
      o.Fifo.Prefetch(from, std::min(o.Kept - from, 4096));
    }
    o.Fifo.Prefetch(o.Kept, std::min(taken[d], 4096));
  }
  for (auto& c : channels_) c.Next += frames;
  return frames;
}

// The next word of an output's FIFO, sent at time t: kept while inputs may still owe it.
void SimItcRack::SendWord(Channel& out, int64_t t) {
  ++out.Sent;
  out.Holds = true;
  if (!out.Keeps) {
    ApplyOutput(out.Code, out.Fifo.Pop(), t, out.PeriodNs);
    return;
  }
  ++out.Kept;
  // A line device is told every word as it comes.
  if (lines_) ApplyOutput(out.Code, out.Fifo.Peek(out.Kept - 1), t, out.PeriodNs);
  else dacSent_[out.Code] = int32_t(&out - channels_.data());
  Trim(out);
}

// The word DAC d holds.
int16_t SimItcRack::Dac(int32_t d) {
  if (dacSent_[d] >= 0) {
    const Channel& o = channels_[size_t(dacSent_[d])];
    dac_[d] = o.Fifo.Peek(o.Kept - 1);
    dacSent_[d] = -1;
  }
  return dac_[d];
}

// Reads every DAC's word off its FIFO before the words sent are let go.
void SimItcRack::ReadDacs() {
  for (int32_t d = 0; d < 8; ++d) Dac(d);
}

// One sample of an input at time t (its output's words sent up to then): owed when it is the
// word its output sent last and follows the words the input owes, else measured.
void SimItcRack::TakeSample(Channel& in, int64_t t) {
  if (in.Source >= 0 && !lines_) {
    const Channel& o = channels_[size_t(in.Source)];
    if (o.Holds && o.Kept > 0) {
      const int64_t word = o.Sent - 1;
      const bool follows = in.Owed > 0 ? in.From + in.Owed == word : word >= in.Taken;
      in.Taken = word + 1;
      if (follows) {
        if (in.Owed == 0) in.From = word;
        ++in.Owed;
        return;
      }
    }
  }
  Materialise(in);
  in.Fifo.Push(MeasureInput(in.Code, t, in.PeriodNs));
}

// The words an input owes, copied into its own FIFO behind what it holds there.
void SimItcRack::Materialise(Channel& in) {
  if (in.Owed == 0) return;
  Channel& o = channels_[size_t(in.Source)];
  o.Fifo.CopyTo(in.Fifo, int32_t(in.From - (o.Sent - o.Kept)), in.Owed);
  in.Owed = 0;
  Trim(o);
}

// Lets go of the words sent that no input owes any more, but the last.
void SimItcRack::Trim(Channel& out) {
  if (out.Kept <= 1) return;
  int64_t keepFrom = out.Sent - 1;
  for (int32_t r : out.Readers) {
    if (r < 0) continue;
    const Channel& c = channels_[size_t(r)];
    if (c.Owed > 0) keepFrom = std::min(keepFrom, c.From);
  }
  const int64_t drop = keepFrom - (out.Sent - out.Kept);
  if (drop > 0) {
    out.Fifo.DropOldest(int32_t(drop));
    out.Kept -= int32_t(drop);
  }
}

// A single value written to an output: the DAC no longer holds the last word the FIFO sent.
void SimItcRack::ForgetHeldWord(int32_t outputCode) {
  if (Channel* c = Find(true, outputCode)) c->Holds = false;
}

void SimItcRack::CatchUp(int64_t now) {
  if (!run_.Running || run_.Waiting || run_.Stalled || channels_.empty()) return;
  // The layer asks several times a pass; only the first finds samples due.
  if (now < quietUntil_ && run_.T0 == quietT0_) return;
  const int64_t elapsed = now - run_.T0;
  CatchUpDue(elapsed);
  // Nothing is due before the first pending sample's period has passed.
  int64_t due = INT64_MAX;
  for (const auto& c : channels_) due = std::min(due, c.OffsetNs + (c.Next + 1) * c.PeriodNs);
  quietT0_ = run_.T0;
  quietUntil_ = due > INT64_MAX - run_.T0 ? INT64_MAX : run_.T0 + due;
}

void SimItcRack::CatchUpDue(int64_t elapsed) {
  if (CatchUpFrames(elapsed)) return;
  for (;;) {
    // The earliest due event; a sample counts once its period has passed.
    Channel* best = nullptr;
    int64_t bestT = 0;
    for (auto& c : channels_) {
      const int64_t t = c.OffsetNs + c.Next * c.PeriodNs;
      if (t + c.PeriodNs > elapsed) continue;
      if (!best || t < bestT || (t == bestT && c.Output && !best->Output)) {
        best = &c;
        bestT = t;
      }
    }
    if (!best) return;
    if (!best->Output && FreeOf(*best) == 0 && Saturated()) {
      // Every input full and every output empty: nothing changes but the flags, so the
      // rest of the interval is skipped at once.
      for (auto& c : channels_) {
        const int64_t due = elapsed >= c.OffsetNs + c.PeriodNs ? (elapsed - c.OffsetNs) / c.PeriodNs : 0;
        if (due > c.Next) c.Next = due;
        const int32_t rack = RackOf(c);
        if (!c.Output) stateBits_ |= rack ? kItcOverflowRack2 : kItcOverflowRack1;
        else if (!c.LastWritten) stateBits_ |= rack ? kItcUnderflowRack2 : kItcUnderflowRack1;
      }
      return;
    }
    const int32_t rack = RackOf(*best);
    if (best->Output) {
      if (Pending(*best) > 0) {
        SendWord(*best, run_.T0 + bestT);
      } else if (!best->LastWritten) {
        stateBits_ |= rack ? kItcUnderflowRack2 : kItcUnderflowRack1;
      }
    } else if (FreeOf(*best) > 0) {
      TakeSample(*best, run_.T0 + bestT);
    } else {
      stateBits_ |= rack ? kItcOverflowRack2 : kItcOverflowRack1;
      // The input has missed a word: what it owes is copied out, so that its output need not
      // keep every word it sends until the host reads.
      Materialise(*best);
    }
    ++best->Next;
  }
}

int32_t SimItcRack::GetState(ItcStateRecord& state) {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  if (state.Query == kItcQueryFifo) {
    state.State = stateBits_;
  } else if (state.Query == kItcQueryClipping) {
    // An amplifier's board bits 0-3 are rack 1's, 4-7 rack 2's (raw bits 16-19).
    if (lines_) {
      const uint32_t amp = lines_->TakeClipping(clock_->NowNs());
      clipBits_ |= (amp & 0xF) | ((amp & 0xF0) << 12);
    }
    state.Clipping = clipBits_;
    clipBits_ = 0;
  } else {
    return kItcBadArgument;
  }
  return kItcOk;
}

int32_t SimItcRack::GetDataAvailable(int32_t count, ItcChannelData* data) {
  if (count < 1 || count > kMaxChannels || !data) return kItcBadArgument;
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  size_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    Channel* c = Find(data[i].Kind == kItcOutput, data[i].Channel, from);
    if (!c) return kItcBadArgument;
    data[i].Value = c->Output ? FreeOf(*c) : Held(*c);
  }
  return kItcOk;
}

void SimItcRack::FireExternalTrigger() {
  std::lock_guard lock(mutex_);
  run_.Trigger(clock_->NowNs());
  quietUntil_ = INT64_MIN;
}

void SimItcRack::InjectOverflow(int32_t rack) {
  std::lock_guard lock(mutex_);
  stateBits_ |= rack ? kItcOverflowRack2 : kItcOverflowRack1;
}

void SimItcRack::InjectUnderflow(int32_t rack) {
  std::lock_guard lock(mutex_);
  stateBits_ |= rack ? kItcUnderflowRack2 : kItcUnderflowRack1;
}

void SimItcRack::InjectClipping(uint32_t bits) {
  std::lock_guard lock(mutex_);
  clipBits_ |= bits;
}

void SimItcRack::SetLineDevice(std::shared_ptr<SimLineDevice> device) {
  std::lock_guard lock(mutex_);
  lines_ = std::move(device);
}

void SimItcRack::SetStalled(bool stalled) {
  std::lock_guard lock(mutex_);
  run_.SetStalled(stalled, clock_->NowNs(), [this](int64_t now) { CatchUp(now); });
  quietUntil_ = INT64_MIN;
}

void SimItcRack::SetPortListener(SimPortListener listener, void* context) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
  listenerContext_ = context;
}

bool SimItcRack::Running() {
  std::lock_guard lock(mutex_);
  return run_.Running;
}

bool SimItcRack::WaitingForTrigger() {
  std::lock_guard lock(mutex_);
  return run_.Running && run_.Waiting;
}

int32_t SimItcRack::SyncMode() {
  std::lock_guard lock(mutex_);
  return syncMode_;
}

int16_t SimItcRack::DacValue(int32_t channel) {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  return channel >= 0 && channel < 8 ? Dac(channel) : 0;
}

uint16_t SimItcRack::PortWord(int32_t outputChannel) {
  std::lock_guard lock(mutex_);
  CatchUp(clock_->NowNs());
  const int32_t i = outputChannel - kItcDigitalOutBase;
  return i >= 0 && i < 6 ? ports_[i] : 0;
}

}  // namespace qm::platform
