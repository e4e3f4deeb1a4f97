// The interface trace file: switched on by tell-tale files, named by board kind and date.
#include "ITC.h"
#include "ITCDebug.h"
#include "IOBase.h"
#include "Strings.h"
#include "DefaultFolder.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Status values these tests pin down: 0 no trace, 4 a file without lines, 3 a file with lines, 2
// the Tarvix's own log.
class ITCDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ITCBase();
    InitModule_ITC();
  }
  void TearDown() override {
    Shutdown_ITC();
  }
  // Looks only at the folder's top level; ext includes the dot, as in ".txt".
  int CountFiles(const std::string& ext) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ext) ++n;
    return n;
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the folder is still
  // there while Shutdown_ITC runs.
  qm::test::DefaultFolder dir_;
};

TEST_F(ITCDebugTest, OffWithoutTheSwitchFile) {
  InitInterface_ITC(ITC18_ITCBase);
  EXPECT_EQ(DebugStatus_ITCDebug, 0);
  EXPECT_EQ(CountFiles(".txt"), 0);
}

TEST_F(ITCDebugTest, FileCreatedAndEmptyWithoutLineSwitch) {
  qm::test::WriteFileBytes(dir_.file("ITCDebug.On"), "");
  SetBoardType_ITC(ITC18_ITCBase);
  Activate_ITCDebug();
  EXPECT_EQ(DebugStatus_ITCDebug, 4);
  const std::string name = DebugFile_ITCDebug;
  EXPECT_NE(name.find("/ITC18_"), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
  EXPECT_EQ(name.find(' '), std::string::npos);
  EXPECT_EQ(name.find(':'), std::string::npos);
  char line[256];
  // With ITCDebug.On alone the status is 4, so this line must be dropped and the file stay at zero
  // bytes.
  DebugTitleAndTime_ITCDebug("ReadFromAdcFIFO  ", line);
  DebugWrite_ITCDebug(line);
  Shutdown_ITCDebug();
  EXPECT_EQ(qm::test::ReadFileBytes(name), "");
  // The trace stays asked for when the switch file is gone.
  std::filesystem::remove(dir_.file("ITCDebug.On"));
  // Shutdown_ITCDebug has run by now, so the request has to outlive both the shutdown and the
  // switch file.
  Activate_ITCDebug();
  EXPECT_EQ(DebugStatus_ITCDebug, 4);
}

TEST_F(ITCDebugTest, LinesWithBothSwitches) {
  qm::test::WriteFileBytes(dir_.file("ITCDebug.On"), "");
  qm::test::WriteFileBytes(dir_.file("ADTaskDebug.On"), "");
  SetBoardType_ITC(ITC16_ITCBase);
  Activate_ITCDebug();
  ASSERT_EQ(DebugStatus_ITCDebug, 3);
  const std::string name = DebugFile_ITCDebug;
  char line[256];
  DebugTitleAndTime_ITCDebug("GetReadAvailable ", line);
  Concat_Strings(line, "    100,  2");
  DebugWrite_ITCDebug(line);
  Shutdown_ITCDebug();
  const std::string text = qm::test::ReadFileBytes(name);
  // Searching backwards from position 0 can match only at the start, making this a prefix test;
  // the time after the title varies and goes unchecked.
  EXPECT_EQ(text.rfind("GetReadAvailable ", 0), 0u) << text;
  EXPECT_NE(text.find("    100,  2"), std::string::npos);
}

TEST_F(ITCDebugTest, TarvixLogsThroughItsDriver) {
  qm::test::WriteFileBytes(dir_.file("ITCDebug.On"), "");
  SetBoardType_ITC(Tarvix_ITCBase);
  Activate_ITCDebug();
  EXPECT_EQ(DebugStatus_ITCDebug, 2);
  const std::string name = DebugFile_ITCDebug;
  // A name under five characters would wrap the unsigned subtraction, and substr would throw.
  EXPECT_EQ(name.substr(name.size() - 5), ".html");
  EXPECT_EQ(CountFiles(".txt"), 0);
}

}  // namespace
