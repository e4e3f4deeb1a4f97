// acquisition/TarvixInterfaceState.h
// The Tarvix back end's module state and the calibration steps, for the back end itself and
// for its benchmark; no other module includes it.
#pragma once
#include <cstdint>

namespace qm::tarvixif {

inline constexpr double kDefaultScale = 0.0003125;  // volts per unit: 3200 units per volt

// Identity, calibration and poll results of one unit. Calibration entry s - 1 belongs to
// slot value s (outputs 1..5, inputs 1..9).
struct UnitDescrRecord {
  char SerialNumber[81];
  double DacScale[5];
  double DacOffset[5];
  double AdcScale[9];
  double AdcOffset[9];
  int32_t InputAvailable;
  int32_t OutputAvailable;
  uint32_t BufferStatus;
  uint16_t Clipping;
  bool OverflowSeen;
};

// One unit's channel sequence of the current start: slot values per position (0 empty) and
// the position in the active list of the channel in each slot (-1 empty).
struct UnitSlotsRecord {
  int32_t InputSlot1[8], InputSlot2[8], OutputSlot1[8], OutputSlot2[8];
  int32_t OutputIndex1[8], OutputIndex2[8];
  int32_t InputIndex1[8], InputIndex2[8];
  int16_t* OutputData[18];
  int16_t* InputData[18];
  int32_t OutputCount, InputCount;
  int32_t NonMuxInputCount;
  bool CountsAvailable;
};

struct ChannelDescr {
  int32_t unit = -1, index = -1;
};

struct State {
  int32_t DriverVersion_27 = 0, ServiceVersion_28 = 0;
  bool OpenFailed_35 = false, FileIOFailed_36 = false;
  bool MasterMissing_37 = false, SlaveMissing_38 = false;
  int32_t ActiveUnits_29 = 1;
  UnitDescrRecord UnitDescr_20[2] = {};
  UnitSlotsRecord UnitSlots_19[2] = {};
  ChannelDescr DacDescr_17[18], AdcDescr_18[18];
  char RequestedDeviceSerialNo_12[81] = "";
  char LastFoundDeviceNumber_13[81] = "";
  int32_t RequestFifoLength_26 = 65536;
  int32_t MaxVavarDacSamples_23 = 0, MaxVavarAdcSamples_24 = 0;
  int32_t PulsedInputMaximum[2] = {}, PulsedOutputMaximum[2] = {};  // samples, per unit
  int32_t MappedMuxAdc_Rack1_32 = -1, MappedMuxAdc_Rack2_33 = -1;
  uint8_t DebugStatus_11 = 0;
  bool SoundActive_39 = false;

  // Stimulation and sampling.
  int32_t ActiveDacChannelNumber_30 = 0;
  int16_t ActiveDacChannels_14[18] = {};
  int32_t ActiveAdcChannelNumber_31 = 0;
  int16_t ActiveAdcChannels_15[18] = {};
  int16_t ActiveAdcIndex_16[18] = {};
  int16_t* DacPointers[18] = {};  // calibrated (or the caller's) output arrays, list order
  int16_t* AdcPointers[18] = {};  // input arrays, list order
  // The cache "TarvixCache": calibrated output copies from its start, then a separate sink
  // for inputs without a caller array.
  int16_t* CacheBuffer_21 = nullptr;
  int32_t CacheSamples_22 = 0;
  int32_t CacheOutputSamples = 0;  // samples of the output area
  int16_t* CacheSink = nullptr;
  int32_t CacheSinkSamples = 0;
  bool InternalScaling_40 = true;
  uint8_t AqStatus_34 = 0;
  int32_t ActiveAvailable_25 = 0;
  bool AllowPulsedSlave_41 = true;
  int32_t FixAdcDelayOfSlave_43 = 0;
  uint8_t FixAdcDelayMode_42 = 0;
  int32_t FixAdcDelaySamples_44 = 0;
  bool WriteFifoCounter_52 = false;
  int32_t AqCounter_50 = 0, AqTotalSamples_48 = 0;
  double AqStartTime_45 = 0, AqInterval_47 = 0, AqLastDiff_46 = 0;
  bool UnderflowSeen[2] = {};  // the unit's stimulus ran out (ring status 16)
  // Calibration tables: for each unit and slot (outputs 1..5, then inputs 1..9) the calibrated
  // value of every 16-bit sample, built on first use from the unit's calibration and the
  // scaling mode, so that calibrating a sample is one look-up. Allocated with the first cache.
  int16_t* Tables = nullptr;
  bool TableValid[2][14] = {};
};
extern State S;

void ClearSlots(UnitSlotsRecord& r);
bool CallFailedOrFileIOError_50(int32_t status);
void GetDacProperties_41(int32_t channel, int32_t& unit, int32_t& slot, bool& calibrated);
void GetAdcProperties_42(int32_t channel, int32_t& unit, int32_t& slot, bool& calibrated);
bool ComputeSlots_51(int32_t dacCount, int32_t adcCount, const int16_t* dacChannels,
                     const int16_t* adcChannels, int32_t& sequenceCount, UnitSlotsRecord* slots);
void DeleteCacheBuffer_43();
// The calibration tables are rebuilt on next use (the calibration or scaling mode changed).
void InvalidateCalibrationTables();
bool CreateCacheBuffer_44(int32_t dacCount, int32_t sweepLength);
// Calibrated copies of `samples` samples of each output (source[i] + offset) into the cache's
// output area; uncalibrated ports pass the caller's arrays. target[i]: what goes to the unit.
void ScaleOutputData_45(int32_t count, int32_t samples, const int16_t* channels,
                        int16_t* const* source, int32_t offset, int16_t** target);
// Calibrates every input array but the sink in place; inputs of units other than the master
// first drop `shift` samples from their front.
void ScaleInputData_46(int32_t count, int32_t samples, const int16_t* channels,
                       int16_t* const* arrays, int32_t shift);

}  // namespace qm::tarvixif
