// Build/Common/Tarvix/Driver/TarvixDeviceSession.h
// The service half of an open device: one unit session per unit and the shared buffer that
// holds every unit's descriptor and rings; runs the continuous commands over all units.
#pragma once
#include <cstdint>

#include "Tarvix.h"

class TarvixDevice;
class TarvixUnitSession;

class TarvixDeviceSession {
 public:
  explicit TarvixDeviceSession(TarvixDevice* device_) : device(device_) {}
  ~TarvixDeviceSession();
  TarvixDeviceSession(const TarvixDeviceSession&) = delete;
  TarvixDeviceSession& operator=(const TarvixDeviceSession&) = delete;

  // Builds the unit sessions and the shared buffer; 0 or 14.
  TarvixStatus Open(int32_t device_index, int32_t buffer_samples);
  // Units in rising order; the first failure ends the loop.
  TarvixStatus ContinuousArm();
  // Units from the highest index down; on a failure the units started before are stopped.
  TarvixStatus ContinuousStart();
  TarvixStatus ContinuousStop();
  // Every unit, keeping all clipping bits; the first failure.
  TarvixStatus ContinuousPoll();
  int32_t GetBufferSize() const { return buffer_size; }
  uint8_t* GetBuffer() const { return buffer; }
  TarvixDevice* GetDevice() const { return device; }
  TarvixUnitSession* GetUnitSession(int32_t index) const;
  int32_t GetUnitCount() const { return unit_session_count; }

  TarvixDevice* device;
  TarvixUnitSession* unit_sessions = nullptr;
  int32_t unit_session_count = 0;
  uint8_t* buffer = nullptr;
  int32_t buffer_size = 0;
};
