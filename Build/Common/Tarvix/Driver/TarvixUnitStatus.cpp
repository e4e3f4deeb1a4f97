// Build/Common/Tarvix/Driver/TarvixUnitStatus.cpp
#include "TarvixUnitStatus.h"

#include <cassert>
#include <cstring>

namespace {

// Multi-byte fields are assembled byte by byte, so the host's byte order does not matter.
int32_t Int32At(const uint8_t* p) {
  // Each byte is widened to uint32_t before its shift, because a top byte of 0x80 or more shifted
  // as an int would run into the sign bit. The lowest byte comes first: 10 27 00 00 (hex) gives
  // 10000.
  const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                     (uint32_t(p[3]) << 24);
  return static_cast<int32_t>(u);
}

double RealAt(const uint8_t* p) {
  uint64_t u = 0;
  // Runs from the last byte to the first, so p[0] ends up lowest, the same little-endian order
  // Int32At reads.
  for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
  double d;
  // Copies the bit pattern; a cast would convert the integer's value instead.
  std::memcpy(&d, &u, 8);
  return d;
}

void TextAt(const uint8_t* p, char (&target)[32]) {
  int n = 0;
  // Stops at 31 characters so that the terminator fits. A field that fills all 32 bytes loses its
  // last one.
  while (n < 31 && p[n] != 0) {
    target[n] = static_cast<char>(p[n]);
    ++n;
  }
  // Clears the whole tail, not just one byte, so nothing of a longer earlier text stays behind the
  // new one.
  std::memset(target + n, 0, sizeof target - size_t(n));
}

bool SerialCharacter(uint16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TarvixUnitStatus::TarvixUnitStatus() { Reset(); }

void TarvixUnitStatus::Reset() {
  status_code = 0;
  eeprom_unlock = false;
  port_e_enable = false;
  std::memset(unit_serial_number, 0, sizeof unit_serial_number);
  std::memset(device_serial_number, 0, sizeof device_serial_number);
  std::memset(description, 0, sizeof description);
  unit_index = 0;
}

int32_t TarvixUnitStatus::SignatureReadDecode(const uint8_t* block, int32_t size) {
  assert(block != nullptr && "block");
  assert(size >= 12 && "size");
  static constexpr char kSignature[] = "ORLU";
  // The minus one leaves the literal's terminator out, so exactly four bytes are compared.
  if (std::memcmp(block, kSignature, sizeof kSignature - 1) != 0)
    return qm::tarvix::kUnitSignatureWrong;
  // Two-byte fields come low byte first: 0x34 0x12 reads as 0x1234.
  device_information_location = block[4] | (block[5] << 8);
  device_information_length = block[6] | (block[7] << 8);
  timer_unit = block[8] | (block[9] << 8);
  firmware = block[10];
  logic = block[11];
  return 0;
}

int32_t TarvixUnitStatus::EEPROMDecode(const uint8_t* record, int32_t size) {
  assert(record != nullptr && "record");
  assert(size >= 512 && "size");
  // The serial number is a string descriptor: length, type 3, 16-bit characters.
  const int32_t length = static_cast<int8_t>(record[0]);
  // The length was read as a signed byte, so 0x80 and above turn negative and are refused here
  // too.
  if (length < 26) return 4;
  if (length > 32) return 5;
  if (length % 2 != 0) return 6;
  if (record[1] != 3) return 8;
  // The length counts its own two header bytes: 26 gives 12 characters and 32 gives 15, which
  // leaves room for the terminator in serial[16].
  const int32_t characters = length / 2 - 1;
  char serial[16] = {};
  // The characters are gathered in a local array, so a refused one leaves unit_serial_number as it
  // was.
  for (int32_t k = 0; k < characters; ++k) {
    const uint16_t c = uint16_t(record[2 + 2 * k] | (record[3 + 2 * k] << 8));
    if (!SerialCharacter(c)) return 9;
    serial[k] = static_cast<char>(c);
  }
  std::memcpy(unit_serial_number, serial, sizeof serial);

  TextAt(record + 32, device_serial_number);
  TextAt(record + 64, description);

  // From here on each number is stored before it is checked, so a refused record leaves the
  // refused value and those before it in the object. Callers must go by the return code, not by
  // the fields.
  model = Int32At(record + 96);
  if (model < 0) return 10;
  if (model > 1) return 11;
  unit_count = Int32At(record + 100);
  if (unit_count <= 0) return 12;
  unit_index = Int32At(record + 104);
  if (unit_index < 0) return 13;
  // The index counts from 0: with two units only 0 and 1 pass.
  if (unit_index >= unit_count) return 14;
  // The FIFO depths size the host's rings, so a depth no unit can have is refused as well.
  input_fifo_size = Int32At(record + 108);
  if (input_fifo_size <= 0 || input_fifo_size > qm::tarvix::kMaximumFifoSamples) return 15;
  output_fifo_size = Int32At(record + 112);
  if (output_fifo_size <= 0 || output_fifo_size > qm::tarvix::kMaximumFifoSamples) return 16;
  sequence_counter_delay = Int32At(record + 116);
  if (sequence_counter_delay < 0) return 17;
  if (sequence_counter_delay > 100) return 18;
  // 120: pipeline length and 124: reserved are not used by the driver.
  const uint8_t* p = record + 128;
  // The four tables follow one another without gaps: 9 + 9 + 5 + 5 doubles take 224 bytes, from
  // 128 up to 352, inside the 512 asserted above. The order of these loops is the record's layout.
  for (double& v : input_calibration_scale) v = RealAt(p), p += 8;
  for (double& v : input_calibration_offset) v = RealAt(p), p += 8;
  for (double& v : output_calibration_scale) v = RealAt(p), p += 8;
  for (double& v : output_calibration_offset) v = RealAt(p), p += 8;
  return 0;
}

double TarvixUnitStatus::FrameSeconds() const {
  // Counts the steps in use up to the 0xFFFF filler. An encoded step cannot be mistaken for it,
  // since bits 11 and 15 are never set in one.
  int32_t steps = 0;
  while (steps < Tarvix_MAXIMUM_SEQUENCE_COUNT && sequence_words[steps] != 0xFFFF) ++steps;
  // The interval counter stretches the frame by frame_interval - 1 ticks, which brings the total
  // back to the sampling interval SetupAcquisition was given.
  if (control_register & qm::tarvix::kControlIntervalCounter) steps += frame_interval - 1;
  return timer_unit > 0 ? steps * timer_unit * 1e-6 : 0.0;
}

TarvixStatus TarvixUnitStatus::SetupAcquisition(int32_t sequence_count,
                                                const int32_t* input_slot_1,
                                                const int32_t* input_slot_2,
                                                const int32_t* output_slot_1,
                                                const int32_t* output_slot_2,
                                                int32_t sampling_interval, int32_t trigger_mode) {
  using namespace qm::tarvix;
  if (sequence_count < 1 || sequence_count > Tarvix_MAXIMUM_SEQUENCE_COUNT)
    return kInvalidSequence;
  // A step takes at least one tick, so a frame cannot be shorter than its sequence.
  if (sampling_interval < sequence_count) return kInvalidInterval;
  assert(input_slot_1 && "input_slot_1");
  assert(input_slot_2 && "input_slot_2");
  assert(output_slot_1 && "output_slot_1");
  assert(output_slot_2 && "output_slot_2");

  // The loop below only increments these, so they must start at zero on every set-up.
  acquisition_input_frame_samples = 0;
  acquisition_output_frame_samples = 0;
  int32_t adc7 = 0;  // 8: ADC7 from the multiplexer, 9: without; fixed by its first use
  for (int32_t i = 0; i < sequence_count; ++i) {
    int32_t word = 0;
    // The first input slot takes the odd channels and puts them in bits 0 to 2, where bit 2 marks
    // the slot as used; 0 leaves all three clear. Codes 10 and 11 have a bit of their own, which
    // the second slot can set as well.
    switch (input_slot_1[i]) {
      case 0: break;
      case 1: word |= 4; break;
      case 3: word |= 5; break;
      case 5: word |= 6; break;
      case 7: word |= 7; break;
      case 10: word |= 0x40; break;
      case 11: word |= 0x80; break;
      default: return kInvalidSequence;
    }
    if (input_slot_1[i] != 0) ++acquisition_input_frame_samples;

    const int32_t in2 = input_slot_2[i];
    // The second slot takes the even channels in bits 3 to 5, with bit 5 as its mark.
    switch (in2) {
      case 0: break;
      case 2: word |= 0x20; break;
      case 4: word |= 0x28; break;
      case 6: word |= 0x30; break;
      case 8:
      case 9:
        // The choice between 8 and 9 ends up as a single control register bit for the whole
        // sequence, and both encode to the same step bits, so one sequence cannot mix them.
        if (adc7 == 0) adc7 = in2;
        else if (adc7 != in2) return kConflictingAdc7;
        word |= 0x38;
        break;
      case 10: word |= 0x40; break;
      case 11: word |= 0x80; break;
      default: return kInvalidSequence;
    }
    if (in2 != 0) ++acquisition_input_frame_samples;

    const int32_t out1 = output_slot_1[i];
    if (out1 < 0 || out1 > 7) return kInvalidSequence;
    // Outputs 1 to 7 are stored as 0 to 6, and 7 stands for no output. A step with inputs 3 and 4,
    // first output 1 and second output 0 becomes 0x05 | 0x28 | 0x0000 | 0x7000 = 0x702D.
    word |= (out1 == 0 ? 7 : out1 - 1) << 8;
    if (out1 != 0) ++acquisition_output_frame_samples;

    const int32_t out2 = output_slot_2[i];
    if (out2 < 0 || out2 > 7) return kInvalidSequence;
    word |= (out2 == 0 ? 7 : out2 - 1) << 12;
    if (out2 != 0) ++acquisition_output_frame_samples;

    sequence_words[i] = word;
  }
  // Overwrites what a longer earlier sequence left, and gives FrameSeconds the marker it stops at.
  for (int32_t i = sequence_count; i < Tarvix_MAXIMUM_SEQUENCE_COUNT; ++i)
    sequence_words[i] = 0xFFFF;

  // Only whole frames count: 1000 samples at 3 per frame give 333. A direction without channels
  // gets 0 rather than a division by zero.
  input_fifo_frames = acquisition_input_frame_samples > 0
                          ? input_fifo_size / acquisition_input_frame_samples
                          : 0;
  output_fifo_frames = acquisition_output_frame_samples > 0
                           ? output_fifo_size / acquisition_output_frame_samples
                           : 0;

  control_register = 0;
  if (adc7 == 8) control_register |= kControlAdc7Multiplexer;
  if (trigger_mode == 0) control_register |= kControlInternalTrigger;
  else if (trigger_mode == 1) control_register |= kControlExternalTrigger;
  else return kInvalidTrigger;

  if (sampling_interval > sequence_count) {
    control_register |= kControlIntervalCounter;
    // With 4 steps and an interval of 10 this gives 7, and FrameSeconds gets 4 + 7 - 1 = 10 ticks.
    // When interval and sequence are equal the counter stays off.
    frame_interval = sampling_interval - sequence_count + 1;
  } else {
    frame_interval = 0;
  }
  return 0;
}
