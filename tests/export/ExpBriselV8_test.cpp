// The export of the target as the older generation's ".dat", ".pul" and ".pgf" through the
// dispatcher: the file set read back by the version-8 reader of the data file services, marked
// targets, the file rules (no earlier file replaced unasked, never the open data file's name),
// the settings it borrows, and its error reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Convert8to9.h"
#include "ExpBase.h"
#include "ExpBriselV8.h"
#include "Export.h"
#include "FileCalls.h"
#include "ProtRunProcs.h"
#include "ReplayTreeFixture.h"
#include "StimFile.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class BriselV8ExportTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    InitModule_StimFile();
    InitOldModules_Convert8to9();
    InitAllModules_Export();
    qm::ResetExportServices();
    pf::ResetFileCalls();
    SettingsRecord& s = Settings_Setup;
    s.ExportTarget = 5;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    s.ExpTrace1 = 1;
    s.ExpTrace2 = 2;
    s.SubtractLeak = false;
    s.SubtractZero = true;
    State_StimBase.ShowAlerts = true;
    kind = ProgramKind_StimBase;
  }
  void TearDown() override {
    ProgramKind_StimBase = kind;
    if (oldStim) Shutdown_Tree(oldStim);
    if (oldData) Shutdown_Tree(oldData);
    pf::ResetFileCalls();
    qm::ResetExportServices();
    InitModule_ExpBase();
    ReplayTreeFixture::TearDown();
  }
  // The int16 samples of a trace as a file holds them.
  static std::vector<int16_t> Raw(const std::string& file, int64_t offset, int32_t points) {
    std::vector<int16_t> v(static_cast<size_t>(points));
    std::ifstream f(file, std::ios::binary);
    f.seekg(offset);
    f.read(reinterpret_cast<char*>(v.data()), std::streamsize(2 * points));
    return f ? v : std::vector<int16_t>();
  }
  // Exports the target into the file chosen in the save dialog.
  void Export(void* target, const std::string& chosen) {
    ShowAll();
    Select(target);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, chosen));
    DoExport_Export();
  }
  // Reads base.pgf and base.pul with the version-8 reader.
  bool ReadBack(const std::string& base) {
    if (oldStim) Shutdown_Tree(oldStim);
    if (oldData) Shutdown_Tree(oldData);
    return PulAndPgf_Convert8to9((base + ".pgf").c_str(), (base + ".pul").c_str(), oldStim,
                                 oldStimRoot, oldData, oldDataRoot, false);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(rig.dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ProgramKind kind = 0;
  TreePtr oldStim = nullptr, oldData = nullptr;
  void* oldStimRoot = nullptr;
  void* oldDataRoot = nullptr;
};

TEST_F(BriselV8ExportTest, AGroupBecomesAFileSetOfTheSameSamples) {
  Int16Series(2);
  Int16Series(1);
  // The export sees its own settings; the user's come back.
  static bool leak, zero;
  qm::ExportHooks.startRunning = [](std::string_view) {
    leak = Settings_Setup.SubtractLeak;
    zero = Settings_Setup.SubtractZero;
  };
  const std::string base = rig.dir.file("exp");
  Export(group, base + ".dat");
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_TRUE(leak);
  EXPECT_FALSE(zero);
  EXPECT_FALSE(Settings_Setup.SubtractLeak);
  EXPECT_TRUE(Settings_Setup.SubtractZero);
  EXPECT_EQ(std::string(FileName_ExpBase), base + ".pgf");
  EXPECT_EQ(Names(), (std::vector<std::string>{"cell.dat", "exp.dat", "exp.pgf", "exp.pul"}));
  ASSERT_TRUE(ReadBack(base)) << qm::console_record::Text();
  // Every sweep of both series with both traces, their samples as the data file has them.
  void* oldGroup = Get_Tree(oldDataRoot, 1);
  ASSERT_EQ(Entries_Tree(oldGroup), 2);
  int32_t sweeps = 0;
  for (int32_t s = 1; s <= 2; ++s) {
    void* series = Get_Tree(group, s);
    void* old = Get_Tree(oldGroup, s);
    ASSERT_EQ(Entries_Tree(old), Entries_Tree(series));
    for (int32_t k = 1; k <= Entries_Tree(series); ++k, ++sweeps)
      for (int32_t j = 1; j <= 2; ++j) {
        SCOPED_TRACE(std::to_string(s) + "/" + std::to_string(k) + "/" + std::to_string(j));
        auto* now = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, k), j));
        auto* then = static_cast<TraceRecord*>(Get_Tree(Get_Tree(old, k), j));
        ASSERT_NE(then, nullptr);
        EXPECT_EQ(then->DataFormat, 0);
        EXPECT_EQ(then->DataPoints, 100);
        const std::vector<int16_t> stored = Raw(path, now->Data, 100);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(Raw(base + ".dat", then->Data, 100), stored);
      }
  }
  EXPECT_EQ(sweeps, 3);
  EXPECT_EQ(ReadFileBytes(base + ".dat").size(), 3u * 2 * 100 * 2);
}

TEST_F(BriselV8ExportTest, MarkedTargetsLeaveOutWhatHasNoMark) {
  Int16Series(2);
  SeriesRecord* marked = Int16Series(3);
  for (void* n = Get_Tree(marked, 2); n; n = GetParent_Tree(n)) SetMark_Tree(n, true);
  State_StimBase.MarkedOnly = State_StimBase.MarkedTargetsOnly = true;
  const std::string base = rig.dir.file("marked");
  Export(tree.DataRoot, base + ".dat");
  State_StimBase.MarkedOnly = State_StimBase.MarkedTargetsOnly = false;
  EXPECT_STREQ(Error_ExpBase, "");
  ASSERT_TRUE(ReadBack(base));
  void* oldGroup = Get_Tree(oldDataRoot, 1);
  ASSERT_EQ(Entries_Tree(oldGroup), 1);
  ASSERT_EQ(Entries_Tree(Get_Tree(oldGroup, 1)), 1);
  auto* then = static_cast<TraceRecord*>(Get_Tree(Get_Tree(Get_Tree(oldGroup, 1), 1), 1));
  auto* now = static_cast<TraceRecord*>(Get_Tree(Get_Tree(marked, 2), 1));
  EXPECT_EQ(Raw(base + ".dat", then->Data, 100), Raw(path, now->Data, 100));
  EXPECT_EQ(ReadFileBytes(base + ".dat").size(), 2u * 100 * 2);
}

TEST_F(BriselV8ExportTest, TheFileRulesKeepEveryEarlierFile) {
  SeriesRecord* series = Int16Series(1);
  void* sweep = Get_Tree(series, 1);
  // A refused file choice changes nothing, the borrowed settings included.
  ShowAll();
  Select(sweep);
  pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::SaveFile));
  DoExport_Export();
  EXPECT_FALSE(Settings_Setup.SubtractLeak);
  EXPECT_TRUE(Settings_Setup.SubtractZero);
  EXPECT_EQ(Names(), std::vector<std::string>{"cell.dat"});
  // The proposal is the data file's name with "V8"; choosing the data file itself gives the same.
  EXPECT_TRUE(pf::TranscriptContains("BriselV8 file"));
  const std::string data = ReadFileBytes(path);
  qm::ScriptChoiceAnswer(2);  // "Replace" the chosen name: the data file is not touched
  Export(sweep, path);
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_EQ(ReadFileBytes(path), data);
  EXPECT_EQ(Names(), (std::vector<std::string>{"cell.dat", "cellV8.dat", "cellV8.pgf",
                                               "cellV8.pul"}));

  // Without dialogs an earlier tree file of the set is never replaced unasked.
  const std::string base = rig.dir.file("cell");
  fs::remove(base + "V8.dat");
  WriteFileBytes(base + "V8.pul", "earlier tree");
  const std::string pgf = ReadFileBytes(base + "V8.pgf");
  State_StimBase.ShowAlerts = false;
  Select(sweep);
  DoExport_Export();
  EXPECT_STREQ(Error_ExpBase, ("Output file exists: " + base + "V8.pul").c_str());
  EXPECT_FALSE(fs::exists(base + "V8.dat"));
  EXPECT_EQ(ReadFileBytes(base + "V8.pul"), "earlier tree");
  // With the permission the whole set is replaced.
  AutoOverwrite_ExpBase = true;
  DoExport_Export();
  AutoOverwrite_ExpBase = false;
  State_StimBase.ShowAlerts = true;
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_NE(ReadFileBytes(base + "V8.pul"), "earlier tree");
  EXPECT_EQ(ReadFileBytes(base + "V8.pgf"), pgf);
  EXPECT_EQ(ReadFileBytes(base + "V8.dat").size(), 400u);
}

// A protocol's Export event writes the version-8 set under the name it gives, as for the other
// formats (the data file's name and the target's numbers, or its name descriptor), and an event
// whose export writes nothing fails with the cause, so that the run stops there and is told.
TEST_F(BriselV8ExportTest, AProtocolExportEventWritesTheSetItNamesOrFails) {
  SeriesRecord* series = Int16Series(2);
  ShowAll();
  Select(Get_Tree(series, 2));
  State_StimBase.ShowAlerts = false;
  TextParams event{};
  EXPECT_TRUE(ExportEvent_ProtRunProcs(event)) << Error_ExpBase;
  EXPECT_STREQ(Error_ExpBase, "");
  Assign_Strings(event.Text, "iv_[001]");
  FileName_ExpBase[0] = '\0';
  EXPECT_TRUE(ExportEvent_ProtRunProcs(event)) << Error_ExpBase;
  EXPECT_EQ(Names(), (std::vector<std::string>{"cell.dat", "cell_1_1_2.dat", "cell_1_1_2.pgf",
                                               "cell_1_1_2.pul", "iv_001.dat", "iv_001.pgf",
                                               "iv_001.pul"}));
  ASSERT_TRUE(ReadBack(rig.dir.file("iv_001")));
  ASSERT_TRUE(ReadBack(rig.dir.file("cell_1_1_2")));
  // The same name again without permission to replace it: nothing is written, and the event
  // fails with the cause.
  event.Text[0] = '\0';
  const std::string before = ReadFileBytes(rig.dir.file("cell_1_1_2.pul"));
  EXPECT_FALSE(ExportEvent_ProtRunProcs(event));
  EXPECT_EQ(std::string(Error_ExpBase), "Output file exists: " + rig.dir.file("cell_1_1_2.dat"));
  EXPECT_EQ(ReadFileBytes(rig.dir.file("cell_1_1_2.pul")), before);
  State_StimBase.ShowAlerts = true;
}

TEST_F(BriselV8ExportTest, AFailedSweepReportsWithTheExportsPrefixAndWritesNoTreeFile) {
  SeriesRecord* series = Int16Series(1);
  void* sweep = Get_Tree(series, 1);
  // A leak trace of another length than its main trace.
  TraceRecord* leak = nullptr;
  ASSERT_TRUE(AddTrace_TreeTools(tree.DataTree, static_cast<SweepRecord*>(sweep), leak, 3));
  std::vector<float> v(50, 2.0f);
  leak->DataBuffer = v.data();
  leak->DataPoints = leak->LoadedPoints = 50;
  leak->XInterval = 1e-4;
  leak->DataFactor = 0.5;
  leak->DataFormat = 0;
  ASSERT_TRUE(StoreTrace_DataFile(leak, false, false, true));
  leak->DataBuffer = nullptr;
  leak->LoadedPoints = 0;
  leak->TraceCount = 0;
  leak->DataKind |= 2u;
  leak->LeakTraces = 1;
  Trace(sweep, 1)->LeakTraces = 3;
  Trace(sweep, 1)->LeakNumber = 1;
  for (ProgramKind k : {ProgramKind(3), PotentiostatKind_StimBase}) {
    ProgramKind_StimBase = k;
    qm::ConsoleAlertLines().clear();
    const std::string base = rig.dir.file(k == 3 ? "leak" : "potleak");
    Export(sweep, base + ".dat");
    const std::string prefix = k == 3 ? "Brisel v8.6 Export: " : "PotBrisel v8.6 Export: ";
    EXPECT_STREQ(Error_ExpBase, (prefix + "problems during export.").c_str());
    EXPECT_NE(std::find(qm::ConsoleAlertLines().begin(), qm::ConsoleAlertLines().end(),
                        prefix + "leak trace and main trace differ in points or factor"),
              qm::ConsoleAlertLines().end());
    EXPECT_FALSE(fs::exists(base + ".pul"));
    EXPECT_FALSE(fs::exists(base + ".pgf"));
  }
  EXPECT_FALSE(Settings_Setup.SubtractLeak);
  EXPECT_TRUE(Settings_Setup.SubtractZero);
}

}  // namespace
