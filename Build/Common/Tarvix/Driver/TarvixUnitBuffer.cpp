// Build/Common/Tarvix/Driver/TarvixUnitBuffer.cpp
#include "TarvixUnitBuffer.h"

#include <cassert>

namespace {
// Keeps the server's side of a unit's output and input rings in shared memory. SetupOffsets,
// SetupPointers and SetupAcquisition run in that order, since each uses what the one before
// stored; EmptyRings then restarts the same sequence. A transfer takes two calls: a query gives
// one contiguous stretch and its address, and DataOutputRead or DataInputWrite moves the index
// once those samples have been handled. Ring lengths and stretches are multiples of 4 frames,
// rounded down by the helper here.
int32_t DownTo4(int32_t n) { return n / 4 * 4; }
}  // namespace

void TarvixUnitBuffer::SetupOffsets(int32_t descriptor_offset, int32_t input_offset,
                                    int32_t input_samples, int32_t padding_samples,
                                    int32_t command_offset, int32_t command_size,
                                    int32_t output_offset, int32_t output_samples) {
  assert(descriptor_offset >= 0 && "unit_descriptor_offset");
  assert(input_offset >= 0 && "input_buffer_data_offset");
  assert(input_samples > 0 && "input_buffer_data_samples");
  assert(padding_samples >= 0 && "input_buffer_padding_samples");
  assert(command_offset >= 0 && "output_buffer_command_offset");
  assert(command_size > 0 && "output_buffer_command_size");
  assert(output_offset > 0 && "output_buffer_data_offset");
  assert(output_samples > 0 && "output_buffer_data_samples");
  unit_descriptor_offset = descriptor_offset;
  input_buffer_data_offset = input_offset;
  input_buffer_data_samples = input_samples;
  input_buffer_padding_samples = padding_samples;
  output_buffer_command_offset = command_offset;
  output_buffer_command_size = command_size;
  output_buffer_data_offset = output_offset;
  output_buffer_data_samples = output_samples;
}

// The client takes its data addresses from the descriptor, so this has to run before
// TarvixUnitBufferClient::Setup.
void TarvixUnitBuffer::SetupPointers(uint8_t* buffer) {
  assert(buffer != nullptr && "buffer");
  descriptor = reinterpret_cast<TarvixUnitDescriptor*>(buffer + unit_descriptor_offset);
  input_data = reinterpret_cast<int16_t*>(buffer + input_buffer_data_offset);
  output_data = reinterpret_cast<int16_t*>(buffer + output_buffer_data_offset);
  output_command = buffer + output_buffer_command_offset;
  descriptor->input_buffer_data_offset = input_buffer_data_offset;
  descriptor->input_buffer_data_samples = input_buffer_data_samples;
  descriptor->input_buffer_padding_samples = input_buffer_padding_samples;
  descriptor->output_buffer_command_offset = output_buffer_command_offset;
  descriptor->output_buffer_command_size = output_buffer_command_size;
  descriptor->output_buffer_data_offset = output_buffer_data_offset;
  descriptor->output_buffer_data_samples = output_buffer_data_samples;
}

// Stores the client's indices and plain fields as well as the server's own, so neither side may be
// using the rings meanwhile.
void TarvixUnitBuffer::SetupAcquisition(int32_t input_slot_count, int32_t output_slot_count) {
  assert(input_slot_count >= 0 && input_slot_count <= Tarvix_MAXIMUM_FRAME_SAMPLES &&
         "input_slot_count");
  assert(output_slot_count >= 0 && output_slot_count <= Tarvix_MAXIMUM_FRAME_SAMPLES &&
         "output_slot_count");
  assert((input_slot_count > 0 || output_slot_count > 0) && "slot counts");
  TarvixUnitDescriptor* d = descriptor;
  d->output_underflow_detected.store(false);
  d->input_overflow_detected.store(false);
  d->status.store(0);
  d->output_active_slot_count = output_slot_count;
  d->input_active_slot_count = input_slot_count;
  if (output_slot_count > 0) {
    // Only whole frames count: 8192 samples in 3 slots give 2730 frames, cut to 2728.
    d->output_buffer_frames = DownTo4(output_buffer_data_samples / output_slot_count);
    d->output_frame_bytes = 2 * output_slot_count;
  } else {
    d->output_buffer_frames = 0;
  }
  if (input_slot_count > 0) {
    d->input_buffer_frames = DownTo4(input_buffer_data_samples / input_slot_count);
    d->input_frame_bytes = 2 * input_slot_count;
    // The added 1 makes up for the division's remainder: 64 padding samples in 3 slots give 21 + 1
    // = 22 frames, which cover all 64.
    d->input_padding_frames = input_buffer_padding_samples / input_slot_count + 1;
  } else {
    d->input_buffer_frames = 0;
    d->input_padding_frames = 0;
  }
  // Slots start out synchronous, so the client has to mark its asynchronous ones after this call.
  for (int32_t i = 0; i < input_slot_count; ++i) d->input_slots[i] = {false, 0};
  for (int32_t i = 0; i < output_slot_count; ++i) d->output_slots[i] = {0, false, 0};
  d->output_read_index.store(0);
  d->output_write_index.store(0);
  d->input_write_index.store(0);
  d->input_read_index.store(0);
}

void TarvixUnitBuffer::EmptyRings() {
  TarvixUnitDescriptor* d = descriptor;
  d->output_underflow_detected.store(false);
  d->input_overflow_detected.store(false);
  d->status.store(0);
  for (int32_t i = 0; i < d->input_active_slot_count; ++i) d->input_slots[i].read_index = 0;
  for (int32_t i = 0; i < d->output_active_slot_count; ++i) d->output_slots[i].write_index = 0;
  d->output_read_index.store(0);
  d->output_write_index.store(0);
  d->input_write_index.store(0);
  d->input_read_index.store(0);
}

int32_t TarvixUnitBuffer::DataOutputGetFramesAvailable(int16_t** data, bool* wrap) {
  assert(data != nullptr && "data");
  assert(wrap != nullptr && "wrap");
  TarvixUnitDescriptor* d = descriptor;
  const int32_t read = d->output_read_index.load(std::memory_order_relaxed);
  const int32_t write = d->output_write_index.load(std::memory_order_acquire);
  *data = output_data + int64_t(read) * d->output_active_slot_count;
  int32_t n;
  // Equal indices mean an empty ring. With 100 frames, read 88 and write 6, the stretch is the 12
  // frames to the end and wrap is set; once the index is back at 0, the next query gives 4 of the
  // 6.
  if (write >= read) {
    n = write - read;
    *wrap = false;
  } else {
    n = d->output_buffer_frames - read;
    *wrap = true;
  }
  return DownTo4(n);
}

int32_t TarvixUnitBuffer::DataOutputRead(int32_t frames) {
  assert(frames > 0 && "frames");
  TarvixUnitDescriptor* d = descriptor;
  int32_t index = d->output_read_index.load(std::memory_order_relaxed) + frames;
  // The index restarts at 0 without carrying a remainder, so frames must not exceed what the query
  // returned, which never runs past the end.
  if (index >= d->output_buffer_frames) index = 0;
  d->output_read_index.store(index, std::memory_order_release);
  return index;
}

void TarvixUnitBuffer::DataInputGetAvailable(int32_t maximum_frames, int32_t* frames,
                                             bool* wrap, int16_t** data) {
  assert(frames != nullptr && "frames");
  assert(wrap != nullptr && "wrap");
  assert(data != nullptr && "data");
  TarvixUnitDescriptor* d = descriptor;
  const int32_t m = DownTo4(maximum_frames);
  const int32_t write = d->input_write_index.load(std::memory_order_relaxed);
  const int32_t read = d->input_read_index.load(std::memory_order_acquire);
  bool w = false;
  int32_t room;
  if (read > write) {
    // One frame stays empty, because a write index that caught up with the read index would look
    // like an empty ring. With read 52, write 20 and 3 padding frames, 28 are left.
    room = read - write - 1 - d->input_padding_frames;
    if (room < 0) room = 0;
  } else {
    room = d->input_buffer_frames - write;
    // With read at 0, filling to the end would bring write back to 0 and make a full ring look
    // empty. At write 96 of 100 the 4 frames become 3, which round down to 0.
    if (read == 0) room -= 1;
    else w = true;
  }
  room = DownTo4(room);
  if (m <= room) {
    *frames = m;
    *wrap = false;
  } else {
    *frames = room;
    *wrap = w;
  }
  *data = input_data + int64_t(write) * d->input_active_slot_count;
}

int32_t TarvixUnitBuffer::DataInputWrite(int32_t frames) {
  assert(frames > 0 && "frames");
  TarvixUnitDescriptor* d = descriptor;
  int32_t index = d->input_write_index.load(std::memory_order_relaxed) + frames;
  if (index >= d->input_buffer_frames) index = 0;
  // Release comes after the samples are in place, so a client that loads this index with acquire
  // also sees them.
  d->input_write_index.store(index, std::memory_order_release);
  return index;
}
