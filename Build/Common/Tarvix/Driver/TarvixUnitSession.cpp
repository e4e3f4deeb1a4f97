// Build/Common/Tarvix/Driver/TarvixUnitSession.cpp
#include "TarvixUnitSession.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "TarvixUnit.h"

using namespace qm::tarvix;

namespace {
// Moves samples between a unit's rings and its data file, in one Vavar transfer or in a continuous
// run. A continuous run goes through SetupAcquisition, ContinuousArm, ContinuousStart, repeated
// ContinuousPoll calls and ContinuousStop. Each poll turns the unit's frame counter into two
// budgets, frames_to_send and frames_to_receive, which the output and input steps then spend.
// Frames are counted as sent or received only after their transfer has succeeded. Overflow and
// underflow are recorded through the ring buffers, where the caller's side can see them.
int32_t RoundUpToTransfer(int32_t n) {
  return (n + Tarvix_TRANSFER_SIZE - 1) / Tarvix_TRANSFER_SIZE * Tarvix_TRANSFER_SIZE;
}
}  // namespace

// Claims this unit's area from *current_offset and moves the offset past it, ready for the next
// unit. Both rings get the largest of the requested size and the two FIFO depths.
void TarvixUnitSession::SetupOffsets(TarvixUnit* u, int32_t* current_offset,
                                     int32_t unit_descriptor_offset, int32_t buffer_samples) {
  assert(u != nullptr && "unit");
  assert(current_offset != nullptr && *current_offset >= 0 && "current_offset");
  assert(unit_descriptor_offset >= 0 && "unit_descriptor_offset");
  assert(buffer_samples >= 0 && "buffer_samples");
  unit = u;
  int32_t in = 0, out = 0;
  u->GetFIFODepth(&in, &out);
  const int64_t a = std::max<int64_t>({buffer_samples, in, out});
  const int64_t c = *current_offset;
  // Offsets are bytes, ring sizes 2-byte samples. For c = 0 and a = 1000 the first ring starts at
  // 0, the 512 header bytes at 6096, the second ring at 6608 and the next area at 12704. The 4096
  // bytes behind each ring leave room for transfers that are rounded up.
  ring_buffers.SetupOffsets(unit_descriptor_offset, int32_t(c), int32_t(a), kInputPaddingSamples,
                            int32_t(c + 2 * a + 4096), 512, int32_t(c + 2 * a + 4608),
                            int32_t(a));
  *current_offset = int32_t(c + 4 * a + 8704);
}

TarvixStatus TarvixUnitSession::SetupAcquisition(int32_t sequence_count,
                                                 const int32_t* input_slot_1,
                                                 const int32_t* input_slot_2,
                                                 const int32_t* output_slot_1,
                                                 const int32_t* output_slot_2,
                                                 int32_t sampling_interval,
                                                 int32_t trigger_mode) {
  TarvixUnitStatus* status = unit->GetUnitStatus();
  const TarvixStatus s =
      status->SetupAcquisition(sequence_count, input_slot_1, input_slot_2, output_slot_1,
                               output_slot_2, sampling_interval, trigger_mode);
  // A refused setup returns here, before the ring layout and the counters change.
  if (s != 0) return s;
  ring_buffers.SetupAcquisition(status->acquisition_input_frame_samples,
                                status->acquisition_output_frame_samples);
  frames_run = frames_sent = frames_received = 0;
  frames_to_send = frames_to_receive = 0;
  // A negative value means that no underflow limits the usable input yet.
  frames_valid = -1;
  clipping_bits = 0;
  return 0;
}

// The reset clears what an earlier run left in the unit. Input is published in the ring only after
// the whole transfer has succeeded.
TarvixStatus TarvixUnitSession::Vavar(int32_t write_frames, int32_t read_frames) {
  assert(write_frames >= 0 && write_frames <= ring_buffers.DataOutputGetFramesCapacity() &&
         "write_frames");
  assert(read_frames >= 0 && read_frames <= ring_buffers.DataInputGetFramesCapacity() &&
         "read_frames");
  if (read_frames > 0) read_frames += unit->GetUnitStatus()->sequence_counter_delay;
  const TarvixStatus r = unit->GetUnitCommand()->AcquisitionReset(unit->GetUnitStatus());
  if (r != 0) return r;
  const TarvixStatus s = unit->GetUnitCommand()->Vavar(
      unit->GetUnitStatus(), write_frames, ring_buffers.GetOutputCommand(), read_frames,
      reinterpret_cast<uint8_t*>(ring_buffers.DataInputGetBuffer()));
  if (s != 0) return s;
  if (read_frames > 0) ring_buffers.DataInputWrite(read_frames);
  return 0;
}

// The rings are emptied here, so the caller must write its first output after this call and before
// ContinuousStart.
TarvixStatus TarvixUnitSession::ContinuousArm() {
  frames_run = frames_sent = frames_received = 0;
  // No frame count has been read yet, so the first budget comes from the FIFO depth: 1024 frames
  // give 1023, of which ContinuousOutput sends at most 1020.
  frames_to_send = unit->GetUnitStatus()->output_fifo_frames - 1;
  frames_to_receive = 0;
  frames_valid = -1;
  clipping_bits = 0;
  // The unit keeps what a stopped run left in its FIFOs (and its frame counter) until it is
  // reset; the host's rings keep what the caller did not take.
  ring_buffers.EmptyRings();
  const TarvixStatus s = unit->GetUnitCommand()->AcquisitionReset(unit->GetUnitStatus());
  if (s != 0) return s;
  return unit->GetUnitCommand()->ContinuousInitialize(unit->GetUnitStatus());
}

// Output is loaded before the unit starts to run. If output is configured and too little was
// loaded, the first poll that reads the status records an underflow.
TarvixStatus TarvixUnitSession::ContinuousStart() {
  const TarvixStatus s = ContinuousOutput();
  if (s != 0) return s;
  return unit->GetUnitCommand()->ContinuousStart(unit->GetUnitStatus());
}

TarvixStatus TarvixUnitSession::ContinuousStop() {
  return unit->GetUnitCommand()->ContinuousStop(unit->GetUnitStatus());
}

// The status step must come first because it sets the budgets for the other two. The first failure
// skips the remaining steps and is stored for the caller's side.
TarvixStatus TarvixUnitSession::ContinuousPoll(int32_t clipping_retain_mask,
                                               int32_t* clipping) {
  TarvixStatus s = ContinuousStatus(clipping_retain_mask, clipping);
  if (s == 0) s = ContinuousOutput();
  if (s == 0) s = ContinuousInput();
  if (s != 0) ring_buffers.SetStatus(s);
  return s;
}

// Returns only the result of the status read; a detected overflow or underflow still returns 0 and
// is seen through the ring buffers.
TarvixStatus TarvixUnitSession::ContinuousStatus(int32_t clipping_retain_mask,
                                                 int32_t* clipping) {
  assert(clipping != nullptr && "clipping");
  TarvixUnitStatus* status = unit->GetUnitStatus();
  uint64_t count = 0;
  int32_t status_bits = 0, block_clipping = 0;
  const TarvixStatus s =
      unit->GetUnitCommand()->ContinuousStatus(status, &count, &status_bits, &block_clipping);
  if (s != 0) return s;
  frames_run = int64_t(count);
  // Clipping adds up between polls, and the mask picks what survives the report: kept 1, new 2 and
  // mask 1 report 3 and keep 1.
  clipping_bits |= block_clipping;
  *clipping = clipping_bits;
  clipping_bits &= clipping_retain_mask;
  // An overflow or underflow code, once stored, is not replaced by the other: the first
  // says why the samples stopped matching.
  if (status_bits & 0x02) {
    ring_buffers.SetInputOverflowDetected();
    if (ring_buffers.GetDescriptor()->status.load() != 16) ring_buffers.SetStatus(15);
  }
  // Unsigned subtraction survives the wrap: a count of 16 after 4294967280 received frames gives
  // 32. Once overflow is flagged, the budget is no longer recomputed.
  if (!ring_buffers.IsInputOverflowDetected()) {
    // The counters are compared in 32 bits, as the unit's own counter wraps there.
    int32_t d = int32_t(uint32_t(uint64_t(frames_run) - uint64_t(frames_received)));
    if (d >= status->input_fifo_frames) {
      ring_buffers.SetInputOverflowDetected();
      d = status->input_fifo_frames;
    }
    // The latest frames are held back by the delay: 1000 outstanding with a delay of 2 allow 998,
    // and a negative result becomes 0.
    d -= status->sequence_counter_delay;
    frames_to_receive = d > 0 ? d : 0;
  }
  if (status->acquisition_output_frame_samples <= 0) {
    frames_to_send = 0;  // nothing to output, nothing to run out of
  } else if (ring_buffers.IsOutputUnderflowDetected()) {
    frames_to_send = 0;
  } else {
    // Output that would reach the unit with less than this ahead of it may land after the
    // unit has run past its place: it counts as run out already.
    const double frame = status->FrameSeconds();
    // Ten milliseconds in frames, at most a quarter of the FIFO: a frame of 0.3 ms gives 33, cut
    // to 25 for a FIFO of 100 frames.
    int32_t margin = frame > 0 ? int32_t(0.010 / frame) : 0;
    margin = std::min(margin, status->output_fifo_frames / 4);
    const int32_t ahead = int32_t(uint32_t(uint64_t(frames_sent) - uint64_t(frames_run)));
    if ((status_bits & 0x01) || ahead <= margin) {
      // Input frames from here on were recorded against held outputs.
      ring_buffers.SetOutputUnderflowDetected();
      frames_valid = frames_sent;
      if (ring_buffers.GetDescriptor()->status.load() != 15) ring_buffers.SetStatus(16);
      frames_to_send = 0;
    } else {
      // Only the free part of the FIFO may be filled: 1024 frames deep with 900 ahead leaves 124.
      frames_to_send = status->output_fifo_frames - ahead;
    }
  }
  // Input stops at the last frame sent before the underflow: with frames_valid 5000 and 4990
  // received, 30 waiting frames are cut to 10.
  if (frames_valid >= 0) {
    const int64_t left = std::max<int64_t>(frames_valid - frames_received, 0);
    if (frames_to_receive > left) frames_to_receive = int32_t(left);
  }
  return 0;
}

TarvixStatus TarvixUnitSession::ContinuousOutput() {
  if (unit->GetUnitStatus()->acquisition_output_frame_samples <= 0) return 0;
  bool wrap = false;
  do {
    int16_t* data = nullptr;
    int32_t n = ring_buffers.DataOutputGetFramesAvailable(&data, &wrap);
    // Output goes in groups of four frames: 10 available and a budget of 7 send 4, and the rest
    // waits for a later poll.
    n = std::min(n, frames_to_send) / 4 * 4;
    if (n <= 0) return 0;
    if (ring_buffers.IsOutputUnderflowDetected()) return 16;
    const TarvixStatus s = ContinuousOutputWrite(n, data);
    if (s != 0) return s;
    frames_sent += n;
    // Frames are released only after the write, so the caller cannot refill them while they are
    // being sent.
    ring_buffers.DataOutputRead(n);
    frames_to_send -= n;
  } while (wrap && frames_to_send > 0);
  return 0;
}

// With no room in the ring the frames stay in the unit's FIFO; if that lasts, a later status step
// finds the FIFO full and flags overflow.
TarvixStatus TarvixUnitSession::ContinuousInput() {
  bool wrap = false;
  do {
    int32_t n = 0;
    int16_t* data = nullptr;
    ring_buffers.DataInputGetAvailable(frames_to_receive, &n, &wrap, &data);
    if (n <= 0) return 0;
    const TarvixStatus s = ContinuousInputRead(n, data);
    if (s != 0) return s;
    frames_received += n;
    ring_buffers.DataInputWrite(n);
    frames_to_receive -= n;
  } while (wrap && frames_to_receive > 0);
  return 0;
}

TarvixStatus TarvixUnitSession::ContinuousInputRead(int32_t frames, int16_t* ring) {
  const int32_t b = 2 * unit->GetUnitStatus()->acquisition_input_frame_samples;
  assert(b > 0 && "frame bytes");
  // Pieces end on a four-frame boundary. With a limit of 1000 bytes and 6-byte frames, largest is
  // 984, so 1980 bytes go as 984, 984 and 12.
  const int32_t largest = kMaximumFifoTransfer - kMaximumFifoTransfer % (4 * b);
  int32_t left = frames * b;
  uint8_t* p = reinterpret_cast<uint8_t*>(ring);
  while (left >= largest) {
    const TarvixStatus s = ContinuousInputReadBlock(largest, p);
    if (s != 0) return s;
    p += largest;
    left -= largest;
  }
  return left > 0 ? ContinuousInputReadBlock(left, p) : 0;
}

// Splits like ContinuousInputRead and stops at the first failed piece; ContinuousOutput then
// counts none of these frames as sent.
TarvixStatus TarvixUnitSession::ContinuousOutputWrite(int32_t frames, int16_t* ring) {
  const int32_t b = 2 * unit->GetUnitStatus()->acquisition_output_frame_samples;
  assert(b > 0 && "frame bytes");
  const int32_t largest = kMaximumFifoTransfer - kMaximumFifoTransfer % (4 * b);
  int32_t left = frames * b;
  assert(left % b == 0 && largest % b == 0 && "whole frames");
  uint8_t* p = reinterpret_cast<uint8_t*>(ring);
  while (left >= largest) {
    const TarvixStatus s = ContinuousOutputWriteBlock(largest, p);
    if (s != 0) return s;
    p += largest;
    left -= largest;
  }
  return left > 0 ? ContinuousOutputWriteBlock(left, p) : 0;
}

// The unit must be told the exact byte count first, since the read that follows is rounded up to
// whole transfers.
TarvixStatus TarvixUnitSession::ContinuousInputReadBlock(int32_t bytes, uint8_t* ring) {
  TarvixUnitCommand* command = unit->GetUnitCommand();
  const TarvixStatus s = command->SetDataTransferSize(unit->GetUnitStatus(), bytes, 0);
  if (s != 0) return s;
  return command->FIFORead(unit->GetUnitStatus(), bytes, RoundUpToTransfer(bytes), ring);
}

TarvixStatus TarvixUnitSession::ContinuousOutputWriteBlock(int32_t bytes, uint8_t* ring) {
  TarvixUnitCommand* command = unit->GetUnitCommand();
  const TarvixStatus s = command->SetDataTransferSize(unit->GetUnitStatus(), bytes, 0);
  if (s != 0) return s;
  const int32_t rounded = RoundUpToTransfer(bytes);
  // An exact multiple has no excess, so it goes straight from the ring without a copy.
  if (rounded == bytes)
    return command->FIFOWrite(unit->GetUnitStatus(), bytes, rounded, ring);
  // The rounding excess would be read from ring frames the caller may be filling at this
  // moment; the unit ignores those bytes, so they come from a private copy instead.
  std::memcpy(output_bounce, ring, size_t(bytes));
  // At a transfer size of 4096, 5000 bytes go out as 8192 with 3192 zeros. The bounce buffer must
  // hold the largest piece after rounding.
  std::memset(output_bounce + bytes, 0, size_t(rounded - bytes));
  return command->FIFOWrite(unit->GetUnitStatus(), bytes, rounded, output_bounce);
}
