/*
 * Takes the list of equations through loading, editing, saving, reloading and closing.
 * Settings_Setup.EquationsFile names the file, so a test sets it before it loads or saves, and
 * EquationsHandle_Parser is null while no list is open. Failures show in the return value and in
 * the recorded alerts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Alert.h"
#include "BufferText.h"
#include "Calculator.h"
#include "IOFiles.h"
#include "Parser.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"

namespace {

class EquationsFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ProgramKind_StimBase = 3;
    State_StimBase = {};
    InitSettings_SetupProcs(false);
    // Closing comes before the records are cleared, so an alert raised by the initialising or
    // closing does not count in the test.
    CloseEquations_SetupProcs();
    qm::console_record::Clear();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override { CloseEquations_SetupProcs(); }

  void Name(const std::string& path) {
    std::strncpy(Settings_Setup.EquationsFile, path.c_str(), 255);
  }
  std::string Line(int32_t n) {
    // Large enough for the longest line the loader makes, 1022 characters and a terminator, and
    // empty at first.
    char text[1100] = "";
    Get_BufferText(EquationsHandle_Parser, n, text);
    return text;
  }

  qm::test::TempDir dir;
};

// Loading without a name succeeds and opens no list, whereas saving without a name fails with an
// alert.
TEST_F(EquationsFileTest, EmptyNameLoadsNothing) {
  EXPECT_TRUE(LoadEquations_SetupProcs());
  EXPECT_EQ(EquationsHandle_Parser, nullptr);
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_FALSE(SaveEquations_SetupProcs());
  EXPECT_EQ(qm::AlertsShown().back(), "Save Equations: no name specified.");
}

TEST_F(EquationsFileTest, LoadEditSaveAndReload) {
  const std::string path = dir.file("eq.txt");
  // The input mixes "\n" and "\r\n" endings, and its third line is too long for one record: 1500
  // characters become 1022 and 478, which makes four records in all.
  qm::test::WriteFileBytes(path, "a=1\nb=a*2\r\n" + std::string(1500, 'x') + "\n");
  Name(path);
  ASSERT_TRUE(LoadEquations_SetupProcs());
  ASSERT_EQ(RecordCount_BufferText(EquationsHandle_Parser), 4);
  EXPECT_EQ(Line(1), "a=1");
  EXPECT_EQ(Line(2), "b=a*2");
  EXPECT_EQ(Line(3), std::string(1022, 'x'));  // long lines break after 1022 characters
  EXPECT_EQ(Line(4), std::string(478, 'x'));

  // The edit changes the list in memory; the file gets it with the save. The line read with "\r\n"
  // is written back with "\n", so the first ten bytes are "a=3\n" and "b=a*2\n".
  ASSERT_TRUE(Replace_BufferText(EquationsHandle_Parser, 1, "a=3", 3));
  ASSERT_TRUE(SaveEquations_SetupProcs());
  EXPECT_EQ(qm::test::ReadFileBytes(path).substr(0, 10), "a=3\nb=a*2\n");

  // Loading again replaces the list.
  ASSERT_TRUE(LoadEquations_SetupProcs());
  EXPECT_EQ(Line(1), "a=3");
  EXPECT_EQ(Line(2), "b=a*2");
  CloseEquations_SetupProcs();
  // A second close finds the handle already null and must leave it so.
  CloseEquations_SetupProcs();
  EXPECT_EQ(EquationsHandle_Parser, nullptr);
}

TEST_F(EquationsFileTest, MissingFileIsReportedTwiceAndLeavesNoList) {
  const std::string path = dir.file("gone.txt");
  Name(path);
  EXPECT_FALSE(LoadEquations_SetupProcs());
  EXPECT_EQ(EquationsHandle_Parser, nullptr);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  const std::string line = qm::ConsoleAlertLines()[0];
  EXPECT_EQ(line.rfind("## ", 0), 0u);
  EXPECT_NE(line.find(": \"" + path + "\". ## "), std::string::npos);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0].rfind("Loading Equations", 0), 0u);
  // A name is set here but no list is open, so the save fails with another message than it gives
  // for a missing name.
  EXPECT_FALSE(SaveEquations_SetupProcs());
  EXPECT_EQ(qm::AlertsShown().back(), "Save Equations: buffer handle = nil.");
}

}  // namespace
