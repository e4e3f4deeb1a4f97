// acquisition/TarvixInterface.h
// The Tarvix back end of the AD/DA layer: opening the driver and one device by serial number,
// the units' calibration, the numbering of the layer's channels onto units and sequence slots,
// stimulation and sampling in vavar mode (one driver call per unit, the data back when the
// start returns) or continuous mode (the driver's polling thread moves data through rings
// while the main loop polls, reads and appends), clipping, the driver's data log and the tone
// output on the master's control outputs.
// Statuses: 0 success, a positive driver status (TarvixStatus) or a negative code of this
// module (-5 .. -14, texts from GetErrorText_TarvixInterface). Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

class TarvixDriver;
class TarvixDeviceSessionClient;

extern TarvixDriver* Driver_TarvixInterface;
extern TarvixDeviceSessionClient* Device_TarvixInterface;
extern int32_t DeviceIndex_TarvixInterface;
// Calibration is applied to outputs, to inputs; both FALSE with "Tarvix_Scale.Off".
extern bool ScaleDacData_TarvixInterface;
extern bool ScaleAdcData_TarvixInterface;

void Body_TarvixInterface();
void InitModule_TarvixInterface();
void Shutdown_TarvixInterface();

// ---- driver and device ----
bool Active_TarvixInterface();
bool DriverIsOpen_TarvixInterface();
bool DeviceIsOpen_TarvixInterface();
int32_t Open_TarvixInterface(int32_t startIndex, int32_t matchMode);
int32_t OpenDriver_TarvixInterface();
void Close_TarvixInterface();
int32_t DriverRefresh_TarvixInterface();
int32_t ResetUSB_TarvixInterface();
void SetDeviceSerialNumber_TarvixInterface(const char* serial, int high);
// Checks that the device `serial` (or, empty, the only device) is there; on success serial
// holds its full number. Ends with driver and device closed.
int32_t CheckDeviceNumber_TarvixInterface(char* serial, int serialHigh, char* message,
                                          int messageHigh);
// Equal but for the characters at positions 8, 9 and 14 (a unit's type and index digits).
bool EqualDeviceNumbers_TarvixInterface(const char* a, int aHigh, const char* b, int bHigh);
void GetUnitSerialNumber_TarvixInterface(int32_t n, char* serial, int high);
// The FIFO length the back end will use for a requested one: at least 65536.
int32_t SetFIFOLength_TarvixInterface(int32_t n);
// The bytes of the ring a unit is given for a FIFO request (the stimulus points of all the
// stimulus buffers).
int64_t RingBytes_TarvixInterface(int32_t fifoRequest);
// The largest FIFO request whose rings a session holds, whatever its number of units.
int32_t LargestFifoRequest_TarvixInterface();
// The FIFO request of the last open that the driver refused for its rings (too large to lay
// out, or more memory than the computer gave); 0 when the last open was not refused so.
int32_t BufferRefusedRequest_TarvixInterface();
int32_t GetInfo_TarvixInterface(int32_t& fifoLength, int32_t& dacChannels, int32_t& adcChannels,
                                int32_t& units);
void MapMuxAdc_TarvixInterface(int32_t adcRack1, int32_t adcRack2);
int32_t GetVersions_TarvixInterface(int32_t unit, int32_t& driverVersion, int32_t& firmware,
                                    int32_t& logic);
bool ValidateFpgaVersion_TarvixInterface(char* message, int high);
void GetErrorText_TarvixInterface(int32_t status, char* text, int high);

// ---- channels and slots ----
bool GetSlots_TarvixInterface(int32_t dacCount, int32_t adcCount, const int16_t* dacChannels,
                              const int16_t* adcChannels, int16_t* dacPositions,
                              int16_t* adcPositions, int32_t& sequenceCount);
bool UnitHasActiveDac_TarvixInterface(int32_t unit, int32_t count, const int16_t* channels);

// ---- data log ----
void ActivateLogging_TarvixInterface();
bool SetLogging_TarvixInterface(bool on);
bool IsLogging_TarvixInterface();

// ---- tone output (pitch on control output 0, attenuation on 1 of the master) ----
int32_t SoundOn_TarvixInterface(double frequency, double volume);
int32_t SoundOff_TarvixInterface();
bool SoundIsOn_TarvixInterface();

// ---- stimulation and sampling ----
int32_t StartStimAndSample_TarvixInterface(int32_t dacCount, int32_t adcCount, int32_t dacSamples,
                                           int32_t adcSamples, const int16_t* dacChannels,
                                           const int16_t* adcChannels, double interval,
                                           int16_t** dacData, int16_t** adcData, bool& vavar,
                                           bool externalTrigger, bool stimulate,
                                           bool holdToEnd = false);
// holdToEnd: the caller gives the whole stimulus, and outputs hold their last word while the
// run samples beyond it (nothing is appended later).
int32_t GetReadAvailable_TarvixInterface(int32_t& available, bool& overflow);
int32_t ReadFromFifo_TarvixInterface(int32_t samples, int16_t** adcData);
int32_t AppendToFifo_TarvixInterface(int32_t samples, int16_t** dacData);
int32_t Stop_TarvixInterface();
int32_t ReadClippingAndClear_TarvixInterface(uint16_t& mask);
void SetScaling_TarvixInterface(bool& internal, double* dacFactors, double* adcFactors);
void GetDacScale_TarvixInterface(int32_t unit, int32_t index, double& scale, double& offset);
void GetAdcScale_TarvixInterface(int32_t unit, int32_t index, double& scale, double& offset);
void SetDacScale_TarvixInterface(int32_t unit, int32_t index, double scale, double offset);
void SetAdcScale_TarvixInterface(int32_t unit, int32_t index, double scale, double offset);

template <std::size_t N> void SetDeviceSerialNumber_TarvixInterface(const char (&s)[N]) {
  SetDeviceSerialNumber_TarvixInterface(s, int(N) - 1);
}
template <std::size_t N, std::size_t M>
int32_t CheckDeviceNumber_TarvixInterface(char (&serial)[N], char (&message)[M]) {
  return CheckDeviceNumber_TarvixInterface(serial, int(N) - 1, message, int(M) - 1);
}
template <std::size_t N> void GetErrorText_TarvixInterface(int32_t status, char (&text)[N]) {
  GetErrorText_TarvixInterface(status, text, int(N) - 1);
}

namespace qm {
// Whether a unit that outputs stimulus ran out of it (its outputs held) since the start of
// the continuous run, as the last poll found it.
bool TarvixOutputUnderflow();
}  // namespace qm
