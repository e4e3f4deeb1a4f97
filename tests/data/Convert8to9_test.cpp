#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Convert8to9.h"
#include "DataFileSetup.h"
#include "DataSetRig.h"
#include "FileIO.h"
#include "FileMerge.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimFile.h"
#include "V8PairRig.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::V8Pair;

class Convert8to9Test : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    InitModule_StimFile();
    InitOldModules_Convert8to9();
    old = dir.file("exp");
  }
  void TearDown() override {
    if (stimTree) Shutdown_Tree(stimTree);
    if (dataTree) Shutdown_Tree(dataTree);
    DataSetRig::TearDown();
  }
  // The pair of the acceptance: one sweep with leak, second and photometry traces at data
  // offset 4000, one with second and photometry traces only.
  void WriteStandardPair() {
    V8Pair p;
    p.AddSequence("IV");
    V8SeriesRecord* s = p.AddSeries(p.AddGroup("E1", 3));
    p.AddSweep(s, 1, 1000, true, true, 50);
    p.AddSweep(s, 1, 1000, false, true, 20);
    p.Write(old);
  }
  bool Convert(bool store = false) {
    if (stimTree) Shutdown_Tree(stimTree);
    if (dataTree) Shutdown_Tree(dataTree);
    return PulAndPgf_Convert8to9((old + ".pgf").c_str(), (old + ".pul").c_str(), stimTree,
                                 stimRoot, dataTree, dataRoot, store);
  }
  static void* At(void* node, std::initializer_list<int32_t> path) {
    for (int32_t i : path) node = node ? Get_Tree(node, i) : nullptr;
    return node;
  }
  TraceRecord* Trace(int32_t sweep, int32_t trace) {
    return static_cast<TraceRecord*>(At(dataRoot, {1, 1, sweep, trace}));
  }
  std::string old;
  TreePtr stimTree = nullptr, dataTree = nullptr;
  void* stimRoot = nullptr;
  void* dataRoot = nullptr;
};

TEST_F(Convert8to9Test, TracesPointWhereTheOldSweepLeftTheirSamples) {
  WriteStandardPair();
  ASSERT_TRUE(Convert()) << qm::console_record::Text();
  EXPECT_TRUE(AnyLineHas("  successfully converted ! "));
  struct Case {
    int32_t sweep, trace, data, points;
    const char* label;
    uint8_t format;
  } cases[] = {
      {1, 1, 4000, 1000, "Current", 0}, {1, 2, 8000, 1000, "Voltage", 0},
      {1, 3, 10000, 50, "Photo", 2},    {1, 4, 6000, 1000, "Leak_1", 0},
      {2, 1, 10200, 1000, "Current", 0}, {2, 2, 12200, 1000, "Voltage", 0},
      {2, 3, 14200, 20, "Photo", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sweep) + "/" + std::to_string(c.trace));
    TraceRecord* t = Trace(c.sweep, c.trace);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Data, c.data);
    EXPECT_EQ(t->DataPoints, c.points);
    EXPECT_STREQ(t->Label, c.label);
    EXPECT_EQ(t->DataFormat, c.format);
    EXPECT_DOUBLE_EQ(t->XInterval, 1e-4);
  }
  EXPECT_EQ(Entries_Tree(At(dataRoot, {1, 1, 2})), 3);
  TraceRecord* main = Trace(1, 1);
  EXPECT_EQ(main->LeakTraces, 4);
  EXPECT_EQ(main->LeakNumber, 1);
  EXPECT_EQ(main->DataKind & (1u << 3), 1u << 3);
  EXPECT_DOUBLE_EQ(main->YRange, 32768 * 0.5);
  EXPECT_DOUBLE_EQ(main->Bandwidth, 3000);
  TraceRecord* leak = Trace(1, 4);
  EXPECT_EQ(leak->DataKind & 2u, 2u);
  EXPECT_EQ(leak->AverageCount, 4);  // the stimulation's leak count
  EXPECT_DOUBLE_EQ(Trace(1, 2)->DataFactor, 1.0);
  EXPECT_DOUBLE_EQ(Trace(1, 2)->TimeOffset, 0.5e-4);  // two interleaved inputs
  EXPECT_DOUBLE_EQ(Trace(1, 3)->TimeOffset, 1e-4);

  const auto* root = static_cast<RootRecord*>(dataRoot);
  EXPECT_EQ(root->Version, 1000);
  EXPECT_STREQ(root->RootText, "an old experiment");
  const auto* group = static_cast<GroupRecord*>(At(dataRoot, {1}));
  EXPECT_STREQ(group->Label, "E1");
  EXPECT_EQ(group->ExperimentNumber, 3);
  auto* series = static_cast<SeriesRecord*>(At(dataRoot, {1, 1}));
  EXPECT_STREQ(series->Label, "IV");
  EXPECT_STREQ(series->Comment, "first cell");
  EXPECT_EQ(series->NumberSweeps, 2);
  EXPECT_STREQ(series->SeUserParamDescr[0], "Osmolarity");
  EXPECT_STREQ(series->SeUserParamDescr[0] + 32, "m");
  EXPECT_DOUBLE_EQ(series->SeUserParams[0], 290);
  EXPECT_EQ(series->SeUserParamDescr[2][0], 0);  // no background noise
  const auto* sweep = static_cast<SweepRecord*>(At(dataRoot, {1, 1, 2}));
  EXPECT_EQ(sweep->StimCount, 1);
  EXPECT_DOUBLE_EQ(sweep->Timer, 20);
  EXPECT_DOUBLE_EQ(sweep->Temperature, 22.5);
  EXPECT_DOUBLE_EQ(sweep->Unstored, 1.25);
  // The old series' holding (negated in recording mode 0) goes into the current channel, and
  // the series takes the page width of its stimulation.
  auto* current = static_cast<StimChannelRecord*>(At(stimRoot, {1, 1}));
  auto* voltage = static_cast<StimChannelRecord*>(At(stimRoot, {1, 2}));
  EXPECT_DOUBLE_EQ(current->Holding, -0.07);
  EXPECT_DOUBLE_EQ(voltage->Holding, 0.0);
  EXPECT_NEAR(series->PageWidth, 0.03, 1e-9);
}

TEST_F(Convert8to9Test, OldTreeOddities) {
  V8Pair p;
  p.AddSequence("IV");
  p.AddGroup("empty", 1);  // a group without series is taken over by the next one
  V8SeriesRecord* s = p.AddSeries(p.AddGroup("E2", 2));
  std::memcpy(s->YUnit, "mV", 2);
  s->BackgroundNoise = 2e-12;
  p.AddSweep(s, 1, 10, false, false, 0);
  p.Write(old);
  ASSERT_TRUE(Convert());
  ASSERT_EQ(Entries_Tree(dataRoot), 1);
  EXPECT_STREQ(static_cast<GroupRecord*>(At(dataRoot, {1}))->Label, "E2");
  EXPECT_STREQ(Trace(1, 1)->Label, "Trace1");
  EXPECT_STREQ(Trace(1, 1)->YUnit, "mV");
  auto* series = static_cast<SeriesRecord*>(At(dataRoot, {1, 1}));
  EXPECT_STREQ(series->SeUserParamDescr[2], "BackgroundNoise");
  EXPECT_DOUBLE_EQ(series->SeUserParams[2], 2e-12);
}

TEST_F(Convert8to9Test, StoringKeepsTheOldFilesUnderTheirV8Names) {
  WriteStandardPair();
  const std::string pgfBytes = ReadFileBytes(old + ".pgf"), pulBytes = ReadFileBytes(old + ".pul");
  ASSERT_TRUE(Convert(true)) << qm::console_record::Text();
  EXPECT_EQ(ReadFileBytes(old + "_v8.pgf"), pgfBytes);
  EXPECT_EQ(ReadFileBytes(old + "_v8.pul"), pulBytes);
  EXPECT_EQ(ReadVersion_FileIO((old + ".pgf").c_str(), true), 1000);
  EXPECT_EQ(ReadVersion_FileIO((old + ".pul").c_str(), true), 1000);
  // The stored data tree reads back in the current layout.
  TreePtr t = nullptr;
  void* r = qm::test::LoadDataTreeFile(old + ".pul", t);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<TraceRecord*>(At(r, {1, 1, 1, 4}))->Data, 6000);
  Shutdown_Tree(t);
}

TEST_F(Convert8to9Test, VersionQuestion) {
  struct Case {
    int32_t version;
    bool silent;
    const char* question;  // nil: converts without asking
  } cases[] = {
      {8, false, nullptr},
      {5, true, nullptr},
      {5, false, "WARNING - Older 'Stim'-version: 5"},
      {9, true, "WARNING - Newer 'Stim'-version: 9"},
      {1000, false, "File with present 'Stim'-version: 1000\r"},
      {0, true, "WARNING - Unknown 'Stim'-version: 0"},
      {1001, false, "WARNING - Unknown 'Stim'-version: 1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    qm::ResetAlertScript();
    // Unanswered, "Skip" is taken.
    EXPECT_EQ(IsOldPgfVersion_Convert8to9(c.version, "Stim", c.silent), c.question == nullptr);
    if (!c.question) {
      EXPECT_TRUE(qm::AlertsShown().empty());
      continue;
    }
    ASSERT_EQ(qm::AlertsShown().size(), 1u);
    EXPECT_EQ(qm::AlertsShown()[0], c.question);
    qm::ScriptChoiceAnswer(1);
    EXPECT_TRUE(IsOldPulVersion_Convert8to9(c.version, "Stim", c.silent));
  }
}

TEST_F(Convert8to9Test, APresentStimulusFileInAPairIsSkippedByDefault) {
  WriteStandardPair();
  TreePtr t = Define_Tree("Present.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                          FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
  void* r = Create_Tree(t, nullptr);
  FillDefaultRoot_PgfPool(r);
  static_cast<StimRootRecord*>(r)->Version = 1000;
  const std::string pgf = old + ".pgf";
  ASSERT_EQ(Store_TreeFiles(pgf.c_str(), int(pgf.size()) - 1, nullptr, t, true), 0);
  Shutdown_Tree(t);
  EXPECT_FALSE(Convert(true));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "File with present 'Stim'-version: 1000\r");
  EXPECT_TRUE(AnyLineHas("  -> NOT converted ! "));
  EXPECT_FALSE(Exists(old + "_v8.pgf"));
}

TEST_F(Convert8to9Test, DamagedPairsAreRefusedAndKeepTheirFiles) {
  struct Case {
    const char* name;
    void (*damage)(V8Pair&, V8SweepRecord*, const std::string&);
    const char* message;
  } cases[] = {
      {"offsets beyond 32 bits",
       [](V8Pair&, V8SweepRecord* w, const std::string&) {
         w->DataOffset = INT32_MAX - 3000;
       },
       "  -> Error allocating PulsedTrace ! "},
      {"negative point count",
       [](V8Pair&, V8SweepRecord* w, const std::string&) { w->PointsPerTrace = -5; },
       "  -> Error allocating PulsedTrace ! "},
      {"truncated data tree",
       [](V8Pair&, V8SweepRecord*, const std::string& base) {
         const std::string bytes = ReadFileBytes(base + ".pul");
         qm::test::WriteFileBytes(base + ".pul", bytes.substr(0, bytes.size() - 100));
       },
       "Error loading PulsedTree - "},
      {"truncated stimulus tree",
       [](V8Pair&, V8SweepRecord*, const std::string& base) {
         const std::string bytes = ReadFileBytes(base + ".pgf");
         qm::test::WriteFileBytes(base + ".pgf", bytes.substr(0, bytes.size() - 30));
       },
       "Error loading StimTree - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm::ResetAlertScript();
    qm::console_record::Clear();
    V8Pair p;
    p.AddSequence("IV");
    V8SweepRecord* w = p.AddSweep(p.AddSeries(p.AddGroup("E1", 1)), 1, 1000, true, true, 0);
    const bool afterWriting = std::strncmp(c.name, "truncated", 9) == 0;
    if (!afterWriting) c.damage(p, w, old);
    p.Write(old);
    if (afterWriting) c.damage(p, w, old);
    const std::string pgf = ReadFileBytes(old + ".pgf"), pul = ReadFileBytes(old + ".pul");
    EXPECT_FALSE(Convert(true));
    EXPECT_TRUE(AnyLineHas(c.message)) << qm::console_record::Text();
    EXPECT_FALSE(AnyLineHas("successfully converted"));
    EXPECT_EQ(ReadFileBytes(old + ".pgf"), pgf);
    EXPECT_EQ(ReadFileBytes(old + ".pul"), pul);
    EXPECT_FALSE(Exists(old + "_v8.pgf"));
  }
}

// A sweep naming a stimulation the stimulus file lacks converts, names no stimulation and says
// so, so that it can never be taken for a stimulation added later.
TEST_F(Convert8to9Test, AStimulusIndexBeyondTheStimulusFileNamesNone) {
  V8Pair p;
  p.AddSequence("IV");
  V8SeriesRecord* s = p.AddSeries(p.AddGroup("E1", 1));
  p.AddSweep(s, 7, 10, false, false, 0);
  p.Write(old);
  ASSERT_TRUE(Convert());
  EXPECT_EQ(static_cast<SweepRecord*>(At(dataRoot, {1, 1, 1}))->StimCount, 0);
  EXPECT_EQ(Trace(1, 1)->Data, 4000);
  EXPECT_TRUE(AnyLineHas("refers to a stimulation the stimulus file does not hold"));
}

// The merge converts an old set into the open one; every sample arrives as it was recorded.
TEST_F(Convert8to9Test, AMergedOldSetKeepsEverySample) {
  WriteStandardPair();
  Use("cell");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AcquireSweep(true, 300, 1);
  DoUpdate_FileIO();
  std::vector<float> expected = AllSamples();
  const int32_t stims = Entries_Tree(Set().StimRoot);
  ASSERT_TRUE(Merge_FileMerge((old + ".pul").c_str())) << qm::console_record::Text();
  auto trace = [&](int32_t offset, int stored, double factor) {
    for (int32_t i = 0; i < 1000; ++i)
      expected.push_back(float(V8Pair::Raw(offset, stored, i) * factor));
  };
  auto photo = [&](int32_t n) {
    for (int32_t i = 0; i < n; ++i) expected.push_back(float(i) * 0.25f);
  };
  // Tree order is main, second, photometry, leak; the file keeps main, leak, second.
  trace(4000, 0, 0.5);
  trace(4000, 2, 1.0);
  photo(50);
  trace(4000, 1, 0.5);
  trace(10200, 0, 0.5);
  trace(10200, 1, 1.0);
  photo(20);
  EXPECT_EQ(AllSamples(), expected);
  EXPECT_EQ(Entries_Tree(Set().StimRoot), stims + 1);
  EXPECT_EQ(Sweeps().back()->StimCount, stims + 1);
  // The old files stay as they were.
  EXPECT_FALSE(Exists(old + "_v8.pul"));
}

// An old set is refused by the open path with its message, and its files are left alone.
TEST_F(Convert8to9Test, OpeningAnOldSetRefusesIt) {
  WriteStandardPair();
  const std::string pul = ReadFileBytes(old + ".pul");
  bool oldFormat = false;
  ASSERT_TRUE(CheckTreeVersions_FileIO((old + ".dat").c_str(), oldFormat, true));
  EXPECT_TRUE(oldFormat);
  EXPECT_TRUE(qm::AlertsShown().empty());
  Use("exp");
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 5, false));
  EXPECT_TRUE(AnyLineHas("The old Brisel data file format is no longer supported"));
  EXPECT_EQ(ReadFileBytes(old + ".pul"), pul);
}

// An old pool file loads as a converted pool and stays on the disk as it is, byte for byte: its
// data file pair is merged from it later. The converted pool is stored under a name of its own
// beside it, which the pool is saved to from then on, and that is told; a second load of the
// old file takes the next free name.
TEST_F(Convert8to9Test, AnOldPoolFileLoadsConvertedAndStaysAsItIs) {
  State_StimBase.MaxStimPoints = 2000000;
  State_StimBase.ShowAlerts = true;  // as at the screen
  V8Pair p;
  p.AddSequence("IV");
  p.AddSequence("Ramp", 5);
  p.Write(old);
  const std::string bytes = ReadFileBytes(old + ".pgf");
  for (const std::string& converted : {old + "_converted.pgf", old + "_converted-2.pgf"}) {
    SCOPED_TRACE(converted);
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s.pgf", old.c_str());
    ASSERT_TRUE(Load_PgfPool()) << qm::console_record::Text();
    ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);
    auto* ramp = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 2));
    EXPECT_STREQ(ramp->EntryName, "Ramp");
    EXPECT_EQ(ramp->NumberSweeps, 5);
    EXPECT_TRUE(ReadFileBytes(old + ".pgf") == bytes) << "the old file was rewritten";
    EXPECT_FALSE(Exists(old + "_v8.pgf"));
    for (const std::string& asked : qm::AlertsShown())  // nothing to back up: nothing is written
      EXPECT_EQ(asked.find("backup"), std::string::npos) << asked;
    EXPECT_STREQ(Settings_Setup.PgfFile, converted.c_str());
    EXPECT_EQ(ReadVersion_FileIO(converted.c_str(), true), 1000);
    EXPECT_FALSE(State_StimBase.PgfModified);
    EXPECT_TRUE(AnyLineHas("Version-8 PGF file \"" + old + ".pgf\" is left as it is; the "
                           "converted pool is stored as \"" + converted + "\"."));
  }
  Shutdown_PgfPool();
  EXPECT_TRUE(Convert());  // the pair as the merge reads it

  // An old file whose converted name would not fit the settings: nothing is written under a
  // name cut short, and the pool waits for a save under a name of its own.
  const std::string longer = dir.file(std::string(250 - dir.path().size(), 'x'));
  p.Write(longer);
  qm::ConsoleAlertLines().clear();
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s.pgf", longer.c_str());
  auto names = [this] {
    std::vector<std::string> n;
    for (const auto& [name, bytes] : Folder()) n.push_back(name);
    return n;
  };
  const std::vector<std::string> before = names();
  ASSERT_TRUE(Load_PgfPool()) << qm::console_record::Text();
  EXPECT_EQ(names(), before);
  EXPECT_STREQ(Settings_Setup.PgfFile, "");
  EXPECT_TRUE(State_StimBase.PgfModified);
  EXPECT_TRUE(AnyLineHas("is too long a name; save the pool under a name of its own."));
  Shutdown_PgfPool();
}

}  // namespace
