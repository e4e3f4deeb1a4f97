/*
 * Keeps a continuous acquisition going by moving samples between the hardware FIFOs and two rings
 * in memory, from a polling thread and also from the main thread's own calls. A start sets up the
 * rings and launches the thread; each pass then reads the whole input frames that have arrived and
 * sends at most as many stimulus samples. The main thread asks for the available count, takes
 * frames out with ReadData_ADTimerTask and, in an open-ended run, adds stimulus with
 * AppendData_ADTimerTask. Ring positions and counts in ADTask are shared under its mutex, while
 * the atomic task state steers the thread without it.
 */
#include "ADTimerTask.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Buffer.h"
#include "Decode.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ITCDebug.h"
#include "SysTime.h"
#include "VectorInt.h"

// While the thread runs, ring positions and counts may be touched only with Mutex held. TaskState
// and PollCount are atomic and are also used outside it.
ADTaskRecord ADTask;

namespace {

uint8_t LayerState_0() { return static_cast<uint8_t>(Status_ITC()); }
const qm::TimerTaskFifoAccess LayerAccess_0 = {LayerState_0, GetReadAvailable_ITC,
                                               ReadFromAdcFIFO_ITC, WriteToDacFIFO_ITC};
// FIFO traffic goes through this table, so a replacement set by SetTimerTaskFifoAccess takes over
// the state query, the available count, reads and writes together.
qm::TimerTaskFifoAccess Fifo_0 = LayerAccess_0;

// The digit at the end of each name is not its value: Running_4 is 3 and Ended_5 is 4. A run goes
// from Starting to Running, and to Ended when a transfer fails or the input ring is full. Ended
// keeps the thread alive but idle until a stop is requested.
constexpr uint8_t Stopped_1 = 0;
constexpr uint8_t Starting_2 = 1;
constexpr uint8_t StopRequested_3 = 2;
constexpr uint8_t Running_4 = 3;
constexpr uint8_t Ended_5 = 4;

constexpr int32_t MinAdcFifo_6 = 1048576;  // samples; the ring is kept for later runs
constexpr double MaxPeriod_7 = 0.05;
const char AdcFifoName_8[] = "TimerTaskAdcFifo";

// A frame straddling the end of the stimulus ring is interleaved here first, then copied
// into the ring in two pieces. Sized at the start, so appending allocates nothing.
int16_t* FrameScratch_9 = nullptr;
int32_t FrameScratchSize_9 = 0;

// 3 -> 4 only: a stop request (2) set meanwhile by the main thread is never overwritten.
void MarkEnded_10() {
  uint8_t expected = Running_4;
  ADTask.TaskState.compare_exchange_strong(expected, Ended_5);
}

// ---- trace lines ----

void AppendNumber_11(char* line, int high, int32_t value, int width) {
  char number[32];
  std::snprintf(number, sizeof number, "%*d", width, value);
  // Here high is the highest index, so the line has high + 1 bytes. A full line stays as it is,
  // and text that does not fit is cut with its terminator kept.
  const size_t used = strnlen(line, static_cast<size_t>(high) + 1);
  if (used >= static_cast<size_t>(high)) return;
  std::snprintf(line + used, static_cast<size_t>(high) + 1 - used, "%s", number);
}

void AppendText_12(char* line, int high, const char* text) {
  const size_t used = strnlen(line, static_cast<size_t>(high) + 1);
  if (used >= static_cast<size_t>(high)) return;
  std::snprintf(line + used, static_cast<size_t>(high) + 1 - used, "%s", text);
}

void TraceCountAndPos_13(const char* title, int32_t count, int32_t pos) {
  if (!ADTask.TraceOn) return;
  char line[256] = {};
  DebugTitleAndTime_ITCDebug(title, line);
  AppendNumber_11(line, 255, count, 7);
  AppendText_12(line, 255, " - ");
  AppendNumber_11(line, 255, pos, 7);
  DebugWrite_ITCDebug(line);
}

// ---- the sample ring ----

void DeleteAdcFifo_14() {
  BufferHandle h = Lookup_Buffer(AdcFifoName_8);
  if (h != nullptr) Delete_Buffer(h);
  ADTask.AdcFifo = nullptr;
  ADTask.AdcFifoCapacity = 0;
}

// A ring that is already large enough is kept, so repeated starts do not allocate again. A failed
// allocation removes the named buffer too, so no entry without a block remains for the next
// lookup.
bool CreateAdcFifo_15(int32_t samples) {
  samples = std::max(samples, MinAdcFifo_6);
  if (ADTask.AdcFifo != nullptr && ADTask.AdcFifoCapacity >= samples) return true;
  if (ADTask.AdcFifo != nullptr) DeleteAdcFifo_14();
  BufferHandle h = Lookup_Buffer(AdcFifoName_8);
  if (h == nullptr) h = Create_Buffer(AdcFifoName_8, 0);
  if (h == nullptr) return false;
  // Rounds up to whole 1024-byte units, in 64 bits so that doubling cannot overflow. For 1048577
  // samples, 2097154 bytes become 2049 units or 2098176 bytes, a capacity of 1049088 samples.
  const int64_t bytes = (2 * static_cast<int64_t>(samples) + 1023) / 1024 * 1024;
  void* block = nullptr;
  AllocateBlock_Buffer(h, bytes, block);
  if (block == nullptr) {
    Delete_Buffer(h);
    return false;
  }
  ADTask.AdcFifo = static_cast<int16_t*>(block);
  ADTask.AdcFifoCapacity = static_cast<int32_t>(bytes / 2);
  return true;
}

// Grows only, without keeping the old contents. After a failed allocation the size is 0, so the
// next start tries again.
bool EnsureFrameScratch_16(int32_t frameSize) {
  if (FrameScratchSize_9 >= frameSize) return true;
  delete[] FrameScratch_9;
  FrameScratch_9 = new (std::nothrow) int16_t[static_cast<size_t>(frameSize)];
  FrameScratchSize_9 = FrameScratch_9 != nullptr ? frameSize : 0;
  return FrameScratch_9 != nullptr;
}

// ---- serving the FIFOs (mutex held) ----

void ReadAndWriteFIFO_10(bool asTask) {
  ADTaskRecord& t = ADTask;
  int32_t n = Fifo_0.ReadAvailable();
  // Only whole frames are moved, which keeps the channels in step: with 1003 samples waiting and a
  // frame of 4, 1000 are taken and 3 wait for the next pass. A negative count gives 0.
  n = n > 0 && t.FrameSize > 0 ? n / t.FrameSize * t.FrameSize : 0;
  int32_t w = 0;
  bool last = false;
  if (Fifo_0.State() == 3) {
    // The run failed or overflowed: the count no longer stands for samples.
    MarkEnded_10();
    n = 0;
  }
  if (n > 0) {
    if (!t.OpenEnded) n = std::min(n, std::max(0, t.AdcTotal - t.AdcRead));
    const int32_t space = t.AdcRingLength - t.AdcAvailable;
    if (n > space) {
      n = space;  // the main thread did not take the data in time
      MarkEnded_10();
    }
    // Output is paced by input: at most one stimulus sample goes out for each sample read, so the
    // output FIFO never gets more than the input side has given up. With n = 1000 and 600 samples
    // pending in a fixed run, w becomes 600 and the write carries the end mark.
    if (t.DacTotal > 0 && n > 0) {
      w = n;
      if (!t.OpenEnded) w = std::min(w, std::max(0, t.DacTotal - t.DacWritten));
      if (w >= t.DacPending) {
        w = t.DacPending;
        // An open-ended run only runs short of stimulus until the next append; marking that
        // as the end would make the ITC-16 write its end sample into the middle of the
        // stimulus and shift every later sample by one slot.
        last = !t.OpenEnded;
      }
    }
  }
  int32_t read = 0, written = 0;
  if (n > 0) {
    // A read that fails ends the run (state 3) and puts nothing into the ring.
    const int32_t first = std::min(n, t.AdcRingLength - t.AdcWritePos);
    // The first piece reaches at most to the ring's end. With a ring of 1000, write position 900
    // and n = 300, 100 samples go to 900 and 200 to the start, leaving the position at 200.
    // Position and count move only after the state shows that the piece arrived.
    Fifo_0.Read(t.AdcFifo + t.AdcWritePos, first);
    if (Fifo_0.State() != 3) {
      t.AdcWritePos += first;
      if (t.AdcWritePos >= t.AdcRingLength) t.AdcWritePos = 0;
      read = first;
      if (n > first) {
        Fifo_0.Read(t.AdcFifo + t.AdcWritePos, n - first);
        if (Fifo_0.State() != 3) {
          t.AdcWritePos += n - first;
          read = n;
        }
      }
    }
    // After a failed read no stimulus is sent either, since output must stay matched to input that
    // was really taken. A first piece that did arrive is still counted.
    if (read < n) {
      MarkEnded_10();
      w = 0;
    }
    t.AdcAvailable += read;
    t.AdcRead += read;
    if (w > 0) {
      // Both rings have the same length and w cannot exceed the free input space, so two pieces
      // always suffice. The end mark goes with the second piece, because the first is not the last
      // of the stimulus.
      const int32_t toEnd = t.DacRingLength - t.DacReadPos;
      if (w > toEnd) {
        Fifo_0.Write(t.DacBuffer + t.DacReadPos, toEnd, 0, false);
        Fifo_0.Write(t.DacBuffer, w - toEnd, 0, last);
      } else {
        Fifo_0.Write(t.DacBuffer + t.DacReadPos, w, 0, last);
      }
      written = w;
      t.DacReadPos = (t.DacReadPos + written) % t.DacRingLength;
      t.DacPending -= written;
      t.DacWritten += written;
    }
  }
  if (t.TraceOn) {
    char line[256] = {};
    DebugTitleAndTime_ITCDebug(asTask ? "ReadWrite TASK   " : "ReadWrite        ", line);
    AppendNumber_11(line, 255, read, 7);
    AppendText_12(line, 255, " - ");
    AppendNumber_11(line, 255, t.AdcAvailable, 7);
    AppendText_12(line, 255, " - ");
    AppendNumber_11(line, 255, t.AdcRead, 7);
    AppendText_12(line, 255, ", ");
    AppendNumber_11(line, 255, written, 7);
    AppendText_12(line, 255, " - ");
    AppendNumber_11(line, 255, t.DacPending, 7);
    AppendText_12(line, 255, " - ");
    AppendNumber_11(line, 255, t.DacWritten, 7);
    if (last) AppendText_12(line, 255, " => end");
    if (t.TaskState.load() == Ended_5) AppendText_12(line, 255, " => overflow");
    DebugWrite_ITCDebug(line);
  }
}

// ---- the thread ----

thread_local bool OnTaskThread_18 = false;
char KeptReport_19[256] = {};  // guarded by the mutex
bool HasKeptReport_19 = false;

// The state is tested once without the mutex to skip idle passes cheaply, and again after locking,
// because the main thread may have requested a stop while this thread waited. PollCount counts
// wake-ups, including those that serve nothing.
void Polling_Routine_11() {
  OnTaskThread_18 = true;
  while (ADTask.TaskState.load() != StopRequested_3 && !qm::ThreadStopRequested()) {
    SleepSeconds(ADTask.Period);
    ADTask.PollCount.fetch_add(1);
    if (ADTask.TaskState.load() != Running_4) continue;
    Mutex_Lock(ADTask.Mutex);
    if (ADTask.TaskState.load() == Running_4 && !qm::ThreadStopRequested())
      ReadAndWriteFIFO_10(true);
    Mutex_Release(ADTask.Mutex);
  }
  ADTask.TaskState.store(Stopped_1);
}

bool StartPollingThread_12() {
  // Must be set before the thread exists: set afterwards, it could overwrite the Stopped state of
  // a thread that has already left its loop.
  ADTask.TaskState.store(Starting_2);
  ADTask.Thread = ThreadStart(Polling_Routine_11);
  if (ADTask.Thread == nullptr) {
    ADTask.TaskState.store(Stopped_1);
    return false;
  }
  // The thread may already have seen a stop; only a start still pending becomes running.
  uint8_t expected = Starting_2;
  ADTask.TaskState.compare_exchange_strong(expected, Running_4);
  return true;
}

// k frames from the oldest unread sample to the caller's buffers at point `offset`.
void ReadDataChunk_16(int32_t k, int32_t offset, int32_t compression, int32_t average,
                      int32_t adcChannels, int32_t readChannels, int16_t** buffers,
                      int32_t high) {
  ADTaskRecord& t = ADTask;
  // The oldest unread sample lies AdcAvailable places behind the write position; adding the ring
  // length keeps the difference from going negative. With a ring of 1000, write position 200 and
  // 500 available, it is 700. The caller must choose k so that the chunk does not run past the
  // ring's end.
  const int32_t start = (t.AdcWritePos - t.AdcAvailable + t.AdcRingLength) % t.AdcRingLength;
  TraceCountAndPos_13("ReadData         ", k * t.FrameSize, start);
  const int16_t* source = t.AdcFifo + start;
  if (t.FrameSize == 1) {
    if (high >= 0 && buffers[0] != nullptr)
      std::memcpy(buffers[0] + offset, source, sizeof(int16_t) * static_cast<size_t>(k));
  } else {
    const int32_t channels = std::min(readChannels, high + 1);
    for (int32_t c = 0; c < channels; ++c) {
      if (buffers[c] == nullptr) continue;
      if (compression > 1 && average > 1)
        CompressData_ITC(source + c, buffers[c] + offset, k, compression,
                         average, adcChannels);
      else
        CopySkip_VectorInt(source + c, buffers[c] + offset, k, t.FrameSize, 1);
    }
  }
  // The whole frames are consumed, including channels that were not requested or whose buffer is
  // null; their samples cannot be read later.
  t.AdcAvailable -= k * t.FrameSize;
}

// Interleaves `frames` frames at the append position, taking the caller's samples from
// point `offset`. Whole frames that fit before the ring's end go straight into the ring; a
// frame that straddles the end (after a pre-fill that was not a whole number of frames) is
// built aside and copied in two pieces, so nothing is written past the ring.
void AppendFrames_17(int32_t frames, int32_t compression, int32_t dacChannels, int16_t** buffers,
                     int32_t offset) {
  ADTaskRecord& t = ADTask;
  while (frames > 0) {
    const int32_t p = (t.DacReadPos + t.DacPending) % t.DacRingLength;
    const int32_t room = (t.DacRingLength - p) / t.FrameSize;
    if (room > 0) {
      const int32_t k = std::min(frames, room);
      TraceCountAndPos_13("AppendData       ", k, p);
      FillDacCache_ITC(dacChannels, k, compression, buffers, offset, t.DacBuffer + p);
      t.DacPending += k * t.FrameSize;
      frames -= k;
      offset += k;
    } else {
      TraceCountAndPos_13("AppendData       ", 1, p);
      FillDacCache_ITC(dacChannels, 1, compression, buffers, offset, FrameScratch_9);
      // With a ring of 1000, a frame of 4 and p = 998, two samples go to the end and two to the
      // start. The next p is 2, and whole frames go straight into the ring again.
      const int32_t toEnd = t.DacRingLength - p;
      std::memcpy(t.DacBuffer + p, FrameScratch_9, sizeof(int16_t) * static_cast<size_t>(toEnd));
      std::memcpy(t.DacBuffer, FrameScratch_9 + toEnd,
                  sizeof(int16_t) * static_cast<size_t>(t.FrameSize - toEnd));
      t.DacPending += t.FrameSize;
      frames -= 1;
      offset += 1;
    }
  }
}

}  // namespace

// Null restores the standard access. The table is copied without the mutex, so change it only
// while no polling thread runs.
void qm::SetTimerTaskFifoAccess(const TimerTaskFifoAccess* access) {
  Fifo_0 = access != nullptr ? *access : LayerAccess_0;
}

// The flag is thread-local and set only by the polling routine, so this is false on the main
// thread even while that thread serves the FIFOs itself.
bool qm::OnTimerTaskThread() { return OnTaskThread_18; }

// Takes no lock, so the caller must hold the mutex that TakeTimerTaskReport uses. A newer report
// replaces one not yet taken, and text beyond 255 characters is cut.
void qm::KeepTimerTaskReport(const char* text) {
  std::snprintf(KeptReport_19, sizeof KeptReport_19, "%s", text != nullptr ? text : "");
  HasKeptReport_19 = true;
}

bool qm::TakeTimerTaskReport(char* text, int high) {
  if (ADTask.Mutex != nullptr) Mutex_Lock(ADTask.Mutex);
  const bool had = HasKeptReport_19;
  if (had && high >= 0) std::snprintf(text, static_cast<size_t>(high) + 1, "%s", KeptReport_19);
  HasKeptReport_19 = false;
  if (ADTask.Mutex != nullptr) Mutex_Release(ADTask.Mutex);
  return had;
}

// Clears the pointers to mutex, thread and sample ring without releasing them, so it belongs
// before the first start; after use, Shutdown_ADTimerTask does the releasing.
void InitModule_ADTimerTask() {
  HasKeptReport_19 = false;
  Fifo_0 = LayerAccess_0;
  ADTask.Period = 0;
  ADTask.Thread = nullptr;
  ADTask.Mutex = nullptr;
  ADTask.DacBuffer = nullptr;
  ADTask.DacRingLength = ADTask.DacReadPos = ADTask.DacPending = 0;
  ADTask.DacTotal = ADTask.DacWritten = ADTask.FrameSize = 0;
  ADTask.AdcFifo = nullptr;
  ADTask.AdcFifoCapacity = ADTask.AdcRingLength = 0;
  ADTask.AdcWritePos = ADTask.AdcAvailable = ADTask.AdcTotal = ADTask.AdcRead = 0;
  ADTask.TaskState.store(Stopped_1);
  ADTask.OpenEnded = false;
  ADTask.TraceOn = false;
  ADTask.PollCount.store(0);
  delete[] FrameScratch_9;
  FrameScratch_9 = nullptr;
  FrameScratchSize_9 = 0;
}

// The stop must come first: the thread uses the mutex and both rings until it has left its loop.
void Shutdown_ADTimerTask() {
  Stop_ADTimerTask();
  Mutex_Destroy(ADTask.Mutex);
  ADTask.Mutex = nullptr;
  DeleteAdcFifo_14();
  delete[] FrameScratch_9;
  FrameScratch_9 = nullptr;
  FrameScratchSize_9 = 0;
}

void SetDebug_ADTimerTask(bool on) {
  // The thread reads the switch under the mutex.
  if (ADTask.Mutex != nullptr) Mutex_Lock(ADTask.Mutex);
  ADTask.TraceOn = on;
  if (ADTask.Mutex != nullptr) Mutex_Release(ADTask.Mutex);
}

bool IsRunning_ADTimerTask() {
  const uint8_t s = ADTask.TaskState.load();
  return s == Running_4 || s == Ended_5;
}

// Returns 0 on success, -1 without a mutex, -2 when the thread does not start, and -3 for unusable
// arguments or when ring or scratch memory cannot be had. Any earlier run is stopped first,
// because the fields below are set without the mutex.
int32_t Start_ADTimerTask(int16_t* stimulus, int32_t adcTotal, int32_t dacTotal,
                          int32_t preFilled, int32_t cacheSamples, int32_t frameSize,
                          double sampleInterval, int32_t /*slots*/, int32_t openEnded) {
  Stop_ADTimerTask();
  if (ADTask.TraceOn && DebugStatus_ITCDebug == 4) DebugStatus_ITCDebug = 3;
  if (stimulus == nullptr) return -3;
  if (ADTask.Mutex == nullptr) {
    ADTask.Mutex = Mutex_Create();
    if (ADTask.Mutex == nullptr) return -1;
  }
  if (frameSize < 1) return -3;
  // Cut to whole frames, 1002 samples with a frame of 4 giving 1000, so that input frames written
  // from position 0 end exactly at the ring's end and ReadDataChunk_16 never meets a split one.
  const int32_t ringLength = cacheSamples / frameSize * frameSize;
  if (ringLength < frameSize) return -3;
  if (!CreateAdcFifo_15(std::max(cacheSamples, MinAdcFifo_6))) return -3;
  if (!EnsureFrameScratch_16(frameSize)) return -3;

  ADTask.OpenEnded = openEnded != 0;
  // The caller's memory itself serves as the stimulus ring; it must hold ringLength samples and
  // stay valid until the run is stopped.
  ADTask.DacBuffer = stimulus;
  ADTask.DacRingLength = ADTask.AdcRingLength = ringLength;
  // The pre-filled samples count as already written, so sending resumes just after them. With a
  // ring of 1000 and 2500 pre-filled, it resumes at 500.
  ADTask.DacReadPos = ringLength > 0 ? preFilled % ringLength : 0;
  ADTask.DacWritten = preFilled;
  ADTask.DacPending = dacTotal - preFilled;
  ADTask.DacTotal = dacTotal;
  ADTask.FrameSize = frameSize;
  ADTask.AdcWritePos = ADTask.AdcAvailable = ADTask.AdcRead = 0;
  ADTask.AdcTotal = adcTotal;

  // An eighth of the time the FIFO takes to fill, capped at 0.05 s. If it held 65536 samples, 5 µs
  // sampling would give about 0.041 s, and 10 µs would reach the cap.
  ADTask.Period = std::min((FIFOLength_ITCBase + 1) * sampleInterval / 8, MaxPeriod_7);
  if (ADTask.TraceOn) {
    char line[256] = {};
    DebugTitleAndTime_ITCDebug("Start            ", line);
    char number[32] = {};
    Engineering_Decode(ADTask.Period, number, 8);
    AppendText_12(line, 255, number);
    AppendText_12(line, 255, "s");
    DebugWrite_ITCDebug(line);
  }
  return StartPollingThread_12() ? 0 : -2;
}

void Stop_ADTimerTask() {
  // The thread pointer is tested as well, because a thread still starting or already asked to stop
  // does not count as running but must still be ended.
  if (IsRunning_ADTimerTask() || ADTask.Thread != nullptr) {
    ADTask.TaskState.store(StopRequested_3);
    if (ADTask.TraceOn) {
      char line[] = "Stop";
      DebugWrite_ITCDebug(line);
    }
    // ThreadKill ends the thread's sleep at once and waits for it to leave its loop; a pass
    // already serving the FIFOs finishes its transfer first.
    ThreadKill(ADTask.Thread);
    ADTask.Thread = nullptr;
  }
  ADTask.TaskState.store(Stopped_1);
  if (ADTask.TraceOn) DebugStatus_ITCDebug = 4;
}

int32_t GetAvailableData_ADTimerTask(bool& ended) {
  if (ADTask.Mutex == nullptr) {
    ended = false;
    return 0;
  }
  Mutex_Lock(ADTask.Mutex);
  // Serving the FIFOs here as well makes the count current instead of up to one polling period
  // old.
  if (IsRunning_ADTimerTask()) ReadAndWriteFIFO_10(false);
  const int32_t available = ADTask.AdcAvailable;
  ended = ADTask.TaskState.load() == Ended_5;
  Mutex_Release(ADTask.Mutex);
  return available;
}

void ReadData_ADTimerTask(int32_t& frames, int32_t compression, int32_t average,
                          int32_t adcChannels, int32_t readChannels, int16_t** buffers,
                          int32_t high) {
  if (ADTask.Mutex == nullptr || buffers == nullptr || high < 0) {
    frames = 0;
    return;
  }
  Mutex_Lock(ADTask.Mutex);
  ADTaskRecord& t = ADTask;
  if (frames < 0 || t.FrameSize < 1 || t.AdcRingLength < 1) frames = 0;
  if (static_cast<int64_t>(frames) * t.FrameSize > t.AdcAvailable)
    frames = t.FrameSize > 0 ? t.AdcAvailable / t.FrameSize : 0;
  int32_t done = 0;
  // More available than the write position means that the unread data wraps, so it is taken in two
  // chunks. With a ring of 1000, a frame of 4, write position 200 and 500 available, a request for
  // 100 frames takes 75 from position 700 and 25 from the start.
  if (frames > 0 && t.AdcAvailable > t.AdcWritePos) {
    const int32_t first = std::min((t.AdcAvailable - t.AdcWritePos) / t.FrameSize, frames);
    if (first > 0)
      ReadDataChunk_16(first, 0, compression, average, adcChannels, readChannels, buffers, high);
    done = first;
  }
  if (frames > done)
    ReadDataChunk_16(frames - done, done, compression, average, adcChannels, readChannels,
                     buffers, high);
  Mutex_Release(ADTask.Mutex);
}

bool AppendData_ADTimerTask(int32_t frames, int32_t compression, int32_t dacChannels,
                            int16_t** buffers, int32_t /*high*/) {
  if (ADTask.Mutex == nullptr) return false;
  Mutex_Lock(ADTask.Mutex);
  ADTaskRecord& t = ADTask;
  // Appending is all or nothing. With a ring of 1000, 900 pending and a frame of 4, 25 frames fit,
  // while 26 are refused and nothing is copied. Zero or fewer frames change nothing and just
  // report whether the run accepts stimulus.
  bool ok = t.OpenEnded && t.DacTotal > 0 && t.DacRingLength > 0 && t.FrameSize > 0;
  // Never overwrite stimulus that has not reached the output FIFO yet.
  if (ok && frames > 0 &&
      static_cast<int64_t>(frames) * t.FrameSize > t.DacRingLength - t.DacPending)
    ok = false;
  if (ok && frames > 0) AppendFrames_17(frames, compression, dacChannels, buffers, 0);
  Mutex_Release(ADTask.Mutex);
  return ok;
}
