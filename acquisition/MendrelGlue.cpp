/*
 * Turns the caller's plain arguments into the ITC library's request records, makes the library
 * call and passes its status back. A start keeps the channel codes in sequence order and ends in
 * either one single scan or a FIFO run. During a FIFO run the count, read and append calls rebuild
 * their records from those kept codes, so they depend on the start that came before. The record
 * arrays are shared scratch space refilled by one call after another, which is why calls must not
 * overlap.
 */
#include "MendrelGlue.h"

#include <cstring>

using namespace qm::platform;

int32_t gDacSequence[MaxChannels_MendrelGlue];
int32_t gAdcSequence[MaxChannels_MendrelGlue];
int32_t gLastAdc = 0;
// Single-value calls use a record of their own instead. The start, the FIFO transfers and the read
// of all inputs fill this array from index 0, so its contents mean nothing once another of them
// has run.
ItcChannelData sData[MaxChannels_MendrelGlue];
ItcChannelSetup sInfo[MaxChannels_MendrelGlue];
ItcSingleScan sScan[MaxChannels_MendrelGlue];

namespace {

constexpr double SlotTick_2 = 5e-6;  // the racks' clock, seconds
// Compared with ticks per sample times channels times samples, separately for outputs and inputs.
constexpr int32_t SingleScanLimit_3 = 1024;
constexpr int32_t SingleScanChannels_4 = 15;
constexpr int32_t FastDigitalOut_5 = 8;
constexpr int32_t FastDigitalIn_6 = 26;
constexpr int32_t DigitalInBase_7 = 26;
constexpr int32_t DigitalOutBase_8 = 8;

// Fewer channels than the record arrays hold, or the call is refused before any record
// is touched.
bool ChannelCountOk_9(int32_t count) { return count >= 0 && count <= MaxChannels_MendrelGlue; }

// Clears the record first so that no field survives from an earlier request. The value field has
// two uses: a FIFO transfer passes its sample count per channel in it, an immediate transfer the
// value itself. Only the pointer to the samples is stored, so the array must stay alive for the
// library call.
void FillData_10(ItcChannelData& d, uint16_t kind, uint16_t command, int32_t code,
                 int32_t value, int16_t* samples) {
  d = ItcChannelData{};
  d.Kind = kind;
  d.Command = command;
  d.Channel = static_cast<uint16_t>(code);
  d.Value = value;
  d.Samples = samples;
}

// Slots count from 1, so slot 1 starts at 0 s and slot 3 at 10 microseconds. Slot 0 and negative
// slots also start at 0.
double StartOffset_11(int16_t slot) { return slot > 0 ? SlotTick_2 * (slot - 1) : 0.0; }

void FillSetup_12(ItcChannelSetup& s, bool output, int32_t code, double slotPeriod, int16_t slot,
                  int32_t decimation) {
  s = ItcChannelSetup{};
  s.Kind = output ? kItcOutput : kItcInput;
  s.Channel = static_cast<uint32_t>(code);
  s.Mode = output ? 2u : 1u;
  s.IntervalFormat = 0x21;
  s.Interval = slotPeriod;
  s.StartOffset = StartOffset_11(slot);
  s.Decimation = static_cast<uint32_t>(decimation);
}

// Whether a single scan asked for can be made.
bool SingleScanPossible_13(int32_t dacChannels, int32_t adcChannels, int32_t dacSamples,
                           int32_t adcSamples, bool externalTrigger, bool complete,
                           const int16_t* dacCodes, const int16_t* adcCodes, int64_t dacDuration,
                           int64_t adcDuration) {
  // A scan takes its whole stimulus in one call, so a run that expects further blocks has to use
  // the FIFO.
  if (externalTrigger || !complete) return false;
  // The durations are 64-bit, so the product is formed in 64 bits too. With 4 ticks per sample and
  // 2 channels, 100 samples give 800 and pass, while 200 give 1600 and are refused. No channels
  // give 0, which passes.
  if (dacDuration * dacChannels * dacSamples > SingleScanLimit_3) return false;
  if (adcDuration * adcChannels * adcSamples > SingleScanLimit_3) return false;
  if (dacChannels + adcChannels > SingleScanChannels_4) return false;
  // More than one sample in either direction bars both codes: a scan of one output sample and two
  // input samples is still refused if output 8 is in the list.
  if (dacSamples > 1 || adcSamples > 1) {
    for (int32_t i = 0; i < dacChannels; ++i)
      if (dacCodes[i] == FastDigitalOut_5) return false;
    for (int32_t i = 0; i < adcChannels; ++i)
      if (adcCodes[i] == FastDigitalIn_6) return false;
  }
  return true;
}

}  // namespace

void InitModule_MendrelGlue() {
  std::memset(gDacSequence, 0, sizeof gDacSequence);
  std::memset(gAdcSequence, 0, sizeof gAdcSequence);
  gLastAdc = 0;
  for (auto& d : sData) d = ItcChannelData{};
  for (auto& s : sInfo) s = ItcChannelSetup{};
  for (auto& s : sScan) s = ItcSingleScan{};
}

int32_t Mendrel_LoadLibrary() { return ItcEntryPoint("ITC_InitDevice") == nullptr ? -3 : 0; }

int32_t Mendrel_SetFifoSize(int32_t samples) {
  ItcGlobalConfig config{};
  // The sum is 64-bit so that adding 1023 cannot overflow. A request for 1025 samples becomes 2048
  // here and 8192 in the record; an exact multiple such as 1024 stays as it is.
  const int64_t rounded = (static_cast<int64_t>(samples) + 1023) / 1024 * 1024;
  config.FifoSize = static_cast<int32_t>(rounded * 4);
  return ITC_GlobalConfig(&config);
}

int32_t Mendrel_OpenDevice(void** handle, int32_t boardNumber) {
  return ITC_OpenDevice(2, boardNumber, 1, handle);
}

int32_t Mendrel_Initialize(void* handle, int32_t syncMode, int32_t& masterSerial,
                           int32_t& slaveSerial) {
  ItcInitRecord init{};
  // Modes 1 and 2 trade numbers on the way to the library; anything else becomes 0.
  init.Mode = syncMode == 1 ? 2 : syncMode == 2 ? 1 : 0;
  int32_t status = ITC_InitDevice(handle, &init);
  if (status != kItcOk) return status;
  int32_t master = 0, slave = 0;
  // Asked only once initialisation has succeeded. If this query fails, its status becomes the
  // result of the whole call and the caller's serial numbers keep their values.
  status = ITC_GetSerialNumbers(handle, nullptr, &master, &slave);
  if (status == kItcOk) {
    masterSerial = master;
    slaveSerial = slave;
  }
  return status;
}

int32_t Mendrel_GetInfo(void* handle, int32_t& fifoSamples, int32_t& dacChannels,
                        int32_t& adcChannels, int32_t& racks) {
  ItcDeviceInfo info{};
  const int32_t status = ITC_GetDeviceInfo(handle, &info);
  if (status == kItcOk) {
    // A sample takes two bytes.
    fifoSamples = static_cast<int32_t>(info.FifoBytes / 2);
    dacChannels = info.DacChannels;
    adcChannels = info.AdcChannels;
    racks = info.AdcChannels / 8;
  }
  return status;
}

int32_t Mendrel_GetDriverVersion(void* handle, int32_t& major, int32_t& minor) {
  major = 0;
  minor = 0;
  ItcVersionInfo version{};
  const int32_t status = ITC_GetVersions(handle, &version, nullptr, nullptr);
  major = version.Major;
  minor = version.Minor;
  return status;
}

void Mendrel_GetDigChanOffsets(int32_t& inputBase, int32_t& outputBase) {
  inputBase = DigitalInBase_7;
  outputBase = DigitalOutBase_8;
}

int32_t Mendrel_GetStatusText(void* handle, int32_t status, char* text, int32_t length) {
  return ITC_GetStatusText(handle, status, text, length);
}

int32_t Mendrel_ReadAdc(void* handle, int32_t channel, int32_t& value) {
  // A local record, so that reading one value leaves the shared ones alone. The library returns
  // the reading in the same field that was sent as 0.
  ItcChannelData d{};
  FillData_10(d, kItcInput, 0, channel, 0, nullptr);
  const int32_t status = ITC_AsyncIO(handle, 1, &d);
  value = d.Value;
  return status;
}

int32_t Mendrel_SetDac(void* handle, int32_t channel, int32_t value) {
  ItcChannelData d{};
  FillData_10(d, kItcOutput, 0, channel, value, nullptr);
  return ITC_AsyncIO(handle, 1, &d);
}

int32_t Mendrel_ReadAll(void* handle, int32_t count, int16_t* channels, double* values,
                        int16_t* digital) {
  if (!ChannelCountOk_9(count)) return kItcBadArgument;
  for (int32_t i = 0; i < count; ++i) FillData_10(sData[i], kItcInput, 0, channels[i], 0, nullptr);
  const int32_t status = ITC_AsyncIO(handle, count, sData);
  if (status != kItcOk) return status;
  // With 17 inputs, entries 0 to 14 go to the values and 15 and 16 to the digital words. For a
  // count below 3 the bound is 0 or negative and no value is copied.
  for (int32_t i = 0; i < count - 2; ++i) values[i] = static_cast<double>(sData[i].Value);
  if (count >= 2) {
    // A port whose bit 15 is set comes out negative; convert to uint16_t before testing bits.
    digital[0] = static_cast<int16_t>(sData[count - 2].Value & 0xFFFF);
    digital[1] = static_cast<int16_t>(sData[count - 1].Value & 0xFFFF);
  }
  return status;
}

// Tries the single scan if asked and falls back to a FIFO run when it is not possible, clearing
// the flag so that the caller knows to fetch the samples itself. The code and slot arrays need one
// entry per channel. A FIFO run does not use the input buffers given here; they come with each
// later read.
int32_t Mendrel_StartStimAndSample(void* handle, int32_t dacChannels, int32_t adcChannels,
                                   int32_t dacSamples, int32_t adcSamples, int32_t externalTrigger,
                                   int32_t triggerMode, int32_t preFill, int32_t complete,
                                   int16_t* dacCodes, int16_t* adcCodes, int16_t* dacSlots,
                                   int16_t* adcSlots, double& slotPeriod, int32_t adcDecimation,
                                   int32_t dacDecimation, int16_t** buffers, int32_t& singleScan) {
  // Each count is checked before the sum, since -3 and 50 would add up to an acceptable 47. The
  // sum also has to fit because inputs are stored behind the outputs in the same arrays.
  if (!ChannelCountOk_9(dacChannels) || !ChannelCountOk_9(adcChannels) ||
      !ChannelCountOk_9(dacChannels + adcChannels)) {
    singleScan = 0;
    return kItcBadArgument;
  }
  if (singleScan != 0) {
    // Rounds to whole ticks, as the division may land just below one: 20 microseconds gives 4 even
    // if the quotient is 3.9999.
    const int64_t ticks = static_cast<int64_t>(slotPeriod / SlotTick_2 + 0.4999);
    const int64_t dacDuration = ticks * dacDecimation;
    const int64_t adcDuration = ticks * adcDecimation;
    if (!SingleScanPossible_13(dacChannels, adcChannels, dacSamples, adcSamples, externalTrigger != 0,
                               complete != 0, dacCodes, adcCodes, dacDuration, adcDuration)) {
      singleScan = 0;
    } else {
      for (int32_t i = 0; i < dacChannels; ++i) {
        gDacSequence[i] = dacCodes[i];
        ItcSingleScan& s = sScan[i];
        s = ItcSingleScan{};
        s.Kind = kItcOutput;
        s.Channel = static_cast<uint32_t>(dacCodes[i]);
        s.Samples = static_cast<uint32_t>(dacSamples);
        s.Duration = static_cast<uint32_t>(dacDuration);
        s.Data = buffers[i];
      }
      // Inputs at the end of the list without a buffer are left out of the scan. One without a
      // buffer ahead of an input that has one stays in, with a null data pointer, so the order is
      // kept.
      int32_t adcs = adcChannels;
      while (adcs > 0 && buffers[dacChannels + adcs - 1] == nullptr) --adcs;
      for (int32_t i = 0; i < adcs; ++i) {
        gAdcSequence[i] = adcCodes[i];
        ItcSingleScan& s = sScan[dacChannels + i];
        s = ItcSingleScan{};
        s.Kind = kItcInput;
        s.Channel = static_cast<uint32_t>(adcCodes[i]);
        s.Samples = static_cast<uint32_t>(adcSamples);
        s.Duration = static_cast<uint32_t>(adcDuration);
        s.Data = buffers[dacChannels + i];
      }
      // gLastAdc is left untouched on this path, so the available count has no meaning for a
      // single scan.
      return ITC_SingleScan(handle, dacChannels + adcs, sScan);
    }
  }

  for (auto& s : sInfo) s = ItcChannelSetup{};
  for (auto& d : sData) d = ItcChannelData{};
  ItcStartRecord start{};
  ITC_ResetChannels(handle);
  // An incomplete stimulus goes without the last-block mark here; the append call sets it when the
  // final block is handed over.
  const uint16_t command = complete != 0 ? (kItcFirstWrite | kItcLastBlock) : kItcFirstWrite;
  for (int32_t i = 0; i < dacChannels; ++i) {
    gDacSequence[i] = dacCodes[i];
    FillSetup_12(sInfo[i], true, dacCodes[i], slotPeriod, dacSlots[i], dacDecimation);
    FillData_10(sData[i], kItcOutput, command, dacCodes[i], dacSamples, buffers[i]);
  }
  for (int32_t i = 0; i < adcChannels; ++i) {
    gAdcSequence[i] = adcCodes[i];
    FillSetup_12(sInfo[dacChannels + i], false, adcCodes[i], slotPeriod, adcSlots[i],
                 adcDecimation);
  }
  // The count of the input converted last in the frame: all inputs share one period, so it
  // holds the fewest samples, and a read of that many per input finds them in every FIFO.
  // The list's last input may sit in an earlier slot than another.
  for (int32_t i = 0, latest = -1; i < adcChannels; ++i)
    if (adcSlots[i] >= latest) {
      // On equal slots the later entry wins: slots 3, 7, 5 pick the second input, slots 7, 7 also
      // the second. Starting from -1 lets slot 0 count. Without inputs gLastAdc keeps its earlier
      // value.
      latest = adcSlots[i];
      gLastAdc = adcCodes[i];
    }

  // Channels are set, then updated, then prefilled, and only then started; a failure at any step
  // returns before the start. The kept codes already describe the new run by then.
  int32_t status = ITC_SetChannels(handle, dacChannels + adcChannels, sInfo);
  if (status != kItcOk) return status;
  status = ITC_UpdateChannels(handle);
  if (status != kItcOk) return status;
  if (preFill != 0) {
    // Passing only the output count sends just the front of sData, where the outputs are; the
    // input records behind them are not part of this write.
    status = ITC_ReadWriteFIFO(handle, dacChannels, sData);
    if (status != kItcOk) return status;
    start.Prefilled = 1;
  }
  if (externalTrigger != 0) start.Trigger = triggerMode == 1 ? kItcTriggerLevel : kItcTriggerEdge;
  start.Flags = 0xA0002;
  return ITC_Start(handle, &start);
}

int32_t Mendrel_TransferToFIFO(void* handle) { return ITC_UpdateNow(handle, nullptr); }

namespace {
// The FIFO state bits of both racks that `mask` selects.
int32_t FifoStateBits_15(void* handle, uint32_t mask, int32_t& flag) {
  ItcStateRecord state{};
  state.Query = kItcQueryFifo;
  const int32_t status = ITC_GetState(handle, &state);
  // Gives the selected bits themselves, not 0 or 1, and does so even when the query fails.
  flag = static_cast<int32_t>(state.State & mask);
  return status;
}
}  // namespace

int32_t qm::MendrelFifoFlags(void* handle, bool& overflow, bool& underflow) {
  int32_t bits = 0;
  // Fetching all four bits together makes both flags describe the same moment, which two separate
  // queries would not.
  const int32_t status = FifoStateBits_15(
      handle, kItcOverflowRack1 | kItcOverflowRack2 | kItcUnderflowRack1 | kItcUnderflowRack2,
      bits);
  overflow = (bits & (kItcOverflowRack1 | kItcOverflowRack2)) != 0;
  underflow = (bits & (kItcUnderflowRack1 | kItcUnderflowRack2)) != 0;
  return status;
}

int32_t Mendrel_GetFIFOOverflow(void* handle, int32_t& flag) {
  return FifoStateBits_15(handle, kItcOverflowRack1 | kItcOverflowRack2, flag);
}

int32_t Mendrel_GetFIFOUnderflow(void* handle, int32_t& flag) {
  return FifoStateBits_15(handle, kItcUnderflowRack1 | kItcUnderflowRack2, flag);
}

int32_t Mendrel_GetClipping(void* handle, int32_t& bits) {
  ItcStateRecord state{};
  state.Query = kItcQueryClipping;
  const int32_t status = ITC_GetState(handle, &state);
  bits = static_cast<int32_t>(state.Clipping);
  return status;
}

int32_t Mendrel_GetFIFOReadAvailable(void* handle, int32_t& count) {
  ItcChannelData d{};
  // Asks about one input only, the one chosen by the last FIFO start that had inputs.
  FillData_10(d, kItcInput, 0, gLastAdc, 0, nullptr);
  const int32_t status = ITC_GetDataAvailable(handle, 1, &d);
  count = d.Value;
  return status;
}

// Takes the first adcChannels codes of the last start, so the buffers must be in that start's
// order and the count no larger than it had. Unlike at the start, buffers holds inputs only, from
// index 0. The halt argument has no effect.
int32_t Mendrel_ReadStimAndSample(void* handle, int32_t adcChannels, int32_t samples,
                                  int32_t /*halt*/, int16_t** buffers) {
  if (!ChannelCountOk_9(adcChannels)) return kItcBadArgument;
  for (int32_t i = 0; i < adcChannels; ++i)
    FillData_10(sData[i], kItcInput, 0, gAdcSequence[i], samples, buffers[i]);
  return ITC_ReadWriteFIFO(handle, adcChannels, sData);
}

// Continues the stimulus on the first dacChannels outputs of the last start, with buffers in the
// same order. A nonzero last marks the end of the stimulus, which lets the output FIFOs run empty
// without counting as an underflow.
int32_t Mendrel_AppendToFIFO(void* handle, int32_t dacChannels, int32_t samples, int32_t last,
                             int16_t** buffers) {
  if (!ChannelCountOk_9(dacChannels)) return kItcBadArgument;
  for (int32_t i = 0; i < dacChannels; ++i)
    FillData_10(sData[i], kItcOutput, last ? kItcLastBlock : 0, gDacSequence[i], samples,
                buffers[i]);
  return ITC_ReadWriteFIFO(handle, dacChannels, sData);
}

int32_t Mendrel_Stop(void* handle) { return ITC_Stop(handle, nullptr); }

int32_t Mendrel_CloseDevice(void* handle) { return ITC_CloseDevice(handle); }
