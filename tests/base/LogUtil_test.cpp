/*
 * Writes a log into a temporary folder and reads it back to check stamps, number formats, line
 * length and the handling of a failed open. Writing is tied to an open log: lines sent before
 * OpenLog_LogUtil or after a failed open are dropped. The log has a fixed name relative to the
 * current directory, so the fixture changes that directory first.
 */
#include "LogUtil.h"

#include "IOFiles.h"
#include "RealTime.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using qm::test::ReadFileBytes;
using qm::test::TempDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline removes the "\n" and adds no empty line after a final one, so the count equals the
  // number of log entries.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class LogUtilTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_RealTime();
    InitModule_LogUtil();
    qm::console_record::Clear();
    // With "\n" as line end no "\r" stays behind in the split lines, which would spoil the exact
    // matches and the length of 255.
    LineEndMode_IOBase = 2;
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path().c_str(), int(dir.path().size())));
  }
  void TearDown() override { InitModule_LogUtil(); }
  std::string Log() { return ReadFileBytes(dir.file("TS_Log.txt")); }
  TempDir dir;
};

TEST_F(LogUtilTest, NothingBeforeOpen) {
  WriteToLog_LogUtil("early");
  WriteToLogInt_LogUtil("Count", 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("TS_Log.txt")));
  // Closing a log that was never opened counts as success.
  EXPECT_TRUE(CloseLog_LogUtil());
}

TEST_F(LogUtilTest, LineFormats) {
  ASSERT_TRUE(OpenLog_LogUtil());
  WriteToLogInt_LogUtil("Count", 42);
  WriteToLogString_LogUtil("File", "a.dat");
  WriteToLogFixed_LogUtil("Gain", 0.5);
  // 299 is the last index of the 300 characters. With the 27 characters of the stamp the line
  // would be 327 long; it is cut to 255 in all.
  WriteToLog_LogUtil(std::string(300, 'x').c_str(), 299);
  EXPECT_TRUE(CloseLog_LogUtil());
  const auto lines = Lines(Log());
  ASSERT_EQ(lines.size(), 4u);
  const std::string stamp = R"(\d\d-[A-Z][a-z][a-z]-\d\d\d\d \d\d:\d\d:\d\d\.\d\d\d - )";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + "Count:       42"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "File: a\\.dat"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + "Gain:         0\\.5000000000")))
      << lines[2];
  EXPECT_EQ(lines[3].size(), 255u);
}

TEST_F(LogUtilTest, EveryStartEmptiesTheLog) {
  ASSERT_TRUE(OpenLog_LogUtil());
  WriteToLog_LogUtil("first run");
  ASSERT_TRUE(Shutdown_LogUtil());
  ASSERT_TRUE(OpenLog_LogUtil());
  WriteToLog_LogUtil("second run");
  ASSERT_TRUE(Shutdown_LogUtil());
  const auto lines = Lines(Log());
  // Opening again starts from an empty file, so only the line of the second run is left.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("second run"), std::string::npos);
}

TEST_F(LogUtilTest, FailedOpenIsReported) {
  std::filesystem::create_directory(dir.file("TS_Log.txt")); // a folder takes the name
  EXPECT_FALSE(OpenLog_LogUtil());
  EXPECT_FALSE(IsOpen_LogUtil());
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  // rfind with position 0 returns 0 only if the text begins with this prefix; the reason after the
  // colon is left open.
  EXPECT_EQ(qm::ConsoleAlertLines()[0].rfind("Log file \"TS_Log.txt\" could not be opened: ", 0),
            0u);
  WriteToLog_LogUtil("dropped"); // silently nothing
}

} // namespace
