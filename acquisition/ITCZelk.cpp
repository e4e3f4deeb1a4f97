// acquisition/ITCZelk.cpp
// The ITC-16 and ITC-18 procedures of the AD/DA layer: one interleaved stream per
// direction, a sequence of slots loaded into the board, a pipeline of leading samples after
// every sequence load, and the timer task for runs longer than the FIFO. Both kinds share
// each procedure, instantiated once per kind.
#include "ITC.h"

#include "ADTimerTask.h"
#include "Decode.h"
#include "Strings.h"
#include "ZelkGlue.h"

#include <algorithm>
#include <cstdlib>

using namespace qm::itc;

namespace {

template <bool Is18> void Label_20(char* text, int high) {
  if constexpr (Is18)
    Assign_Strings(text, high, "ITC-18");
  else
    Assign_Strings(text, high, "ITC-16");
  // The label names the device that was opened: PCI boards 0..2, USB devices from 3 on.
  if (Layer.BoardNumber < 3) {
    Concat_Strings(text, high, "[PCI-");
    Integer_Decode(Layer.BoardNumber, text, high, 0);
  } else {
    Concat_Strings(text, high, "[USB-");
    Integer_Decode(Layer.BoardNumber - 3, text, high, 0);
  }
  Concat_Strings(text, high, "]");
  Concat_Strings(text, high, " error: ");
}

template <bool Is18> bool StatusText_21(int32_t status, char* message, int high) {
  return ItcStatusText(status, message, high, Is18 ? Zelk18_GetStatusText : Zelk16_GetStatusText,
                       false);
}

void Remap18_22() {
  if (Layer.RemapAdc1) Interleave_3(0);
  if (Layer.RemapAdc2) Interleave_3(8);
}

template <bool Is18> bool Open_23(bool report) {
  const int32_t size = Is18 ? Zelk18_GetStructureSize() : Zelk16_GetStructureSize();
  if (size > 0) {
    Layer.ITCData = std::calloc(std::size_t(size), 1);
    if (Layer.ITCData == nullptr) {
      Layer.Result = -1;
      if (report) ReportErrorString_70("memory allocation failed.");
      return false;
    }
    Layer.OwnsData = true;
  }
  const int32_t device = qm::ItcDeviceNumber(Layer.BoardNumber);
  return FinishOpen(Is18 ? Zelk18_Open(Layer.ITCData, device) : Zelk16_Open(Layer.ITCData, device),
                    report);
}

bool Initialize16_24(int32_t& deviceFifo) {
  if (!Check_1(Zelk16_Initialize(Layer.ITCData))) return false;
  deviceFifo = 16383;
  return true;
}

bool Initialize18_24(int32_t& deviceFifo) {
  if (!Check_1(Zelk18_Initialize(Layer.ITCData, Layer.LCA_Mode))) return false;
  deviceFifo = Zelk18_GetFIFOSize(Layer.ITCData);
  return true;
}

int32_t TriggerMode18_25() {
  return Zelk18_SetExternalTriggerMode(Layer.ITCData, 1, 1);
}

template <bool Is18> void Close_26() {
  if (Layer.ITCData == nullptr) return;
  if (Is18)
    Zelk18_Close(Layer.ITCData);
  else
    Zelk16_Close(Layer.ITCData);
}

template <bool Is18> int32_t Stop_27() {
  return Is18 ? Zelk18_Stop(Layer.ITCData) : Zelk16_Stop(Layer.ITCData);
}

// The ITC-18 converts every input at the slot's end, the ITC-16 spreads the frame's
// conversions over its slots.
void Offsets18_28(const qm::FrameTiming& t, int32_t nDac, int32_t nAdc, double* dacOffsets,
                  double* adcOffsets) {
  for (int32_t i = 0; i < nDac; ++i)
    dacOffsets[i] = 0.0;
  for (int32_t i = 0; i < nAdc; ++i)
    adcOffsets[i] = t.SlotInterval - t.Interval;
}

void Offsets16_28(const qm::FrameTiming& t, int32_t nDac, int32_t nAdc, double* dacOffsets,
                  double* adcOffsets) {
  for (int32_t i = 0; i < nDac; ++i)
    dacOffsets[i] = t.FrameInterval * i / t.Slots;
  for (int32_t i = 0; i < nAdc; ++i)
    adcOffsets[i] = t.FrameInterval * i / t.Slots;
}

int32_t Pipeline18_77(int32_t nDac, int32_t nAdc) {
  const int32_t larger = std::max(nDac, nAdc);
  return larger > 1 ? 2 * larger + 3 : 5;
}

int32_t Pipeline16_77(int32_t, int32_t) {
  return 5;
}

// ---- sequencing --------------------------------------------------------------------------

int32_t Itc16Word_7(int32_t dac, int32_t adc) {
  const int32_t adcPart = adc < 16 ? (7 - Layer.AdcMappings[adc]) & 7 : 0x20;
  const int32_t dacPart = dac >= 8 ? 0x40 : ((3 - Layer.DacMappings[dac]) * 8) & 0x18;
  return adcPart | dacPart;
}

int32_t Itc18Word_8(int32_t dac, int32_t adc, bool last, bool stimulate) {
  int32_t w = adc < 16 ? (Layer.AdcMappings[adc] * 128) & 0x780 : 0x400;
  if (last) w |= 0x4000;
  if (!stimulate) return w | 0x3800;
  if (dac == 9)
    w |= 0x2000;
  else if (dac < 8)
    w |= (Layer.DacMappings[dac] * 2048) & 0x3800;
  else
    w |= 0x2800;
  if (last) w |= 0x8000;
  return w;
}

template <bool Is18>
void SetSequence_78(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacs,
                    const int16_t* adcs, bool stimulate) {
  if (Layer.ITCState == 0) return;
  if (!Check_1(Is18 ? Zelk18_InitializeAcquisition(Layer.ITCData)
                    : Zelk16_InitializeAcquisition(Layer.ITCData)))
    return;
  slots = std::clamp(slots, int32_t(1), int32_t(256));
  const int32_t old = Layer.SequenceLength;
  Layer.SequenceLength = slots;
  Layer.FIFOReset = true;
  bool same = old == slots;
  for (int32_t i = 0; i < slots; ++i) {
    const int32_t dac = std::clamp<int32_t>(dacs[i < std::max(nDac, 1) ? i : 0], 0, 13);
    const int32_t adc = std::clamp<int32_t>(adcs[i < std::max(nAdc, 1) ? i : 0], 0, 21);
    const int32_t w =
        Is18 ? Itc18Word_8(dac, adc, i == slots - 1, stimulate) : Itc16Word_7(dac, adc);
    if (Layer.SequenceRAM[i] != w) same = false;
    Layer.SequenceRAM[i] = w;
  }
  // The ITC-18 keeps its sequence through the acquisition reset; the ITC-16 needs it again.
  if (Is18 && same) return;
  Check_1(Is18 ? Zelk18_SetSequence(Layer.ITCData, slots, Layer.SequenceRAM)
               : Zelk16_SetSequence(Layer.ITCData, slots, Layer.SequenceRAM));
}

template <bool Is18> bool Start_ITC16and18_Acquisition_84(int32_t ticks, StartFlags flags) {
  if (Layer.ITCState != 2) return false;
  if (!Check_1(Is18 ? Zelk18_SetSamplingInterval(Layer.ITCData, ticks, 0)
                    : Zelk16_SetSamplingInterval(Layer.ITCData, ticks)))
    return false;
  const int32_t ext = (flags >> 3) & 1, out = flags & 1;
  const int32_t f3 = ((flags >> 2) & 1) ? 0 : 1, f4 = ((flags >> 1) & 1) ? 0 : 1;
  return Check_1(Is18 ? Zelk18_Start(Layer.ITCData, ext, out, f3, f4)
                      : Zelk16_Start(Layer.ITCData, ext, out, f3, f4));
}

// The sequence has as many slots as the timing asked for: the extra slots repeat the first
// channel of each list (and its buffer). Every slot the board runs is one of the frame the
// layer reads: a frame of more inputs than outputs fills the output list up to them too.
bool Layout_29(StartPlan& p) {
  if (!qm::ComputeFrameTiming(0, p.NDac, p.NAdc, Layer.DacList, Layer.AdcList, p.Interval,
                              p.Timing))
    return false;
  const int32_t slots = p.Timing.Slots;
  static_assert(sizeof(LayerRecord::DacList) / sizeof(int16_t) >= AdcCodes_ITCBase);
  for (int32_t i = std::max(p.NDac, int32_t(1)); i < slots; ++i) {
    Layer.DacList[i] = Layer.DacList[0];
    Layer.DacBufferList[i] = Layer.DacBufferList[0];
  }
  for (int32_t i = std::max(p.NAdc, int32_t(1)); i < slots; ++i)
    Layer.AdcList[i] = Layer.AdcList[0];
  if (p.NDac > 0) p.NDac = slots;
  if (p.NAdc > 0) p.NAdc = slots;
  return true;
}

template <bool Is18> bool Start_30(StartPlan& p) {
  // These boards never deliver their samples during the start.
  p.Immediate = false;
  SetSequence_78<Is18>(p.Timing.Slots, p.NDac, p.NAdc, Layer.DacList, Layer.AdcList,
                       (p.Flags & 1) != 0);
  if (Layer.Result != 0) return false;
  int16_t* const cache = Layer.FifoCache;
  if (p.PreFill > 0) {
    FillDacCache_ITC(p.NDac, p.StimulusPoints, Layer.Compression, Layer.DacBufferList, 0, cache);
    if (Is18 && p.Complete && p.PreFill < 3) {
      // The board needs the last samples twice to finish its output cleanly.
      const int16_t a = cache[std::max(p.PreFill - 2, 0)], b = cache[p.PreFill - 1];
      cache[p.PreFill] = p.NDac == 1 ? b : a;
      cache[p.PreFill + 1] = b;
      p.PreFill += 2;
    }
    WriteToDacFIFO_ITC(cache, p.PreFill, 0, p.Complete);
    if (Layer.Result != 0) return false;
  }
  SetStartConditions_83(p.NDac, p.NAdc);
  if (p.UseTimer) {
    // The task's rings are sized for this run, not for the cache an earlier, longer run left.
    const int32_t rings = int32_t(std::min<int64_t>(
        Layer.FifoSamples, std::max<int64_t>({p.TotalDac, p.TotalAdc, int64_t(16384)})));
    const int32_t code = Start_ADTimerTask(cache, int32_t(p.TotalAdc), int32_t(p.TotalDac),
                                           p.PreFill, rings, Layer.Compression * p.NAdc,
                                           p.Timing.SlotInterval, p.Timing.Slots,
                                           p.TimerArgument);
    if (code != 0) {
      Layer.Result = -1;
      ReportErrorString_70(code == -1   ? "Timer thread: mutex error."
                           : code == -2 ? "Timer thread failed to start."
                           : code == -3 ? "Timer thread: allocation error."
                                        : "Timer thread error.");
      HaltAfterFailure_12(true);
      return false;
    }
    Layer.TimerTaskRunning = true;
  }
  if (!Start_ITC16and18_Acquisition_84<Is18>(p.Timing.Ticks, p.Flags)) {
    HaltAfterFailure_12(true);
    return false;
  }
  return true;
}

// ---- direct I/O and FIFOs ----------------------------------------------------------------

int32_t SetRanges18_31(int32_t* ranges) {
  return Zelk18_SetRange(Layer.ITCData, ranges);
}
int32_t SetDacShift18_32(int32_t* shifts) {
  return Zelk18_SetDACShift(Layer.ITCData, shifts);
}

template <bool Is18> int32_t ReadClipping_33(uint16_t& mask) {
  int32_t flag = 0;
  const int32_t status =
      Is18 ? Zelk18_IsClipping(Layer.ITCData, &flag) : Zelk16_IsClipping(Layer.ITCData, &flag);
  mask = flag != 0 ? 1 : 0;
  return status;
}

// The ITC-16 has no amplifier port: its word goes out on the digital output.
void ZeroLayout16_34(int32_t analog, int16_t*, int32_t& nDac, int16_t*, int32_t&, int16_t**) {
  nDac = analog + 1;
  Layer.AdcBuffer[analog][0] = 16384;
  DigitalOutState_ITCBase = 16384;
}

template <bool Is18> int32_t PollFifo_35(int32_t&, bool& overflow) {
  int32_t flag = 0;
  const int32_t status = Is18 ? Zelk18_GetFIFOOverflow(Layer.ITCData, &flag)
                              : Zelk16_GetFIFOOverflow(Layer.ITCData, &flag);
  overflow = flag != 0;
  return status;
}

template <bool Is18>
int32_t PollUnderflow_39(bool& underflow) {
  int32_t flag = 0;
  const int32_t status = Is18 ? Zelk18_GetFIFOUnderflow(Layer.ITCData, &flag)
                              : Zelk16_GetFIFOUnderflow(Layer.ITCData, &flag);
  underflow = flag != 0;
  return status;
}

// The count leaves out the sample the board holds back and, until the first read, the
// pipeline's leading samples.
template <bool Is18> int32_t FifoCount_36(int32_t& count) {
  int32_t raw = 0;
  const int32_t status = Is18 ? Zelk18_GetFIFOReadAvailable(Layer.ITCData, &raw)
                              : Zelk16_GetFIFOReadAvailable(Layer.ITCData, &raw);
  count = Layer.FIFOReset ? raw - (Layer.PipelineLength + 1) : raw - 1;
  return status;
}

template <bool Is18> int32_t FifoRead_37(int32_t count, int16_t* buffer) {
  return Is18 ? Zelk18_ReadFIFO(Layer.ITCData, count, buffer)
              : Zelk16_ReadFIFO(Layer.ITCData, count, buffer);
}

int32_t FifoWrite18_38(int16_t* buffer, int32_t count, bool) {
  return Zelk18_WriteFIFO(Layer.ITCData, count, buffer);
}

int32_t FifoWrite16_38(int16_t* buffer, int32_t count, bool last) {
  if (last && Layer.SequenceLength > 0 && count >= Layer.SequenceLength) {
    // The end sample goes to the first slot's output: it repeats that output's last value
    // instead of whatever lies behind the stimulus.
    buffer[count] = buffer[count - Layer.SequenceLength];
  }
  return Zelk16_WriteFIFO(Layer.ITCData, last ? count + 1 : count, buffer);
}

} // namespace

constinit const BoardProcs qm::itc::Itc16Board = {
    .Kind = ITC16_ITCBase,
    .SecPerTick = 1e-6,
    .FifoLength = 16383,
    .InterleavedFifo = true,
    .SingleDacPoints = 1,
    .DigitalInWords = 1,
    .SecondUnitSilent = "- 2. unit not incrementing.",
    .Label = Label_20<false>,
    .StatusText = StatusText_21<false>,
    .LoadLibrary = LoadItcLibrary_87,
    .Open = Open_23<false>,
    .CheckVersion = ValidItcDriver_88,
    .Initialize = Initialize16_24,
    .Close = Close_26<false>,
    .Stop = Stop_27<false>,
    .Offsets = Offsets16_28,
    .Pipeline = Pipeline16_77,
    .Layout = Layout_29,
    .Start = Start_30<false>,
    .ReadClipping = ReadClipping_33<false>,
    .ZeroLayout = ZeroLayout16_34,
    .PollFifo = PollFifo_35<false>,
    .PollUnderflow = PollUnderflow_39<false>,
    .FifoCount = FifoCount_36<false>,
    .Points = InterleavedPoints,
    .Read = ReadInterleaved,
    .Append = AppendInterleaved,
    .FifoRead = FifoRead_37<false>,
    .FifoWrite = FifoWrite16_38,
};

constinit const BoardProcs qm::itc::Itc18Board = {
    .Kind = ITC18_ITCBase,
    .SecPerTick = 1.25e-6,
    .FifoLength = 262144,
    .InterleavedFifo = true,
    .KeepsRanges = true,
    .LogicArrayModes = true,
    .SingleDacPoints = 1,
    .DigitalInWords = 1,
    .SecondUnitSilent = "- 2. unit not incrementing.",
    .Label = Label_20<true>,
    .StatusText = StatusText_21<true>,
    .LoadLibrary = LoadItcLibrary_87,
    .Remap = Remap18_22,
    .Open = Open_23<true>,
    .CheckVersion = ValidItcDriver_88,
    .Initialize = Initialize18_24,
    .SetTriggerMode = TriggerMode18_25,
    .Close = Close_26<true>,
    .Stop = Stop_27<true>,
    .Offsets = Offsets18_28,
    .Pipeline = Pipeline18_77,
    .Layout = Layout_29,
    .Start = Start_30<true>,
    .SetRanges = SetRanges18_31,
    .SetDacShift = SetDacShift18_32,
    .ReadClipping = ReadClipping_33<true>,
    .PollFifo = PollFifo_35<true>,
    .PollUnderflow = PollUnderflow_39<true>,
    .FifoCount = FifoCount_36<true>,
    .Points = InterleavedPoints,
    .Read = ReadInterleaved,
    .Append = AppendInterleaved,
    .FifoRead = FifoRead_37<true>,
    .FifoWrite = FifoWrite18_38,
};
