// acquisition/ITC.cpp
#include "ITC.h"

#include "ADTimerTask.h"
#include "Buffer.h"
#include "Decode.h"
#include "ITCDebug.h"
#include "MendrelGlue.h"
#include "Mouse.h"
#include "OrluBoards.h"
#include "RealTime.h"
#include "Strings.h"
#include "SysTime.h"
#include "TarvixInterface.h"
#include "TarvixTools.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "ZelkGlue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// ---- module state ------------------------------------------------------------------------

BoardType ActiveBoard = Tarvix_ITCBase;
// The timer task's thread reaches these two through the FIFO primitives (a failure, the end
// of the run) while the main thread polls them.
std::atomic<InterfaceState> ITCState{0};
void* ITCData = nullptr;      // ITC-16/18: board record we allocated; ITC-1600: device handle
bool OwnsData = false;        // ITCData was allocated here (freed on close)
std::atomic<int32_t> Result{0};  // status of the last back-end call; -1: found by the layer
int32_t BoardNumber = 0;
int32_t RequestFifoLength = 0;
int32_t ActiveUnits = 1;
int32_t LCA_Mode = 0;
bool InternalScaling = false;
bool CallFlush = true;
bool Mendrel_LibLoaded = false;
int32_t AdcRanges[AdcCodes_ITCBase] = {};
int16_t AdcMappings[AdcCodes_ITCBase];
int16_t DacMappings[DacCodes_ITCBase];
bool RemapAdc1 = false, RemapAdc2 = false;
bool UseSecondVantorPorts = false;
bool AllowImmediateRead = true, AllowTimerTask = false;
int32_t CompressAverage = 1;
int32_t Compression = 1, ActiveDacChannels = 1, ActiveAdcChannels = 1;
int32_t ActiveDacWriteChan = 0, ActiveAdcReadChan = 0;
GuardProc_ITC GuardProc = nullptr;
int16_t* FifoCache = nullptr;
int32_t FifoSamples = 0;
double LastAvailableTime = 0;
bool WaitingForTrigger = false;
bool UseTimerThread = false;
bool Overflowed = false;
bool TimerTaskRunning = false;
int32_t Mendrel_SyncMode = 0;
bool Mendrel_ExtTriggerMode = false;
bool Rack1IsMendrel = false, Rack2IsMendrel = false;
int32_t MasterSerialNumber = 0, SlaveSerialNumber = 0;
int32_t Mendrel_DigOutFastPort = 8, Mendrel_DigOutVantorPort = 9, Mendrel_DigOutUserPort = 10;
int32_t Mendrel_DigInFastPort = 26, Mendrel_DigInUserPort = 27, Mendrel_DigInVantorPort = 28;

// ITC-16/18 sequencing.
int32_t SequenceRAM[257] = {};
int32_t SequenceLength = -1;
bool FIFOReset = false;
int32_t PipelineLength = 0;

// Channel lists of the running acquisition (fixed arrays: no allocation during a run).
int16_t DacList[DacCodes_ITCBase];
int16_t AdcList[AdcCodes_ITCBase];
int16_t* DacBufferList[36];
int16_t* AdcBufferList[36];

// Scratch of the single reads and writes: row r for channel-list entry r.
int16_t AdcBuffer[AdcCodes_ITCBase][18];

constexpr int32_t kOpticalLink = int32_t(0x8A513000u);

bool IsItc1618() { return ActiveBoard == ITC16_ITCBase || ActiveBoard == ITC18_ITCBase; }

// ---- errors ------------------------------------------------------------------------------

void ReportErrorString_70(const char* message) {
  char text[256];
  text[0] = 0;
  if (ActiveBoard <= ITC18_ITCBase) {
    Assign_Strings(text, ActiveBoard == ITC16_ITCBase ? "ITC-16" : "ITC-18");
    // The label names the device that was opened: PCI boards 0..2, USB devices from 3 on.
    if (BoardNumber < 3) {
      Concat_Strings(text, "[PCI-");
      Integer_Decode(BoardNumber, text, 0);
    } else {
      Concat_Strings(text, "[USB-");
      Integer_Decode(BoardNumber - 3, text, 0);
    }
    Concat_Strings(text, "]");
    Concat_Strings(text, " error: ");
  } else if (ActiveBoard == ITC1600_ITCBase) {
    Assign_Strings(text, "Mendrel");
    if (BoardNumber > 0) Integer_Decode(BoardNumber, text, 0);
    Concat_Strings(text, " error: ");
  } else if (ActiveBoard == Tarvix_ITCBase) {
    Assign_Strings(text, "Tarvix error: ");
  } else {
    Assign_Strings(text, "Unknown AD/DA-board. ");
  }
  Concat_Strings(text, message, 255);
  if (qm::OnTimerTaskThread()) {
    qm::KeepTimerTaskReport(text);  // the main thread reports it at its next poll
    return;
  }
  Assign_Strings(ErrorText_ITCBase, text);
  WriteError_ITC();
}

// A failure met on the timer task's thread, reported now from the main thread.
void ReportTaskFailure_13() {
  char text[256];
  if (!qm::TakeTimerTaskReport(text, 255)) return;
  Assign_Strings(ErrorText_ITCBase, text);
  WriteError_ITC();
}

void ReportError_72() {
  char message[256];
  message[0] = 0;
  if (ActiveBoard <= ITC1600_ITCBase) {
    if (Mendrel_LibLoaded) {
      if (ActiveBoard == ITC1600_ITCBase && Result == kOpticalLink)
        Assign_Strings(message, "Optical link not working.");
      else if (ActiveBoard == ITC16_ITCBase)
        Zelk16_GetStatusText(ITCData, Result, message, 255);
      else if (ActiveBoard == ITC18_ITCBase)
        Zelk18_GetStatusText(ITCData, Result, message, 255);
      else
        Mendrel_GetStatusText(ITCData, Result, message, 255);
      message[255] = 0;
      if ((IsItc1618() && Result == 1) || Result == kOpticalLink)
        Concat_Strings(message, " Please, check power and connections.");
    } else if (Result == -3) {
      Assign_Strings(message, "ITC Library not found. Please, check driver installation.");
    } else {
      Assign_Strings(message, "ITC Library not loaded.");
    }
  } else if (ActiveBoard == Tarvix_ITCBase) {
    if (Result == 4) return; // busy with another operation: not a failure worth a line
    GetErrorText_TarvixInterface(Result, message, 255);
  } else {
    Assign_Strings(message, "?");
  }
  ReportErrorString_70(message);
}

// Stores a board status; a failure is reported. TRUE for success.
bool Check_1(int32_t status) {
  Result = status;
  if (status == 0) return true;
  ReportError_72();
  return false;
}

void LayerError_2(const char* message) {
  Result = -1;
  ReportErrorString_70(message);
}

// Halts after a failure without letting the stop's own status hide the failure from the
// caller (GetLastError_ITC).
void HaltAfterFailure_12(bool force) {
  const int32_t failure = Result;
  if (force) ForceHalt_ITC();
  else Halt_ITC();
  if (failure != 0) Result = failure;
}

void FlushCache_64() {
  if (CallFlush) FlushCache_OrluBoards();
  else CallFlush = true;
}

// ---- channel maps, kinds, scaling --------------------------------------------------------

void Interleave_3(int b) {
  static const int order[8] = {0, 4, 1, 5, 2, 6, 3, 7};
  for (int i = 0; i < 8; ++i) AdcMappings[b + i] = int16_t(b + order[i]);
}

void RemapAdc_66() {
  for (int i = 0; i < DacCodes_ITCBase; ++i) DacMappings[i] = int16_t(i);
  for (int i = 0; i < AdcCodes_ITCBase; ++i) AdcMappings[i] = int16_t(i);
  if (ActiveBoard == ITC18_ITCBase) {
    if (RemapAdc1) Interleave_3(0);
    if (RemapAdc2) Interleave_3(8);
  } else if (ActiveBoard == ITC1600_ITCBase) {
    if (RemapAdc1 && Rack1IsMendrel) Interleave_3(0);
    if (RemapAdc2 && Rack2IsMendrel) Interleave_3(8);
  }
}

void GetITC1600DigPorts_93() {
  int32_t in = 0, out = 0;
  Mendrel_GetDigChanOffsets(in, out);
  Mendrel_DigOutFastPort = out;
  Mendrel_DigOutVantorPort = out + 1;
  Mendrel_DigOutUserPort = out + 2;
  Mendrel_DigInFastPort = in;
  Mendrel_DigInUserPort = in + 1;
  Mendrel_DigInVantorPort = in + 2;
}

void SetScalingFactors_92() {
  for (double& u : DacUnitsPerVolt_ITCBase) u = 3200.0;
  for (double& u : AdcUnitsPerVolt_ITCBase) u = 3200.0;
  if (ActiveBoard == Tarvix_ITCBase)
    SetScaling_TarvixInterface(InternalScaling, DacUnitsPerVolt_ITCBase, AdcUnitsPerVolt_ITCBase);
  for (int i = 0; i < NumberAdcChannels_ITCBase && i < AdcCodes_ITCBase; ++i)
    SetInputRange_ITC(i, AdcRanges[AdcMappings[i]]);
}

void DoSetBoardType_94(BoardType kind) {
  if (kind > NoBoard_ITCBase) kind = ITC16_ITCBase;
  ActiveBoard = kind;
  switch (kind) {
  case ITC16_ITCBase: SecPerTick_ITCBase = 1e-6; FIFOLength_ITCBase = 16383; break;
  case ITC18_ITCBase: SecPerTick_ITCBase = 1.25e-6; FIFOLength_ITCBase = 262144; break;
  case ITC1600_ITCBase:
    GetITC1600DigPorts_93();
    SecPerTick_ITCBase = 5e-6;
    FIFOLength_ITCBase = 1048576;
    break;
  default: SecPerTick_ITCBase = 5e-6; FIFOLength_ITCBase = 65536; break;
  }
  ActiveUnits = 1;
  NumberDacChannels_ITCBase = 4;
  NumberAdcChannels_ITCBase = 8;
  NumberDigOutChannels_ITCBase = 1;
  NumberDigInChannels_ITCBase = 1;
  MinSamplingTime_ITCBase = 5e-6;
  MaxSamplingTime_ITCBase = 0.05;
  MaxInVolts_ITCBase = MaxOutVolts_ITCBase = 32767.0 / 3200.0;
  MinInVolts_ITCBase = MinOutVolts_ITCBase = -32768.0 / 3200.0;
  LCA_Mode = 0;
  PipelineLength = 0;
  if (kind != ITC18_ITCBase)
    for (int32_t& r : AdcRanges) r = 0;
  RemapAdc_66();
  SetScalingFactors_92();
}

int32_t RoundedTellTale_4(std::string_view name) {
  return int32_t(std::lround(Number_TellTaleFile(name)));
}

// ---- opening and initialising ------------------------------------------------------------

bool LoadITCLibrary_87() {
  if (ActiveBoard > ITC1600_ITCBase || Mendrel_LibLoaded) return true;
  const int32_t status = Mendrel_LoadLibrary();
  if (status != 0) {
    Result = status;
    ReportError_72();
    return false;
  }
  Mendrel_LibLoaded = true;
  return true;
}

void FreeData_5() {
  if (OwnsData) std::free(ITCData);
  ITCData = nullptr;
  OwnsData = false;
}

bool ValidVersion_88() {
  if (ActiveBoard == Tarvix_ITCBase) {
    char message[256];
    message[0] = 0;
    if (!ValidateFpgaVersion_TarvixInterface(message, 255)) {
      Result = -1;
      ReportErrorString_70(message);
      return false;
    }
    return true;
  }
  if (ActiveBoard > ITC1600_ITCBase) return true;
  int32_t major = 0, minor = 0;
  if (!Check_1(Mendrel_GetDriverVersion(ITCData, major, minor))) return false;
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

bool IsMendrel_89(int32_t serial) {
  return serial == -1 || (uint32_t(serial) >> 16) == 840u;
}

void Wait_6(double seconds) {
  SetWaitOrWatchCursor_Mouse();
  SleepSeconds(seconds);
}

bool DoInitInterface_90() {
  ErrorText_ITCBase[0] = 0;
  DigitalOutState_ITCBase = 0;
  SequenceLength = -1;
  FIFOReset = false;
  int32_t deviceFifo = FIFOLength_ITCBase;
  if (!Open_ITC(true)) return false;
  bool ok = ValidVersion_88();
  if (ok) {
    switch (ActiveBoard) {
    case ITC16_ITCBase:
      ok = Check_1(Zelk16_Initialize(ITCData));
      if (ok) deviceFifo = 16383;
      break;
    case ITC18_ITCBase:
      ok = Check_1(Zelk18_Initialize(ITCData, LCA_Mode));
      if (ok) deviceFifo = Zelk18_GetFIFOSize(ITCData);
      break;
    case Tarvix_ITCBase: {
      int32_t fifo = 0, dac = 0, adc = 0, units = 1;
      ok = Check_1(GetInfo_TarvixInterface(fifo, dac, adc, units));
      if (ok) {
        deviceFifo = fifo;
        NumberDacChannels_ITCBase = dac;
        NumberAdcChannels_ITCBase = adc;
        ActiveUnits = units;
      }
      break;
    }
    case ITC1600_ITCBase: {
      int32_t status = 0;
      for (int attempt = 0; attempt < 11; ++attempt) {
        status = Mendrel_Initialize(ITCData, Mendrel_SyncMode, MasterSerialNumber,
                                    SlaveSerialNumber);
        if (status != kOpticalLink) break;
        if (attempt < 10) Wait_6(0.1);
      }
      ok = Check_1(status);
      if (ok) {
        Rack1IsMendrel = IsMendrel_89(MasterSerialNumber);
        Rack2IsMendrel = IsMendrel_89(SlaveSerialNumber);
        int32_t fifo = 0, dac = 0, adc = 0, racks = 1;
        ok = Check_1(Mendrel_GetInfo(ITCData, fifo, dac, adc, racks));
        if (ok) {
          deviceFifo = fifo;
          NumberDacChannels_ITCBase = dac;
          NumberAdcChannels_ITCBase = adc;
          ActiveUnits = racks;
          if (!Rack1IsMendrel) WriteLine_TermIO("Rack 1 is ITC-1600");
          if (ActiveUnits > 1 && !Rack2IsMendrel) WriteLine_TermIO("Rack 2 is ITC-1600");
          RemapAdc_66();
        }
      }
      break;
    }
    default: break;
    }
  }
  if (!ok) {
    Close_ITC();
    return false;
  }
  const int32_t wanted = RequestFifoLength > 0 ? RequestFifoLength : FIFOLength_ITCBase;
  FIFOLength_ITCBase = std::min(deviceFifo, wanted);
  return true;
}

// 0 start failed, 1 illegal counter, 2 not counting, 3 counting.
int TestFIFOCounter_86(int32_t units) {
  int16_t adc[AdcCodes_ITCBase] = {};
  int32_t nAdc = 1;
  if (units > 1) {
    nAdc = 2;
    adc[1] = int16_t(NumberAdcChannels_ITCBase / std::max(ActiveUnits, int32_t(1)));
  }
  double interval = 1e-4;
  bool immediate = false;
  int16_t* buffers[AdcCodes_ITCBase] = {};
  if (!StartStimAndSample_ITC(0, nAdc, 0, 16000, 0, adc, adc, interval, buffers, buffers,
                              immediate, true, 0))
    return 0;
  const double start = GetTime_RealTime();
  int32_t first = 0;
  while (GetTime_RealTime() - start < 1.0) {
    const int32_t count = GetReadAvailable_ITC();
    if (count > FIFOLength_ITCBase || count < -(PipelineLength + 1)) return 1;
    if (count > 0) {
      if (first == 0) first = count;
      else if (count > first) {
        Halt_ITC();
        return 3;
      }
    }
    SleepSeconds(0.001);
  }
  return 2;
}

bool BoardIsCounting_91() {
  int result = TestFIFOCounter_86(1);
  bool secondUnit = false;
  if (result == 3 && ActiveUnits >= 2) {
    result = TestFIFOCounter_86(ActiveUnits);
    secondUnit = result == 2;
  }
  if (result == 3) return true;
  if (result == 0) {
    if (Result == 0) Result = -1;
    ReportError_72();
  } else {
    Result = -1;
    if (secondUnit)
      ReportErrorString_70(ActiveBoard == Tarvix_ITCBase
                               ? "- 2. unit not incrementing. Please, check SYNC connection."
                               : "- 2. unit not incrementing.");
    else if (result == 1)
      ReportErrorString_70("illegal FIFO counter. Please, check power and connections.");
    else
      ReportErrorString_70("not incrementing. Please, check power and connections.");
  }
  HaltAfterFailure_12(true);
  Close_ITC();
  return false;
}

// ---- FIFO cache ----------------------------------------------------------------------------

void DeleteFifoBuffer_67() {
  BufferHandle h = Lookup_Buffer("FifoCache");
  if (h != nullptr) Delete_Buffer(h);
  FifoCache = nullptr;
  FifoSamples = 0;
}

bool CreateFifoBuffer_68(int32_t samples) {
  samples = std::max(samples, int32_t(16384));
  if (FifoCache != nullptr && FifoSamples >= samples) return true;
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
  FifoCache = static_cast<int16_t*>(block);
  FifoSamples = samples;
  return true;
}

// ---- ITC-16/ITC-18 sequencing ------------------------------------------------------------

void SetPipelineLength_77(int32_t nDac, int32_t nAdc) {
  const int32_t larger = std::max(nDac, nAdc);
  if (ActiveBoard == ITC18_ITCBase) PipelineLength = larger > 1 ? 2 * larger + 3 : 5;
  else if (ActiveBoard == ITC16_ITCBase) PipelineLength = 5;
  else PipelineLength = 0;
}

int32_t Itc16Word_7(int32_t dac, int32_t adc) {
  const int32_t adcPart = adc < 16 ? (7 - AdcMappings[adc]) & 7 : 0x20;
  const int32_t dacPart = dac >= 8 ? 0x40 : ((3 - DacMappings[dac]) * 8) & 0x18;
  return adcPart | dacPart;
}

int32_t Itc18Word_8(int32_t dac, int32_t adc, bool last, bool stimulate) {
  int32_t w = adc < 16 ? (AdcMappings[adc] * 128) & 0x780 : 0x400;
  if (last) w |= 0x4000;
  if (!stimulate) return w | 0x3800;
  if (dac == 9) w |= 0x2000;
  else if (dac < 8) w |= (DacMappings[dac] * 2048) & 0x3800;
  else w |= 0x2800;
  if (last) w |= 0x8000;
  return w;
}

void SetSequence_78(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacs,
                    const int16_t* adcs, bool stimulate) {
  if (ITCState == 0) return;
  if (!IsItc1618()) {
    LayerError_2("\"SetSequence\" not allowed.");
    return;
  }
  const bool is18 = ActiveBoard == ITC18_ITCBase;
  if (!Check_1(is18 ? Zelk18_InitializeAcquisition(ITCData)
                    : Zelk16_InitializeAcquisition(ITCData)))
    return;
  slots = std::clamp(slots, int32_t(1), int32_t(256));
  const int32_t old = SequenceLength;
  SequenceLength = slots;
  FIFOReset = true;
  bool same = old == slots;
  for (int32_t i = 0; i < slots; ++i) {
    const int32_t dac = std::clamp<int32_t>(dacs[i < std::max(nDac, 1) ? i : 0], 0, 13);
    const int32_t adc = std::clamp<int32_t>(adcs[i < std::max(nAdc, 1) ? i : 0], 0, 21);
    const int32_t w = is18 ? Itc18Word_8(dac, adc, i == slots - 1, stimulate) : Itc16Word_7(dac, adc);
    if (SequenceRAM[i] != w) same = false;
    SequenceRAM[i] = w;
  }
  if (is18 && same) return;
  Check_1(is18 ? Zelk18_SetSequence(ITCData, slots, SequenceRAM)
               : Zelk16_SetSequence(ITCData, slots, SequenceRAM));
}

bool Start_ITC16and18_Acquisition_84(int32_t ticks, StartFlags flags) {
  if (ITCState != 2) return false;
  if (!IsItc1618()) {
    LayerError_2("\"Start_ITC16and18_Acquisition\" not allowed.");
    return false;
  }
  const bool is18 = ActiveBoard == ITC18_ITCBase;
  if (!Check_1(is18 ? Zelk18_SetSamplingInterval(ITCData, ticks, 0)
                    : Zelk16_SetSamplingInterval(ITCData, ticks)))
    return false;
  const int32_t ext = (flags >> 3) & 1, out = flags & 1;
  const int32_t f3 = ((flags >> 2) & 1) ? 0 : 1, f4 = ((flags >> 1) & 1) ? 0 : 1;
  return Check_1(is18 ? Zelk18_Start(ITCData, ext, out, f3, f4)
                      : Zelk16_Start(ITCData, ext, out, f3, f4));
}

void TraceLine_9(const char* title, int32_t count, const char* extra1, const char* extra2) {
  char line[256];
  DebugTitleAndTime_ITCDebug(title, line);
  Integer_Decode(count, line, 7);
  Concat_Strings(line, ", ");
  Integer_Decode(ITCState, line, 2);
  if (extra1 != nullptr) Concat_Strings(line, extra1, 255);
  if (extra2 != nullptr) Concat_Strings(line, extra2, 255);
  DebugWrite_ITCDebug(line);
}

// ---- continuous acquisition helpers --------------------------------------------------------

void SetStartConditions_83(int32_t nDac, int32_t nAdc) {
  ActiveDacChannels = nDac;
  ActiveAdcChannels = nAdc;
  SetPipelineLength_77(nDac, nAdc);
  if (ITCState != 0) {
    if (Result != 0) ITCState = 3;
    else {
      ITCState = 2;
      Overflowed = false;
    }
  }
}

bool TouchesRack2Dac_10(int32_t code) {
  return (code >= 4 && code <= 7) || code >= 11 || (code == 9 && UseSecondVantorPorts);
}
bool TouchesRack2Adc_11(int32_t code) {
  return (code >= 8 && code <= 15) || code >= 19 || (code == 17 && UseSecondVantorPorts);
}

int32_t ConvertToITC1600DacValue_76(int32_t code) {
  const int32_t v = Mendrel_DigOutVantorPort, u = Mendrel_DigOutUserPort;
  if (code >= 0 && code <= 7) return DacMappings[code];
  if (code == 9) return UseSecondVantorPorts ? v + 3 : v;
  if (code == 12) return v + 3;
  if (code == 11) return u + 3;
  return u;
}

int32_t ConvertToITC1600AdcValue_75(int32_t code) {
  const int32_t v = Mendrel_DigInVantorPort, u = Mendrel_DigInUserPort;
  if (code >= 0 && code <= 15) return AdcMappings[code];
  if (code == 17) return UseSecondVantorPorts ? v + 3 : v;
  if (code == 20) return v + 3;
  if (code == 19) return u + 3;
  return u;
}

bool GetITC1600ChannelSlots_81(int32_t nDac, int32_t nAdc, const int16_t* dacs,
                               const int16_t* adcs, int16_t* dacSlots, int16_t* adcSlots,
                               int32_t& slots) {
  for (int i = 0; i < DacCodes_ITCBase; ++i) dacSlots[i] = 0;
  for (int i = 0; i < AdcCodes_ITCBase; ++i) adcSlots[i] = 0;
  int32_t rack1 = 0, rack2 = 0;
  for (int32_t i = 0; i < nDac && i < DacCodes_ITCBase; ++i) {
    const int32_t out = ConvertToITC1600DacValue_76(dacs[i]);
    if (out == Mendrel_DigOutFastPort) continue;
    if (out < 4 || out == Mendrel_DigOutUserPort || out == Mendrel_DigOutVantorPort)
      dacSlots[i] = int16_t(rack1++ / 2 + 1);
    else
      dacSlots[i] = int16_t(rack2++ / 2 + 1);
  }
  slots = (std::max(rack1, rack2) + 1) / 2;
  bool taken[22][4] = {};
  for (int32_t i = 0; i < nAdc && i < AdcCodes_ITCBase; ++i) {
    const int32_t in = ConvertToITC1600AdcValue_75(adcs[i]);
    if (in == Mendrel_DigInFastPort) continue;
    int s = -1, group = 0;
    const bool port = in == Mendrel_DigInUserPort || in == Mendrel_DigInVantorPort;
    for (int k = 0; k < 22 && s < 0; ++k) {
      if (port) {
        if (!taken[k][0]) { s = k; group = 0; }
        else if (!taken[k][1]) { s = k; group = 1; }
      } else if (!taken[k][(in / 4) & 3]) {
        s = k;
        group = (in / 4) & 3;
      }
    }
    if (s < 0) return false;
    adcSlots[i] = int16_t(s + 1);
    taken[s][group] = true;
    if (s > 0) {
      const int pair = group < 2 ? 0 : 2;
      taken[s - 1][pair] = taken[s - 1][pair + 1] = true;
    }
    slots = std::max(slots, int32_t(s + 1));
  }
  return true;
}

int32_t SecondsToTicks_80(double& seconds) {
  seconds = std::clamp(seconds, MinSamplingTime_ITCBase, MaxSamplingTime_ITCBase);
  const int32_t ticks = int32_t(std::lround(seconds / SecPerTick_ITCBase));
  seconds = ticks * SecPerTick_ITCBase;
  return ticks;
}

void ExpandToCache_95(const int16_t* source, int16_t* destination, int32_t count, int32_t repeat,
                      int32_t strideBytes) {
  if (source == nullptr || destination == nullptr) return;
  const int32_t stride = strideBytes / 2;
  int64_t at = 0;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t r = 0; r < repeat; ++r, at += stride) destination[at] = source[i];
}

bool DoStimAndSample_96(int32_t dac, int32_t adc, StartFlags flags, bool sample,
                        double& interval, int16_t* stimulus, int16_t* samples,
                        int32_t samplesHigh, int32_t stimulusPoints, int32_t samplePoints) {
  samplePoints = std::min(samplePoints, samplesHigh + 1);
  if (Status_ITC() == 0) {
    if (samples == nullptr) return true;
    for (int32_t i = 0; i < samplePoints; ++i)
      samples[i] = (flags & 1) && stimulus != nullptr ? stimulus[i] : 0;
    return true;
  }
  const int16_t dacs[1] = {int16_t(dac)};
  const int16_t adcs[1] = {int16_t(adc)};
  int16_t* dacBuffers[1] = {stimulus};
  int16_t* adcBuffers[1] = {samples};
  return PolyStimAndSample_ITC(1, sample ? 1 : 0, stimulusPoints, samplePoints, flags, dacs, adcs,
                               interval, dacBuffers, adcBuffers);
}

}  // namespace

// ---- frame -----------------------------------------------------------------------------------

void Body_ITC() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_ITCBase();
  Body_ITCDebug();
}

void InitModule_ITC() {
  InitModule_ITCDebug();
  InitModule_ADTimerTask();
  InitModule_TarvixInterface();
  if (OwnsData) std::free(ITCData);
  ITCData = nullptr;
  OwnsData = false;
  ActiveBoard = Tarvix_ITCBase;
  ITCState = 0;
  Result = 0;
  BoardNumber = 0;
  RequestFifoLength = 0;
  ActiveUnits = 1;
  LCA_Mode = 0;
  InternalScaling = false;
  CallFlush = true;
  Mendrel_LibLoaded = false;
  for (int32_t& r : AdcRanges) r = 0;
  RemapAdc1 = RemapAdc2 = false;
  UseSecondVantorPorts = false;
  AllowImmediateRead = true;
  AllowTimerTask = false;
  CompressAverage = 1;
  Compression = ActiveDacChannels = ActiveAdcChannels = 1;
  ActiveDacWriteChan = ActiveAdcReadChan = 0;
  GuardProc = nullptr;
  FifoCache = nullptr; // the buffer manager's own initialisation drops the block itself
  FifoSamples = 0;
  LastAvailableTime = 0;
  WaitingForTrigger = UseTimerThread = Overflowed = TimerTaskRunning = false;
  Mendrel_SyncMode = 0;
  Mendrel_ExtTriggerMode = false;
  Rack1IsMendrel = Rack2IsMendrel = false;
  MasterSerialNumber = SlaveSerialNumber = 0;
  SequenceLength = -1;
  FIFOReset = false;
  PipelineLength = 0;
  DoSetBoardType_94(Tarvix_ITCBase);
}

InterfaceState Status_ITC() { return ITCState; }
BoardType GetBoardType_ITC() { return ActiveBoard; }
int32_t GetActiveUnits_ITC() { return ActiveUnits; }
int32_t GetLastError_ITC() { return Result; }

InterfaceState SetBoardType_ITC(BoardType kind) {
  if (ITCState != 0) return ITCState;
  DoSetBoardType_94(kind);
  return 0;
}

void SetBoardNumber_ITC(int32_t n) { BoardNumber = n; }
void SetFIFOLength_ITC(int32_t n) { RequestFifoLength = n; }

bool Open_ITC(bool report) {
  if (!LoadITCLibrary_87()) return false;
  if (ActiveBoard >= NoBoard_ITCBase) {
    Result = -1;
    if (report) ReportErrorString_70("?");
    return false;
  }
  bool allocated = false;
  if (IsItc1618()) {
    const int32_t size = ActiveBoard == ITC16_ITCBase ? Zelk16_GetStructureSize()
                                                       : Zelk18_GetStructureSize();
    if (size > 0) {
      ITCData = std::calloc(std::size_t(size), 1);
      if (ITCData == nullptr) {
        Result = -1;
        if (report) ReportErrorString_70("memory allocation failed.");
        return false;
      }
      OwnsData = allocated = true;
    }
  }
  int32_t status = 0;
  switch (ActiveBoard) {
  case ITC16_ITCBase: status = Zelk16_Open(ITCData, qm::ItcDeviceNumber(BoardNumber)); break;
  case ITC18_ITCBase: status = Zelk18_Open(ITCData, qm::ItcDeviceNumber(BoardNumber)); break;
  case ITC1600_ITCBase:
    if (RequestFifoLength > 0) status = Mendrel_SetFifoSize(RequestFifoLength);
    if (status == 0) {
      for (int attempt = 0; attempt < 11; ++attempt) {
        status = Mendrel_OpenDevice(&ITCData, BoardNumber);
        if (status == 0) break;
        if (attempt < 10) Wait_6(0.1);
      }
    }
    break;
  default:
    if (RequestFifoLength > 0) RequestFifoLength = SetFIFOLength_TarvixInterface(RequestFifoLength);
    status = Open_TarvixInterface(0, 3);
    break;
  }
  Result = status;
  if (status == 0) {
    ITCState = 1;
    return true;
  }
  if (report) ReportError_72();
  if (allocated) FreeData_5();
  ITCData = nullptr;
  OwnsData = false;
  return false;
}

bool InitInterface_ITC(BoardType kind) {
  if (ITCState != 0) Shutdown_ITC();
  ClearCache_OrluBoards();
  SetSecondVantorPort_ITC(false);
  DoSetBoardType_94(kind);
  AllowImmediateRead = !Exists_TellTaleFile("ITCImmediateRead.Off");
  AllowTimerTask = !Exists_TellTaleFile("ITCAllowTimerTask.Off");
  if (Exists_TellTaleFile("ITCSync.On"))
    Set_Mendrel_Options_ITC(RoundedTellTale_4("ITCSync.On"));
  if (Exists_TellTaleFile("ITCPCI_No.On")) BoardNumber = RoundedTellTale_4("ITCPCI_No.On");
  if (Exists_TellTaleFile("ITCAqAvMax.On"))
    CompressAverage = RoundedTellTale_4("ITCAqAvMax.On");
  Activate_ITCDebug();
  if (CompressAverage < 1) CompressAverage = 1;
  if (!DoInitInterface_90() || !BoardIsCounting_91()) return ITCState == 1;
  SetScalingFactors_92();
  ZeroDacs_ITC();
  if (ActiveBoard == ITC18_ITCBase && !Check_1(Zelk18_SetExternalTriggerMode(ITCData, 1, 1))) {
    // A board that refuses its trigger mode is not left open as if it were ready.
    Close_ITC();
    return false;
  }
  return ITCState == 1;
}

void Close_ITC() {
  switch (ActiveBoard) {
  case ITC16_ITCBase:
    if (ITCData != nullptr) Zelk16_Close(ITCData);
    break;
  case ITC18_ITCBase:
    if (ITCData != nullptr) Zelk18_Close(ITCData);
    break;
  case ITC1600_ITCBase:
    if (ITCData != nullptr) Mendrel_CloseDevice(ITCData);
    break;
  case Tarvix_ITCBase: Close_TarvixInterface(); break;
  default: break;
  }
  FreeData_5();
  ITCState = 0;
}

void Shutdown_ITC() {
  GuardProc = nullptr;
  ClearCache_OrluBoards();
  if (ITCState != 0) {
    ForceHalt_ITC();
    ZeroDacs_ITC();
  }
  Close_ITC();
  DeleteFifoBuffer_67();
  Shutdown_TarvixInterface();
  Shutdown_ADTimerTask();
  TimerTaskRunning = false;
  Shutdown_ITCDebug();
  ITCState = 0;
}

void ConcatErrorText_ITC(char* text, int high) { Concat_Strings(text, high, ErrorText_ITCBase); }

void WriteError_ITC() {
  if (WriteToTermIO_ITCBase) WriteAlertLine_TermIO(ErrorText_ITCBase);
}

void EnableScaling_ITC(bool flag) {
  FlushCache_64();
  InternalScaling = flag;
  SetScalingFactors_92();
}

bool ScalingIsEnabled_ITC() { return InternalScaling; }
void InhibitFlush_ITC() { CallFlush = false; }

void SetSecondVantorPort_ITC(bool flag) {
  if (flag == UseSecondVantorPorts) return;
  FlushCache_64();
  UseSecondVantorPorts = flag;
}

void ResetUSB_ITC() {
  if (ITCState == 0 || ActiveBoard != Tarvix_ITCBase) return;
  ForceHalt_ITC();
  FlushCache_64();
  if (!Check_1(ResetUSB_TarvixInterface()) && ITCState != 0) Shutdown_ITC();
}

void JoinUnits_ITC() {
  if (ActiveBoard == Tarvix_ITCBase) {
    bool cancelled = false;
    DoJoinUnits_TarvixTools(cancelled, false);
  } else {
    WriteLine_TermIO("\"Join Units\" is not supported by this interface");
  }
}

void SplitUnits_ITC() {
  if (ActiveBoard == Tarvix_ITCBase) DoSplitUnits_TarvixTools(false);
  else WriteLine_TermIO("\"Split Units\" is not supported by this interface");
}

void SetRemap_ITC(bool remap1, bool remap2) {
  RemapAdc1 = remap1;
  RemapAdc2 = remap2;
  RemapAdc_66();
}

void Set_Mendrel_Options_ITC(int32_t word) {
  Mendrel_SyncMode = (word & 1) ? 1 : (word & 2) ? 2 : 0;
  Mendrel_ExtTriggerMode = (word & 4) != 0;
}

// ---- interval, slots, compression ------------------------------------------------------------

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
  if (ActiveBoard == Tarvix_ITCBase || ActiveBoard == ITC1600_ITCBase) {
    const bool ok =
        ActiveBoard == Tarvix_ITCBase
            ? GetSlots_TarvixInterface(nDac, nAdc, dacList, adcList, t.DacSlots, t.AdcSlots, slots)
            : GetITC1600ChannelSlots_81(nDac, nAdc, dacList, adcList, t.DacSlots, t.AdcSlots,
                                        slots);
    if (!ok) return false;
    if (slots == 3) slots = 4;
    else if (slots == 6 || slots == 7) slots = 8;
    else if (slots == 9) slots = 10;
    t.SlotInterval = SecPerTick_ITCBase * slots;
    t.FrameInterval = interval;
    if (interval < t.SlotInterval) {
      t.FrameInterval = t.SlotInterval;
    } else if (interval > 0.05) {
      t.FrameInterval = 0.05;
      t.Compression = int32_t(std::lround(interval / 0.05));
    }
    t.Ticks = int32_t(std::lround(t.FrameInterval / t.SlotInterval));
    t.FrameInterval = t.Ticks * t.SlotInterval;
  } else {
    t.SlotInterval = interval / slots;
    if (t.SlotInterval < MinSamplingTime_ITCBase) {
      t.SlotInterval = MinSamplingTime_ITCBase;
    } else if (t.SlotInterval > 0.05) {
      t.Compression = int32_t(std::lround(t.SlotInterval / 0.05));
      t.SlotInterval = 0.05;
    }
    t.Ticks = SecondsToTicks_80(t.SlotInterval);
    t.FrameInterval = t.SlotInterval * slots;
  }
  t.Slots = slots;
  t.Interval = t.FrameInterval * t.Compression;
  return true;
}

bool GetIntervalAndCompression_ITC(int32_t slots, int32_t nDac, int32_t nAdc,
                                   const int16_t* dacList, const int16_t* adcList,
                                   double& interval, double& slotInterval, int32_t& compression) {
  qm::FrameTiming t;
  if (!qm::ComputeFrameTiming(slots, nDac, nAdc, dacList, adcList, interval, t)) return false;
  interval = t.Interval;
  slotInterval = t.SlotInterval;
  compression = t.Compression;
  return true;
}

bool GetOffsets_ITC(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacList,
                    const int16_t* adcList, double& interval, double* dacOffsets,
                    double* adcOffsets) {
  qm::FrameTiming t;
  if (!qm::ComputeFrameTiming(slots, nDac, nAdc, dacList, adcList, interval, t)) return false;
  interval = t.Interval;
  switch (ActiveBoard) {
  case Tarvix_ITCBase:
  case ITC1600_ITCBase:
    for (int32_t i = 0; i < nDac && i < DacCodes_ITCBase; ++i)
      dacOffsets[i] = t.DacSlots[i] >= 1 ? SecPerTick_ITCBase * (t.DacSlots[i] - 1) : 0.0;
    for (int32_t i = 0; i < nAdc && i < AdcCodes_ITCBase; ++i)
      adcOffsets[i] = t.AdcSlots[i] >= 1 ? SecPerTick_ITCBase * (t.AdcSlots[i] - 1) : 0.0;
    break;
  case ITC18_ITCBase:
    for (int32_t i = 0; i < nDac; ++i) dacOffsets[i] = 0.0;
    for (int32_t i = 0; i < nAdc; ++i) adcOffsets[i] = t.SlotInterval - t.Interval;
    break;
  case ITC16_ITCBase:
    for (int32_t i = 0; i < nDac; ++i) dacOffsets[i] = t.FrameInterval * i / t.Slots;
    for (int32_t i = 0; i < nAdc; ++i) adcOffsets[i] = t.FrameInterval * i / t.Slots;
    break;
  default: break;
  }
  return interval > 0.0;
}

double CheckSampleInterval_ITC(double interval) {
  SecondsToTicks_80(interval);
  return interval;
}

int32_t qm::ItcDeviceNumber(int32_t boardNumber) {
  return boardNumber < 3 ? boardNumber : 65536 + (boardNumber - 3);
}

void qm::RequiredDriverVersion(int32_t& major, int32_t& minor) {
  major = 19;
  minor = 1;
  if (!Exists_TellTaleFile("ITCVersion.On")) return;
  const double x = Number_TellTaleFile("ITCVersion.On");
  const int32_t m = int32_t(std::lround(x));
  const int32_t n = int32_t(std::lround(100.0 * x)) - 100 * m;
  if (n < 0) {
    // x = 18.6 would ask for "v19x-40": no driver can satisfy that, so the override is not used.
    WriteAlertLine_TermIO("ITCVersion.On: the version asked for is not valid; v19x1 is required.");
    return;
  }
  major = m;
  minor = n;
}

// ---- ITC-16/ITC-18 FIFO access, ranges, modes -----------------------------------------------

void ReadFromAdcFIFO_ITC(int16_t* buffer, int32_t count) {
  if (ITCState == 0 || count <= 0) return;
  count = std::min(count, FIFOLength_ITCBase);
  if (DebugStatus_ITCDebug == 3)
    TraceLine_9("ReadFromAdcFIFO  ", count, FIFOReset ? ", FIFOReset" : nullptr, nullptr);
  if (!IsItc1618()) {
    LayerError_2("\"ReadFromAdcFIFO\" not allowed.");
    return;
  }
  const bool is18 = ActiveBoard == ITC18_ITCBase;
  if (FIFOReset) {
    if (PipelineLength > 0) {
      int16_t scratch[64];
      const int32_t n = std::min(PipelineLength, int32_t(64));
      if (!Check_1(is18 ? Zelk18_ReadFIFO(ITCData, n, scratch) : Zelk16_ReadFIFO(ITCData, n, scratch))) {
        if (ITCState == 2) ITCState = 3;  // what follows would not be data
        return;
      }
      PipelineLength = 0;
    }
    FIFOReset = false;
  }
  if (!Check_1(is18 ? Zelk18_ReadFIFO(ITCData, count, buffer)
                    : Zelk16_ReadFIFO(ITCData, count, buffer)) &&
      ITCState == 2)
    ITCState = 3;
}

void WriteToDacFIFO_ITC(int16_t* buffer, int32_t count, int32_t, bool last) {
  if (ITCState == 0 || count <= 0) return;
  if (DebugStatus_ITCDebug == 3)
    TraceLine_9("WriteToDacFIFO   ", count,
                count > FIFOLength_ITCBase ? ", Count > FIFOLength" : nullptr, nullptr);
  count = std::min(count, FIFOLength_ITCBase);
  if (ActiveBoard == ITC18_ITCBase) {
    if (!Check_1(Zelk18_WriteFIFO(ITCData, count, buffer)) && ITCState == 2) ITCState = 3;
  }
  else if (ActiveBoard == ITC16_ITCBase) {
    if (last && SequenceLength > 0 && count >= SequenceLength) {
      // The end sample goes to the first slot's output: it repeats that output's last value
      // instead of whatever lies behind the stimulus.
      buffer[count] = buffer[count - SequenceLength];
    }
    if (!Check_1(Zelk16_WriteFIFO(ITCData, last ? count + 1 : count, buffer)) && ITCState == 2)
      ITCState = 3;
  }
  else LayerError_2("\"WriteToDacFIFO\" not allowed.");
}

int32_t SetInputRange_ITC(int32_t adc, int32_t range) {
  if (adc < 0 || adc >= NumberAdcChannels_ITCBase || adc >= AdcCodes_ITCBase) return 0;
  if (ActiveBoard != ITC18_ITCBase) return 0;
  const int32_t p = AdcMappings[adc];
  if (ITCState <= 1) {
    FlushCache_64();
    int32_t factor = 1;
    if (range == 1) factor = 2;
    else if (range == 2) factor = 5;
    else if (range == 3) factor = 10;
    else range = 0;
    AdcUnitsPerVolt_ITCBase[p] = 3200.0 * factor;
    AdcRanges[p] = range;
    if (ITCState == 1) Check_1(Zelk18_SetRange(ITCData, AdcRanges));
  }
  return AdcRanges[p];
}

bool SetBoardMode_ITC(int32_t mode) {
  if (ActiveBoard != ITC18_ITCBase) return false;
  if (mode == 1 || mode == 2) {
    LCA_Mode = mode;
    return true;
  }
  LCA_Mode = 0;
  return mode == 0;
}

void SetDacShift_ITC(int32_t* shifts) {
  if (ActiveBoard != ITC18_ITCBase || LCA_Mode != 2 || ITCState == 0) return;
  FlushCache_64();
  Check_1(Zelk18_SetDACShift(ITCData, shifts));
}

// ---- conversions and direct I/O --------------------------------------------------------------

int32_t VoltsToDacUnits_ITC(int32_t dac, double& volts) {
  const double perVolt = DacUnitsPerVolt_ITCBase[std::clamp(dac, 0, DacCodes_ITCBase - 1)];
  int32_t units;
  if (volts >= 0) units = volts >= MaxOutVolts_ITCBase ? 32767 : int32_t(std::lround(volts * perVolt));
  else units = volts <= MinOutVolts_ITCBase ? -32768 : int32_t(std::lround(volts * perVolt));
  units = std::clamp(units, int32_t(-32768), int32_t(32767));
  volts = units / perVolt;
  return units;
}

double AdcUnitsToVolts_ITC(int32_t adc, int32_t units) {
  return units / AdcUnitsPerVolt_ITCBase[std::clamp(adc, 0, AdcCodes_ITCBase - 1)];
}

double AdcRealUnitsToVolts_ITC(int32_t adc, double units) {
  return units / AdcUnitsPerVolt_ITCBase[std::clamp(adc, 0, AdcCodes_ITCBase - 1)];
}

int32_t ReadAdc_ITC(int32_t adc) {
  if (ITCState == 0) return 0;
  FlushCache_64();
  if (ActiveBoard == ITC1600_ITCBase) {
    ForceHalt_ITC();
    int32_t value = 0;
    if (!Check_1(Mendrel_ReadAdc(ITCData, ConvertToITC1600AdcValue_75(adc), value))) return 0;
    return value;
  }
  double interval = 1e-5;
  if (!Sample_ITC(adc, interval, AdcBuffer[0], 17, 17)) return 0;
  int32_t sum = 0;
  for (int i = 1; i <= 16; ++i) sum += AdcBuffer[0][i];
  return sum / 16;
}

double ReadAdcReal_ITC(int32_t adc) { return AdcUnitsToVolts_ITC(adc, ReadAdc_ITC(adc)); }

int32_t ReadDigital_ITC(int32_t code) {
  if (ITCState == 0) return 0;
  FlushCache_64();
  if (ActiveBoard == ITC1600_ITCBase) {
    ForceHalt_ITC();
    int32_t value = 0;
    if (!Check_1(Mendrel_ReadAdc(ITCData, ConvertToITC1600AdcValue_75(code), value))) return 0;
    AdcBuffer[0][0] = int16_t(value);
    return value;
  }
  double interval = 1e-5;
  if (!Sample_ITC(code, interval, AdcBuffer[0], 17, 1)) return 0;
  return AdcBuffer[0][0];
}

uint16_t ReadDigitalIO_ITC() {
  if (ITCState == 0) return uint16_t(DigitalOutState_ITCBase);
  return uint16_t(ReadDigital_ITC(16));
}

uint16_t ReadClippingAndClear_ITC() {
  if (ITCState == 0) return 0;
  FlushCache_64();
  switch (ActiveBoard) {
  case ITC16_ITCBase:
  case ITC18_ITCBase: {
    int32_t flag = 0;
    if (!Check_1(ActiveBoard == ITC16_ITCBase ? Zelk16_IsClipping(ITCData, &flag)
                                              : Zelk18_IsClipping(ITCData, &flag)))
      return 0;
    return flag != 0 ? 1 : 0;
  }
  case ITC1600_ITCBase: {
    ForceHalt_ITC();
    int32_t bits = 0;
    if (!Check_1(Mendrel_GetClipping(ITCData, bits))) return 0;
    return uint16_t((bits & 0xF) | ((uint32_t(bits) >> 12) & 0xF0));
  }
  case Tarvix_ITCBase: {
    uint16_t mask = 0;
    if (!Check_1(ReadClippingAndClear_TarvixInterface(mask))) return 0;
    return mask;
  }
  default: return 0;
  }
}

void SetDac_ITC(int32_t dac, int32_t units) {
  if (dac == 8) DigitalOutState_ITCBase = int16_t(units);
  if (dac < 0 || dac >= DacCodes_ITCBase || ITCState == 0) return;
  FlushCache_64();
  if (ActiveBoard == ITC1600_ITCBase) {
    ForceHalt_ITC();
    Check_1(Mendrel_SetDac(ITCData, ConvertToITC1600DacValue_76(dac), units));
    return;
  }
  int16_t samples[8];
  for (int16_t& s : samples) s = int16_t(units);
  double interval = MinSamplingTime_ITCBase; // a copy: the shared minimum stays
  Stim_ITC(dac, interval, samples, 7, ActiveBoard == Tarvix_ITCBase ? 8 : 1);
}

void SetDacReal_ITC(int32_t dac, double volts) {
  if (dac < 0 || dac >= DacCodes_ITCBase) return;
  SetDac_ITC(dac, VoltsToDacUnits_ITC(dac, volts));
}

void SetDigital_ITC(int32_t code, uint16_t word) { SetDac_ITC(code, int16_t(word)); }
void SetDigValue_ITC(uint16_t word) { SetDigital_ITC(8, word); }
uint16_t GetDigitalOutState_ITC() { return uint16_t(DigitalOutState_ITCBase); }

bool ZeroDacs_ITC() {
  const int32_t n = std::clamp(NumberDacChannels_ITCBase, int32_t(0), int32_t(8));
  int16_t dacs[DacCodes_ITCBase] = {};
  int16_t* dacBuffers[DacCodes_ITCBase] = {};
  for (int32_t i = 0; i < n; ++i) dacs[i] = int16_t(i);
  for (int32_t i = 0; i < 6; ++i) dacs[n + i] = int16_t(8 + i);
  for (int32_t i = 0; i < n + 6; ++i) {
    AdcBuffer[i][0] = 0;
    dacBuffers[i] = AdcBuffer[i];
  }
  AdcBuffer[n + 1][0] = 16384;
  AdcBuffer[n + 3][0] = 16384;
  DigitalOutState_ITCBase = 0;
  if (ITCState == 0) return true;
  int32_t nDac = n + 2, nAdc = 0;
  int16_t adcs[AdcCodes_ITCBase] = {};
  int16_t* adcBuffers[AdcCodes_ITCBase] = {};
  switch (ActiveBoard) {
  case ITC16_ITCBase:
    nDac = n + 1;
    AdcBuffer[n][0] = 16384;
    DigitalOutState_ITCBase = 16384;
    break;
  case ITC1600_ITCBase:
    if (ActiveUnits > 1) {
      nDac = n + 4;
      dacs[n + 2] = 11;
      AdcBuffer[n + 2][0] = 0;
      dacs[n + 3] = 12;
      AdcBuffer[n + 3][0] = 16384;
    }
    break;
  case Tarvix_ITCBase:
    nDac = ActiveUnits > 1 ? n + 6 : n + 3;
    nAdc = ActiveUnits > 1 ? 2 : 1;
    adcs[1] = int16_t(NumberAdcChannels_ITCBase / std::max(ActiveUnits, int32_t(1)));
    adcBuffers[0] = AdcBuffer[n + 6];
    adcBuffers[1] = AdcBuffer[n + 7];
    break;
  default: break;
  }
  double interval = MinSamplingTime_ITCBase;
  return PolyStimAndSample_ITC(nDac, nAdc, 1, nAdc > 0 ? 1 : 0, 1, dacs, adcs, interval,
                               dacBuffers, adcBuffers);
}

bool ReadAll_ITC(double* volts, int32_t highestAdc, uint16_t* words, double interval) {
  if (ITCState == 2) return false;
  highestAdc = std::min({highestAdc, int32_t(21), NumberAdcChannels_ITCBase - 1});
  for (int32_t i = 0; i <= highestAdc; ++i) volts[i] = 0.0;
  words[0] = words[1] = 0;
  if (ITCState == 0) {
    words[0] = uint16_t(DigitalOutState_ITCBase);
    return true;
  }
  if (highestAdc < 0) return true;
  ForceHalt_ITC();
  FlushCache_64();
  int16_t codes[AdcCodes_ITCBase + 2] = {};
  if (ActiveBoard == ITC1600_ITCBase) {
    for (int32_t i = 0; i <= highestAdc; ++i) codes[i] = int16_t(ConvertToITC1600AdcValue_75(i));
    codes[highestAdc + 1] = int16_t(ConvertToITC1600AdcValue_75(16));
    codes[highestAdc + 2] = int16_t(ConvertToITC1600AdcValue_75(17));
    double values[AdcCodes_ITCBase + 2] = {};
    int16_t digital[2] = {};
    if (!Check_1(Mendrel_ReadAll(ITCData, highestAdc + 3, codes, values, digital))) return false;
    for (int32_t i = 0; i <= highestAdc; ++i) volts[i] = AdcRealUnitsToVolts_ITC(i, values[i]);
    words[0] = uint16_t(digital[0]);
    words[1] = uint16_t(digital[1]);
    return true;
  }
  const int32_t digitalCount = ActiveBoard == Tarvix_ITCBase ? 2 : 1;
  const int32_t nAdc = highestAdc + 1 + digitalCount;
  int16_t* buffers[AdcCodes_ITCBase] = {};
  for (int32_t i = 0; i < nAdc; ++i) {
    codes[i] = int16_t(i <= highestAdc ? i : 16 + (i - highestAdc - 1));
    buffers[i] = AdcBuffer[i];
  }
  if (!PolyStimAndSample_ITC(0, nAdc, 0, 17, 0, codes, codes, interval, buffers, buffers))
    return false;
  for (int32_t i = 0; i <= highestAdc; ++i) {
    int32_t sum = 0;
    for (int k = 1; k <= 16; ++k) sum += AdcBuffer[i][k];
    volts[i] = AdcRealUnitsToVolts_ITC(i, sum / 16.0);
  }
  for (int32_t d = 0; d < digitalCount; ++d) words[d] = uint16_t(AdcBuffer[highestAdc + 1 + d][0]);
  return true;
}

// ---- blocking stimulation and sampling -------------------------------------------------------

bool StimAndSample_ITC(int32_t dac, int32_t adc, double& interval, int16_t* stimulus,
                       int32_t stimulusHigh, int16_t* samples, int32_t samplesHigh,
                       int32_t points) {
  return DoStimAndSample_96(dac, adc, 1, true, interval, stimulus, samples, samplesHigh,
                            std::min(points, stimulusHigh + 1), points);
}

bool Sample_ITC(int32_t adc, double& interval, int16_t* buffer, int32_t high, int32_t points) {
  return DoStimAndSample_96(0, adc, 0, true, interval, buffer, buffer, high, 0, points);
}

bool Stim_ITC(int32_t dac, double& interval, int16_t* buffer, int32_t high, int32_t points) {
  return DoStimAndSample_96(dac, 0, 1, false, interval, buffer, buffer, high,
                            std::min(points, high + 1), 0);
}

bool PolyStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                           int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                           const int16_t* adcList, double& interval, int16_t** dacBuffers,
                           int16_t** adcBuffers) {
  bool immediate = true;
  if (!StartStimAndSample_ITC(nDac, nAdc, stimulusPoints, samplePoints, flags, dacList, adcList,
                              interval, dacBuffers, adcBuffers, immediate, true, 0))
    return false;
  if (immediate) {
    Halt_ITC();
    return true;
  }
  const int32_t target = int64_t(nAdc) * samplePoints < 1 ? stimulusPoints : samplePoints;
  for (;;) {
    int32_t available = 0;
    bool running = false, timeout = false;
    if (!AvailableStimAndSample_ITC(available, running, timeout)) {
      HaltAfterFailure_12(false);
      return false;
    }
    if (available >= target) break;
    if (!running) {
      LayerError_2("Acquisition Failed.");
      HaltAfterFailure_12(false);
      return false;
    }
    if (SpinCursor_ITCBase) {
      const CursorShape c = GetCursorShape_Mouse();
      if (c == 1 || c == 2) SetWaitOrWatchCursor_Mouse();
    }
    if (timeout) {
      LayerError_2("Acquisition Timeout.");
      HaltAfterFailure_12(false);
      return false;
    }
  }
  if (int64_t(nAdc) * samplePoints > 0)
    return ReadStimAndSample_ITC(nAdc, samplePoints, true, adcBuffers);
  Halt_ITC();
  return true;
}

// ---- continuous stimulation and sampling -----------------------------------------------------

bool StartStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                            int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                            const int16_t* adcList, double& interval, int16_t** dacBuffers,
                            int16_t** adcBuffers, bool& immediateVar, bool complete,
                            int32_t timerArgument) {
  if (ITCState == 0) return false;
  ForceHalt_ITC();
  if (GuardProc != nullptr) GuardProc();
  FlushCache_64();
  bool immediate = immediateVar && AllowImmediateRead;
  immediateVar = false;
  nDac = std::clamp(nDac, int32_t(0), DacCodes_ITCBase);
  nAdc = std::clamp(nAdc, int32_t(0), AdcCodes_ITCBase);
  ActiveAdcReadChan = nAdc;
  ActiveDacWriteChan = nDac;
  for (int i = 0; i < DacCodes_ITCBase; ++i) {
    DacList[i] = i < nDac ? dacList[i] : 0;
    DacBufferList[i] = i < nDac ? dacBuffers[i] : nullptr;
  }
  for (int i = 0; i < AdcCodes_ITCBase; ++i) {
    AdcList[i] = i < nAdc ? adcList[i] : 0;
    AdcBufferList[i] = i < nAdc ? adcBuffers[i] : nullptr;
  }
  bool dacRack1 = false, dacRack2 = false, adcRack2Only = nAdc > 0;
  for (int32_t i = 0; i < nDac; ++i) (TouchesRack2Dac_10(DacList[i]) ? dacRack2 : dacRack1) = true;
  for (int32_t i = 0; i < nAdc; ++i)
    if (!TouchesRack2Adc_11(AdcList[i])) adcRack2Only = false;
  const bool rackKind = ActiveBoard == Tarvix_ITCBase || ActiveBoard == ITC1600_ITCBase;
  if (rackKind) {
    if (int64_t(nDac) * stimulusPoints < 1) {
      nDac = 0;
      DacList[0] = ActiveBoard == ITC1600_ITCBase && adcRack2Only ? 4 : 0;
    }
    while (nDac > 1 && DacList[nDac - 1] == DacList[0]) --nDac;
    while (nAdc > 1 && AdcList[nAdc - 1] == AdcList[0]) --nAdc;
    if (int64_t(nAdc) * samplePoints < 1) {
      nAdc = 1;
      samplePoints = stimulusPoints;
      AdcList[0] = 0;
      AdcBufferList[0] = nullptr;
      if (ActiveBoard == Tarvix_ITCBase) {
        for (int32_t unit = 0; unit < ActiveUnits; ++unit)
          if (UnitHasActiveDac_TarvixInterface(unit, nDac, DacList)) {
            AdcList[0] = int16_t(NumberAdcChannels_ITCBase / std::max(ActiveUnits, int32_t(1)) * unit);
            break;
          }
      } else if (dacRack2 && !dacRack1) {
        AdcList[0] = 8;
      }
    }
  }
  qm::FrameTiming t;
  if (!qm::ComputeFrameTiming(0, nDac, nAdc, DacList, AdcList, interval, t)) return false;
  interval = t.Interval;
  Compression = std::max(t.Compression, int32_t(1));
  if (IsItc1618()) {
    const int32_t slots = std::min(t.Slots, int32_t(std::min(DacCodes_ITCBase, AdcCodes_ITCBase)));
    for (int32_t i = std::max(nDac, int32_t(1)); i < slots; ++i) {
      DacList[i] = DacList[0];
      DacBufferList[i] = DacBufferList[0];
    }
    for (int32_t i = std::max(nAdc, int32_t(1)); i < slots; ++i) AdcList[i] = AdcList[0];
    if (nDac > 0) nDac = slots;
    if (nAdc > 0) nAdc = slots;
  }
  const int64_t dacPoints = int64_t(Compression) * stimulusPoints;
  const int64_t adcPoints = int64_t(Compression) * samplePoints;
  int64_t totalDac = nDac * dacPoints;
  const int64_t totalAdc = nAdc * adcPoints;
  if (totalDac < 1) flags &= StartFlags(~1u);
  if ((flags & 1) == 0) {
    nDac = 0;
    totalDac = 0;
    complete = false;
  }
  if (totalDac > INT32_MAX || totalAdc > INT32_MAX) {
    LayerError_2("too many samples.");
    return false;
  }
  int32_t preFill = int32_t(totalDac);
  bool useTimer = false;
  if (std::max(totalDac, totalAdc) > FIFOLength_ITCBase) {
    if (IsItc1618() && AllowTimerTask) useTimer = true;
    if (totalDac > FIFOLength_ITCBase) {
      complete = false;
      preFill = (FIFOLength_ITCBase / nDac) * nDac;
    }
  }
  if (!(rackKind && Compression < 2)) {
    if (!CreateFifoBuffer_68(int32_t(std::max(totalDac, totalAdc)))) return false;
  }
  const bool stimulate = (flags & 1) != 0;
  const bool external = (flags & 8) != 0;
  TimerTaskRunning = false;
  if (rackKind) {
    int16_t* list[36] = {};
    for (int32_t c = 0; c < nDac; ++c) {
      if (Compression < 2) {
        list[c] = DacBufferList[c];
      } else {
        list[c] = FifoCache + int64_t(c) * dacPoints;
        ExpandToCache_95(DacBufferList[c], list[c], stimulusPoints, Compression, 2);
      }
    }
    if (ActiveBoard == Tarvix_ITCBase) {
      int16_t dacs[DacCodes_ITCBase], adcs[AdcCodes_ITCBase];
      std::copy(DacList, DacList + DacCodes_ITCBase, dacs);
      std::copy(AdcList, AdcList + AdcCodes_ITCBase, adcs);
      if (UseSecondVantorPorts) {
        for (int16_t& d : dacs) if (d == 9) d = 12;
        for (int16_t& a : adcs) if (a == 17) a = 20;
      }
      UseTimerThread = false;
      if (!Check_1(StartStimAndSample_TarvixInterface(
              nDac, nAdc, int32_t(dacPoints), int32_t(adcPoints), dacs, adcs, t.FrameInterval,
              list, AdcBufferList, immediate, external, stimulate)))
        return false;
      SetStartConditions_83(nDac, nAdc);
      if (immediate && ITCState > 1) ITCState = 1;
    } else {
      int16_t dacCodes[DacCodes_ITCBase] = {}, adcCodes[AdcCodes_ITCBase] = {};
      for (int32_t i = 0; i < nDac; ++i) dacCodes[i] = int16_t(ConvertToITC1600DacValue_76(DacList[i]));
      for (int32_t i = 0; i < nAdc; ++i) adcCodes[i] = int16_t(ConvertToITC1600AdcValue_75(AdcList[i]));
      if (dacRack1 && dacRack2) immediate = false;
      int64_t adcSamples = std::max(adcPoints, dacPoints);
      if (immediate)
        for (int32_t i = 0; i < nAdc && nDac + i < 36; ++i) list[nDac + i] = AdcBufferList[i];
      int32_t single = immediate ? 1 : 0;
      double slotPeriod = t.SlotInterval;
      if (!Check_1(Mendrel_StartStimAndSample(
              ITCData, nDac, nAdc, int32_t(dacPoints), int32_t(adcSamples), external ? 1 : 0,
              Mendrel_ExtTriggerMode ? 1 : 0, stimulate ? 1 : 0, complete ? 1 : 0, dacCodes,
              adcCodes, t.DacSlots, t.AdcSlots, slotPeriod, t.Ticks, t.Ticks, list, single)))
        return false;
      immediate = single != 0;
      if (immediate) UseTimerThread = false;
      else UseTimerThread = !complete || interval * double(std::max(totalDac, totalAdc)) >= 1.0;
      SetStartConditions_83(nDac, nAdc);
    }
  } else if (IsItc1618()) {
    // These boards never deliver their samples during the start.
    immediate = false;
    SetSequence_78(t.Slots, nDac, nAdc, DacList, AdcList, stimulate);
    if (Result != 0) return false;
    if (preFill > 0) {
      FillDacCache_ITC(nDac, stimulusPoints, Compression, DacBufferList, 0, FifoCache);
      if (ActiveBoard == ITC18_ITCBase && complete && preFill < 3) {
        // The board needs the last samples twice to finish its output cleanly.
        const int16_t a = FifoCache[std::max(preFill - 2, 0)], b = FifoCache[preFill - 1];
        FifoCache[preFill] = nDac == 1 ? b : a;
        FifoCache[preFill + 1] = b;
        preFill += 2;
      }
      WriteToDacFIFO_ITC(FifoCache, preFill, 0, complete);
      if (Result != 0) return false;
    }
    SetStartConditions_83(nDac, nAdc);
    if (useTimer) {
      const int32_t code = Start_ADTimerTask(FifoCache, int32_t(totalAdc), int32_t(totalDac),
                                             preFill, FifoSamples, Compression * nAdc,
                                             t.SlotInterval, t.Slots, timerArgument);
      if (code != 0) {
        Result = -1;
        ReportErrorString_70(code == -1   ? "Timer thread: mutex error."
                             : code == -2 ? "Timer thread failed to start."
                             : code == -3 ? "Timer thread: allocation error."
                                          : "Timer thread error.");
        HaltAfterFailure_12(true);
        return false;
      }
      TimerTaskRunning = true;
    }
    if (!Start_ITC16and18_Acquisition_84(t.Ticks, flags)) {
      HaltAfterFailure_12(true);
      return false;
    }
  } else {
    immediate = false;
    SetStartConditions_83(nDac, nAdc);
  }
  LastAvailableTime = GetTime_RealTime();
  WaitingForTrigger = external;
  immediateVar = immediate;
  return immediate || ITCState == 2;
}

int32_t GetReadAvailable_ITC() {
  if (ITCState == 0) return FIFOLength_ITCBase;
  if (Result != 0) {
    ITCState = 3;
    return FIFOLength_ITCBase;
  }
  int32_t count = 0;
  bool overflow = false;
  int32_t status = 0;
  switch (ActiveBoard) {
  case ITC16_ITCBase:
  case ITC18_ITCBase: {
    int32_t flag = 0;
    status = ActiveBoard == ITC16_ITCBase ? Zelk16_GetFIFOOverflow(ITCData, &flag)
                                          : Zelk18_GetFIFOOverflow(ITCData, &flag);
    overflow = flag != 0;
    break;
  }
  case ITC1600_ITCBase: {
    int32_t flag = 0;
    status = Mendrel_GetFIFOOverflow(ITCData, flag);
    if (status == 0 && !UseTimerThread) status = Mendrel_TransferToFIFO(ITCData);
    overflow = flag != 0;
    break;
  }
  case Tarvix_ITCBase: status = GetReadAvailable_TarvixInterface(count, overflow); break;
  default: return 0;
  }
  if (!Check_1(status)) {
    ITCState = 3;
    return FIFOLength_ITCBase;
  }
  const bool seenBefore = Overflowed;
  if (overflow) {
    if (ActiveBoard == Tarvix_ITCBase) {
      ITCState = 3;
    } else if (Overflowed) {
      ITCState = 3;
      count = FIFOLength_ITCBase;
    } else {
      Overflowed = true;
    }
  }
  if (ActiveBoard != Tarvix_ITCBase && !(overflow && seenBefore)) {
    if (IsItc1618()) {
      int32_t raw = 0;
      status = ActiveBoard == ITC16_ITCBase ? Zelk16_GetFIFOReadAvailable(ITCData, &raw)
                                            : Zelk18_GetFIFOReadAvailable(ITCData, &raw);
      count = FIFOReset ? raw - (PipelineLength + 1) : raw - 1;
    } else {
      status = Mendrel_GetFIFOReadAvailable(ITCData, count);
    }
  }
  if (DebugStatus_ITCDebug == 3) {
    TraceLine_9("GetReadAvailable ", count, overflow ? ", overflow" : nullptr,
                seenBefore ? ", overflowed" : nullptr);
    char line[256];
    DebugTitleAndTime_ITCDebug("GetReadAvailable ", line);
    Integer_Decode(count, line, 7);
    if (!qm::OnTimerTaskThread()) WriteLine_TermIO(line);  // the console is the main thread's
  }
  if (!Check_1(status)) {
    ITCState = 3;
    return FIFOLength_ITCBase;
  }
  return count;
}

bool AvailableStimAndSample_ITC(int32_t& available, bool& running, bool& timeout) {
  int32_t count;
  if (TimerTaskRunning) {
    bool ended = false;
    count = GetAvailableData_ADTimerTask(ended);
    ReportTaskFailure_13();
    if (ended && ITCState == 2) ITCState = 3;
  } else {
    count = GetReadAvailable_ITC();
  }
  if (ActiveBoard == Tarvix_ITCBase || ActiveBoard == ITC1600_ITCBase)
    available = std::max(count, int32_t(0)) / std::max(Compression, int32_t(1));
  else if (IsItc1618())  // before the pipeline is out the raw count is below zero
    available = std::max(count, int32_t(0)) / std::max(Compression * ActiveAdcChannels, int32_t(1));
  else
    available = count;
  running = ITCState == 2;
  timeout = false;
  if (!running) return Result == 0;
  const double now = GetTime_RealTime();
  if (available > 0) {
    LastAvailableTime = now;
    WaitingForTrigger = false;
  } else if (!WaitingForTrigger) {
    if (now < LastAvailableTime) LastAvailableTime = now;
    else if (now - LastAvailableTime > 5.0) timeout = true;
  }
  return Result == 0;
}

bool DoneStimAndSample_ITC(int32_t points, bool& running, bool& timeout) {
  int32_t available = 0;
  return AvailableStimAndSample_ITC(available, running, timeout) && available >= points;
}

bool ReadStimAndSample_ITC(int32_t nAdc, int32_t points, bool halt, int16_t** buffers) {
  if (ITCState == 0 || points <= 0) return true;
  if (nAdc != 0 && nAdc != ActiveAdcReadChan) {
    LayerError_2("ReadStimAndSample: conflicting numbers of ADC.");
    return false;
  }
  const int32_t callerChannels = ActiveAdcReadChan;
  if (ActiveBoard == Tarvix_ITCBase || ActiveBoard == ITC1600_ITCBase) {
    if (halt) ForceHalt_ITC();
    const int64_t per = int64_t(Compression) * points;
    int16_t* list[36] = {};
    for (int32_t c = 0; c < ActiveAdcChannels && c < 36; ++c) {
      if (c < callerChannels) list[c] = Compression < 2 ? buffers[c] : FifoCache + c * per;
      else list[c] = FifoCache; // hidden channels: read and dropped
    }
    if (FifoCache == nullptr && (Compression >= 2 || ActiveAdcChannels > callerChannels) &&
        !CreateFifoBuffer_68(int32_t(per * std::max(ActiveAdcChannels, int32_t(1))))) {
      return false;
    }
    for (int32_t c = 0; c < ActiveAdcChannels && c < 36; ++c)
      if (list[c] == nullptr) list[c] = FifoCache;
    const int32_t status =
        ActiveBoard == Tarvix_ITCBase
            ? ReadFromFifo_TarvixInterface(int32_t(per), list)
            : Mendrel_ReadStimAndSample(ITCData, ActiveAdcChannels, int32_t(per), halt ? 1 : 0, list);
    if (!Check_1(status)) return false; // a failed read is never handed on as data
    if (Compression > 1)
      for (int32_t c = 0; c < callerChannels; ++c) {
        if (CompressAverage < 2)
          for (int32_t i = 0; i < points; ++i) buffers[c][i] = list[c][int64_t(i) * Compression];
        else CompressData_ITC(list[c], buffers[c], points, Compression, CompressAverage, 1);
      }
    return true;
  }
  if (!IsItc1618()) return true;
  const bool timer = TimerTaskRunning;
  if (halt && !timer) ForceHalt_ITC();
  if (timer) {
    int32_t frames = points;
    ReadData_ADTimerTask(frames, Compression, CompressAverage, ActiveAdcChannels, callerChannels,
                         buffers, points - 1);
    if (halt) ForceHalt_ITC();
    return Result == 0;
  }
  if (ActiveAdcChannels == 1 && Compression == 1) {
    ReadFromAdcFIFO_ITC(buffers[0], points);
    return Result == 0;
  }
  const int64_t total = int64_t(Compression) * ActiveAdcChannels * points;
  if (!CreateFifoBuffer_68(int32_t(total))) return false;
  ReadFromAdcFIFO_ITC(FifoCache, int32_t(total));
  if (Result != 0) return false;
  const int32_t stride = Compression * ActiveAdcChannels;
  for (int32_t c = 0; c < callerChannels; ++c) {
    if (buffers[c] == nullptr) continue;
    if (Compression < 2 || CompressAverage < 2)
      for (int32_t i = 0; i < points; ++i) buffers[c][i] = FifoCache[c + int64_t(i) * stride];
    else
      CompressData_ITC(FifoCache + c, buffers[c], points, Compression, CompressAverage,
                       ActiveAdcChannels);
  }
  return true;
}

void CompressData_ITC(const int16_t* source, int16_t* destination, int32_t count,
                      int32_t compression, int32_t average, int32_t step) {
  if (destination == nullptr || source == nullptr) return;
  const int32_t n = std::max(std::min(average, compression), int32_t(1));
  int64_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += source[at + int64_t(k) * step];
    destination[i] = int16_t(sum / n);
    at += int64_t(step) * compression;
  }
}

void FillDacCache_ITC(int32_t channels, int32_t points, int32_t compression, int16_t** buffers,
                      int32_t offset, int16_t* cache) {
  if (cache == nullptr || channels < 1) return;
  for (int32_t c = 0; c < channels; ++c) {
    const int16_t* src = buffers[c] == nullptr ? nullptr : buffers[c] + offset;
    if (compression < 2) {
      if (src == nullptr) continue;
      for (int32_t i = 0; i < points; ++i) cache[c + int64_t(i) * channels] = src[i];
    } else {
      ExpandToCache_95(src, cache + c, points, compression, channels * 2);
    }
  }
}

bool AppendToFIFO_ITC(int32_t nDac, int32_t points, bool last, int16_t** buffers) {
  if (ITCState == 0) return false;
  if (ActiveDacChannels == 0) {
    LayerError_2("No active DAC.");
    return false;
  }
  if (nDac != 0 && nDac != ActiveDacWriteChan) {
    LayerError_2("AppendToFIFO: conflicting numbers of DAC.");
    return false;
  }
  if (ActiveBoard == Tarvix_ITCBase || ActiveBoard == ITC1600_ITCBase) {
    const int64_t per = int64_t(Compression) * points;
    if (Compression >= 2 && (per * ActiveDacChannels > FifoSamples || FifoCache == nullptr)) {
      LayerError_2("No DAC data to append.");
      return false;
    }
    int16_t* list[36] = {};
    for (int32_t c = 0; c < ActiveDacChannels && c < 36; ++c) {
      int16_t* src = buffers[std::min(c, std::max(ActiveDacWriteChan, int32_t(1)) - 1)];
      if (Compression < 2) list[c] = src;
      else {
        list[c] = FifoCache + c * per;
        ExpandToCache_95(src, list[c], points, Compression, 2);
      }
    }
    return Check_1(ActiveBoard == Tarvix_ITCBase
                       ? AppendToFifo_TarvixInterface(int32_t(per), list)
                       : Mendrel_AppendToFIFO(ITCData, ActiveDacChannels, int32_t(per),
                                              last ? 1 : 0, list));
  }
  if (!IsItc1618()) return false;
  const int64_t count = int64_t(Compression) * ActiveDacChannels * points;
  if (count < 1) {
    LayerError_2("No DAC data to append.");
    return false;
  }
  int16_t* list[36] = {};
  for (int32_t c = 0; c < ActiveDacChannels && c < 36; ++c)
    list[c] = c < ActiveDacWriteChan ? buffers[c] : buffers[0];
  if (TimerTaskRunning) {
    if (!AppendData_ADTimerTask(points, Compression, ActiveDacChannels, list, points - 1)) {
      LayerError_2("AD-timer task error.");
      return false;
    }
    return true;
  }
  if (count > FifoSamples) {
    LayerError_2("No DAC data to append.");
    return false;
  }
  FillDacCache_ITC(ActiveDacChannels, points, Compression, list, 0, FifoCache);
  WriteToDacFIFO_ITC(FifoCache, int32_t(count), 0, last);
  return Result == 0;
}

void ForceHalt_ITC() {
  if (ITCState == 0) return;
  if (TimerTaskRunning) {
    Stop_ADTimerTask();
    TimerTaskRunning = false;
    ReportTaskFailure_13();
  }
  int32_t status = 0;
  switch (ActiveBoard) {
  case ITC16_ITCBase: status = Zelk16_Stop(ITCData); break;
  case ITC18_ITCBase: status = Zelk18_Stop(ITCData); break;
  case ITC1600_ITCBase: status = Mendrel_Stop(ITCData); break;
  case Tarvix_ITCBase: status = Stop_TarvixInterface(); break;
  default: break;
  }
  ITCState = 1;
  Check_1(status);
}

void Halt_ITC() {
  if (ITCState == 2 || ITCState == 3) ForceHalt_ITC();
}

void SetGuard_ITC(GuardProc_ITC procedure, bool enable) {
  GuardProc = enable ? procedure : nullptr;
}
