/*
 * Tests the ring buffers through which a server and a client exchange 16-bit samples. Both work on
 * one block of memory that starts with a descriptor holding the layout, the read and write indices
 * and the slot states. The server lays out the block and sets up the acquisition, and the client
 * finds the data through the descriptor. Input is written by the server and read by the client;
 * output goes the other way. Tests place the indices by hand to reach the wrap at the end of a
 * ring.
 */
#include "TarvixUnitBuffer.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "TarvixUnitBufferClient.h"
#include "TarvixUtility.h"

namespace {

// One unit's rings in a buffer of their own: descriptor, input data, padding, command area,
// output data, spare bytes.
class Rings {
 public:
  // Offsets are in bytes and sample counts are doubled for the 16-bit data. The server must
  // receive the memory address before the client is set up, because the client takes the server's
  // descriptor. The frame capacities depend on the slot counts and so come last.
  Rings(int32_t data_samples, int32_t padding_samples, int32_t in_slots, int32_t out_slots) {
    const int32_t d = int32_t(sizeof(TarvixUnitDescriptor));
    const int32_t input = d;
    const int32_t command = input + 2 * data_samples + 2 * padding_samples + 4096;
    const int32_t output = command + 512;
    memory.assign(size_t(output + 2 * data_samples + 4096), 0);
    // The descriptor is constructed in place at the start of the block, so memory must not be
    // resized afterwards.
    new (memory.data()) TarvixUnitDescriptor{};
    server.SetupOffsets(0, input, data_samples, padding_samples, command, 512, output,
                        data_samples);
    server.SetupPointers(memory.data());
    client.Setup(server.GetDescriptor(), memory.data());
    server.SetupAcquisition(in_slots, out_slots);
  }
  TarvixUnitDescriptor& d() { return *server.GetDescriptor(); }

  // Declared first and therefore destroyed last, after the two objects that point into it.
  std::vector<uint8_t> memory;
  TarvixUnitBuffer server;
  TarvixUnitBufferClient client;
};

TEST(TarvixUnitBuffer, CapacityAndPaddingFromTheSlotCount) {
  // 65536 / 3 gives 21845 frames, rounded down to a multiple of 4. The padding is the whole
  // quotient plus one: 2048 / 3 gives 682, hence 683. With no slots the capacity is 0.
  Rings r(65536, 2048, 3, 3);
  EXPECT_EQ(r.d().input_buffer_frames, 21844);
  EXPECT_EQ(r.d().input_padding_frames, 683);
  EXPECT_EQ(r.d().output_buffer_frames, 21844);
  EXPECT_EQ(r.d().input_frame_bytes, 6);
  Rings none(65536, 2048, 2, 0);
  EXPECT_EQ(none.d().output_buffer_frames, 0);
  EXPECT_EQ(none.d().input_buffer_frames, 32768);
  // The client finds the layout the server stored in the descriptor.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(r.client.input_data),
            reinterpret_cast<uint8_t*>(r.server.DataInputGetBuffer()));
  EXPECT_EQ(r.client.output_data, r.server.DataOutputGetBuffer());
}

TEST(TarvixUnitBuffer, InputRoomForTheServer) {
  struct Case {
    int32_t read, write, maximum, frames;
    bool wrap;
  } cases[] = {
      {0, 0, 1000, 96, false},   // emptied: 100 - 1 rounded down to 4
      {0, 0, 7, 4, false},
      {50, 10, 100, 36, false},  // read - write - 1 - 3 padding frames
      {20, 60, 100, 40, true},   // up to the ring's end, more at the start
      {20, 60, 20, 20, false},
  };
  for (const Case& c : cases) {
    // The padding is again the quotient plus one, 2 / 1 + 1 = 3.
    Rings r(100, 2, 1, 0);  // 100 frames, 3 padding frames
    EXPECT_EQ(r.d().input_padding_frames, 3);
    r.d().input_read_index = c.read;
    r.d().input_write_index = c.write;
    // The outputs start with values the call must replace; wrap begins as the opposite of the
    // expected result.
    int32_t frames = -1;
    bool wrap = !c.wrap;
    int16_t* data = nullptr;
    r.server.DataInputGetAvailable(c.maximum, &frames, &wrap, &data);
    EXPECT_EQ(frames, c.frames) << c.read << " " << c.write << " " << c.maximum;
    EXPECT_EQ(wrap, c.wrap) << c.read << " " << c.write << " " << c.maximum;
    EXPECT_EQ(data, r.server.DataInputGetBuffer() + c.write);
  }
}

TEST(TarvixUnitBuffer, OutputWriteWrapsAndTheServerSeesContiguousRuns) {
  Rings r(100, 0, 0, 2);
  EXPECT_EQ(r.d().output_buffer_frames, 48);  // 50 rounded down to a multiple of 4
  Rings one(100, 0, 0, 1);
  // An empty ring of 100 frames offers 99. One frame stays free, because equal indices already
  // mean empty.
  EXPECT_EQ(one.client.DataOutputGetWriteAvailable(), 99);

  // 30 frames at index 90 of a 100-frame ring: frames 90..99, then 0..19.
  one.d().output_write_index = 90;
  one.d().output_read_index = 50;
  std::vector<int16_t> samples(30);
  for (int i = 0; i < 30; ++i) samples[size_t(i)] = int16_t(1000 + i);
  const int16_t* arrays[] = {samples.data()};
  // The call returns the new write index, 90 + 30 - 100 = 20, not the number of frames written.
  EXPECT_EQ(one.client.DataOutputWrite(30, arrays), 20);
  EXPECT_EQ(one.server.DataOutputGetBuffer()[90], 1000);
  EXPECT_EQ(one.server.DataOutputGetBuffer()[99], 1009);
  EXPECT_EQ(one.server.DataOutputGetBuffer()[0], 1010);
  EXPECT_EQ(one.server.DataOutputGetBuffer()[19], 1029);

  int16_t* data = nullptr;
  bool wrap = false;
  // The frames run from 96 through the end to 9, but one contiguous run holds only 96 to 99.
  // Reading these four brings the index to 100, which wraps to 0.
  one.d().output_read_index = 96;
  one.d().output_write_index = 10;
  EXPECT_EQ(one.server.DataOutputGetFramesAvailable(&data, &wrap), 4);
  EXPECT_TRUE(wrap);
  EXPECT_EQ(data, one.server.DataOutputGetBuffer() + 96);
  EXPECT_EQ(one.server.DataOutputRead(4), 0);
  // Two frames are waiting, at 8 and 9; rounded down to a multiple of 4 that is none.
  one.d().output_read_index = 8;
  EXPECT_EQ(one.server.DataOutputGetFramesAvailable(&data, &wrap), 0);
  EXPECT_FALSE(wrap);
}

TEST(TarvixUnitBuffer, ClientInterleavesSlotsBothWays) {
  Rings r(120, 0, 3, 3);
  ASSERT_EQ(r.d().input_buffer_frames, 40);
  // Sample i of frame f is 100 f + i; the server hands over 36 frames from frame 30 on.
  for (int f = 0; f < 40; ++f)
    for (int i = 0; i < 3; ++i) r.server.DataInputGetBuffer()[f * 3 + i] = int16_t(100 * f + i);
  r.d().input_read_index = 30;
  r.d().input_write_index = 30;
  r.server.DataInputWrite(10);  // 30 + 10 reaches the capacity
  EXPECT_EQ(r.d().input_write_index.load(), 0);
  // The write index is now 26 and the read index 30, so 26 - 30 + 40 = 36 frames are waiting.
  r.server.DataInputWrite(26);
  EXPECT_EQ(r.client.DataInputGetReadAvailable(), 36);
  std::vector<int16_t> a(36), c(36);
  int16_t* arrays[] = {a.data(), nullptr, c.data()};
  // Slot 1 is made asynchronous so that the common read leaves it out; its entry in arrays is
  // null.
  r.client.AsynchronousInputSet(1, true);
  // The new read index is 30 + 36 - 40 = 26.
  EXPECT_EQ(r.client.DataInputRead(36, arrays), 26);
  EXPECT_EQ(a[0], 3000);  // frame 30
  EXPECT_EQ(c[9], 3902);  // frame 39
  EXPECT_EQ(a[10], 0);    // frame 0 after the wrap
  EXPECT_EQ(c[35], 2502); // frame 25

  std::vector<int16_t> x = {1, 2, 3, 4}, y = {5, 6, 7, 8}, z = {9, 10, 11, 12};
  const int16_t* out[] = {x.data(), y.data(), z.data()};
  r.client.DataOutputWrite(4, out);
  // The first six samples are two whole frames: 1, 5, 9 and then 2, 6, 10.
  const int16_t* ring = r.server.DataOutputGetBuffer();
  EXPECT_EQ((std::vector<int16_t>(ring, ring + 6)), (std::vector<int16_t>{1, 5, 9, 2, 6, 10}));
}

TEST(TarvixUnitBuffer, AsynchronousSlotsKeepTheirOwnIndex) {
  Rings r(100, 0, 1, 1);
  for (int f = 0; f < 100; ++f) r.server.DataInputGetBuffer()[f] = int16_t(f);
  r.client.AsynchronousInputSet(0, true);
  // The slot has its own read index, so 10 - 90 + 100 = 20 frames are waiting whatever the common
  // index says.
  r.d().input_slots[0].read_index = 90;
  r.d().input_write_index = 10;
  int32_t frames = 0;
  EXPECT_EQ(r.client.AsynchronousInputGetAvailable(0, &frames), 20);
  EXPECT_EQ(frames, 20);
  std::vector<int16_t> got(20);
  EXPECT_EQ(r.client.AsynchronousInputRead(0, 20, got.data()), 10);
  EXPECT_EQ(got[0], 90);
  EXPECT_EQ(got[10], 0);
  EXPECT_EQ(got[19], 9);
  EXPECT_EQ(r.d().input_read_index.load(), 0);

  r.client.AsynchronousOutputSet(0, true, 77);
  EXPECT_EQ(r.d().output_slots[0].value, 77);
  r.d().output_slots[0].write_index = 95;
  r.d().output_read_index = 20;
  // Free room is 20 - 95 + 100 - 1 = 24 frames. The 15 frames written below fill 95 to 99 and then
  // 0 to 9, and the common write index stays at 0.
  EXPECT_EQ(r.client.AsynchronousOutputGetAvailable(0, &frames), 24);
  std::vector<int16_t> put(15);
  for (int i = 0; i < 15; ++i) put[size_t(i)] = int16_t(500 + i);
  EXPECT_EQ(r.client.AsynchronousOutputWrite(0, 15, put.data()), 10);
  EXPECT_EQ(r.server.DataOutputGetBuffer()[95], 500);
  EXPECT_EQ(r.server.DataOutputGetBuffer()[9], 514);
  EXPECT_EQ(r.d().output_write_index.load(), 0);
}

TEST(TarvixUnitBuffer, SetupEmptiesRingsFlagsAndSlots) {
  Rings r(100, 0, 2, 2);
  // Everything the setup must clear is made nonzero first, so the checks cannot pass on the state
  // left by the constructor.
  r.d().input_write_index = 12;
  r.d().output_read_index = 8;
  r.server.SetInputOverflowDetected();
  r.server.SetOutputUnderflowDetected();
  r.server.SetStatus(15);
  r.client.AsynchronousInputSet(1, true);
  r.server.SetupAcquisition(2, 2);
  EXPECT_EQ(r.d().input_write_index.load(), 0);
  EXPECT_EQ(r.d().output_read_index.load(), 0);
  EXPECT_FALSE(r.server.IsInputOverflowDetected());
  EXPECT_FALSE(r.server.IsOutputUnderflowDetected());
  EXPECT_EQ(r.client.GetStatus(), 0);
  EXPECT_FALSE(r.d().input_slots[1].asynchronous);
}

TEST(TarvixUtility, StridedCopies) {
  const int16_t source[] = {1, 2, 3};
  int16_t target[9] = {};
  // A stride of 3 from index 1 reaches elements 1, 4 and 7. The read takes the same path back.
  TarvixUtility_InterleavedWrite(3, source, target + 1, 3);
  EXPECT_EQ(target[1], 1);
  EXPECT_EQ(target[4], 2);
  EXPECT_EQ(target[7], 3);
  int16_t back[3] = {};
  TarvixUtility_InterleavedRead(3, target + 1, back, 3);
  EXPECT_EQ(back[2], 3);
}

}  // namespace
