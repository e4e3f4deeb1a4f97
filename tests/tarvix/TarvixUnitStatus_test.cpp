/*
 * Checks the unit status structure by itself, with no device behind it: how a channel sequence
 * becomes sequence words, a control register and frame counts, and how the signature block and the
 * 512-byte record are decoded. Refusals are compared by exact code, so both the checks and the
 * order in which they are made matter. The record tests start from one sound record and alter
 * single fields.
 */
#include "TarvixUnitStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One element per sequence entry in each vector; 0 marks an unused slot. Encode takes the count
// from in1, so all four need the same length.
struct Sequence {
  std::vector<int32_t> in1, in2, out1, out2;
};

TarvixStatus Encode(TarvixUnitStatus& s, const Sequence& q, int32_t interval, int32_t trigger = 0) {
  return s.SetupAcquisition(int32_t(q.in1.size()), q.in1.data(), q.in2.data(), q.out1.data(),
                            q.out2.data(), interval, trigger);
}

// In the upper byte an output is stored as its number less one and 7 means none: second output 0
// gives the leading 7, first output 1 gives the 0 after it. Entries beyond the count are filled
// with 0xFFFF.
TEST(TarvixUnitStatus, EncodesOneEntryWithTwoInputsAndOneOutput) {
  TarvixUnitStatus s;
  s.input_fifo_size = s.output_fifo_size = 262136;
  ASSERT_EQ(Encode(s, {{1}, {2}, {1}, {0}}, 1), 0);
  EXPECT_EQ(s.sequence_words[0], 0x7024);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(s.sequence_words[i], 0xFFFF);
  EXPECT_EQ(s.acquisition_input_frame_samples, 2);
  EXPECT_EQ(s.acquisition_output_frame_samples, 1);
  EXPECT_EQ(s.frame_interval, 0);
  EXPECT_EQ(s.control_register, 0x02);
}

// Inputs 8 and 9 encode to the same word and differ only in bit 0x20 of the control register. That
// bit holds for the whole sequence, so using both in one sequence is refused with 2, while 9 twice
// is fine.
TEST(TarvixUnitStatus, Adc7SourceSetsOrClearsBit5) {
  TarvixUnitStatus s;
  ASSERT_EQ(Encode(s, {{0}, {8}, {0}, {0}}, 1), 0);
  EXPECT_EQ(s.sequence_words[0], 0x7738);
  EXPECT_TRUE(s.control_register & 0x20);
  ASSERT_EQ(Encode(s, {{0}, {9}, {0}, {0}}, 1), 0);
  EXPECT_EQ(s.sequence_words[0], 0x7738);
  EXPECT_FALSE(s.control_register & 0x20);
  EXPECT_EQ(Encode(s, {{0, 0}, {8, 9}, {0, 0}, {0, 0}}, 2), 2);
  EXPECT_EQ(Encode(s, {{0, 0}, {9, 9}, {0, 0}, {0, 0}}, 2), 0);
}

// The nine-entry call uses interval 9 so that only the count can be at fault. An interval shorter
// than the number of entries, 3 for 4, gives 27.
TEST(TarvixUnitStatus, RefusesBadSequences) {
  TarvixUnitStatus s;
  int32_t z[9] = {};
  EXPECT_EQ(s.SetupAcquisition(0, z, z, z, z, 4, 0), 28);
  EXPECT_EQ(s.SetupAcquisition(9, z, z, z, z, 9, 0), 28);
  EXPECT_EQ(s.SetupAcquisition(4, z, z, z, z, 3, 0), 27);
  EXPECT_EQ(Encode(s, {{2}, {0}, {0}, {0}}, 1), 28);   // ADC1 is not on chip 0
  EXPECT_EQ(Encode(s, {{0}, {1}, {0}, {0}}, 1), 28);
  EXPECT_EQ(Encode(s, {{0}, {0}, {8}, {0}}, 1), 28);
  EXPECT_EQ(Encode(s, {{0}, {0}, {0}, {-1}}, 1), 28);
  EXPECT_EQ(Encode(s, {{1}, {0}, {0}, {0}}, 1, 2), 31);
  EXPECT_EQ(s.sequence_words[0], 0x7704);  // the words stay after a trigger refusal
}

// Unused slots take no FIFO space: inputs 1, 3, 10 and 2 make 4 samples a frame, outputs 6 and 7
// make 2, hence 1000 / 2 = 500 output frames.
TEST(TarvixUnitStatus, FrameIntervalTriggerAndFifoFrames) {
  TarvixUnitStatus s;
  s.input_fifo_size = 262144;
  s.output_fifo_size = 1000;
  ASSERT_EQ(Encode(s, {{1, 3, 0, 10}, {2, 0, 0, 0}, {0, 0, 6, 7}, {0, 0, 0, 0}}, 10, 1), 0);
  EXPECT_EQ(s.frame_interval, 7);
  EXPECT_EQ(s.control_register, 0x10 | 0x04);
  EXPECT_EQ(s.acquisition_input_frame_samples, 4);
  EXPECT_EQ(s.input_fifo_frames, 262144 / 4);
  EXPECT_EQ(s.acquisition_output_frame_samples, 2);
  EXPECT_EQ(s.output_fifo_frames, 500);
  EXPECT_EQ(s.sequence_words[3], 0x7640);  // user digital input, Vantor digital output
  ASSERT_EQ(Encode(s, {{1, 3, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 3), 0);
  // Rounded down from 262144 / 3, so a partial frame is never counted. Without outputs the frame
  // count is 0 instead of a division by zero.
  EXPECT_EQ(s.input_fifo_frames, 87381);
  EXPECT_EQ(s.output_fifo_frames, 0);
}

// Multi-byte fields are stored low byte first: 00 02 is 512 and 80 01 is 384. A wrong signature
// must leave the fields decoded earlier untouched, which the 99 shows.
TEST(TarvixUnitStatus, SignatureDecode) {
  TarvixUnitStatus s;
  uint8_t b[16] = {'O', 'R', 'L', 'U', 0x00, 0x02, 0x80, 0x01, 0x05, 0x00, 0x07, 0x03};
  ASSERT_EQ(s.SignatureReadDecode(b, 16), 0);
  EXPECT_EQ(s.device_information_location, 512);
  EXPECT_EQ(s.device_information_length, 384);
  EXPECT_EQ(s.timer_unit, 5);
  EXPECT_EQ(s.firmware, 7);
  EXPECT_EQ(s.logic, 3);
  b[3] = 'V';
  s.timer_unit = 99;
  EXPECT_EQ(s.SignatureReadDecode(b, 16), 2);
  EXPECT_EQ(s.timer_unit, 99);
}

// A sound record: 15 digits, one unit, FIFOs 262136, delay 2.
std::vector<uint8_t> Record() {
  // The first byte counts itself, the type byte and two bytes per character: 2 + 15 * 2 = 32. The
  // zero fill supplies the high bytes and ends the texts.
  std::vector<uint8_t> r(512, 0);
  r[0] = 32;
  r[1] = 3;
  for (int k = 0; k < 15; ++k) r[2 + 2 * k] = uint8_t('0' + k % 10);
  std::memcpy(&r[32], "012345678901234", 15);
  std::memcpy(&r[64], "ORLU Tarvix", 11);
  auto put = [&](int at, int32_t v) {
    for (int i = 0; i < 4; ++i) r[size_t(at + i)] = uint8_t(uint32_t(v) >> (8 * i));
  };
  put(96, 1);
  put(100, 1);
  put(104, 0);
  put(108, 262136);
  put(112, 262136);
  put(116, 2);
  const double scale = 0.0003125;
  uint64_t u;
  std::memcpy(&u, &scale, 8);
  // Scales are 8-byte doubles from offset 128, so input 9, element 8, sits at 192.
  for (int i = 0; i < 8; ++i) r[size_t(128 + 8 * 8 + i)] = uint8_t(u >> (8 * i));  // input 9
  return r;
}

TEST(TarvixUnitStatus, RecordDecodeAcceptsASoundRecord) {
  TarvixUnitStatus s;
  std::vector<uint8_t> r = Record();
  ASSERT_EQ(s.EEPROMDecode(r.data(), 512), 0);
  EXPECT_STREQ(s.unit_serial_number, "012345678901234");
  EXPECT_STREQ(s.device_serial_number, "012345678901234");
  EXPECT_STREQ(s.description, "ORLU Tarvix");
  EXPECT_EQ(s.input_fifo_size, 262136);
  EXPECT_EQ(s.sequence_counter_delay, 2);
  EXPECT_DOUBLE_EQ(s.input_calibration_scale[8], 0.0003125);
  // 13 characters, digits and capitals.
  r[0] = 28;
  r[2] = 'Z';
  ASSERT_EQ(s.EEPROMDecode(r.data(), 512), 0);
  EXPECT_STREQ(s.unit_serial_number, "Z123456789012");
}

// Each case overwrites one field of a fresh sound record, so the code can come only from that
// field. Length 24 is too short, 34 too long and 27 odd; unit index 1 fails because the record has
// one unit.
TEST(TarvixUnitStatus, RecordDecodeRefusals) {
  struct Case {
    int at;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  const Case cases[] = {
      {0, {0x80}, 4}, {0, {24}, 4}, {0, {34}, 5}, {0, {27}, 6}, {1, {2}, 8},
      {2, {'a'}, 9}, {3, {1}, 9},                    // high byte not zero
      {96, {0xFF, 0xFF, 0xFF, 0xFF}, 10}, {96, {2, 0, 0, 0}, 11}, {100, {0, 0, 0, 0}, 12},
      {104, {0xFF, 0xFF, 0xFF, 0xFF}, 13}, {104, {1, 0, 0, 0}, 14}, {108, {0, 0, 0, 0}, 15},
      {112, {0, 0, 0, 0x80}, 16}, {116, {0xFF, 0xFF, 0xFF, 0xFF}, 17}, {116, {101, 0, 0, 0}, 18},
      // A FIFO depth no unit has is refused before anything is sized from it.
      {108, {0, 0, 0, 0x10}, 15}, {112, {1, 0, 0, 1}, 16},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = Record();
    std::copy(c.bytes.begin(), c.bytes.end(), r.begin() + c.at);
    TarvixUnitStatus s;
    EXPECT_EQ(s.EEPROMDecode(r.data(), 512), c.code) << "at " << c.at;
  }
}

// Reset clears what describes the unit's state and identity but keeps the signature fields and the
// FIFO sizes.
TEST(TarvixUnitStatus, ResetKeepsSignatureAndAcquisition) {
  TarvixUnitStatus s;
  std::vector<uint8_t> r = Record();
  ASSERT_EQ(s.EEPROMDecode(r.data(), 512), 0);
  s.timer_unit = 5;
  s.status_code = 9;
  s.SetupUnlock(true);
  s.SetupPortE(true);
  s.Reset();
  EXPECT_EQ(s.status_code, 0);
  EXPECT_FALSE(s.eeprom_unlock);
  EXPECT_FALSE(s.port_e_enable);
  EXPECT_STREQ(s.unit_serial_number, "");
  EXPECT_EQ(s.timer_unit, 5);
  EXPECT_EQ(s.input_fifo_size, 262136);
}

}  // namespace
