// acquisition/ADTimerTask.h
// The thread that keeps the ITC-16/ITC-18 FIFOs drained and fed during runs longer than the
// hardware FIFO. While it runs, the AD/DA layer reaches the FIFOs only through these calls.
#pragma once
#include <cstdint>

// 0 success; -1 no mutex, -2 the thread did not start, -3 no stimulus buffer or no sample ring.
int32_t Start_ADTimerTask(int16_t* stimulus, int32_t adcTotal, int32_t dacTotal,
                          int32_t preFilled, int32_t cacheSamples, int32_t frameSize,
                          double sampleInterval, int32_t slots, int32_t openEnded);
void Stop_ADTimerTask();
bool IsRunning_ADTimerTask();
// Serves the FIFOs once, then gives the samples (all channels) ready in the ring.
int32_t GetAvailableData_ADTimerTask(bool& ended);
void ReadData_ADTimerTask(int32_t& frames, int32_t compression, int32_t average,
                          int32_t adcChannels, int32_t readChannels, int16_t** buffers,
                          int32_t high);
bool AppendData_ADTimerTask(int32_t frames, int32_t compression, int32_t dacChannels,
                            int16_t** buffers, int32_t high);
void SetDebug_ADTimerTask(bool on);
void InitModule_ADTimerTask();
void Shutdown_ADTimerTask();
