// Build/Common/Tarvix/Driver/TarvixUnitBuffer.h
// The two rings of one unit (input frames, output frames) inside a device session's shared
// buffer, and the server side that the unit session's polls work with. The descriptor at the
// front of the shared buffer holds what both sides see.
//
// Every ring index has exactly one writer: the server owns output_read_index,
// input_write_index, the two flags and status; the client owns output_write_index,
// input_read_index and the slot records. Each side copies the samples first and then
// publishes the index that hands them over, so the indices are atomic words and the rings
// need no lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "Tarvix.h"

inline constexpr int32_t Tarvix_MAXIMUM_FRAME_SAMPLES = 16;

struct TarvixOutputSlot {
  int16_t value;
  bool asynchronous;
  int32_t write_index;  // frames
};

struct TarvixInputSlot {
  bool asynchronous;
  int32_t read_index;  // frames
};

struct TarvixUnitDescriptor {
  std::atomic<bool> output_underflow_detected;
  std::atomic<bool> input_overflow_detected;
  std::atomic<int32_t> status;
  int32_t output_active_slot_count;
  int32_t output_frame_bytes;
  int32_t output_buffer_frames;
  std::atomic<int32_t> output_read_index;
  std::atomic<int32_t> output_write_index;
  int32_t input_active_slot_count;
  int32_t input_frame_bytes;
  int32_t input_buffer_frames;
  int32_t input_padding_frames;
  std::atomic<int32_t> input_write_index;
  std::atomic<int32_t> input_read_index;
  // Layout of this unit's areas, byte offsets from the shared buffer's start and samples.
  int32_t input_buffer_data_offset;
  int32_t input_buffer_data_samples;
  int32_t input_buffer_padding_samples;
  int32_t output_buffer_command_offset;
  int32_t output_buffer_command_size;
  int32_t output_buffer_data_offset;
  int32_t output_buffer_data_samples;
  TarvixOutputSlot output_slots[Tarvix_MAXIMUM_FRAME_SAMPLES];
  TarvixInputSlot input_slots[Tarvix_MAXIMUM_FRAME_SAMPLES];
};
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(alignof(TarvixUnitDescriptor) <= 8);

class TarvixUnitBuffer {
 public:
  void SetupOffsets(int32_t unit_descriptor_offset, int32_t input_buffer_data_offset,
                    int32_t input_buffer_data_samples, int32_t input_buffer_padding_samples,
                    int32_t output_buffer_command_offset, int32_t output_buffer_command_size,
                    int32_t output_buffer_data_offset, int32_t output_buffer_data_samples);
  // Computes the addresses into the shared buffer and copies the layout into the descriptor.
  void SetupPointers(uint8_t* buffer);
  // Empties both rings for a sequence of the given slot counts (each 0..16, not both 0).
  void SetupAcquisition(int32_t input_slot_count, int32_t output_slot_count);
  // Empties both rings for the next run of the same sequence: indices, flags and status go
  // back to the start; which slots are asynchronous stays.
  void EmptyRings();

  // Output frames ready to send, contiguous from output_read_index, a multiple of 4; wrap
  // tells that more frames wait at the ring's start.
  int32_t DataOutputGetFramesAvailable(int16_t** data, bool* wrap);
  int32_t DataOutputRead(int32_t frames);
  // Room for the next input transfer at input_write_index, at most maximum_frames, a
  // multiple of 4; wrap tells that more room waits at the ring's start.
  void DataInputGetAvailable(int32_t maximum_frames, int32_t* frames, bool* wrap,
                             int16_t** data);
  int32_t DataInputWrite(int32_t frames);
  int32_t DataOutputGetFramesCapacity() const { return descriptor->output_buffer_frames; }
  int32_t DataInputGetFramesCapacity() const { return descriptor->input_buffer_frames; }
  int16_t* DataInputGetBuffer() const { return input_data; }
  int16_t* DataOutputGetBuffer() const { return output_data; }
  uint8_t* GetOutputCommand() const { return output_command; }
  void SetStatus(TarvixStatus status) { descriptor->status.store(status); }
  void SetInputOverflowDetected() { descriptor->input_overflow_detected.store(true); }
  void SetOutputUnderflowDetected() { descriptor->output_underflow_detected.store(true); }
  bool IsInputOverflowDetected() const { return descriptor->input_overflow_detected.load(); }
  bool IsOutputUnderflowDetected() const { return descriptor->output_underflow_detected.load(); }
  TarvixUnitDescriptor* GetDescriptor() const { return descriptor; }

  int32_t unit_descriptor_offset = 0;
  int32_t input_buffer_data_offset = 0;
  int32_t input_buffer_data_samples = 0;
  int32_t input_buffer_padding_samples = 0;
  int32_t output_buffer_command_offset = 0;
  int32_t output_buffer_command_size = 0;
  int32_t output_buffer_data_offset = 0;
  int32_t output_buffer_data_samples = 0;
  TarvixUnitDescriptor* descriptor = nullptr;
  int16_t* input_data = nullptr;
  int16_t* output_data = nullptr;
  uint8_t* output_command = nullptr;
};
