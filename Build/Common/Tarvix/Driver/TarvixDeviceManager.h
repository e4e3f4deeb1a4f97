// Build/Common/Tarvix/Driver/TarvixDeviceManager.h
// The driver's process-wide service: the device manager finds the Tarvix units among the
// mounted volumes, groups them into devices by device serial number and keeps at most one
// open session per device. Everything above reaches it through the TarvixServerInterface...
// functions, which look devices and sessions up by number and check them first.
#pragma once
#include <cstdint>

#include "Tarvix.h"
#include "TarvixDataLogger.h"

// Forward declarations are enough here because this header only holds and returns pointers to
// these three types. TarvixGlobalContext is different: the manager keeps one by value, so its full
// definition must come from an include.
class TarvixDevice;
class TarvixDeviceSession;
class TarvixUnit;

// The manager is tied to one set of raw pointers. Its destructor runs Discard on them, so copying
// is deleted: two managers sharing the same arrays would both try to release them.
class TarvixDeviceManager {
 public:
  // Nothing is scanned on construction. The member initialisers leave a count of 0 and null
  // arrays, so a new manager reports no devices.
  TarvixDeviceManager() = default;
  // Discard also runs here for a manager that never scanned, so it has to cope with a count of 0
  // and null pointers.
  ~TarvixDeviceManager() { Discard(); }
  TarvixDeviceManager(const TarvixDeviceManager&) = delete;
  TarvixDeviceManager& operator=(const TarvixDeviceManager&) = delete;

  void ScanForDevices();
  TarvixStatus ScanDriver(const char* name);
  void AssociateUnit(TarvixUnit* unit);
  void Build();
  void Discard();
  TarvixStatus SessionOpen(int32_t index);
  void SessionClose(int32_t index);
  // Reads the stored count and starts no scan, so the answer is only as fresh as the last change
  // to device_count.
  int32_t GetDeviceCount() const { return device_count; }
  TarvixDevice* GetDevice(int32_t index) const;
  TarvixDeviceSession* GetSession(int32_t index) const;
  // The address of a member, not a separate allocation: callers must not delete it, and it stops
  // being valid when the manager goes.
  TarvixGlobalContext* GetGlobalContext() { return &global_context; }

  int32_t device_count = 0;
  TarvixDevice** devices = nullptr;
  TarvixDeviceSession** sessions = nullptr;
  TarvixDevice* device_list = nullptr;
  TarvixGlobalContext global_context;
};

// Holds the device manager by value, so both share one lifetime: deleting the service runs the
// manager's destructor, and through it Discard.
class TarvixService {
 public:
  // The one instance, created when there is none; null when it cannot be allocated.
  static TarvixService* CreateService();
  // Pointers obtained earlier from GetDeviceManager or GetGlobalContext point inside the service
  // object and must not be used once it has been destroyed.
  static void DestroyService();
  static TarvixService* GetService();
  // Not null for a live service, since it is the address of a member. A null check belongs on the
  // service pointer, before this call.
  TarvixDeviceManager* GetDeviceManager() { return &device_manager; }
  // The service runs in the caller's process and its callers never overlap on one session,
  // so these bracket each call's work and do nothing.
  void Lock() {}
  // Since the pair excludes nobody, the callers have to keep their calls on a session apart.
  // TarvixDeviceSessionClient does so with its polling mutex, which it takes around each poll
  // while a run is armed or active.
  void Release() {}

  TarvixDeviceManager device_manager;
};

namespace qm::tarvix {
// Being inline constexpr, the constants can sit in a header that several source files include
// without causing duplicate definitions.
inline constexpr int32_t kServiceVersion = 8;
inline constexpr const char* kUnitDataFile = "/DAQM/Orlu/DATA";
}  // namespace qm::tarvix

int32_t TarvixServerInterfaceConnect(int32_t protocol_version);
// As in the functions below, the return value carries the status, so results come back through
// pointers. Status 0 means success.
TarvixStatus TarvixServerInterfaceGetVersion(int32_t* version);
TarvixStatus TarvixServerInterfaceRefreshConfiguration();
TarvixStatus TarvixServerInterfaceDeviceGetCount(int32_t* count);
TarvixStatus TarvixServerInterfaceDeviceGetSerialNumber(int32_t device_index, int32_t size,
                                                        char* text);
TarvixStatus TarvixServerInterfaceDeviceGetStatus(int32_t device_index, int32_t* status);
// The outputs match what TarvixDeviceSessionClient needs: session and unit_count for Setup,
// buffer_size and buffer for Map. The buffer is handed out by address, and a device session frees
// its own buffer in its destructor, so the caller must neither free it nor keep using it after the
// session is gone.
TarvixStatus TarvixServerInterfaceDeviceOpen(bool unused, int32_t device_index,
                                             int32_t buffer_samples, int32_t* session,
                                             int32_t* unit_count, int32_t* buffer_size,
                                             uint8_t** buffer);
// Stop an armed or running client before closing its session: its worker thread keeps the session
// number and goes on polling with it during a run.
TarvixStatus TarvixServerInterfaceDeviceClose(int32_t session);
// Has no clipping output. A caller that wants a unit's clipping bits uses the poll that takes a
// unit index.
TarvixStatus TarvixServerInterfaceDeviceContinuousPoll(int32_t session);
TarvixStatus TarvixServerInterfaceUnitGetCount(int32_t session, int32_t* count);
TarvixStatus TarvixServerInterfaceUnitGetConfiguration(int32_t session, int32_t unit_index,
                                                       int32_t size, char* text,
                                                       int32_t* input_fifo_samples,
                                                       int32_t* output_fifo_samples);
TarvixStatus TarvixServerInterfaceUnitGetInputScaling(int32_t session, int32_t unit_index,
                                                      int32_t channel, double* scale,
                                                      double* offset);
TarvixStatus TarvixServerInterfaceUnitGetOutputScaling(int32_t session, int32_t unit_index,
                                                       int32_t channel, double* scale,
                                                       double* offset);
TarvixStatus TarvixServerInterfaceControlWrite(int32_t session, int32_t unit_index,
                                               int32_t channel, double volts);
TarvixStatus TarvixServerInterfaceAcquisitionSetup(int32_t session, int32_t unit_index,
                                                   int32_t sequence_count,
                                                   const int32_t* input_slot_1,
                                                   const int32_t* input_slot_2,
                                                   const int32_t* output_slot_1,
                                                   const int32_t* output_slot_2,
                                                   int32_t sampling_interval,
                                                   int32_t trigger_mode);
// The mask is a set of bits. The value -1 has all 32 bits set, which is what the device-wide poll
// passes to each unit to keep all its clipping bits.
TarvixStatus TarvixServerInterfaceContinuousPoll(int32_t session, int32_t unit_index,
                                                 int32_t clipping_retain_mask,
                                                 int32_t* clipping);
// Although start is declared first, a run goes arm, start, stop. The client follows the same
// order, because its arm creates the worker thread that its start wakes.
TarvixStatus TarvixServerInterfaceContinuousStart(int32_t session);
TarvixStatus TarvixServerInterfaceContinuousArm(int32_t session);
TarvixStatus TarvixServerInterfaceContinuousStop(int32_t session);
TarvixStatus TarvixServerInterfaceVavar(int32_t session, int32_t unit_index,
                                        int32_t output_frames, int32_t input_frames);
TarvixStatus TarvixServerInterfaceUnitDelay(int32_t session, int32_t unit_index,
                                            double seconds);
// The clipping byte, or the failed read's status as the result (clipping 0 then).
TarvixStatus TarvixServerInterfaceUnitGetClipping(int32_t session, int32_t unit_index,
                                                  int32_t* clipping);
// From here on the unit functions take a device index instead of a session number, so a caller can
// name a unit without holding a session. The two numbers must not be mixed up.
TarvixStatus TarvixServerInterfaceServiceGetUnitCount(int32_t device_index, int32_t* count);
TarvixStatus TarvixServerInterfaceServiceGetUnitStatus(int32_t device_index, int32_t unit_index,
                                                       int32_t* status);
TarvixStatus TarvixServerInterfaceServiceGetUnitHardware(int32_t device_index,
                                                         int32_t unit_index, int32_t* firmware,
                                                         int32_t* logic);
TarvixStatus TarvixServerInterfaceServiceUnlock(int32_t device_index, int32_t unit_index,
                                                bool unlock);
// The caller provides the memory behind data, with room for size bytes.
TarvixStatus TarvixServerInterfaceServiceReadEEPROM(int32_t device_index, int32_t unit_index,
                                                    int32_t offset, int32_t size,
                                                    uint8_t* data);
TarvixStatus TarvixServerInterfaceServiceWriteEEPROM(int32_t device_index, int32_t unit_index,
                                                     int32_t offset, int32_t size,
                                                     const uint8_t* data);
TarvixStatus TarvixServerInterfaceServiceEnablePortE(int32_t device_index, int32_t unit_index,
                                                     bool enable);
TarvixStatus TarvixServerInterfaceServiceReadPortE(int32_t device_index, int32_t unit_index,
                                                   int32_t size, uint8_t* data);
TarvixStatus TarvixServerInterfaceServiceWritePortE(int32_t device_index, int32_t unit_index,
                                                    int32_t size, const uint8_t* data);
// The log functions take neither a device nor a session, so the log is shared by the whole
// process.
TarvixStatus TarvixServerInterfaceServiceLogOpen(int32_t length, const char* path);
TarvixStatus TarvixServerInterfaceServiceLogClose();
TarvixStatus TarvixServerInterfaceServiceLogEnable(int32_t mode);
TarvixStatus TarvixServerInterfaceServiceLogDisable();
