// Build/Common/Tarvix/Driver/TarvixUnitCommand.cpp
#include "TarvixUnitCommand.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "TarvixDataLogger.h"
#include "TarvixUnitStatus.h"

using namespace qm::tarvix;

namespace {

// Carries out unit commands by writing and reading byte blocks at fixed addresses of the data
// file, and returns the file's status. Settings and service flags come from the unit status
// object, which also receives the verdicts of the two signature reads. Start, stop and reset share
// one address and differ in the first byte. EEPROM access first sends its address through the
// transfer-size block, and SignatureRead relies on what CommandSignatureRead decoded. Apart from
// Delay, the commands that reach the file also pass block and status to the logger while logging
// is on.
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Shifting puts the low byte first on a host of either byte order: 0x00012345 becomes 45 23 01 00.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// With a transfer size of 4096, 4096 stays as it is and 4097 gives 8192. The 64-bit sum keeps a
// large n from overflowing.
int32_t RoundUpToTransfer(int32_t n) {
  return int32_t((int64_t(n) + Tarvix_TRANSFER_SIZE - 1) / Tarvix_TRANSFER_SIZE *
                 Tarvix_TRANSFER_SIZE);
}

}  // namespace

// Looked up again for each command, so a change in logging takes effect at the next one. Callers
// must test for null.
TarvixDataLogger* TarvixUnitCommand::Logger() {
  if (global_context == nullptr || !global_context->IsLogging()) return nullptr;
  return global_context->GetDataLogger();
}

// The same swap serves input and output. It works in place, so on a big-endian host an output
// buffer stays in file order after sending. Callers skip empty transfers, as byte_count must be
// positive.
void TarvixUnitCommand::ProcessSampleArray(int32_t byte_count, uint8_t* samples) {
  assert(byte_count > 0 && "byte_count");
  assert(samples != nullptr && "samples");
  if constexpr (std::endian::native == std::endian::big) {
    for (int32_t i = 0; i + 1 < byte_count; i += 2) std::swap(samples[i], samples[i + 1]);
  }
}

TarvixStatus TarvixUnitCommand::Open(const char* path) {
  return file.Open(path) == 0 ? 0 : kUnitInaccessible;
}

TarvixStatus TarvixUnitCommand::Delay(TarvixUnitStatus* unit_status, int32_t ticks) {
  assert(unit_status && "unit_status");
  assert(ticks >= 0 && "ticks");
  uint8_t block[Tarvix_TRANSFER_SIZE] = {};
  PutU32(block, uint32_t(ticks));
  return file.Write(kDelayAddress, Tarvix_TRANSFER_SIZE, block);
}

// The channel is checked first, so a refused call builds no block and touches neither file nor
// log.
TarvixStatus TarvixUnitCommand::ControlWrite(TarvixUnitStatus* unit_status, int32_t channel,
                                             int32_t value) {
  assert(unit_status && "unit_status");
  if (channel != 0 && channel != 1) return kInvalidChannel;
  // Bit 12 selects channel 1: channel 1 with 0xABC gives 0x1ABC, sent as 1A BC. Larger values are
  // cut to 12 bits, not clamped: 0x1005 goes out as 5.
  const uint32_t word = uint32_t(value & 0xFFF) | (channel == 1 ? 0x1000u : 0u);
  uint8_t block[Tarvix_TRANSFER_SIZE] = {};
  block[0] = uint8_t(word >> 8);  // the control word alone is big-endian
  block[1] = uint8_t(word);
  const TarvixStatus s = file.Write(kControlOutputAddress, Tarvix_TRANSFER_SIZE, block);
  if (TarvixDataLogger* log = Logger()) log->ControlWrite(s, unit_status, block);
  return s;
}

// The outputs are filled even when the read fails, so the caller must check the status before
// using them.
TarvixStatus TarvixUnitCommand::ContinuousStatus(TarvixUnitStatus* unit_status,
                                                 uint64_t* sequence_count, int32_t* status_bits,
                                                 int32_t* clipping_bits) {
  assert(unit_status && "unit_status");
  assert(sequence_count && "sequence_count");
  assert(status_bits && "status_bits");
  assert(clipping_bits && "clipping_bits");
  uint8_t block[Tarvix_TRANSFER_SIZE] = {};
  const TarvixStatus s = file.Read(kContinuousAddress, Tarvix_TRANSFER_SIZE, block);
  uint64_t count = 0;
  // The count is stored low byte first, hence the walk down from byte 7: 10 27 and six zeros give
  // 0x2710, or 10000.
  for (int i = 7; i >= 0; --i) count = (count << 8) | block[i];
  *sequence_count = count;
  *status_bits = block[8];
  *clipping_bits = block[9];
  if (TarvixDataLogger* log = Logger()) log->RecordingStatus(s, unit_status, block);
  return s;
}

namespace {
// This free function cannot reach the private Logger(), so it makes the same test through the
// public members.
TarvixStatus WriteControl(TarvixUnitCommand& c, TarvixUnitStatus* unit, uint8_t operation,
                          uint8_t reg) {
  uint8_t block[Tarvix_TRANSFER_SIZE] = {};
  block[0] = operation;
  block[1] = reg;
  const TarvixStatus s = c.file.Write(kContinuousAddress, Tarvix_TRANSFER_SIZE, block);
  if (c.global_context != nullptr && c.global_context->IsLogging())
    c.global_context->GetDataLogger()->RecordingControl(s, unit, block);
  return s;
}
}  // namespace

// Operation 1 carries the low byte of the control register, the same byte that the settings block
// holds at 34.
TarvixStatus TarvixUnitCommand::ContinuousStart(TarvixUnitStatus* unit_status) {
  assert(unit_status && "unit_status");
  return WriteControl(*this, unit_status, 1, uint8_t(unit_status->control_register));
}

TarvixStatus TarvixUnitCommand::ContinuousStop(TarvixUnitStatus* unit_status) {
  assert(unit_status && "unit_status");
  return WriteControl(*this, unit_status, 2, uint8_t(unit_status->control_register));
}

// Operation 3 sends 0 in the register byte. The session issues it before arming a run and before a
// Vavar transfer.
TarvixStatus TarvixUnitCommand::AcquisitionReset(TarvixUnitStatus* unit_status) {
  assert(unit_status && "unit_status");
  return WriteControl(*this, unit_status, 3, 0);
}

// Builds the header shared by Vavar and ContinuousInitialize. Bytes from 35 on are left untouched,
// so the caller has to clear them if they matter.
TarvixStatus TarvixUnitCommand::AcquisitionSettings(TarvixUnitStatus* unit_status,
                                                    uint8_t* block, int32_t write_frames,
                                                    int32_t read_frames) {
  assert(unit_status && "unit_status");
  assert(block && "block");
  // Sizes are in bytes, two per sample: 100 frames of 8 samples give 1600.
  PutU32(block, uint32_t(read_frames * unit_status->acquisition_input_frame_samples * 2));
  PutU32(block + 4, uint32_t(write_frames * unit_status->acquisition_output_frame_samples * 2));
  PutU16(block + 8, uint32_t(unit_status->frame_interval));
  // Word 8 first: word i lies at bytes 26 - 2i and 27 - 2i.
  for (int32_t i = 1; i <= Tarvix_MAXIMUM_SEQUENCE_COUNT; ++i)
    PutU16(block + 26 - 2 * i, uint32_t(unit_status->sequence_words[i - 1]));
  // One field serves both directions, so the larger count goes in: 100 read and 250 written give
  // 250.
  PutU32(block + 26, uint32_t(read_frames > write_frames ? read_frames : write_frames));
  PutU32(block + 30, 0);
  block[34] = uint8_t(unit_status->control_register);
  return 0;
}

// The frame counts are 0 because a continuous run announces each FIFO transfer separately through
// SetDataTransferSize.
TarvixStatus TarvixUnitCommand::ContinuousInitialize(TarvixUnitStatus* unit_status) {
  assert(unit_status && "unit_status");
  uint8_t block[Tarvix_TRANSFER_SIZE] = {};
  AcquisitionSettings(unit_status, block, 0, 0);
  const TarvixStatus s = file.Write(kSettingsAddress, Tarvix_TRANSFER_SIZE, block);
  if (TarvixDataLogger* log = Logger()) log->RecordingSettings(s, unit_status, block);
  return s;
}

// Header and output go out in one write, then the input is read from the FIFO. A failed write
// returns before the read, and without input frames input_buffer is not used.
TarvixStatus TarvixUnitCommand::Vavar(TarvixUnitStatus* unit_status, int32_t write_frames,
                                      uint8_t* vavar_block, int32_t read_frames,
                                      uint8_t* input_buffer) {
  assert(unit_status && "unit_status");
  assert(vavar_block && "vavar_block");
  AcquisitionSettings(unit_status, vavar_block, write_frames, read_frames);
  int32_t n = 0;
  int32_t length = kVavarHeaderSize;
  if (write_frames >= 1) {
    n = write_frames * unit_status->acquisition_output_frame_samples * 2;
    if (n > 0) ProcessSampleArray(n, vavar_block + kVavarHeaderSize);
    // Header and samples are rounded together: 4000 sample bytes make 4512, so 8192 are written at
    // a transfer size of 4096. The block must reach that far.
    length = RoundUpToTransfer(kVavarHeaderSize + n);
  }
  const TarvixStatus s = file.Write(kVavarAddress, length, vavar_block);
  if (TarvixDataLogger* log = Logger()) {
    log->RecordingSettings(s, unit_status, vavar_block);
    if (n > 0)
      log->DataOutput(s, unit_status, n, length - kVavarHeaderSize,
                      vavar_block + kVavarHeaderSize);
  }
  if (s != 0) return s;
  if (read_frames <= 0) return 0;
  assert(input_buffer && "input_buffer");
  // m is the real sample size and the only part swapped; the rest of the rounded read is padding.
  const int32_t m = read_frames * unit_status->acquisition_input_frame_samples * 2;
  if (m <= 0) return 0;
  const int32_t rounded = RoundUpToTransfer(m);
  const TarvixStatus r = file.Read(kFifoAddress, rounded, input_buffer);
  if (TarvixDataLogger* log = Logger()) log->DataInput(r, unit_status, m, rounded, input_buffer);
  if (r != 0) return r;
  ProcessSampleArray(m, input_buffer);
  return 0;
}

// FIFO transfers are rounded up, so the unit needs the real byte count beforehand; the session
// passes it with address 0. EEPROM calls pass size 0 and an address, which is sent as 16 bits.
TarvixStatus TarvixUnitCommand::SetDataTransferSize(TarvixUnitStatus* unit_status,
                                                    int32_t data_size, int32_t address) {
  assert(unit_status && "unit_status");
  uint8_t block[Tarvix_TRANSFER_SIZE] = {};
  PutU32(block, uint32_t(data_size));
  PutU16(block + 4, uint32_t(address));
  block[6] = unit_status->eeprom_unlock ? 1 : 0;
  block[7] = unit_status->port_e_enable ? 1 : 0;
  const TarvixStatus s = file.Write(kTransferSizeAddress, Tarvix_TRANSFER_SIZE, block);
  if (TarvixDataLogger* log = Logger()) log->DataTransferSize(s, unit_status, block);
  return s;
}

// Sets the address anew before each block and stops at the first failure, when data may already
// hold earlier blocks.
TarvixStatus TarvixUnitCommand::EEPROMRead(TarvixUnitStatus* unit_status, int32_t offset,
                                           int32_t size, uint8_t* data) {
  assert(unit_status && "unit_status");
  assert(size > 0 && "size");
  assert(data && "data");
  uint8_t window[Tarvix_TRANSFER_SIZE];
  for (int32_t p = 0; p < size; p += Tarvix_SERVICE_EEPROM_BLOCK_SIZE) {
    const TarvixStatus t = SetDataTransferSize(unit_status, 0, offset + p);
    if (t != 0) return t;
    std::memset(window, 0, sizeof window);
    const TarvixStatus s = file.Read(kEepromAddress, Tarvix_TRANSFER_SIZE, window);
    // A short last piece copies only its n bytes, so data needs room for size bytes, not for whole
    // blocks.
    const int32_t n = size - p < Tarvix_SERVICE_EEPROM_BLOCK_SIZE
                          ? size - p
                          : Tarvix_SERVICE_EEPROM_BLOCK_SIZE;
    std::memcpy(data + p, window, size_t(n));
    if (TarvixDataLogger* log = Logger()) log->EEPROMRead(s, unit_status, window);
    if (s != 0) return s;
  }
  return 0;
}

// A failure part way leaves the earlier blocks written; nothing is rolled back.
TarvixStatus TarvixUnitCommand::EEPROMWrite(TarvixUnitStatus* unit_status, int32_t offset,
                                            int32_t size, const uint8_t* data) {
  assert(unit_status && "unit_status");
  assert(size > 0 && "size");
  assert(data && "data");
  uint8_t window[Tarvix_TRANSFER_SIZE];
  for (int32_t p = 0; p < size; p += Tarvix_SERVICE_EEPROM_BLOCK_SIZE) {
    const TarvixStatus t = SetDataTransferSize(unit_status, 0, offset + p);
    if (t != 0) return t;
    // The whole window is sent, so clearing it keeps the previous block's bytes out of the tail of
    // a short last one.
    std::memset(window, 0, sizeof window);
    const int32_t n = size - p < Tarvix_SERVICE_EEPROM_BLOCK_SIZE
                          ? size - p
                          : Tarvix_SERVICE_EEPROM_BLOCK_SIZE;
    std::memcpy(window, data + p, size_t(n));
    const TarvixStatus s = file.Write(kEepromAddress, Tarvix_TRANSFER_SIZE, window);
    if (TarvixDataLogger* log = Logger()) log->EEPROMWrite(s, unit_status, window);
    if (s != 0) return s;
  }
  return 0;
}

// Length goes to the file as given, without the rounding that FIFO transfers need.
TarvixStatus TarvixUnitCommand::PortEWrite(TarvixUnitStatus* unit_status, int32_t length,
                                           const uint8_t* data) {
  assert(unit_status && "unit_status");
  assert(length > 0 && "length");
  assert(data && "data");
  const TarvixStatus s = file.Write(kPortEAddress, length, data);
  if (TarvixDataLogger* log = Logger()) log->PortEWrite(s, unit_status, length, data);
  return s;
}

TarvixStatus TarvixUnitCommand::PortERead(TarvixUnitStatus* unit_status, int32_t length,
                                          uint8_t* data) {
  assert(unit_status && "unit_status");
  assert(length > 0 && "length");
  assert(data && "data");
  const TarvixStatus s = file.Read(kPortEAddress, length, data);
  if (TarvixDataLogger* log = Logger()) log->PortERead(s, unit_status, length, data);
  return s;
}

// Samples are swapped only after a successful read, and before logging, so the log then shows host
// order.
TarvixStatus TarvixUnitCommand::FIFORead(TarvixUnitStatus* unit_status, int32_t data_size,
                                         int32_t transfer_size, uint8_t* buffer) {
  assert(unit_status && "unit_status");
  assert(data_size > 0 && "data_size");
  assert(transfer_size >= data_size && transfer_size % Tarvix_TRANSFER_SIZE == 0 &&
         "transfer_size");
  assert(buffer && "buffer");
  const TarvixStatus s = file.Read(kFifoAddress, transfer_size, buffer);
  if (s == 0) ProcessSampleArray(data_size, buffer);
  if (TarvixDataLogger* log = Logger())
    log->DataInput(s, unit_status, data_size, transfer_size, buffer);
  return s;
}

// Swapping precedes the write, so on a big-endian host a buffer must be refilled before it is sent
// again.
TarvixStatus TarvixUnitCommand::FIFOWrite(TarvixUnitStatus* unit_status, int32_t data_size,
                                          int32_t transfer_size, uint8_t* buffer) {
  assert(unit_status && "unit_status");
  assert(data_size > 0 && "data_size");
  assert(transfer_size >= data_size && transfer_size % Tarvix_TRANSFER_SIZE == 0 &&
         "transfer_size");
  assert(buffer && "buffer");
  ProcessSampleArray(data_size, buffer);
  const TarvixStatus s = file.Write(kFifoAddress, transfer_size, buffer);
  if (TarvixDataLogger* log = Logger())
    log->DataOutput(s, unit_status, data_size, transfer_size, buffer);
  return s;
}

// The return value covers the transfer, status_code the content: a block that arrives but fails to
// decode still returns 0.
TarvixStatus TarvixUnitCommand::CommandSignatureRead(TarvixUnitStatus* unit_status) {
  assert(unit_status && "unit_status");
  uint8_t block[Tarvix_TRANSFER_SIZE] = {};
  const TarvixStatus s = file.Read(kSignatureAddress, Tarvix_TRANSFER_SIZE, block);
  if (s != 0) unit_status->status_code = kUnitSignatureUnreadable;
  else unit_status->status_code = unit_status->SignatureReadDecode(block, Tarvix_TRANSFER_SIZE);
  if (TarvixDataLogger* log = Logger()) log->CommandSignatureRead(s, unit_status, block);
  return s;
}

// Call it after CommandSignatureRead. As there, a record that is read but refused shows in
// status_code, not in the return value.
TarvixStatus TarvixUnitCommand::SignatureRead(TarvixUnitStatus* unit_status) {
  assert(unit_status && "unit_status");
  // Without a sound signature there is no location to read from: keep its status code.
  if (unit_status->status_code == kUnitSignatureUnreadable ||
      unit_status->status_code == kUnitSignatureWrong)
    return 0;
  // Both values are cut to multiples of 64: location 130 becomes 128, length 200 becomes 192, and
  // length 40 becomes 0, which skips the read.
  const int32_t location = unit_status->device_information_location / 64 * 64;
  int32_t length = unit_status->device_information_length / 64 * 64;
  if (length > kDeviceInformationSize) length = kDeviceInformationSize;
  // The decoder receives the full record size, so the zeros stand in for whatever a shorter read
  // does not fill.
  uint8_t record[kDeviceInformationSize] = {};
  // A record shorter than one block cannot be read; it decodes as empty and is refused.
  const TarvixStatus s = length > 0 ? EEPROMRead(unit_status, location, length, record) : 0;
  if (s != 0) unit_status->status_code = kUnitRecordUnreadable;
  else unit_status->status_code = unit_status->EEPROMDecode(record, kDeviceInformationSize);
  if (TarvixDataLogger* log = Logger()) log->SignatureRead(s, unit_status, record);
  return s;
}
