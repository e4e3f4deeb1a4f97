// The Replay menu's edits of a set open for modification (averages, duplicates, compressions,
// zero offsets, collapses) are on the disk once they are done: the set's files as they lie the
// moment after the edit (what a program killed then leaves) open with it, read back by the
// program and by a reader of the file format written apart from it; and a series recorded
// after the edit pairs each sweep with its own stimulus record in the tree files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Buffer.h"
#include "DialogTestRig.h"
#include "ExportReaders.h"
#include "ReplayRecordingRig.h"
#include "SweepRoadRig.h"
#include "TermIO.h"

namespace {

namespace pf = qm::platform;

std::string Text(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

class ReplayEditsOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch, "EditsOnDisk.OR", false);
    ASSERT_TRUE(qm::test::StartReplayRecording("EditsOnDiskPool.OR", pool, poolRoot));
    stim = qm::test::StepsStimulus(pool, poolRoot, 1, 0.0);
  }
  void TearDown() override {
    pf::ResetResponder();
    qm::test::StopReplayRecording(pool);
    Settings_Setup = savedSettings;
    InitModule_Display();
  }
  TreeHandle& Set() { return *State_StimBase.CurrTree; }

  // One series of one sweep recorded on the demo rig into the last group.
  bool Record() {
    return qm::test::RecordDemoSeries(stim);
  }

  // What the set holds, a line a node: labels and numbers, each sweep's stimulus record by
  // name, each trace's points, zero offset and stored samples.
  std::vector<std::string> Snapshot() {
    std::vector<std::string> lines;
    TreeHandle& t = Set();
    BufferHandle heap = Create_Buffer("EditsOnDiskRead", 2);
    char line[160];
    for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
      auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, g));
      lines.push_back("group " + Text(group->Label, sizeof group->Label));
      for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
        lines.push_back(" series " + Text(series->Label, sizeof series->Label));
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
          auto* st = static_cast<StimulationRecord*>(Get_Tree(t.StimRoot, sweep->StimCount));
          lines.push_back("  sweep " + std::to_string(sweep->SweepCount) + " " +
                          Text(sweep->Label, sizeof sweep->Label) + " stimulus " +
                          (st ? Text(st->EntryName, sizeof st->EntryName) : "-"));
          for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
            auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
            std::snprintf(line, sizeof line, "   trace %d: %d points, zero %.9g, samples", trace->TraceCount,
                          trace->DataPoints, trace->ZeroData);
            std::string l = line;
            for (float v : qm::test::StoredSamples(trace, heap)) {
              std::snprintf(line, sizeof line, " %.7g", double(v));
              l += line;
            }
            lines.push_back(l);
          }
        }
      }
    }
    Delete_Buffer(heap);
    return lines;
  }

  // The set's files as they lie now (what a program killed at this moment leaves), copied
  // into the folder `name`.
  std::string CopySet(const std::string& name) {
    return qm::test::CopySetFiles(Text(Set().DataFilePath, sizeof Set().DataFilePath),
                                  rig.dir.file(name));
  }

  // Opens the copy for reading, as a second program would, and gives what it holds; the
  // opening must name nothing it could not read, and the independent reader no disagreement.
  std::vector<std::string> OpenCopy(const std::string& copyBase) {
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    qm::test::SetDataFile(copyBase + ".dat");
    if (!OpenFiles_FileIO(true, false, 5, true)) {
      ADD_FAILURE() << "the copy does not open: " << qm::console_record::Text();
      return {};
    }
    EXPECT_EQ(qm::console_record::Text().find("could not be read"), std::string::npos)
        << qm::console_record::Text();
    const std::vector<std::string> held = Snapshot();
    CloseFiles_FileIO(false);
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(copyBase);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    return held;
  }

  qm::test::DialogTestRig rig;
  std::vector<uint8_t> scratch;
  TreePtr pool = nullptr;
  void* poolRoot = nullptr;
  StimulationRecord* stim = nullptr;
  SettingsRecord savedSettings;
};

void AnswerDialog(const std::vector<std::pair<int16_t, std::string>>& texts) {
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  for (const auto& [item, text] : texts) a.texts.push_back({item, text});
  pf::QueueAnswer(a);
}

// Each edit on a group of three one-sweep series, the group marked and selected: the set on the
// disk right after the edit, and again after one more series, is what the program holds.
TEST_F(ReplayEditsOnDiskTest, AnEditDoneIsOnTheDiskAndTheNextSeriesPairsWithItsStimulus) {
  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"Average Sweep", [] { AverageSweep_TreeProcs(); }},
      {"Average Series", [] { AverageSeries_TreeProcs(); }},
      {"Duplicate Target", [] { Duplicate_TreeProcs(); }},
      {"Compress Target",
       [] {
         AnswerDialog({{6, "4"}, {8, "0"}});
         Compress_TreeProcs();
       }},
      {"Recompute Zero Offset",
       [] {
         AnswerDialog({{6, "1"}, {8, "0"}, {10, "100"}, {12, "2"}});
         ZeroOffset_TreeProcs();
       }},
      {"Collapse Target", [] { Collapse_TreeProcs(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "set" + std::to_string(++n);
    qm::test::SetDataFile(rig.dir.file(name + ".dat"));
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    if (n == 1) {
      ASSERT_TRUE(Initialize_TreeProcs());
    }
    for (int s = 0; s < 3; ++s) ASSERT_TRUE(Record());
    void* group = Get_Tree(Set().DataRoot, 1);
    NewSelection_TreeProcs(group, true);
    MarkAllChildren_TreeTools(Set(), group, false);
    NewSelection_TreeProcs(group, true);
    const std::vector<std::string> before = Snapshot();
    c.edit();
    const std::vector<std::string> edited = Snapshot();
    ASSERT_NE(edited, before) << "the edit changed nothing";
    const std::string killed = CopySet(name + "-killed");
    ASSERT_TRUE(Record());
    const std::vector<std::string> more = Snapshot();
    const std::string later = CopySet(name + "-later");
    CloseFiles_FileIO(false);

    EXPECT_EQ(OpenCopy(killed), edited);
    EXPECT_EQ(OpenCopy(later), more);
  }
}

}  // namespace
