/*
 * Checks the 512-byte stored form of a device record, its checksum, its validation and the helpers
 * for serial numbers and dates. NewRecord supplies a record that passes validation, and the tests
 * spoil one field at a time and expect the name of the field that fails. The serial number is held
 * twice, as a descriptor of 16-bit characters and as plain text, and the two must agree.
 */
#include "DeviceInformation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// EEPROM_CRC stays zero from the initialisation, which validation accepts for "v03". A test that
// needs a real checksum has to set it after its last change to the other fields.
DeviceInformation NewRecord() {
  DeviceInformation r{};
  qm::TextToSerialDescriptor("000101000300010", r.unit_serial_number);
  std::strcpy(r.device_serial_number, "000101000300010");
  std::strcpy(r.description, "ORLU Tarvix");
  r.model = 1;
  r.unit_count = 1;
  r.input_fifo_size = r.output_fifo_size = 262136;
  r.sequence_counter_delay = 2;
  for (double& v : r.input_calibration_scale) v = 0.0003125;
  for (double& v : r.output_calibration_scale) v = 0.0003125;
  std::memcpy(r.EEPROM_version, "v03", 4);
  std::strcpy(r.write_date, "05-Mar-2024 09:07:01");
  return r;
}

TEST(DeviceInformation, StoredLayoutAndRoundTrip) {
  DeviceInformation r = NewRecord();
  r.unit_index = 1;
  r.unit_count = 2;
  r.production = 0x01020304;
  r.input_calibration_offset[8] = -1.5;
  uint8_t b[512];
  qm::EncodeDeviceInformation(r, b);
  // The descriptor length is 2 header bytes plus 15 characters of 2 bytes, 32 in all. Each
  // character is stored low byte first, so byte 3 is the zero upper half of '0'.
  EXPECT_EQ(b[0], 32);
  EXPECT_EQ(b[1], 3);
  EXPECT_EQ(b[2], '0');
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(std::memcmp(b + 64, "ORLU Tarvix", 12), 0);
  EXPECT_EQ(b[100], 2);
  EXPECT_EQ(b[104], 1);
  EXPECT_EQ(b[108], 0xF8);  // 262136 = 0x3FFF8, little-endian
  EXPECT_EQ(b[110], 0x03);
  EXPECT_EQ(b[392], 0x04);
  EXPECT_EQ(b[395], 0x01);
  EXPECT_EQ(std::memcmp(b + 396, "v03", 4), 0);
  EXPECT_EQ(std::memcmp(b + 404, "05-Mar-2024 09:07:01", 20), 0);
  DeviceInformation back{};
  ASSERT_TRUE(qm::DecodeDeviceInformation(b, 512, back));
  EXPECT_EQ(std::memcmp(&back.unit_serial_number, &r.unit_serial_number, 32), 0);
  EXPECT_EQ(back.production, 0x01020304);
  EXPECT_DOUBLE_EQ(back.input_calibration_offset[8], -1.5);
  EXPECT_DOUBLE_EQ(back.output_calibration_scale[4], 0.0003125);
  EXPECT_FALSE(qm::DecodeDeviceInformation(b, 511, back));
}

TEST(DeviceInformation, ChecksumIsTheByteSumWithoutItsOwnBytes) {
  DeviceInformation r = NewRecord();
  uint8_t b[512];
  qm::EncodeDeviceInformation(r, b);
  // The record was encoded with a zero checksum, so adding up all 512 bytes gives the same sum as
  // leaving the checksum out. Setting it to 0xFFFFFFFF afterwards must not change the result.
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += b[i];
  EXPECT_EQ(qm::DeviceInformationChecksum(b), sum);
  r.EEPROM_CRC = 0xFFFFFFFF;
  EXPECT_EQ(qm::DeviceInformationChecksum(r), sum);
}

TEST(DeviceInformation, ChecksAcceptAndRefuse) {
  DeviceInformation r = NewRecord();
  EXPECT_EQ(qm::CheckDeviceInformation(r), nullptr);  // "v03" with checksum 0
  r.EEPROM_CRC = qm::DeviceInformationChecksum(r);
  EXPECT_EQ(qm::CheckDeviceInformation(r), nullptr);
  r.EEPROM_CRC += 1;
  EXPECT_STREQ(qm::CheckDeviceInformation(r), "EEPROM_CRC");

  // The checksum is still one too high here. For "v01" the check accepts the record and writes the
  // computed sum into it, so the call can modify its argument.
  std::memcpy(r.EEPROM_version, "v01", 4);  // older layouts: the stored sum is replaced
  EXPECT_EQ(qm::CheckDeviceInformation(r), nullptr);
  EXPECT_EQ(r.EEPROM_CRC, qm::DeviceInformationChecksum(r));

  DeviceInformation t = NewRecord();
  std::memcpy(t.EEPROM_version, "v04", 4);
  EXPECT_STREQ(qm::CheckDeviceInformation(t), "EEPROM_version");
  t = NewRecord();
  std::strcpy(t.description, "ORLU Tarvi");
  EXPECT_STREQ(qm::CheckDeviceInformation(t), "description");
  t = NewRecord();
  std::strcpy(t.device_serial_number, "00010100030001");
  EXPECT_STREQ(qm::CheckDeviceInformation(t), "device_serial_number");
  t = NewRecord();
  qm::TextToSerialDescriptor("ABCDEF123456", t.unit_serial_number);  // 12 characters
  EXPECT_STREQ(qm::CheckDeviceInformation(t), "unit_serial_number_2");
  t = NewRecord();
  // Only the length byte is changed. The characters still read the same, but the descriptor
  // rebuilt from them starts with 32 and no longer matches.
  t.unit_serial_number[0] = 0x80;  // reads as 15 characters, rebuilt with length 32
  EXPECT_STREQ(qm::CheckDeviceInformation(t), "unit_serial_number_1");
  t = NewRecord();
  // Character k sits at bytes 2 + 2k and 3 + 2k, so byte 5 is the upper half of character 1.
  t.unit_serial_number[5] = 1;  // a high byte
  EXPECT_STREQ(qm::CheckDeviceInformation(t), "unit_serial_number_1");
}

TEST(DeviceInformation, SerialDigitsAndTypeDigit) {
  uint8_t d[32];
  qm::TextToSerialDescriptor("123456xxxxxxxxx", d);
  // Arguments are position, width and value. The fields 03, 07 and 0005 follow the prefix 123456,
  // and the type digit goes to position 14.
  qm::PutSerialDigits(d, 6, 2, 3);
  qm::PutSerialDigits(d, 8, 2, 7);
  qm::PutSerialDigits(d, 10, 4, 5);
  d[2 + 2 * 14] = uint8_t(qm::SerialTypeDigit(2, 1));
  char text[16];
  qm::SerialDescriptorToText(d, text);
  EXPECT_STREQ(text, "123456030700052");
  // A value too wide for its field keeps its low digits: 123 in two places is stored as 23.
  qm::PutSerialDigits(d, 6, 2, 123);
  qm::SerialDescriptorToText(d, text);
  EXPECT_EQ(std::string(text).substr(6, 2), "23");
  EXPECT_EQ(qm::SerialTypeDigit(1, 0), '0');
  EXPECT_EQ(qm::SerialTypeDigit(2, 0), '1');
  // A length of 2 covers the header alone, which leaves no characters.
  d[0] = 2;
  qm::SerialDescriptorToText(d, text);
  EXPECT_STREQ(text, "");
}

TEST(DeviceInformation, WriteDate) {
  // tm_mon counts from 0 and tm_year from 1900, so 11 and 124 stand for December 2024.
  // Single-digit days and times are padded with a zero.
  std::tm t{};
  t.tm_mday = 5;
  t.tm_mon = 11;
  t.tm_year = 124;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 1;
  char text[32];
  qm::FormatWriteDate(t, text);
  EXPECT_STREQ(text, "05-Dec-2024 09:07:01");
}

}  // namespace
