// Build/Common/Tarvix/Driver/Tarvix.h
// The Tarvix driver's shared types and limits, and its plain function interface (Tarvix_...),
// the only entry into the driver. Every function that returns a value returns a TarvixStatus
// (0 for success) unless its comment says otherwise; pointer, index and count preconditions
// are assertions, never statuses.
#pragma once
#include <cstdint>

// The result of every driver call: 0 for success, 1..50 for failures with fixed texts.
using TarvixStatus = int32_t;

inline constexpr int32_t Tarvix_MAXIMUM_SEQUENCE_COUNT = 8;
// Size of every register block; every FIFO transfer is a whole multiple of it.
inline constexpr int32_t Tarvix_TRANSFER_SIZE = 4096;
// EEPROM bytes moved per EEPROM window transfer; EEPROM offsets and sizes are multiples of it.
inline constexpr int32_t Tarvix_SERVICE_EEPROM_BLOCK_SIZE = 64;

namespace qm::tarvix {
// The statuses the classes of the driver produce themselves.
inline constexpr TarvixStatus kOk = 0;
inline constexpr TarvixStatus kBusy = 4;
inline constexpr TarvixStatus kConflictingAdc7 = 2;
inline constexpr TarvixStatus kCannotOpen = 5;
inline constexpr TarvixStatus kInUse = 6;
inline constexpr TarvixStatus kUnitInaccessible = 8;
inline constexpr TarvixStatus kFileIO = 18;
inline constexpr TarvixStatus kReadIncomplete = 19;
inline constexpr TarvixStatus kWriteIncomplete = 20;
inline constexpr TarvixStatus kInvalidChannel = 22;
inline constexpr TarvixStatus kInvalidInterval = 27;
inline constexpr TarvixStatus kInvalidSequence = 28;
inline constexpr TarvixStatus kInvalidTrigger = 31;
inline constexpr TarvixStatus kLogNotCreated = 33;

// Hardware FIFO depths a unit may report. A record claiming more is refused before anything
// is sized from it: 16 Mi samples is 64 times the deepest FIFO a unit has.
inline constexpr int32_t kMaximumFifoSamples = 1 << 24;
}  // namespace qm::tarvix

// The driver handle: proves that the process-wide service exists.
class TarvixDriver;
// The handle of an open device.
class TarvixDeviceSessionClient;

inline constexpr int32_t Tarvix_DRIVER_VERSION = 7;
inline constexpr int32_t Tarvix_SERVICE_VERSION = 8;

// ---- driver -----------------------------------------------------------------------------------

// 0, or 34 when the handle or the service cannot be created (the handle is then null).
TarvixStatus Tarvix_DriverOpen(TarvixDriver** _driver, bool unused);
void Tarvix_DriverClose(TarvixDriver* driver);
void Tarvix_GetStatusDescription(TarvixStatus status, char* description,
                                 int32_t description_length);
void Tarvix_DriverGetVersion(TarvixDriver* driver, int32_t* driver_version,
                             int32_t* service_version, char* message, int32_t message_length);
TarvixStatus Tarvix_DriverRefreshConfiguration(TarvixDriver* driver);
TarvixStatus Tarvix_DriverGetDeviceCount(TarvixDriver* driver, int32_t* count);
TarvixStatus Tarvix_DeviceGetConfiguration(TarvixDriver* driver, int32_t device_index,
                                           int32_t* status, char* serial_number,
                                           int32_t serial_number_length);
TarvixStatus Tarvix_DeviceOpen(TarvixDriver* driver, int32_t device_index,
                               int32_t buffer_samples, TarvixDeviceSessionClient** device);
TarvixStatus Tarvix_DeviceConnect(TarvixDriver* driver, int32_t device_index,
                                  TarvixDeviceSessionClient** device);
void Tarvix_DeviceClose(TarvixDeviceSessionClient* device);
void Tarvix_DeviceGetUnitCount(TarvixDeviceSessionClient* device, int32_t* count);
// Sleeps on the host until now + seconds (at least 0.001 s) on the monotonic clock.
void Tarvix_SystemDelay(double seconds);

// ---- units ------------------------------------------------------------------------------------

TarvixStatus Tarvix_UnitGetConfiguration(TarvixDeviceSessionClient* device, int32_t unit_index,
                                         char* serial_number, int32_t serial_number_length,
                                         int32_t* pulsed_input_maximum_samples,
                                         int32_t* pulsed_output_maximum_samples);
// The clipping byte (bit n: board n + 1 clipped); a failed read returns its status and
// stores 0.
TarvixStatus Tarvix_UnitGetClipping(TarvixDeviceSessionClient* device, int32_t unit_index,
                                    int32_t* clipping);
TarvixStatus Tarvix_UnitDelay(TarvixDeviceSessionClient* device, int32_t unit_index,
                              double seconds);
TarvixStatus Tarvix_ControlOutputWrite(TarvixDeviceSessionClient* device, int32_t unit_index,
                                       int32_t channel, double volts);
TarvixStatus Tarvix_UnitGetInputScaling(TarvixDeviceSessionClient* device, int32_t unit_index,
                                        int32_t input_channel, double* scale, double* offset);
TarvixStatus Tarvix_UnitGetOutputScaling(TarvixDeviceSessionClient* device, int32_t unit_index,
                                         int32_t output_channel, double* scale, double* offset);

// ---- continuous acquisition -------------------------------------------------------------------

TarvixStatus Tarvix_ContinuousInitialize(TarvixDeviceSessionClient* device, int32_t unit_index,
                                         int32_t sequence_count, const int32_t* input_slot_1,
                                         const int32_t* input_slot_2,
                                         const int32_t* output_slot_1,
                                         const int32_t* output_slot_2,
                                         int32_t sampling_interval, int32_t trigger_mode,
                                         int32_t latency_frames);
TarvixStatus Tarvix_ContinuousArm(TarvixDeviceSessionClient* device);
TarvixStatus Tarvix_ContinuousStart(TarvixDeviceSessionClient* device);
TarvixStatus Tarvix_ContinuousStop(TarvixDeviceSessionClient* device);
TarvixStatus Tarvix_ContinuousGetUnitStatus(TarvixDeviceSessionClient* device,
                                            int32_t unit_index, int32_t clipping_retain_mask,
                                            int32_t* status, int32_t* clipping_mask,
                                            int32_t* input_available_samples,
                                            int32_t* output_available_samples);
// The two transfers return the ring's new index, not a status.
int32_t Tarvix_ContinuousInputRead(TarvixDeviceSessionClient* device, int32_t unit_index,
                                   int32_t input_samples, int16_t* const* data);
int32_t Tarvix_ContinuousOutputWrite(TarvixDeviceSessionClient* device, int32_t unit_index,
                                     int32_t output_samples, const int16_t* const* data);

// ---- asynchronous slots -----------------------------------------------------------------------

void Tarvix_AsynchronousInputSet(TarvixDeviceSessionClient* device, int32_t unit_index,
                                 int32_t slot, bool asynchronous);
int32_t Tarvix_AsynchronousInputGetAvailable(TarvixDeviceSessionClient* device,
                                             int32_t unit_index, int32_t slot,
                                             int32_t* frames);
int32_t Tarvix_AsynchronousInputRead(TarvixDeviceSessionClient* device, int32_t unit_index,
                                     int32_t slot, int32_t frames, int16_t* data);
void Tarvix_AsynchronousOutputSet(TarvixDeviceSessionClient* device, int32_t unit_index,
                                  int32_t slot, bool asynchronous, int16_t value);
int32_t Tarvix_AsynchronousOutputGetAvailable(TarvixDeviceSessionClient* device,
                                              int32_t unit_index, int32_t slot,
                                              int32_t* frames);
int32_t Tarvix_AsynchronousOutputWrite(TarvixDeviceSessionClient* device, int32_t unit_index,
                                       int32_t slot, int32_t frames, const int16_t* data);

// ---- vavar ------------------------------------------------------------------------------------

// One stimulation and acquisition that fits the unit's FIFOs.
TarvixStatus Tarvix_Vavar(TarvixDeviceSessionClient* device, int32_t unit_index,
                          int32_t sequence_count, const int32_t* input_slot_1,
                          const int32_t* input_slot_2, const int32_t* output_slot_1,
                          const int32_t* output_slot_2, int32_t interval, int32_t output_count,
                          const int16_t* const* output_data, int32_t input_count,
                          int16_t* const* input_data);

// ---- service ----------------------------------------------------------------------------------

TarvixStatus Tarvix_ServiceGetUnitCount(TarvixDriver* driver, int32_t device_index,
                                        int32_t* count);
TarvixStatus Tarvix_ServiceGetUnitStatus(TarvixDriver* driver, int32_t device_index,
                                         int32_t unit_index, int32_t* status);
TarvixStatus Tarvix_ServiceGetUnitHardware(TarvixDriver* driver, int32_t device_index,
                                           int32_t unit_index, int32_t* firmware,
                                           int32_t* logic);
TarvixStatus Tarvix_ServiceUnlock(TarvixDriver* driver, int32_t device_index,
                                  int32_t unit_index, bool unlock);
TarvixStatus Tarvix_ServiceReadEEPROM(TarvixDriver* driver, int32_t device_index,
                                      int32_t unit_index, int32_t address, int32_t size,
                                      uint8_t* data);
TarvixStatus Tarvix_ServiceWriteEEPROM(TarvixDriver* driver, int32_t device_index,
                                       int32_t unit_index, int32_t address, int32_t size,
                                       const uint8_t* data);
// The status of the transfer-size write that carries the new port E flag.
TarvixStatus Tarvix_ServiceEnablePortE(TarvixDriver* driver, int32_t device_index,
                                       int32_t unit_index, bool enable);
TarvixStatus Tarvix_ServiceReadPortE(TarvixDriver* driver, int32_t device_index,
                                     int32_t unit_index, int32_t size, uint8_t* data);
TarvixStatus Tarvix_ServiceWritePortE(TarvixDriver* driver, int32_t device_index,
                                      int32_t unit_index, int32_t size, const uint8_t* data);
TarvixStatus Tarvix_ServiceLogOpen(TarvixDriver* driver, const char* file_path);
TarvixStatus Tarvix_ServiceLogClose(TarvixDriver* driver);
TarvixStatus Tarvix_ServiceLogEnable(TarvixDriver* driver, int32_t mode);
TarvixStatus Tarvix_ServiceLogDisable(TarvixDriver* driver);

// The statuses subsystem callers compare results against: 3, 7, 15 and 18.
TarvixStatus Tarvix_ERROR_ServiceNotConnected();
TarvixStatus Tarvix_ERROR_DeviceNotAvailable();
TarvixStatus Tarvix_ERROR_FifoOverflow();
TarvixStatus Tarvix_ERROR_FileIO();
