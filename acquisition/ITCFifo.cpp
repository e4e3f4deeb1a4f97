// acquisition/ITCFifo.cpp
// FIFO access of a running acquisition: the interleaving cache, the available counts,
// reading (per channel on the ITC-1600 and Tarvix, one interleaved stream on the ITC-16/18,
// through the timer task when it serves the board) and appending stimulus.
#include "ITC.h"

#include "ADTimerTask.h"
#include "Buffer.h"
#include "Decode.h"
#include "ITCDebug.h"
#include "RealTime.h"
#include "Strings.h"
#include "TermIO.h"

#include <algorithm>

// Frames of four samples are split and woven with the baseline's 128-bit unit where it has one.
#if defined(__SSE2__)
#define QM_SSE2_FRAMES 1
#include <emmintrin.h>
#else
#define QM_SSE2_FRAMES 0
#endif

using namespace qm::itc;

// ---- the FIFO cache --------------------------------------------------------------------------

void qm::itc::DeleteFifoBuffer_67() {
  BufferHandle h = Lookup_Buffer("FifoCache");
  if (h != nullptr) Delete_Buffer(h);
  Layer.FifoCache = nullptr;
  Layer.FifoSamples = 0;
}

bool qm::itc::CreateFifoBuffer_68(int32_t samples) {
  samples = std::max(samples, int32_t(16384));
  if (Layer.FifoCache != nullptr && Layer.FifoSamples >= samples) return true;
  DeleteFifoBuffer_67();
  BufferHandle h = Lookup_Buffer("FifoCache");
  if (h == nullptr) h = Create_Buffer("FifoCache", 0);
  void* block = nullptr;
  if (h != nullptr)
    AllocateBlock_Buffer(h, (int64_t(samples) + NumberDacChannels_ITCBase) * 2, block);
  if (block == nullptr) {
    if (h != nullptr) Delete_Buffer(h);
    WriteAlertLine_TermIO("  ## CreateFifoBuffer failed. ##  ");
    return false;
  }
  Layer.FifoCache = static_cast<int16_t*>(block);
  Layer.FifoSamples = samples;
  return true;
}

void qm::itc::ExpandToCache_95(const int16_t* source, int16_t* destination, int32_t count,
                               int32_t repeat, int32_t strideBytes) {
  if (source == nullptr || destination == nullptr) return;
  const int32_t stride = strideBytes / 2;
  int64_t at = 0;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t r = 0; r < repeat; ++r, at += stride)
      destination[at] = source[i];
}

void qm::itc::StimulusList(int32_t channels, int32_t points, int16_t** sources, int16_t** list) {
  const int64_t per = int64_t(Layer.Compression) * points;
  for (int32_t c = 0; c < channels && c < 36; ++c) {
    if (Layer.Compression < 2) {
      list[c] = sources[c];
    } else {
      list[c] = Layer.FifoCache + c * per;
      ExpandToCache_95(sources[c], list[c], points, Layer.Compression, 2);
    }
  }
}

void CompressData_ITC(const int16_t* source, int16_t* destination, int32_t count,
                      int32_t compression, int32_t average, int32_t step) {
  if (destination == nullptr || source == nullptr) return;
  const int32_t n = std::max(std::min(average, compression), int32_t(1));
  int64_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k)
      sum += source[at + int64_t(k) * step];
    destination[i] = int16_t(sum / n);
    at += int64_t(step) * compression;
  }
}

namespace {

// Four channels out of frames of four samples and back, eight frames at a time: a transpose of
// 4 x 8 samples in registers instead of one pass per channel with a stride of four.
void SplitFours(const int16_t* frames, int16_t* const* channels, int32_t points) {
  int16_t *c0 = channels[0], *c1 = channels[1], *c2 = channels[2], *c3 = channels[3];
  int32_t i = 0;
#if QM_SSE2_FRAMES
  for (; points - i >= 8; i += 8, frames += 32) {
    const auto* f = reinterpret_cast<const __m128i*>(frames);
    const __m128i a = _mm_loadu_si128(f), b = _mm_loadu_si128(f + 1);
    const __m128i c = _mm_loadu_si128(f + 2), d = _mm_loadu_si128(f + 3);
    const __m128i t0 = _mm_unpacklo_epi16(a, b), t1 = _mm_unpackhi_epi16(a, b);
    const __m128i t2 = _mm_unpacklo_epi16(c, d), t3 = _mm_unpackhi_epi16(c, d);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + i), _mm_unpacklo_epi64(u0, u2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + i), _mm_unpackhi_epi64(u0, u2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c2 + i), _mm_unpacklo_epi64(u1, u3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c3 + i), _mm_unpackhi_epi64(u1, u3));
  }
#endif
  for (; i < points; ++i, frames += 4) {
    c0[i] = frames[0];
    c1[i] = frames[1];
    c2[i] = frames[2];
    c3[i] = frames[3];
  }
}

void WeaveFours(int16_t* const* channels, int32_t offset, int16_t* frames, int32_t points) {
  const int16_t *c0 = channels[0] + offset, *c1 = channels[1] + offset;
  const int16_t *c2 = channels[2] + offset, *c3 = channels[3] + offset;
  int32_t i = 0;
#if QM_SSE2_FRAMES
  for (; points - i >= 8; i += 8, frames += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c3 + i));
    const __m128i v0 = _mm_unpacklo_epi16(a, b), v1 = _mm_unpackhi_epi16(a, b);
    const __m128i v2 = _mm_unpacklo_epi16(c, d), v3 = _mm_unpackhi_epi16(c, d);
    auto* f = reinterpret_cast<__m128i*>(frames);
    _mm_storeu_si128(f, _mm_unpacklo_epi32(v0, v2));
    _mm_storeu_si128(f + 1, _mm_unpackhi_epi32(v0, v2));
    _mm_storeu_si128(f + 2, _mm_unpacklo_epi32(v1, v3));
    _mm_storeu_si128(f + 3, _mm_unpackhi_epi32(v1, v3));
  }
#endif
  for (; i < points; ++i, frames += 4) {
    frames[0] = c0[i];
    frames[1] = c1[i];
    frames[2] = c2[i];
    frames[3] = c3[i];
  }
}

bool AllPresent(int16_t* const* channels, int32_t n) {
  for (int32_t c = 0; c < n; ++c)
    if (channels[c] == nullptr) return false;
  return true;
}

}  // namespace

void FillDacCache_ITC(int32_t channels, int32_t points, int32_t compression, int16_t** buffers,
                      int32_t offset, int16_t* cache) {
  if (cache == nullptr || channels < 1) return;
  if (channels == 4 && compression < 2 && points > 0 && AllPresent(buffers, 4)) {
    WeaveFours(buffers, offset, cache, points);
    return;
  }
  for (int32_t c = 0; c < channels; ++c) {
    const int16_t* src = buffers[c] == nullptr ? nullptr : buffers[c] + offset;
    if (compression < 2) {
      if (src == nullptr) continue;
      for (int32_t i = 0; i < points; ++i)
        cache[c + int64_t(i) * channels] = src[i];
    } else {
      ExpandToCache_95(src, cache + c, points, compression, channels * 2);
    }
  }
}

// ---- interleaved FIFO primitives (the timer task calls these too) ----------------------------

void ReadFromAdcFIFO_ITC(int16_t* buffer, int32_t count) {
  if (Layer.ITCState == 0 || count <= 0) return;
  // A device FIFO longer than the length in use can hold more than one read takes: the
  // rest follows in further reads instead of being left out of the caller's buffer.
  while (count > FIFOLength_ITCBase && FIFOLength_ITCBase > 0) {
    ReadFromAdcFIFO_ITC(buffer, FIFOLength_ITCBase);
    if (Layer.Result != 0) return;
    buffer += FIFOLength_ITCBase;
    count -= FIFOLength_ITCBase;
  }
  if (DebugStatus_ITCDebug == 3)
    TraceLine_9("ReadFromAdcFIFO  ", count, Layer.FIFOReset ? ", FIFOReset" : nullptr, nullptr);
  if (Layer.Board->FifoRead == nullptr) {
    LayerError_2("\"ReadFromAdcFIFO\" not allowed.");
    return;
  }
  if (Layer.ValidLimit >= 0 && Layer.SamplesRead + count > Layer.ValidLimit) {
    // What lies beyond was recorded after samples were lost or the stimulus ran out.
    if (Layer.EndStatus == 0) EndRun(qm::kItcInputOverflow, Layer.ValidLimit);
    Layer.Result = int32_t(Layer.EndStatus);
    return;
  }
  if (Layer.FIFOReset) {
    if (Layer.PipelineLength > 0) {
      int16_t scratch[64];
      const int32_t n = std::min(Layer.PipelineLength, int32_t(64));
      if (!Check_1(Layer.Board->FifoRead(n, scratch))) {
        if (Layer.ITCState == 2) Layer.ITCState = 3; // what follows would not be data
        return;
      }
      Layer.PipelineLength = 0;
    }
    Layer.FIFOReset = false;
  }
  if (!Check_1(Layer.Board->FifoRead(count, buffer))) {
    if (Layer.ITCState == 2) Layer.ITCState = 3;
    return;
  }
  Layer.SamplesRead = Layer.SamplesRead + count;
}

// Once the last stimulus is written, the board running dry is the expected end of the run and
// no longer counts as the stimulus running out. So the append of the last block, and the write
// that completes the stimulus, first ask whether the board already ran dry since the last
// poll: then the block comes too late for its place, and the samples recorded from there on
// were taken against held outputs.
static bool EndsStimulusLate(int32_t count) {
  if (Layer.ITCState != 2 || !Layer.Stimulating || Layer.EndStatus != 0 ||
      Layer.Board->PollUnderflow == nullptr || qm::itc::StimulusEnded() ||
      (count > 0 && (!Layer.StimulusLast || Layer.StimulusGiven > Layer.StimulusWritten + count)))
    return false;
  bool underflow = false;
  const int32_t s = Layer.Board->PollUnderflow(underflow);
  if (s != 0) {
    Check_1(s);
    Layer.ITCState = 3;
    return true;
  }
  if (!underflow) {
    Layer.StimulusInTime = int64_t(Layer.StimulusWritten);
    return false;
  }
  qm::itc::EndRun(qm::kItcStimulusRanOut, Layer.StimulusInTime);
  return true;
}

// The words that complete the stimulus are in. The board may still have run dry between the
// last look before them and their write (the thread was held up there, or the board was a
// hair from the end of what it had): then they went out late, and so did the inputs' samples
// against them. Running dry after them is the normal end, but that takes the board at least
// as long as the words it still holds last, far longer than this look takes to follow the
// write, so a board found dry now ran dry before the words came. As after any late block,
// the append itself succeeds and the next poll ends the run.
static void CheckRanDryBeforeLastWords() {
  if (Layer.ITCState != 2 || !Layer.Stimulating || Layer.EndStatus != 0 ||
      Layer.Board->PollUnderflow == nullptr)
    return;
  bool underflow = false;
  const int32_t s = Layer.Board->PollUnderflow(underflow);
  if (s != 0) {
    Check_1(s);
    Layer.ITCState = 3;
  } else if (underflow) {
    Layer.LastWordsLate = true;
  }
}

void WriteToDacFIFO_ITC(int16_t* buffer, int32_t count, int32_t, bool last) {
  if (Layer.ITCState == 0 || count <= 0) return;
  if (DebugStatus_ITCDebug == 3)
    TraceLine_9("WriteToDacFIFO   ", count,
                count > FIFOLength_ITCBase ? ", Count > FIFOLength" : nullptr, nullptr);
  // A block longer than the length in use goes in chunks, as reads do: a device FIFO longer
  // than that length takes all of it, a full one refuses the chunk it has no room for.
  // Cut short, the rest of the block would be left out unsaid and every later sample would
  // play in the place of one before it.
  while (count > FIFOLength_ITCBase && FIFOLength_ITCBase > 0) {
    WriteToDacFIFO_ITC(buffer, FIFOLength_ITCBase, 0, false);
    if (Layer.Result != 0) return;
    buffer += FIFOLength_ITCBase;
    count -= FIFOLength_ITCBase;
  }
  if (EndsStimulusLate(count)) return;
  const bool completes =
      Layer.StimulusLast && Layer.StimulusGiven <= Layer.StimulusWritten + count;
  if (Layer.Board->FifoWrite == nullptr) {
    LayerError_2("\"WriteToDacFIFO\" not allowed.");
  } else if (!Check_1(Layer.Board->FifoWrite(buffer, count, last))) {
    if (Layer.ITCState == 2) Layer.ITCState = 3;
  } else {
    Layer.StimulusWritten = Layer.StimulusWritten + count;
    if (completes) CheckRanDryBeforeLastWords();
  }
}

// ---- available counts ------------------------------------------------------------------------

// The available count; `servedAt` gets the time stamped as the main thread's last service of
// the layer when this poll stamped it, else stays as it was.
static int32_t ReadAvailable(double& servedAt) {
  if (Layer.ITCState == 0) return FIFOLength_ITCBase;
  const bool mainThread = !qm::OnTimerTaskThread();
  if (Layer.Result != 0) {
    // After a run ended by lost or held samples, what came before may still be read; after
    // any other failure (a stimulus block the board refused, say) the samples recorded before
    // it are still there too. Their count, when the board still gives one, lets the caller
    // read them: a count of more than the board holds (samples that were never recorded, as
    // when the input overflowed after the stimulus ran out) would fail that read.
    if (Layer.EndStatus == 0) Layer.ITCState = 3;
    int32_t count = 0;
    if (Layer.Board->FifoCount != nullptr && Layer.Board->FifoCount(count) == 0)
      return ValidCount(std::max(count, int32_t(0)));
    return Layer.EndStatus != 0 ? ValidCount(FIFOLength_ITCBase) : FIFOLength_ITCBase;
  }
  int32_t count = 0;
  bool overflow = false;
  // Where the board gives both flags from one look, the underflow comes with the overflow.
  bool underflow = false;
  const bool bothFlags = Layer.Board->PollFifoFlags != nullptr;
  int32_t status = bothFlags ? Layer.Board->PollFifoFlags(count, overflow, underflow)
                             : Layer.Board->PollFifo(count, overflow);
  if (!Check_1(status)) {
    Layer.ITCState = 3;
    return FIFOLength_ITCBase;
  }
  // The flags of a run that is over no longer matter.
  const bool running = Layer.ITCState == 2;
  const bool seenBefore = Layer.Overflowed;
  bool countNow = Layer.Board->FifoCount != nullptr;
  if (overflow && running) {
    if (Layer.Board->OverflowEndsRun) {
      EndRun(qm::kItcInputOverflow, Layer.SamplesRead + std::max(count, int32_t(0)));
    } else if (Layer.Overflowed) {
      // The second report ends the run; the limit was set at the first.
      count = FIFOLength_ITCBase;
      countNow = false;
      EndRun(qm::kItcInputOverflow, Layer.ValidLimit >= 0 ? int64_t(Layer.ValidLimit)
                                                           : int64_t(Layer.SamplesRead));
    } else {
      Layer.Overflowed = true;
    }
  }
  if (running && Layer.EndStatus == 0 && Layer.Board->PollUnderflow != nullptr) {
    const int32_t s = bothFlags ? 0 : Layer.Board->PollUnderflow(underflow);
    if (s != 0) {
      Check_1(s);
      Layer.ITCState = 3;
      return FIFOLength_ITCBase;
    }
    // The board held its outputs while more stimulus was meant to come. It ran dry after the
    // last clean poll, so what was written before that poll went out in time; what was
    // written since may have come after the board had passed its place, and every input
    // sample from there on was recorded against a held output.
    if (underflow && Layer.Stimulating && (!StimulusEnded() || Layer.LastWordsLate))
      EndRun(qm::kItcStimulusRanOut, Layer.StimulusInTime);
    else if (!underflow)
      Layer.StimulusInTime = int64_t(Layer.StimulusWritten);
  }
  if (countNow) status = Layer.Board->FifoCount(count);
  // A first overflow: what the FIFO holds now was recorded before the loss.
  if (overflow && running && !seenBefore && !Layer.Board->OverflowEndsRun && status == 0 &&
      Layer.ValidLimit < 0)
    Layer.ValidLimit = Layer.SamplesRead + std::max(count, int32_t(0));
  if (status == 0) count = ValidCount(count);
  if (DebugStatus_ITCDebug == 3) {
    TraceLine_9("GetReadAvailable ", count, overflow ? ", overflow" : nullptr,
                seenBefore ? ", overflowed" : nullptr);
    char line[256];
    DebugTitleAndTime_ITCDebug("GetReadAvailable ", line);
    Integer_Decode(count, line, 7);
    if (mainThread) WriteLine_TermIO(line);  // the console is the main thread's
  }
  if (mainThread) {
    servedAt = LayerClock_ITC();
    Layer.LastServed = servedAt;
  }
  if (status != 0 && !Check_1(status)) {
    Layer.ITCState = 3;
    return FIFOLength_ITCBase;
  }
  return count;
}

int32_t GetReadAvailable_ITC() {
  double served = 0;
  return ReadAvailable(served);
}

int32_t qm::itc::RawPoints(int32_t count) {
  return count;
}

// A count below zero (the pipeline not out yet) counts as none.
int32_t qm::itc::ChannelPoints(int32_t count) {
  return std::max(count, int32_t(0)) / std::max(Layer.Compression, int32_t(1));
}

int32_t qm::itc::InterleavedPoints(int32_t count) {
  return std::max(count, int32_t(0)) /
         std::max(Layer.Compression * Layer.ActiveAdcChannels, int32_t(1));
}

bool AvailableStimAndSample_ITC(int32_t& available, bool& running, bool& timeout) {
  int32_t count;
  // The clock read once for the poll: the service time it stamps is the timeout's "now".
  double now = -1;
  if (Layer.TimerTaskRunning) {
    bool ended = false;
    count = GetAvailableData_ADTimerTask(ended);
    ReportTaskFailure_13();
    // Ended while still running: the task's sample ring was full and it stopped reading;
    // what the ring holds came before the loss.
    if (ended && Layer.ITCState == 2) EndRun(qm::kItcInputOverflow, Layer.SamplesRead);
    ReportRunEnd_14();
    now = LayerClock_ITC();
    Layer.LastServed = now;
  } else {
    count = ReadAvailable(now);
  }
  available = Layer.Board->Points(count);
  running = Layer.ITCState == 2;
  timeout = false;
  if (!running) return Layer.Result == 0;
  if (now < 0) now = LayerClock_ITC();
  if (available > 0) {
    Layer.LastAvailableTime = now;
    Layer.WaitingForTrigger = false;
  } else if (!Layer.WaitingForTrigger) {
    if (now < Layer.LastAvailableTime)
      Layer.LastAvailableTime = now;
    else if (now - Layer.LastAvailableTime > 5.0)
      timeout = true;
  }
  return Layer.Result == 0;
}

bool DoneStimAndSample_ITC(int32_t points, bool& running, bool& timeout) {
  int32_t available = 0;
  return AvailableStimAndSample_ITC(available, running, timeout) && available >= points;
}

// ---- reading ---------------------------------------------------------------------------------

bool ReadStimAndSample_ITC(int32_t nAdc, int32_t points, bool halt, int16_t** buffers) {
  if (Layer.ITCState == 0 || points <= 0) return true;
  if (nAdc != 0 && nAdc != Layer.ActiveAdcReadChan) {
    LayerError_2("ReadStimAndSample: conflicting numbers of ADC.");
    return false;
  }
  // After a run ended by lost or held samples, the samples before that point read as any
  // others; the reason stays the last error.
  const int32_t ended = Layer.EndStatus;
  if (ended != 0) Layer.Result = 0;
  const bool ok = Layer.Board->Read(points, halt, buffers);
  if (ended != 0 && Layer.Result == 0) Layer.Result = ended;
  if (ok) CopyRepeatedInputs(buffers, points);
  return ok;
}

void qm::itc::CopyRepeatedInputs(int16_t** buffers, int32_t points) {
  if (buffers == nullptr || buffers[0] == nullptr || points <= 0) return;
  for (int32_t c = std::max(Layer.ActiveAdcChannels, int32_t(1));
       c < Layer.ActiveAdcReadChan && c < 36; ++c)
    if (buffers[c] != nullptr && buffers[c] != buffers[0])
      std::copy(buffers[0], buffers[0] + points, buffers[c]);
}

bool qm::itc::ReadPerChannel(int32_t points, bool halt, int16_t** buffers) {
  const int32_t callerChannels = Layer.ActiveAdcReadChan;
  const int32_t compression = Layer.Compression;
  if (halt) ForceHalt_ITC();
  const int64_t per = int64_t(compression) * points;
  int16_t* list[36] = {};
  for (int32_t c = 0; c < Layer.ActiveAdcChannels && c < 36; ++c) {
    if (c < callerChannels)
      list[c] = compression < 2 ? buffers[c] : Layer.FifoCache + c * per;
    else
      list[c] = Layer.FifoCache; // hidden channels: read and dropped
  }
  if (Layer.FifoCache == nullptr &&
      (compression >= 2 || Layer.ActiveAdcChannels > callerChannels) &&
      !CreateFifoBuffer_68(int32_t(per * std::max(Layer.ActiveAdcChannels, int32_t(1))))) {
    return false;
  }
  for (int32_t c = 0; c < Layer.ActiveAdcChannels && c < 36; ++c)
    if (list[c] == nullptr) list[c] = Layer.FifoCache;
  if (Layer.ValidLimit >= 0 && Layer.SamplesRead + per > Layer.ValidLimit) {
    // What lies beyond was recorded after samples were lost or the stimulus ran out.
    if (Layer.EndStatus == 0) EndRun(qm::kItcInputOverflow, Layer.ValidLimit);
    Layer.Result = int32_t(Layer.EndStatus);
    return false;
  }
  // A failed read is never handed on as data.
  if (!Check_1(Layer.Board->ReadChannels(int32_t(per), halt, list))) return false;
  Layer.SamplesRead = Layer.SamplesRead + per;
  // The caller's entries beyond the channels run repeat the first one (CopyRepeatedInputs):
  // they have no region of their own.
  if (compression > 1)
    for (int32_t c = 0; c < callerChannels && c < Layer.ActiveAdcChannels && c < 36; ++c) {
      if (Layer.CompressAverage < 2)
        for (int32_t i = 0; i < points; ++i)
          buffers[c][i] = list[c][int64_t(i) * compression];
      else
        CompressData_ITC(list[c], buffers[c], points, compression, Layer.CompressAverage, 1);
    }
  return true;
}

bool qm::itc::ReadInterleaved(int32_t points, bool halt, int16_t** buffers) {
  const int32_t callerChannels = Layer.ActiveAdcReadChan;
  const int32_t compression = Layer.Compression;
  const bool timer = Layer.TimerTaskRunning;
  if (halt && !timer) ForceHalt_ITC();
  if (timer) {
    int32_t frames = points;
    ReadData_ADTimerTask(frames, compression, Layer.CompressAverage, Layer.ActiveAdcChannels,
                         callerChannels, buffers, callerChannels - 1);
    if (halt) ForceHalt_ITC();
    return Layer.Result == 0;
  }
  if (Layer.ActiveAdcChannels == 1 && compression == 1) {
    ReadFromAdcFIFO_ITC(buffers[0], points);
    return Layer.Result == 0;
  }
  const int64_t total = int64_t(compression) * Layer.ActiveAdcChannels * points;
  if (!CreateFifoBuffer_68(int32_t(total))) return false;
  ReadFromAdcFIFO_ITC(Layer.FifoCache, int32_t(total));
  if (Layer.Result != 0) return false;
  const int32_t stride = compression * Layer.ActiveAdcChannels;
  if (compression == 1 && stride == 4 && callerChannels == 4 && points > 0 && AllPresent(buffers, 4)) {
    SplitFours(Layer.FifoCache, buffers, points);
    return true;
  }
  for (int32_t c = 0; c < callerChannels; ++c) {
    if (buffers[c] == nullptr) continue;
    if (compression < 2 || Layer.CompressAverage < 2)
      for (int32_t i = 0; i < points; ++i)
        buffers[c][i] = Layer.FifoCache[c + int64_t(i) * stride];
    else
      CompressData_ITC(Layer.FifoCache + c, buffers[c], points, compression, Layer.CompressAverage,
                       Layer.ActiveAdcChannels);
  }
  return true;
}

bool qm::itc::ReadNothing(int32_t, bool, int16_t**) {
  return true;
}

// ---- appending -------------------------------------------------------------------------------

bool AppendToFIFO_ITC(int32_t nDac, int32_t points, bool last, int16_t** buffers) {
  if (Layer.ITCState == 0) return false;
  if (Layer.ActiveDacChannels == 0) {
    LayerError_2("No active DAC.");
    return false;
  }
  if (nDac != 0 && nDac != Layer.ActiveDacWriteChan) {
    LayerError_2("AppendToFIFO: conflicting numbers of DAC.");
    return false;
  }
  Layer.LastServed = LayerClock_ITC();
  const bool wasLast = Layer.StimulusLast;
  if (last) {
    // The run already ended as run out: the next poll reports it, as after any late block.
    // (While the timer task serves the board, only it asks the board, under its lock.)
    if (!Layer.TimerTaskRunning && EndsStimulusLate(0)) return true;
    // Marked before the samples go out, so that the timer task's write of them also counts
    // as the one that completes the stimulus.
    Layer.StimulusLast = true;
  }
  // A block longer than the cache holds goes in chunks that fit it: the cache is sized at the
  // start and does not grow during a run, and a longer block the board has room for is no
  // reason to refuse the stimulus.
  const bool cached = Layer.Board->InterleavedFifo ? !Layer.TimerTaskRunning
                                                   : Layer.Compression >= 2;
  const int64_t frame = int64_t(Layer.Compression) * std::max(Layer.ActiveDacChannels, int32_t(1));
  const int32_t chunk = cached && frame * points > Layer.FifoSamples
                            ? std::max(int32_t(Layer.FifoSamples / frame), int32_t(1))
                            : std::max(points, int32_t(1));
  int16_t* part[36] = {};
  for (int32_t done = 0;;) {
    const int32_t n = std::min(points - done, chunk);
    for (int32_t c = 0; c < Layer.ActiveDacWriteChan && c < 36; ++c)
      part[c] = buffers[c] == nullptr ? nullptr : buffers[c] + done;
    const bool end = done + n >= points;
    if (!Layer.Board->Append(n, last && end, part)) {
      Layer.StimulusLast = wasLast;
      return false;
    }
    done += n;
    if (end) return true;
  }
}

bool qm::itc::AppendPerChannel(int32_t points, bool last, int16_t** buffers) {
  const int64_t per = int64_t(Layer.Compression) * points;
  if (Layer.Compression >= 2 &&
      (per * Layer.ActiveDacChannels > Layer.FifoSamples || Layer.FifoCache == nullptr)) {
    LayerError_2("No DAC data to append.");
    return false;
  }
  // Channels the board runs beyond the caller's take the caller's last buffer.
  int16_t* sources[36] = {};
  for (int32_t c = 0; c < Layer.ActiveDacChannels && c < 36; ++c)
    sources[c] = buffers[std::min(c, std::max(Layer.ActiveDacWriteChan, int32_t(1)) - 1)];
  int16_t* list[36] = {};
  StimulusList(Layer.ActiveDacChannels, points, sources, list);
  if (!Check_1(Layer.Board->AppendChannels(int32_t(per), last, list))) return false;
  Layer.StimulusWritten = Layer.StimulusWritten + per;
  if (last) CheckRanDryBeforeLastWords();
  return true;
}

bool qm::itc::AppendInterleaved(int32_t points, bool last, int16_t** buffers) {
  const int64_t count = int64_t(Layer.Compression) * Layer.ActiveDacChannels * points;
  if (count < 1) {
    LayerError_2("No DAC data to append.");
    return false;
  }
  int16_t* list[36] = {};
  for (int32_t c = 0; c < Layer.ActiveDacChannels && c < 36; ++c)
    list[c] = c < Layer.ActiveDacWriteChan ? buffers[c] : buffers[0];
  if (Layer.TimerTaskRunning) {
    // Counted first: the task may write the new samples before this call returns.
    Layer.StimulusGiven = Layer.StimulusGiven + count;
    if (!AppendData_ADTimerTask(points, Layer.Compression, Layer.ActiveDacChannels, list,
                                Layer.ActiveDacChannels - 1)) {
      Layer.StimulusGiven = Layer.StimulusGiven - count;
      LayerError_2("AD-timer task error.");
      return false;
    }
    return true;
  }
  if (count > Layer.FifoSamples) {
    LayerError_2("No DAC data to append.");
    return false;
  }
  FillDacCache_ITC(Layer.ActiveDacChannels, points, Layer.Compression, list, 0, Layer.FifoCache);
  WriteToDacFIFO_ITC(Layer.FifoCache, int32_t(count), 0, last);
  return Layer.Result == 0;
}

bool qm::itc::AppendNothing(int32_t, bool, int16_t**) {
  return false;
}
