// Batch communication as a service: the settings it normalises, the paths it builds, its
// start and stop lines, and the end of the communication and of the program that Shutdown
// asks for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BatchComm.h"
#include "DialogTestRig.h"
#include "IOBase.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSComm.h"
#include "TempDir.h"
#include "TermIO.h"

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

int programEnds = 0;

class TSCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedHome_ = ApplHomePath_StimBase;
    InitModules_TSComm();
    qm::SetProgramEnd([] { ++programEnds; });
    programEnds = 0;
    folder_ = dir_.path() + "/";
    SettingsRecord& s = Settings_Setup;
    s.BatchCommKind = 1;
    s.BatchCommPolling = true;
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 0;
    Assign_Strings(s.BatchCommPath, folder_.c_str(), int(folder_.size()) - 1);
    State_StimBase.BatchActive = false;
    State_StimBase.RemoteFlag = false;
    qm::console_record::Clear();
  }
  void TearDown() override {
    InitModules_TSComm();
    qm::SetProgramEnd(nullptr);
    Settings_Setup = saved_;
    State_StimBase = savedState_;
    Assign_Strings(ApplHomePath_StimBase, savedHome_.c_str(), int(savedHome_.size()) - 1);
  }

  void Files(size_t length) {
    for (const char* name : {"ZorvBatch.In", "ZorvBatch.Out"}) {
      WriteFileBytes(dir_.file(name), std::string(length, '\0'));
      ::chmod(dir_.file(name).c_str(), 0600);
    }
  }

  // The peer's block in the receiver's in-file.
  void Send(int32_t signature, const std::string& lines) {
    char header[16];
    std::snprintf(header, sizeof header, "+%08d\n", signature);
    WriteFileBytes(dir_.file("ZorvBatch.In"), header + lines);
  }

  static std::string Console() { return qm::console_record::Text(); }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  std::string folder_, savedHome_;
  SettingsRecord saved_;
  StateRecord savedState_;
};

TEST_F(TSCommTest, TheStartNormalisesTheSettingsAndTellsHowItRuns) {
  struct Case {
    int8_t kind;
    bool polling;
    uint8_t addresses, target;
    uint8_t addressesAfter, targetAfter;
    int32_t connection;
    std::string line;
  };
  const Case cases[] = {
      {1, true, 1, 0, 1, 1, 0,
       "Batch processing started as receiver, polling, connections = 2, target = 1."},
      {1, true, 1, 2, 1, 2, 1,
       "Batch processing started as receiver, polling, connections = 2, target = 2."},
      {1, false, 3, 2, 0, 0, 0, "Batch processing started as receiver."},
      {2, true, 1, 2, 1, 0, 0,
       "Batch processing started as sender, polling, connections = 2, target = 1."},
  };
  for (const Case& c : cases) {
    Files(c.addressesAfter > 0 ? 2u << 20 : 0);
    SettingsRecord& s = Settings_Setup;
    s.BatchCommKind = c.kind;
    s.BatchCommPolling = c.polling;
    s.BatchCommAddresses = c.addresses;
    s.BatchCommTarget = c.target;
    qm::console_record::Clear();
    KeyTimeout_TSComm = 5;
    EXPECT_TRUE(Startup_TSComm()) << c.line;
    EXPECT_EQ(s.BatchCommAddresses, c.addressesAfter) << c.line;
    EXPECT_EQ(s.BatchCommTarget, c.targetAfter) << c.line;
    EXPECT_EQ(TargetConnection_TSComm, c.connection) << c.line;
    EXPECT_EQ(KeyTimeout_TSComm, 0) << c.line;
    EXPECT_NE(Console().find(c.line + "\n"), std::string::npos) << Console();
    const bool sender = c.kind == 2;
    EXPECT_EQ(std::string(InFile_BatchComm), folder_ + (sender ? "ZorvBatch.Out" : "ZorvBatch.In"));
    EXPECT_EQ(std::string(OutFile_BatchComm), folder_ + (sender ? "ZorvBatch.In" : "ZorvBatch.Out"));
    Close_TSComm();
  }
}

TEST_F(TSCommTest, WithoutABatchFolderTheFilesLieInTheApplicationsFolder) {
  Assign_Strings(ApplHomePath_StimBase, folder_.c_str(), int(folder_.size()) - 1);
  Settings_Setup.BatchCommPath[0] = 0;
  Files(0);
  ASSERT_TRUE(Startup_TSComm());
  EXPECT_EQ(std::string(InFile_BatchComm), folder_ + "ZorvBatch.In");
}

TEST_F(TSCommTest, ActivationSwitchesTheServiceOnAndOff) {
  // The in-file does not exist yet: the service is on and retries the start.
  Activate_TSComm();
  EXPECT_TRUE(State_StimBase.BatchActive);
  EXPECT_FALSE(Running_TSComm());
  EXPECT_NE(Console().find("Batch processing failed to start."), std::string::npos);
  Files(0);
  Channel_BatchComm.NextReadTime = 0;
  EXPECT_TRUE(Process_TSComm());
  EXPECT_TRUE(Running_TSComm());
  Settings_Setup.BatchCommKind = 0;
  Activate_TSComm();
  EXPECT_FALSE(State_StimBase.BatchActive);
  EXPECT_FALSE(Running_TSComm());
  EXPECT_NE(Console().find("Batch processing stopped.\n"), std::string::npos);
}

TEST_F(TSCommTest, ShutdownEndsTheCommunicationOnceAndThenTheProgram) {
  Files(0);
  Activate_TSComm();
  ASSERT_TRUE(Running_TSComm());
  Send(2, "Shutdown\n");
  Channel_BatchComm.NextReadTime = 0;
  (void)Process_TSComm();
  EXPECT_FALSE(State_StimBase.BatchActive);
  EXPECT_EQ(programEnds, 1);
  EXPECT_TRUE(ShutdownDone_TSComm);
  EXPECT_EQ(ReadFileBytes(dir_.file("ZorvBatch.Out")), "+00000002\nReply_Shutdown Done\n");
  // Quitting afterwards keeps the answer for the other side.
  Close_TSComm();
  EXPECT_EQ(ReadFileBytes(dir_.file("ZorvBatch.Out")), "+00000002\nReply_Shutdown Done\n");
}

TEST_F(TSCommTest, WithoutALoginTheServiceKeepsRunning) {
  Files(0);
  Activate_TSComm();
  State_StimBase.RemoteFlag = true;
  Send(2, "Terminate\n");
  Channel_BatchComm.NextReadTime = 0;
  (void)Process_TSComm();
  EXPECT_TRUE(State_StimBase.BatchActive);
  Send(4, "Shutdown\n");
  (void)Startup_TSComm();
  Send(6, "Shutdown\n");
  Channel_BatchComm.NextReadTime = 0;
  (void)Process_TSComm();
  EXPECT_EQ(programEnds, 0);
  EXPECT_TRUE(State_StimBase.BatchActive);
}

}  // namespace
