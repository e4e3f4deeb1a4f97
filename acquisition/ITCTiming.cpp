// acquisition/ITCTiming.cpp
// Sample intervals, channel slots, compression and the conversion offsets of the channels.
// Channel-oriented kinds (ITC-1600, Tarvix) clock frames of slots and take the interval as
// the frame interval; the ITC-16/18 clock single slots and divide the interval among them.
#include "ITC.h"

#include <algorithm>
#include <cmath>

using namespace qm::itc;

// The argument is both input and result: it is limited, rounded to whole ticks and written back.
// With a 5 us tick, 12.3 us gives 2 ticks and becomes 10 us.
int32_t qm::itc::SecondsToTicks_80(double& seconds) {
  seconds = std::clamp(seconds, MinSamplingTime_ITCBase, MaxSamplingTime_ITCBase);
  const int32_t ticks = int32_t(std::lround(seconds / SecPerTick_ITCBase));
  seconds = ticks * SecPerTick_ITCBase;
  return ticks;
}

// Only repeats of the first channel at the end of a list are dropped: 0, 1, 2, 0, 0 shrinks to
// three entries, while 0, 0, 1 stays. The first entry is kept.
void qm::itc::TrimChannels(StartPlan& p, int16_t idleDac) {
  if (int64_t(p.NDac) * p.StimulusPoints < 1) {
    p.NDac = 0;
    Layer.DacList[0] = idleDac;
  }
  while (p.NDac > 1 && Layer.DacList[p.NDac - 1] == Layer.DacList[0])
    --p.NDac;
  while (p.NAdc > 1 && Layer.AdcList[p.NAdc - 1] == Layer.AdcList[0])
    --p.NAdc;
  // A run needs an input to clock it, so one without samples gets input 0 with no buffer, as long
  // as the stimulus. The board's layout may move it afterwards.
  if (int64_t(p.NAdc) * p.SamplePoints < 1) {
    p.NAdc = 1;
    p.SamplePoints = p.StimulusPoints;
    Layer.AdcList[0] = 0;
    Layer.AdcBufferList[0] = nullptr;
    p.HiddenAdc = true;
  }
}

// Slot 1 converts at the frame's start; with a 5 us tick, slot 3 follows 10 us later.
void qm::itc::SlotOffsets(const FrameTiming& t, int32_t nDac, int32_t nAdc, double* dacOffsets,
                          double* adcOffsets) {
  for (int32_t i = 0; i < nDac && i < DacCodes_ITCBase; ++i)
    dacOffsets[i] = t.DacSlots[i] >= 1 ? SecPerTick_ITCBase * (t.DacSlots[i] - 1) : 0.0;
  for (int32_t i = 0; i < nAdc && i < AdcCodes_ITCBase; ++i)
    adcOffsets[i] = t.AdcSlots[i] >= 1 ? SecPerTick_ITCBase * (t.AdcSlots[i] - 1) : 0.0;
}

// Counts are rounded up to a supported size, such as 3 to 4, 6 to 8 and 11 to 16; zero gives 1,
// and values outside 0 to 20 come back unchanged.
int32_t PhysicalChannels_ITC(int32_t nDac, int32_t nAdc) {
  const int32_t n = std::max(nDac, nAdc);
  if (n < 0 || n > 20) return n;
  if (n <= 1) return 1;
  if (n == 2) return 2;
  if (n <= 4) return 4;
  if (n == 5) return 5;
  if (n <= 8) return 8;
  if (n <= 10) return 10;
  if (n <= 16) return 16;
  return 20;
}

bool qm::ComputeFrameTiming(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacList,
                            const int16_t* adcList, double interval, FrameTiming& t) {
  t = FrameTiming{};
  t.Compression = 1;
  if (slots < 1) slots = PhysicalChannels_ITC(nDac, nAdc);
  if (Layer.Board->ChannelFrames) {
    if (!Layer.Board->FrameSlots(nDac, nAdc, dacList, adcList, t.DacSlots, t.AdcSlots, slots))
      return false;
    if (slots == 3)
      slots = 4;
    else if (slots == 6 || slots == 7)
      slots = 8;
    else if (slots == 9)
      slots = 10;
    t.SlotInterval = SecPerTick_ITCBase * slots;
    t.FrameInterval = interval;
    // Intervals above 0.05 s are reached by compression: 0.2 s becomes four frames of 0.05 s. As
    // the factor is whole, 0.12 s ends up as 0.1 s.
    if (interval < t.SlotInterval) {
      t.FrameInterval = t.SlotInterval;
    } else if (interval > 0.05) {
      t.FrameInterval = 0.05;
      t.Compression = int32_t(std::lround(interval / 0.05));
    }
    // The frame must be a whole number of slot intervals: four slots of 5 us make 20 us, so 105 us
    // becomes 5 ticks, or 100 us.
    t.Ticks = int32_t(std::lround(t.FrameInterval / t.SlotInterval));
    t.FrameInterval = t.Ticks * t.SlotInterval;
  } else {
    t.SlotInterval = interval / slots;
    if (t.SlotInterval < MinSamplingTime_ITCBase) {
      t.SlotInterval = MinSamplingTime_ITCBase;
    } else if (t.SlotInterval > 0.05) {
      // The factor is taken before the slot interval is capped, since it would otherwise always be
      // 1.
      t.Compression = int32_t(std::lround(t.SlotInterval / 0.05));
      t.SlotInterval = 0.05;
    }
    // The call also rounds SlotInterval, so the frame is computed from it afterwards.
    t.Ticks = SecondsToTicks_80(t.SlotInterval);
    t.FrameInterval = t.SlotInterval * slots;
  }
  t.Slots = slots;
  t.Interval = t.FrameInterval * t.Compression;
  return true;
}

bool GetIntervalAndCompression_ITC(int32_t slots, int32_t nDac, int32_t nAdc,
                                   const int16_t* dacList, const int16_t* adcList, double& interval,
                                   double& slotInterval, int32_t& compression) {
  qm::FrameTiming t;
  if (!qm::ComputeFrameTiming(slots, nDac, nAdc, dacList, adcList, interval, t)) return false;
  interval = t.Interval;
  slotInterval = t.SlotInterval;
  compression = t.Compression;
  return true;
}

// Without an Offsets procedure both offset arrays are left as the caller passed them.
bool GetOffsets_ITC(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacList,
                    const int16_t* adcList, double& interval, double* dacOffsets,
                    double* adcOffsets) {
  qm::FrameTiming t;
  if (!qm::ComputeFrameTiming(slots, nDac, nAdc, dacList, adcList, interval, t)) return false;
  interval = t.Interval;
  if (Layer.Board->Offsets != nullptr) Layer.Board->Offsets(t, nDac, nAdc, dacOffsets, adcOffsets);
  return interval > 0.0;
}

double CheckSampleInterval_ITC(double interval) {
  SecondsToTicks_80(interval);
  return interval;
}
