// Gap-free acquisition: the checks, the temporary file, the stimulus of a whole series and the
// transfer loop that keeps the stream going.
#include "GapFree.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Alert.h"
#include "CheckStim.h"
#include "ContAlloc.h"
#include "FileCalls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "SettingsRecord.h"
#include "SysPlatform.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimGen.h"
#include "StimRun.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "TraceMath.h"
#include "Tree.h"

namespace {

namespace pf = qm::platform;

constexpr int64_t kFileLimit = 2147483647;  // the file never reaches 2 GB
constexpr int32_t kMaxChannels = ChannelListSize_StimRun;

std::string TempFileName_3;
int TempFileHandle_4 = -1;
bool GapFreeAcquisition_18 = false;
int32_t ActiveDacChannels_14 = 1, ActiveAdcChannels_15 = 1, ActiveChannels_16 = 1;
bool ActiveDacEnabled_20 = false;
int32_t ChannelBlockSize_23 = 0;
// A channel's samples in memory (transfer buffer, read-ahead and gathering windows): large, but
// only the part in use is ever touched, so it is not cleared when made.
struct Samples {
  std::unique_ptr<int16_t[]> samples;
  int64_t length = 0;
  int16_t* data() { return samples.get(); }
  const int16_t* data() const { return samples.get(); }
  int64_t size() const { return length; }
  // At least n samples, the first `keep` of them kept.
  void Reserve(int64_t n, int64_t keep = 0) {
    if (length >= n) return;
    std::unique_ptr<int16_t[]> larger(new int16_t[size_t(n)]);
    if (keep > 0) std::memcpy(larger.get(), samples.get(), size_t(std::min(keep, length)) * 2);
    samples = std::move(larger);
    length = n;
  }
  void Release() {
    samples.reset();
    length = 0;
  }
};
Samples TransferBuffer_24[kMaxChannels];
int64_t TotalDacSamplesWritten_21 = 0;  // stream positions: DA written, DA read back, AD written
int64_t TotalDacSamplesRead_22 = 0;
int64_t TotalAdcSamplesWritten_20 = 0;
std::vector<AqBlock> AqBlockSequence_7;
int32_t AqInputBlock_10 = 0;
int64_t SamplesBeforeSweep_11 = 0;
int64_t AquiredSeriesSamples_12 = 0;
int64_t TransferedSamples_13 = 0;
int32_t ReadSamplesCount_32 = 0;
double AqStartTime_5 = 0, AqInterval_6 = 0;
bool TriggerPending_19 = false;
int32_t OldAfterStimPoints_17 = 0;
int32_t DacExcessSamples_31 = 100;
int32_t DebugWrite_22 = 0;
bool DebugInitialized_21 = false;
void (*StreamEndHook_)() = nullptr;
// The program's time of the last step that asked the interface and took everything it
// offered. On a clock that has not moved since, the board cannot have taken a sample or
// changed a flag, so a second step at that same time (the sweep road reading right after the
// main loop's step) would find nothing and does not ask again. On the real clock every step
// asks.
bool Looked_ = false;
double LookTime_ = 0;

// The transfer step moves a pass's worth of samples per channel (a few hundred), and the sweep
// road reads them back as soon as they are there. Going to the file for each of those would be
// three small calls per channel and pass; instead the stimulus is read ahead and the samples are
// gathered behind in windows of many passes, which go to and from the file in large pieces.
// Samples of the current window are read back from memory; the file receives the same samples
// when the window moves on, for a sweep road that falls further behind.
constexpr int64_t kWindowSamples = int64_t(1) << 18;
int64_t WindowSize_ = kWindowSamples;
// A window's samples of every channel in one block of large pages: a window is several MB,
// and fresh memory touched page by page costs more than the samples' copies into it.
class WindowBlock {
 public:
  WindowBlock() = default;
  WindowBlock(const WindowBlock&) = delete;
  WindowBlock& operator=(const WindowBlock&) = delete;
  ~WindowBlock() { Release(); }
  int16_t* At(int32_t channel) { return block_ + int64_t(channel) * perChannel_; }
  const int16_t* At(int32_t channel) const { return block_ + int64_t(channel) * perChannel_; }
  int64_t PerChannel() const { return perChannel_; }
  // Room for n samples of each of `channels` channels, the first `keep` of each kept.
  void Reserve(int32_t channels, int64_t n, int64_t keep = 0) {
    if (block_ && perChannel_ >= n && channels_ >= channels) return;
    const int32_t ch = std::max(channels, channels_);
    const int64_t per = std::max(n, perChannel_);
    const size_t bytes = size_t(ch) * size_t(per) * 2;
    auto* larger = static_cast<int16_t*>(pf::TakeLargeMemory(bytes));
    if (!larger) throw std::bad_alloc();
    for (int32_t c = 0; block_ && keep > 0 && c < channels_; ++c)
      std::memcpy(larger + int64_t(c) * per, At(c), size_t(std::min(keep, perChannel_)) * 2);
    Release();
    block_ = larger;
    bytes_ = bytes;
    channels_ = ch;
    perChannel_ = per;
  }
  void Release() {
    if (block_) pf::ReleaseLargeMemory(block_, bytes_);
    block_ = nullptr;
    bytes_ = 0;
    channels_ = 0;
    perChannel_ = 0;
  }

 private:
  int16_t* block_ = nullptr;
  size_t bytes_ = 0;
  int32_t channels_ = 0;
  int64_t perChannel_ = 0;
};

struct StreamWindow {
  int64_t start = 0;    // stream position of data.At(c)[0]
  int64_t count = 0;    // samples held per channel
  int64_t written = 0;  // of those, already in the file
  WindowBlock data;
};
// The stimulus is read ahead a window at a time; while one window feeds the interface, the one
// after it is read in the background.
StreamWindow DacAhead_[2];
int DacCurrent_ = 0;
bool DacNextValid_ = false;    // the other window holds (or is being given) the next samples
bool DacNextReading_ = false;  // ... and its reading is not yet waited for
// The samples gather in one window while the one before it goes to the file in the background
// (the kernel's workers copy it into the file while the stream goes on) and stays readable
// until the current one is full in turn.
StreamWindow AdcBehind_[2];
int AdcCurrent_ = 0;
// Groups of background writes: one per gathering window, one per half of the stimulus staging.
// (Group 6 is left to other users of the ring: a wait here never takes their completions or
// their failures.)
constexpr int kAdcWrites = 0;  // + window
constexpr int kDacWrites = 2;  // + half
constexpr int kDacReads = 4;   // + read-ahead window
constexpr int kFileCut = 7;    // the file cut short at the end of a series
constexpr int kTransferGroups[] = {kAdcWrites,     kAdcWrites + 1, kDacWrites, kDacWrites + 1,
                                   kDacReads,      kDacReads + 1,  kFileCut};

AcquisitionDescriptor& A() { return AqDescr_StimRun; }
StimulationRecord* FS() { return AqDescr_StimRun.FileStimulation; }
StimChannelRecord* Channel(void* s, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(s, i));
}
double Now() { return qm::SweepRoad().Now(); }
bool InterfaceOpen() { return Status_ITC() != 0; }

void FileAlert(const std::string& text) {
  Beep_Alert();
  WriteAlertLine_TermIO(text);
  char message[256] = "";
  Assign_Strings(message, text);
  OK_Alert(message, int(sizeof message) - 1);
}

// A failed call of the temporary file: the message says why (a full disk, say), from the
// error the call left.
void FileErrorAlert(const std::string& text) {
  Result_IOBase = qm::ResultFromErrno(errno);
  char error[80] = "";
  Message_IOFiles(Result_IOBase, error);
  FileAlert(text + ": " + std::string(error, strnlen(error, sizeof error)));
}

void DebugNote_15(const char* name) {
  if (DebugWrite_22 < 2) return;
  std::string line = name;
  line.resize(26, ' ');
  WriteLine_TermIO(line + " - " + (GapFreeAcquisition_18 ? "TRUE" : "FALSE"));
}

// ---- temporary file -----------------------------------------------------------------------------

void DrainWrites();

void DeleteTempFile_18() {
  DrainWrites();
  if (TempFileHandle_4 >= 0) pf::CloseFile(TempFileHandle_4);
  TempFileHandle_4 = -1;
  if (!TempFileName_3.empty()) pf::RemovePath(TempFileName_3);
  TempFileName_3.clear();
}

// The file is made for this program alone: owner-only, never through a symbolic link, only a
// plain file of the user, and locked so that a second running program cannot share it.
bool CreateTempFile_19() {
  if (TempFileHandle_4 >= 0) return true;
  const SettingsRecord& s = Settings_Setup;
  std::string folder(s.TempPath, strnlen(s.TempPath, sizeof s.TempPath));
  if (folder.empty()) folder.assign(s.CommonPath, strnlen(s.CommonPath, sizeof s.CommonPath));
  // The folder is the program's text; the system takes its own form of the name.
  const std::string name = qm::ToOSPath(qm::JoinPath(folder, "TempTemplate.tmp"));
  pf::PathInfo info;
  if (pf::StatPath(name, info, false) && (info.isLink || !info.isRegular || !info.ownedByUser))
    return false;
  const int fd = pf::OpenFile(name, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate |
                                        pf::kOpenNoFollow | pf::kOpenScratch, 0600);
  if (fd < 0) return false;
  if (!pf::StatFile(fd, info) || !info.isRegular || !info.ownedByUser ||
      pf::LockFile(fd) != 0) {
    pf::CloseFile(fd);
    return false;
  }
  (void)pf::SetFilePermissions(fd, 0600);
  TempFileHandle_4 = fd;
  TempFileName_3 = name;
  return true;
}

int64_t OffsetIntoFile_23(int32_t channel, int64_t sample) {
  const int64_t b = sample / ChannelBlockSize_23;
  const int64_t p = sample % ChannelBlockSize_23;
  return ((b * ActiveChannels_16 + channel) * ChannelBlockSize_23 + p) * 2;
}

bool WriteBytesExtendingFile_24(int64_t bytes, int64_t offset, const void* data) {
  if (offset + bytes > kFileLimit) {
    FileAlert("GapFree - Temporary Stimulus Template file size exceeds 2 GB limit. Either reduce number of sweeps of sampling rate.");
    return false;
  }
  // Written at its offset in one call: a complete write lengthens the file as far as needed.
  const ssize_t n = pf::WriteFileAt(TempFileHandle_4, data, size_t(bytes), offset);
  if (n != ssize_t(bytes)) {
    if (n >= 0) errno = ENOSPC;  // a short write: the disk had no more room
    FileErrorAlert("GapFree - Error writing Dac data");
    return false;
  }
  return true;
}

// Walks count samples of a channel from the stream position on in pieces that end at block
// boundaries, the way the file lays them out: `each(offset, done, piece)` gets a piece's place
// in the file, how many of the samples came before it and how many it holds; FALSE from it
// ends the walk.
template <class Each>
bool ForEachPiece(int32_t channel, int64_t position, int64_t count, Each&& each) {
  for (int64_t done = 0; done < count;) {
    const int64_t at = position + done;
    const int64_t piece = std::min(count - done, ChannelBlockSize_23 - at % ChannelBlockSize_23);
    if (!each(OffsetIntoFile_23(channel, at), done, piece)) return false;
    done += piece;
  }
  return true;
}

// Writes count samples of a channel from the stream position on, in pieces that end at block
// boundaries.
bool WriteChannel(int32_t channel, int64_t position, const int16_t* data, int64_t count) {
  return ForEachPiece(channel, position, count, [&](int64_t offset, int64_t done, int64_t piece) {
    if (DebugWrite_22 >= 1)
      WriteLine_TermIO("   WriteDac: channel =" + std::to_string(channel) + ", offset =" +
                       std::to_string(offset) + ", bytes =" + std::to_string(piece * 2));
    return WriteBytesExtendingFile_24(piece * 2, offset, data + done);
  });
}

bool ReadChannel(int32_t channel, int64_t position, int16_t* data, int64_t count,
                 const char* readError) {
  return ForEachPiece(channel, position, count, [&](int64_t offset, int64_t done, int64_t piece) {
    const ssize_t n = pf::ReadFileAt(TempFileHandle_4, data + done, size_t(piece * 2), offset);
    if (n == ssize_t(piece * 2)) return true;
    if (n >= 0) errno = EIO;  // the file ended before the samples it should hold
    FileErrorAlert(readError);
    return false;
  });
}

int64_t WindowSamples() { return std::min<int64_t>(WindowSize_, ChannelBlockSize_23); }

// Waits for every background transfer and cut, whatever became of them: before the file is
// cut, closed or built anew and before the memory they come from is released or reused.
void DrainWrites() {
  for (int g : kTransferGroups) (void)pf::FinishWrites(g);
  DacNextReading_ = false;
}

void ResetWindows() {
  DrainWrites();
  for (StreamWindow* w : {&DacAhead_[0], &DacAhead_[1], &AdcBehind_[0], &AdcBehind_[1]}) {
    w->start = w->count = w->written = 0;
    w->data.Release();
  }
  AdcCurrent_ = DacCurrent_ = 0;
  DacNextValid_ = false;
}

bool FinishAdcWrites(int window) {
  if (pf::FinishWrites(kAdcWrites + window)) return true;
  FileErrorAlert("GapFree - Error writing Adc data");
  return false;
}

// Hands the window's samples not yet in the file to the background writes.
bool SendAdcWindow(int window) {
  StreamWindow& w = AdcBehind_[window];
  if (w.written >= w.count) return true;
  for (int32_t c = 0; c < ActiveAdcChannels_15 && c < kMaxChannels; ++c) {
    const int16_t* data = w.data.At(c) + w.written;
    const bool sent = ForEachPiece(c, w.start + w.written, w.count - w.written,
                                   [&](int64_t offset, int64_t done, int64_t piece) {
      if (DebugWrite_22 >= 3)
        WriteLine_TermIO("   WriteAdc: channel =" + std::to_string(c) + ", offset =" +
                         std::to_string(offset) + ", bytes =" + std::to_string(piece * 2));
      return pf::StartWrite(TempFileHandle_4, data + done, size_t(piece * 2), offset,
                            kAdcWrites + window);
    });
    if (!sent) {
      const int error = errno;
      pf::SendWrites();
      errno = error;
      FileErrorAlert("GapFree - Error writing Adc data");
      return false;
    }
  }
  pf::SendWrites();
  w.written = w.count;
  return true;
}

// Every gathered sample in the file: before the file is read for them or looked at whole.
bool FlushAdcWindows() {
  return SendAdcWindow(AdcCurrent_) && FinishAdcWrites(0) && FinishAdcWrites(1);
}

// ---- building the stimulus ------------------------------------------------------------------

// The stimulus is staged in memory, in two halves that take turns: while one fills, the other
// goes to the file in the background (the kernel's workers copy it in while the next sweeps
// are built), and it is filled again only once its writes are done. The halves are the two
// gathering windows: they are empty while the stimulus is built and take samples only after
// every staged write is done, and memory touched for the first time is slow to come by, so the
// stream then finds theirs already in place instead of touching a second set.
// With the write diagnostics on, each vavar is written as it comes, as the diagnostics show.
// The first half is staged in the first stimulus window instead, which then holds the
// stream's beginning when the series starts and need not be read back from the file.
int64_t StageSize_ = 0;  // samples per channel of a half; 0: no staging
int64_t StageStart_ = 0, StageCount_ = 0;  // stream position and samples of the filling half
int StageHalf_ = 0;
bool StageInFirstWindow_ = false;  // the filling half is the first stimulus window
int64_t StagedFirst_ = 0;  // samples from the stream's start the first stimulus window holds

void StartStaging() {
  StageSize_ = DebugWrite_22 >= 1 ? 0 : std::min<int64_t>(WindowSamples(), ChannelBlockSize_23 / 2);
  StageStart_ = StageCount_ = 0;
  StageHalf_ = 0;
  StagedFirst_ = 0;
  StageInFirstWindow_ = StageSize_ > 0;
  if (StageSize_ <= 0) return;
  DacAhead_[0].data.Reserve(ActiveChannels_16, WindowSamples());
  for (StreamWindow& w : AdcBehind_) w.data.Reserve(ActiveChannels_16, StageSize_);
}

int16_t* StageAt(int32_t channel, int64_t index) {
  StreamWindow& w = StageInFirstWindow_ && StageHalf_ == 0 ? DacAhead_[0] : AdcBehind_[StageHalf_];
  return w.data.At(channel) + index;
}

bool FinishDacWrites(int half) {
  if (pf::FinishWrites(kDacWrites + half)) return true;
  FileErrorAlert("GapFree - Error writing Dac data");
  return false;
}

// Hands the filling half to the background writes and turns to the other one.
bool SendStage() {
  if (StageCount_ > 0) {
    const int32_t dacs = std::min(FS()->DacCount, kMaxChannels);
    for (int32_t c = 0; c < dacs; ++c) {
      const int16_t* data = StageAt(c, 0);
      bool tooLong = false;
      const bool sent = ForEachPiece(c, StageStart_, StageCount_,
                                     [&](int64_t offset, int64_t done, int64_t piece) {
        tooLong = offset + piece * 2 > kFileLimit;
        return !tooLong && pf::StartWrite(TempFileHandle_4, data + done, size_t(piece * 2),
                                          offset, kDacWrites + StageHalf_);
      });
      if (!sent) {
        const int error = errno;
        pf::SendWrites();
        errno = error;
        if (tooLong)
          FileAlert("GapFree - Temporary Stimulus Template file size exceeds 2 GB limit. Either reduce number of sweeps of sampling rate.");
        else
          FileErrorAlert("GapFree - Error writing Dac data");
        return false;
      }
    }
    pf::SendWrites();
  }
  if (StageInFirstWindow_ && StageHalf_ == 0) {
    StageInFirstWindow_ = false;
    if (StageStart_ == 0) StagedFirst_ = StageCount_;
  }
  StageStart_ += StageCount_;
  StageCount_ = 0;
  StageHalf_ ^= 1;
  return FinishDacWrites(StageHalf_);
}

// The whole staged stimulus in the file.
bool FinishStaging() {
  if (StageSize_ <= 0) return true;
  return SendStage() && FinishDacWrites(0) && FinishDacWrites(1);
}

// n samples per channel at the end of the stream: each channel's from data[c], or its value.
bool Stage(const int16_t* const* data, const int16_t* values, int64_t n) {
  const int32_t dacs = std::min(FS()->DacCount, kMaxChannels);
  for (int64_t done = 0; done < n;) {
    if (StageCount_ == StageSize_ && !SendStage()) return false;
    const int64_t piece = std::min(n - done, StageSize_ - StageCount_);
    for (int32_t c = 0; c < dacs; ++c) {
      int16_t* to = StageAt(c, StageCount_);
      if (data)
        std::memcpy(to, data[c] + done, size_t(piece) * 2);
      else
        std::fill_n(to, piece, values[c]);
    }
    StageCount_ += piece;
    done += piece;
  }
  return true;
}

bool WriteDacBlock_27(int32_t points) {
  AqBlockSequence_7.push_back({int32_t(TotalDacSamplesWritten_21), points, 0});
  const int32_t dacs = FS()->DacCount;
  if (!ActiveDacEnabled_20 || dacs <= 0) {
    TotalDacSamplesWritten_21 += points;
    return true;
  }
  bool whole = StageSize_ > 0;
  for (int32_t c = 0; c < dacs && c < kMaxChannels; ++c) whole = whole && A().DacBuffers[c];
  if (whole) {
    if (!Stage(A().DacBuffers, nullptr, points)) return false;
  } else {
    // A channel without stimulus leaves its part of the file as it is: written as it comes,
    // after what is staged.
    if (!FinishStaging()) return false;
    for (int32_t c = 0; c < dacs && c < kMaxChannels; ++c) {
      const int16_t* data = A().DacBuffers[c];
      if (!data) continue;
      if (!WriteChannel(c, TotalDacSamplesWritten_21, data, points)) return false;
    }
    StageStart_ = TotalDacSamplesWritten_21 + points;
  }
  TotalDacSamplesWritten_21 += points;
  return true;
}

bool WriteHoldingToFile_25(int32_t channel, int16_t value, int64_t n, int64_t position) {
  Samples& buffer = TransferBuffer_24[channel];
  const int64_t fill = std::min<int64_t>(n, buffer.size());
  std::fill_n(buffer.data(), fill, value);
  while (n > 0) {
    const int64_t piece = std::min(n, fill);
    if (!WriteChannel(channel, position, buffer.data(), piece)) return false;
    position += piece;
    n -= piece;
  }
  return true;
}

bool WriteHoldingBlock_26(int64_t n) {
  if (AqBlockSequence_7.empty()) {
    WriteAlertLine_TermIO("GapFree: waiting cannot preceed sweep data.");
    return false;
  }
  if (n <= 0) return true;
  const int32_t dacs = ActiveDacEnabled_20 ? FS()->DacCount : 0;
  if (StageSize_ > 0 && dacs > 0) {
    if (!Stage(nullptr, A().AfterStimDacValues, n)) return false;
  } else {
    for (int32_t c = 0; c < dacs && c < kMaxChannels; ++c)
      if (!WriteHoldingToFile_25(c, A().AfterStimDacValues[c], n, TotalDacSamplesWritten_21))
        return false;
  }
  TotalDacSamplesWritten_21 += n;
  AqBlockSequence_7.back().Wait += int32_t(n);
  return true;
}

int64_t Holding(double seconds, double interval) {
  return seconds >= interval ? int64_t(std::trunc(seconds / interval)) : 0;
}

int32_t LastContSegmentLength_31(StimulationRecord* s) {
  double longest = 0;
  for (int32_t i = 1; i <= Entries_Tree(s); ++i) {
    StimChannelRecord* c = Channel(s, i);
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, Entries_Tree(c)));
    if (g && g->Class == SegmentClass::Continuous)
      longest = std::max(longest, SegmentDuration_StimDecode(s->NumberSweeps, s, c, g));
  }
  return std::max<int32_t>(1, int32_t(std::trunc(longest / s->SampleInterval)));
}

// Makes one vavar of repetition `repetition` (from 1) of an averaged sweep: leak pulses that
// alternate over the averaged sweeps turn over from one repetition to the next, as the running
// average's count tells the stimulus when the sweeps are played one by one.
bool PrepareAndWrite(bool first, uint8_t state, int32_t leakIndex, int32_t points,
                     int32_t repetition) {
  AcquisitionDescriptor& a = A();
  const int32_t savedIndex = a.LeakIndex;
  const int32_t savedCount = Average_TraceBuffer.Count;
  a.LeakIndex = leakIndex;
  if (a.AverageCount > 1) Average_TraceBuffer.Count = repetition - 1;
  const bool ok = PrepareStimulus_StimRun(first, state, true);
  a.LeakIndex = savedIndex;
  Average_TraceBuffer.Count = savedCount;
  return ok && WriteDacBlock_27(points);
}

// The longest the stream can become: the sweeps' templates for every vavar, the waits and
// the tail. A series that could pass the file limit is refused before anything is written.
int64_t StreamBound(StimulationRecord* s, int32_t average) {
  const double si = s->SampleInterval;
  const int32_t leaks = LeakVavars_StimRun(s);
  int64_t total = 0;
  for (int32_t n = 1; n <= std::max(1, s->NumberSweeps); ++n) {
    const int64_t sweep = SweepTemplatePoints_StimDecode(n, s);
    const int64_t pulses = int64_t(average) * (sweep * (leaks + 1) +
                                               (leaks > 0 ? Holding(std::fabs(s->LeakDelay), si) : 0));
    total += std::max<int64_t>(pulses, n > 1 ? Holding(s->SweepInterval, si) : 0);
  }
  return total + LastContSegmentLength_31(s) + MaxAfterStimPoints_StimGen + DacExcessSamples_31;
}

// Starts reading the window that follows the current one into the other one.
void ReadAheadNext() {
  const StreamWindow& w = DacAhead_[DacCurrent_];
  const int window = DacCurrent_ ^ 1;
  StreamWindow& next = DacAhead_[window];
  DacNextValid_ = DacNextReading_ = false;
  next.start = w.start + w.count;
  next.count = std::min(WindowSamples(), TotalDacSamplesWritten_21 - next.start);
  if (w.count <= 0 || next.count <= 0) {
    next.count = 0;
    return;
  }
  const int32_t dacs = std::min(FS()->DacCount, kMaxChannels);
  for (int32_t c = 0; c < dacs; ++c) {
    next.data.Reserve(ActiveChannels_16, WindowSamples());
    int16_t* data = next.data.At(c);
    const bool started = ForEachPiece(c, next.start, next.count,
                                      [&](int64_t offset, int64_t done, int64_t piece) {
      return pf::StartRead(TempFileHandle_4, data + done, size_t(piece * 2), offset,
                           kDacReads + window);
    });
    if (!started) {
      // Read when it is needed instead, where a failure is reported.
      pf::SendWrites();
      (void)pf::FinishWrites(kDacReads + window);
      next.count = 0;
      return;
    }
  }
  pf::SendWrites();
  DacNextValid_ = DacNextReading_ = true;
}

// Loads up to n samples of stimulus per channel from the read position on. With `from` the
// samples are left where they are (the read-ahead window or the transfer buffers) and from
// points at them; without, they are in the transfer buffers.
bool LoadDacBlock_29(int64_t n, int64_t& m, int16_t** from = nullptr) {
  m = std::min(n, TotalDacSamplesWritten_21 - TotalDacSamplesRead_22);
  if (m <= 0) {
    m = 0;
    if (DebugWrite_22 >= 3) WriteLine_TermIO("   LoadDacBlock: EOF");
    return true;
  }
  if (from)
    for (int32_t c = 0; c < kMaxChannels; ++c) from[c] = TransferBuffer_24[c].data();
  if (ActiveDacEnabled_20) {
    const int32_t dacs = std::min(FS()->DacCount, kMaxChannels);
    const int64_t at = TotalDacSamplesRead_22;
    if (m > WindowSamples()) {
      for (int32_t c = 0; c < dacs; ++c)
        if (!ReadChannel(c, at, TransferBuffer_24[c].data(), m, "GapFree - Error reading Dac data"))
          return false;
    } else {
      StreamWindow* w = &DacAhead_[DacCurrent_];
      const StreamWindow& next = DacAhead_[DacCurrent_ ^ 1];
      const bool inWindow = at >= w->start && at + m <= w->start + w->count;
      const bool inNext = !inWindow && DacNextValid_ && at >= w->start &&
                          at + m <= next.start + next.count;
      if (inNext) {
        // The stimulus never changes while the stream runs: what is read ahead stays valid.
        if (DacNextReading_) {
          DacNextReading_ = false;
          if (!pf::FinishWrites(kDacReads + (DacCurrent_ ^ 1))) {
            DacNextValid_ = false;
            FileErrorAlert("GapFree - Error reading Dac data");
            return false;
          }
        }
        if (at < next.start) {
          // Across the two windows: put together in the transfer buffers.
          const int64_t first = next.start - at;
          for (int32_t c = 0; c < dacs; ++c) {
            std::memcpy(TransferBuffer_24[c].data(), w->data.At(c) + (at - w->start),
                        size_t(first) * 2);
            std::memcpy(TransferBuffer_24[c].data() + first, next.data.At(c),
                        size_t(m - first) * 2);
          }
          TotalDacSamplesRead_22 += m;
          return true;
        }
        DacCurrent_ ^= 1;
        w = &DacAhead_[DacCurrent_];
        ReadAheadNext();
      } else if (!inWindow) {
        // Elsewhere in the stream: read here, and the window after it in the background.
        if (DacNextReading_) {
          DacNextReading_ = false;
          (void)pf::FinishWrites(kDacReads + (DacCurrent_ ^ 1));
        }
        DacNextValid_ = false;
        StreamWindow& here = DacAhead_[DacCurrent_];
        here.start = at;
        here.count = std::min(WindowSamples(), TotalDacSamplesWritten_21 - at);
        for (int32_t c = 0; c < dacs; ++c) {
          here.data.Reserve(ActiveChannels_16, WindowSamples());
          if (!ReadChannel(c, at, here.data.At(c), here.count,
                           "GapFree - Error reading Dac data")) {
            here.count = 0;
            return false;
          }
        }
        ReadAheadNext();
      }
      for (int32_t c = 0; c < dacs; ++c) {
        int16_t* ahead = w->data.At(c) + (at - w->start);
        if (from)
          from[c] = ahead;
        else
          std::memcpy(TransferBuffer_24[c].data(), ahead, size_t(m) * 2);
      }
    }
  }
  TotalDacSamplesRead_22 += m;
  return true;
}

// Room for n more samples per channel at the end of the gathering window, where `at` points;
// WriteAdcBlock_28 counts them in once they are there.
bool AdcRoom(int64_t n, int16_t** at) {
  StreamWindow* w = &AdcBehind_[AdcCurrent_];
  const int64_t size = WindowSamples();
  if (w->count > 0 && w->count + n > size) {
    if (!SendAdcWindow(AdcCurrent_)) return false;
    AdcCurrent_ ^= 1;
    w = &AdcBehind_[AdcCurrent_];
    // Its samples of two windows ago are in the file once their writes are done.
    if (!FinishAdcWrites(AdcCurrent_)) return false;
    w->count = w->written = 0;
  }
  if (w->count == 0) {
    w->start = TotalAdcSamplesWritten_20;
    w->written = 0;
  }
  // A window that must grow may not move while its samples are being written.
  if (w->written > 0 && w->count + n > w->data.PerChannel() && !FinishAdcWrites(AdcCurrent_))
    return false;
  for (int32_t c = 0; c < kMaxChannels; ++c) at[c] = nullptr;
  for (int32_t c = 0; c < ActiveAdcChannels_15 && c < kMaxChannels; ++c) {
    w->data.Reserve(ActiveChannels_16, std::max(size, w->count + n), w->count);
    at[c] = w->data.At(c) + w->count;
  }
  return true;
}

void WriteAdcBlock_28(int64_t n) {
  AdcBehind_[AdcCurrent_].count += n;
  TotalAdcSamplesWritten_20 += n;
}

// Channel c's gathered samples from stream position s on: from the windows while they hold
// them, else from the file.
bool ReadAdcSamples(int32_t c, int64_t s, int16_t* out, int64_t count) {
  while (count > 0) {
    const StreamWindow* hit = nullptr;
    int64_t next = INT64_MAX;
    for (const StreamWindow& w : AdcBehind_) {
      if (w.count <= 0) continue;
      if (s >= w.start && s < w.start + w.count) hit = &w;
      else if (w.start > s) next = std::min(next, w.start);
    }
    int64_t n = 0;
    if (hit) {
      n = std::min(count, hit->start + hit->count - s);
      std::memcpy(out, hit->data.At(c) + (s - hit->start), size_t(n) * 2);
    } else {
      n = std::min(count, next - s);
      if (!FlushAdcWindows() || !ReadChannel(c, s, out, n, "GapFree - Error reading Adc data"))
        return false;
    }
    s += n;
    out += n;
    count -= n;
  }
  return true;
}

// What the start hands to the interface, from the stream's beginning. It stays ahead of the
// samples for the whole series, so it must fit the interface's queue with room to spare: a full
// queue refuses the next append. The rest of the first block follows through the queue like any
// other.
int32_t PrefillSamples(bool open) {
  int32_t prefill = int32_t(std::min<int64_t>(TotalDacSamplesWritten_21, ChannelBlockSize_23));
  if (open)
    prefill = std::min(prefill, std::max(FIFOLength_ITCBase / std::max(ActiveChannels_16, 1) / 2, 1));
  return prefill;
}

// One bounded step of the stream: what the interface sampled goes into the file, as much
// stimulus as that from the file into the interface's queue.
bool ReadAndWrite_33() {
  if (AquiredSeriesSamples_12 >= TotalDacSamplesWritten_21) {
    if (DebugWrite_22 >= 3) WriteLine_TermIO("   All samples acquired");
    return true;
  }
  const double now = Now();
  if (Looked_ && now == LookTime_) return true;
  // A step that fails or leaves samples behind is followed by one that asks again.
  Looked_ = false;
  int64_t n = 0;
  const bool open = InterfaceOpen();
  if (open) {
    int32_t available = 0;
    bool running = true, timedOut = false;
    if (!AvailableStimAndSample_ITC(available, running, timedOut)) {
      WriteAlertLine_TermIO("GapFree - Error in ITC.Available");
      return false;
    }
    n = available;
  } else if (AqStartTime_5 > AqInterval_6) {
    n = int64_t(std::trunc((now - AqStartTime_5) / AqInterval_6)) - AquiredSeriesSamples_12;
  } else if (DebugWrite_22 >= 3) {
    WriteLine_TermIO("   available: no acquisition");
  }
  if (TriggerPending_19 && n > 0) {
    TriggerPending_19 = false;
    AqStartTime_5 = Now() - double(n) * AqInterval_6;
  }
  if (n > ChannelBlockSize_23 && DebugWrite_22 >= 3)
    WriteLine_TermIO("   should never happen: available > ChannelBlockSize");
  const int64_t offered = std::max<int64_t>(0, n);
  n = std::max<int64_t>(0, std::min({n, TotalDacSamplesWritten_21 - TotalAdcSamplesWritten_20,
                                     int64_t(ChannelBlockSize_23)}));
  const bool everything = n == offered;
  if (n == 0) {
    Looked_ = everything;
    LookTime_ = now;
    return true;
  }
  int64_t m = 0;
  int16_t* stimulus[kMaxChannels] = {};
  if (!LoadDacBlock_29(n, m, stimulus)) return false;
  // The samples go straight into the gathering window.
  int16_t* samples[kMaxChannels] = {};
  if (!AdcRoom(n, samples)) return false;
  if (open) {
    if (ActiveDacEnabled_20 && m > 0) {
      // The last piece tells the interface that the stimulus ends there, so that its queue
      // running empty afterwards is no loss.
      const bool last = TotalDacSamplesRead_22 >= TotalDacSamplesWritten_21;
      if (!AppendToFIFO_ITC(FS()->DacCount, int32_t(m), last, stimulus)) {
        WriteAlertLine_TermIO("GapFree - Error in ITC.AppendToFIFO");
        return false;
      }
    }
    if (!ReadStimAndSample_ITC(std::max(FS()->AdcCount, 1), int32_t(n), false, samples))
      return false;
  } else {
    // Without an interface the stream loops back: each AD channel samples what its DA channel
    // put out at the same stream position (still in the file, ahead of the AD data).
    for (int32_t c = 0; c < ActiveAdcChannels_15 && c < kMaxChannels; ++c) {
      int16_t* data = samples[c];
      if (ActiveDacEnabled_20 && c < FS()->DacCount) {
        if (!ReadChannel(c, TotalAdcSamplesWritten_20, data, n,
                         "GapFree - Error reading Dac data"))
          return false;
      } else {
        std::fill_n(data, n, int16_t(0));
      }
    }
  }
  WriteAdcBlock_28(n);
  AquiredSeriesSamples_12 += n;
  Looked_ = everything;
  LookTime_ = now;
  return true;
}

}  // namespace

// ---- exported ----------------------------------------------------------------------------------

namespace qm::gapfree {
int32_t BlockCount() { return int32_t(AqBlockSequence_7.size()); }
const AqBlock& Block(int32_t index) { return AqBlockSequence_7.at(size_t(index)); }
const std::string& TempFileName() { return TempFileName_3; }
int64_t DacSamplesWritten() { return TotalDacSamplesWritten_21; }
int64_t AdcSamplesWritten() { return TotalAdcSamplesWritten_20; }
int32_t ChannelBlockSize() { return ChannelBlockSize_23; }
void SetStreamEndHook(void (*hook)()) { StreamEndHook_ = hook; }
void SettleTempFile() { DrainWrites(); }
void SetWindowSamples(int64_t samples) {
  WindowSize_ = samples > 0 ? samples : kWindowSamples;
}
}  // namespace qm::gapfree

void InitModule_GapFree() {
  DeleteTempFile_18();
  GapFreeAcquisition_18 = false;
  ActiveDacChannels_14 = ActiveAdcChannels_15 = ActiveChannels_16 = 1;
  ActiveDacEnabled_20 = false;
  ChannelBlockSize_23 = 0;
  for (auto& b : TransferBuffer_24) b.Release();
  ResetWindows();
  TotalDacSamplesWritten_21 = TotalDacSamplesRead_22 = TotalAdcSamplesWritten_20 = 0;
  std::vector<AqBlock>().swap(AqBlockSequence_7);
  AqInputBlock_10 = 0;
  SamplesBeforeSweep_11 = AquiredSeriesSamples_12 = TransferedSamples_13 = 0;
  ReadSamplesCount_32 = 0;
  AqStartTime_5 = AqInterval_6 = 0;
  TriggerPending_19 = false;
  Looked_ = false;
  OldAfterStimPoints_17 = 0;
  DacExcessSamples_31 = 100;
  DebugWrite_22 = 0;
  DebugInitialized_21 = false;
}

bool Shutdown_GapFree() {
  const bool had = !TempFileName_3.empty();
  const std::string name = TempFileName_3;
  DeleteTempFile_18();
  ResetWindows();
  pf::PathInfo info;
  return !had || !pf::StatPath(name, info, false);
}

bool IsGapFree_GapFree() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  return RunsGapFree_GapFree(a.Stimulation, a.Demo, a.AverageCount);
}

bool RunsGapFree_GapFree(const StimulationRecord* s, bool demo, int32_t averages) {
  if (!s || !s->GapFreeMode || demo) return false;
  return s->NumberSweeps > 1 || s->NumberLeaks > 0 || averages > 1;
}

bool CheckStimulus_GapFree(void* stimulation, char* message, int high) {
  if (message && high >= 0) message[0] = 0;
  auto* s = static_cast<StimulationRecord*>(stimulation);
  if (!s || !s->GapFreeMode) return true;
  auto fail = [&](const char* text) {
    Assign_Strings(message, high, text);
    return false;
  };
  if (s->NumberSweeps > 1 && ContinuousSegmentInSequence_CheckStim(s))
    return fail("GapFree: Number of Sweeps must be set to 1 if continuous segments are used.");
  if (s->TemplateMode != 0) {
    if (ProgramKind_StimBase == PotentiostatKind_StimBase)
      return fail("No auto-ranging allowed during gap-free acquisition.");
    if (Settings_Setup.Probes > 1)
      return fail("No active probe selector allowed during gap-free acquisition.");
  }
  if (s->TriggerMode > 1) return fail("Illegal trigger mode for gap-free acquisition.");
  if (s->LeakCompMode == 1) return fail("Hardware leak not allowed for gap-free acquisition.");
  int32_t channel = 0, segment = 0;
  char ignored[256] = "";
  if (SwitchMode_TraceMath(s, channel, segment, ignored) && segment != 0)
    return fail("Mode switching not allowed for gap-free acquisition.");
  return true;
}

bool SetupSeries_GapFree(char* message, int high) {
  DebugNote_15("GapFree.SetupSeries");
  if (message && high >= 0) message[0] = 0;
  if (!IsGapFree_GapFree()) return true;
  return CheckStimulus_GapFree(A().FileStimulation ? A().FileStimulation : A().Stimulation,
                               message, high);
}

bool BuildStimulus_GapFree() {
  if (!IsGapFree_GapFree()) return true;
  if (!DebugInitialized_21) {
    DebugInitialized_21 = true;
    if (Exists_TellTaleFile("GapFreeWrite.On")) {
      const double level = std::round(Number_TellTaleFile("GapFreeWrite.On"));
      DebugWrite_22 = level < 1 ? 3 : int32_t(level);
    }
  }
  DebugNote_15("GapFree.BuildStimulus");
  AcquisitionDescriptor& a = A();
  StimulationRecord* stim = a.Stimulation;
  StimulationRecord* fs = FS();
  if (!stim || !fs) return false;
  GapFreeAcquisition_18 = false;
  // Nothing of a series before may still be writing from the buffers set up below.
  DrainWrites();
  double shortest = 0;
  (void)GetChannelInfo_StimGen(*fs, true, shortest);  // the channel counts of the stream
  // The board may run the series at a different interval than asked: the pulses are made at
  // the one it runs, or every later pulse would be read from the wrong place in the stream.
  stim->SampleInterval = fs->SampleInterval;
  ActiveDacEnabled_20 = fs->DacCount > 0;
  ActiveDacChannels_14 = std::clamp<int32_t>(fs->DacCount, 1, kMaxChannels);
  ActiveAdcChannels_15 = std::clamp<int32_t>(fs->AdcCount, 1, kMaxChannels);
  ActiveChannels_16 = std::max(ActiveDacChannels_14, ActiveAdcChannels_15);
  if (!CreateTempFile_19()) {
    Beep_Alert();
    FileAlert("Error creating temporary template file");
    DeleteTempFile_18();
    return false;
  }
  if (ChannelBlockSize_23 == 0)
    ChannelBlockSize_23 = std::max<int32_t>(1, State_StimBase.MaxStimPoints > 0
                                                   ? State_StimBase.MaxStimPoints
                                                   : 2000000);
  for (int32_t c = 0; c < ActiveChannels_16; ++c)
    TransferBuffer_24[c].Reserve(ChannelBlockSize_23);

  const int32_t sweeps = std::max(1, fs->NumberSweeps);
  const int32_t average = std::max(1, a.AverageCount);
  // Only the leak vavars the sweep road reads: one it skips (after a sweep read chunk by chunk)
  // would play in the stream between the sweeps, and the next sweep would wait for it.
  const int32_t leaks = LeakVavars_StimRun(fs);
  const double si = fs->SampleInterval;
  // The whole series is refused before anything is written when it cannot fit.
  const int64_t bound = StreamBound(fs, average);
  const int64_t blocks = (bound + ChannelBlockSize_23 - 1) / ChannelBlockSize_23;
  if (blocks * ActiveChannels_16 * ChannelBlockSize_23 * 2 > kFileLimit) {
    FileAlert("GapFree - Temporary Stimulus Template file size exceeds 2 GB limit. Either reduce number of sweeps of sampling rate.");
    return false;
  }
  AqBlockSequence_7.clear();
  AqBlockSequence_7.reserve(size_t(sweeps) * size_t(average) * size_t(leaks + 1));
  OldAfterStimPoints_17 = AfterStimPoints_StimGen;
  AfterStimPoints_StimGen = 0;
  TotalDacSamplesWritten_21 = TotalDacSamplesRead_22 = TotalAdcSamplesWritten_20 = 0;
  for (StreamWindow& w : DacAhead_) w.start = w.count = w.written = 0;
  DacCurrent_ = 0;
  DacNextValid_ = false;
  for (StreamWindow& w : AdcBehind_) w.start = w.count = w.written = 0;
  AdcCurrent_ = 0;
  StartStaging();
  AqInputBlock_10 = 0;
  SamplesBeforeSweep_11 = AquiredSeriesSamples_12 = TransferedSamples_13 = 0;
  ReadSamplesCount_32 = 0;
  TriggerPending_19 = false;
  AqStartTime_5 = 0;
  Looked_ = false;
  auto restore = [&]() { AfterStimPoints_StimGen = OldAfterStimPoints_17; };

  const int32_t savedSweep = a.SweepNumber;
  int64_t counter = 0;
  for (int32_t i = 1; i <= sweeps; ++i) {
    a.SweepNumber = i;
    if (i == 1 || !ValidSeq_StimGen(stim, i)) {
      if (!Stimulus_StimGen(stim, i, a.MainPoints, a.LeakPoints, a.SwitchChannel,
                            a.SwitchSegment, true)) {
        a.SweepNumber = savedSweep;
        restore();
        return false;
      }
    }
    if (i > 1 && fs->SweepInterval >= si) {
      // The interval in whole samples; one that is a whole number of samples is not cut short
      // by the rounding of its quotient (0.5316 s / 0.1 ms is 5315.999...).
      const int64_t n = int64_t(std::trunc(fs->SweepInterval / si + 1e-6)) - counter;
      if (n < 0) {
        WriteAlertLine_TermIO("GapFree: Sweep Interval must be at least sweep duration (or zero).");
        a.SweepNumber = savedSweep;
        restore();
        return false;
      }
      if (!WriteHoldingBlock_26(n)) {
        a.SweepNumber = savedSweep;
        restore();
        return false;
      }
    }
    // Everything the sweep writes counts toward its interval, the leak delays too.
    counter = 0;
    bool ok = true;
    for (int32_t j = 1; j <= average && ok; ++j) {
      const bool first = i == 1 && j == 1;
      // Leak pulses run as the sweep road runs them: before the main vavar when the delay is
      // negative, after it otherwise, the delay held once between them and the main vavar.
      const int64_t delay = Holding(std::fabs(fs->LeakDelay), si);
      if (leaks > 0 && fs->LeakDelay < 0) {
        for (int32_t k = 1; k <= leaks && ok; ++k) {
          ok = PrepareAndWrite(first, LeaksBefore_StimRun, k, a.LeakPoints, j);
          counter += a.LeakPoints;
        }
        ok = ok && WriteHoldingBlock_26(delay);
        counter += delay;
      }
      ok = ok && PrepareAndWrite(first, MainVavar_StimRun, 0, a.MainPoints, j);
      counter += a.MainPoints;
      if (ok && leaks > 0 && fs->LeakDelay >= 0) {
        ok = WriteHoldingBlock_26(delay);
        counter += delay;
        for (int32_t k = 1; k <= leaks && ok; ++k) {
          ok = PrepareAndWrite(first, LeaksAfter_StimRun, k, a.LeakPoints, j);
          counter += a.LeakPoints;
        }
      }
    }
    if (!ok) {
      a.SweepNumber = savedSweep;
      restore();
      return false;
    }
  }
  a.SweepNumber = savedSweep;
  if (!WriteHoldingBlock_26(LastContSegmentLength_31(fs)) ||
      !WriteHoldingBlock_26(int64_t(OldAfterStimPoints_17) + DacExcessSamples_31) ||
      !FinishStaging()) {
    restore();
    return false;
  }
  const int64_t needed = (TotalDacSamplesWritten_21 + ChannelBlockSize_23 - 1) /
                         ChannelBlockSize_23 * ActiveChannels_16 * ChannelBlockSize_23 * 2;
  const int64_t length = pf::SeekFile(TempFileHandle_4, 0, pf::SeekFrom::End);
  if (length < 0 || (length < needed && !pf::TruncateFile(TempFileHandle_4, needed))) {
    Beep_Alert();
    FileErrorAlert("Error extending temporary Adc-Data file");
    restore();
    return false;
  }
  if (DebugWrite_22 >= 1) {
    WriteLine_TermIO("   BuildStimulus: Dac-total =" + std::to_string(TotalDacSamplesWritten_21) +
                     ", file length =" + std::to_string(needed) + ", block size =" +
                     std::to_string(ChannelBlockSize_23));
    for (const AqBlock& b : AqBlockSequence_7)
      WriteLine_TermIO("   BuildStimulus: sweep =" + std::to_string(&b - AqBlockSequence_7.data()) +
                       ", start =" + std::to_string(b.Start) + ", samples =" +
                       std::to_string(b.Samples) + ", wait =" + std::to_string(b.Wait));
  }
  if (StagedFirst_ > 0) {
    // The stream's beginning is still in the first window from staging it.
    DacAhead_[0].start = 0;
    DacAhead_[0].count = StagedFirst_;
    DacCurrent_ = 0;
    ReadAheadNext();
  }
  int64_t m = 0;
  if (!LoadDacBlock_29(PrefillSamples(InterfaceOpen()), m)) {
    restore();
    return false;
  }
  GapFreeAcquisition_18 = true;
  return true;
}

bool StartStimulus_GapFree(double& startTime) {
  DebugNote_15("GapFree.StartStimulus");
  if (!GapFreeAcquisition_18) return false;
  AcquisitionDescriptor& a = A();
  StimulationRecord* fs = FS();
  const int32_t leaks = LeakVavars_StimRun(fs);
  const int32_t average = std::max(1, a.AverageCount);
  int32_t entry = ((a.Sweep ? a.Sweep->SweepCount : a.SweepNumber) - 1) * average * (leaks + 1);
  if (average > 1) entry += std::max(0, Average_TraceBuffer.Count) * (leaks + 1);
  switch (a.VavarState) {
    case LeaksAfter_StimRun: entry += a.LeakIndex; break;
    case MainVavar_StimRun: entry += (leaks > 0 && fs->LeakDelay < 0) ? leaks : 0; break;
    case LeaksBefore_StimRun: entry += a.LeakIndex - 1; break;
    default: entry += leaks; break;
  }
  entry = std::clamp<int32_t>(entry, 0, std::max(0, int32_t(AqBlockSequence_7.size()) - 1));
  if (DebugWrite_22 >= 3)
    WriteLine_TermIO("   StartStimulus: block " + std::to_string(AqInputBlock_10) + " -> " +
                     std::to_string(entry));
  AqInputBlock_10 = entry;
  TransferedSamples_13 = 0;
  if (entry == 0) {
    SamplesBeforeSweep_11 = 0;
  } else {
    const AqBlock& b = AqBlockSequence_7[size_t(entry - 1)];
    SamplesBeforeSweep_11 = int64_t(b.Start) + b.Samples + b.Wait;
  }
  if (entry >= 1) return true;
  Looked_ = false;
  const bool open = InterfaceOpen();
  const int32_t prefill = PrefillSamples(open);
  const int32_t dacPrefill = ActiveDacEnabled_20 ? prefill : 0;
  int32_t available = 0;
  bool started = true;
  bool pending = false;
  if (open) {
    TotalDacSamplesRead_22 = 0;
    int64_t loaded = 0;
    if (!LoadDacBlock_29(prefill, loaded)) return false;
    pending = a.TriggerWait;
    int16_t* stimulus[kMaxChannels] = {};
    for (int32_t c = 0; c < kMaxChannels; ++c) stimulus[c] = TransferBuffer_24[c].data();
    double interval = fs->SampleInterval;
    bool immediate = false;
    const int32_t adcs = std::max(fs->AdcCount, 1);
    started = StartStimAndSample_ITC(fs->DacCount, adcs, dacPrefill, prefill, a.StimFlags,
                                     a.DacList, a.AdcList, interval, stimulus,
                                     AdcBufArray_ContAlloc(), immediate,
                                     prefill >= TotalDacSamplesWritten_21, 0);
    if (started) {
      bool running = true, timedOut = false;
      if (!AvailableStimAndSample_ITC(available, running, timedOut)) {
        WriteAlertLine_TermIO("GapFree - Error in ITC.Available");
        return false;
      }
    }
  }
  TriggerPending_19 = pending && available == 0;
  AqStartTime_5 = TriggerPending_19 ? 0 : Now() - available * fs->SampleInterval;
  AqInterval_6 = fs->SampleInterval;
  startTime = AqStartTime_5;
  return started;
}

bool AvailableSamples_GapFree(int32_t& available, bool& running, bool& timedOut) {
  if (!GapFreeAcquisition_18) return false;
  if (!ReadAndWrite_33()) return false;
  running = true;
  timedOut = false;
  const int64_t n = AquiredSeriesSamples_12 - SamplesBeforeSweep_11 - TransferedSamples_13;
  available = int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
  return true;
}

bool ReadSamples_GapFree(int32_t count, int16_t** buffers) {
  if (!GapFreeAcquisition_18) return false;
  ++ReadSamplesCount_32;
  const int64_t s = SamplesBeforeSweep_11 + TransferedSamples_13;
  const int32_t adcs = std::max(FS() ? FS()->AdcCount : 1, 1);
  for (int32_t c = 0; c < adcs && c < kMaxChannels; ++c) {
    if (!buffers[c]) continue;
    if (DebugWrite_22 == 1 || DebugWrite_22 >= 3)
      WriteLine_TermIO("   LoadAdcBlock-" + std::to_string(ReadSamplesCount_32) +
                       ":  channel =" + std::to_string(c) + ", offset =" +
                       std::to_string(OffsetIntoFile_23(c, s)) + ", samples =" +
                       std::to_string(count));
    if (!ReadAdcSamples(c, s, buffers[c], count)) return false;
  }
  TransferedSamples_13 += count;
  return true;
}

bool SweepStartTime_GapFree(double& time) {
  if (!GapFreeAcquisition_18) return false;
  time = AqStartTime_5 + double(SamplesBeforeSweep_11) * AqInterval_6;
  if (DebugWrite_22 >= 3)
    WriteLine_TermIO("   SweepStartTime: samples before =" + std::to_string(SamplesBeforeSweep_11));
  return true;
}

bool WaitBeforeSweep_GapFree(double& time) {
  if (!GapFreeAcquisition_18 || A().SweepNumber <= 1 || !FS()) return false;
  const double due = AqStartTime_5 + (A().SweepNumber - 1) * FS()->SweepInterval;
  if (due > time) {
    if (DebugWrite_22 >= 3) WriteLine_TermIO("   wait_until = " + std::to_string(due));
    // The stream goes on while the sweep waits: the interface holds only a block, or half its
    // queue, of stimulus ahead, which a long sweep interval outlasts. Waited in one piece, the
    // output ran dry and the series stopped with "stimulus ran out".
    double slice = 0.5 * PrefillSamples(InterfaceOpen()) * AqInterval_6;
    if (!(slice > 0)) slice = due - time;
    while (due > time) {
      const double step = std::min(due - time, slice);
      qm::SweepRoad().Wait(step);
      time += step;
      (void)ReadAndWrite_33();
    }
    time = due;
  }
  return true;
}

void EndOfSeries_GapFree() {
  DebugNote_15("GapFree.EndOfSeries");
  if (GapFreeAcquisition_18) {
    if (StreamEndHook_) {
      (void)FlushAdcWindows();
      StreamEndHook_();
    }
    // No write may land behind the cut.
    DrainWrites();
    // Every sample of the stream has gone to the sweep road, and nothing reads the file again
    // before the next series builds it anew: its bytes are dropped rather than left for the
    // system to write out to the disk, where they would take the room of a second copy of the
    // whole series. The file itself, with its lock, stays until program end. Freeing the pages
    // of the whole stream takes a while, so a worker does it; whatever uses the file next (the
    // next series, program end) waits for it first.
    (void)pf::StartTruncate(TempFileHandle_4, 0, kFileCut);
    pf::SendWrites();
    AfterStimPoints_StimGen = OldAfterStimPoints_17;
    GapFreeAcquisition_18 = false;
  }
  AqStartTime_5 = 0;
  Looked_ = false;
}

bool IsAcquiring_GapFree() { return GapFreeAcquisition_18; }

void PeriodicTask_GapFree() {
  if (GapFreeAcquisition_18) (void)ReadAndWrite_33();
}
