#include "ContAlloc.h"

#include <algorithm>
#include <cstring>

#include "Alert.h"
#include "Buffer.h"
#include "MemoryUsage.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRun.h"
#include "StimRecords.h"
#include "Tree.h"

int32_t AdcBuffers = 0;
int32_t TrcBuffers = 0;
int16_t* AdcBuffer[AdcTableSize_ContAlloc] = {};
uint8_t* TrcBuffer[TrcTableSize_ContAlloc] = {};
int32_t TrcSizes[TrcTableSize_ContAlloc] = {};
int32_t AdcTotalBytes = 0;
int32_t TrcTotalBytes = 0;
int32_t AdcSizes[AdcTableSize_ContAlloc] = {};

namespace {

constexpr int32_t kReserved = 16;

// A block's size is counted in an INT32 (the tables and the traces' buffer sizes). The minimum
// sizes kept for later series grow with the configured sample and stimulus limits and pass
// that for limits the configuration accepts; they are only a reserve, so they stop at the
// largest block instead of refusing every series, even the smallest.
constexpr int64_t kLargestBlock = INT32_MAX;

int64_t AdcMinimum_1() {
  return std::min(
      2 * int64_t(State_StimBase.MaxStimPoints) * int64_t(State_StimBase.StimBufferCount),
      kLargestBlock);
}
int64_t TrcMinimum_2() {
  return std::min(128 * int64_t(State_StimBase.MaxSamplePoints), kLargestBlock);
}

StimChannelRecord* Channel_3(void* stimulation, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(stimulation, i));
}

// Records one more buffer of `size`; the count goes on past the table so that the caller can
// refuse, but no size is written beyond the table's last entry.
void AddSize_4(int32_t* sizes, int32_t tableSize, int32_t& count, int32_t size) {
  if (count < tableSize) sizes[count] = size;
  ++count;
}

void LayOutAdc_5() {
  for (int32_t i = 1; i < AdcTableSize_ContAlloc; ++i) AdcBuffer[i] = nullptr;
  if (!AdcBuffer[0]) return;
  const int32_t n = std::min(AdcBuffers, AdcTableSize_ContAlloc);
  for (int32_t i = 1; i < n; ++i) AdcBuffer[i] = AdcBuffer[i - 1] + AdcSizes[i - 1];
}

void LayOutTrc_6() {
  for (int32_t i = 1; i < TrcTableSize_ContAlloc; ++i) TrcBuffer[i] = nullptr;
  if (!TrcBuffer[0]) return;
  const int32_t n = std::min(TrcBuffers, TrcTableSize_ContAlloc - 1);
  for (int32_t i = 1; i < n; ++i)
    TrcBuffer[i] = TrcBuffer[i - 1] + 4 * (int64_t(TrcSizes[i - 1]) + kReserved / 4);
}

void FreeAdc_7() {
  if (AdcBuffer[0] && AdcTotalBytes > 0)
    Deallocate_Buffer(State_StimBase.ScratchHeap, AdcTotalBytes, AdcBuffer[0]);
  AdcBuffer[0] = nullptr;
  AdcTotalBytes = 0;
}

void FreeTrc_8() {
  if (TrcBuffer[0] && TrcTotalBytes > 0)
    Deallocate_Buffer(State_StimBase.ScratchHeap, TrcTotalBytes, TrcBuffer[0]);
  TrcBuffer[0] = nullptr;
  TrcTotalBytes = 0;
}

// Allocates a block whose first `used` bytes (the buffers laid out in it) are zeroed; the rest
// is the minimum size kept for later series and is never addressed before they lay buffers
// out there. Zeroing all of it touched every page of tens of megabytes at each first set-up.
// FALSE (block nil, bytes 0) when the heap refuses.
template <class T>
bool NewBlock_9(int64_t bytes, int64_t used, T*& block, int32_t& total, const char* message) {
  block = nullptr;
  total = 0;
  if (bytes <= INT32_MAX && State_StimBase.ScratchHeap)
    Allocate_Buffer(State_StimBase.ScratchHeap, bytes, block);
  if (!block) {
    ErrorAlert_MemoryUsage(message, int(std::strlen(message)) - 1);
    return false;
  }
  std::memset(block, 0, size_t(std::clamp<int64_t>(used, 0, bytes)));
  total = int32_t(bytes);
  return true;
}

}  // namespace

int32_t ReservedBytes_ContAlloc() { return kReserved; }
int32_t AdcBufCount_ContAlloc() { return AdcBuffers; }
int32_t TrcBufCount_ContAlloc() { return TrcBuffers; }

int16_t* AdcBufferAdr_ContAlloc(int32_t index) {
  if (index < 0 || index >= AdcTableSize_ContAlloc) return nullptr;
  return AdcBuffer[index];
}

float* TrcBufferAdr_ContAlloc(int32_t number) {
  if (number < 1 || number > 32 || !TrcBuffer[number - 1]) return nullptr;
  return reinterpret_cast<float*>(TrcBuffer[number - 1] + kReserved);
}

int32_t AllocatedBytes_ContAlloc(int32_t number) {
  if (number < 1 || number > 32) return 0;
  return 4 * TrcSizes[number - 1];
}

int16_t** AdcBufArray_ContAlloc() { return AdcBuffer; }

bool AllocateAdcAndTraceBuffers_ContAlloc() {
  void* stim = AqDescr_StimRun.Stimulation;
  const int32_t channels = Entries_Tree(stim);

  // ADC pass: stored channels first; all digital channels share one buffer.
  AdcBuffers = 0;
  std::memset(AdcSizes, 0, sizeof AdcSizes);
  int64_t adcSamples = 0;
  bool digitalTaken = false;
  // The interface reads as many samples into every buffer as the longest channel plays: a
  // channel with its own, shorter segment timing still receives the whole sweep, and a buffer
  // sized to its own template let those samples run into the start of the next buffer.
  const int32_t sweepSamples = stim ? MaxSweepTemplatePoints_StimDecode(stim) : 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool write = pass == 0;
    for (int32_t i = 1; i <= channels; ++i) {
      StimChannelRecord* c = Channel_3(stim, i);
      void* source = GetChannelDASource_StimDecode(c, stim);
      if (!source || c->Write != write) continue;
      bool take = c->AdcMode == 1;
      if ((c->AdcMode == 2 || c->AdcMode == 3) && !digitalTaken) take = digitalTaken = true;
      if (!take) continue;
      const int32_t size =
          std::max(MaxChannelTemplatePoints_StimDecode(stim, source), sweepSamples);
      AddSize_4(AdcSizes, AdcTableSize_ContAlloc, AdcBuffers, size);
      adcSamples += size;
    }
  }
  const int64_t adcUsed = 2 * adcSamples;
  const int64_t adcBytes = std::max(adcUsed, AdcMinimum_1());
  if (AdcBuffers > AdcTableSize_ContAlloc) {
    OK_Alert("Too many AD-Channels!");
    return false;
  }

  // Trace passes: stored main traces, their stored leaks, unstored main traces, unstored leaks.
  TrcBuffers = 0;
  std::memset(TrcSizes, 0, sizeof TrcSizes);
  int64_t trcBytes = 0;
  const int32_t leaks = stim ? static_cast<StimulationRecord*>(stim)->NumberLeaks : 0;
  auto add = [&](int32_t points, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      AddSize_4(TrcSizes, TrcTableSize_ContAlloc - 1, TrcBuffers, points);
      trcBytes += 4 * (int64_t(points) + kReserved / 4);
    }
  };
  for (int pass = 1; pass <= 4; ++pass) {
    for (int32_t i = 1; i <= channels; ++i) {
      StimChannelRecord* c = Channel_3(stim, i);
      void* source = GetChannelDASource_StimDecode(c, stim);
      if (!source) continue;
      const bool traced = c->AdcMode >= 1 && c->AdcMode <= 4;
      const int32_t points = MaxChannelPoints_StimDecode(stim, source, c);
      const int32_t leakBuffers = 1 + (c->LeakStoreMode == 2 ? std::max(leaks, 0) : 0);
      switch (pass) {
        case 1:
          if (traced && c->Write) add(points, 1);
          break;
        case 2:
          if (c->AdcMode == 1 && c->Write && (c->LeakStoreMode == 1 || c->LeakStoreMode == 2))
            add(points, leakBuffers);
          break;
        case 3:
          if (traced && !c->Write) add(points, 1);
          break;
        default:
          if (c->AdcMode == 1 && c->LeakStoreMode != 0 && (!c->Write || c->LeakStoreMode == 3))
            add(points, leakBuffers);
          break;
      }
    }
  }
  const int64_t trcUsed = trcBytes;
  trcBytes = std::max(trcBytes, TrcMinimum_2());
  if (TrcBuffers > TrcTableSize_ContAlloc - 1) {
    OK_Alert("Too many Traces!");
    return false;
  }

  if (TrcTotalBytes < trcBytes) FreeTrc_8();
  if (AdcTotalBytes < adcBytes) FreeAdc_7();
  for (int32_t i = 1; i < TrcTableSize_ContAlloc - 1; ++i) TrcBuffer[i] = nullptr;
  for (int32_t i = 1; i < AdcTableSize_ContAlloc; ++i) AdcBuffer[i] = nullptr;
  if (!AdcBuffer[0] && !NewBlock_9(adcBytes, adcUsed, AdcBuffer[0], AdcTotalBytes,
                                   "Adc Buffers could not be allocated."))
    return false;
  if (!TrcBuffer[0] && !NewBlock_9(trcBytes, trcUsed, TrcBuffer[0], TrcTotalBytes,
                                   "Trace Buffers could not be allocated."))
    return false;
  LayOutAdc_5();
  LayOutTrc_6();
  return true;
}

bool AllocateBuffers_ContAlloc(int32_t traceBuffers, int32_t adcBuffers, int32_t points,
                               int32_t samples) {
  if (traceBuffers <= 0) return false;
  // The tables hold 22 ADC and 32 trace buffers; more cannot be laid out.
  if (traceBuffers > TrcTableSize_ContAlloc - 1 || adcBuffers > AdcTableSize_ContAlloc ||
      adcBuffers < 0 || points < 0 || samples < 0)
    return false;
  TrcBuffers = traceBuffers;
  AdcBuffers = adcBuffers;
  const int64_t adcUsed = 2 * int64_t(samples) * adcBuffers;
  const int64_t trcUsed = 4 * (int64_t(points) + kReserved / 4) * traceBuffers;
  const int64_t adcBytes = std::max(adcUsed, AdcMinimum_1());
  const int64_t trcBytes = std::max(trcUsed, TrcMinimum_2());
  if (AdcTotalBytes < adcBytes) {
    FreeAdc_7();
    std::memset(AdcBuffer, 0, sizeof AdcBuffer);
    std::memset(AdcSizes, 0, sizeof AdcSizes);
  }
  if (TrcTotalBytes < trcBytes) {
    FreeTrc_8();
    for (int32_t i = 0; i < TrcTableSize_ContAlloc - 1; ++i) {
      TrcBuffer[i] = nullptr;
      TrcSizes[i] = 0;
    }
  }
  if (!AdcBuffer[0] && !NewBlock_9(adcBytes, adcUsed, AdcBuffer[0], AdcTotalBytes,
                                   "Continuous Adc Buffers could not be allocated."))
    return false;
  if (!TrcBuffer[0] && !NewBlock_9(trcBytes, trcUsed, TrcBuffer[0], TrcTotalBytes,
                                   "Continuous Trace Buffers could not be allocated."))
    return false;
  for (int32_t i = 0; i < AdcTableSize_ContAlloc; ++i) AdcSizes[i] = i < adcBuffers ? samples : 0;
  for (int32_t i = 0; i < TrcTableSize_ContAlloc; ++i) TrcSizes[i] = i < traceBuffers ? points : 0;
  LayOutAdc_5();
  LayOutTrc_6();
  return true;
}

void DeallocateTraceAndAdcBuffers_ContAlloc() {
  FreeTrc_8();
  FreeAdc_7();
  InitModule_ContAlloc();
}

void InitModule_ContAlloc() {
  AdcBuffers = TrcBuffers = 0;
  AdcTotalBytes = TrcTotalBytes = 0;
  std::memset(AdcBuffer, 0, sizeof AdcBuffer);
  std::memset(TrcBuffer, 0, sizeof TrcBuffer);
  std::memset(TrcSizes, 0, sizeof TrcSizes);
  std::memset(AdcSizes, 0, sizeof AdcSizes);
}
