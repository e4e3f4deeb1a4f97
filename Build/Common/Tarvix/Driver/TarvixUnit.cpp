// Build/Common/Tarvix/Driver/TarvixUnit.cpp
#include "TarvixUnit.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "TarvixDataLogger.h"

using namespace qm::tarvix;

namespace {
// Carries out the operations on one unit by handing its shared unit_status, with the arguments, to
// unit_command. Open has the status filled from the unit, and the const getters then answer from
// it without asking the unit again, so Open has to come first. Channels above the range and EEPROM
// ranges that are not whole blocks are turned away here, before a command is sent.
void CopyText(const char* source, char* target, int32_t size) {
  assert(target != nullptr && "target");
  assert(size > 0 && "size");
  std::strncpy(target, source, size_t(size));
  target[size - 1] = 0;
}
}  // namespace

TarvixUnit::TarvixUnit(TarvixGlobalContext* context)
    : global_context(context), unit_command(context) {
  assert(context != nullptr && "global_context");
  unit_status.Reset();
}

// Opens the file, reads the two signatures and resets the acquisition, in that order; a nonzero
// status from a later step closes the file again. A wrong or unreadable signature is not an error
// in itself: when both reads return 0, the reset is skipped, the file stays open and 0 is
// returned, so a caller has to look at GetStatus too.
TarvixStatus TarvixUnit::Open(const char* path) {
  assert(path != nullptr && path[0] != 0 && "path");
  if (unit_command.Open(path) != 0) return kUnitInaccessible;
  unit_status.Reset();
  TarvixStatus s = unit_command.CommandSignatureRead(&unit_status);
  if (s == 0) s = unit_command.SignatureRead(&unit_status);
  // A volume that does not answer with the unit's signature is never written to: it may be
  // any folder that merely carries the right name.
  const bool signature_sound = unit_status.status_code != kUnitSignatureUnreadable &&
                               unit_status.status_code != kUnitSignatureWrong;
  if (s == 0 && signature_sound) s = unit_command.AcquisitionReset(&unit_status);
  if (s != 0) {
    unit_command.Close();
    return s;
  }
  return 0;
}

void TarvixUnit::Close() { unit_command.Close(); }

void TarvixUnit::GetUnitSerialNumber(char* target, int32_t size) const {
  CopyText(unit_status.unit_serial_number, target, size);
}

void TarvixUnit::GetDeviceSerialNumber(char* target, int32_t size) const {
  CopyText(unit_status.device_serial_number, target, size);
}

bool TarvixUnit::IsDeviceSerialNumber(const char* text) const {
  assert(text != nullptr && "text");
  // The comparison ends at the field's size, so it stays inside the array even if the stored
  // number fills it without a zero byte.
  return std::strncmp(text, unit_status.device_serial_number,
                      sizeof unit_status.device_serial_number) == 0;
}

void TarvixUnit::GetFIFODepth(int32_t* input_samples, int32_t* output_samples) const {
  assert(input_samples != nullptr && "input_samples");
  assert(output_samples != nullptr && "output_samples");
  *input_samples = unit_status.input_fifo_size;
  *output_samples = unit_status.output_fifo_size;
}

TarvixStatus TarvixUnit::ControlWrite(int32_t channel, double volts) {
  assert(channel >= 0 && "channel");
  if (channel > 1) return kInvalidChannel;
  if (volts <= 0.0) volts = 0.0;
  if (volts >= 5.0) volts = 5.0;
  // 4096 steps over 5 V make 819.2 a volt: 2.5 V becomes 2048, while 5 V gives 4096 and is lowered
  // to 4095 below.
  int32_t value = int32_t(volts * 819.2);
  if (value >= 4096) value = 4095;
  return unit_command.ControlWrite(&unit_status, channel, value);
}

TarvixStatus TarvixUnit::Delay(double seconds) {
  if (unit_status.timer_unit <= 0) {
    Tarvix_SystemDelay(seconds);
    return 0;
  }
  const double tick = double(unit_status.timer_unit) * 1e-6;
  if (seconds >= 255.0 * tick) {
    Tarvix_SystemDelay(seconds);
    return 0;
  }
  // Rounded up so that the wait is not cut short: with timer_unit 100 a tick is 0.0001 s, and
  // 0.00125 s becomes 13 ticks. The test above keeps the count at 255 or less.
  return unit_command.Delay(&unit_status, int32_t(std::ceil(seconds / tick)));
}

TarvixStatus TarvixUnit::GetInputScaling(int32_t channel, double* scale, double* offset) const {
  assert(channel >= 0 && "channel");
  assert(scale != nullptr && "scale");
  assert(offset != nullptr && "offset");
  // Channels count from 1 here, so 1 to 9 map to elements 0 to 8; channel 0 passes the assert but
  // is refused.
  if (channel < 1 || channel > 9) return kInvalidChannel;
  *scale = unit_status.input_calibration_scale[channel - 1];
  *offset = unit_status.input_calibration_offset[channel - 1];
  return 0;
}

TarvixStatus TarvixUnit::GetOutputScaling(int32_t channel, double* scale, double* offset) const {
  assert(channel >= 0 && "channel");
  assert(scale != nullptr && "scale");
  assert(offset != nullptr && "offset");
  if (channel < 1 || channel > 5) return kInvalidChannel;
  *scale = unit_status.output_calibration_scale[channel - 1];
  *offset = unit_status.output_calibration_offset[channel - 1];
  return 0;
}

TarvixStatus TarvixUnit::GetClipping(int32_t* clipping) {
  assert(clipping != nullptr && "clipping");
  uint64_t count = 0;
  int32_t status_bits = 0, clipping_bits = 0;
  const TarvixStatus s =
      unit_command.ContinuousStatus(&unit_status, &count, &status_bits, &clipping_bits);
  *clipping = s == 0 ? clipping_bits : 0;
  return s;
}

void TarvixUnit::ServiceGetHardware(int32_t* firmware, int32_t* logic) const {
  assert(firmware != nullptr && "firmware");
  assert(logic != nullptr && "logic");
  *firmware = unit_status.firmware;
  *logic = unit_status.logic;
}

TarvixStatus TarvixUnit::ServicePortEEnable(bool enable) {
  // The choice goes into unit_status first, because the command that follows is given that status.
  unit_status.SetupPortE(enable);
  return unit_command.SetDataTransferSize(&unit_status, 0, 0);
}

TarvixStatus TarvixUnit::ServicePortERead(int32_t size, uint8_t* data) {
  return unit_command.PortERead(&unit_status, size, data);
}

TarvixStatus TarvixUnit::ServicePortEWrite(int32_t size, const uint8_t* data) {
  return unit_command.PortEWrite(&unit_status, size, data);
}

TarvixStatus TarvixUnit::ServiceEEPROMRead(int32_t offset, int32_t size, uint8_t* data) {
  assert(offset >= 0 && "offset");
  assert(size > 0 && "size");
  // The offset is judged before the size, so 12 is returned when neither is a whole number of
  // blocks.
  if (offset % Tarvix_SERVICE_EEPROM_BLOCK_SIZE != 0) return 12;
  if (size % Tarvix_SERVICE_EEPROM_BLOCK_SIZE != 0) return 13;
  return unit_command.EEPROMRead(&unit_status, offset, size, data);
}

TarvixStatus TarvixUnit::ServiceEEPROMWrite(int32_t offset, int32_t size, const uint8_t* data) {
  assert(offset >= 0 && "offset");
  assert(size > 0 && "size");
  if (offset % Tarvix_SERVICE_EEPROM_BLOCK_SIZE != 0) return 12;
  if (size % Tarvix_SERVICE_EEPROM_BLOCK_SIZE != 0) return 13;
  return unit_command.EEPROMWrite(&unit_status, offset, size, data);
}
