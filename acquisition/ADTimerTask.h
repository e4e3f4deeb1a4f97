#pragma once
// The thread that keeps the ITC-16/ITC-18 FIFOs drained and fed during runs longer than the
// hardware FIFO. It wakes several times per FIFO length, moves every whole frame the input
// FIFO holds into its sample ring and writes as many stimulus samples from the stimulus ring
// into the output FIFO. While it runs, the AD/DA layer reaches the FIFOs only through these
// calls; one mutex guards the task's record and every FIFO access. Stopping is cooperative:
// a stop request ends the thread's sleep at once and the thread leaves its loop at its next
// check, never in the middle of a FIFO transfer.
#include <atomic>
#include <cstdint>

#include "SystemServices.h"

struct ADTaskRecord {
  double Period;            // seconds between two passes of the thread
  ThreadHandle Thread;
  MutexHandle Mutex;        // kept from the first start until shutdown
  int16_t* DacBuffer;       // the stimulus ring (the layer's interleaved FIFO cache)
  int32_t DacRingLength;    // cache capacity truncated to whole frames
  int32_t DacReadPos;
  int32_t DacPending;       // samples in the ring not yet written to the output FIFO
  int32_t DacTotal;
  int32_t DacWritten;       // pre-fill included
  int32_t FrameSize;        // compression x sequence positions
  int16_t* AdcFifo;         // the sample ring, buffer "TimerTaskAdcFifo"
  int32_t AdcFifoCapacity;
  int32_t AdcRingLength;
  int32_t AdcWritePos;
  int32_t AdcAvailable;     // samples in the ring not yet taken by the main thread
  int32_t AdcTotal;
  int32_t AdcRead;
  std::atomic<uint8_t> TaskState;  // 0 stopped, 1 starting, 2 stop requested, 3 running, 4 ended
  bool OpenEnded;
  bool TraceOn;
  std::atomic<int32_t> PollCount;
};

extern ADTaskRecord ADTask;

// 0 success; -1 no mutex, -2 the thread did not start, -3 no stimulus buffer or no sample ring.
int32_t Start_ADTimerTask(int16_t* stimulus, int32_t adcTotal, int32_t dacTotal,
                          int32_t preFilled, int32_t cacheSamples, int32_t frameSize,
                          double sampleInterval, int32_t slots, int32_t openEnded);
void Stop_ADTimerTask();
bool IsRunning_ADTimerTask();
// Serves the FIFOs once, then gives the samples (all channels) ready in the ring.
int32_t GetAvailableData_ADTimerTask(bool& ended);
// `high` is the highest index of `buffers` (one buffer per channel read), not of the points.
void ReadData_ADTimerTask(int32_t& frames, int32_t compression, int32_t average,
                          int32_t adcChannels, int32_t readChannels, int16_t** buffers,
                          int32_t high);
bool AppendData_ADTimerTask(int32_t frames, int32_t compression, int32_t dacChannels,
                            int16_t** buffers, int32_t high);
void SetDebug_ADTimerTask(bool on);
void InitModule_ADTimerTask();
void Shutdown_ADTimerTask();

namespace qm {
// The layer's FIFO primitives the task serves the board with. InitModule_ADTimerTask sets the
// AD/DA layer's own; a test may put others in (nullptr: the layer's again).
struct TimerTaskFifoAccess {
  uint8_t (*State)();  // the layer's interface state; 3 = the run ended or failed
  int32_t (*ReadAvailable)();
  void (*Read)(int16_t* buffer, int32_t count);
  void (*Write)(int16_t* buffer, int32_t count, int32_t flag, bool last);
};
void SetTimerTaskFifoAccess(const TimerTaskFifoAccess* access);
// True on the task's own thread. The layer's failure reports made there are kept for the
// main thread (the console and the error text belong to it) instead of being written.
bool OnTimerTaskThread();
// Keeps a report of the task's thread (the mutex is held); a later one replaces it.
void KeepTimerTaskReport(const char* text);
// The report kept since the last call, if any (main thread).
bool TakeTimerTaskReport(char* text, int high);
}  // namespace qm
