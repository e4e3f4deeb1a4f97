// Feeds arbitrary bytes to the device-information record as it is read from a Tarvix unit's
// EEPROM: decoding, the record check, the checksum and the serial-number descriptor.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DeviceInformation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeviceInformation r{};
  if (!qm::DecodeDeviceInformation(data, int64_t(size), r)) return 0;
  (void)qm::DeviceInformationChecksum(data);
  (void)qm::DeviceInformationChecksum(r);
  (void)qm::CheckDeviceInformation(r);
  char serial[16];
  qm::SerialDescriptorToText(r.unit_serial_number, serial);
  uint8_t back[kDeviceInformationBytes];
  qm::EncodeDeviceInformation(r, back);
  return 0;
}
