// Build/Common/Tarvix/Driver/TarvixUnitBufferClient.h
// The caller's side of one unit's rings: writes output frames from one array per slot into
// the output ring, reads input frames out of the input ring into one array per slot, and
// keeps the asynchronous slots, each with its own index. Runs on the caller's thread without
// a lock; see TarvixUnitBuffer.h for who writes which index.
#pragma once
#include <cstdint>

#include "TarvixUnitBuffer.h"

class TarvixUnitBufferClient {
 public:
  void Setup(TarvixUnitDescriptor* unit_descriptor, uint8_t* buffer);

  TarvixStatus GetStatus() const { return descriptor->status.load(); }
  int32_t GetInputSlotCount() const { return descriptor->input_active_slot_count; }
  int32_t GetOutputSlotCount() const { return descriptor->output_active_slot_count; }
  int32_t GetInputBufferFrames() const { return descriptor->input_buffer_frames; }
  int32_t GetOutputBufferFrames() const { return descriptor->output_buffer_frames; }
  bool IsInputOverflowDetected() const { return descriptor->input_overflow_detected.load(); }
  bool IsOutputUnderflowDetected() const { return descriptor->output_underflow_detected.load(); }

  int32_t DataOutputGetWriteAvailable() const;
  // data: one array per output slot, null for an asynchronous slot.
  int32_t DataOutputWrite(int32_t frames, const int16_t* const* data);
  int32_t DataOutputWriteBlock(int32_t frames, const int16_t* const* data, int32_t offset);
  int32_t DataInputGetReadAvailable() const;
  int32_t DataInputRead(int32_t frames, int16_t* const* data);
  int32_t DataInputReadBlock(int32_t frames, int16_t* const* data, int32_t offset_samples);

  void AsynchronousInputSet(int32_t slot, bool asynchronous);
  int32_t AsynchronousInputGetAvailable(int32_t slot, int32_t* frames);
  int32_t AsynchronousInputRead(int32_t slot, int32_t frames, int16_t* data);
  void AsynchronousOutputSet(int32_t slot, bool asynchronous, int16_t value);
  int32_t AsynchronousOutputGetAvailable(int32_t slot, int32_t* frames);
  int32_t AsynchronousOutputWrite(int32_t slot, int32_t frames, const int16_t* data);

  TarvixUnitDescriptor* descriptor = nullptr;
  int16_t* output_data = nullptr;
  int16_t* input_data = nullptr;
};
