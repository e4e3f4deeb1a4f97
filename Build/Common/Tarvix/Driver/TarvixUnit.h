// Build/Common/Tarvix/Driver/TarvixUnit.h
// One Tarvix unit: its data file, what it reported about itself at the open, and the service
// operations (identity, calibration, control outputs, delay, EEPROM, port E).
#pragma once
#include <cstdint>

#include "Tarvix.h"
#include "TarvixUnitCommand.h"
#include "TarvixUnitStatus.h"

class TarvixGlobalContext;

class TarvixUnit {
 public:
  explicit TarvixUnit(TarvixGlobalContext* context);
  ~TarvixUnit() { Close(); }
  TarvixUnit(const TarvixUnit&) = delete;
  TarvixUnit& operator=(const TarvixUnit&) = delete;

  // 8 when the data file cannot be opened, else the status of the first failing
  // identification step (the file is then closed again), else 0.
  TarvixStatus Open(const char* path);
  void Close();

  void GetUnitSerialNumber(char* target, int32_t size) const;
  void GetDeviceSerialNumber(char* target, int32_t size) const;
  bool IsDeviceSerialNumber(const char* text) const;
  void GetFIFODepth(int32_t* input_samples, int32_t* output_samples) const;
  int32_t GetStatus() const { return unit_status.status_code; }
  int32_t GetUnitIndex() const { return unit_status.unit_index; }
  int32_t GetUnitCount() const { return unit_status.unit_count; }

  // Channel 0 or 1, 0..5 V; 22 for a channel above 1.
  TarvixStatus ControlWrite(int32_t channel, double volts);
  // Waits by the unit's timer when the delay is shorter than 255 of its ticks, else on the
  // host.
  TarvixStatus Delay(double seconds);
  TarvixStatus GetInputScaling(int32_t channel, double* scale, double* offset) const;
  TarvixStatus GetOutputScaling(int32_t channel, double* scale, double* offset) const;
  // The status of reading the continuous status block; on success the clipping byte (bit n:
  // board n + 1 clipped) goes to clipping, on failure clipping becomes 0.
  TarvixStatus GetClipping(int32_t* clipping);
  void ServiceGetHardware(int32_t* firmware, int32_t* logic) const;
  void ServiceUnlock(bool unlock) { unit_status.SetupUnlock(unlock); }
  TarvixStatus ServicePortEEnable(bool enable);
  TarvixStatus ServicePortERead(int32_t size, uint8_t* data);
  TarvixStatus ServicePortEWrite(int32_t size, const uint8_t* data);
  TarvixStatus ServiceEEPROMRead(int32_t offset, int32_t size, uint8_t* data);
  TarvixStatus ServiceEEPROMWrite(int32_t offset, int32_t size, const uint8_t* data);

  TarvixUnitStatus* GetUnitStatus() { return &unit_status; }
  TarvixUnitCommand* GetUnitCommand() { return &unit_command; }

  TarvixGlobalContext* global_context;
  TarvixUnitStatus unit_status;
  TarvixUnitCommand unit_command;
};
