// Build/Common/Tarvix/Driver/TarvixUnitStatus.h
// What a unit knows about itself: its command signature, the device-information record of
// its EEPROM, the unit status code of the last open, the two service flags sent with every
// data transfer size block, and the acquisition set-up (sequence words, frame sizes,
// frame interval, control register) that the unit commands send.
#pragma once
#include <cstdint>

#include "Tarvix.h"

// The unit status codes the open leaves in status_code (no texts belong to them).
namespace qm::tarvix {
inline constexpr int32_t kUnitSound = 0;
inline constexpr int32_t kUnitSignatureUnreadable = 1;
inline constexpr int32_t kUnitSignatureWrong = 2;
inline constexpr int32_t kUnitRecordUnreadable = 3;
}  // namespace qm::tarvix

class TarvixUnitStatus {
 public:
  TarvixUnitStatus();

  // Clears the status code, the service flags, the three texts and the unit index; every
  // other field keeps its value.
  void Reset();
  void SetupUnlock(bool unlock) { eeprom_unlock = unlock; }
  void SetupPortE(bool enable) { port_e_enable = enable; }

  // Decodes the command signature block (size at least 12): 0, or 2 with the fields untouched
  // when it does not begin with "ORLU".
  int32_t SignatureReadDecode(const uint8_t* block, int32_t size);
  // Decodes the device-information record (size at least 512): 0 or a unit status code 4..18.
  int32_t EEPROMDecode(const uint8_t* record, int32_t size);
  // Encodes a channel sequence: 0, or the TarvixStatus 2, 27, 28 or 31. A failure leaves
  // what was encoded before it.
  TarvixStatus SetupAcquisition(int32_t sequence_count, const int32_t* input_slot_1,
                                const int32_t* input_slot_2, const int32_t* output_slot_1,
                                const int32_t* output_slot_2, int32_t sampling_interval,
                                int32_t trigger_mode);

  // Seconds between two frames of the acquisition set up; 0 when the timer unit is unknown.
  double FrameSeconds() const;

  int32_t timer_unit = 0;  // microseconds per tick of the unit's timer
  int32_t device_information_location = 0;
  int32_t device_information_length = 0;
  int32_t firmware = 0;
  int32_t logic = 0;
  char unit_serial_number[16] = {};
  char device_serial_number[32] = {};
  char description[32] = {};
  int32_t model = 0;
  int32_t unit_count = 0;
  int32_t unit_index = 0;
  int32_t input_fifo_size = 0;   // samples
  int32_t output_fifo_size = 0;  // samples
  int32_t sequence_counter_delay = 0;  // frames
  double input_calibration_scale[9] = {};
  double input_calibration_offset[9] = {};
  double output_calibration_scale[5] = {};
  double output_calibration_offset[5] = {};
  int32_t status_code = 0;
  bool eeprom_unlock = false;
  bool port_e_enable = false;
  int32_t acquisition_input_frame_samples = 0;
  int32_t acquisition_output_frame_samples = 0;
  int32_t input_fifo_frames = 0;
  int32_t output_fifo_frames = 0;
  int32_t frame_interval = 0;
  int32_t control_register = 0;  // low byte used
  int32_t sequence_words[Tarvix_MAXIMUM_SEQUENCE_COUNT] = {};  // low 16 bits used
};

// Control register bits.
namespace qm::tarvix {
inline constexpr int32_t kControlMasterReset = 0x01;
inline constexpr int32_t kControlInternalTrigger = 0x02;
inline constexpr int32_t kControlExternalTrigger = 0x04;
inline constexpr int32_t kControlTriggerReset = 0x08;
inline constexpr int32_t kControlIntervalCounter = 0x10;
inline constexpr int32_t kControlAdc7Multiplexer = 0x20;
inline constexpr int32_t kControlStop = 0x40;
inline constexpr int32_t kControlFifoReset = 0x80;
}  // namespace qm::tarvix
