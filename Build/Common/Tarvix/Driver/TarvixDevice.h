// Build/Common/Tarvix/Driver/TarvixDevice.h
// A Tarvix device: one unit, or two joined units sharing a device serial number, with one
// slot per unit index.
#pragma once
#include <cstdint>

#include "Tarvix.h"

class TarvixGlobalContext;
class TarvixUnit;

// Device status values.
namespace qm::tarvix {
inline constexpr int32_t kDeviceReady = 0;
inline constexpr int32_t kDeviceInSession = 1;
inline constexpr int32_t kDeviceNew = 2;
inline constexpr int32_t kDeviceUnitFaulty = 3;
inline constexpr int32_t kDeviceUnitMissing = 4;
inline constexpr int32_t kDeviceUnitDuplicate = 5;
}  // namespace qm::tarvix

class TarvixDevice {
 public:
  TarvixDevice(const char* serial, int32_t count, TarvixGlobalContext* context);
  ~TarvixDevice();
  TarvixDevice(const TarvixDevice&) = delete;
  TarvixDevice& operator=(const TarvixDevice&) = delete;

  // True when the unit belongs to this device; the device then owns it (a unit for a slot
  // already filled is destroyed).
  bool AddUnit(TarvixUnit* unit);
  void Clear();
  void GetSerialNumber(char* target, int32_t size) const;
  int32_t GetStatus() const { return status; }
  int32_t GetUnitCount() const { return unit_count; }
  TarvixUnit* GetUnit(int32_t index) const;
  TarvixDevice* GetNext() const { return next; }
  void SetNext(TarvixDevice* device) { next = device; }

  TarvixDevice* next = nullptr;
  TarvixGlobalContext* global_context;
  int32_t unit_count;
  TarvixUnit** units = nullptr;
  int32_t status = qm::tarvix::kDeviceNew;
  char serial_number[32] = {};
};
