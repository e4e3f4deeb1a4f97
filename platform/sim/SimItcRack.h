#pragma once
// A simulated ITC-1600 or Mendrel system of one or two racks, driven channel by channel: each
// channel of a FIFO run has its own FIFO, sample period (slot period × decimation) and start
// offset; single values go in and out at once; a short run can be made in one single scan.
// Analog outputs 0-3 (rack 1) and 4-7 (rack 2) drive inputs 0-7 and 8-15 through the model
// cell or straight, the digital output ports loop back to the digital input ports.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ItcLibrary.h"
#include "ModelCell.h"
#include "SimClock.h"
#include "SimItcBoard.h"

namespace qm::platform {

class SimItcRack {
 public:
  // fifoSamples: per-channel FIFO depth.
  SimItcRack(const SimItcConfig& config, SimClock* clock, int32_t fifoSamples);
  SimItcRack(const SimItcRack&) = delete;
  SimItcRack& operator=(const SimItcRack&) = delete;

  int32_t Initialize(int32_t syncMode);
  int32_t Racks() const { return racks_; }
  int32_t FifoSamples() const { return fifoSize_; }
  int32_t AsyncIO(int32_t count, ItcChannelData* channels);
  int32_t ResetChannels();
  int32_t SetChannels(int32_t count, const ItcChannelSetup* channels);
  int32_t UpdateChannels();
  int32_t ReadWriteFifo(int32_t count, ItcChannelData* channels);
  int32_t SingleScan(int32_t count, ItcSingleScan* channels);
  int32_t Start(const ItcStartRecord& start);
  int32_t Stop();
  int32_t UpdateNow();
  int32_t GetState(ItcStateRecord& state);
  int32_t GetDataAvailable(int32_t count, ItcChannelData* channels);

  void FireExternalTrigger();
  void InjectOverflow(int32_t rack);
  void InjectUnderflow(int32_t rack);
  void InjectClipping(uint32_t bits);
  void SetStalled(bool stalled);
  void SetPortListener(SimPortListener listener, void* context);  // port = output channel code
  void SetLineDevice(std::shared_ptr<SimLineDevice> device);

  bool Running();
  bool WaitingForTrigger();
  int32_t SyncMode();
  int16_t DacValue(int32_t channel);
  uint16_t PortWord(int32_t outputChannel);
  const SimItcConfig& Config() const { return config_; }

 private:
  struct Channel {
    bool Output = false;
    int32_t Code = 0;
    int64_t PeriodNs = 0;
    int64_t OffsetNs = 0;
    int64_t Next = 0;  // index of the next sample
    bool LastWritten = false;
    SampleRing Fifo;
    // An output read straight by inputs of the run keeps the words it has sent at the front of
    // its FIFO (Kept of them, behind them the words still to send) for as long as those inputs
    // owe them to the host: an input's samples are then its output's words, read by the host
    // from where they already lie instead of being copied into the input's FIFO first. The
    // last word sent is always kept.
    bool Keeps = false;
    int32_t Kept = 0;
    int64_t Sent = 0;    // words sent since the start; word s lies at Kept - (Sent - s)
    bool Holds = false;  // the DAC still holds the last word sent (no single value since)
    int32_t Readers[2] = {-1, -1};  // the inputs reading it straight (an AD and the AD 4 up)
    // An input read straight from an output of the run with its period (-1: none), and the
    // samples it holds behind those in its FIFO: the output's words From .. From + Owed - 1.
    int32_t Source = -1;
    int64_t From = 0;
    int32_t Owed = 0;
    int64_t Taken = 0;  // the word after the last one this input took
  };
  int32_t Pending(const Channel& out) const { return out.Fifo.Size() - out.Kept; }
  int32_t Held(const Channel& in) const { return in.Fifo.Size() + in.Owed; }
  int32_t FreeOf(const Channel& c) const { return fifoSize_ - (c.Output ? Pending(c) : Held(c)); }
  void SendWord(Channel& out, int64_t t);
  int16_t Dac(int32_t d);
  void ReadDacs();
  void TakeSample(Channel& in, int64_t t);
  void Materialise(Channel& in);
  void Trim(Channel& out);
  void ForgetHeldWord(int32_t outputCode);
  bool ValidOutput(int32_t code) const;
  bool ValidInput(int32_t code) const;
  // A word on an output from t on, held for holdNs (0: a single value, held until further
  // notice); an input's sample at t, which stands for the spanNs after it (0: a single reading).
  void ApplyOutput(int32_t code, int16_t v, int64_t t, int64_t holdNs);
  int16_t MeasureInput(int32_t code, int64_t t, int64_t spanNs);
  void CatchUp(int64_t now);
  void CatchUpDue(int64_t elapsed);
  bool CatchUpFrames(int64_t elapsed);
  int64_t LoopbackFrames(int64_t frame, int64_t elapsed);
  static int32_t RackOf(const Channel& c);
  bool Saturated() const;
  Channel* Find(bool output, int32_t code);
  Channel* Find(bool output, int32_t code, size_t& from);

  std::mutex mutex_;
  const SimItcConfig config_;
  SimClock* clock_;
  const int32_t racks_;
  const int32_t fifoSize_;
  int32_t syncMode_ = 0;
  std::vector<Channel> pending_;  // set up, not yet applied
  std::vector<Channel> channels_;
  // The channels in the order their samples fall within a frame, when all share one period
  // (0 otherwise): the run is then caught up frame by frame.
  std::vector<int32_t> frameOrder_;
  int64_t framePeriodNs_ = 0;
  SimRunTiming run_;
  // Before this time (with this T0) a catch-up finds nothing due.
  int64_t quietUntil_ = INT64_MIN;
  int64_t quietT0_ = 0;
  uint32_t stateBits_ = 0;
  uint32_t clipBits_ = 0;
  int16_t dac_[8] = {};
  // The output channel whose last word sent each DAC holds, not yet read off its FIFO (-1: the
  // word is in dac_). Nothing but an input needs the word, and those read it from the FIFO.
  int32_t dacSent_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint16_t ports_[6] = {};  // output codes 8..13
  ModelCell cells_[8];
  SimNoise noise_;
  double noiseVolts_ = 0;
  SimPortListener listener_ = nullptr;
  void* listenerContext_ = nullptr;
  std::shared_ptr<SimLineDevice> lines_;
};

}  // namespace qm::platform
