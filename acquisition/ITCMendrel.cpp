// acquisition/ITCMendrel.cpp
// The ITC-1600/Mendrel procedures of the AD/DA layer (one or two racks, driven channel by
// channel: frames of slots, one buffer per channel, single values in and out at once), and
// what the three ITC kinds share of the ITC library: loading it, its driver version and its
// status texts.
#include "ITC.h"

#include "Decode.h"
#include "Mouse.h"
#include "MendrelGlue.h"
#include "Strings.h"
#include "SysTime.h"
#include "TermIO.h"

#include <algorithm>

using namespace qm::itc;

// ---- the ITC library -------------------------------------------------------------------------

bool qm::itc::LoadItcLibrary_87() {
  // The flag is set only after a successful load, so a failed attempt is tried again at the next
  // call. ItcStatusText reads the same flag to decide whether the library can be asked for a text.
  if (Layer.Mendrel_LibLoaded) return true;
  const int32_t status = Mendrel_LoadLibrary();
  if (status != 0) {
    Layer.Result = status;
    ReportError_72();
    return false;
  }
  Layer.Mendrel_LibLoaded = true;
  return true;
}

// A major or minor number of -1 skips the minimum test. Otherwise the major number decides and the
// minor counts only when the majors are equal: with 19 and 1 required, 18x5 and 19x0 are refused
// while 19x1 and 20x0 pass.
bool qm::itc::ValidItcDriver_88() {
  int32_t major = 0, minor = 0;
  if (!Check_1(Mendrel_GetDriverVersion(Layer.ITCData, major, minor))) return false;
  // These are the values held before RequiredDriverVersion gets the chance to replace them.
  int32_t needMajor = 19, needMinor = 1;
  qm::RequiredDriverVersion(needMajor, needMinor);
  char text[256];
  if ((major < needMajor || (major == needMajor && minor < needMinor)) && major != -1 &&
      minor != -1) {
    Assign_Strings(text, "ITC driver (v");
    Integer_Decode(major, text, 0);
    Concat_Strings(text, "x");
    Integer_Decode(minor, text, 0);
    Concat_Strings(text, ") must be at least v");
    Integer_Decode(needMajor, text, 0);
    Concat_Strings(text, "x");
    Integer_Decode(needMinor, text, 0);
    Concat_Strings(text, ".");
    LayerError_2(text);
    return false;
  }
  // The upper limit is tested on the major number alone: 10000 still passes, 10001 does not.
  if (major > 10000) {
    Assign_Strings(text, "Present ITC driver (v");
    Integer_Decode(major, text, 0);
    Concat_Strings(text, "x");
    Integer_Decode(minor, text, 0);
    Concat_Strings(text, ") is incompatible. It cannot be newer than v10000.");
    LayerError_2(text);
    return false;
  }
  return true;
}

// high is the index of the last character, not the size, so message needs high + 1 bytes. The
// racks and the ITC-16/18 share this routine; rack selects which status values get special
// treatment.
bool qm::itc::ItcStatusText(int32_t status, char* message, int high,
                            int32_t (*text)(void*, int32_t, char*, int32_t), bool rack) {
  // Without the library the function behind text must not be called, so the two possible messages
  // are fixed here.
  if (!Layer.Mendrel_LibLoaded) {
    if (status == -3)
      Assign_Strings(message, high, "ITC Library not found. Please, check driver installation.");
    else
      Assign_Strings(message, high, "ITC Library not loaded.");
    return true;
  }
  if (rack && status == kOpticalLink)
    Assign_Strings(message, high, "Optical link not working.");
  else
    text(Layer.ITCData, status, message, high);
  // The terminator is forced before the hint is appended, because Concat_Strings has to find an
  // end in whatever the library wrote.
  message[high] = 0;
  // Status 1 earns the hint only for the ITC-16/18; the optical link status earns it for every
  // kind.
  if ((!rack && status == 1) || status == kOpticalLink)
    Concat_Strings(message, high, " Please, check power and connections.");
  return true;
}

namespace {

// ---- channel codes and slots -----------------------------------------------------------------

void Label_40(char* text, int high) {
  Assign_Strings(text, high, "Mendrel");
  if (Layer.BoardNumber > 0) Integer_Decode(Layer.BoardNumber, text, high, 0);
  Concat_Strings(text, high, " error: ");
}

bool StatusText_41(int32_t status, char* message, int high) {
  return ItcStatusText(status, message, high, Mendrel_GetStatusText, true);
}

// The library gives one offset per direction and the ports follow it, but in different orders:
// outputs run fast, Vantor, user and inputs run fast, user, Vantor. With offsets in = 32 and out =
// 8, the user ports are input 33 and output 10.
void GetITC1600DigPorts_93() {
  int32_t in = 0, out = 0;
  Mendrel_GetDigChanOffsets(in, out);
  Layer.Mendrel_DigOutFastPort = out;
  Layer.Mendrel_DigOutVantorPort = out + 1;
  Layer.Mendrel_DigOutUserPort = out + 2;
  Layer.Mendrel_DigInFastPort = in;
  Layer.Mendrel_DigInUserPort = in + 1;
  Layer.Mendrel_DigInVantorPort = in + 2;
}

// Only a Mendrel rack wires its inputs in the interleaved order.
void Remap_42() {
  if (Layer.RemapAdc1 && Layer.Rack1IsMendrel) Interleave_3(0);
  if (Layer.RemapAdc2 && Layer.Rack2IsMendrel) Interleave_3(8);
}

// This works on the layer's channel codes, not on library numbers. Code 9 belongs to rack 2 only
// while UseSecondVantorPorts redirects it, so the test must stay in step with
// ConvertToITC1600DacValue_76.
bool TouchesRack2Dac_10(int32_t code) {
  return (code >= 4 && code <= 7) || code >= 11 || (code == 9 && Layer.UseSecondVantorPorts);
}
bool TouchesRack2Adc_11(int32_t code) {
  return (code >= 8 && code <= 15) || code >= 19 || (code == 17 && Layer.UseSecondVantorPorts);
}

// Codes 0 to 7 go through the mapping table, and the second rack's ports lie 3 above those of the
// first. Codes not named here, 8 and 10 among them, fall through to the first user port.
int32_t ConvertToITC1600DacValue_76(int32_t code) {
  const int32_t v = Layer.Mendrel_DigOutVantorPort, u = Layer.Mendrel_DigOutUserPort;
  if (code >= 0 && code <= 7) return Layer.DacMappings[code];
  if (code == 9) return Layer.UseSecondVantorPorts ? v + 3 : v;
  if (code == 12) return v + 3;
  if (code == 11) return u + 3;
  return u;
}

// The input counterpart: 0 to 15 are mapped, 17 and 20 are Vantor ports, 19 is the second user
// port, and the remaining codes end at the first user port.
int32_t ConvertToITC1600AdcValue_75(int32_t code) {
  const int32_t v = Layer.Mendrel_DigInVantorPort, u = Layer.Mendrel_DigInUserPort;
  if (code >= 0 && code <= 15) return Layer.AdcMappings[code];
  if (code == 17) return Layer.UseSecondVantorPorts ? v + 3 : v;
  if (code == 20) return v + 3;
  if (code == 19) return u + 3;
  return u;
}

// Slots are counted from 1, and 0 marks a channel without one, which SlotOffsets turns into an
// offset of zero. The result is false when an input finds no place in 22 slots.
bool GetITC1600ChannelSlots_81(int32_t nDac, int32_t nAdc, const int16_t* dacs, const int16_t* adcs,
                               int16_t* dacSlots, int16_t* adcSlots, int32_t& slots) {
  for (int i = 0; i < DacCodes_ITCBase; ++i)
    dacSlots[i] = 0;
  for (int i = 0; i < AdcCodes_ITCBase; ++i)
    adcSlots[i] = 0;
  // Each rack takes two outputs per slot, and the racks fill side by side. Three outputs on rack 1
  // and one on rack 2 get slots 1, 1, 2 and 1, so the frame needs (3 + 1) / 2 = 2 slots.
  int32_t rack1 = 0, rack2 = 0;
  for (int32_t i = 0; i < nDac && i < DacCodes_ITCBase; ++i) {
    const int32_t out = ConvertToITC1600DacValue_76(dacs[i]);
    if (out == Layer.Mendrel_DigOutFastPort) continue;
    if (out < 4 || out == Layer.Mendrel_DigOutUserPort || out == Layer.Mendrel_DigOutVantorPort)
      dacSlots[i] = int16_t(rack1++ / 2 + 1);
    else
      dacSlots[i] = int16_t(rack2++ / 2 + 1);
  }
  slots = (std::max(rack1, rack2) + 1) / 2;
  // One row per slot and one column per group of four inputs: 0-3, 4-7, 8-11 and 12-15. A group
  // can convert one input in a slot.
  bool taken[22][4] = {};
  for (int32_t i = 0; i < nAdc && i < AdcCodes_ITCBase; ++i) {
    const int32_t in = ConvertToITC1600AdcValue_75(adcs[i]);
    if (in == Layer.Mendrel_DigInFastPort) continue;
    int s = -1, group = 0;
    const bool port = in == Layer.Mendrel_DigInUserPort || in == Layer.Mendrel_DigInVantorPort;
    for (int k = 0; k < 22 && s < 0; ++k) {
      // The first rack's ports may use either of its two groups, so they take the first slot where
      // one is still free.
      if (port) {
        if (!taken[k][0]) {
          s = k;
          group = 0;
        } else if (!taken[k][1]) {
          s = k;
          group = 1;
        }
      } else if (!taken[k][(in / 4) & 3]) {
        s = k;
        group = (in / 4) & 3;
      }
    }
    if (s < 0) return false;
    adcSlots[i] = int16_t(s + 1);
    taken[s][group] = true;
    // Using a slot closes the same rack's two groups in the slot before, so later inputs cannot
    // fill in behind. The list order therefore matters: inputs 0, 4, 1 get slots 1, 1, 2, but 0,
    // 1, 4 get 1, 2, 2.
    if (s > 0) {
      const int pair = group < 2 ? 0 : 2;
      taken[s - 1][pair] = taken[s - 1][pair + 1] = true;
    }
    slots = std::max(slots, int32_t(s + 1));
  }
  return true;
}

// ---- opening and initialising ----------------------------------------------------------------

bool IsMendrel_89(int32_t serial) {
  // The cast to unsigned makes the shift bring in zeros for negative numbers. Apart from -1,
  // serial numbers from 55050240 to 55115775 match.
  return serial == -1 || (uint32_t(serial) >> 16) == 840u;
}

void Wait_6(double seconds) {
  SetWaitOrWatchCursor_Mouse();
  SleepSeconds(seconds);
}

// The FIFO size is requested before the device is opened. If that fails, no open is tried and its
// status goes to FinishOpen. Opening is tried up to 11 times with 0.1 s between, so a dead device
// costs about one second of waiting.
bool Open_43(bool report) {
  int32_t status = 0;
  if (Layer.RequestFifoLength > 0) status = Mendrel_SetFifoSize(Layer.RequestFifoLength);
  if (status == 0) {
    for (int attempt = 0; attempt < 11; ++attempt) {
      status = Mendrel_OpenDevice(&Layer.ITCData, Layer.BoardNumber);
      if (status == 0) break;
      if (attempt < 10) Wait_6(0.1);
    }
  }
  return FinishOpen(status, report);
}

// Only the optical link status is worth another try; any other result leaves the loop at once.
bool Initialize_44(int32_t& deviceFifo) {
  int32_t status = 0;
  for (int attempt = 0; attempt < 11; ++attempt) {
    status = Mendrel_Initialize(Layer.ITCData, Layer.Mendrel_SyncMode, Layer.MasterSerialNumber,
                                Layer.SlaveSerialNumber);
    if (status != kOpticalLink) break;
    if (attempt < 10) Wait_6(0.1);
  }
  if (!Check_1(status)) return false;
  // Remap_42 depends on these two flags, so they are set before RemapAdc_66 is called below.
  Layer.Rack1IsMendrel = IsMendrel_89(Layer.MasterSerialNumber);
  Layer.Rack2IsMendrel = IsMendrel_89(Layer.SlaveSerialNumber);
  int32_t fifo = 0, dac = 0, adc = 0, racks = 1;
  if (!Check_1(Mendrel_GetInfo(Layer.ITCData, fifo, dac, adc, racks))) return false;
  deviceFifo = fifo;
  NumberDacChannels_ITCBase = dac;
  NumberAdcChannels_ITCBase = adc;
  Layer.ActiveUnits = racks;
  if (!Layer.Rack1IsMendrel) WriteLine_TermIO("Rack 1 is ITC-1600");
  if (Layer.ActiveUnits > 1 && !Layer.Rack2IsMendrel) WriteLine_TermIO("Rack 2 is ITC-1600");
  RemapAdc_66();
  return true;
}

void Close_45() {
  if (Layer.ITCData != nullptr) Mendrel_CloseDevice(Layer.ITCData);
}

int32_t Stop_46() {
  return Mendrel_Stop(Layer.ITCData);
}

// ---- starting ----------------------------------------------------------------------------

void SortChannels_47(StartPlan& p) {
  // An empty input list must not count as rack 2 only, or Layout_48 would move the idle output
  // there.
  p.AdcRack2Only = p.NAdc > 0;
  for (int32_t i = 0; i < p.NDac; ++i)
    (TouchesRack2Dac_10(Layer.DacList[i]) ? p.DacRack2 : p.DacRack1) = true;
  for (int32_t i = 0; i < p.NAdc; ++i)
    if (!TouchesRack2Adc_11(Layer.AdcList[i])) p.AdcRack2Only = false;
}

// An idle output and a hidden input stay on the rack that the run uses.
bool Layout_48(StartPlan& p) {
  // Output 4 is the first one of rack 2.
  TrimChannels(p, p.AdcRack2Only ? 4 : 0);
  // This has to follow TrimChannels, which puts the hidden input at 0. A run stimulating only
  // outputs 4 and 5 then samples input 8 instead.
  if (p.HiddenAdc && p.DacRack2 && !p.DacRack1) Layer.AdcList[0] = 8;
  return qm::ComputeFrameTiming(0, p.NDac, p.NAdc, Layer.DacList, Layer.AdcList, p.Interval,
                                p.Timing);
}

bool Start_49(StartPlan& p) {
  // The list holds the stimulus buffers first and, for an immediate run, the input buffers
  // straight after them: with two outputs and three inputs the latter are entries 2 to 4.
  int16_t* list[36] = {};
  StimulusList(p.NDac, p.StimulusPoints, Layer.DacBufferList, list);
  int16_t dacCodes[DacCodes_ITCBase] = {}, adcCodes[AdcCodes_ITCBase] = {};
  for (int32_t i = 0; i < p.NDac; ++i)
    dacCodes[i] = int16_t(ConvertToITC1600DacValue_76(Layer.DacList[i]));
  for (int32_t i = 0; i < p.NAdc; ++i)
    adcCodes[i] = int16_t(ConvertToITC1600AdcValue_75(Layer.AdcList[i]));
  // Outputs on both racks rule out an immediate run, so this must come before the input buffers
  // are added.
  if (p.DacRack1 && p.DacRack2) p.Immediate = false;
  // Sampling lasts at least as long as the stimulus: 1000 output points and 600 input points ask
  // for 1000 samples.
  const int64_t adcSamples = std::max(p.AdcPoints, p.DacPoints);
  if (p.Immediate)
    for (int32_t i = 0; i < p.NAdc && p.NDac + i < 36; ++i)
      list[p.NDac + i] = Layer.AdcBufferList[i];
  int32_t single = p.Immediate ? 1 : 0;
  double slotPeriod = p.Timing.SlotInterval;
  if (!Check_1(Mendrel_StartStimAndSample(
          Layer.ITCData, p.NDac, p.NAdc, int32_t(p.DacPoints), int32_t(adcSamples),
          (p.Flags & 8) != 0 ? 1 : 0, Layer.Mendrel_ExtTriggerMode ? 1 : 0,
          (p.Flags & 1) != 0 ? 1 : 0, p.Complete ? 1 : 0, dacCodes, adcCodes, p.Timing.DacSlots,
          p.Timing.AdcSlots, slotPeriod, p.Timing.Ticks, p.Timing.Ticks, list, single)))
    return false;
  // single carries the request in and is read back here, so the plan follows what the library
  // settled on.
  p.Immediate = single != 0;
  // The thread is used for a run that is not complete or lasts a second or more: 20000 points at
  // 0.1 ms take 2 s and use it, 5000 take 0.5 s and do not. PollFifo_55 and PollFifoFlags move the
  // data themselves when it is off.
  if (p.Immediate)
    Layer.UseTimerThread = false;
  else
    Layer.UseTimerThread =
        !p.Complete || p.Interval * double(std::max(p.TotalDac, p.TotalAdc)) >= 1.0;
  SetStartConditions_83(p.NDac, p.NAdc);
  return true;
}

// ---- direct I/O and FIFOs ----------------------------------------------------------------

int32_t ReadSingle_50(int32_t code, int32_t& value) {
  return Mendrel_ReadAdc(Layer.ITCData, ConvertToITC1600AdcValue_75(code), value);
}

int32_t WriteSingle_51(int32_t code, int32_t units) {
  return Mendrel_SetDac(Layer.ITCData, ConvertToITC1600DacValue_76(code), units);
}

// The two digital ports follow the analog inputs, so highestAdc = 15 asks for 18 entries.
// highestAdc must stay below AdcCodes_ITCBase to fit the arrays, and a failed read leaves volts
// and words untouched.
bool ReadAll_52(double* volts, int32_t highestAdc, uint16_t* words) {
  int16_t codes[AdcCodes_ITCBase + 2] = {};
  for (int32_t i = 0; i <= highestAdc; ++i)
    codes[i] = int16_t(ConvertToITC1600AdcValue_75(i));
  codes[highestAdc + 1] = int16_t(ConvertToITC1600AdcValue_75(16));
  codes[highestAdc + 2] = int16_t(ConvertToITC1600AdcValue_75(17));
  double values[AdcCodes_ITCBase + 2] = {};
  int16_t digital[2] = {};
  if (!Check_1(Mendrel_ReadAll(Layer.ITCData, highestAdc + 3, codes, values, digital)))
    return false;
  for (int32_t i = 0; i <= highestAdc; ++i)
    volts[i] = AdcRealUnitsToVolts_ITC(i, values[i]);
  words[0] = uint16_t(digital[0]);
  words[1] = uint16_t(digital[1]);
  return true;
}

// Bits 0-3 are rack 1's inputs, bits 16-19 rack 2's; the mask has them in its two nibbles.
int32_t ReadClipping_53(uint16_t& mask) {
  ForceHalt_ITC();
  int32_t bits = 0;
  const int32_t status = Mendrel_GetClipping(Layer.ITCData, bits);
  // Shifting by 12 brings bits 16-19 down to 4-7: 0x00050002 becomes 0x52.
  mask = uint16_t((bits & 0xF) | ((uint32_t(bits) >> 12) & 0xF0));
  return status;
}

// A second rack has its own amplifier and user ports.
void ZeroLayout_54(int32_t analog, int16_t* dacs, int32_t& nDac, int16_t*, int32_t&, int16_t**) {
  // With one rack the caller's layout stands. With two, entries analog + 2 and analog + 3 are
  // added; AdcBuffer serves here as the source of the output values.
  if (Layer.ActiveUnits <= 1) return;
  nDac = analog + 4;
  dacs[analog + 2] = 11;
  Layer.AdcBuffer[analog + 2][0] = 0;
  dacs[analog + 3] = 12;
  Layer.AdcBuffer[analog + 3][0] = 16384;
}

// Without the library's own transfer thread the layer moves the data at every poll.
int32_t PollFifo_55(int32_t&, bool& overflow) {
  // The overflow flag is fetched before the move, and a failed query skips the move.
  int32_t flag = 0;
  int32_t status = Mendrel_GetFIFOOverflow(Layer.ITCData, flag);
  if (status == 0 && !Layer.UseTimerThread) status = Mendrel_TransferToFIFO(Layer.ITCData);
  overflow = flag != 0;
  return status;
}

// One poll of a running acquisition: the data moved first, then both flags of the state as
// it is after the move, from one fetch.
int32_t PollFifoFlags(int32_t&, bool& overflow, bool& underflow) {
  // Both flags are cleared first, so a failed transfer returns its status without reporting either
  // condition.
  overflow = underflow = false;
  if (!Layer.UseTimerThread) {
    const int32_t status = Mendrel_TransferToFIFO(Layer.ITCData);
    if (status != 0) return status;
  }
  return qm::MendrelFifoFlags(Layer.ITCData, overflow, underflow);
}

int32_t PollUnderflow_59(bool& underflow) {
  int32_t flag = 0;
  const int32_t status = Mendrel_GetFIFOUnderflow(Layer.ITCData, flag);
  underflow = flag != 0;
  return status;
}

int32_t FifoCount_56(int32_t& count) {
  return Mendrel_GetFIFOReadAvailable(Layer.ITCData, count);
}

int32_t ReadChannels_57(int32_t samples, bool halt, int16_t** list) {
  return Mendrel_ReadStimAndSample(Layer.ITCData, Layer.ActiveAdcChannels, samples, halt ? 1 : 0,
                                   list);
}

int32_t AppendChannels_58(int32_t samples, bool last, int16_t** list) {
  return Mendrel_AppendToFIFO(Layer.ITCData, Layer.ActiveDacChannels, samples, last ? 1 : 0, list);
}

} // namespace

// ChannelFrames sends ComputeFrameTiming into its frame branch, which calls FrameSlots without a
// null test, so the two belong together.
constinit const BoardProcs qm::itc::Itc1600Board = {
    .Kind = ITC1600_ITCBase,
    .SecPerTick = 5e-6,
    .FifoLength = 1048576,
    .ChannelFrames = true,
    .SingleDacPoints = 1,
    .DigitalInWords = 1,
    .SecondUnitSilent = "- 2. unit not incrementing.",
    .Select = GetITC1600DigPorts_93,
    .Label = Label_40,
    .StatusText = StatusText_41,
    .LoadLibrary = LoadItcLibrary_87,
    .Remap = Remap_42,
    .Open = Open_43,
    .CheckVersion = ValidItcDriver_88,
    .Initialize = Initialize_44,
    .Close = Close_45,
    .Stop = Stop_46,
    .FrameSlots = GetITC1600ChannelSlots_81,
    .Offsets = SlotOffsets,
    .SortChannels = SortChannels_47,
    .Layout = Layout_48,
    .Start = Start_49,
    .ReadSingle = ReadSingle_50,
    .WriteSingle = WriteSingle_51,
    .ReadAll = ReadAll_52,
    .ReadClipping = ReadClipping_53,
    .ZeroLayout = ZeroLayout_54,
    .PollFifo = PollFifo_55,
    .PollUnderflow = PollUnderflow_59,
    .PollFifoFlags = PollFifoFlags,
    .FifoCount = FifoCount_56,
    .Points = ChannelPoints,
    .Read = ReadPerChannel,
    .Append = AppendPerChannel,
    .ReadChannels = ReadChannels_57,
    .AppendChannels = AppendChannels_58,
};
