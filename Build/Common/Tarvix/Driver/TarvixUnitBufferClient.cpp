// Build/Common/Tarvix/Driver/TarvixUnitBufferClient.cpp
#include "TarvixUnitBufferClient.h"

#include <cassert>

#include "TarvixUtility.h"

namespace {
// Works the client's side of the rings: it copies samples between one array per slot and the
// interleaved frames in the shared buffer. Synchronous slots move together under the common index,
// in one block or in two when the ring's end is in the way. A slot marked asynchronous is left out
// of those copies and has its own index in its slot record. The read and write calls do not check
// for room or data, so the matching availability call has to come first.
int32_t Modulo(int32_t a, int32_t n) {
  // A ring without slots has 0 frames; this avoids a division by zero and reports nothing
  // available.
  if (n <= 0) return 0;
  const int32_t r = a % n;
  // The remainder takes the sign of a in C++, so a negative distance is moved up by one turn: -1
  // in a ring of 100 becomes 99.
  return r < 0 ? r + n : r;
}
}  // namespace

// Reads the layout from the descriptor, so the server's SetupPointers must have filled it in.
void TarvixUnitBufferClient::Setup(TarvixUnitDescriptor* unit_descriptor, uint8_t* buffer) {
  assert(unit_descriptor != nullptr && "unit_descriptor");
  assert(buffer != nullptr && "buffer");
  descriptor = unit_descriptor;
  output_data = reinterpret_cast<int16_t*>(buffer + descriptor->output_buffer_data_offset);
  input_data = reinterpret_cast<int16_t*>(buffer + descriptor->input_buffer_data_offset);
}

int32_t TarvixUnitBufferClient::DataOutputGetWriteAvailable() const {
  const int32_t read = descriptor->output_read_index.load(std::memory_order_acquire);
  const int32_t write = descriptor->output_write_index.load(std::memory_order_relaxed);
  // The 1 keeps a frame free, so that a full ring differs from an empty one: with 100 frames and
  // both indices equal, 99 can be written.
  return Modulo(read - write - 1, descriptor->output_buffer_frames);
}

int32_t TarvixUnitBufferClient::DataOutputWrite(int32_t frames, const int16_t* const* data) {
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  const int32_t e = descriptor->output_buffer_frames -
                    descriptor->output_write_index.load(std::memory_order_relaxed);
  // With 100 frames, write at 96 and 10 to write, the first block takes 4 and brings the index to
  // 0; the second takes the other 6 from offset 4 in each array. The first 4 are already published
  // by then, so the server may send them before the rest is copied.
  if (e < frames) {
    DataOutputWriteBlock(e, data, 0);
    return DataOutputWriteBlock(frames - e, data, e);
  }
  return DataOutputWriteBlock(frames, data, 0);
}

int32_t TarvixUnitBufferClient::DataOutputWriteBlock(int32_t frames, const int16_t* const* data,
                                                     int32_t offset) {
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  assert(offset >= 0 && "offset");
  TarvixUnitDescriptor* d = descriptor;
  const int32_t slots = d->output_active_slot_count;
  const int32_t write = d->output_write_index.load(std::memory_order_relaxed);
  int16_t* frame = output_data + int64_t(write) * slots;
  for (int32_t i = 0; i < slots; ++i) {
    // An asynchronous slot's samples come through AsynchronousOutputWrite; the caller passes null
    // for it here, and the common index still moves past its frames.
    if (d->output_slots[i].asynchronous) {
      assert(data[i] == nullptr && "data");
      continue;
    }
    assert(data[i] != nullptr && "data");
    TarvixUtility_InterleavedWrite(frames, data[i] + offset, frame + i, slots);
  }
  int32_t index = write + frames;
  if (index >= d->output_buffer_frames) index = 0;
  // Stored last and with release, so the server does not see the index before the samples it
  // covers.
  d->output_write_index.store(index, std::memory_order_release);
  return index;
}

int32_t TarvixUnitBufferClient::DataInputGetReadAvailable() const {
  const int32_t write = descriptor->input_write_index.load(std::memory_order_acquire);
  const int32_t read = descriptor->input_read_index.load(std::memory_order_relaxed);
  // No frame is subtracted here: equal indices mean that nothing is waiting, and write 6 with read
  // 96 of 100 gives 10 frames.
  return Modulo(write - read, descriptor->input_buffer_frames);
}

int32_t TarvixUnitBufferClient::DataInputRead(int32_t frames, int16_t* const* data) {
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  const int32_t e = descriptor->input_buffer_frames -
                    descriptor->input_read_index.load(std::memory_order_relaxed);
  // Splits at the ring's end as DataOutputWrite does; the second block fills each array from
  // element e on.
  if (e < frames) {
    DataInputReadBlock(e, data, 0);
    return DataInputReadBlock(frames - e, data, e);
  }
  return DataInputReadBlock(frames, data, 0);
}

int32_t TarvixUnitBufferClient::DataInputReadBlock(int32_t frames, int16_t* const* data,
                                                   int32_t offset_samples) {
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  assert(offset_samples >= 0 && "offset_samples");
  TarvixUnitDescriptor* d = descriptor;
  const int32_t slots = d->input_active_slot_count;
  const int32_t read = d->input_read_index.load(std::memory_order_relaxed);
  const int16_t* frame = input_data + int64_t(read) * slots;
  for (int32_t i = 0; i < slots; ++i) {
    if (d->input_slots[i].asynchronous) {
      assert(data[i] == nullptr && "data");
      continue;
    }
    assert(data[i] != nullptr && "data");
    TarvixUtility_InterleavedRead(frames, frame + i, data[i] + offset_samples, slots);
  }
  int32_t index = read + frames;
  if (index >= d->input_buffer_frames) index = 0;
  // This hands the frames back to the server, which may then overwrite them, so the copies have to
  // be finished first.
  d->input_read_index.store(index, std::memory_order_release);
  return index;
}

// SetupAcquisition clears this mark and sets the slot count checked here, so the call belongs
// after it; EmptyRings leaves the mark alone.
void TarvixUnitBufferClient::AsynchronousInputSet(int32_t slot, bool asynchronous) {
  assert(slot >= 0 && slot < descriptor->input_active_slot_count && "slot");
  descriptor->input_slots[slot].asynchronous = asynchronous;
}

int32_t TarvixUnitBufferClient::AsynchronousInputGetAvailable(int32_t slot, int32_t* frames) {
  assert(slot >= 0 && slot < descriptor->input_active_slot_count && "slot");
  assert(frames != nullptr && "frames");
  TarvixInputSlot& s = descriptor->input_slots[slot];
  assert(s.asynchronous && "slot");
  *frames = Modulo(descriptor->input_write_index.load(std::memory_order_acquire) - s.read_index,
                   descriptor->input_buffer_frames);
  return *frames;
}

// Moves only the slot's own index. The server measures its room by input_read_index, so
// DataInputRead must still be called to free frames, even when every slot is asynchronous and all
// its array entries are null.
int32_t TarvixUnitBufferClient::AsynchronousInputRead(int32_t slot, int32_t frames,
                                                      int16_t* data) {
  assert(slot >= 0 && slot < descriptor->input_active_slot_count && "slot");
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  TarvixInputSlot& s = descriptor->input_slots[slot];
  assert(s.asynchronous && "slot");
  const int32_t slots = descriptor->input_active_slot_count;
  const int32_t capacity = descriptor->input_buffer_frames;
  int32_t index = s.read_index;
  for (int32_t k = 0; k < frames; ++k) {
    // Frames are interleaved: slot 1 of 3 in frame 10 is sample 31. Wrapping at each frame makes a
    // split at the ring's end unnecessary.
    data[k] = input_data[int64_t(index) * slots + slot];
    if (++index >= capacity) index = 0;
  }
  s.read_index = index;
  return index;
}

void TarvixUnitBufferClient::AsynchronousOutputSet(int32_t slot, bool asynchronous,
                                                   int16_t value) {
  assert(slot >= 0 && slot < descriptor->output_active_slot_count && "slot");
  descriptor->output_slots[slot].value = value;
  descriptor->output_slots[slot].asynchronous = asynchronous;
}

int32_t TarvixUnitBufferClient::AsynchronousOutputGetAvailable(int32_t slot, int32_t* frames) {
  assert(slot >= 0 && slot < descriptor->output_active_slot_count && "slot");
  assert(frames != nullptr && "frames");
  TarvixOutputSlot& s = descriptor->output_slots[slot];
  assert(s.asynchronous && "slot");
  *frames =
      Modulo(descriptor->output_read_index.load(std::memory_order_acquire) - s.write_index - 1,
             descriptor->output_buffer_frames);
  return *frames;
}

int32_t TarvixUnitBufferClient::AsynchronousOutputWrite(int32_t slot, int32_t frames,
                                                        const int16_t* data) {
  assert(slot >= 0 && slot < descriptor->output_active_slot_count && "slot");
  assert(frames > 0 && "frames");
  assert(data != nullptr && "data");
  TarvixOutputSlot& s = descriptor->output_slots[slot];
  assert(s.asynchronous && "slot");
  const int32_t slots = descriptor->output_active_slot_count;
  const int32_t capacity = descriptor->output_buffer_frames;
  int32_t index = s.write_index;
  for (int32_t k = 0; k < frames; ++k) {
    output_data[int64_t(index) * slots + slot] = data[k];
    if (++index >= capacity) index = 0;
  }
  // Nothing is handed to the server here: what it may send is bounded by output_write_index, which
  // DataOutputWrite moves. Samples for a frame therefore have to be in place before that index
  // passes it.
  s.write_index = index;
  return index;
}
