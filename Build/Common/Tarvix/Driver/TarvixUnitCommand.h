// Build/Common/Tarvix/Driver/TarvixUnitCommand.h
// The unit's command channel: every register and data block of a unit has a fixed byte
// address in its data file; writing a block issues a command, reading one fetches what the
// unit reports there. One method per block. The unit status passed to each method supplies
// the acquisition settings and service flags and receives what the unit reports.
#pragma once
#include <cstdint>

#include "Tarvix.h"
#include "TarvixFile.h"

class TarvixGlobalContext;
class TarvixUnitStatus;

// Block addresses of the data file.
namespace qm::tarvix {
inline constexpr int64_t kVavarAddress = 0x200000;
inline constexpr int64_t kFifoAddress = 0x400000;
inline constexpr int64_t kEepromAddress = 0x600000;
inline constexpr int64_t kSignatureAddress = 0x800000;
inline constexpr int64_t kContinuousAddress = 0xA00000;
inline constexpr int64_t kSettingsAddress = 0xC00000;
inline constexpr int64_t kControlOutputAddress = 0xE00000;
inline constexpr int64_t kDelayAddress = 0x1000000;
inline constexpr int64_t kTransferSizeAddress = 0x1200000;
inline constexpr int64_t kPortEAddress = 0x1400000;
inline constexpr int32_t kVavarHeaderSize = 512;
inline constexpr int32_t kDeviceInformationSize = 512;
}  // namespace qm::tarvix

class TarvixUnitCommand {
 public:
  explicit TarvixUnitCommand(TarvixGlobalContext* context) : global_context(context) {}

  // 8 when the data file cannot be opened for any reason, else 0.
  TarvixStatus Open(const char* path);
  TarvixStatus Close() { return file.Close(); }

  TarvixStatus Delay(TarvixUnitStatus* unit_status, int32_t ticks);
  // Channel 0 or 1 and a 12-bit value; 22 for another channel (nothing written or logged).
  TarvixStatus ControlWrite(TarvixUnitStatus* unit_status, int32_t channel, int32_t value);
  TarvixStatus ContinuousStatus(TarvixUnitStatus* unit_status, uint64_t* sequence_count,
                                int32_t* status_bits, int32_t* clipping_bits);
  TarvixStatus ContinuousStart(TarvixUnitStatus* unit_status);
  TarvixStatus ContinuousStop(TarvixUnitStatus* unit_status);
  TarvixStatus AcquisitionReset(TarvixUnitStatus* unit_status);
  TarvixStatus ContinuousInitialize(TarvixUnitStatus* unit_status);
  // Fills bytes 0..34 of block with the acquisition settings; always 0.
  TarvixStatus AcquisitionSettings(TarvixUnitStatus* unit_status, uint8_t* block,
                                   int32_t write_frames, int32_t read_frames);
  // vavar_block holds 512 header bytes and the output samples from byte 512, with room up to
  // 512 + the sample bytes rounded up to a multiple of 4096; input_buffer has room for the
  // input bytes rounded up to a multiple of 4096.
  TarvixStatus Vavar(TarvixUnitStatus* unit_status, int32_t write_frames, uint8_t* vavar_block,
                     int32_t read_frames, uint8_t* input_buffer);
  TarvixStatus SetDataTransferSize(TarvixUnitStatus* unit_status, int32_t data_size,
                                   int32_t address);
  TarvixStatus EEPROMRead(TarvixUnitStatus* unit_status, int32_t offset, int32_t size,
                          uint8_t* data);
  TarvixStatus EEPROMWrite(TarvixUnitStatus* unit_status, int32_t offset, int32_t size,
                           const uint8_t* data);
  TarvixStatus PortEWrite(TarvixUnitStatus* unit_status, int32_t length, const uint8_t* data);
  TarvixStatus PortERead(TarvixUnitStatus* unit_status, int32_t length, uint8_t* data);
  // The buffer has room for transfer_size bytes; the first data_size are samples.
  TarvixStatus FIFORead(TarvixUnitStatus* unit_status, int32_t data_size, int32_t transfer_size,
                        uint8_t* buffer);
  TarvixStatus FIFOWrite(TarvixUnitStatus* unit_status, int32_t data_size,
                         int32_t transfer_size, uint8_t* buffer);
  TarvixStatus CommandSignatureRead(TarvixUnitStatus* unit_status);
  TarvixStatus SignatureRead(TarvixUnitStatus* unit_status);

  // Samples are little-endian 16-bit words in the file: swaps them in place on a big-endian
  // host, does nothing on a little-endian one.
  static void ProcessSampleArray(int32_t byte_count, uint8_t* samples);

  TarvixFile file;
  TarvixGlobalContext* global_context;

 private:
  class TarvixDataLogger* Logger();
};
