// acquisition/DeviceInformation.h
// The 512-byte device-information record in every Tarvix unit's EEPROM at 0x3E00: identity,
// how units are joined into one device, FIFO depths, timing constants, versions, the date of
// the last write, the calibration of 9 inputs and 5 outputs and a byte-sum checksum.
// Stored little-endian; text fields end at a zero byte inside the field.
#pragma once
#include <cstdint>
#include <ctime>

inline constexpr int32_t kDeviceInformationBytes = 512;
inline constexpr int32_t kDeviceInformationAddress = 0x3E00;
inline constexpr int32_t kDeviceInformationCrcOffset = 400;

struct DeviceInformation {
  uint8_t unit_serial_number[32];  // USB string descriptor: length, type 3, 16-bit characters
  char device_serial_number[32];
  char description[32];
  int32_t model;
  int32_t unit_count;
  int32_t unit_index;
  int32_t input_fifo_size;   // samples
  int32_t output_fifo_size;  // samples
  int32_t sequence_counter_delay;
  int32_t pipeline_length;
  int32_t reserved_124;
  double input_calibration_scale[9];  // ADC 0..6, ADC 7 external, ADC 7 internal
  double input_calibration_offset[9];
  double output_calibration_scale[5];  // DAC 0..4
  double output_calibration_offset[5];
  uint8_t reserved_352[32];
  int32_t revision;
  int32_t firmware;
  int32_t production;
  char EEPROM_version[4];
  uint32_t EEPROM_CRC;
  char write_date[32];
  uint8_t reserved_436[76];
};

// The record's field walk for the record codec, at the stored offsets.
void Walk_DeviceInformation(DeviceInformation& r);

namespace qm {

// Reads a stored record (at least 512 bytes); false for a shorter image.
bool DecodeDeviceInformation(const uint8_t* bytes, int64_t size, DeviceInformation& r);
// Packs the record into its 512 stored bytes, little-endian.
void EncodeDeviceInformation(const DeviceInformation& r, uint8_t* bytes);

// The unsigned 32-bit sum of the 512 stored bytes with the checksum's own four counted as 0.
uint32_t DeviceInformationChecksum(const uint8_t* bytes);
uint32_t DeviceInformationChecksum(const DeviceInformation& r);

// Serial-number descriptor and text. A length byte of 2 or less gives ""; otherwise
// (length - 2) / 2 characters, at most 15, from the low bytes. text holds 16 bytes.
void SerialDescriptorToText(const uint8_t* descriptor, char* text);
// Length 2 + 2 x characters (at most 15), type 3, characters in the low bytes, rest zero.
void TextToSerialDescriptor(const char* text, uint8_t* descriptor);
// Writes `digits` decimal digits of value (0..99999999 with leading zeros; the low digits of
// larger values) into characters position .. position + digits - 1, low bytes only; the
// length byte is left alone.
void PutSerialDigits(uint8_t* descriptor, int32_t position, int32_t digits, int32_t value);
// The type digit of a unit serial number: '0' single, '1' master, '2' slave.
char SerialTypeDigit(int32_t unit_count, int32_t unit_index);

// "dd-Mon-yyyy hh:mm:ss" for the write date; text holds at least 21 bytes.
void FormatWriteDate(const std::tm& t, char* text);

// The checks before a record is used by the service tools. nullptr when the record passes,
// else the name of the failed check: "unit_serial_number_1", "unit_serial_number_2",
// "device_serial_number", "description", "EEPROM_version" or "EEPROM_CRC". A "v03" record
// must carry 0 or the right checksum; for "v02" and "v01" the computed checksum replaces the
// stored one in r.
const char* CheckDeviceInformation(DeviceInformation& r);

}  // namespace qm
