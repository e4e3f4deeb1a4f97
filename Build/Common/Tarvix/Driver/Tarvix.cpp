// Build/Common/Tarvix/Driver/Tarvix.cpp
#include "Tarvix.h"

#include <cassert>
#include <cstring>
#include <new>

#include "SysPlatform.h"
#include "TarvixDeviceManager.h"
#include "TarvixDeviceSessionClient.h"
#include "TarvixUnitBufferClient.h"

using namespace qm::tarvix;

// Puts a plain function interface over a process-wide service and the client object of each open
// device. A caller opens the driver, then a device; from there calls take two paths: settings go
// to the service, keyed by session identifier and unit index, while samples move through the
// unit's ring client. Continuous work runs in the order initialize, arm, start, then poll and
// transfer, then stop, whereas the one-shot call does setup, output, run and input in one go.
// Settings calls on an active device return kBusy. The driver handle itself holds no state and
// serves as a token that callers must pass.
class TarvixDriver {
 public:
  explicit TarvixDriver(bool) {}
};

namespace {

// Indexed directly by status value, so position is meaning: inserting or removing an entry shifts
// the text of every later status. Adjacent literals without a comma between them form one entry,
// as in 18, 43 and 44. The bound of 51 covers 0 to 50 and must change together with the range test
// in Tarvix_GetStatusDescription.
const char* const kStatusTexts[51] = {
    "No error",
    "The device driver version is incompatible",
    "The channel sequence contains conflicting AD7 channels",
    "The device driver is missing. Please install the device driver",
    "The device is busy performing a different operation",
    "Unable to open the device. Make sure the device is on and plugged into the computer",
    "The requested device is in use by another session",
    "The device is not available or ready to be opened",
    "Unabled to access the requested unit",
    "The driver has not been initialized",
    "The driver is already in use",
    "Unknown status",
    "EEPROM offset must be a multiple of Tarvix_SERVICE_EEPROM_BLOCK_SIZE",
    "EEPROM size must be a multiple of Tarvix_SERVICE_EEPROM_BLOCK_SIZE",
    "Error allocating acquisition memory buffers",
    "The input FIFO has overflowed",
    "The output FIFO has underflowed",
    "The input FIFO has overflowed",
    "An error occured communicating with the device. Make sure the device is plugged into the "
    "computer and turned on",
    "Device error. Read not completed",
    "Device error. Write not completed",
    "The required allocation size is too large",
    "Invalid channel specified",
    "Unknown connection. The unit may have been unplugged",
    "Invalid schedule decimation",
    "Invalid device specified",
    "The device handle is invalid",
    "Invalid sequence interval",
    "Invalid unit acquisition sequence. All units must acquire on the same number of channels",
    "Unknown session. The unit may have been unplugged",
    "Invalid character string",
    "Invalid trigger mode",
    "Invalid device unit specified",
    "Unknown status",
    "Out of memory",
    "Error creating a MUTEX for internal use",
    "The continuous acquisition resources have not been allocated",
    "The device is not armed. It must be armed before starting acquisition and writing data",
    "The operation can be performed only by the master application",
    "The operation can be performed only by a slave application",
    "Input buffer must be supplied when an input channel is enabled",
    "Output data must be supplied when an output channel is enabled",
    "Unable to perform OpenProcess",
    "Invalid read count in vavar mode. The hardware FIFO is not large enough to store the "
    "requested amount of data",
    "Invalid write count in vavar mode. The hardware FIFO is not large enough to hold the "
    "supplied amount of data",
    "Invalid read count. The requested amount of data is not available",
    "The device is recording, parameters cannot be modified",
    "An error occured communicating to the service",
    "Error creating a thread",
    "The requested unit is missing",
    "Invalid write count. There is not space available to receive the amount of data supplied",
};

// Gate for calls that must not disturb a running acquisition; they return kBusy (4) before
// anything reaches the service. The calls that drive or feed a running acquisition, such as start,
// stop, poll and the ring transfers, leave it out.
bool Busy(TarvixDeviceSessionClient* device) { return device->IsActive(); }

// Valid indexes run from 0 to the unit count minus 1: with 2 units, 0 and 1 pass and 2 fails. The
// test exists only in builds without NDEBUG, so a valid index is the caller's duty; the casts to
// void keep the parameters from raising unused warnings when the assertion is compiled out.
void AssertUnit(TarvixDeviceSessionClient* device, int32_t unit_index) {
  assert(unit_index >= 0 && unit_index < device->GetUnitCount() && "unit_index");
  (void)device;
  (void)unit_index;
}

// Shared body of Tarvix_DeviceOpen and Tarvix_DeviceConnect. It works in stages, and each failure
// undoes just the stages already done, so the caller receives either a complete handle or null
// with a nonzero status. The handle belongs to the caller until Tarvix_DeviceClose.
TarvixStatus OpenDevice(TarvixDriver* driver, int32_t device_index, int32_t buffer_samples,
                        TarvixDeviceSessionClient** device) {
  assert(driver != nullptr && "driver");
  assert(device != nullptr && "device");
  assert(device_index >= 0 && "device_index");
  assert(buffer_samples >= 0 && "buffer_samples");
  *device = nullptr;
  // The nothrow form turns a failed allocation into status 34 (out of memory) instead of an
  // exception leaving this plain function interface.
  TarvixDeviceSessionClient* client = new (std::nothrow) TarvixDeviceSessionClient;
  if (client == nullptr) return 34;
  int32_t session = 0, unit_count = 0, buffer_size = 0;
  uint8_t* buffer = nullptr;
  // The service fills in the session, the unit count and the buffer that the ring clients will
  // work on; the locals start at zero and null and are used only if the call returns 0.
  const TarvixStatus s = TarvixServerInterfaceDeviceOpen(
      false, device_index, buffer_samples, &session, &unit_count, &buffer_size, &buffer);
  // The client has been given neither session nor buffer at this point, so deleting it is the
  // whole cleanup, and the service's own status goes back to the caller.
  if (s != 0) {
    delete client;
    return s;
  }
  // From here the client knows its session and unit count, which later calls read back through
  // GetSessionIdentifier and GetUnitCount. The buffer is attached afterwards, and unit_buffers
  // shows whether that produced the ring clients.
  client->Setup(true, device_index, session, unit_count);
  client->Map(buffer_size, buffer);
  if (client->unit_buffers == nullptr) {
    // Without its ring clients the handle could not move a sample: give the session back.
    TarvixServerInterfaceDeviceClose(session);
    delete client;
    return 34;
  }
  *device = client;
  return 0;
}

}  // namespace

// ---- driver -----------------------------------------------------------------------------------

TarvixStatus Tarvix_DriverOpen(TarvixDriver** _driver, bool unused) {
  // Creates the handle first and the service second. The out parameter is cleared at the start and
  // set only once both exist, so a caller can test either the status or the pointer.
  assert(_driver != nullptr && "_driver");
  *_driver = nullptr;
  TarvixDriver* driver = new (std::nothrow) TarvixDriver(unused);
  if (driver == nullptr) return 34;
  // Every other call relies on the service: without it the open fails and leaves nothing.
  if (TarvixService::CreateService() == nullptr) {
    delete driver;
    return 34;
  }
  *_driver = driver;
  return 0;
}

// Counterpart of a successful Tarvix_DriverOpen, to be called once per handle. A null handle
// returns before DestroyService, so closing after a failed open does not tear down a service that
// this caller did not obtain.
void Tarvix_DriverClose(TarvixDriver* driver) {
  if (driver == nullptr) return;
  delete driver;
  TarvixService::DestroyService();
}

// Accepts any status value and leaves a terminated string in the caller's buffer, shortened if the
// buffer is too small. It needs no driver handle, so it can also explain a failed
// Tarvix_DriverOpen.
void Tarvix_GetStatusDescription(TarvixStatus status, char* description,
                                 int32_t description_length) {
  assert(description != nullptr && "description");
  assert(description_length > 0 && "description_length");
  // Both ends are tested because the parameter is signed: -1 and 51 get the fallback text, while
  // 50 still reads the last table entry.
  const char* text = status >= 0 && status <= 50 ? kStatusTexts[status] : "Unknown status";
  // strncpy writes no terminator when the text fills the buffer, hence the explicit zero
  // afterwards. With a length of 5, "No error" is first copied as "No er" and then ends up as "No
  // e".
  std::strncpy(description, text, size_t(description_length));
  description[description_length - 1] = 0;
}

// Works without an open driver, unlike the other calls that take the handle. The driver version is
// a constant and is stored in either case; the service version stays 0 unless the handle is
// present and the service is asked for it.
void Tarvix_DriverGetVersion(TarvixDriver* driver, int32_t* driver_version,
                             int32_t* service_version, char* message, int32_t message_length) {
  assert(driver_version != nullptr && "driver_version");
  assert(service_version != nullptr && "service_version");
  assert(message != nullptr && "message");
  assert(message_length > 0 && "message_length");
  *driver_version = Tarvix_DRIVER_VERSION;
  *service_version = 0;
  // An empty message is the sign that the service was queried; only the branch for a null handle
  // puts text there.
  message[0] = 0;
  if (driver != nullptr) {
    TarvixServerInterfaceGetVersion(service_version);
  } else {
    std::strncpy(message, "Service not open", size_t(message_length));
    // Restores the terminator in case the text was cut to the buffer length.
    message[message_length - 1] = 0;
  }
}

// The service call's outcome is not examined, so the 0 returned says only that the request was
// made.
TarvixStatus Tarvix_DriverRefreshConfiguration(TarvixDriver* driver) {
  assert(driver != nullptr && "driver");
  TarvixServerInterfaceRefreshConfiguration();
  return 0;
}

// The count is set to 0 before the service is asked, so it holds a defined value even if the call
// stores nothing. The returned status is 0 in all cases, which makes the count the only result to
// look at.
TarvixStatus Tarvix_DriverGetDeviceCount(TarvixDriver* driver, int32_t* count) {
  assert(driver != nullptr && "driver");
  assert(count != nullptr && "count");
  *count = 0;
  TarvixServerInterfaceDeviceGetCount(count);
  return 0;
}

// Two different statuses are in play: the return value tells whether the queries worked, and
// *status receives the condition of the device itself. A device can therefore be reported as
// unavailable through *status while the call returns 0.
TarvixStatus Tarvix_DeviceGetConfiguration(TarvixDriver* driver, int32_t device_index,
                                           int32_t* status, char* serial_number,
                                           int32_t serial_number_length) {
  assert(driver != nullptr && "driver");
  assert(status != nullptr && "status");
  assert(serial_number != nullptr && "serial_number");
  assert(device_index >= 0 && "device_index");
  assert(serial_number_length > 0 && "serial_number_length");
  int32_t device_status = 0;
  // Kept in a local until the serial number has been read as well, so *status is left untouched
  // when either query fails.
  TarvixStatus s = TarvixServerInterfaceDeviceGetStatus(device_index, &device_status);
  if (s != 0) return s;
  s = TarvixServerInterfaceDeviceGetSerialNumber(device_index, serial_number_length,
                                                 serial_number);
  if (s != 0) return s;
  *status = device_status;
  return 0;
}

// Opens with a sample buffer size chosen by the caller, which may be 0 but not negative. The
// result must be released with Tarvix_DeviceClose.
TarvixStatus Tarvix_DeviceOpen(TarvixDriver* driver, int32_t device_index,
                               int32_t buffer_samples, TarvixDeviceSessionClient** device) {
  return OpenDevice(driver, device_index, buffer_samples, device);
}

// Same path as Tarvix_DeviceOpen with a request for 0 buffer samples. The handle has the same type
// and is closed the same way.
TarvixStatus Tarvix_DeviceConnect(TarvixDriver* driver, int32_t device_index,
                                  TarvixDeviceSessionClient** device) {
  return OpenDevice(driver, device_index, 0, device);
}

// Takes ownership of the handle and frees it; a null handle is ignored. The pointer must not be
// used in any later call.
void Tarvix_DeviceClose(TarvixDeviceSessionClient* device) {
  if (device == nullptr) return;
  // The client side is stopped while the session and the client object still exist; the session is
  // closed next and the object deleted last, since the close needs the identifier stored in it.
  device->ContinuousStop();
  if (device->IsOpen()) TarvixServerInterfaceDeviceClose(device->GetSessionIdentifier());
  delete device;
}

void Tarvix_DeviceGetUnitCount(TarvixDeviceSessionClient* device, int32_t* count) {
  assert(device != nullptr && "device");
  assert(count != nullptr && "count");
  *count = device->GetUnitCount();
}

// The lower limit also covers zero and negative arguments: 0.0002 and -1 both wait 0.001 s. The
// calling thread is blocked for the whole time.
void Tarvix_SystemDelay(double seconds) {
  if (seconds < 0.001) seconds = 0.001;
  qm::platform::SleepUntilDeadline(seconds);
}

// ---- units ------------------------------------------------------------------------------------

TarvixStatus Tarvix_UnitGetConfiguration(TarvixDeviceSessionClient* device, int32_t unit_index,
                                         char* serial_number, int32_t serial_number_length,
                                         int32_t* pulsed_input_maximum_samples,
                                         int32_t* pulsed_output_maximum_samples) {
  // The Busy test comes before AssertUnit here and in the other settings calls, so an active
  // device answers kBusy without the unit index being looked at.
  assert(device != nullptr && "device");
  assert(serial_number != nullptr && "serial_number");
  assert(serial_number_length > 0 && "serial_number_length");
  assert(pulsed_input_maximum_samples != nullptr && "pulsed_input_maximum_samples");
  assert(pulsed_output_maximum_samples != nullptr && "pulsed_output_maximum_samples");
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  return TarvixServerInterfaceUnitGetConfiguration(
      device->GetSessionIdentifier(), unit_index, serial_number_length, serial_number,
      pulsed_input_maximum_samples, pulsed_output_maximum_samples);
}

// Asks the service directly and is refused while the device is active. During an acquisition,
// clipping is obtained through the mask of Tarvix_ContinuousGetUnitStatus instead.
TarvixStatus Tarvix_UnitGetClipping(TarvixDeviceSessionClient* device, int32_t unit_index,
                                    int32_t* clipping) {
  assert(device != nullptr && "device");
  assert(clipping != nullptr && "clipping");
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  return TarvixServerInterfaceUnitGetClipping(device->GetSessionIdentifier(), unit_index,
                                              clipping);
}

// Chooses between two ways of waiting by length. For example, 0.02 s sleeps on the host and
// returns 0, whereas 0.005 s goes to the service for the given unit and can fail with the
// service's status.
TarvixStatus Tarvix_UnitDelay(TarvixDeviceSessionClient* device, int32_t unit_index,
                              double seconds) {
  assert(device != nullptr && "device");
  assert(seconds > 0.0 && "seconds");
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  // The comparison is strict, so exactly 0.016 still takes the service path. The host path
  // involves neither session nor unit.
  if (seconds > 0.016) {
    Tarvix_SystemDelay(seconds);
    return 0;
  }
  return TarvixServerInterfaceUnitDelay(device->GetSessionIdentifier(), unit_index, seconds);
}

// Channels count from 0 here, unlike the scaling calls below, which count from 1. The upper limit
// and the voltage range are not tested at this level.
TarvixStatus Tarvix_ControlOutputWrite(TarvixDeviceSessionClient* device, int32_t unit_index,
                                       int32_t channel, double volts) {
  assert(device != nullptr && "device");
  assert(channel >= 0 && "channel");
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  return TarvixServerInterfaceControlWrite(device->GetSessionIdentifier(), unit_index, channel,
                                           volts);
}

TarvixStatus Tarvix_UnitGetInputScaling(TarvixDeviceSessionClient* device, int32_t unit_index,
                                        int32_t input_channel, double* scale, double* offset) {
  assert(device != nullptr && "device");
  // Input channels are numbered from 1, so 0 breaks the precondition rather than naming the first
  // channel.
  assert(input_channel > 0 && "input_channel");
  assert(scale != nullptr && "scale");
  assert(offset != nullptr && "offset");
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  return TarvixServerInterfaceUnitGetInputScaling(device->GetSessionIdentifier(), unit_index,
                                                  input_channel, scale, offset);
}

TarvixStatus Tarvix_UnitGetOutputScaling(TarvixDeviceSessionClient* device, int32_t unit_index,
                                         int32_t output_channel, double* scale,
                                         double* offset) {
  assert(device != nullptr && "device");
  // Output channels follow the same numbering from 1 as the input channels.
  assert(output_channel > 0 && "output_channel");
  assert(scale != nullptr && "scale");
  assert(offset != nullptr && "offset");
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  return TarvixServerInterfaceUnitGetOutputScaling(device->GetSessionIdentifier(), unit_index,
                                                   output_channel, scale, offset);
}

// ---- continuous acquisition -------------------------------------------------------------------

TarvixStatus Tarvix_ContinuousInitialize(TarvixDeviceSessionClient* device, int32_t unit_index,
                                         int32_t sequence_count, const int32_t* input_slot_1,
                                         const int32_t* input_slot_2,
                                         const int32_t* output_slot_1,
                                         const int32_t* output_slot_2,
                                         int32_t sampling_interval, int32_t trigger_mode,
                                         int32_t latency_frames) {
  assert(device != nullptr && "device");
  assert(sequence_count > 0 && "sequence_count");
  assert(input_slot_1 && input_slot_2 && output_slot_1 && output_slot_2 && "slots");
  assert(sampling_interval > 0 && "sampling_interval");
  assert(latency_frames >= 0 && "latency_frames");
  (void)latency_frames;
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  return TarvixServerInterfaceAcquisitionSetup(device->GetSessionIdentifier(), unit_index,
                                               sequence_count, input_slot_1, input_slot_2,
                                               output_slot_1, output_slot_2, sampling_interval,
                                               trigger_mode);
}

// The service is armed first, and the client follows only if that succeeded, so a refusal by the
// service leaves the client as it was. The result is the status of whichever side failed first, or
// 0.
TarvixStatus Tarvix_ContinuousArm(TarvixDeviceSessionClient* device) {
  assert(device != nullptr && "device");
  if (Busy(device)) return kBusy;
  const TarvixStatus s = TarvixServerInterfaceContinuousArm(device->GetSessionIdentifier());
  if (s != 0) return s;
  return device->ContinuousArm();
}

// The client is marked as started only after the service has accepted the start; a failed start
// therefore changes nothing on the client side. There is no Busy test, in contrast to
// Tarvix_ContinuousArm.
TarvixStatus Tarvix_ContinuousStart(TarvixDeviceSessionClient* device) {
  assert(device != nullptr && "device");
  const TarvixStatus s = TarvixServerInterfaceContinuousStart(device->GetSessionIdentifier());
  if (s != 0) return s;
  device->ContinuousStart();
  return 0;
}

// Reverses the order of the start: the client stops first, then the service. The client stops
// regardless of what the service answers, and the returned status is the service's.
TarvixStatus Tarvix_ContinuousStop(TarvixDeviceSessionClient* device) {
  assert(device != nullptr && "device");
  device->ContinuousStop();
  return TarvixServerInterfaceContinuousStop(device->GetSessionIdentifier());
}

// Meant for repeated calls during an acquisition. The return value tells whether the poll worked,
// while *status carries the state recorded in the unit's ring; both need checking.
TarvixStatus Tarvix_ContinuousGetUnitStatus(TarvixDeviceSessionClient* device,
                                            int32_t unit_index, int32_t clipping_retain_mask,
                                            int32_t* status, int32_t* clipping_mask,
                                            int32_t* input_available_samples,
                                            int32_t* output_available_samples) {
  assert(device != nullptr && "device");
  assert(status && clipping_mask && input_available_samples && output_available_samples &&
         "results");
  AssertUnit(device, unit_index);
  // The poll has to come before the ring is read, so that the counts and status below reflect what
  // it found. If it fails, the status and the two sample counts are left unwritten.
  const TarvixStatus s =
      device->ContinuousPollUnit(unit_index, clipping_retain_mask, clipping_mask);
  if (s != 0) return s;
  TarvixUnitBufferClient* ring = device->GetUnitBuffer(unit_index);
  *input_available_samples = ring->DataInputGetReadAvailable();
  *output_available_samples = ring->DataOutputGetWriteAvailable();
  *status = ring->GetStatus();
  return 0;
}

// Copies from the ring without going through the service. No count is compared here; the available
// input figure from Tarvix_ContinuousGetUnitStatus is the amount to ask for at most.
int32_t Tarvix_ContinuousInputRead(TarvixDeviceSessionClient* device, int32_t unit_index,
                                   int32_t input_samples, int16_t* const* data) {
  assert(device != nullptr && "device");
  assert(input_samples > 0 && "input_samples");
  assert(data != nullptr && "data");
  AssertUnit(device, unit_index);
  return device->GetUnitBuffer(unit_index)->DataInputRead(input_samples, data);
}

// Mirror of the input read: the samples go into the unit's output ring, and the available output
// figure from the status poll tells how much room there is.
int32_t Tarvix_ContinuousOutputWrite(TarvixDeviceSessionClient* device, int32_t unit_index,
                                     int32_t output_samples, const int16_t* const* data) {
  assert(device != nullptr && "device");
  assert(output_samples > 0 && "output_samples");
  assert(data != nullptr && "data");
  AssertUnit(device, unit_index);
  return device->GetUnitBuffer(unit_index)->DataOutputWrite(output_samples, data);
}

// ---- asynchronous slots -----------------------------------------------------------------------

void Tarvix_AsynchronousInputSet(TarvixDeviceSessionClient* device, int32_t unit_index,
                                 int32_t slot, bool asynchronous) {
  assert(device != nullptr && "device");
  assert(slot >= 0 && "slot");
  AssertUnit(device, unit_index);
  device->GetUnitBuffer(unit_index)->AsynchronousInputSet(slot, asynchronous);
}

// Has two results: the frame count through the pointer and the ring's own int32_t as the return
// value, passed on unchanged.
int32_t Tarvix_AsynchronousInputGetAvailable(TarvixDeviceSessionClient* device,
                                             int32_t unit_index, int32_t slot,
                                             int32_t* frames) {
  assert(device != nullptr && "device");
  assert(slot >= 0 && "slot");
  assert(frames != nullptr && "frames");
  AssertUnit(device, unit_index);
  return device->GetUnitBuffer(unit_index)->AsynchronousInputGetAvailable(slot, frames);
}

// Takes a single flat array, since one slot is read at a time; the joint read takes an array of
// pointers instead. The array must have room for the requested number of frames.
int32_t Tarvix_AsynchronousInputRead(TarvixDeviceSessionClient* device, int32_t unit_index,
                                     int32_t slot, int32_t frames, int16_t* data) {
  assert(device != nullptr && "device");
  assert(slot >= 0 && "slot");
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  AssertUnit(device, unit_index);
  return device->GetUnitBuffer(unit_index)->AsynchronousInputRead(slot, frames, data);
}

// Takes a sample value in addition to the switch, which the input counterpart has no need of; both
// are handed to the ring client together.
void Tarvix_AsynchronousOutputSet(TarvixDeviceSessionClient* device, int32_t unit_index,
                                  int32_t slot, bool asynchronous, int16_t value) {
  assert(device != nullptr && "device");
  assert(slot >= 0 && "slot");
  AssertUnit(device, unit_index);
  device->GetUnitBuffer(unit_index)->AsynchronousOutputSet(slot, asynchronous, value);
}

int32_t Tarvix_AsynchronousOutputGetAvailable(TarvixDeviceSessionClient* device,
                                              int32_t unit_index, int32_t slot,
                                              int32_t* frames) {
  assert(device != nullptr && "device");
  assert(slot >= 0 && "slot");
  assert(frames != nullptr && "frames");
  AssertUnit(device, unit_index);
  return device->GetUnitBuffer(unit_index)->AsynchronousOutputGetAvailable(slot, frames);
}

// Writes frames for one slot from a flat array that stays unmodified.
// Tarvix_AsynchronousOutputGetAvailable is the matching query to make beforehand.
int32_t Tarvix_AsynchronousOutputWrite(TarvixDeviceSessionClient* device, int32_t unit_index,
                                       int32_t slot, int32_t frames, const int16_t* data) {
  assert(device != nullptr && "device");
  assert(slot >= 0 && "slot");
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  AssertUnit(device, unit_index);
  return device->GetUnitBuffer(unit_index)->AsynchronousOutputWrite(slot, frames, data);
}

// ---- vavar ------------------------------------------------------------------------------------

TarvixStatus Tarvix_Vavar(TarvixDeviceSessionClient* device, int32_t unit_index,
                          int32_t sequence_count, const int32_t* input_slot_1,
                          const int32_t* input_slot_2, const int32_t* output_slot_1,
                          const int32_t* output_slot_2, int32_t interval, int32_t output_count,
                          const int16_t* const* output_data, int32_t input_count,
                          int16_t* const* input_data) {
  assert(device != nullptr && "device");
  assert(sequence_count >= 0 && sequence_count <= Tarvix_MAXIMUM_SEQUENCE_COUNT &&
         "sequence_count");
  assert(input_slot_1 && input_slot_2 && output_slot_1 && output_slot_2 && "slots");
  assert(output_data != nullptr && "output_data");
  assert(input_data != nullptr && "input_data");
  assert(interval > 0 && "interval");
  assert(output_count >= 0 && "output_count");
  assert(input_count >= 0 && "input_count");
  if (Busy(device)) return kBusy;
  AssertUnit(device, unit_index);
  const int32_t session = device->GetSessionIdentifier();
  // Uses the same setup call as Tarvix_ContinuousInitialize, with the trigger mode fixed at 0. A
  // unit prepared for continuous work therefore has to be initialized again after this call.
  TarvixStatus s = TarvixServerInterfaceAcquisitionSetup(session, unit_index, sequence_count,
                                                         input_slot_1, input_slot_2,
                                                         output_slot_1, output_slot_2, interval,
                                                         0);
  if (s != 0) return s;
  TarvixUnitBufferClient* ring = device->GetUnitBuffer(unit_index);
  // The slot counts are read after the setup has succeeded, so the checks below follow the
  // sequence just configured and not an earlier one.
  const bool inputs = ring->GetInputSlotCount() > 0;
  if (inputs) {
    if (input_count == 0) return 40;
    // A request must fit the ring in one piece because nothing drains it in between. With 1024
    // frames, a count of 1024 passes and 1025 returns 43. Inputs are checked first, so if both
    // counts are 0 and both directions are in use, the result is 40.
    if (input_count > ring->GetInputBufferFrames()) return 43;
  }
  if (ring->GetOutputSlotCount() > 0) {
    if (output_count == 0) return 41;
    if (output_count > ring->GetOutputBufferFrames()) return 44;
    // The output must already be in the ring when the service starts the run below, and it is
    // written only after both directions have passed their checks.
    ring->DataOutputWrite(output_count, output_data);
  }
  // Without input slots the service is told to read 0 frames, whatever count the caller passed.
  s = TarvixServerInterfaceVavar(session, unit_index, output_count, inputs ? input_count : 0);
  if (s != 0) return s;
  // Reached only after a successful run; on any failure the caller's input arrays remain as they
  // were.
  if (inputs) ring->DataInputRead(input_count, input_data);
  return 0;
}

// ---- service ----------------------------------------------------------------------------------

TarvixStatus Tarvix_ServiceGetUnitCount(TarvixDriver* driver, int32_t device_index,
                                        int32_t* count) {
  assert(driver != nullptr && "driver");
  assert(count != nullptr && "count");
  return TarvixServerInterfaceServiceGetUnitCount(device_index, count);
}

TarvixStatus Tarvix_ServiceGetUnitStatus(TarvixDriver* driver, int32_t device_index,
                                         int32_t unit_index, int32_t* status) {
  assert(driver != nullptr && "driver");
  assert(status != nullptr && "status");
  return TarvixServerInterfaceServiceGetUnitStatus(device_index, unit_index, status);
}

// Firmware and logic are reported through separate pointers, and both must be supplied.
TarvixStatus Tarvix_ServiceGetUnitHardware(TarvixDriver* driver, int32_t device_index,
                                           int32_t unit_index, int32_t* firmware,
                                           int32_t* logic) {
  assert(driver != nullptr && "driver");
  assert(firmware != nullptr && "firmware");
  assert(logic != nullptr && "logic");
  return TarvixServerInterfaceServiceGetUnitHardware(device_index, unit_index, firmware, logic);
}

TarvixStatus Tarvix_ServiceUnlock(TarvixDriver* driver, int32_t device_index,
                                  int32_t unit_index, bool unlock) {
  assert(driver != nullptr && "driver");
  return TarvixServerInterfaceServiceUnlock(device_index, unit_index, unlock);
}

// Address and size are in bytes and must be multiples of Tarvix_SERVICE_EEPROM_BLOCK_SIZE (64), so
// address 128 with size 64 fits while address 100 does not. That rule is not tested here; statuses
// 12 and 13 are the ones that describe it.
TarvixStatus Tarvix_ServiceReadEEPROM(TarvixDriver* driver, int32_t device_index,
                                      int32_t unit_index, int32_t address, int32_t size,
                                      uint8_t* data) {
  assert(driver != nullptr && "driver");
  assert(address >= 0 && "address");
  assert(size > 0 && "size");
  assert(data != nullptr && "data");
  return TarvixServerInterfaceServiceReadEEPROM(device_index, unit_index, address, size, data);
}

// Follows the same block rule as the read, and data must supply size bytes.
TarvixStatus Tarvix_ServiceWriteEEPROM(TarvixDriver* driver, int32_t device_index,
                                       int32_t unit_index, int32_t address, int32_t size,
                                       const uint8_t* data) {
  assert(driver != nullptr && "driver");
  assert(address >= 0 && "address");
  assert(size > 0 && "size");
  assert(data != nullptr && "data");
  return TarvixServerInterfaceServiceWriteEEPROM(device_index, unit_index, address, size, data);
}

TarvixStatus Tarvix_ServiceEnablePortE(TarvixDriver* driver, int32_t device_index,
                                       int32_t unit_index, bool enable) {
  assert(driver != nullptr && "driver");
  return TarvixServerInterfaceServiceEnablePortE(device_index, unit_index, enable);
}

// The size is in bytes and must be positive; data must have room for all of them.
TarvixStatus Tarvix_ServiceReadPortE(TarvixDriver* driver, int32_t device_index,
                                     int32_t unit_index, int32_t size, uint8_t* data) {
  assert(driver != nullptr && "driver");
  assert(size > 0 && "size");
  assert(data != nullptr && "data");
  return TarvixServerInterfaceServiceReadPortE(device_index, unit_index, size, data);
}

TarvixStatus Tarvix_ServiceWritePortE(TarvixDriver* driver, int32_t device_index,
                                      int32_t unit_index, int32_t size, const uint8_t* data) {
  assert(driver != nullptr && "driver");
  assert(size > 0 && "size");
  assert(data != nullptr && "data");
  return TarvixServerInterfaceServiceWritePortE(device_index, unit_index, size, data);
}

TarvixStatus Tarvix_ServiceLogOpen(TarvixDriver* driver, const char* file_path) {
  assert(driver != nullptr && "driver");
  assert(file_path != nullptr && file_path[0] != 0 && "file_path");
  const size_t length = std::strlen(file_path);
  // The length passed is capped at 256: a path of 100 characters passes 100, and one of 300 passes
  // 256 along with the pointer to the full string. The terminator is not part of the count.
  return TarvixServerInterfaceServiceLogOpen(length >= 256 ? 256 : int32_t(length), file_path);
}

TarvixStatus Tarvix_ServiceLogClose(TarvixDriver* driver) {
  assert(driver != nullptr && "driver");
  TarvixServerInterfaceServiceLogClose();
  return 0;
}

// The mode goes to the service uninterpreted, and the 0 returned does not confirm that it was
// accepted.
TarvixStatus Tarvix_ServiceLogEnable(TarvixDriver* driver, int32_t mode) {
  assert(driver != nullptr && "driver");
  TarvixServerInterfaceServiceLogEnable(mode);
  return 0;
}

TarvixStatus Tarvix_ServiceLogDisable(TarvixDriver* driver) {
  assert(driver != nullptr && "driver");
  TarvixServerInterfaceServiceLogDisable();
  return 0;
}

// These four give callers the status numbers as functions, so that comparisons need no literals.
// They must stay in step with the positions in kStatusTexts.
TarvixStatus Tarvix_ERROR_ServiceNotConnected() { return 3; }
TarvixStatus Tarvix_ERROR_DeviceNotAvailable() { return 7; }
// Status 17 has the same overflow text as 15, so a comparison with this value does not catch 17.
TarvixStatus Tarvix_ERROR_FifoOverflow() { return 15; }
// Equals kFileIO in the header; the text shown for it speaks of an error communicating with the
// device.
TarvixStatus Tarvix_ERROR_FileIO() { return 18; }
