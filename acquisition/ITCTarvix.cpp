// acquisition/ITCTarvix.cpp
// The Tarvix procedures of the AD/DA layer, over the Tarvix back end (TarvixInterface):
// units of frames of slots, one buffer per channel, calibrated scaling, and joining or
// splitting two units. Also the procedures of "no board", which never opens.
#include "ITC.h"

#include "Strings.h"
#include "TarvixInterface.h"
#include "TarvixTools.h"

#include <algorithm>

using namespace qm::itc;

namespace {

// ---- Tarvix ----------------------------------------------------------------------------------

void Label_60(char* text, int high) {
  Assign_Strings(text, high, "Tarvix error: ");
}

// Status 4: the unit is busy with another operation, not a failure worth a line.
bool StatusText_61(int32_t status, char* message, int high) {
  if (status == 4) return false;
  GetErrorText_TarvixInterface(status, message, high);
  return true;
}

void Scaling_62() {
  SetScaling_TarvixInterface(Layer.InternalScaling, DacUnitsPerVolt_ITCBase,
                             AdcUnitsPerVolt_ITCBase);
}

bool Open_63(bool report) {
  if (Layer.RequestFifoLength > 0)
    Layer.RequestFifoLength = SetFIFOLength_TarvixInterface(Layer.RequestFifoLength);
  return FinishOpen(Open_TarvixInterface(0, 3), report);
}

bool CheckVersion_64() {
  char message[256];
  message[0] = 0;
  if (ValidateFpgaVersion_TarvixInterface(message, 255)) return true;
  Layer.Result = -1;
  ReportErrorString_70(message);
  return false;
}

bool Initialize_65(int32_t& deviceFifo) {
  int32_t fifo = 0, dac = 0, adc = 0, units = 1;
  if (!Check_1(GetInfo_TarvixInterface(fifo, dac, adc, units))) return false;
  deviceFifo = fifo;
  NumberDacChannels_ITCBase = dac;
  NumberAdcChannels_ITCBase = adc;
  Layer.ActiveUnits = units;
  return true;
}

void Close_66() {
  Close_TarvixInterface();
}
int32_t Stop_67() {
  return Stop_TarvixInterface();
}

// A run that samples nothing samples the first input of the first unit that stimulates.
bool Layout_68(StartPlan& p) {
  TrimChannels(p, 0);
  if (p.HiddenAdc) {
    const int32_t units = std::max(Layer.ActiveUnits, int32_t(1));
    for (int32_t unit = 0; unit < Layer.ActiveUnits; ++unit)
      if (UnitHasActiveDac_TarvixInterface(unit, p.NDac, Layer.DacList)) {
        Layer.AdcList[0] = int16_t(NumberAdcChannels_ITCBase / units * unit);
        break;
      }
  }
  return qm::ComputeFrameTiming(0, p.NDac, p.NAdc, Layer.DacList, Layer.AdcList, p.Interval,
                                p.Timing);
}

bool Start_69(StartPlan& p) {
  int16_t* list[36] = {};
  StimulusList(p.NDac, p.StimulusPoints, Layer.DacBufferList, list);
  int16_t dacs[DacCodes_ITCBase], adcs[AdcCodes_ITCBase];
  std::copy(Layer.DacList, Layer.DacList + DacCodes_ITCBase, dacs);
  std::copy(Layer.AdcList, Layer.AdcList + AdcCodes_ITCBase, adcs);
  if (Layer.UseSecondVantorPorts) {
    for (int16_t& d : dacs)
      if (d == 9) d = 12;
    for (int16_t& a : adcs)
      if (a == 17) a = 20;
  }
  Layer.UseTimerThread = false;
  if (!Check_1(StartStimAndSample_TarvixInterface(
          p.NDac, p.NAdc, int32_t(p.DacPoints), int32_t(p.AdcPoints), dacs, adcs,
          p.Timing.FrameInterval, list, Layer.AdcBufferList, p.Immediate, (p.Flags & 8) != 0,
          (p.Flags & 1) != 0, Layer.StimulusLast)))
    return false;
  SetStartConditions_83(p.NDac, p.NAdc);
  // A run made during the start is over: its samples are in the buffers already.
  if (p.Immediate && Layer.ITCState > 1) Layer.ITCState = 1;
  return true;
}

int32_t ReadClipping_70(uint16_t& mask) {
  return ReadClippingAndClear_TarvixInterface(mask);
}

// Zeroes every unit's ports too, and samples one input of each unit so that the run has
// frames to count.
void ZeroLayout_71(int32_t analog, int16_t*, int32_t& nDac, int16_t* adcs, int32_t& nAdc,
                   int16_t** adcBuffers) {
  const bool pair = Layer.ActiveUnits > 1;
  nDac = pair ? analog + 6 : analog + 3;
  nAdc = pair ? 2 : 1;
  adcs[1] = int16_t(NumberAdcChannels_ITCBase / std::max(Layer.ActiveUnits, int32_t(1)));
  adcBuffers[0] = Layer.AdcBuffer[analog + 6];
  adcBuffers[1] = Layer.AdcBuffer[analog + 7];
}

int32_t PollFifo_72(int32_t& count, bool& overflow) {
  return GetReadAvailable_TarvixInterface(count, overflow);
}

// The back end's poll found whether a unit ran out of stimulus; nothing more to ask.
int32_t PollUnderflow_77(bool& underflow) {
  underflow = qm::TarvixOutputUnderflow();
  return 0;
}

int32_t ReadChannels_73(int32_t samples, bool, int16_t** list) {
  return ReadFromFifo_TarvixInterface(samples, list);
}

int32_t AppendChannels_74(int32_t samples, bool, int16_t** list) {
  return AppendToFifo_TarvixInterface(samples, list);
}

// Only an abort at the first question leaves the units and the open device untouched; a
// cancel at the slave prompt comes after the driver was refreshed.
bool JoinUnits_75() {
  bool cancelled = false;
  const bool ok = DoJoinUnits_TarvixTools(cancelled, false);
  return ok || !cancelled;
}

bool SplitUnits_76() {
  bool aborted = false;
  DoSplitUnits_TarvixTools(false, &aborted);
  return !aborted;
}

// ---- no board ----------------------------------------------------------------------------

void NoLabel_80(char* text, int high) {
  Assign_Strings(text, high, "Unknown AD/DA-board. ");
}

bool NoStatusText_81(int32_t, char* message, int high) {
  Assign_Strings(message, high, "?");
  return true;
}

bool NoOpen_82(bool report) {
  Layer.Result = -1;
  if (report) ReportErrorString_70("?");
  return false;
}

bool NoCheck_83() {
  return true;
}
bool NoInitialize_84(int32_t&) {
  return true;
}
void NoClose_85() {}
int32_t NoStop_86() {
  return 0;
}

bool NoLayout_87(StartPlan& p) {
  return qm::ComputeFrameTiming(0, p.NDac, p.NAdc, Layer.DacList, Layer.AdcList, p.Interval,
                                p.Timing);
}

bool NoStart_88(StartPlan& p) {
  p.Immediate = false;
  SetStartConditions_83(p.NDac, p.NAdc);
  return true;
}

int32_t NoPoll_89(int32_t&, bool&) {
  return 0;
}

} // namespace

constinit const BoardProcs qm::itc::TarvixBoard = {
    .Kind = Tarvix_ITCBase,
    .SecPerTick = 5e-6,
    .FifoLength = 65536,
    .ChannelFrames = true,
    .OverflowEndsRun = true,
    .SingleDacPoints = 8,
    .DigitalInWords = 2,
    .SecondUnitSilent = "- 2. unit not incrementing. Please, check SYNC connection.",
    .Label = Label_60,
    .StatusText = StatusText_61,
    .Scaling = Scaling_62,
    .Open = Open_63,
    .CheckVersion = CheckVersion_64,
    .Initialize = Initialize_65,
    .Close = Close_66,
    .Stop = Stop_67,
    .FrameSlots = GetSlots_TarvixInterface,
    .Offsets = SlotOffsets,
    .Layout = Layout_68,
    .Start = Start_69,
    .ReadClipping = ReadClipping_70,
    .ZeroLayout = ZeroLayout_71,
    .PollFifo = PollFifo_72,
    .PollUnderflow = PollUnderflow_77,
    .Points = ChannelPoints,
    .Read = ReadPerChannel,
    .Append = AppendPerChannel,
    .ReadChannels = ReadChannels_73,
    .AppendChannels = AppendChannels_74,
    .ResetUSB = ResetUSB_TarvixInterface,
    .JoinUnits = JoinUnits_75,
    .SplitUnits = SplitUnits_76,
};

constinit const BoardProcs qm::itc::NoBoard = {
    .Kind = NoBoard_ITCBase,
    .SecPerTick = 5e-6,
    .FifoLength = 65536,
    .SingleDacPoints = 1,
    .DigitalInWords = 1,
    .SecondUnitSilent = "- 2. unit not incrementing.",
    .Label = NoLabel_80,
    .StatusText = NoStatusText_81,
    .Open = NoOpen_82,
    .CheckVersion = NoCheck_83,
    .Initialize = NoInitialize_84,
    .Close = NoClose_85,
    .Stop = NoStop_86,
    .Layout = NoLayout_87,
    .Start = NoStart_88,
    .PollFifo = NoPoll_89,
    .Points = RawPoints,
    .Read = ReadNothing,
    .Append = AppendNothing,
};
