/*
 * Checks how stimulus pools are made, stored, loaded, merged and listed. One fixture works on a
 * tree of its own and covers the default records and the text listing; the other drives the global
 * pool through files in a temporary folder, with Settings_Setup.PgfFile naming the file in use.
 * Its tests typically build a pool, save it, replace or shut down the one in memory, load again
 * and compare. Questions are answered by a script, so an answer has to be queued before the call
 * that asks, and alerts are collected in lists that the tests search.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include <cerrno>
#include "BufferText.h"
#include "CheckStim.h"
#include "PgfBase.h"
#include "TempDir.h"
#include "TreeFiles.h"
#include "ITCBase.h"
#include "Strings.h"
#include "PgfPool.h"
#include "RemoteLink.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

// Fixture for records in a private tree, without a pool file. The program kind is set to the
// board-only one because the channel defaults depend on it; a test that needs another kind sets it
// itself, and TearDown restores the saved value.
class PgfPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_EncodeUt();
    State_StimBase = StateRecord{};
    State_StimBase.MaxSamplePoints = 500000;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    // Script and console lines are process-wide, so leftovers of an earlier test would answer this
    // one's questions or match its searches.
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::platform::SetScriptedResponses(true);
    tree = Define_Tree("PgfPoolTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    ProgramKind_StimBase = savedKind;
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
  }
  TreePtr tree = nullptr;
  void* root = nullptr;
  ProgramKind savedKind = 0;
};

TEST_F(PgfPoolTest, TheDefaultSequenceHasOneChannelAndThreeStoredTenMillisecondSegments) {
  // The new stimulation is hung under root and comes complete with its channel and segments; the
  // checks below walk down from it with Get_Tree, whose index starts at 1.
  StimulationRecord* s = GenDefStimulus_PgfPool(tree, root, "Test");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->EntryName, "Test");
  EXPECT_EQ(s->NumberSweeps, 1);
  EXPECT_EQ(s->NumberLeaks, 4);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 5e-5);
  EXPECT_DOUBLE_EQ(s->LeakDelay, 0.01);
  EXPECT_TRUE(s->NoStartWait);
  EXPECT_TRUE(s->Valid);
  ASSERT_EQ(Entries_Tree(s), 1);
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  // Kind 3: no configured default channels and no StimScale.
  EXPECT_EQ(c->StimToDacID, 0);
  EXPECT_EQ(c->DacChannel, 0);
  EXPECT_EQ(c->AdcChannel, 0);
  EXPECT_EQ(c->DacMode, 1);
  EXPECT_EQ(c->AdcMode, 1);
  EXPECT_TRUE(c->Write);
  EXPECT_EQ(c->LinkChannel, 1);
  EXPECT_EQ(c->CompressionFactor, 1);
  EXPECT_DOUBLE_EQ(c->LeakHold, -0.12);
  EXPECT_DOUBLE_EQ(c->LeakSize, 0.25);
  EXPECT_STREQ(c->DacUnit, "V");
  EXPECT_STREQ(c->AdcUnit, "A");
  EXPECT_TRUE(c->ChannelIsFixed);
  ASSERT_EQ(Entries_Tree(c), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, i));
    EXPECT_EQ(g->Class, SegmentClass::Constant);
    EXPECT_EQ(g->Storage, SegmentStorage::Stored);
    EXPECT_DOUBLE_EQ(g->Duration, 0.01);
    EXPECT_EQ(g->Voltage, 0.0);
    EXPECT_EQ(g->TIncMode, IncrementMode::LogIncrease);
    EXPECT_EQ(g->DeltaTFactor, 1.0);
    EXPECT_EQ(g->DeltaTIncrement, 0.0);
    EXPECT_EQ(g->DeltaVFactor, 1.0);
  }
}

TEST_F(PgfPoolTest, PatchClampKindTakesTheConfiguredChannelsAndStimScale) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  // This fixture does not save the settings, so the test keeps its own copy and puts it back
  // before the checks, where a failure can no longer leave the changed channels behind.
  const SettingsRecord saved = Settings_Setup;
  Settings_Setup.HoldOut = 2;
  Settings_Setup.CurrentIn = 3;
  StimChannelRecord c;
  FillDefaultChannel_PgfPool(&c);
  Settings_Setup = saved;
  EXPECT_EQ(c.DacChannel, 2);
  EXPECT_EQ(c.AdcChannel, 3);
  EXPECT_EQ(c.StimToDacID, StimScaleBit_Stim);
}

TEST_F(PgfPoolTest, ASegmentIsTwoSampleIntervalsOnlyWhenThatExceedsTenMilliseconds) {
  struct Case {
    double interval, duration;
  } cases[] = {{10e-3, 20e-3}, {5e-3, 10e-3}, {5.001e-3, 10.002e-3}, {50e-6, 10e-3}};
  StimulationRecord s;
  for (const Case& k : cases) {
    FillDefaultStimulation_PgfPool(&s, "x");
    s.SampleInterval = k.interval;
    StimSegmentRecord g;
    FillDefaultStimSegment_PgfPool(&s, &g);
    EXPECT_DOUBLE_EQ(g.Duration, k.duration) << k.interval;
  }
  StimSegmentRecord g;
  // Without a stimulation there is no sample interval to double, and the 10 ms apply.
  FillDefaultStimSegment_PgfPool(nullptr, &g);
  EXPECT_DOUBLE_EQ(g.Duration, 10e-3);
  // Nil records are left alone.
  FillDefaultStimSegment_PgfPool(&s, nullptr);
  FillDefaultChannel_PgfPool(nullptr);
  FillDefaultStimulation_PgfPool(nullptr, "x");
  FillDefaultRoot_PgfPool(nullptr);
}

TEST_F(PgfPoolTest, ALongNameIsCutTo31Characters) {
  StimulationRecord s;
  FillDefaultStimulation_PgfPool(&s, std::string(40, 'n').c_str());
  EXPECT_EQ(std::strlen(s.EntryName), 31u);
}


// Fixture for the global pool and its file. Each test gets its own temporary folder, and path
// names a pool file there that does not exist until something is saved. The board's channel counts
// and shortest sampling time are set by hand, so the checks on loaded sequences have fixed limits
// to work against.
class PoolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    // Off by default here; tests that want to see whether something reaches the screen switch it
    // on themselves.
    State_StimBase.ShowAlerts = false;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    savedSettings = Settings_Setup;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    MinSamplingTime_ITCBase = 5e-6;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::platform::SetScriptedResponses(true);
    path = dir.file("pool.pgf");
    std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s", path.c_str());
  }
  void TearDown() override {
    // The pool is closed while the settings and the program kind of the test are still in force;
    // these are restored afterwards.
    Shutdown_PgfPool();
    Settings_Setup = savedSettings;
    ProgramKind_StimBase = savedKind;
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
  }
  // Searches the console lines for a piece of text, so callers can leave out the parts that vary,
  // such as the folder. The alerts shown at the screen are a separate list, qm::AlertsShown().
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Looks the root up anew at each call, because a successful load puts another pool in its place.
  // A record pointer taken before a load must be fetched again after it. The index starts at 1.
  StimulationRecord* Sequence(int32_t i) {
    return static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
  }
  // Names start at S2 because the default pool already holds "Test" as its first sequence. Called
  // once on such a pool, the number in the name equals the index: n = 4 adds S2 to S5 at places 2
  // to 5.
  void AddSequences(int n) {
    for (int i = 0; i < n; ++i)
      GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, PgfPoolRoot_PgfBase,
                             ("S" + std::to_string(i + 2)).c_str());
  }
  qm::test::TempDir dir;
  std::string path;
  SettingsRecord savedSettings;
  ProgramKind savedKind = 0;
};

TEST_F(PoolFileTest, AStoredPoolReloadsWithTheSameRecords) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(1);
  // One value is changed at each of several levels (sequence, root and segment), so a level lost
  // in storing or loading shows up by itself.
  Sequence(2)->NumberSweeps = 7;
  PgfPoolRoot_PgfBase->Params[3] = 0.25;
  auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(Sequence(2), 1), 2));
  seg->Duration = 0.03;
  State_StimBase.PgfModified = true;
  ASSERT_TRUE(Save_PgfPool());
  EXPECT_FALSE(State_StimBase.PgfModified);
  ASSERT_TRUE(Load_PgfPool()) << ::testing::PrintToString(qm::ConsoleAlertLines())
                              << ::testing::PrintToString(qm::AlertsShown());
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);
  EXPECT_STREQ(Sequence(1)->EntryName, "Test");
  EXPECT_STREQ(Sequence(2)->EntryName, "S2");
  EXPECT_EQ(Sequence(2)->NumberSweeps, 7);
  EXPECT_TRUE(Sequence(2)->Valid);
  EXPECT_EQ(PgfPoolRoot_PgfBase->Params[3], 0.25);
  EXPECT_STREQ(PgfPoolRoot_PgfBase->ParamNames[9], "p10");
  // Fetched again: the earlier pointer belongs to the pool that the load has replaced.
  seg = static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(Sequence(2), 1), 2));
  EXPECT_DOUBLE_EQ(seg->Duration, 0.03);
  // Loading twice alternates heaps: the pool in use is never wiped by the next load.
  ASSERT_TRUE(Load_PgfPool());
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);
}

// A pool that cannot be stored (its folder is missing) says why and names the file.
TEST_F(PoolFileTest, AFailedStoreNamesTheFile) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  const std::string missing = dir.file("gone/pool.pgf");
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s", missing.c_str());
  // Set by hand so that the last check means something: a failed store must leave the flag up, or
  // the changes would look saved.
  State_StimBase.PgfModified = true;
  EXPECT_FALSE(Save_PgfPool());
  // SetUp has turned ShowAlerts off, yet this failure is still shown, and exactly once.
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  const std::string& shown = qm::AlertsShown()[0];
  // rfind with position 0 can match at the very start alone, so this tests for a prefix. The file
  // name follows on a line of its own, after a carriage return and three spaces.
  EXPECT_EQ(shown.rfind("Error: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("\r   \"" + missing + "\""), std::string::npos) << shown;
  EXPECT_TRUE(State_StimBase.PgfModified);
}

TEST_F(PoolFileTest, AnEmptyPoolIsNotStored) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  void* s = Sequence(1);
  Delete_Tree(PgfPoolTree_PgfBase, s);
  EXPECT_FALSE(Save_PgfPool());
  EXPECT_TRUE(AlertLineShown("PGF Tree not stored: it is empty. "));
  EXPECT_FALSE(std::ifstream(path).good());
  // Such a file (written here by hand) does not load, and start-up makes the default pool.
  ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, PgfPoolTree_PgfBase,
                            true), 0);
  Shutdown_PgfPool();
  EXPECT_TRUE(LoadDefPool_PgfPool(false));
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
  EXPECT_STREQ(Sequence(1)->EntryName, "Test");
}

// A first start: the configured pool file is not there yet. The start goes on quietly with
// the default pool and keeps it in that file, writable; a locked configuration writes nothing.
TEST_F(PoolFileTest, AMissingPoolFileIsWrittenFromTheDefaultPoolWithoutAnAlert) {
  // Alerts are on here, so the empty list below shows that the missing file raised none, not that
  // they were suppressed.
  State_StimBase.ShowAlerts = true;
  ASSERT_TRUE(LoadDefPool_PgfPool(false));
  EXPECT_TRUE(qm::AlertsShown().empty()) << qm::AlertsShown().front();
  EXPECT_FALSE(AlertLineShown("##"));
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
  ASSERT_TRUE(std::ifstream(path).good());
  EXPECT_FALSE(State_StimBase.PgfReadOnly);
  EXPECT_FALSE(State_StimBase.PgfModified);
  Sequence(1)->NumberSweeps = 3;
  ASSERT_TRUE(Save_PgfPool());
  // Shutting down and loading again stands for a restart; the 3 sweeps can then come from the file
  // alone, as the default pool has 1.
  Shutdown_PgfPool();
  ASSERT_TRUE(LoadDefPool_PgfPool(false));  // the next start reads it
  EXPECT_EQ(Sequence(1)->NumberSweeps, 3);

  Shutdown_PgfPool();
  const std::string other = dir.file("locked.pgf");
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s", other.c_str());
  State_StimBase.UserActionsDisabled = true;  // the configuration is locked
  ASSERT_TRUE(LoadDefPool_PgfPool(false));
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
  EXPECT_FALSE(std::ifstream(other).good());
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(PoolFileTest, StoppingTheChecksLeavesTheRestInvalid) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(4);
  // Saving does not refuse the sequence with 0 sweeps; the load does, as it checks the sequences
  // one by one.
  for (int i = 1; i <= 5; ++i) Sequence(i)->NumberSweeps = i == 3 ? 0 : 1;  // 3 is refused
  ASSERT_TRUE(Save_PgfPool());
  // Answers are used up in the order they are queued, so they must follow the order of the
  // dialogs: first the refusal, then the question whether to stop.
  qm::ScriptChoiceAnswer(1);  // the OK of the refusal
  qm::ScriptChoiceAnswer(1);  // "Stop checking PGF-file ?": yes
  ASSERT_TRUE(Load_PgfPool());
  EXPECT_TRUE(Sequence(1)->Valid);
  EXPECT_TRUE(Sequence(2)->Valid);
  EXPECT_FALSE(Sequence(3)->Valid);
  // Sequences 4 and 5 have nothing wrong with them. They stay invalid because the checks ended at
  // 3, and a sequence becomes valid only by passing them.
  EXPECT_FALSE(Sequence(4)->Valid);
  EXPECT_FALSE(Sequence(5)->Valid);
}

TEST_F(PoolFileTest, ARefusedSequenceStaysInvalidWhenCheckingGoesOn) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(2);
  Sequence(2)->NumberSweeps = 0;
  ASSERT_TRUE(Save_PgfPool());
  ASSERT_TRUE(Load_PgfPool());  // the question takes its default: go on checking
  EXPECT_TRUE(Sequence(1)->Valid);
  EXPECT_FALSE(Sequence(2)->Valid);
  EXPECT_TRUE(Sequence(3)->Valid);
}

TEST_F(PoolFileTest, ADamagedFileLeavesThePoolAsItWas) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(1);
  ASSERT_TRUE(Save_PgfPool());
  const std::string bytes = qm::test::ReadFileBytes(path);
  // Back to one sequence while the file holds two, so a damaged load that replaced or extended the
  // pool would change the count checked below.
  GenDefPool_PgfPool();
  // The cuts leave an empty file, a mere 6 bytes, half of the file, and all but its last 3 bytes;
  // the last case shows that a nearly complete file is refused too.
  for (size_t cut : {size_t(0), size_t(6), bytes.size() / 2, bytes.size() - 3}) {
    qm::test::WriteFileBytes(path, bytes.substr(0, cut));
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(Load_PgfPool()) << cut;
    EXPECT_TRUE(AlertLineShown("## ")) << cut;
    ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1) << cut;
    EXPECT_STREQ(Sequence(1)->EntryName, "Test");
  }
}

// A load that fails (the file not there, a FIFO, a damaged file) keeps the pool in use with all
// that belongs to it: the read-only state of its own file stays, and no partner is told of a
// file opened.
std::vector<std::string> opened_;

TEST_F(PoolFileTest, AFailedLoadKeepsThePoolsStateAndTellsOfNoOpenedFile) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(1);
  ASSERT_TRUE(Save_PgfPool());
  ASSERT_TRUE(Load_PgfPool());
  ASSERT_FALSE(State_StimBase.PgfReadOnly);
  StimRootRecord* const pool = PgfPoolRoot_PgfBase;
  opened_.clear();
  // The lambda captures nothing, which is why opened_ lives outside the test. The argument high is
  // the index of the last character, so at most high + 1 characters are read, and strnlen stops
  // earlier at a terminator.
  qm::Remote.fileOpened = [](const char* p, int high, const char*, int) {
    opened_.emplace_back(p, strnlen(p, size_t(high) + 1));
  };
  // A blocking open of a FIFO for reading waits until someone opens it for writing. Nobody does
  // here, so a load that opened it that way would hang instead of returning false.
  ASSERT_EQ(::mkfifo(dir.file("fifo.pgf").c_str(), 0600), 0);
  qm::test::WriteFileBytes(dir.file("damaged.pgf"), "no sequences here");
  for (const char* name : {"missing.pgf", "fifo.pgf", "damaged.pgf"}) {
    SCOPED_TRACE(name);
    std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s",
                  dir.file(name).c_str());
    EXPECT_FALSE(Load_PgfPool());
    // Comparing the root pointer catches a load that switches to another pool with equal contents,
    // which the count of entries alone would miss.
    EXPECT_EQ(PgfPoolRoot_PgfBase, pool);
    EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);
    EXPECT_FALSE(State_StimBase.PgfReadOnly);
  }
  EXPECT_TRUE(opened_.empty()) << opened_.front();
  qm::ResetRemote();
}

// A pool file keeps no checksum outside GLP mode, so a damaged number of sweeps loads as it
// lies; every timing check walks all the sweeps of a sequence whose durations change from sweep
// to sweep, and a count in the billions kept the program from starting. A count above what the
// editor takes is damage: the file is refused with its sequence named and stays untouched.
TEST_F(PoolFileTest, ASequenceWithMoreSweepsThanTheEditorTakesIsDamage) {
  // The limit itself, the first count above it, and one far above. The first must load, the other
  // two must be refused.
  for (const int32_t sweeps : {32767, 32768, 1000000}) {
    ASSERT_TRUE(GenDefPool_PgfPool());
    AddSequences(1);
    Sequence(2)->NumberSweeps = sweeps;
    auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(Sequence(2), 1), 2));
    seg->DeltaTIncrement = 1e-6;  // a duration that grows from sweep to sweep
    ASSERT_TRUE(Save_PgfPool());
    const std::string bytes = qm::test::ReadFileBytes(path);
    // Replaces the two sequences in memory by the single default one, so after a refusal a count
    // of 1 means the pool was left alone.
    GenDefPool_PgfPool();
    if (sweeps == 32767) {
      EXPECT_TRUE(Load_PgfPool());
      EXPECT_EQ(Sequence(2)->NumberSweeps, 32767);
      continue;
    }
    // Switched on just around the load, so the refusal reaches the screen list as well as the
    // console. That list is not emptied between rounds, hence the look at its last entry.
    State_StimBase.ShowAlerts = true;
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(Load_PgfPool()) << sweeps;
    State_StimBase.ShowAlerts = false;
    const std::string line = "is damaged: sequence \"S2\" has " + std::to_string(sweeps) +
                             " sweeps (at most 32767)";
    EXPECT_TRUE(AlertLineShown(line)) << ::testing::PrintToString(qm::ConsoleAlertLines());
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_NE(qm::AlertsShown().back().find("S2"), std::string::npos);
    ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);  // the pool in use stays
    EXPECT_EQ(qm::test::ReadFileBytes(path), bytes);
  }
}

// A pool made under a larger sample limit, read by a start with a smaller one: the sequences
// that fit load as ever, those beyond the limit stay in the pool at their places, each named
// once with what it needs, the limit and where that is raised (no question at the screen),
// the file is left as it was, and a save writes them back as they were.
TEST_F(PoolFileTest, SequencesBeyondTheSampleLimitStayInThePoolNamed) {
  State_StimBase.MaxSamplePoints = 3000000;
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(5);  // "Test", "S2" ... "S6"
  // At 50 us, 30 s make 600,000 points, and the two remaining segments of 10 ms add 200 each:
  // 600,400. That fits the 3,000,000 set above and exceeds the 500,000 of the next start.
  for (int32_t i : {3, 5}) {  // 30-s sweeps at 50 us: 600,400 sample points
    auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(Sequence(i), 1), 2));
    seg->Duration = 30;
  }
  ASSERT_TRUE(Save_PgfPool());
  const std::string bytes = qm::test::ReadFileBytes(path);
  Shutdown_PgfPool();

  State_StimBase.MaxSamplePoints = 500000;
  State_StimBase.ShowAlerts = true;
  ASSERT_TRUE(LoadDefPool_PgfPool(false));
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 6);
  const char* names[] = {"Test", "S2", "S3", "S4", "S5", "S6"};
  for (int32_t i = 1; i <= 6; ++i) {
    EXPECT_STREQ(Sequence(i)->EntryName, names[i - 1]);
    // The long sequences are marked valid as well: being beyond the limit is not treated as a
    // refusal by the checks.
    EXPECT_TRUE(Sequence(i)->Valid) << names[i - 1];
  }
  EXPECT_TRUE(qm::AlertsShown().empty()) << qm::AlertsShown().front();
  // Counts the console lines that hold each name. The quotation marks belong to the search text,
  // so a bare S3 or S5 elsewhere in a line does not count.
  for (const char* name : names) {
    int told = 0;
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(std::string("\"") + name + "\"") != std::string::npos) ++told;
    const bool beyond = name == std::string("S3") || name == std::string("S5");
    EXPECT_EQ(told, beyond ? 1 : 0) << name << ::testing::PrintToString(qm::ConsoleAlertLines());
  }
  EXPECT_TRUE(AlertLineShown("sequence \"S3\" stays in the pool and in the file, and does not "
                             "run at this start"))
      << ::testing::PrintToString(qm::ConsoleAlertLines());
  EXPECT_TRUE(AlertLineShown("## it needs 600400 sample points, more than this start's Max. "
                             "Sample Points (500000): set \"Max. Sample Points\" (Configuration, "
                             "General) to at least 600400 for the next start. ##"));
  EXPECT_EQ(qm::test::ReadFileBytes(path), bytes);
  // Leaving sequences idle is no change to the pool, so nothing prompts the user to save.
  EXPECT_FALSE(Modified_PgfPool());

  // Saved by this start, the long sequences come back whole at a start that takes them.
  ASSERT_TRUE(Save_PgfPool());
  Shutdown_PgfPool();
  State_StimBase.MaxSamplePoints = 3000000;
  qm::ConsoleAlertLines().clear();
  ASSERT_TRUE(LoadDefPool_PgfPool(false));
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 6);
  for (int32_t i = 1; i <= 6; ++i) {
    auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(Sequence(i), 1), 2));
    EXPECT_DOUBLE_EQ(seg->Duration, i == 3 || i == 5 ? 30 : 0.01) << names[i - 1];
  }
  EXPECT_FALSE(AlertLineShown("needs"));
}

TEST_F(PoolFileTest, MergingSkipsOrMarksSequencesWhoseNamesExist) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(1);  // "Test", "S2"
  ASSERT_TRUE(Save_PgfPool());
  GenDefPool_PgfPool();  // "Test"
  // Cleared so that the flag found after the merge comes from the merge.
  State_StimBase.PgfModified = false;
  qm::platform::QueueAnswer(qm::platform::AnswerFile(qm::platform::PromptKind::OpenFile, path));
  // One answer is enough: "Test" exists in both pools, while S2 is new to this one and is added
  // without a question. Merged sequences go to the end, hence "Test" at 2 and S2 at 3.
  qm::ScriptChoiceAnswer(2);  // "Test" is not unique: mark invalid
  ASSERT_TRUE(Merge_PgfPool());
  ASSERT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 3);
  EXPECT_STREQ(Sequence(2)->EntryName, "Test");
  EXPECT_FALSE(Sequence(2)->Valid);
  EXPECT_STREQ(Sequence(3)->EntryName, "S2");
  EXPECT_TRUE(State_StimBase.PgfModified);
  qm::platform::QueueAnswer(qm::platform::AnswerFile(qm::platform::PromptKind::OpenFile, path));
  // Now both names in the file exist already, so two answers are needed, and skipping both leaves
  // the count at 3.
  qm::ScriptChoiceAnswer(1);  // skip
  qm::ScriptChoiceAnswer(1);  // skip
  ASSERT_TRUE(Merge_PgfPool());
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 3);
}

TEST_F(PoolFileTest, AFreshPatchClampConfigurationStartsOnceFromTheDefaultPool) {
  // The amplifier's default pool in the common folder, with two sequences.
  ASSERT_TRUE(GenDefPool_PgfPool());
  AddSequences(1);
  // Ends with a slash because folder and file names are appended to it directly.
  const std::string common = dir.path() + "/";
  ASSERT_TRUE(qm::platform::MakeFolder(common + "Setup_Protocols"));
  const std::string def = common + "Setup_Protocols/DefPgf_Single.pgf";
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s", def.c_str());
  ASSERT_TRUE(Save_PgfPool());
  Shutdown_PgfPool();

  ProgramKind_StimBase = PatchClampKind_StimBase;
  std::snprintf(Settings_Setup.CommonPath, sizeof Settings_Setup.CommonPath, "%s", common.c_str());
  // Names a file that was never written, so the two sequences found after the load must come from
  // the default pool in the common folder.
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s", path.c_str());
  Settings_Setup.DefaultsAtStart = true;
  // Works once: the load that takes the default pool clears it, and later loads go to the
  // configured file.
  LoadStartupPgf_PgfBase = true;
  ASSERT_TRUE(Load_PgfPool());
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 2);
  EXPECT_FALSE(LoadStartupPgf_PgfBase);
  // It became the user's pool under the program's default name, stored at once.
  const std::string own = common + "DefPgf.pgf";
  EXPECT_EQ(std::string(Settings_Setup.PgfFile), own);
  EXPECT_TRUE(std::ifstream(own).good());
  EXPECT_FALSE(State_StimBase.PgfModified);

  // The next load reads the user's file, not the default one.
  Sequence(1)->NumberSweeps = 5;
  ASSERT_TRUE(Save_PgfPool());
  ASSERT_TRUE(Load_PgfPool());
  EXPECT_EQ(Sequence(1)->NumberSweeps, 5);
  // The fixture does not restore this flag, so the test sets it again for those that follow.
  LoadStartupPgf_PgfBase = true;
}

TEST_F(PoolFileTest, AnExistingPoolFileOfTheDefaultNameIsNotOverwritten) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  const std::string common = dir.path() + "/";
  ASSERT_TRUE(qm::platform::MakeFolder(common + "Setup_Protocols"));
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s",
                (common + "Setup_Protocols/DefPgf_Galdo.pgf").c_str());
  ASSERT_TRUE(Save_PgfPool());
  // Not a pool at all, just bytes that can be recognised; any write to this name would change
  // them.
  qm::test::WriteFileBytes(common + "DefPgf.pgf", "the user's own");
  ProgramKind_StimBase = PatchClampKind_StimBase;
  // Goes with the DefPgf_Galdo.pgf stored above; the previous test leaves the kind alone and uses
  // DefPgf_Single.pgf.
  State_StimBase.AmplifierKind = 3;
  std::snprintf(Settings_Setup.CommonPath, sizeof Settings_Setup.CommonPath, "%s", common.c_str());
  Settings_Setup.DefaultsAtStart = true;
  LoadStartupPgf_PgfBase = true;
  ASSERT_TRUE(Load_PgfPool());
  EXPECT_EQ(qm::test::ReadFileBytes(common + "DefPgf.pgf"), "the user's own");
  EXPECT_TRUE(State_StimBase.PgfModified);  // not stored: it still differs from its file
  LoadStartupPgf_PgfBase = true;
}

TEST_F(PoolFileTest, ALockedConfigurationRefusesMergingAndAPoolFileCanBeReadOnly) {
  ASSERT_TRUE(GenDefPool_PgfPool());
  ASSERT_TRUE(Save_PgfPool());
  State_StimBase.UserActionsDisabled = true;
  // No file answer is queued: the lock is expected to end the merge before it asks for a file.
  EXPECT_FALSE(Merge_PgfPool());
  EXPECT_TRUE(AlertLineShown("Cannot merge to PGF-pool: Configuration is locked."));
  State_StimBase.UserActionsDisabled = false;

  // Starts the count of file calls at zero, so that after the load below it equals the opens of
  // one load.
  qm::platform::ResetFileCalls();
  ASSERT_TRUE(Load_PgfPool());
  EXPECT_FALSE(State_StimBase.PgfReadOnly);
  // The test open for writing is the load's last open.
  qm::platform::FailFileCall(qm::platform::FileCall::Open,
                             qm::platform::FileCallCount(qm::platform::FileCall::Open), EACCES);
  ASSERT_TRUE(Load_PgfPool());
  // Takes the planned failure away before anything else opens a file.
  qm::platform::ResetFileCalls();
  EXPECT_TRUE(State_StimBase.PgfReadOnly);
}

TEST_F(PgfPoolTest, TheDefaultStimulationListsItsTimingChannelAndSegments) {
  StimulationRecord* s = GenDefStimulus_PgfPool(tree, root, "Test");
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, 2));
  g->VoltageSource = 4;  // parameter 3
  // A mode the listing has no word for, to bring out its "Trigger unknown" text.
  s->TriggerMode = 7;
  qm::console_record::Clear();
  ShowStimulation_PgfPool(s, false);
  const std::vector<std::string> lines = qm::console_record::Lines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "PGF-stimulus: Test,  Sequence: 1");
  EXPECT_EQ(lines[1], "TIMING:");
  EXPECT_EQ(lines[4], "EXTERNAL TRIGGER MODE: Trigger unknown");
  EXPECT_EQ(lines[5], "CHANNEL: 1,  channel 1 time.");
  std::string amplifier, seg1, seg2;
  // Picks lines by their beginning, since the number of lines ahead of the segments is not fixed
  // by this test.
  for (const std::string& l : lines) {
    if (l.rfind("Amplifier mode: ", 0) == 0) amplifier = l;
    if (l.rfind("1: ", 0) == 0) seg1 = l;
    if (l.rfind("2: ", 0) == 0) seg2 = l;
  }
  EXPECT_EQ(amplifier, "Amplifier mode: , Set last Seg. Ampl.: FALSE");  // no word in kind 3
  EXPECT_EQ(seg1.rfind("1: Constant,   ", 0), 0u) << seg1;
  // The expected ending is 30 characters long, padding and final blank included; a change to that
  // text needs a change to the 30.
  EXPECT_EQ(seg1.substr(seg1.size() - 30), "increment,     log-increment, ") << seg1;
  EXPECT_NE(seg2.find("parameter[ 4],             "), std::string::npos) << seg2;
  EXPECT_NE(seg1.find("10.00ms"), std::string::npos) << seg1;
  EXPECT_EQ(lines.back().rfind("3: ", 0), 0u);
}

TEST_F(PgfPoolTest, AClipboardListingEndsWithOneEmptyLine) {
  StimulationRecord* s = GenDefStimulus_PgfPool(tree, root, "Test");
  ShowStimulation_PgfPool(s, true);
  // The 9 is the index of the last character of the ten in "Edit.Paste", the same convention as
  // for file names.
  TextBuffer paste = Lookup_Buffer("Edit.Paste", 9);
  ASSERT_NE(paste, nullptr);
  // Lines count from 1, so n is the last one. It must be empty, and n - 1 must hold the third
  // segment, which rules out a second empty line at the end.
  const int32_t n = RecordCount_BufferText(paste);
  char line[256];
  Get_BufferText(paste, n, line);
  EXPECT_STREQ(line, "");
  Get_BufferText(paste, n - 1, line);
  EXPECT_EQ(std::string(line).rfind("3: ", 0), 0u) << line;
  Get_BufferText(paste, 1, line);
  EXPECT_STREQ(line, "PGF-stimulus: Test,  Sequence: 1");
}

}  // namespace
