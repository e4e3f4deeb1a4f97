// acquisition/DeviceInformation.cpp
#include "DeviceInformation.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Bytes.h"

// Converts the 512-byte device information block to and from a DeviceInformation record, and
// checks such a record. One walk over the fields serves both directions: InitProcs_Bytes first
// sets the buffer and the mode, and the walk then reads or writes accordingly. The checksum of a
// record is taken over its encoded image, so it covers the stored layout and not the struct in
// memory. The serial number helpers translate between plain text and the descriptor form, which
// the final check uses to rebuild and compare the descriptor.
static_assert(sizeof(double) == 8);

// Layout: descriptor 0, device serial 32, description 64, seven int32 and a reserved one from
// 96, calibration from 128 (9 + 9 + 5 + 5 reals), reserved 352, revision 384, firmware 388,
// production 392, version 396, checksum 400, write date 404, reserved 436 .. 511.
void Walk_DeviceInformation(DeviceInformation& r) {
  ProcessPoly8_Bytes(0, r.unit_serial_number, 32);
  ProcessPoly8_Bytes(32, r.device_serial_number, 32);
  ProcessPoly8_Bytes(64, r.description, 32);
  ProcessInt32_Bytes(96, r.model);
  ProcessInt32_Bytes(100, r.unit_count);
  ProcessInt32_Bytes(104, r.unit_index);
  ProcessInt32_Bytes(108, r.input_fifo_size);
  ProcessInt32_Bytes(112, r.output_fifo_size);
  ProcessInt32_Bytes(116, r.sequence_counter_delay);
  ProcessInt32_Bytes(120, r.pipeline_length);
  ProcessInt32_Bytes(124, r.reserved_124);
  // Nine doubles take 72 bytes, so the offsets follow at 128 + 72 = 200; each offset here has to
  // agree with the size of the field before it.
  ProcessPoly64_Bytes(128, r.input_calibration_scale, 9);
  ProcessPoly64_Bytes(200, r.input_calibration_offset, 9);
  ProcessPoly64_Bytes(272, r.output_calibration_scale, 5);
  ProcessPoly64_Bytes(312, r.output_calibration_offset, 5);
  ProcessPoly8_Bytes(352, r.reserved_352, 32);
  ProcessInt32_Bytes(384, r.revision);
  ProcessInt32_Bytes(388, r.firmware);
  ProcessInt32_Bytes(392, r.production);
  ProcessPoly8_Bytes(396, r.EEPROM_version, 4);
  ProcessCard32_Bytes(400, r.EEPROM_CRC);
  ProcessPoly8_Bytes(404, r.write_date, 32);
  ProcessPoly8_Bytes(436, r.reserved_436, 76);
}

namespace qm {
namespace {
constexpr bool kSwap = std::endian::native == std::endian::big;

// Text up to the first zero byte or the end of the field.
size_t FieldLength(const char* s, size_t capacity) {
  size_t n = 0;
  while (n < capacity && s[n] != 0) ++n;
  return n;
}

bool AllDigits(const char* s, size_t capacity, size_t wanted) {
  const size_t n = FieldLength(s, capacity);
  if (n != wanted) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
}  // namespace

// A null or short input returns before r is touched; a codec failure shows only after the walk,
// when r may already hold new values.
bool DecodeDeviceInformation(const uint8_t* bytes, int64_t size, DeviceInformation& r) {
  if (bytes == nullptr || size < kDeviceInformationBytes) return false;
  uint8_t image[kDeviceInformationBytes];
  std::memcpy(image, bytes, sizeof image);
  InitProcs_Bytes(image, kSwap ? 1 : 0, sizeof image);
  Walk_DeviceInformation(r);
  return !CodecFailed();
}

void EncodeDeviceInformation(const DeviceInformation& r, uint8_t* bytes) {
  // The walk takes a non-const record because it can also read into it, so it runs on a copy.
  DeviceInformation copy = r;
  if (kSwap) {
    // Pack natively, read that back swapped and pack again: the fields land little-endian.
    uint8_t native[kDeviceInformationBytes] = {};
    InitProcs_Bytes(native, 2, sizeof native);
    Walk_DeviceInformation(copy);
    // On a big-endian host an int32 of 1 is packed as 00 00 00 01, read back swapped as 0x01000000
    // and finally packed as 01 00 00 00.
    InitProcs_Bytes(native, 1, sizeof native);
    Walk_DeviceInformation(copy);
  }
  std::memset(bytes, 0, kDeviceInformationBytes);
  InitProcs_Bytes(bytes, 2, kDeviceInformationBytes);
  Walk_DeviceInformation(copy);
}

// The checksum's own four bytes are left out, so storing the sum in the image does not change it.
uint32_t DeviceInformationChecksum(const uint8_t* bytes) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < kDeviceInformationBytes; ++i)
    if (i < kDeviceInformationCrcOffset || i >= kDeviceInformationCrcOffset + 4) sum += bytes[i];
  return sum;
}

uint32_t DeviceInformationChecksum(const DeviceInformation& r) {
  uint8_t image[kDeviceInformationBytes];
  EncodeDeviceInformation(r, image);
  return DeviceInformationChecksum(image);
}

// Byte 0 counts the two header bytes plus two per character: 32 gives (32 - 2) / 2 = 15
// characters. The cap at 15 keeps reads within the 32-byte descriptor and leaves a terminating
// zero in the 16 bytes of text.
void SerialDescriptorToText(const uint8_t* descriptor, char* text) {
  const int32_t length = descriptor[0];
  int32_t n = length <= 2 ? 0 : (length - 2) / 2;
  if (n > 15) n = 15;
  for (int32_t k = 0; k < n; ++k) text[k] = static_cast<char>(descriptor[2 + 2 * k]);
  std::memset(text + n, 0, size_t(16 - n));
}

void TextToSerialDescriptor(const char* text, uint8_t* descriptor) {
  std::memset(descriptor, 0, 32);
  const int32_t n = int32_t(FieldLength(text, 15));
  descriptor[0] = uint8_t(2 + 2 * n);
  descriptor[1] = 3;
  for (int32_t k = 0; k < n; ++k) descriptor[2 + 2 * k] = uint8_t(text[k]);
}

// Writes the lowest digits of value, right-aligned: position 12, digits 3 and value 42 give
// "100000042", whose last three characters 0, 4, 2 land at characters 12 to 14.
void PutSerialDigits(uint8_t* descriptor, int32_t position, int32_t digits, int32_t value) {
  char decimal[24];
  // v + 100000000 spells values up to 99999999 with their leading zeros.
  std::snprintf(decimal, sizeof decimal, "%lld", static_cast<long long>(value) + 100000000LL);
  const int32_t len = int32_t(std::strlen(decimal));
  for (int32_t k = 0; k < digits; ++k) {
    const int32_t place = digits - 1 - k;  // k-th character from the left, place-th digit
    const int32_t at = position + k;
    if (at < 0 || at >= 15) continue;
    descriptor[2 + 2 * at] = place < len ? uint8_t(decimal[len - 1 - place]) : uint8_t('0');
  }
}

char SerialTypeDigit(int32_t unit_count, int32_t unit_index) {
  if (unit_count <= 1) return '0';
  return unit_index == 0 ? '1' : '2';
}

// Text needs 21 bytes: 20 characters and the zero. The remainders hold non-negative fields to
// their fixed widths.
void FormatWriteDate(const std::tm& t, char* text) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d-%s-%04d %02d:%02d:%02d", t.tm_mday % 100,
                kMonths[month], (t.tm_year + 1900) % 10000, t.tm_hour % 100, t.tm_min % 100,
                t.tm_sec % 100);
  std::memcpy(text, buffer, 20);
  text[20] = 0;
}

// Returns the name of the first check that fails, or nullptr when all pass.
const char* CheckDeviceInformation(DeviceInformation& r) {
  char serial[16];
  SerialDescriptorToText(r.unit_serial_number, serial);
  uint8_t rebuilt[32];
  TextToSerialDescriptor(serial, rebuilt);
  // The round trip exposes what the text alone hides: a wrong length or type byte, a nonzero high
  // byte, or leftovers after the last character.
  if (std::memcmp(rebuilt, r.unit_serial_number, 32) != 0) return "unit_serial_number_1";
  if (!AllDigits(serial, 16, 15)) return "unit_serial_number_2";
  if (!AllDigits(r.device_serial_number, 32, 15)) return "device_serial_number";
  const std::string_view description(r.description,
                                     FieldLength(r.description, sizeof r.description));
  if (description != "ORLU Tarvix") return "description";
  const std::string_view version(r.EEPROM_version,
                                 FieldLength(r.EEPROM_version, sizeof r.EEPROM_version));
  const bool v03 = version == "v03";
  const bool older = version == "v02" || version == "v01";
  if (!v03 && !older) return "EEPROM_version";
  const uint32_t sum = DeviceInformationChecksum(r);
  if (v03) {
    if (r.EEPROM_CRC != 0 && r.EEPROM_CRC != sum) return "EEPROM_CRC";
  } else {
    // Versions v01 and v02 are not compared; the record is changed to carry the computed sum.
    r.EEPROM_CRC = sum;
  }
  return nullptr;
}

}  // namespace qm
