/*
 * Exercises switch files, which are looked up by name and asked for their presence, their first
 * line or the number that line starts with. The fixture makes a temporary directory the current
 * one, so the tests can use bare names, and clears the console record, so the lines that the
 * lookups leave there can be compared exactly.
 */
#include "TellTaleFile.h"

#include "EncodeUt.h"
#include "IOFiles.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qm::test::TempDir;
using qm::test::WriteFileBytes;

class TellTaleFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_EncodeUt();
    qm::console_record::Clear();
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path().c_str(), int(dir.path().size())));
  }
  TempDir dir;
};

TEST_F(TellTaleFileTest, MissingSwitchIsSilent) {
  EXPECT_FALSE(Exists_TellTaleFile("WriteKey.On"));
  // Starts non-empty to show that a failed lookup still clears the buffer.
  char line[32] = "old";
  EXPECT_FALSE(FirstLine_TellTaleFile("WriteKey.On", line));
  EXPECT_STREQ(line, "");
  EXPECT_EQ(Number_TellTaleFile("WriteKey.On"), 0.0);
  EXPECT_TRUE(qm::console_record::Lines().empty());
}

TEST_F(TellTaleFileTest, EmptySwitchFile) {
  WriteFileBytes(dir.file("ADWait.On"), "");
  EXPECT_TRUE(Exists_TellTaleFile("ADWait.On"));
  EXPECT_EQ(Number_TellTaleFile("ADWait.On"), 0.0);
  char line[32] = "old";
  EXPECT_TRUE(FirstLine_TellTaleFile("ADWait.On", line));
  EXPECT_STREQ(line, "");
  // One line per call, in call order: the presence test reports the name alone, the other two add
  // the text they read.
  EXPECT_EQ(
      qm::console_record::Lines(),
      (std::vector<std::string>{"TellTaleFile: \"ADWait.On\"", "TellTaleFile: \"ADWait.On\", \"\"",
                                "TellTaleFile: \"ADWait.On\", \"\""}));
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 3u);
}

TEST_F(TellTaleFileTest, FirstLineAndNumber) {
  WriteFileBytes(dir.file("Count.On"), "3\n7\n");
  WriteFileBytes(dir.file("Delay.On"), "12 ms\r\nrest");
  WriteFileBytes(dir.file("Device.On"), "Selvo 2\r\n");
  EXPECT_EQ(Number_TellTaleFile("Count.On"), 3.0);
  EXPECT_EQ(Number_TellTaleFile("Delay.On"), 12.0);
  // Room for five characters and the closing null.
  char line[6];
  EXPECT_TRUE(FirstLine_TellTaleFile("Device.On", line));
  EXPECT_STREQ(line, "Selvo"); // cut to the line's capacity
  char whole[32];
  EXPECT_TRUE(FirstLine_TellTaleFile("Device.On", whole));
  EXPECT_STREQ(whole, "Selvo 2");
  EXPECT_EQ(qm::console_record::Lines().back(), "TellTaleFile: \"Device.On\", \"Selvo 2\"");
}

TEST_F(TellTaleFileTest, NamesMatchWithoutRegardToCase) {
  WriteFileBytes(dir.file("WriteLog.On"), "5");
  EXPECT_TRUE(Exists_TellTaleFile("WriteLog.on"));
  EXPECT_TRUE(Exists_TellTaleFile("writelog.ON"));
  EXPECT_EQ(Number_TellTaleFile("WRITELOG.on"), 5.0);
  EXPECT_FALSE(Exists_TellTaleFile("WriteLog.Off"));
  // The console shows the name as the caller spelled it, not as the file is spelled on disk.
  EXPECT_EQ(qm::console_record::Lines().front(), "TellTaleFile: \"WriteLog.on\"");
}

} // namespace
