// Build/Common/Tarvix/Driver/TarvixUnitSession.h
// One unit's share of an open device session: its place in the shared buffer, the
// acquisition set-up, the one-shot vavar and the continuous acquisition with its poll, which
// moves output frames from the output ring into the unit's FIFO and input frames from the
// FIFO into the input ring, never more than the FIFO can take or holds.
#pragma once
#include <cstdint>

#include "Tarvix.h"
#include "TarvixUnitBuffer.h"

class TarvixUnit;

class TarvixUnitSession {
 public:
  // Lays the unit's areas out from current_offset and advances it past them.
  void SetupOffsets(TarvixUnit* unit, int32_t* current_offset, int32_t unit_descriptor_offset,
                    int32_t buffer_samples);
  void SetupPointers(uint8_t* buffer) { ring_buffers.SetupPointers(buffer); }
  TarvixStatus SetupAcquisition(int32_t sequence_count, const int32_t* input_slot_1,
                                const int32_t* input_slot_2, const int32_t* output_slot_1,
                                const int32_t* output_slot_2, int32_t sampling_interval,
                                int32_t trigger_mode);
  // Empties the unit's FIFOs and counter first, so that nothing a previous run or vavar
  // left behind is taken for this one's.
  TarvixStatus Vavar(int32_t write_frames, int32_t read_frames);
  // The same, and empties the rings: every run starts from its own first sample.
  TarvixStatus ContinuousArm();
  TarvixStatus ContinuousStart();
  TarvixStatus ContinuousStop();
  TarvixStatus ContinuousPoll(int32_t clipping_retain_mask, int32_t* clipping);
  TarvixStatus ContinuousStatus(int32_t clipping_retain_mask, int32_t* clipping);
  TarvixStatus ContinuousOutput();
  TarvixStatus ContinuousInput();
  TarvixStatus ContinuousInputRead(int32_t frames, int16_t* ring);
  TarvixStatus ContinuousOutputWrite(int32_t frames, int16_t* ring);
  TarvixStatus ContinuousInputReadBlock(int32_t bytes, uint8_t* ring);
  TarvixStatus ContinuousOutputWriteBlock(int32_t bytes, uint8_t* ring);

  TarvixUnit* GetUnit() const { return unit; }
  TarvixUnitBuffer* GetRingBuffers() { return &ring_buffers; }

  TarvixUnit* unit = nullptr;
  TarvixUnitBuffer ring_buffers;
  int64_t frames_run = 0;
  int64_t frames_sent = 0;
  int64_t frames_received = 0;
  int32_t frames_to_send = 0;
  int32_t frames_to_receive = 0;
  // Input frames recorded while their output frame was there: frames_sent when the output
  // ran out (or was about to); -1 while it has not.
  int64_t frames_valid = -1;
  int32_t clipping_bits = 0;
  uint8_t output_bounce[16384];  // a FIFO write that ends inside a 4096-byte block
};

namespace qm::tarvix {
// Largest continuous FIFO transfer in bytes.
inline constexpr int32_t kMaximumFifoTransfer = 16384;
inline constexpr int32_t kInputPaddingSamples = 2048;
// Bytes taken per unit beyond its two data areas: padding, command area and spare bytes.
inline constexpr int32_t kUnitAreaOverhead = 4096 + 512 + 4096;
}  // namespace qm::tarvix
