// A series on the simulated ITC-18 of a program that controls a slave program: the channel whose
// build instruction names "SLAVE" stores the slave's samples, read from the slave's data file
// after every sweep, instead of what its own AD input saw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "DataFileSetup.h"
#include "Stim.h"
#include "StimRecords.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TSComm.h"
#include "TSCommIO.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

class SlaveRecordingTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    InitModules_TSComm();
    // The slave's data file lies in the data folder: 400 big-endian reals 0, 1, .., 399, then
    // room for a longer trace.
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
      const float v = float(i);
      uint32_t u = 0;
      std::memcpy(&u, &v, 4);
      for (int b = 3; b >= 0; --b) bytes += char((u >> (8 * b)) & 0xFF);
    }
    bytes += std::string(4000, '\0');
    slaveFile_ = dir.file("slave.dat");
    qm::test::WriteFileBytes(slaveFile_, bytes);
  }
  void TearDown() override {
    peer_.Stop();
    InitModules_TSComm();
    SweepSeriesTest::TearDown();
  }
  // One sweep of 500 points on DA-0 / AD-0, stored as reals, its trace taken from the slave.
  StimulationRecord* SlaveSequence() {
    StimulationRecord* s = Sequence("Slave", 1e-4, {0.01, 0.04}, {0, 0.05});
    StimChannelRecord* c = Channel(s, 1);
    c->CompressionMode |= 1u;
    Assign_Strings(c->BuildInstruction, "SLAVE=1");
    return s;
  }
  static std::string Info(int32_t points) {
    return "Query_Idle, 1_1_1; 1, " + std::to_string(points) +
           ", 1.000000E-04, 1.000000E+00, 0.000000E+00, 1.000000E+00, 0.000000E+00, 0, 0, 0, "
           "2, 0, 0";
  }

  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
  std::string slaveFile_;
};

TEST_F(SlaveRecordingTest, EachSweepHoldsTheSlavesTraceSwappedToThisMachinesOrder) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = SlaveSequence();
  ASSERT_TRUE(peer_.Start(batch_.path(), 2));
  qm::test::BatchSlave slave(batch_.path(), slaveFile_, Info(400));
  const auto traces = RecordAndReopen(s);
  ASSERT_EQ(traces.size(), 1u) << qm::console_record::Text();
  ASSERT_EQ(traces[0].size(), 400u);
  for (int i : {0, 1, 200, 399}) EXPECT_EQ(traces[0][size_t(i)], float(i)) << i;
}

TEST_F(SlaveRecordingTest, ALongerSlaveTraceFailsTheSweep) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = SlaveSequence();
  ASSERT_TRUE(peer_.Start(batch_.path(), 2));
  qm::test::BatchSlave slave(batch_.path(), slaveFile_, Info(1000));
  Refresh(s);
  qm::test::SweepRoadRig rig(&clock);
  (void)rig.Run(s);
  EXPECT_TRUE(LineShown(" ## Communication error: source trace is longer than target trace ## "))
      << qm::console_record::Text();
  const auto traces = qm::test::Reopened();
  for (const auto& t : traces) EXPECT_NE(t.size(), 1000u);
}

}  // namespace
