/*
 * Drives one simulated unit through the session layer and checks ring layout, transfer sizes,
 * status codes and what polling keeps. The fixture opens a unit on the simulated volume, sizes the
 * ring from it and gives the session pointers into plain memory. Tests that acquire then set a
 * sequence, arm, start, advance the simulated clock, and poll or read. Results are taken from the
 * ring descriptor, the session's counters and the simulator's record of transfers.
 */
#include "TarvixUnitSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "TarvixDataLogger.h"
#include "TarvixSimRig.h"
#include "TarvixUnit.h"

namespace {

using qm::platform::SimTarvixConfig;
using qm::platform::SimTarvixUnit;

// Assembles the value low byte first, so F0 00 00 00 gives 240. The vector must hold at least four
// bytes, as nothing checks its length.
uint32_t U32(const std::vector<uint8_t>& b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Members are destroyed in reverse order of declaration, so the unit goes before the context whose
// address it was given and before the rig that holds its simulated volume.
class UnitSession : public ::testing::Test {
 protected:
  // The order is fixed: SetupOffsets needs an open unit to know the FIFO sizes, and the buffer can
  // be allocated only once the offset has grown to the total size. Starting the offset at the
  // descriptor's size reserves the front of the buffer for the descriptor, which is built in place
  // before the session gets its pointers.
  void Open(SimTarvixConfig config = {}) {
    sim = rig.Add("1", config);
    ASSERT_NE(sim, nullptr);
    unit = std::make_unique<TarvixUnit>(&context);
    ASSERT_EQ(unit->Open(sim->DataFilePath().c_str()), 0);
    ASSERT_EQ(unit->GetStatus(), 0);
    int32_t offset = int32_t(sizeof(TarvixUnitDescriptor));
    session.SetupOffsets(unit.get(), &offset, 0, 0);
    buffer.assign(size_t(offset), 0);
    new (buffer.data()) TarvixUnitDescriptor{};
    session.SetupPointers(buffer.data());
  }
  // Fills the second input and output slot of every entry with 0, meaning unused. Both vectors
  // need the same length, because the count comes from in1 alone. The interval is in 5 µs ticks,
  // so 4 gives 20 µs frames.
  void Sequence(std::vector<int32_t> in1, std::vector<int32_t> out1, int32_t interval) {
    std::vector<int32_t> zero(in1.size(), 0);
    ASSERT_EQ(session.SetupAcquisition(int32_t(in1.size()), in1.data(), zero.data(), out1.data(),
                                       zero.data(), interval, 0),
              0);
  }
  std::vector<qm::platform::SimTransfer> TransfersFrom(size_t first) {
    auto all = sim->Transfers();
    return {all.begin() + long(first), all.end()};
  }

  qm::test::TarvixSimRig rig;
  TarvixGlobalContext context;
  SimTarvixUnit* sim = nullptr;
  std::unique_ptr<TarvixUnit> unit;
  TarvixUnitSession session;
  std::vector<uint8_t> buffer;
};

// A request of 0 leaves the FIFO size of 262144 samples in charge: two rings of 2 bytes a sample
// plus 8704 bytes of padding and command space make 4 * 262144 + 8704 = 1057280. In the second
// layout the request of 300000 exceeds the FIFOs and sets the size instead.
TEST_F(UnitSession, LayoutTakesTheLargestOfRequestAndFifos) {
  SimTarvixConfig c;
  c.FifoSamples = 262144;
  Open(c);
  int32_t offset = 1000;
  TarvixUnitSession other;
  other.SetupOffsets(unit.get(), &offset, 0, 0);
  EXPECT_EQ(offset, 1000 + 1057280);
  const TarvixUnitBuffer& b = *other.GetRingBuffers();
  EXPECT_EQ(b.input_buffer_data_offset, 1000);
  EXPECT_EQ(b.input_buffer_padding_samples, 2048);
  EXPECT_EQ(b.output_buffer_command_offset, 1000 + 2 * 262144 + 4096);
  EXPECT_EQ(b.output_buffer_data_offset, 1000 + 2 * 262144 + 4608);
  offset = 0;
  other.SetupOffsets(unit.get(), &offset, 0, 300000);
  EXPECT_EQ(offset, 4 * 300000 + 8704);
}

// Three inputs make a 6-byte frame, so 3000 frames are 18000 bytes. The first block of 16384 bytes
// carries 16368 useful ones, which is 2728 whole frames; the other 272 frames are the 1632 bytes
// of the second command, fetched with a 4096-byte read. Each read is preceded by a command write.
TEST_F(UnitSession, InputTransferIsCutIntoWholeFrameGroups) {
  Open();
  Sequence({1, 3, 5}, {0, 0, 0}, 3);
  ASSERT_EQ(session.ContinuousArm(), 0);
  ASSERT_EQ(session.ContinuousStart(), 0);
  rig.clock.AdvanceSeconds(0.1);  // 15 µs frames: far more than 3000 frames are waiting
  // Taken after the start, so that only the transfers of the read itself are counted.
  const size_t first = sim->Transfers().size();
  ASSERT_EQ(session.ContinuousInputRead(3000, session.GetRingBuffers()->DataInputGetBuffer()),
            0);
  const auto t = TransfersFrom(first);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_TRUE(t[0].Write && t[0].Address == 0x1200000);
  EXPECT_TRUE(!t[1].Write && t[1].Address == 0x400000 && t[1].Size == 16384);
  EXPECT_TRUE(t[2].Write && t[2].Address == 0x1200000);
  EXPECT_TRUE(!t[3].Write && t[3].Address == 0x400000 && t[3].Size == 4096);
  EXPECT_EQ(U32(sim->LastWrite(0x1200000)), 1632u);  // 16368 bytes went first
}

// With 5 µs ticks, 0.0012 s is 240 ticks and costs exactly one write to the unit. The longer delay
// must cause no transfer at all.
TEST_F(UnitSession, DelayUsesTheUnitTimerBelow255Ticks) {
  Open();
  size_t before = sim->Transfers().size();
  ASSERT_EQ(unit->Delay(0.0012), 0);
  EXPECT_EQ(U32(sim->LastWrite(0x1000000)), 240u);
  EXPECT_EQ(sim->Transfers().size(), before + 1);
  before = sim->Transfers().size();
  ASSERT_EQ(unit->Delay(0.002), 0);  // 400 ticks: waited on the host
  EXPECT_EQ(sim->Transfers().size(), before);
}

// Voltages outside the range are clamped, not refused: -1 V writes 0 and 7 V writes 4095, both
// with status 0. A channel that does not exist is refused with 22.
TEST_F(UnitSession, ControlOutputsEepromChecksAndScaling) {
  Open();
  struct Case {
    double volts;
    int32_t value;
  } cases[] = {{-1.0, 0}, {2.5, 2048}, {5.0, 4095}, {7.0, 4095}};
  for (const Case& c : cases) {
    ASSERT_EQ(unit->ControlWrite(1, c.volts), 0);
    EXPECT_EQ(sim->ControlWrites().back().Value, c.value) << c.volts;
    EXPECT_EQ(sim->ControlWrites().back().Channel, 1);
  }
  EXPECT_EQ(unit->ControlWrite(2, 1.0), 22);
  uint8_t data[128];
  // Each refusal has one bad argument: start 32 with a valid length gives 12, and length 100 from
  // a valid start gives 13.
  EXPECT_EQ(unit->ServiceEEPROMRead(32, 64, data), 12);
  EXPECT_EQ(unit->ServiceEEPROMRead(0, 100, data), 13);
  EXPECT_EQ(unit->ServiceEEPROMRead(64, 128, data), 0);
  const std::vector<uint8_t> eeprom = sim->Eeprom();
  EXPECT_EQ(std::vector<uint8_t>(data, data + 128),
            std::vector<uint8_t>(eeprom.begin() + 64, eeprom.begin() + 192));
  double scale = 0, offset = 0;
  // Inputs are numbered from 1 to 9 here while the calibration array starts at 0, so input 9 reads
  // element 8.
  EXPECT_EQ(unit->GetInputScaling(0, &scale, &offset), 22);
  EXPECT_EQ(unit->GetInputScaling(10, &scale, &offset), 22);
  EXPECT_EQ(unit->GetInputScaling(9, &scale, &offset), 0);
  EXPECT_EQ(scale, unit->GetUnitStatus()->input_calibration_scale[8]);
  EXPECT_EQ(unit->GetOutputScaling(6, &scale, &offset), 22);
}

TEST_F(UnitSession, ClippingReadFailureIsAStatusNotAMask) {
  Open();
  sim->SetClipping(0x05);
  int32_t clipping = -1;
  EXPECT_EQ(unit->GetClipping(&clipping), 0);
  EXPECT_EQ(clipping, 0x05);
  sim->SetFailReads(true);
  // Seeding with -1 shows that the failing call itself writes the 0, so a caller never sees a
  // stale mask.
  clipping = -1;
  const TarvixStatus s = unit->GetClipping(&clipping);
  EXPECT_NE(s, 0);
  EXPECT_EQ(clipping, 0);
}

TEST_F(UnitSession, PortEEnableReportsItsWrite) {
  Open();
  EXPECT_EQ(unit->ServicePortEEnable(true), 0);
  EXPECT_EQ(sim->LastWrite(0x1200000)[7], 1);
  sim->SetFailWrites(true);
  EXPECT_NE(unit->ServicePortEEnable(false), 0);
}

// For 100 frames asked the input ring advances by 102, because the frames held back by the
// sequence counter delay are read as well.
TEST_F(UnitSession, VavarReadsTheCounterDelayToo) {
  Open();
  Sequence({1}, {1}, 4);
  std::vector<int16_t> out(100);
  for (int i = 0; i < 100; ++i) out[size_t(i)] = int16_t(10 * i);
  int16_t* ring = session.GetRingBuffers()->DataOutputGetBuffer();
  std::copy(out.begin(), out.end(), ring);
  ASSERT_EQ(session.Vavar(100, 100), 0);
  EXPECT_EQ(session.GetRingBuffers()->GetDescriptor()->input_write_index.load(), 102);
  // Without read frames the input ring stays as it was.
  Sequence({1}, {1}, 4);
  ASSERT_EQ(session.Vavar(100, 0), 0);
  EXPECT_EQ(session.GetRingBuffers()->GetDescriptor()->input_write_index.load(), 0);
}

// A run with outputs that never got any: the first poll finds the output run out, keeps 16
// in the ring's status and hands on no input (none had its stimulus).
TEST_F(UnitSession, StartWithoutOutputUnderflowsOnceThenPollsQuietly) {
  Open();
  Sequence({1}, {1}, 4);
  ASSERT_EQ(session.ContinuousArm(), 0);
  ASSERT_EQ(session.ContinuousStart(), 0);
  EXPECT_EQ(session.frames_sent, 0);
  rig.clock.AdvanceSeconds(0.01);
  int32_t clipping = 0;
  EXPECT_EQ(session.ContinuousPoll(-1, &clipping), 0);
  EXPECT_TRUE(session.GetRingBuffers()->IsOutputUnderflowDetected());
  EXPECT_EQ(session.GetRingBuffers()->GetDescriptor()->status.load(), 16);
  EXPECT_EQ(session.frames_to_send, 0);
  EXPECT_EQ(session.frames_received, 0);
  EXPECT_EQ(session.ContinuousPoll(-1, &clipping), 0);
  // Arming again without a new set-up starts clean: the last run's underflow is gone and
  // output ready now goes out.
  ASSERT_EQ(session.ContinuousStop(), 0);
  ASSERT_EQ(session.ContinuousArm(), 0);
  EXPECT_FALSE(session.GetRingBuffers()->IsOutputUnderflowDetected());
  EXPECT_EQ(session.GetRingBuffers()->GetDescriptor()->status.load(), 0);
  // Moves the write index by hand in place of a real write: with one output per frame, 8 samples
  // are 8 frames, all sent by the start.
  session.GetRingBuffers()->GetDescriptor()->output_write_index = 8;
  EXPECT_EQ(session.ContinuousStart(), 0);
  EXPECT_EQ(session.frames_sent, 8);
}

// The mask passed to a poll takes effect after that poll has reported. The first poll with 0
// therefore still returns 0x04, and only the next one returns it cleared.
TEST_F(UnitSession, ClippingBitsAreKeptUntilTheRetainMaskDropsThem) {
  Open();
  Sequence({1}, {0}, 4);
  ASSERT_EQ(session.ContinuousArm(), 0);
  ASSERT_EQ(session.ContinuousStart(), 0);
  sim->SetClipping(0x04);
  int32_t clipping = 0;
  ASSERT_EQ(session.ContinuousPoll(-1, &clipping), 0);
  EXPECT_EQ(clipping & 0x04, 0x04);
  sim->SetClipping(0);
  ASSERT_EQ(session.ContinuousPoll(-1, &clipping), 0);
  EXPECT_EQ(clipping & 0x04, 0x04);
  ASSERT_EQ(session.ContinuousPoll(0, &clipping), 0);
  EXPECT_EQ(clipping & 0x04, 0x04);
  ASSERT_EQ(session.ContinuousPoll(0, &clipping), 0);
  EXPECT_EQ(clipping & 0x04, 0);
}

TEST_F(UnitSession, CountedOverflowStopsRefreshingTheInputCount) {
  SimTarvixConfig c;
  c.FifoSamples = 4096;
  Open(c);
  Sequence({1}, {0}, 4);  // 20 µs frames
  ASSERT_EQ(session.ContinuousArm(), 0);
  ASSERT_EQ(session.ContinuousStart(), 0);
  rig.clock.AdvanceSeconds(0.2);  // 10000 frames: past the 4096-frame FIFO
  int32_t clipping = 0;
  session.ContinuousPoll(-1, &clipping);
  EXPECT_TRUE(session.GetRingBuffers()->IsInputOverflowDetected());
  const int32_t left = session.frames_to_receive;
  rig.clock.AdvanceSeconds(0.2);
  session.ContinuousPoll(-1, &clipping);
  EXPECT_LE(session.frames_to_receive, left);
}

// The error goes two ways: as the poll's return value and into the ring's status, where a reader
// that did not make the call can find it.
TEST_F(UnitSession, FailedPollIsKeptInTheRingStatus) {
  Open();
  Sequence({1}, {0}, 4);
  ASSERT_EQ(session.ContinuousArm(), 0);
  ASSERT_EQ(session.ContinuousStart(), 0);
  sim->SetFailReads(true);
  int32_t clipping = 0;
  const TarvixStatus s = session.ContinuousPoll(-1, &clipping);
  EXPECT_NE(s, 0);
  EXPECT_EQ(session.GetRingBuffers()->GetDescriptor()->status.load(), s);
}

// Open itself succeeds and the bad signature shows up only in GetStatus, so callers have to check
// both. Until the signature is accepted, no write may reach the volume, as it could belong to
// something else.
TEST(TarvixUnit, VolumeWithoutSignatureIsNeverWritten) {
  qm::test::TarvixSimRig rig;
  SimTarvixUnit* sim = rig.Add("1");
  ASSERT_NE(sim, nullptr);
  sim->SetBadSignature(true);
  TarvixGlobalContext context;
  TarvixUnit unit(&context);
  EXPECT_EQ(unit.Open(sim->DataFilePath().c_str()), 0);
  EXPECT_NE(unit.GetStatus(), 0);
  for (const auto& t : sim->Transfers()) EXPECT_FALSE(t.Write) << std::hex << t.Address;
}

}  // namespace
