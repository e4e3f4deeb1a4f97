// acquisition/TarvixInterface.cpp
// The Tarvix back end: driver, devices, units, channel slots, data log and tone output; then
// stimulation and sampling: clock inputs, the vavar decision, the calibration of outputs (into
// the cache) and inputs (in place), continuous polls, reads and appends, clipping and the
// console trace of the transfer.
#include "TarvixInterface.h"

#include "Alert.h"
#include "Buffer.h"
#include "Decode.h"
#include "RealTime.h"
#include "ITCDebug.h"
#include "Strings.h"
#include "Tarvix.h"
#include "TarvixInterfaceState.h"
#include "TarvixTools.h"
#include "TellTaleFile.h"
#include "TermIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

// The driver handle must outlive the device handle: Close_TarvixInterface closes the device first
// and the driver last. Null stands for closed, and the functions below test these two pointers to
// tell what is open.
TarvixDriver* Driver_TarvixInterface = nullptr;
TarvixDeviceSessionClient* Device_TarvixInterface = nullptr;
// Doubles as the cursor of FindDevice_59, which leaves it on the device it accepted; OpenDevice_60
// then opens the device at this index.
int32_t DeviceIndex_TarvixInterface = 0;
bool ScaleDacData_TarvixInterface = true;
bool ScaleAdcData_TarvixInterface = true;

namespace qm::tarvixif {
// The state shared by the functions below. InitModule_TarvixInterface replaces it whole, so
// whatever it points to has to be released before that.
State S;
}  // namespace qm::tarvixif

using namespace qm::tarvixif;

namespace {

// An older driver or service makes OpenDriver_TarvixInterface return -10, and the error text
// quotes both limits.
constexpr int32_t kMinimumDriverVersion = 7;
constexpr int32_t kMinimumServiceVersion = 8;

void Text(char* target, int high, const std::string& s) {
  Assign_Strings(target, high, s.c_str(), int(s.size()));
}

void SetLoggingMode_40(bool open, bool close);

// Unit records (and slot records) back to their defaults (noipa: see MakeInDataVector_57).
[[gnu::noipa]] void InitUnitRecords_47(bool clearSerials) {
  // The lookup tables are computed from the scales and offsets that are reset here, so a table
  // kept valid would go on applying the old calibration.
  InvalidateCalibrationTables();
  for (int u = 0; u < 2; ++u) {
    UnitDescrRecord& d = S.UnitDescr_20[u];
    // Opening the driver clears the serial numbers, closing does not, so
    // GetUnitSerialNumber_TarvixInterface can still report the units of the last session after a
    // close.
    if (clearSerials) d.SerialNumber[0] = 0;
    for (int s = 0; s < 5; ++s) d.DacScale[s] = kDefaultScale, d.DacOffset[s] = 0;
    for (int s = 0; s < 9; ++s) d.AdcScale[s] = kDefaultScale, d.AdcOffset[s] = 0;
    d.InputAvailable = d.OutputAvailable = 0;
    d.BufferStatus = 0;
    d.Clipping = 0;
    d.OverflowSeen = false;
    S.UnderflowSeen[u] = false;
    S.UnitSlots_19[u] = UnitSlotsRecord{};
    // Zero is a valid list index, so after the value initialisation the index fields still have to
    // be set to -1, the mark for unused.
    ClearSlots(S.UnitSlots_19[u]);
  }
}

// These two codes get the hint about power and connections in the error text. -9, where devices
// exist but none matched, does not.
bool IsErrorNoDevice_48(int32_t status) {
  return status == -7 || status == -8;
}

void CloseDevice_58() {
  if (Device_TarvixInterface != nullptr) {
    // The tone is turned off through the device handle, so this has to come before the close; it
    // does nothing when no tone is active.
    SoundOff_TarvixInterface();
    Tarvix_DeviceClose(Device_TarvixInterface);
  }
  Device_TarvixInterface = nullptr;
  S.SoundActive_39 = false;
  S.FileIOFailed_36 = false;
  S.AqStatus_34 = 0;
}

// Writes the values SoundOn_TarvixInterface would compute for the lowest pitch (0.0) and for
// volume 0 (5.0, full attenuation). SoundActive_39 stays set when the second write fails, so a
// later SoundOff_TarvixInterface tries again. OpenDevice_60 also ends with this call, so a new
// session starts silent.
int32_t DeactivateSound_49() {
  Tarvix_ControlOutputWrite(Device_TarvixInterface, 0, 0, 0.0);
  const int32_t status = Tarvix_ControlOutputWrite(Device_TarvixInterface, 0, 1, 5.0);
  if (status == 0) S.SoundActive_39 = false;
  return status;
}

// Searches from startIndex upwards. Mode 0 takes the first device, 1 and 3 compare with
// EqualDeviceNumbers_TarvixInterface, 2 wants the identical string. On success it returns 0,
// leaves DeviceIndex_TarvixInterface on the device and overwrites `serial` with the number the
// device reported, so `serial` is both input and output.
int32_t FindDevice_59(char* serial, int high, int32_t startIndex, int32_t matchMode) {
  // An empty serial number can't be compared, so it means that the first device will do, whatever
  // mode the caller asked for.
  if (Length_Strings(serial, high) == 0) matchMode = 0;
  DeviceIndex_TarvixInterface = startIndex;
  int32_t count = 0;
  int32_t status = Tarvix_DriverGetDeviceCount(Driver_TarvixInterface, &count);
  if (CallFailedOrFileIOError_50(status)) return status;
  while (DeviceIndex_TarvixInterface < count) {
    int32_t deviceStatus = 0;
    status = Tarvix_DeviceGetConfiguration(Driver_TarvixInterface, DeviceIndex_TarvixInterface,
                                           &deviceStatus, S.LastFoundDeviceNumber_13, 80);
    if (CallFailedOrFileIOError_50(status)) return status;
    S.LastFoundDeviceNumber_13[80] = 0;
    bool match = false;
    switch (matchMode) {
      case 0: match = true; break;
      case 1:
      case 3:
        match = EqualDeviceNumbers_TarvixInterface(S.LastFoundDeviceNumber_13, 80, serial, high);
        break;
      case 2:
        match = std::string(S.LastFoundDeviceNumber_13) ==
                std::string(serial, size_t(Length_Strings(serial, high)));
        break;
      default: break;
    }
    if (match) {
      // A device with status 2 counts as unavailable. In mode 1 the search goes on to the next
      // match; in the other modes it ends at once with -8, so a later device is not taken in its
      // place.
      if (deviceStatus != 2) {
        Assign_Strings(serial, high, S.LastFoundDeviceNumber_13, 80);
        return 0;
      }
      if (matchMode != 1) return -8;
    }
    ++DeviceIndex_TarvixInterface;
  }
  // -9 says that devices exist but none from startIndex on was accepted, -7 that the driver lists
  // none. A startIndex at or beyond the count also ends here with -9 when there are devices, which
  // CheckDeviceNumber_TarvixInterface uses to learn that there is no second one.
  return count > 0 ? -9 : -7;
}

// The driver's status for rings it could not lay out or allocate.
constexpr int32_t kBuffersNotAllocated = 14;
// The FIFO request of the last open refused with it, 0 after any other outcome.
int32_t BufferRefusedRequest_ = 0;

// Eight more samples than the request for each of 8 slots: a request of 65536 gives 65544 x 8 =
// 524352 samples. The sum is done in 64 bits because a large 32-bit request times 8 would
// overflow.
int64_t RingSamples(int64_t fifoRequest) { return (fifoRequest + 8) * 8; }

// Opens the device at DeviceIndex_TarvixInterface, so the driver must be open and the index set
// before. It then reads the units' serial numbers, limits and calibration. A failure on the way
// closes the driver too, not just the device, and the caller has to start again from the driver.
int32_t OpenDevice_60() {
  S.MaxVavarDacSamples_23 = 0;
  S.MaxVavarAdcSamples_24 = 0;
  BufferRefusedRequest_ = 0;
  // The ring of a unit holds its samples across all its output slots: room for the longest
  // sweep on each of the 8 output slots a unit can use.
  const int64_t ring = RingSamples(S.RequestFifoLength_26);
  int32_t status = Tarvix_DeviceOpen(Driver_TarvixInterface, DeviceIndex_TarvixInterface,
                                     int32_t(std::min<int64_t>(ring, INT32_MAX / 4)),
                                     &Device_TarvixInterface);
  if (status == kBuffersNotAllocated) BufferRefusedRequest_ = S.RequestFifoLength_26;
  if (status != 0) {
    // Asks which unit is absent so that the error text can name it. The two flags survive the
    // close below and are reset when the driver is opened the next time.
    if (status == Tarvix_ERROR_DeviceNotAvailable()) {
      S.MasterMissing_37 = !UnitConnected_TarvixTools(0);
      S.SlaveMissing_38 = !UnitConnected_TarvixTools(1);
    }
    CallFailedOrFileIOError_50(status);
    Close_TarvixInterface();
    return status;
  }
  int32_t units = 1;
  Tarvix_DeviceGetUnitCount(Device_TarvixInterface, &units);
  // The per-unit arrays in S have two entries, and the loops over units run up to this number, so
  // it must stay between 1 and 2 whatever the driver reports.
  S.ActiveUnits_29 = std::clamp(units, int32_t(1), int32_t(2));
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    UnitDescrRecord& d = S.UnitDescr_20[u];
    int32_t inMax = 0, outMax = 0;
    status = Tarvix_UnitGetConfiguration(Device_TarvixInterface, u, d.SerialNumber, 80, &inMax,
                                         &outMax);
    if (status == 0) {
      d.SerialNumber[80] = 0;
      S.PulsedInputMaximum[u] = inMax;
      S.PulsedOutputMaximum[u] = outMax;
      // An eighth of the unit's limit, and the larger of the two units wins: limits of 16384 and
      // 32768 give 4096. For the smaller unit this is only a first sieve, so AddMasterClock_56
      // also checks each unit's samples times channels.
      S.MaxVavarDacSamples_23 = std::max(S.MaxVavarDacSamples_23, outMax / 8);
      S.MaxVavarAdcSamples_24 = std::max(S.MaxVavarAdcSamples_24, inMax / 8);
    }
    // Slots count from 1 in the driver and from 0 in the arrays. The status test in both loop
    // conditions ends the reading at the first failure and carries that status down to the check
    // after the loops.
    for (int32_t c = 1; c <= 5 && status == 0; ++c) {
      double scale = kDefaultScale, offset = 0;
      status = Tarvix_UnitGetOutputScaling(Device_TarvixInterface, u, c, &scale, &offset);
      // A pair that is no number would turn every sample into garbage: the default stays.
      if (status == 0 && std::isfinite(scale) && std::isfinite(offset) && scale != 0)
        d.DacScale[c - 1] = scale, d.DacOffset[c - 1] = offset;
    }
    for (int32_t c = 1; c <= 9 && status == 0; ++c) {
      double scale = kDefaultScale, offset = 0;
      status = Tarvix_UnitGetInputScaling(Device_TarvixInterface, u, c, &scale, &offset);
      if (status == 0 && std::isfinite(scale) && std::isfinite(offset) && scale != 0)
        d.AdcScale[c - 1] = scale, d.AdcOffset[c - 1] = offset;
    }
    if (status != 0) {
      CallFailedOrFileIOError_50(status);
      Close_TarvixInterface();
      return status;
    }
  }
  // The scales may have changed during the loop, so tables built earlier must not be used again.
  InvalidateCalibrationTables();
  return DeactivateSound_49();
}

void LogAlert(int32_t status) {
  char text[128];
  GetErrorText_TarvixInterface(status, text, 127);
  WriteAlertLine_TermIO(text, 127);
}

// Steps DebugStatus_11 through its states: 0 logging not activated, 1 idle, 2 wanted but no driver
// yet, 3 log opened, 4 log opened but disabled, 5 logging. Opening goes from 1 or 2 to 3 and on to
// 5 within one call; a refused step shows an alert and keeps the state, so the next call tries it
// again. Closing from 5 passes 4 and ends at 1, and errors on that way are shown but do not stop
// it.
void SetLoggingMode_40(bool open, bool close) {
  uint8_t& st = S.DebugStatus_11;
  if (st == 0) return;
  const bool driver = Driver_TarvixInterface != nullptr;
  if (open) {
    if (st == 1 || st == 2) {
      if (driver) {
        const int32_t s = Tarvix_ServiceLogOpen(Driver_TarvixInterface, DebugFile_ITCDebug);
        if (s != 0) LogAlert(s);
        else st = 3;
      } else {
        // The log belongs to the driver, so without one the wish is only remembered;
        // OpenDriver_TarvixInterface acts on state 2 once it has a handle.
        st = 2;
      }
    }
    if (st == 3 || st == 4) {
      const int32_t s = Tarvix_ServiceLogEnable(Driver_TarvixInterface, -1);
      if (s != 0) LogAlert(s);
      else st = 5;
    }
  } else if (close) {
    if (st == 5) {
      if (driver) {
        const int32_t s = Tarvix_ServiceLogDisable(Driver_TarvixInterface);
        if (s != 0) LogAlert(s);
      }
      st = 4;
    }
    if (st >= 3) {
      if (driver) {
        const int32_t s = Tarvix_ServiceLogClose(Driver_TarvixInterface);
        if (s != 0) LogAlert(s);
      }
      st = 1;
      Shutdown_ITCDebug();
    }
  }
}

}  // namespace

// ---- shared helpers ------------------------------------------------------------------------

[[gnu::noipa]] void qm::tarvixif::ClearSlots(UnitSlotsRecord& r) {
  // Slot number 0 means no channel, as the slots count from 1, while the indices into the channel
  // lists count from 0 and therefore need -1 for unused.
  for (int p = 0; p < 8; ++p) {
    r.InputSlot1[p] = r.InputSlot2[p] = r.OutputSlot1[p] = r.OutputSlot2[p] = 0;
    r.OutputIndex1[p] = r.OutputIndex2[p] = r.InputIndex1[p] = r.InputIndex2[p] = -1;
  }
  for (int i = 0; i < 18; ++i) r.OutputData[i] = r.InputData[i] = nullptr;
  r.OutputCount = r.InputCount = r.NonMuxInputCount = 0;
  r.CountsAvailable = false;
}

// True for a nonzero status. Some callers ignore the result and call it for the side effect: a
// file error sets FileIOFailed_36, which makes the next StartStimAndSample_TarvixInterface reopen
// driver and device before it does anything else.
bool qm::tarvixif::CallFailedOrFileIOError_50(int32_t status) {
  if (status == Tarvix_ERROR_FileIO()) S.FileIOFailed_36 = true;
  return status != 0;
}

// Maps a channel number to unit (0 or 1) and slot (from 1): channel 6 is unit 1, slot 3. Slots 1
// to 5 have an entry in DacScale and DacOffset at slot - 1; slots 6 and 7 have none and are
// reported as not calibrated. An unknown channel gives slot 0, so test `calibrated` before
// indexing with slot - 1.
void qm::tarvixif::GetDacProperties_41(int32_t channel, int32_t& unit, int32_t& slot,
                                       bool& calibrated) {
  calibrated = true;
  if (channel >= 0 && channel <= 3) unit = 0, slot = channel + 1;
  else if (channel >= 4 && channel <= 7) unit = 1, slot = channel - 3;
  else if (channel == 8) unit = 0, slot = 6, calibrated = false;
  else if (channel == 9) unit = 0, slot = 7, calibrated = false;
  else if (channel == 10) unit = 0, slot = 5;
  else if (channel == 11) unit = 1, slot = 6, calibrated = false;
  else if (channel == 12) unit = 1, slot = 7, calibrated = false;
  else if (channel == 13) unit = 1, slot = 5;
  else unit = 0, slot = 0, calibrated = false;
}

// The input counterpart, with calibrated slots 1 to 9. A channel from 0 to 15 that is mapped as
// mux input is redirected to slot 9 of its unit: with 5 mapped, channel 5 gives slot 9 instead of
// 6, and so takes the calibration of slot 9 as well.
void qm::tarvixif::GetAdcProperties_42(int32_t channel, int32_t& unit, int32_t& slot,
                                       bool& calibrated) {
  calibrated = true;
  const bool mux = channel == S.MappedMuxAdc_Rack1_32 || channel == S.MappedMuxAdc_Rack2_33;
  if (channel >= 0 && channel <= 7) unit = 0, slot = mux ? 9 : channel + 1;
  else if (channel >= 8 && channel <= 15) unit = 1, slot = mux ? 9 : channel - 7;
  else if (channel == 16) unit = 0, slot = 10, calibrated = false;
  else if (channel == 17) unit = 0, slot = 11, calibrated = false;
  else if (channel == 18) unit = 0, slot = 9;
  else if (channel == 19) unit = 1, slot = 10, calibrated = false;
  else if (channel == 20) unit = 1, slot = 11, calibrated = false;
  else if (channel == 21) unit = 1, slot = 9;
  else unit = 0, slot = 0, calibrated = false;
}

// Spreads the channels over at most 8 sequence positions per unit, each with two output and two
// input slots. It fills `slots` and also rewrites DacDescr_17 and AdcDescr_18 in S, whichever
// record `slots` points to. Those lists hold unit and list index in the order the driver expects
// its data arrays. False means that a unit ran out of positions. sequenceCount is the longest
// sequence of both units and both directions, and at least 1.
[[gnu::noipa]] bool qm::tarvixif::ComputeSlots_51(int32_t dacCount, int32_t adcCount, const int16_t* dacChannels,
                                   const int16_t* adcChannels, int32_t& sequenceCount,
                                   UnitSlotsRecord* slots) {
  // Unit -1 equals no real unit, so UserToTarvixVector_52 skips the entries that stay unfilled.
  for (int i = 0; i < 18; ++i) S.DacDescr_17[i] = S.AdcDescr_18[i] = {-1, -1};
  for (int u = 0; u < 2; ++u) {
    UnitSlotsRecord& r = slots[u];
    for (int p = 0; p < 8; ++p) {
      if (u < S.ActiveUnits_29)
        r.InputSlot1[p] = r.InputSlot2[p] = r.OutputSlot1[p] = r.OutputSlot2[p] = 0;
      r.OutputIndex1[p] = r.OutputIndex2[p] = r.InputIndex1[p] = r.InputIndex2[p] = -1;
    }
  }
  int32_t pos[2] = {0, 0};
  // Outputs fill the first slot of a position, then the second, then open the next position.
  // Channels 0, 1, 2 give slots 1 and 2 at position 0 and slot 3 at position 1, a sequence of two.
  for (int32_t i = 0; i < dacCount; ++i) {
    int32_t u, s;
    bool cal;
    GetDacProperties_41(dacChannels[i], u, s, cal);
    UnitSlotsRecord& r = slots[u];
    if (r.OutputIndex1[pos[u]] < 0) {
      r.OutputSlot1[pos[u]] = s, r.OutputIndex1[pos[u]] = i;
    } else if (r.OutputIndex2[pos[u]] < 0) {
      r.OutputSlot2[pos[u]] = s, r.OutputIndex2[pos[u]] = i;
    } else {
      if (pos[u] >= 7) return false;  // only with repeated channels
      ++pos[u];
      r.OutputSlot1[pos[u]] = s, r.OutputIndex1[pos[u]] = i;
    }
  }
  // Walks unit by unit and position by position, first slot before second. The data pointers are
  // later collected in this same order, so a change here must keep to the order in which the slots
  // were handed over.
  int32_t k = 0;
  for (int32_t u = 0; u < 2; ++u)
    for (int32_t p = 0; p <= pos[u]; ++p) {
      if (slots[u].OutputIndex1[p] >= 0 && k < 18) S.DacDescr_17[k++] = {u, slots[u].OutputIndex1[p]};
      if (slots[u].OutputIndex2[p] >= 0 && k < 18) S.DacDescr_17[k++] = {u, slots[u].OutputIndex2[p]};
    }
  sequenceCount = std::max(pos[0], pos[1]) + 1;
  pos[0] = pos[1] = 0;
  for (int32_t i = 0; i < adcCount; ++i) {
    const int32_t ch = adcChannels[i];
    int32_t u, s;
    bool cal;
    GetAdcProperties_42(ch, u, s, cal);
    UnitSlotsRecord& r = slots[u];
    int32_t slot;  // 1 or 2
    // These two inputs may sit in either half of a position and take whichever is free, unlike the
    // parity rule below.
    if (ch == 16 || ch == 17) {
      if (r.InputIndex1[pos[u]] < 0) slot = 1;
      else if (r.InputIndex2[pos[u]] < 0) slot = 2;
      else {
        if (pos[u] >= 7) return false;
        ++pos[u];
        slot = 1;
      }
    } else {
      // Even channels belong in the first half, odd ones and slot 9 in the second. If that half is
      // taken, a new position opens and the other half of the old one stays empty. Inputs 0, 2, 4
      // therefore need three positions, while 0, 1, 2 need two.
      slot = s == 9 ? 2 : (ch % 2 == 0 ? 1 : 2);
      if ((slot == 1 ? r.InputIndex1 : r.InputIndex2)[pos[u]] >= 0) {
        if (pos[u] >= 7) return false;
        ++pos[u];
      }
    }
    if (slot == 1) r.InputSlot1[pos[u]] = s, r.InputIndex1[pos[u]] = i;
    else r.InputSlot2[pos[u]] = s, r.InputIndex2[pos[u]] = i;
  }
  k = 0;
  for (int32_t u = 0; u < 2; ++u)
    for (int32_t p = 0; p <= pos[u]; ++p) {
      if (slots[u].InputIndex1[p] >= 0 && k < 18) S.AdcDescr_18[k++] = {u, slots[u].InputIndex1[p]};
      if (slots[u].InputIndex2[p] >= 0 && k < 18) S.AdcDescr_18[k++] = {u, slots[u].InputIndex2[p]};
    }
  // Both units and both directions run the same sequence length, so the longest one counts and the
  // shorter ones keep slot 0 in their remaining positions.
  sequenceCount = std::max({sequenceCount, pos[0] + 1, pos[1] + 1});
  return true;
}

// ---- module ----------------------------------------------------------------------------------

void Body_TarvixInterface() {
  // The guard makes repeated calls harmless, so Body_ITCDebug is started from here once.
  static bool done = false;
  if (done) return;
  done = true;
  Body_ITCDebug();
}

void InitModule_TarvixInterface() {
  Driver_TarvixInterface = nullptr;
  Device_TarvixInterface = nullptr;
  DeviceIndex_TarvixInterface = 0;
  DeleteCacheBuffer_43();  // a cache an earlier session left
  // Cache and tables are released while S still holds their pointers; the assignment on the next
  // line would lose them.
  delete[] S.Tables;
  S = State{};
  InitUnitRecords_47(true);
  ScaleDacData_TarvixInterface = true;
  ScaleAdcData_TarvixInterface = true;
  if (Exists_TellTaleFile("Tarvix_Scale.Off")) {
    ScaleDacData_TarvixInterface = false;
    ScaleAdcData_TarvixInterface = false;
  }
  // For these switches the mere presence of the file counts. The two .Off files turn something off
  // that is on by default, the .On file turns on the console trace.
  S.WriteFifoCounter_52 = Exists_TellTaleFile("TarvixWriteFifoCounter.On");
  S.AllowPulsedSlave_41 = !Exists_TellTaleFile("TarvixPulsedSlave.Off");
  if (Exists_TellTaleFile("TarvixAdcDelaySlave.On")) {
    const double n = Number_TellTaleFile("TarvixAdcDelaySlave.On");
    // The number in the file is rounded and limited to 0..4096: 12.6 becomes 13, -3 becomes 0. A
    // value that is no finite number means no delay.
    S.FixAdcDelayOfSlave_43 = std::isfinite(n) ? int32_t(std::clamp(std::lround(n), 0L, 4096L)) : 0;
  }
}

void Shutdown_TarvixInterface() {
  Close_TarvixInterface();
  DeleteCacheBuffer_43();
  delete[] S.Tables;
  // A null pointer makes Table return nullptr, and the next CreateCacheBuffer_44 allocates the
  // tables again.
  S.Tables = nullptr;
}

// ---- driver and device -----------------------------------------------------------------------

bool Active_TarvixInterface() {
  return true;
}
bool DriverIsOpen_TarvixInterface() {
  return Driver_TarvixInterface != nullptr;
}
bool DeviceIsOpen_TarvixInterface() {
  return Device_TarvixInterface != nullptr;
}

// Closes whatever is open, so it can be called in any state. After a failure past
// Tarvix_DriverOpen (-10, a failed refresh or count, or -7 for no device) the driver is still
// open, and the caller has to close it, as Open_TarvixInterface and
// CheckDeviceNumber_TarvixInterface do.
int32_t OpenDriver_TarvixInterface() {
  Close_TarvixInterface();
  InitUnitRecords_47(true);
  if (DebugOn_ITCDebug && S.DebugStatus_11 == 0) S.DebugStatus_11 = 1;
  S.DriverVersion_27 = S.ServiceVersion_28 = 0;
  S.OpenFailed_35 = S.FileIOFailed_36 = S.MasterMissing_37 = S.SlaveMissing_38 = false;
  const int32_t status = Tarvix_DriverOpen(&Driver_TarvixInterface, true);
  // Starts the log only when it was asked for while no driver was open. A log that was running
  // ended at state 1 in the close above and is not resumed.
  SetLoggingMode_40(S.DebugStatus_11 == 2, false);
  char message[81] = "";
  // The versions are read before the status is looked at, because the error text appends them when
  // the open failed.
  Tarvix_DriverGetVersion(Driver_TarvixInterface, &S.DriverVersion_27, &S.ServiceVersion_28,
                          message, 80);
  if (status != 0) {
    S.OpenFailed_35 = true;
    Driver_TarvixInterface = nullptr;
    return status;
  }
  if (S.DriverVersion_27 < kMinimumDriverVersion || S.ServiceVersion_28 < kMinimumServiceVersion)
    return -10;
  int32_t s = Tarvix_DriverRefreshConfiguration(Driver_TarvixInterface);
  if (CallFailedOrFileIOError_50(s)) return s;
  int32_t count = 0;
  s = Tarvix_DriverGetDeviceCount(Driver_TarvixInterface, &count);
  if (CallFailedOrFileIOError_50(s)) return s;
  return count <= 0 ? -7 : 0;
}

// Four bytes a sample: a request of 65536 takes 4 x 524352 = 2097408 bytes per unit.
int64_t RingBytes_TarvixInterface(int32_t fifoRequest) { return 4 * RingSamples(fifoRequest); }

int32_t LargestFifoRequest_TarvixInterface() {
  // The driver lays out the rings of all the units of a session (two at most), 4 bytes a
  // sample, with their descriptors in one block of at most 2 GB; 1 MiB a unit is kept for
  // the descriptors and the areas beside the ring.
  const int64_t unitBytes = (int64_t(INT32_MAX) - 2 * 1048576) / 2;
  // Turns RingSamples around: bytes to samples, samples to one of the 8 slots, less the 8 extra.
  // With the numbers above that is 1072693247 bytes, 33521663 samples a slot and a largest request
  // of 33521655.
  return int32_t(unitBytes / 4 / 8 - 8);
}

int32_t BufferRefusedRequest_TarvixInterface() { return BufferRefusedRequest_; }

int32_t Open_TarvixInterface(int32_t startIndex, int32_t matchMode) {
  // Cleared here as well as in OpenDevice_60, since a failure in the driver or in the search never
  // gets that far and would leave an older refusal standing.
  BufferRefusedRequest_ = 0;
  int32_t status = OpenDriver_TarvixInterface();
  if (status == 0)
    status = FindDevice_59(S.RequestedDeviceSerialNo_12, 80, startIndex, matchMode);
  if (status != 0) {
    // The flags tell the error text what failed; closing must not forget them.
    const bool openFailed = S.OpenFailed_35;
    Close_TarvixInterface();
    S.OpenFailed_35 = openFailed;
    return status;
  }
  return OpenDevice_60();
}

// Tone and device go first, then the log, which needs the driver, then the driver itself. Each
// step checks its handle, so closing twice does no harm. Scales return to their defaults, while
// the serial numbers are kept.
void Close_TarvixInterface() {
  CloseDevice_58();
  if (Driver_TarvixInterface != nullptr) {
    SetLoggingMode_40(false, true);
    Tarvix_DriverClose(Driver_TarvixInterface);
    Driver_TarvixInterface = nullptr;
  }
  DeviceIndex_TarvixInterface = 0;
  InitUnitRecords_47(false);
}

// Reopens the device at the present index without a search and without closing the driver. Set
// DeviceIndex_TarvixInterface before the call if another device is wanted.
int32_t DriverRefresh_TarvixInterface() {
  CloseDevice_58();
  const int32_t status = Tarvix_DriverRefreshConfiguration(Driver_TarvixInterface);
  if (CallFailedOrFileIOError_50(status)) return status;
  return OpenDevice_60();
}

int32_t ResetUSB_TarvixInterface() {
  // Without an open session there is nothing to reset, and the result is 0. Otherwise the session
  // is rebuilt from the driver up, looking for the requested serial number from index 0.
  if (Driver_TarvixInterface != nullptr && Device_TarvixInterface != nullptr)
    return Open_TarvixInterface(0, 3);
  return 0;
}

void SetDeviceSerialNumber_TarvixInterface(const char* serial, int high) {
  Assign_Strings(S.RequestedDeviceSerialNo_12, 80, serial, high);
}

// With a serial number it checks that this device can be had; with an empty one it makes sure that
// there is a single device and returns its number. Every way out closes the session again, and
// success also stores the number as the one for the next open.
int32_t CheckDeviceNumber_TarvixInterface(char* serial, int serialHigh, char* message,
                                          int messageHigh) {
  int32_t status = OpenDriver_TarvixInterface();
  if (status != 0) {
    GetErrorText_TarvixInterface(status, message, messageHigh);
    Close_TarvixInterface();
    return status;
  }
  if (Length_Strings(serial, serialHigh) > 0) {
    status = FindDevice_59(serial, serialHigh, 0, 3);
    if (status == -9) {
      const std::string m = std::string("Device \"") +
                            std::string(serial, size_t(Length_Strings(serial, serialHigh))) +
                            "\" not found, last was \"" + S.LastFoundDeviceNumber_13 + "\".";
      Text(message, messageHigh, m);
    } else if (status != 0) {
      GetErrorText_TarvixInterface(status, message, messageHigh);
    }
    Close_TarvixInterface();
    // FindDevice_59 has replaced `serial` by the string the device reported, so that one is
    // stored, even where the tolerant comparison accepted a slightly different number.
    if (status == 0) SetDeviceSerialNumber_TarvixInterface(serial, serialHigh);
    return status;
  }
  bool first = true;
  char kept[81] = "";
  // Finds a first device, then searches once more from the index behind it. A second hit leads to
  // the question below; a failed second search means that the first device is the one, and `kept`
  // holds its number. A failure while `first` is still true is a real error and is reported.
  for (;;) {
    char scratch[81] = "";
    status = FindDevice_59(scratch, 80, DeviceIndex_TarvixInterface, 0);
    if (status == 0 && first) {
      Assign_Strings(kept, scratch);
      first = false;
      ++DeviceIndex_TarvixInterface;
      continue;
    }
    if (status == 0) {
      std::string m = std::string("Multiple Tarvix Devices found.") + LF_Alert + LF_Alert +
                      "To identify the correct Tarvix device, " +
                      "power off or disconnect all other Tarvix devices.";
      const int button = Choice_Alert(m, "Abort", "", "Repeat", 3);
      if (button == 1) {
        Text(message, messageHigh, "Multiple Devices found.");
        Close_TarvixInterface();
        return -5;
      }
      // After Repeat the search has to begin anew: first index, no device kept, and a refreshed
      // configuration, since devices may have been unplugged meanwhile.
      DeviceIndex_TarvixInterface = 0;
      first = true;
      Tarvix_SystemDelay(1.0);
      status = DriverRefresh_TarvixInterface();
      if (status != 0) {
        GetErrorText_TarvixInterface(status, message, messageHigh);
        Close_TarvixInterface();
        return status;
      }
      continue;
    }
    if (first) {
      GetErrorText_TarvixInterface(status, message, messageHigh);
      Close_TarvixInterface();
      return status;
    }
    --DeviceIndex_TarvixInterface;
    Assign_Strings(serial, serialHigh, kept, 80);
    Close_TarvixInterface();
    SetDeviceSerialNumber_TarvixInterface(serial, serialHigh);
    return 0;
  }
}

bool EqualDeviceNumbers_TarvixInterface(const char* a, int aHigh, const char* b, int bHigh) {
  char x[81] = "", y[81] = "";
  Assign_Strings(x, 80, a, aHigh);
  Assign_Strings(y, 80, b, bHigh);
  // Positions 8, 9 and 14 (from 0) are overwritten in both copies and so don't count:
  // ABCDEFGH12XXXX3 equals ABCDEFGH45XXXX6. The buffers start zeroed, so for shorter strings these
  // positions are the same in both as well.
  for (int i : {8, 9, 14}) x[i] = y[i] = '0';
  return std::string(x, 81) == std::string(y, 81);
}

void GetUnitSerialNumber_TarvixInterface(int32_t n, char* serial, int high) {
  // Units count from 1 here, and 0 is taken as the first. A number beyond the active units gives
  // an empty string.
  if (n == 0) n = 1;
  if (n >= 1 && n <= S.ActiveUnits_29) Assign_Strings(serial, high, S.UnitDescr_20[n - 1].SerialNumber, 80);
  else Assign_Strings(serial, high, "");
}

int32_t SetFIFOLength_TarvixInterface(int32_t n) {
  // Never below 65536: a request of 1000 becomes 65536. The length reaches the driver in
  // OpenDevice_60, so the ring of an open device keeps its size until the next open.
  S.RequestFifoLength_26 = n > 65536 ? n : 65536;
  return S.RequestFifoLength_26;
}

int32_t GetInfo_TarvixInterface(int32_t& fifoLength, int32_t& dacChannels, int32_t& adcChannels,
                                int32_t& units) {
  fifoLength = S.RequestFifoLength_26;
  // Counts the 4 numbered outputs and 8 numbered inputs of each unit; the further slots that
  // GetDacProperties_41 and GetAdcProperties_42 know are not included.
  dacChannels = 4 * S.ActiveUnits_29;
  adcChannels = 8 * S.ActiveUnits_29;
  units = S.ActiveUnits_29;
  return 0;
}

void MapMuxAdc_TarvixInterface(int32_t adcRack1, int32_t adcRack2) {
  S.MappedMuxAdc_Rack1_32 = adcRack1;
  S.MappedMuxAdc_Rack2_33 = adcRack2;
}

int32_t GetVersions_TarvixInterface(int32_t unit, int32_t& driverVersion, int32_t& firmware,
                                    int32_t& logic) {
  firmware = logic = 0;
  driverVersion = S.DriverVersion_27;
  if (Device_TarvixInterface == nullptr) return 0;
  const int32_t status = Tarvix_ServiceGetUnitHardware(
      Driver_TarvixInterface, DeviceIndex_TarvixInterface, unit, &firmware, &logic);
  CallFailedOrFileIOError_50(status);
  // 255 is reported as 0, which ValidateFpgaVersion_TarvixInterface accepts as nothing to check.
  if (logic == 255) logic = 0;
  return status;
}

bool ValidateFpgaVersion_TarvixInterface(char* message, int high) {
  int32_t driver = 0, firmware = 0, logic = 0;
  const int32_t status = GetVersions_TarvixInterface(0, driver, firmware, logic);
  if (status != 0) {
    GetErrorText_TarvixInterface(status, message, high);
    return false;
  }
  // Also the way out when no device is open, because GetVersions_TarvixInterface then returns 0
  // with zero versions.
  if (logic == 0) return true;
  if (logic == 16) {
    if (firmware >= 8) return true;
    Text(message, high, "Firmware (" + std::to_string(firmware) + ") incompatible with FPGA" +
                            std::to_string(logic) + ")");
    return false;
  }
  Text(message, high, "Tarvix: incorrect FPGA version (" + std::to_string(logic) + ")");
  return false;
}

void GetErrorText_TarvixInterface(int32_t status, char* text, int high) {
  std::string t;
  switch (status) {
    case -5: t = "Function not supported."; break;
    case -6: t = "Driver not opened."; break;
    case -7: t = "No Device."; break;
    case -8: t = "Device is not available."; break;
    case -9: t = "Device not found."; break;
    case -10:
      t = "Tarvix driver (v" + std::to_string(S.DriverVersion_27) + "/" +
          std::to_string(S.ServiceVersion_28) + ") must be at least v" +
          std::to_string(kMinimumDriverVersion) + "/" + std::to_string(kMinimumServiceVersion) +
          ".";
      break;
    case -11: t = "Slot configuration error."; break;
    case -12: t = "FIFO overflow."; break;
    case -13: t = "Allocation error."; break;
    case -14: t = "Internal error."; break;
    default:
      // Both texts need the flags that OpenDevice_60 set when the open failed; without them the
      // driver's own description is used. Negative codes from -5 to -14 are this module's own and
      // never reach the driver.
      if (status == Tarvix_ERROR_DeviceNotAvailable() && S.MasterMissing_37) {
        t = "Slave unit found, Master unit not available";
      } else if (status == Tarvix_ERROR_DeviceNotAvailable() && S.SlaveMissing_38) {
        t = "Master unit found, Slave unit not available";
      } else {
        char d[256] = "";
        Tarvix_GetStatusDescription(status, d, int32_t(sizeof d));
        t = d;
      }
      break;
  }
  // OpenFailed_35 stays set after a failed driver open, so the versions are appended to whichever
  // status text is asked for next.
  if (S.OpenFailed_35)
    t += " (v" + std::to_string(S.DriverVersion_27) + "/" + std::to_string(S.ServiceVersion_28) +
         ")";
  if (IsErrorNoDevice_48(status)) t += " Please, check power and connections.";
  Text(text, high, t);
}

// ---- channels and slots ----------------------------------------------------------------------

bool GetSlots_TarvixInterface(int32_t dacCount, int32_t adcCount, const int16_t* dacChannels,
                              const int16_t* adcChannels, int16_t* dacPositions,
                              int16_t* adcPositions, int32_t& sequenceCount) {
  UnitSlotsRecord scratch[2];
  // ComputeSlots_51 resets the slot numbers of active units alone, so the scratch records must be
  // cleared first or the search below would read uninitialised values.
  ClearSlots(scratch[0]);
  ClearSlots(scratch[1]);
  int32_t count = 0;
  if (!ComputeSlots_51(dacCount, adcCount, dacChannels, adcChannels, count, scratch)) return false;
  // Positions are returned counting from 1, 0 when the slot is not there. With outputs 0, 1, 2,
  // channel 2 is slot 3 at the second position and gives 2. A repeated channel gets its first
  // position each time.
  auto position = [](const int32_t* slot1, const int32_t* slot2, int32_t s) -> int16_t {
    for (int p = 0; p < 8; ++p)
      if (slot1[p] == s || slot2[p] == s) return int16_t(p + 1);
    return 0;
  };
  for (int32_t i = 0; i < dacCount; ++i) {
    int32_t u, s;
    bool cal;
    GetDacProperties_41(dacChannels[i], u, s, cal);
    dacPositions[i] = position(scratch[u].OutputSlot1, scratch[u].OutputSlot2, s);
  }
  for (int32_t i = 0; i < adcCount; ++i) {
    int32_t u, s;
    bool cal;
    GetAdcProperties_42(adcChannels[i], u, s, cal);
    adcPositions[i] = position(scratch[u].InputSlot1, scratch[u].InputSlot2, s);
  }
  sequenceCount = count;
  return true;
}

bool UnitHasActiveDac_TarvixInterface(int32_t unit, int32_t count, const int16_t* channels) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t u, s;
    bool cal;
    GetDacProperties_41(channels[i], u, s, cal);
    if (u == unit) return true;
  }
  return false;
}

// ---- data log --------------------------------------------------------------------------------

void ActivateLogging_TarvixInterface() {
  // State 0 makes SetLoggingMode_40 return at once, so logging must be activated here, or by the
  // debug switch when the driver opens, before SetLogging_TarvixInterface has an effect.
  if (S.DebugStatus_11 == 0) S.DebugStatus_11 = 1;
}

bool SetLogging_TarvixInterface(bool on) {
  SetLoggingMode_40(on, !on);
  return IsLogging_TarvixInterface();
}

bool IsLogging_TarvixInterface() {
  // State 2 counts as logging although no driver is open yet, because the log starts by itself
  // with the next driver open.
  return S.DebugStatus_11 == 2 || S.DebugStatus_11 == 3 || S.DebugStatus_11 == 5;
}

// ---- tone output -----------------------------------------------------------------------------

int32_t SoundOn_TarvixInterface(double frequency, double volume) {
  if (Device_TarvixInterface == nullptr) return -6;
  // Maps 200..4000 linearly to 0..5 and limits what lies outside: 2100 gives 1900 / 3800 x 5 =
  // 2.5.
  const double pitch = std::clamp((frequency - 200.0) / 3800.0 * 5.0, 0.0, 5.0);
  // The second output attenuates, so the scale is reversed: volume 1 gives 0, 0.25 gives 3.75 and
  // 0 gives 5.
  const double attenuation = std::clamp(5.0 - 5.0 * volume, 0.0, 5.0);
  int32_t status = Tarvix_ControlOutputWrite(Device_TarvixInterface, 0, 0, pitch);
  if (CallFailedOrFileIOError_50(status)) return status;
  status = Tarvix_ControlOutputWrite(Device_TarvixInterface, 0, 1, attenuation);
  CallFailedOrFileIOError_50(status);
  if (status == 0) S.SoundActive_39 = true;
  return status;
}

int32_t SoundOff_TarvixInterface() {
  if (!S.SoundActive_39 || Device_TarvixInterface == nullptr) return 0;
  return DeactivateSound_49();
}

bool SoundIsOn_TarvixInterface() {
  return Device_TarvixInterface != nullptr && S.SoundActive_39;
}

// ---- stimulation and sampling ------------------------------------------------------------------


namespace {

// In samples, the least size of the output area and of the sink, so that short sweeps still leave
// room for appends and reads in large blocks.
constexpr int32_t kMinimumCache = 65536;

inline int16_t Clamp16(double v) {
  // The limit has to come before the conversion, since converting a double outside the range of
  // int16_t is undefined.
  v = std::clamp(v, -32768.0, 32767.0);
  return int16_t(v);  // truncates towards zero
}

inline int16_t Clamp16(int32_t v) {
  return int16_t(std::clamp(v, int32_t(-32768), int32_t(32767)));
}

}  // namespace

namespace {

// One entry for each possible 16-bit sample. With 14 slots and two units the tables take 28 x
// 65536 words, 3670016 bytes.
constexpr int32_t kTableSamples = 65536;
constexpr int32_t kTableSlots = 14;  // outputs 1..5, inputs 1..9

void InvalidateTables() {
  for (auto& unit : S.TableValid)
    for (bool& v : unit) v = false;
}

// The table of an output (input) slot value s of unit u, built when it is not valid; nullptr
// without tables.
const int16_t* Table(int32_t u, int32_t s, bool input) {
  // Callers take nullptr as the signal to compute each sample directly, so a failed allocation
  // costs speed and not the run.
  if (S.Tables == nullptr) return nullptr;
  // Outputs 1..5 take tables 0..4, inputs 1..9 take 5..13. Input 1 of unit 1 is table 14 + 5 = 19
  // of the block.
  const int32_t k = input ? 5 + s - 1 : s - 1;
  int16_t* t = S.Tables + (int64_t(u) * kTableSlots + k) * kTableSamples;
  if (S.TableValid[u][k]) return t;
  const UnitDescrRecord& d = S.UnitDescr_20[u];
  const double f = 3200.0 * (input ? d.AdcScale[s - 1] : d.DacScale[s - 1]);
  const double o = 3200.0 * (input ? d.AdcOffset[s - 1] : d.DacOffset[s - 1]);
  for (int32_t i = 0; i < kTableSamples; ++i) {
    const int32_t x = i - 32768;
    // With internal scaling the whole line is applied, otherwise only the offset in whole steps,
    // and the gain is left to the caller through the factors of SetScaling_TarvixInterface. For f
    // = 1.5, o = 10 and x = 1000 an input becomes 1510 and an output 1490; without internal
    // scaling the input becomes 1006 (10 / 1.5 truncated to 6) and the output 990. The direct
    // loops in ScaleOutputData_45 and ScaleInputData_46 must keep the same formulas.
    if (S.InternalScaling_40)
      t[i] = input ? Clamp16(f * x + o) : Clamp16(f * x - o);
    else if (input)
      t[i] = Clamp16(x + int16_t(int32_t(std::trunc(o / f))));
    else
      t[i] = Clamp16(x - int16_t(int32_t(std::trunc(o))));
  }
  S.TableValid[u][k] = true;
  return t;
}

inline int16_t LookUp(const int16_t* t, int16_t x) {
  // The offset moves the range -32768..32767 to 0..65535, the index i that Table used when it
  // filled the entries.
  return t[int32_t(x) + 32768];
}

}  // namespace

void qm::tarvixif::InvalidateCalibrationTables() {
  InvalidateTables();
}

// Lays out one block: the output area in front, where scaled outputs are written, and behind it
// the sink, which takes inputs nobody wants. Three outputs of 50000 samples need 150000 words, the
// sink 65536, together 215536. False means too large or no memory.
bool qm::tarvixif::CreateCacheBuffer_44(int32_t dacCount, int32_t sweepLength) {
  if (S.Tables == nullptr) {
    S.Tables = new (std::nothrow) int16_t[size_t(2) * kTableSlots * kTableSamples];
    InvalidateTables();
  }
  const int64_t outputArea =
      std::max<int64_t>(int64_t(std::max(dacCount, int32_t(1))) * sweepLength, kMinimumCache);
  const int64_t sink = std::max<int64_t>(sweepLength, kMinimumCache);
  const int64_t size = outputArea + sink;
  // The size is in 16-bit words, so this limit keeps the byte count requested below within 31
  // bits.
  if (size > INT32_MAX / 2) return false;
  // The block only grows; one that is large enough is used again. A replaced block makes the old
  // sink and output pointers invalid, which is why a start creates the cache before it collects
  // pointers.
  if (S.CacheBuffer_21 != nullptr && S.CacheSamples_22 < size) DeleteCacheBuffer_43();
  if (S.CacheBuffer_21 == nullptr) {
    BufferHandle h = Lookup_Buffer("TarvixCache");
    if (h == nullptr) h = Create_Buffer("TarvixCache", 0);
    if (h == nullptr) return false;
    void* block = nullptr;
    AllocateBlock_Buffer(h, size * 2, block);
    if (block == nullptr) {
      Delete_Buffer(h);
      return false;
    }
    S.CacheBuffer_21 = static_cast<int16_t*>(block);
    S.CacheSamples_22 = int32_t(size);
  }
  // The border between the two areas moves with each call even when the block stays. The sink gets
  // all that is left behind the output area, at least what was computed for it.
  S.CacheOutputSamples = int32_t(outputArea);
  S.CacheSink = S.CacheBuffer_21 + outputArea;
  S.CacheSinkSamples = S.CacheSamples_22 - int32_t(outputArea);
  return true;
}

namespace {

bool IsSink(const int16_t* p) {
  // The sink is recognised by its start address, so a pointer to it must be passed on unchanged;
  // with an offset added it would be taken for a caller's array.
  return p != nullptr && p == S.CacheSink;
}

}  // namespace

// Scaled channels are packed one behind the other from the start of the cache, `samples` words
// each, so count x samples must fit the output area. The caller's data are not changed. Channels
// without calibration, or with scaling switched off, are passed through as pointers to the
// caller's array and take no room. A null source stays null and is caught in
// UserToTarvixVector_52.
void qm::tarvixif::ScaleOutputData_45(int32_t count, int32_t samples, const int16_t* channels,
                        int16_t* const* source, int32_t offset, int16_t** target) {
  int16_t* write = S.CacheBuffer_21;
  for (int32_t i = 0; i < count; ++i) {
    int16_t* src = source[i] == nullptr ? nullptr : source[i] + offset;
    int32_t u, s;
    bool calibrated;
    GetDacProperties_41(channels[i], u, s, calibrated);
    if (!ScaleDacData_TarvixInterface || !calibrated || src == nullptr || write == nullptr) {
      target[i] = src;
      continue;
    }
    target[i] = write;
    if (const int16_t* t = Table(u, s, false)) {
      for (int32_t k = 0; k < samples; ++k) write[k] = LookUp(t, src[k]);
    } else {
      const double f = 3200.0 * S.UnitDescr_20[u].DacScale[s - 1];
      const double o = 3200.0 * S.UnitDescr_20[u].DacOffset[s - 1];
      if (S.InternalScaling_40) {
        for (int32_t k = 0; k < samples; ++k) write[k] = Clamp16(f * src[k] - o);
      } else {
        const int16_t shift = int16_t(int32_t(std::trunc(o)));
        for (int32_t k = 0; k < samples; ++k) write[k] = Clamp16(int32_t(src[k]) - shift);
      }
    }
    write += samples;
  }
}

// Works in place in the caller's arrays. With a shift, arrays of unit 1 are moved down by it while
// they are scaled: sample k comes from k + shift. The loops run upwards, so a word is read before
// it is overwritten.
void qm::tarvixif::ScaleInputData_46(int32_t count, int32_t samples, const int16_t* channels,
                       int16_t* const* arrays, int32_t shift) {
  if (!ScaleAdcData_TarvixInterface) return;
  for (int32_t i = 0; i < count; ++i) {
    int16_t* a = arrays[i];
    // Several unwanted channels may share the sink, and its contents are never used, so scaling it
    // would be wasted work.
    if (a == nullptr || IsSink(a)) continue;
    int32_t u, s;
    bool calibrated;
    GetAdcProperties_42(channels[i], u, s, calibrated);
    const int32_t d = u != 0 ? shift : 0;
    const int16_t* src = a + d;
    if (!calibrated) {
      if (d > 0) std::copy(src, src + samples, a);
      continue;
    }
    if (const int16_t* t = Table(u, s, true)) {
      for (int32_t k = 0; k < samples; ++k) a[k] = LookUp(t, src[k]);
      continue;
    }
    const double f = 3200.0 * S.UnitDescr_20[u].AdcScale[s - 1];
    const double o = 3200.0 * S.UnitDescr_20[u].AdcOffset[s - 1];
    if (S.InternalScaling_40) {
      for (int32_t k = 0; k < samples; ++k) a[k] = Clamp16(f * src[k] + o);
    } else {
      const int16_t add = int16_t(int32_t(std::trunc(o / f)));
      for (int32_t k = 0; k < samples; ++k) a[k] = Clamp16(int32_t(src[k]) + add);
    }
  }
}

namespace {

// The active units' driver-order pointer lists from the list-order pointers (noipa: see
// MakeInDataVector_57).
[[gnu::noipa]] bool UserToTarvixVector_52(bool outputs, bool inputs, UnitSlotsRecord* slots) {
  // Collects each unit's pointers in the order ComputeSlots_51 laid down and counts them anew.
  // With outputs 4 and 0, unit 0 gets the pointer of list index 1 and unit 1 that of index 0. A
  // null pointer ends it with false, which the callers return as -14, so the driver never gets a
  // list with a gap.
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    UnitSlotsRecord& r = slots[u];
    if (outputs) {
      for (auto& p : r.OutputData) p = nullptr;
      r.OutputCount = 0;
      for (const ChannelDescr& d : S.DacDescr_17) {
        if (d.unit != u) continue;
        int16_t* p = S.DacPointers[d.index];
        if (p == nullptr) return false;
        r.OutputData[r.OutputCount++] = p;
      }
    }
    if (inputs) {
      for (auto& p : r.InputData) p = nullptr;
      r.InputCount = 0;
      for (const ChannelDescr& d : S.AdcDescr_18) {
        if (d.unit != u) continue;
        int16_t* p = S.AdcPointers[d.index];
        if (p == nullptr) return false;
        r.InputData[r.InputCount++] = p;
      }
    }
  }
  return true;
}

// The input arrays in list order into `pointers`: the caller's, or the sink.
// noipa: GCC 12.2 (-O1 and above) took this loop over the module record for one without side
// effects once it was cloned for its constant argument, and dropped every call to it; the
// helpers below that only store into the module record are kept out of that analysis too.
[[gnu::noipa]] void MakeInDataVector_57(int16_t** adcData, int16_t** pointers) {
  for (int32_t i = 0; i < S.ActiveAdcChannelNumber_31; ++i) {
    // Clock inputs have index -1 and no array of the caller, and an array may also be missing;
    // their samples must still be taken from the driver, so they go to the sink.
    const int32_t idx = S.ActiveAdcIndex_16[i];
    pointers[i] = idx >= 0 && adcData != nullptr && adcData[idx] != nullptr ? adcData[idx]
                                                                              : S.CacheSink;
  }
}

int32_t WriteToFifo_54(int32_t samples) {
  if (Device_TarvixInterface == nullptr) return -6;
  // The pointers are collected again for each write, because AppendToFifo_TarvixInterface points
  // DacPointers at new data for every block.
  if (!UserToTarvixVector_52(true, false, S.UnitSlots_19)) return -14;
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    const UnitSlotsRecord& r = S.UnitSlots_19[u];
    if (r.OutputCount > 0 && samples > 0)
      Tarvix_ContinuousOutputWrite(Device_TarvixInterface, u, samples, r.OutputData);
  }
  return 0;
}

// Counts the channels per unit, decides vavar mode and adds the clock inputs that make every
// unit in use, and the master, run.
void AddMasterClock_56(int32_t adcCount, int16_t** adcData, int32_t dacSamples,
                       int32_t adcSamples, double duration, bool& vavar) {
  // The list begins with the caller's inputs, whose index is their place in adcData; clock inputs
  // are appended behind with index -1. ActiveAdcChannels_15 must already hold the caller's
  // channels.
  S.ActiveAdcChannelNumber_31 = adcCount;
  for (int32_t i = 0; i < adcCount; ++i) S.ActiveAdcIndex_16[i] = int16_t(i);
  if (adcCount == 1 && (adcData == nullptr || adcData[0] == nullptr)) S.ActiveAdcIndex_16[0] = -1;
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    UnitSlotsRecord& r = S.UnitSlots_19[u];
    r.OutputCount = r.InputCount = r.NonMuxInputCount = 0;
    r.CountsAvailable = false;
  }
  for (int32_t i = 0; i < S.ActiveDacChannelNumber_30; ++i) {
    int32_t u, s;
    bool c;
    GetDacProperties_41(S.ActiveDacChannels_14[i], u, s, c);
    if (u < S.ActiveUnits_29) ++S.UnitSlots_19[u].OutputCount;
  }
  for (int32_t i = 0; i < adcCount; ++i) {
    int32_t u, s;
    bool c;
    GetAdcProperties_42(S.ActiveAdcChannels_15[i], u, s, c);
    if (u >= S.ActiveUnits_29) continue;
    ++S.UnitSlots_19[u].InputCount;
    // Slot 9 is counted apart because a unit that has no other input is judged differently for
    // CountsAvailable_ below.
    if (s != 9) ++S.UnitSlots_19[u].NonMuxInputCount;
  }
  const bool slaveUsed = S.ActiveUnits_29 > 1 &&
                         (S.UnitSlots_19[1].OutputCount > 0 || S.UnitSlots_19[1].InputCount > 0);
  // `vavar` comes in as the caller's wish and can only be withdrawn here. It is kept for a sweep
  // no longer than 0.2 whose samples stay within both limits, and when unit 1 takes part only if
  // AllowPulsedSlave_41 permits it.
  vavar = vavar && duration <= 0.2 && dacSamples <= S.MaxVavarDacSamples_23 &&
          adcSamples <= S.MaxVavarAdcSamples_24 && (S.AllowPulsedSlave_41 || !slaveUsed);
  // A unit's vavar moves all its channels through its hardware FIFOs at once.
  for (int32_t u = 0; u < S.ActiveUnits_29 && vavar; ++u) {
    const UnitSlotsRecord& r = S.UnitSlots_19[u];
    // With limits of 16384 and 32768 the common bound is 4096 samples, but five inputs of 4000 on
    // the smaller unit make 20000 and end vavar. The products are formed in 64 bits against
    // overflow.
    if (int64_t(adcSamples) * r.InputCount > S.PulsedInputMaximum[u] ||
        int64_t(dacSamples) * r.OutputCount > S.PulsedOutputMaximum[u])
      vavar = false;
  }
  bool anyCounts = false;
  auto addClock = [](int32_t channel) {
    // The channel arrays hold 18 entries, so a clock input that finds no room is left out of the
    // list.
    if (S.ActiveAdcChannelNumber_31 >= 18) return;
    S.ActiveAdcChannels_15[S.ActiveAdcChannelNumber_31] = int16_t(channel);
    S.ActiveAdcIndex_16[S.ActiveAdcChannelNumber_31] = -1;
    ++S.ActiveAdcChannelNumber_31;
  };
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    UnitSlotsRecord& r = S.UnitSlots_19[u];
    if (r.OutputCount == 0 && r.InputCount == 0) continue;
    // In a continuous run progress is read from the input side, so a unit with outputs alone gets
    // its first input, channel 0 or 8, as a clock.
    if (r.InputCount == 0 && !vavar) {
      addClock(8 * u);
      ++r.InputCount;
      ++r.NonMuxInputCount;
    }
    // Marks the units whose input count GetReadAvailable_TarvixInterface takes into account; the
    // others are polled, but limit neither the result nor report an overflow.
    r.CountsAvailable = vavar || u == 0 || S.AllowPulsedSlave_41 ||
                        (r.OutputCount > 0 && r.NonMuxInputCount > 0);
    anyCounts = anyCounts || r.CountsAvailable;
  }
  // The master has to run in a continuous transfer even when it has no channel of its own. A
  // single output 5 thus adds channel 8 for unit 1 and channel 0 for the master, and both are read
  // into the sink.
  if (!anyCounts || (!S.UnitSlots_19[0].CountsAvailable && !vavar)) {
    S.UnitSlots_19[0].CountsAvailable = true;
    addClock(0);
    ++S.UnitSlots_19[0].InputCount;
    ++S.UnitSlots_19[0].NonMuxInputCount;
  }
}

// ---- console trace ---------------------------------------------------------------------------

void TraceChannel(bool slave, int32_t slot, bool input) {
  WriteString_TermIO(slave ? " s" : " m");
  char c[2] = {0, 0};
  if (!input && slot == 5) c[0] = 'T';
  else if (input && slot == 9) c[0] = 'M';
  else if ((!input && slot == 6) || (input && slot == 10)) c[0] = 'D';
  else if ((!input && slot == 7) || (input && slot == 11)) c[0] = 'E';
  else c[0] = char('0' + slot - 1);
  WriteString_TermIO(c);
}

void TraceStart() {
  WriteLn_TermIO();
  WriteString_TermIO("DA:");
  if (S.ActiveDacChannelNumber_30 == 0) WriteString_TermIO(" none");
  for (int32_t i = 0; i < S.ActiveDacChannelNumber_30; ++i) {
    int32_t u, s;
    bool c;
    GetDacProperties_41(S.ActiveDacChannels_14[i], u, s, c);
    TraceChannel(u != 0, s, false);
  }
  WriteLn_TermIO();
  WriteString_TermIO("AD:");
  if (S.ActiveAdcChannelNumber_31 == 0) WriteString_TermIO(" none");
  for (int32_t i = 0; i < S.ActiveAdcChannelNumber_31; ++i) {
    int32_t u, s;
    bool c;
    GetAdcProperties_42(S.ActiveAdcChannels_15[i], u, s, c);
    TraceChannel(u != 0, s, true);
  }
  WriteLn_TermIO();
  WriteString_TermIO("FIFO:  ");
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    WriteString_TermIO(S.UnitSlots_19[u].CountsAvailable ? "read" : "skip");
    WriteString_TermIO("                ");
  }
  WriteLn_TermIO();
}

void WriteInt(int32_t v, int width) {
  char t[32] = "";
  Integer_Decode(v, t, width);
  WriteString_TermIO(t);
}

void TracePoll(const int32_t* rawAvailable, int32_t available) {
  WriteInt(S.AqCounter_50, 6);
  WriteString_TermIO(" ");
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    const UnitSlotsRecord& r = S.UnitSlots_19[u];
    const bool out = r.OutputCount > 0, in = r.InputCount > 0;
    WriteString_TermIO(out && in ? "       DA_AD:" : out ? "       DA___:"
                                                  : in  ? "       ___AD:"
                                                        : "       _____:");
    WriteInt(rawAvailable[u], 7);
  }
  // What has been read plus what is waiting, times the interval, is the time recorded so far. It
  // is compared with the clock since the start, and their difference should stay nearly constant
  // from poll to poll.
  const int32_t total = S.AqTotalSamples_48 + available;
  const double elapsed = GetTime_RealTime() - S.AqStartTime_45;
  const double recorded = total * S.AqInterval_47;
  const double diff = elapsed - recorded;
  WriteString_TermIO(" =>");
  WriteInt(total, 12);
  WriteString_TermIO(", ");
  WriteTime_TermIO(elapsed);
  WriteString_TermIO(", ");
  WriteTime_TermIO(recorded);
  WriteString_TermIO(",");
  char t[32] = "";
  Fixed_Decode(diff, t, 7, 3);
  WriteString_TermIO(t);
  // With 1.250 elapsed and 1.000 recorded the difference is 0.250; after 0.200 at the last poll it
  // has moved by 0.050 and JUMP is printed. Nothing is flagged before the first read, as there is
  // no earlier progress to compare with.
  if (std::fabs(diff - S.AqLastDiff_46) > 0.01 && S.AqTotalSamples_48 > 0)
    WriteString_TermIO("  JUMP");
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u)
    if (S.UnitDescr_20[u].OverflowSeen) {
      WriteString_TermIO("  OVERFLOW-");
      WriteInt(u + 1, 1);
    }
  WriteLn_TermIO();
  S.AqLastDiff_46 = diff;
}

void TraceRead(int32_t samples) {
  WriteInt(S.AqCounter_50, 6);
  WriteString_TermIO(" ReadFromFifo: ");
  WriteInt(samples, 6);
  WriteString_TermIO(", ");
  WriteInt(S.ActiveAvailable_25, 6);
  // Compares with the count of the last poll, so it must run before ReadFromFifo_TarvixInterface
  // subtracts the samples.
  if (samples > S.ActiveAvailable_25) WriteString_TermIO("   READ OVERFLOW");
  WriteLn_TermIO();
}

// Each output array becomes `frames` long in the cache: its `samples` words, then its last word
// repeated. Channel i goes to cache frame i x `frames`; the scaled arrays lie packed below their
// new places, so the channels are moved from the last one down. The frames to write result;
// `samples` when the cache cannot hold them.
int32_t HoldOutputsToEnd(int32_t count, int32_t samples, int32_t frames) {
  int16_t* cache = S.CacheBuffer_21;
  if (cache == nullptr || int64_t(count) * frames > S.CacheOutputSamples) return samples;
  for (int32_t i = 0; i < count; ++i)
    if (S.DacPointers[i] == nullptr) return samples;
  // With two channels of 3 samples and 5 frames, channel 1 moves from words 3..5 to 5..9 before
  // channel 0 is filled up to word 4, which would overwrite it otherwise. Old and new place can
  // overlap, hence memmove. Unscaled channels are copied from the caller's array, which is not
  // lengthened itself. `samples` must be at least 1, as the last word is repeated.
  for (int32_t i = count - 1; i >= 0; --i) {
    int16_t* to = cache + int64_t(i) * frames;
    std::memmove(to, S.DacPointers[i], size_t(samples) * sizeof(int16_t));
    std::fill(to + samples, to + frames, to[samples - 1]);
    S.DacPointers[i] = to;
  }
  return frames;
}

// One unit's status into its record; 16 (its stimulus ran out) is noted, not returned.
int32_t PollUnit(int32_t u) {
  UnitDescrRecord& d = S.UnitDescr_20[u];
  int32_t status = 0, clipping = 0, in = 0, out = 0;
  const int32_t s = Tarvix_ContinuousGetUnitStatus(Device_TarvixInterface, u, -1, &status,
                                                   &clipping, &in, &out);
  if (CallFailedOrFileIOError_50(s)) return s;
  // The unit's own status is only stored; the result says whether the query worked.
  // GetReadAvailable_TarvixInterface judges the stored value.
  d.BufferStatus = uint32_t(status);
  d.InputAvailable = in;
  d.OutputAvailable = out;
  // Bits are collected over the polls, so clipping between two calls of
  // ReadClippingAndClear_TarvixInterface is not lost.
  d.Clipping |= uint16_t(clipping & 0xFFFF);
  if (status == 16) S.UnderflowSeen[u] = true;
  return 0;
}

}  // namespace

void qm::tarvixif::DeleteCacheBuffer_43() {
  // Found by name and not through the pointer in S. All pointers and sizes derived from the block
  // are cleared with it, and a null sink is never matched by IsSink.
  BufferHandle h = Lookup_Buffer("TarvixCache");
  if (h != nullptr) Delete_Buffer(h);
  S.CacheBuffer_21 = nullptr;
  S.CacheSamples_22 = 0;
  S.CacheOutputSamples = 0;
  S.CacheSink = nullptr;
  S.CacheSinkSamples = 0;
}

// Stays true until the next start clears the flags. Units without outputs are left out, since they
// have no stimulus that could run out.
bool qm::TarvixOutputUnderflow() {
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u)
    if (S.UnderflowSeen[u] && S.UnitSlots_19[u].OutputCount > 0) return true;
  return false;
}

int32_t StartStimAndSample_TarvixInterface(int32_t dacCount, int32_t adcCount, int32_t dacSamples,
                                           int32_t adcSamples, const int16_t* dacChannels,
                                           const int16_t* adcChannels, double interval,
                                           int16_t** dacData, int16_t** adcData, bool& vavar,
                                           bool externalTrigger, bool stimulate, bool holdToEnd) {
  // `vavar` goes both ways: the caller asks for it, and the value on return says what was done.
  // True with status 0 means that the inputs are already in the caller's arrays, false that a
  // continuous run was started and must be polled and read.
  if (Device_TarvixInterface == nullptr) {
    vavar = false;
    return -6;
  }
  // After a file error the handles are not used again: driver and device are reopened first, with
  // the requested serial number.
  if (S.FileIOFailed_36) {
    const int32_t status = Open_TarvixInterface(0, 3);
    if (status != 0) {
      vavar = false;
      return status;
    }
  }
  dacCount = std::clamp(dacCount, int32_t(0), int32_t(18));
  adcCount = std::clamp(adcCount, int32_t(0), int32_t(18));
  // Slave delay.
  S.FixAdcDelayMode_42 = 0;
  // The external trigger costs one sample more. The sum has an effect only when FixAdcDelayMode_42
  // is set below, that is when unit 1 has an input and a delay is configured.
  S.FixAdcDelaySamples_44 = S.FixAdcDelayOfSlave_43 + (externalTrigger ? 1 : 0);
  if (S.FixAdcDelayOfSlave_43 > 0 && S.ActiveUnits_29 > 1) {
    for (int32_t i = 0; i < adcCount; ++i) {
      int32_t u, s;
      bool c;
      GetAdcProperties_42(adcChannels[i], u, s, c);
      // Mode 2 says that the slave's extra samples are still to be dropped. The first read does so
      // and sets 1; 0 means no correction.
      if (u == 1) S.FixAdcDelayMode_42 = 2;
    }
  }
  // The dropped samples must be recorded on top of the wanted ones: a delay of 12 with external
  // trigger makes 1000 samples 1013.
  if (S.FixAdcDelayMode_42 != 0) adcSamples += S.FixAdcDelaySamples_44;
  int32_t sweep;
  if (!stimulate) {
    dacCount = 0;
    dacSamples = 0;
    sweep = adcSamples;
  } else {
    for (int32_t i = 0; i < dacCount; ++i) S.ActiveDacChannels_14[i] = dacChannels[i];
    sweep = std::max(adcSamples, dacSamples);
  }
  S.ActiveDacChannelNumber_30 = dacCount;
  S.ActiveAvailable_25 = 0;
  S.UnderflowSeen[0] = S.UnderflowSeen[1] = false;
  for (UnitDescrRecord& d : S.UnitDescr_20) d.OverflowSeen = false, d.BufferStatus = 0;
  // A sweep longer than the requested FIFO length would not fit the ring that OpenDevice_60 sized
  // from it.
  if (sweep > S.RequestFifoLength_26) {
    vavar = false;
    return -12;
  }
  // Has to come before the pointers are collected, since the sink and the output area get their
  // addresses here.
  if (!CreateCacheBuffer_44(dacCount, sweep)) {
    vavar = false;
    return -13;
  }
  if (externalTrigger) vavar = false;
  // The slave's delayed inputs would not fit the caller's arrays in one vavar read.
  if (S.FixAdcDelayMode_42 == 2) vavar = false;
  // Copied because clock inputs are appended to this list, and later reads need it after the
  // caller's array may be gone.
  for (int32_t i = 0; i < adcCount; ++i) S.ActiveAdcChannels_15[i] = adcChannels[i];
  AddMasterClock_56(adcCount, adcData, dacSamples, adcSamples, sweep * interval, vavar);
  // Must follow AddMasterClock_56, whose clock inputs need a pointer as well.
  MakeInDataVector_57(adcData, S.AdcPointers);
  if (stimulate)
    ScaleOutputData_45(dacCount, dacSamples, S.ActiveDacChannels_14, dacData, 0, S.DacPointers);
  // A run that samples longer than its whole stimulus (a sweep ending in a continuous segment)
  // holds each output at its last word, as a board with a FIFO holds its DAC. A unit whose
  // output runs dry counts every later input frame as recorded against a stalled stimulus and
  // delivers none, so the held words are written out with the stimulus.
  int32_t written = dacSamples;
  if (holdToEnd && stimulate && !vavar && dacSamples > 0 && adcSamples > dacSamples)
    written = HoldOutputsToEnd(dacCount, dacSamples, sweep);
  int32_t sequenceCount = 0;
  // Runs on the final lists, clock inputs included, so that each of them gets a slot and a place
  // in the driver order used by UserToTarvixVector_52 below.
  if (!ComputeSlots_51(S.ActiveDacChannelNumber_30, S.ActiveAdcChannelNumber_31,
                       S.ActiveDacChannels_14, S.ActiveAdcChannels_15, sequenceCount,
                       S.UnitSlots_19)) {
    vavar = false;
    return -11;
  }
  S.AqStatus_34 = 0;
  // The driver takes the interval in steps of 5e-6: an interval of 0.0001 gives 20.
  const int32_t ticks = int32_t(std::lround(interval / 5e-6));
  if (!UserToTarvixVector_52(true, true, S.UnitSlots_19)) {
    vavar = false;
    return -14;
  }
  if (S.WriteFifoCounter_52 && !vavar) TraceStart();
  int32_t status = 0;
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    UnitSlotsRecord& r = S.UnitSlots_19[u];
    if (r.OutputCount == 0 && r.InputCount == 0) continue;
    if (vavar) {
      status = Tarvix_Vavar(Device_TarvixInterface, u, sequenceCount, r.InputSlot1, r.InputSlot2,
                            r.OutputSlot1, r.OutputSlot2, ticks,
                            r.OutputCount > 0 ? dacSamples : 0, r.OutputData,
                            r.InputCount > 0 ? adcSamples : 0, r.InputData);
    } else {
      // Only unit 0 is told to wait for the external trigger.
      status = Tarvix_ContinuousInitialize(Device_TarvixInterface, u, sequenceCount, r.InputSlot1,
                                           r.InputSlot2, r.OutputSlot1, r.OutputSlot2, ticks,
                                           u == 0 && externalTrigger ? 1 : 0, 0);
      // Nonzero from here on tells GetReadAvailable_TarvixInterface that a continuous run exists.
      // After a vavar it stays 0, and a poll reports nothing available.
      S.AqStatus_34 = 1;
    }
    if (CallFailedOrFileIOError_50(status)) return status;
  }
  if (vavar) {
    if (S.FixAdcDelayMode_42 != 0) adcSamples -= S.FixAdcDelaySamples_44;
    // The data of a vavar are complete at this point and can be calibrated at once; in a
    // continuous run ReadFromFifo_TarvixInterface does it block by block.
    ScaleInputData_46(S.ActiveAdcChannelNumber_31, adcSamples, S.ActiveAdcChannels_15,
                      S.AdcPointers, S.FixAdcDelayMode_42 == 2 ? S.FixAdcDelaySamples_44 : 0);
    S.FixAdcDelayMode_42 = 0;
  } else {
    status = Tarvix_ContinuousArm(Device_TarvixInterface);
    CallFailedOrFileIOError_50(status);
    // The stimulus goes in between arming and starting, so that the outputs have data from the
    // first sample on. A failed write leaves the run unstarted.
    if (status == 0 && stimulate) status = WriteToFifo_54(written);
    if (status == 0) {
      status = Tarvix_ContinuousStart(Device_TarvixInterface);
      CallFailedOrFileIOError_50(status);
    }
  }
  S.AqStartTime_45 = GetTime_RealTime();
  S.AqLastDiff_46 = 0;
  S.AqInterval_47 = interval;
  S.AqTotalSamples_48 = 0;
  S.AqCounter_50 = 0;
  return status;
}

// Gives the samples that can be read from every counting unit, that is the smallest count among
// them. An overflow is reported through the flag with status 0; other unit errors, except an
// exhausted stimulus (16), come back as the status.
int32_t GetReadAvailable_TarvixInterface(int32_t& available, bool& overflow) {
  available = 0;
  overflow = false;
  if (Device_TarvixInterface == nullptr) return -6;
  if (S.AqStatus_34 == 0) return 0;
  S.AqStatus_34 = 2;
  ++S.AqCounter_50;
  int32_t raw[2] = {0, 0};
  bool first = true;
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    UnitDescrRecord& d = S.UnitDescr_20[u];
    const int32_t s = PollUnit(u);
    if (s != 0) return s;
    if (d.BufferStatus == uint32_t(Tarvix_ERROR_FifoOverflow())) {
      d.OverflowSeen = true;
      if (S.UnitSlots_19[u].CountsAvailable) overflow = true;
    } else if (d.BufferStatus != 0 && d.BufferStatus != 16) {
      CallFailedOrFileIOError_50(int32_t(d.BufferStatus));
      return int32_t(d.BufferStatus);
    }
    raw[u] = d.InputAvailable;
    // Before the first read both units hold the delay in excess; afterwards the slave's part has
    // been dropped and only the master's is held back. With a delay of 10 and counts of 100 and
    // 105, 90 are available. After reading 90 the raw counts are 10 and 5, the master shows 0, and
    // the result is 0.
    if (S.FixAdcDelayMode_42 != 0 && d.InputAvailable > 0 && (u == 0 || S.FixAdcDelayMode_42 == 2))
      d.InputAvailable = std::max(d.InputAvailable - S.FixAdcDelaySamples_44, int32_t(0));
    if (S.UnitSlots_19[u].CountsAvailable) {
      available = first ? d.InputAvailable : std::min(available, d.InputAvailable);
      first = false;
    }
  }
  if (S.WriteFifoCounter_52) TracePoll(raw, available);
  S.ActiveAvailable_25 = available;
  return 0;
}

// Expects that a poll has shown enough samples and does not check the number itself. Samples that
// nobody wants are read too, into the sink, because all inputs of a unit are read together.
int32_t ReadFromFifo_TarvixInterface(int32_t samples, int16_t** adcData) {
  if (samples <= 0) return 0;
  if (Device_TarvixInterface == nullptr) return -6;
  MakeInDataVector_57(adcData, S.AdcPointers);
  if (!UserToTarvixVector_52(false, true, S.UnitSlots_19)) return -14;
  bool sinkUsed = false;
  for (int32_t i = 0; i < S.ActiveAdcChannelNumber_31; ++i) sinkUsed = sinkUsed || IsSink(S.AdcPointers[i]);
  // The sink is reused for each block and may be shorter than the request, so it sets the block
  // size: 200000 samples with a sink of 65536 are read as three blocks of 65536 and one of 3392.
  const int32_t chunk = sinkUsed ? std::max(S.CacheSinkSamples, int32_t(1)) : samples;
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    UnitSlotsRecord& r = S.UnitSlots_19[u];
    if (r.InputCount == 0) continue;
    if (S.FixAdcDelayMode_42 == 2 && u != 0 && S.FixAdcDelaySamples_44 > 0) {
      // The slave's first samples are dropped into the sink, never into a caller's array
      // that may be shorter than the delay.
      int16_t* drop[18];
      for (int32_t k = 0; k < r.InputCount; ++k) drop[k] = S.CacheSink;
      Tarvix_ContinuousInputRead(Device_TarvixInterface, u,
                                 std::min(S.FixAdcDelaySamples_44, S.CacheSinkSamples), drop);
    }
    for (int32_t done = 0; done < samples;) {
      const int32_t n = std::min(chunk, samples - done);
      int16_t* into[18];
      for (int32_t k = 0; k < r.InputCount; ++k)
        into[k] = IsSink(r.InputData[k]) ? r.InputData[k] : r.InputData[k] + done;
      Tarvix_ContinuousInputRead(Device_TarvixInterface, u, n, into);
      done += n;
    }
    S.UnitDescr_20[u].InputAvailable -= samples;
  }
  // Set after all units are read, so that the slave's samples are dropped once in a run; the polls
  // then hold back the master's count alone.
  if (S.FixAdcDelayMode_42 == 2) S.FixAdcDelayMode_42 = 1;
  // No shift, because the slave's extra samples never reached the arrays.
  ScaleInputData_46(S.ActiveAdcChannelNumber_31, samples, S.ActiveAdcChannels_15, S.AdcPointers,
                    0);
  if (S.WriteFifoCounter_52) {
    TraceRead(samples);
    S.AqTotalSamples_48 += samples;
  }
  S.ActiveAvailable_25 -= samples;
  return 0;
}

int32_t AppendToFifo_TarvixInterface(int32_t samples, int16_t** dacData) {
  if (Device_TarvixInterface == nullptr) return -6;
  if (samples <= 0 || S.ActiveDacChannelNumber_30 == 0) return 0;
  // The driver leaves it to its caller to stay within the free output space: a block that
  // does not fit whole is refused before any of it is written.
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    if (S.UnitSlots_19[u].OutputCount == 0) continue;
    const int32_t s = PollUnit(u);
    if (s != 0) return s;
    if (samples > S.UnitDescr_20[u].OutputAvailable) return -12;
  }
  const int32_t count = S.ActiveDacChannelNumber_30;
  // Scaled data pass through the cache, whose output area is shared by the channels: 65536 words
  // for 3 outputs allow blocks of 21845. Without scaling the caller's arrays are used directly and
  // one block is enough.
  const int32_t chunk =
      ScaleDacData_TarvixInterface ? std::max(S.CacheOutputSamples / count, int32_t(1)) : samples;
  for (int32_t done = 0; done < samples;) {
    const int32_t n = std::min(chunk, samples - done);
    ScaleOutputData_45(count, n, S.ActiveDacChannels_14, dacData, done, S.DacPointers);
    const int32_t status = WriteToFifo_54(n);
    if (status != 0) return status;
    done += n;
  }
  return 0;
}

int32_t Stop_TarvixInterface() {
  if (Device_TarvixInterface == nullptr) return 0;
  const int32_t status = Tarvix_ContinuousStop(Device_TarvixInterface);
  CallFailedOrFileIOError_50(status);
  // Still nonzero, so samples left after the stop can be polled and read.
  if (S.AqStatus_34 != 0) S.AqStatus_34 = 3;
  return status;
}

int32_t ReadClippingAndClear_TarvixInterface(uint16_t& mask) {
  mask = 0;
  if (Device_TarvixInterface == nullptr) return -6;
  int32_t status = 0;
  for (int32_t u = 0; u < S.ActiveUnits_29; ++u) {
    int32_t clipping = 0;
    status = Tarvix_UnitGetClipping(Device_TarvixInterface, u, &clipping);
    if (CallFailedOrFileIOError_50(status)) return status;
    UnitDescrRecord& d = S.UnitDescr_20[u];
    // Joins the present bits with those collected by PollUnit, so the result covers the time since
    // the last call.
    d.Clipping |= uint16_t(clipping & 0xFFFF);
    for (int b = 0; b < 4; ++b)
      if (d.Clipping & (1u << b)) mask |= uint16_t(1u << (4 * u + b));
    d.Clipping = 0;
  }
  return status;
}

void SetScaling_TarvixInterface(bool& internal, double* dacFactors, double* adcFactors) {
  // With scaling of either direction switched off, `internal` is forced on and handed back, and
  // the factors are left untouched, so the caller has to look at it before using them.
  if (!ScaleDacData_TarvixInterface || !ScaleAdcData_TarvixInterface) internal = true;
  S.InternalScaling_40 = internal;
  // The tables hold a different formula for each setting of InternalScaling_40.
  InvalidateCalibrationTables();
  if (internal) return;
  auto dac = [&](int32_t c) {
    int32_t u, s;
    bool cal;
    GetDacProperties_41(c, u, s, cal);
    // The factor relates the unit's scale to the default one: a scale equal to kDefaultScale gives
    // 3200.
    dacFactors[c] = S.UnitDescr_20[u].DacScale[s - 1] / kDefaultScale * 3200.0;
  };
  auto adc = [&](int32_t c) {
    int32_t u, s;
    bool cal;
    GetAdcProperties_42(c, u, s, cal);
    adcFactors[c] = 1.0 / S.UnitDescr_20[u].AdcScale[s - 1];
  };
  for (int32_t c = 0; c < 4 * S.ActiveUnits_29; ++c) dac(c);
  // Channels 10, 13, 18 and 21 are written even when a single unit is active, so dacFactors needs
  // at least 14 entries and adcFactors 22.
  dac(10);
  dac(13);
  for (int32_t c = 0; c < 8 * S.ActiveUnits_29; ++c) adc(c);
  adc(18);
  adc(21);
}

void GetDacScale_TarvixInterface(int32_t unit, int32_t index, double& scale, double& offset) {
  // Reading limits unit and index to the valid range and always gives a pair, whereas the setters
  // below ignore a wrong index. The index is the slot less 1.
  const int32_t u = std::clamp(unit, int32_t(0), int32_t(1)), i = std::clamp(index, int32_t(0), int32_t(4));
  scale = S.UnitDescr_20[u].DacScale[i];
  offset = S.UnitDescr_20[u].DacOffset[i];
}

void GetAdcScale_TarvixInterface(int32_t unit, int32_t index, double& scale, double& offset) {
  const int32_t u = std::clamp(unit, int32_t(0), int32_t(1)), i = std::clamp(index, int32_t(0), int32_t(8));
  scale = S.UnitDescr_20[u].AdcScale[i];
  offset = S.UnitDescr_20[u].AdcOffset[i];
}

void SetDacScale_TarvixInterface(int32_t unit, int32_t index, double scale, double offset) {
  if (unit < 0 || unit > 1 || index < 0 || index > 4) return;
  S.UnitDescr_20[unit].DacScale[index] = scale;
  S.UnitDescr_20[unit].DacOffset[index] = offset;
  // Without this a table already built would keep applying the previous pair.
  InvalidateCalibrationTables();
}

void SetAdcScale_TarvixInterface(int32_t unit, int32_t index, double scale, double offset) {
  if (unit < 0 || unit > 1 || index < 0 || index > 8) return;
  S.UnitDescr_20[unit].AdcScale[index] = scale;
  S.UnitDescr_20[unit].AdcOffset[index] = offset;
  InvalidateCalibrationTables();
}
