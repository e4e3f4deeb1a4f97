// The shared export services: the export file frame (temporary file renamed on close, an
// earlier file kept and no file left after a failure), the error report, the text field helper, marks and the
// time base of exported traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "FileCalls.h"
#include "IOBase.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ExpBase();
    pf::ResetFileCalls();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    savedEnd = LineEndMode_IOBase;
    LineEndMode_IOBase = 2;
    path = dir.file("cell.asc");
    Assign_Strings(FileName_ExpBase, path);
  }
  void TearDown() override {
    pf::ResetFileCalls();
    CloseFile_ExpBase(false);
    LineEndMode_IOBase = savedEnd;
  }
  // The names in the folder.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Opens the frame's file and writes the lines.
  void Write(const std::vector<std::string>& lines) {
    WritingOK_ExpBase = true;
    ASSERT_TRUE(OpenFile_ExpBase(ReadMode_IOBase));
    for (const std::string& l : lines) WriteLine_ExpBase(l.data(), int32_t(l.size()));
  }

  qm::test::TempDir dir;
  std::string path;
  LineEndMode savedEnd = 2;
};

TEST_F(ExportFileTest, TheFileIsWrittenUnderATemporaryNameAndPlacedWhenComplete) {
  Write({"one", "two"});
  // Nothing stands under the chosen name while the export runs; the work is in its folder.
  std::vector<std::string> during = Names();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_NE(during[0], "cell.asc");
  EXPECT_TRUE(FlushFile_ExpBase());
  EXPECT_TRUE(CloseFile_ExpBase(true));
  EXPECT_FALSE(IOHandle_ExpBase.IsOpen);
  EXPECT_EQ(Names(), std::vector<std::string>{"cell.asc"});
  EXPECT_EQ(ReadFileBytes(path), "one\ntwo\n");

  // A complete export replaces an earlier file; its bytes reach the disk first.
  const int64_t syncs = pf::FileCallCount(pf::FileCall::Sync);
  LineEndMode_IOBase = 1;
  Write({"new"});
  EXPECT_TRUE(CloseFile_ExpBase(true));
  EXPECT_EQ(ReadFileBytes(path), "new\r\n");
  EXPECT_GT(pf::FileCallCount(pf::FileCall::Sync), syncs);
  EXPECT_EQ(Names(), std::vector<std::string>{"cell.asc"});
}

// A failed or stopped export places nothing: an earlier file stays byte for byte, no file is
// left where none stood, and no temporary file stays in the folder.
TEST_F(ExportFileTest, AFailedOrStoppedExportKeepsAnEarlierFileAndLeavesNoFileWhereNoneStood) {
  struct Case {
    const char* name;
    bool earlier;
    pf::FileCall failing;  // Count_: the exporter stopped (closed incomplete)
  };
  const Case cases[] = {
      {"stop, earlier file", true, pf::FileCall::Count_},
      {"write fails, earlier file", true, pf::FileCall::Write},
      {"rename fails, earlier file", true, pf::FileCall::Rename},
      {"sync fails, earlier file", true, pf::FileCall::Sync},
      {"stop, no file before", false, pf::FileCall::Count_},
      {"write fails, no file before", false, pf::FileCall::Write},
      {"rename fails, no file before", false, pf::FileCall::Rename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.earlier) WriteFileBytes(path, "good old data\n");
    Write({"row 1"});
    if (c.failing != pf::FileCall::Count_) pf::FailFileCall(c.failing, 1, ENOSPC);
    // Enough lines to pass the buffer: a write reaches the disk before the close.
    const std::string row(1000, 'x');
    for (int i = 0; i < 400; ++i) WriteLine_ExpBase(row.data(), int32_t(row.size()));
    const bool complete = c.failing != pf::FileCall::Count_;
    EXPECT_FALSE(CloseFile_ExpBase(complete));
    EXPECT_FALSE(WritingOK_ExpBase);
    pf::ResetFileCalls();
    if (c.earlier) {
      EXPECT_EQ(ReadFileBytes(path), "good old data\n");
      EXPECT_EQ(Names(), std::vector<std::string>{"cell.asc"});
    } else {
      EXPECT_EQ(Names(), std::vector<std::string>{});
    }
  }
}

TEST_F(ExportFileTest, AfterTheFirstFailedWriteNothingMoreIsWritten) {
  Write({"a"});
  pf::FailFileCall(pf::FileCall::Write, 1, EIO);
  EXPECT_FALSE(FlushFile_ExpBase());
  const int64_t writes = pf::FileCallCount(pf::FileCall::Write);
  EXPECT_FALSE(WriteLine_ExpBase("b", 1));
  EXPECT_FALSE(FlushFile_ExpBase());
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Write), writes);
}

TEST_F(ExportFileTest, AFileThatCannotBeOpenedReportsTheFileError) {
  Assign_Strings(FileName_ExpBase, dir.file("missing/cell.asc"));
  State_StimBase.ShowAlerts = false;
  EXPECT_FALSE(OpenFile_ExpBase(ReadMode_IOBase));
  EXPECT_FALSE(IOHandle_ExpBase.IsOpen);
  ErrorMessage_ExpBase("Opening ASCII file", true, true);
  const std::string error = Error_ExpBase;
  EXPECT_EQ(error.rfind("Opening ASCII file: ", 0), 0u) << error;
  EXPECT_GT(error.size(), 20u);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_NE(qm::ConsoleAlertLines().back().find(error), std::string::npos);
  EXPECT_TRUE(qm::AlertsShown().empty());  // no dialogs: console only
  State_StimBase.ShowAlerts = true;
  ErrorMessage_ExpBase("Problems generating ASCII data.", false, true);
  EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{"Problems generating ASCII data."});
  EXPECT_STREQ(Error_ExpBase, "Problems generating ASCII data.");
}

TEST(ExpASCIIFields, ConcatNDigitsRightAlignsAndNeverCuts) {
  struct Case {
    const char* text;
    int width;
    bool quoted;
    const char* result;
  };
  const Case cases[] = {
      {"Summary", 6, false, "Summary"},
      {"Volts", 16, true, "         \"Volts\""},
      {"12", 5, false, "   12"},
      {"toolongtext", 8, true, "\"toolongtext\""},
  };
  for (const Case& c : cases) {
    char work[64] = "x";
    ConcatNDigits_ExpASCII(work, 63, c.text, 31, c.width, c.quoted);
    EXPECT_EQ(std::string(work), std::string("x") + c.result) << c.text;
  }
}

class ExportTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ExpBase();
    Body_TreeDefs();
    savedSettings = Settings_Setup;
    ClearTreeHandle_TreeTools(h);
    ASSERT_TRUE(CreateTrees_TreeTools(h));
    group = static_cast<GroupRecord*>(Get_Tree(h.DataRoot, 1));
    ASSERT_TRUE(AddSeries_TreeTools(h.DataTree, group, series, 0));
    for (SweepRecord*& w : sweeps) ASSERT_TRUE(AddSweep_TreeTools(h.DataTree, series, w, 0));
    ASSERT_TRUE(AddTrace_TreeTools(h.DataTree, sweeps[0], trace, 0));
  }
  void TearDown() override {
    DeleteTrees_TreeTools(h);
    Settings_Setup = savedSettings;
  }
  TreeHandle h{};
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweeps[2] = {};
  TraceRecord* trace = nullptr;
  SettingsRecord savedSettings;
};

TEST_F(ExportTreeTest, HasMarkedChildrenLooksBelowTheNode) {
  EXPECT_FALSE(HasMarkedChildren_ExpBase(nullptr));
  EXPECT_FALSE(HasMarkedChildren_ExpBase(h.DataRoot));
  SetMark_Tree(trace, true);  // only the trace, its parents unmarked
  EXPECT_TRUE(HasMarkedChildren_ExpBase(h.DataRoot));
  EXPECT_TRUE(HasMarkedChildren_ExpBase(series));
  EXPECT_FALSE(HasMarkedChildren_ExpBase(sweeps[1]));
}

TEST_F(ExportTreeTest, TraceTimeFollowsTheExportTimeSetting) {
  // The series began at 10:00:00, the sweeps at 10:00:05 and 10:00:07 of the same day.
  const double day = 86400.0 * 12000;
  series->Time = day + 36000;
  sweeps[0]->Time = day + 36005;
  sweeps[1]->Time = day + 36007;
  sweeps[0]->Timer = 12.5;
  trace->XStart = 0.25;
  struct Case {
    int8_t setting;
    bool ownAxis;
    double first, second;
  };
  const Case cases[] = {
      {0, false, 0, 0},          {1, false, 5.25, 7.25}, {1, true, 5, 7},
      {2, false, 12.75, 0.25},   {3, false, 0.25, 2.25}, {3, true, 0, 2},
      {7, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.setting));
    Settings_Setup.ExportTime = c.setting;
    trace->OwnXAxis = c.ownAxis;
    StartTime_ExpBase = 0;  // a new export starts from its own first sweep
    EXPECT_DOUBLE_EQ(TraceTime_ExpBase(series, sweeps[0], trace), c.first);
    EXPECT_DOUBLE_EQ(TraceTime_ExpBase(series, sweeps[1], trace), c.second);
  }
}

}  // namespace
