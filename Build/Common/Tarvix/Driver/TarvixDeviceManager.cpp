// Build/Common/Tarvix/Driver/TarvixDeviceManager.cpp
#include "TarvixDeviceManager.h"

#include <cassert>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "SimTarvixDevices.h"
#include "TarvixDevice.h"
#include "TarvixDeviceSession.h"
#include "TarvixUnit.h"
#include "TarvixUnitSession.h"
#include "Volumes.h"

using namespace qm::tarvix;

namespace {

// The one service of the process. It is null before CreateService and after DestroyService, and
// the look-ups below then answer kServiceMissing.
TarvixService* service_instance = nullptr;

constexpr TarvixStatus kServiceMissing = 47;
constexpr TarvixStatus kBadDevice = 25;
constexpr TarvixStatus kBadSession = 29;
constexpr TarvixStatus kBadUnit = 32;
constexpr TarvixStatus kMissingUnit = 49;

// Locks the service for the lifetime of the object and releases it on every path out.
class ServiceLock {
 public:
  // The service must not be null here, so callers first make sure that it exists, by a look-up or
  // by testing Manager().
  explicit ServiceLock(TarvixService* s) : service(s) { service->Lock(); }
  ~ServiceLock() { service->Release(); }
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;

 private:
  TarvixService* service;
};

// Null stands for a missing service, so callers can test one pointer before they use the manager
// or take the lock.
TarvixDeviceManager* Manager() {
  return service_instance != nullptr ? service_instance->GetDeviceManager() : nullptr;
}

// Copies at most size - 1 characters and sets the last byte to zero, because strncpy adds no
// terminator to a source that fills the space. With size 8, a longer text keeps its first 7
// characters.
void CopyCut(const char* source, char* target, int32_t size) {
  assert(target != nullptr && "text");
  assert(size > 0 && "size");
  std::strncpy(target, source, size_t(size - 1));
  target[size - 1] = 0;
}

// Finds the device of a device index; 0 or 25.
TarvixStatus LookupDevice(int32_t device_index, TarvixDevice** device) {
  TarvixDeviceManager* m = Manager();
  // Tested before the index, since the valid range comes from the manager: without a service the
  // answer is 47, whatever the index.
  if (m == nullptr) return kServiceMissing;
  if (device_index < 0 || device_index >= m->GetDeviceCount()) return kBadDevice;
  *device = m->GetDevice(device_index);
  return 0;
}

// Finds the open session of a session number; 0 or 29.
TarvixStatus LookupSession(int32_t session, TarvixDeviceSession** found) {
  TarvixDeviceManager* m = Manager();
  if (m == nullptr) return kServiceMissing;
  // A session number is the index of its device, so it has the same range. An index in range whose
  // slot is empty also gives kBadSession, by the test at the end.
  if (session < 0 || session >= m->GetDeviceCount()) return kBadSession;
  *found = m->GetSession(session);
  return *found != nullptr ? 0 : kBadSession;
}

// The unit index check (32) and, when asked, the unit's presence (49).
TarvixStatus LookupUnit(TarvixDevice* device, int32_t unit_index, bool present,
                        TarvixUnit** unit) {
  if (unit_index < 0 || unit_index >= device->GetUnitCount()) return kBadUnit;
  *unit = device->GetUnit(unit_index);
  // Without present, an empty slot counts as success and leaves *unit null, so such callers must
  // cope with a null unit.
  if (present && *unit == nullptr) return kMissingUnit;
  return 0;
}

TarvixStatus SessionUnit(int32_t session, int32_t unit_index, bool present,
                         TarvixDeviceSession** found, TarvixUnit** unit) {
  TarvixStatus s = LookupSession(session, found);
  // The unit is looked up only once the session is found, since *found is not usable before that.
  // The first failure decides the status: a bad session gives 29 even when the unit index is bad
  // too.
  if (s == 0) s = LookupUnit((*found)->GetDevice(), unit_index, present, unit);
  return s;
}

// The counterpart of SessionUnit that starts from a device index, so no session needs to be open.
TarvixStatus DeviceUnit(int32_t device_index, int32_t unit_index, bool present,
                        TarvixUnit** unit) {
  TarvixDevice* device = nullptr;
  TarvixStatus s = LookupDevice(device_index, &device);
  if (s == 0) s = LookupUnit(device, unit_index, present, unit);
  return s;
}

// Runs a call on an open session under the service lock; a failed look-up gives its status.
template <class Call> TarvixStatus OnSession(int32_t session, Call call) {
  TarvixDeviceSession* found = nullptr;
  const TarvixStatus s = LookupSession(session, &found);
  if (s != 0) return s;
  ServiceLock lock(service_instance);
  // The lock is held until the call has returned, as its result is formed before the lock object
  // is destroyed.
  return call(found);
}

// The same for a unit of an open session (present: the unit must be there).
template <class Call>
TarvixStatus OnSessionUnit(int32_t session, int32_t unit_index, bool present, Call call) {
  // With present false the call may be handed a null unit; the callers below that pass false
  // ignore that argument and go through the unit session instead.
  TarvixDeviceSession* found = nullptr;
  TarvixUnit* unit = nullptr;
  const TarvixStatus s = SessionUnit(session, unit_index, present, &found, &unit);
  if (s != 0) return s;
  ServiceLock lock(service_instance);
  return call(found, unit);
}

// The same for a present unit of a device, open or not.
template <class Call>
TarvixStatus OnDeviceUnit(int32_t device_index, int32_t unit_index, Call call) {
  TarvixUnit* unit = nullptr;
  // Presence is required here, so the call can use the unit without a null test.
  const TarvixStatus s = DeviceUnit(device_index, unit_index, true, &unit);
  if (s != 0) return s;
  ServiceLock lock(service_instance);
  return call(unit);
}

}  // namespace

// ---- service ----------------------------------------------------------------------------------

TarvixService* TarvixService::CreateService() {
  // A second call returns the service that is already there. The non-throwing new turns a failed
  // allocation into a null result, which the caller has to check.
  if (service_instance == nullptr) service_instance = new (std::nothrow) TarvixService;
  return service_instance;
}

void TarvixService::DestroyService() {
  // Deleting null does nothing, so this may be called without a service. Clearing the pointer
  // makes later look-ups answer 47 instead of reaching a destroyed object.
  delete service_instance;
  service_instance = nullptr;
}

TarvixService* TarvixService::GetService() { return service_instance; }

// ---- device manager ---------------------------------------------------------------------------

void TarvixDeviceManager::ScanForDevices() {
  // The old sessions and devices go first, so a scan starts from an empty list and ends every open
  // session.
  Discard();
  // Simulated units the environment asks for are mounted before the first scan looks.
  qm::platform::StartSimTarvixFromEnvironment();
  // The loop below runs from the last index down to 1: three mounts are visited as 2, then 1, and
  // a list of one or none is not visited at all. The status of ScanDriver is ignored, so one
  // unreadable volume does not stop the others from being scanned.
  const std::vector<std::string> mounts = qm::platform::MountedVolumes();
  // From the last mount back to the second; the first is the root file system.
  for (size_t i = mounts.size(); i-- > 1;)
    if (qm::platform::IsTarvixVolume(mounts[i])) ScanDriver(mounts[i].c_str());
  // Turns the list collected by the scan into the indexed arrays; until this has run, the device
  // count is 0.
  Build();
}

TarvixStatus TarvixDeviceManager::ScanDriver(const char* name) {
  assert(name != nullptr && name[0] != 0 && "name");
  // Leaves room for the terminator: name and file name together may have at most 256 characters
  // for the 257 byte buffer, which is what allows the unchecked strcpy and strcat below. A longer
  // path is skipped and reported as success.
  if (std::strlen(name) + std::strlen(kUnitDataFile) >= 257) return 0;
  char path[257];
  std::strcpy(path, name);
  std::strcat(path, kUnitDataFile);
  // The unit belongs to this method until AssociateUnit takes it over, so each earlier way out has
  // to delete it.
  TarvixUnit* unit = new (std::nothrow) TarvixUnit(&global_context);
  if (unit == nullptr) return 34;
  const TarvixStatus s = unit->Open(path);
  if (s != 0) {
    delete unit;
    return s;
  }
  // A record that did not decode far enough to name its device and its slot in it has no
  // place in the device list.
  const TarvixUnitStatus* st = unit->GetUnitStatus();
  // The slot must lie within the unit's own count: a count of 2 allows index 0 and 1. A unit that
  // fails is dropped with status 0, as the volume itself was read without an error.
  if (st->device_serial_number[0] == 0 || st->unit_count < 1 || st->unit_index < 0 ||
      st->unit_index >= st->unit_count) {
    delete unit;
    return 0;
  }
  // From here on the unit belongs to a device or has been destroyed, so it must not be touched
  // again.
  AssociateUnit(unit);
  return 0;
}

// Gives the unit to the first device in the list that accepts it, or else creates a device for it
// at the end. Two joined units with the same device serial number thus end up in one device,
// whichever is scanned first.
void TarvixDeviceManager::AssociateUnit(TarvixUnit* unit) {
  assert(unit != nullptr && "unit");
  TarvixDevice* last = nullptr;
  for (TarvixDevice* d = device_list; d != nullptr; d = d->GetNext()) {
    // True means that the device has taken the unit over, even if it destroyed it as a duplicate,
    // so the search must stop here without using the unit again.
    if (d->AddUnit(unit)) return;
    // Remembers the tail, so that a new device can be appended without walking the list again.
    last = d;
  }
  char serial[32];
  unit->GetDeviceSerialNumber(serial, sizeof serial);
  TarvixDevice* device = new (std::nothrow) TarvixDevice(serial, unit->GetUnitCount(),
                                                         &global_context);
  if (device == nullptr) {
    // No device is there to own the unit, so it is destroyed here or it would leak.
    delete unit;
    return;
  }
  device->AddUnit(unit);
  // Appending keeps the devices in the order in which they were found, and Build turns that order
  // into their indexes. An empty list has no tail, so the new device becomes its head.
  if (last == nullptr) device_list = device;
  else last->SetNext(device);
}

// Counts the list, then moves it into an array of devices and an equally long array of sessions
// that starts out all null, meaning no session is open. An index means the same device in both
// arrays.
void TarvixDeviceManager::Build() {
  int32_t count = 0;
  for (TarvixDevice* d = device_list; d != nullptr; d = d->GetNext()) ++count;
  devices = new TarvixDevice*[size_t(count)]();
  sessions = new TarvixDeviceSession*[size_t(count)]();
  int32_t i = 0;
  for (TarvixDevice* d = device_list; d != nullptr; d = d->GetNext()) devices[i++] = d;
  // The links are cleared in a loop of their own, because the loop above still needs each one to
  // reach the next device.
  for (int32_t k = 0; k < count; ++k) devices[k]->SetNext(nullptr);
  device_count = count;
  // The array owns the devices now; a list head left in place would make Discard delete them
  // twice.
  device_list = nullptr;
}

void TarvixDeviceManager::Discard() {
  // Sessions go before devices, because each was created on a device and must not outlive it. The
  // count is needed by both loops and is therefore reset only after them.
  if (sessions != nullptr)
    for (int32_t i = 0; i < device_count; ++i) delete sessions[i];
  delete[] sessions;
  sessions = nullptr;
  if (devices != nullptr)
    for (int32_t i = 0; i < device_count; ++i) delete devices[i];
  delete[] devices;
  devices = nullptr;
  device_count = 0;
  // Covers devices still in the list because Build has not moved them into the array. The next
  // pointer is read before the delete, as it lies inside the deleted device.
  while (device_list != nullptr) {
    TarvixDevice* next = device_list->GetNext();
    delete device_list;
    device_list = next;
  }
}

TarvixStatus TarvixDeviceManager::SessionOpen(int32_t index) {
  assert(index >= 0 && index < device_count && "index");
  assert(devices[index] != nullptr && "device");
  // A device has one session slot, so a second open is refused with 6 and the existing session
  // stays as it is.
  if (sessions[index] != nullptr) return 6;
  sessions[index] = new (std::nothrow) TarvixDeviceSession(devices[index]);
  // The non-throwing new leaves the slot null on failure, so the device still counts as closed and
  // 34 is returned.
  return sessions[index] != nullptr ? 0 : 34;
}

void TarvixDeviceManager::SessionClose(int32_t index) {
  assert(index >= 0 && index < device_count && "index");
  // Deleting null does nothing, so an index without a session is accepted. The slot is cleared so
  // that look-ups see it as closed and the device can be opened again.
  delete sessions[index];
  sessions[index] = nullptr;
}

TarvixDevice* TarvixDeviceManager::GetDevice(int32_t index) const {
  assert(index >= 0 && index < device_count && "index");
  return devices[index];
}

TarvixDeviceSession* TarvixDeviceManager::GetSession(int32_t index) const {
  // Unlike GetDevice, which asserts its index, this answers null for one out of range, the same as
  // for a device that is not open.
  if (index < 0 || index >= device_count) return nullptr;
  return sessions[index];
}

// ---- service interface ------------------------------------------------------------------------

int32_t TarvixServerInterfaceConnect(int32_t protocol_version) {
  // Versions must match exactly; a newer or an older one is refused with 1.
  return protocol_version == kServiceVersion ? 0 : 1;
}

TarvixStatus TarvixServerInterfaceGetVersion(int32_t* version) {
  assert(version != nullptr && "version");
  *version = kServiceVersion;
  return 0;
}

// Rescans under the lock. Earlier sessions end and the devices are numbered afresh, so clients
// must drop the session numbers and device indexes they hold.
TarvixStatus TarvixServerInterfaceRefreshConfiguration() {
  TarvixDeviceManager* m = Manager();
  if (m == nullptr) return kServiceMissing;
  ServiceLock lock(service_instance);
  m->ScanForDevices();
  return 0;
}

TarvixStatus TarvixServerInterfaceDeviceGetCount(int32_t* count) {
  assert(count != nullptr && "count");
  TarvixDeviceManager* m = Manager();
  if (m == nullptr) return kServiceMissing;
  *count = m->GetDeviceCount();
  return 0;
}

TarvixStatus TarvixServerInterfaceDeviceGetSerialNumber(int32_t device_index, int32_t size,
                                                        char* text) {
  TarvixDevice* device = nullptr;
  const TarvixStatus s = LookupDevice(device_index, &device);
  if (s != 0) return s;
  ServiceLock lock(service_instance);
  device->GetSerialNumber(text, size);
  return 0;
}

TarvixStatus TarvixServerInterfaceDeviceGetStatus(int32_t device_index, int32_t* status) {
  assert(status != nullptr && "status");
  TarvixDevice* device = nullptr;
  const TarvixStatus s = LookupDevice(device_index, &device);
  if (s != 0) return s;
  ServiceLock lock(service_instance);
  *status = device->GetStatus();
  // Being in session is not stored in the device but derived from the session slot. It replaces
  // ready only, so a new, faulty, missing or duplicate state is still reported as it is.
  if (*status == kDeviceReady && Manager()->GetSession(device_index) != nullptr)
    *status = kDeviceInSession;
  return 0;
}

// Opens in steps: the device must be ready, its session slot must be free, and the session itself
// must open. The results are written only after all of these succeed, so on failure the caller's
// variables keep their values.
TarvixStatus TarvixServerInterfaceDeviceOpen(bool, int32_t device_index, int32_t buffer_samples,
                                             int32_t* session, int32_t* unit_count,
                                             int32_t* buffer_size, uint8_t** buffer) {
  assert(session && unit_count && buffer_size && buffer && "results");
  TarvixDevice* device = nullptr;
  TarvixStatus s = LookupDevice(device_index, &device);
  if (s != 0) return s;
  ServiceLock lock(service_instance);
  TarvixDeviceManager* m = Manager();
  // A device with a missing, faulty or duplicate unit cannot be opened. One that is already in
  // session still has the stored state ready and is turned away by SessionOpen with 6.
  if (device->GetStatus() != kDeviceReady) return 7;
  s = m->SessionOpen(device_index);
  if (s != 0) return s;
  TarvixDeviceSession* opened = m->GetSession(device_index);
  s = opened->Open(device_index, buffer_samples);
  if (s != 0) {
    // Frees the slot again; otherwise a failed open would leave the device looking in session, and
    // later attempts would get 6.
    m->SessionClose(device_index);
    return s;
  }
  *session = device_index;
  *unit_count = device->GetUnitCount();
  *buffer_size = opened->GetBufferSize();
  *buffer = opened->GetBuffer();
  return 0;
}

TarvixStatus TarvixServerInterfaceDeviceClose(int32_t session) {
  return OnSession(session, [&](auto*) -> TarvixStatus {
    // The session is destroyed by its number and the found pointer is not used, since the slot has
    // to be cleared as well.
    Manager()->SessionClose(session);
    return 0;
  });
}

TarvixStatus TarvixServerInterfaceDeviceContinuousPoll(int32_t session) {
  return OnSession(session, [&](auto* found) -> TarvixStatus {
    found->ContinuousPoll();
    return 0;
  });
}

TarvixStatus TarvixServerInterfaceUnitGetCount(int32_t session, int32_t* count) {
  assert(count != nullptr && "count");
  return OnSession(session, [&](auto* found) -> TarvixStatus {
    *count = found->GetDevice()->GetUnitCount();
    return 0;
  });
}

TarvixStatus TarvixServerInterfaceUnitGetConfiguration(int32_t session, int32_t unit_index,
                                                       int32_t size, char* text,
                                                       int32_t* input_fifo_samples,
                                                       int32_t* output_fifo_samples) {
  return OnSessionUnit(session, unit_index, true, [&](auto*, auto* unit) -> TarvixStatus {
    // The serial passes through a local buffer of 16 bytes, and CopyCut then shortens it to the
    // size the caller gave.
    char serial[16];
    unit->GetUnitSerialNumber(serial, sizeof serial);
    CopyCut(serial, text, size);
    unit->GetFIFODepth(input_fifo_samples, output_fifo_samples);
    return 0;
  });
}

// No lock: the calibration is decoded when the scan opens the unit and never written again.
TarvixStatus TarvixServerInterfaceUnitGetInputScaling(int32_t session, int32_t unit_index,
                                                      int32_t channel, double* scale,
                                                      double* offset) {
  TarvixDeviceSession* found = nullptr;
  TarvixUnit* unit = nullptr;
  const TarvixStatus s = SessionUnit(session, unit_index, true, &found, &unit);
  // The conditional keeps unit from being used after a failed look-up, when it may still be null.
  return s != 0 ? s : unit->GetInputScaling(channel, scale, offset);
}

TarvixStatus TarvixServerInterfaceUnitGetOutputScaling(int32_t session, int32_t unit_index,
                                                       int32_t channel, double* scale,
                                                       double* offset) {
  TarvixDeviceSession* found = nullptr;
  TarvixUnit* unit = nullptr;
  const TarvixStatus s = SessionUnit(session, unit_index, true, &found, &unit);
  return s != 0 ? s : unit->GetOutputScaling(channel, scale, offset);
}

TarvixStatus TarvixServerInterfaceControlWrite(int32_t session, int32_t unit_index,
                                               int32_t channel, double volts) {
  return OnSessionUnit(session, unit_index, true, [&](auto*, auto* unit) -> TarvixStatus {
    return unit->ControlWrite(channel, volts);
  });
}

TarvixStatus TarvixServerInterfaceAcquisitionSetup(int32_t session, int32_t unit_index,
                                                   int32_t sequence_count,
                                                   const int32_t* input_slot_1,
                                                   const int32_t* input_slot_2,
                                                   const int32_t* output_slot_1,
                                                   const int32_t* output_slot_2,
                                                   int32_t sampling_interval,
                                                   int32_t trigger_mode) {
  // The unit need not be present: the settings go to the session's unit object for this index, and
  // the unit argument, which may be null, is left unnamed.
  return OnSessionUnit(session, unit_index, false, [&](auto* found, auto*) -> TarvixStatus {
    return found->GetUnitSession(unit_index)
        ->SetupAcquisition(sequence_count, input_slot_1, input_slot_2, output_slot_1, output_slot_2,
                           sampling_interval, trigger_mode);
  });
}

TarvixStatus TarvixServerInterfaceContinuousPoll(int32_t session, int32_t unit_index,
                                                 int32_t clipping_retain_mask,
                                                 int32_t* clipping) {
  // Here too an empty slot is let through, so polling can go over all unit indexes of the device
  // without failing with 49.
  return OnSessionUnit(session, unit_index, false, [&](auto* found, auto*) -> TarvixStatus {
    return found->GetUnitSession(unit_index)->ContinuousPoll(clipping_retain_mask, clipping);
  });
}

TarvixStatus TarvixServerInterfaceContinuousStart(int32_t session) {
  return OnSession(session, [&](auto* found) -> TarvixStatus { return found->ContinuousStart(); });
}

TarvixStatus TarvixServerInterfaceContinuousArm(int32_t session) {
  return OnSession(session, [&](auto* found) -> TarvixStatus { return found->ContinuousArm(); });
}

TarvixStatus TarvixServerInterfaceContinuousStop(int32_t session) {
  return OnSession(session, [&](auto* found) -> TarvixStatus {
    // Stopping yields no status, so the result is 0 once the session has been found.
    found->ContinuousStop();
    return 0;
  });
}

TarvixStatus TarvixServerInterfaceVavar(int32_t session, int32_t unit_index,
                                        int32_t output_frames, int32_t input_frames) {
  return OnSessionUnit(session, unit_index, false, [&](auto* found, auto*) -> TarvixStatus {
    return found->GetUnitSession(unit_index)->Vavar(output_frames, input_frames);
  });
}

TarvixStatus TarvixServerInterfaceUnitDelay(int32_t session, int32_t unit_index,
                                            double seconds) {
  return OnSessionUnit(session, unit_index, true,
                       [&](auto*, auto* unit) -> TarvixStatus { return unit->Delay(seconds); });
}

TarvixStatus TarvixServerInterfaceUnitGetClipping(int32_t session, int32_t unit_index,
                                                  int32_t* clipping) {
  assert(clipping != nullptr && "clipping");
  // A missing unit cannot be read: it gives 49 like every other unit call.
  return OnSessionUnit(session, unit_index, true, [&](auto*, auto* unit) -> TarvixStatus {
    return unit->GetClipping(clipping);
  });
}

TarvixStatus TarvixServerInterfaceServiceGetUnitCount(int32_t device_index, int32_t* count) {
  assert(count != nullptr && "count");
  TarvixDevice* device = nullptr;
  const TarvixStatus s = LookupDevice(device_index, &device);
  if (s != 0) return s;
  *count = device->GetUnitCount();
  return 0;
}

TarvixStatus TarvixServerInterfaceServiceGetUnitStatus(int32_t device_index, int32_t unit_index,
                                                       int32_t* status) {
  assert(status != nullptr && "status");
  TarvixUnit* unit = nullptr;
  const TarvixStatus s = DeviceUnit(device_index, unit_index, false, &unit);
  if (s != 0) return s;
  // An empty slot is not an error of the call: it returns 0 and reports the unit's state as
  // kReadIncomplete. The look-up was told not to require the unit, which is why the null test is
  // needed here.
  if (unit == nullptr) {
    *status = kReadIncomplete;
    return 0;
  }
  ServiceLock lock(service_instance);
  *status = unit->GetStatus();
  return 0;
}

TarvixStatus TarvixServerInterfaceServiceGetUnitHardware(int32_t device_index,
                                                         int32_t unit_index, int32_t* firmware,
                                                         int32_t* logic) {
  // Like the service calls after it, this takes a device index and not a session, so it works on a
  // device that has not been opened.
  return OnDeviceUnit(device_index, unit_index, [&](auto* unit) -> TarvixStatus {
    unit->ServiceGetHardware(firmware, logic);
    return 0;
  });
}

TarvixStatus TarvixServerInterfaceServiceUnlock(int32_t device_index, int32_t unit_index,
                                                bool unlock) {
  return OnDeviceUnit(device_index, unit_index, [&](auto* unit) -> TarvixStatus {
    unit->ServiceUnlock(unlock);
    return 0;
  });
}

TarvixStatus TarvixServerInterfaceServiceReadEEPROM(int32_t device_index, int32_t unit_index,
                                                    int32_t offset, int32_t size,
                                                    uint8_t* data) {
  return OnDeviceUnit(device_index, unit_index, [&](auto* unit) -> TarvixStatus {
    return unit->ServiceEEPROMRead(offset, size, data);
  });
}

TarvixStatus TarvixServerInterfaceServiceWriteEEPROM(int32_t device_index, int32_t unit_index,
                                                     int32_t offset, int32_t size,
                                                     const uint8_t* data) {
  return OnDeviceUnit(device_index, unit_index, [&](auto* unit) -> TarvixStatus {
    return unit->ServiceEEPROMWrite(offset, size, data);
  });
}

TarvixStatus TarvixServerInterfaceServiceEnablePortE(int32_t device_index, int32_t unit_index,
                                                     bool enable) {
  return OnDeviceUnit(device_index, unit_index,
                      [&](auto* unit) -> TarvixStatus { return unit->ServicePortEEnable(enable); });
}

TarvixStatus TarvixServerInterfaceServiceReadPortE(int32_t device_index, int32_t unit_index,
                                                   int32_t size, uint8_t* data) {
  return OnDeviceUnit(device_index, unit_index, [&](auto* unit) -> TarvixStatus {
    return unit->ServicePortERead(size, data);
  });
}

TarvixStatus TarvixServerInterfaceServiceWritePortE(int32_t device_index, int32_t unit_index,
                                                    int32_t size, const uint8_t* data) {
  return OnDeviceUnit(device_index, unit_index, [&](auto* unit) -> TarvixStatus {
    return unit->ServicePortEWrite(size, data);
  });
}

TarvixStatus TarvixServerInterfaceServiceLogOpen(int32_t length, const char* path) {
  assert(path != nullptr && "path");
  // The longest accepted path has 255 characters, which leaves one byte of the 256 byte buffer for
  // the terminator.
  if (length < 0 || length >= 256) return 30;
  TarvixDeviceManager* m = Manager();
  if (m == nullptr) return kServiceMissing;
  char name[256] = {};
  // The path is passed by length and need not end in a zero; the zeroed buffer supplies it.
  std::memcpy(name, path, size_t(length));
  ServiceLock lock(service_instance);
  // Logging goes off before the file is replaced and stays off after Open, so the client has to
  // call LogEnable to start recording.
  m->GetGlobalContext()->DisableLogging();
  return m->GetGlobalContext()->GetDataLogger()->Open(name);
}

TarvixStatus TarvixServerInterfaceServiceLogClose() {
  TarvixDeviceManager* m = Manager();
  if (m == nullptr) return kServiceMissing;
  m->GetGlobalContext()->DisableLogging();
  ServiceLock lock(service_instance);
  m->GetGlobalContext()->GetDataLogger()->Close();
  return 0;
}

TarvixStatus TarvixServerInterfaceServiceLogEnable(int32_t) {
  TarvixDeviceManager* m = Manager();
  if (m == nullptr) return kServiceMissing;
  ServiceLock lock(service_instance);
  // Takes effect only while a log file is open. Without one the switch stays off and the call
  // still returns 0, so success does not tell that records are being written.
  m->GetGlobalContext()->EnableLogging();
  return 0;
}

TarvixStatus TarvixServerInterfaceServiceLogDisable() {
  TarvixDeviceManager* m = Manager();
  if (m == nullptr) return kServiceMissing;
  ServiceLock lock(service_instance);
  // Turns just the switch off and leaves the file open, so a later enable goes on in the same log.
  m->GetGlobalContext()->DisableLogging();
  return 0;
}
