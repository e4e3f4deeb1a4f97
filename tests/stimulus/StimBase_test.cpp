/*
 * Checks what the StimBase start-up leaves in its global state and text variables. A test prepares
 * the inputs the start reads, namely the program's name and version text, its kind, the command
 * line and the files in the current folder, then calls Start and compares the globals. All of
 * these outlive a test, so the fixture saves or resets them around each one. Several tests call
 * Start more than once, so a later start must also overwrite what an earlier one left.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "CommandLine.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "RealTime.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"

namespace {

// Each test starts in a folder of its own with no command line, as program kind 3, and puts
// back what it changed of the frame's identity.
class StimBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the folder changes below, since TearDown returns to this one.
    GetDirectory_IOFiles(savedDirectory, 255);
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path().c_str(), int(dir.path().size())));
    // The whole arrays are copied, not just the text, so TearDown restores them byte for byte.
    std::memcpy(savedLongName, LongName_MacEnv, sizeof savedLongName);
    std::memcpy(savedVersion, Version_MacEnv, sizeof savedVersion);
    std::memcpy(savedCommandLine, CommandLine_MacEnv, sizeof savedCommandLine);
    CommandLine_MacEnv[0] = 0;
    Assign_Strings(LongName_MacEnv, "Quellmar");
    Assign_Strings(Version_MacEnv, "Quellmar v1.2");
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
  }
  // Runs before the fixture's members are destroyed, so the process has left the temporary folder
  // by the time dir goes. The StimBase globals are reset to fixed values instead of saved ones.
  void TearDown() override {
    SetDirectory_IOFiles(savedDirectory, 255);
    std::memcpy(LongName_MacEnv, savedLongName, sizeof savedLongName);
    std::memcpy(Version_MacEnv, savedVersion, sizeof savedVersion);
    std::memcpy(CommandLine_MacEnv, savedCommandLine, sizeof savedCommandLine);
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    State_StimBase = StateRecord{};
    SettingsFile_StimBase[0] = 0;
    TextVersion_StimBase[0] = 0;
  }
  void Start() {
    InitModule_StimBase();
    InitVersion_StimBase();
  }
  // Creates an empty file in the test's folder; its presence alone is the signal. A failed
  // ASSERT_NE leaves only this helper, not the calling test.
  void Touch(const std::string& name) {
    FILE* f = std::fopen(dir.file(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  qm::test::TempDir dir;
  char savedDirectory[256] = {};
  char savedLongName[sizeof LongName_MacEnv];
  char savedVersion[sizeof Version_MacEnv];
  char savedCommandLine[sizeof CommandLine_MacEnv];
};

TEST_F(StimBaseTest, TheBoardOnlyProgramStartsWithItsDefaults) {
  State_StimBase.AcquiringSeries = true;  // whatever ran before is gone
  Start();
  const StateRecord& s = State_StimBase;
  EXPECT_EQ(s.MaxSamplePoints, 500000);
  EXPECT_EQ(s.MaxStimPoints, 2000000);
  EXPECT_EQ(s.StimBufferCount, 5);
  EXPECT_EQ(s.ScratchSize, 0);
  EXPECT_EQ(s.ScratchVector, nullptr);
  EXPECT_EQ(s.CurrTree, nullptr);
  EXPECT_FALSE(s.AcquiringSeries);
  EXPECT_EQ(s.DisplayStartTime, 0.0);
  EXPECT_EQ(s.DisplayEndTime, 1.0);
  EXPECT_EQ(s.DisplayPages, 1.0);
  EXPECT_EQ(s.MaxInVolts, 10.24);
  EXPECT_EQ(s.MaxOutVolts, 10.24);
  EXPECT_EQ(s.AmplifierKind, 4);
  EXPECT_EQ(s.MaxAdcIndex, 15);
  EXPECT_EQ(s.MaxDigitalBit, 15);
  EXPECT_EQ(s.RepaintCount, 1);
  EXPECT_TRUE(s.HardwareAccess);
  EXPECT_TRUE(s.ShowAlerts);
  EXPECT_TRUE(s.DisplayFlags[3]);
  EXPECT_FALSE(s.GLPMode || s.RemoteFlag || s.StoreData || s.AllowSlowAq || s.SkipHardwareInit);
  // Slot 2 of the times starts at midnight, not at zero.
  EXPECT_EQ(s.Times[2], Midnight_RealTime());
  for (const DisplayTraceSlot& slot : s.DisplayTraces) {
    EXPECT_EQ(slot.DataOffset, -1);
    EXPECT_EQ(slot.Trace, nullptr);
    EXPECT_FALSE(slot.Drawn);
  }
  EXPECT_FALSE(s.NoAcquisition || s.AnalysisTree);
  EXPECT_EQ(Version_StimBase, 949);
  EXPECT_STREQ(ProgramName_StimBase, "Quellmar");
  EXPECT_STREQ(TextVersion_StimBase, "v1.2");
  EXPECT_STREQ(SettingsFile_StimBase, "Quellmar.set");
  // rfind with position 0 can match only at the very start, so this tests for a prefix and leaves
  // open what follows the folder.
  EXPECT_EQ(std::string(ApplHomePath_StimBase).rfind(dir.path(), 0), 0u);
}

TEST_F(StimBaseTest, TheVersionTextIsWhatFollowsTheBlankBeforeTheV) {
  const struct {
    const char* version;
    const char* text;
  } cases[] = {
      {"Quellmar v1.2", "v1.2"},
      {"Quellmar v0.1.0, 12-Dec-2026", "v0.1.0, 12-Dec-2026"},
      {"Quellmar 1.2", ""},
      {" v1.2", ""},  // a " v" at the very start names no program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The last argument is the index of the last character, not the length: 12 for the 13
    // characters of "Quellmar v1.2".
    Assign_Strings(Version_MacEnv, c.version, int(std::strlen(c.version)) - 1);
    // Old text shows that a version without a match empties the variable instead of leaving it
    // alone.
    Assign_Strings(TextVersion_StimBase, "stale");
    Start();
    EXPECT_STREQ(TextVersion_StimBase, c.text);
  }
}

// Kinds 3 and 5 get amplifier 4, the others listed get 0. Kind 1 sets both flags, kind 5 only
// NoAcquisition.
TEST_F(StimBaseTest, TheProgramKindSetsAmplifierAndAcquisitionFlags) {
  const struct {
    ProgramKind kind;
    uint8_t amplifier;
    bool noAcquisition, analysisTree;
  } cases[] = {
      {0, 0, false, false}, {1, 0, true, true}, {2, 0, false, false},
      {3, 4, false, false}, {5, 4, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // Must be set before Start, which derives the amplifier and the flags from it.
    ProgramKind_StimBase = c.kind;
    Start();
    EXPECT_EQ(State_StimBase.AmplifierKind, c.amplifier);
    EXPECT_EQ(State_StimBase.NoAcquisition, c.noAcquisition);
    EXPECT_EQ(State_StimBase.AnalysisTree, c.analysisTree);
  }
}

TEST_F(StimBaseTest, TellTaleFilesSwitchBehaviourOutsideGLPMode) {
  // The files have to exist before Start, because that is when the folder is searched.
  Touch("AllowSlowAq.On");
  Touch("ForceITC.Off");
  Start();
  EXPECT_TRUE(State_StimBase.AllowSlowAq);
  EXPECT_TRUE(State_StimBase.SkipHardwareInit);
  // No file was made for these two, so they stay off.
  EXPECT_FALSE(State_StimBase.AllowTestDac);
  EXPECT_FALSE(State_StimBase.TestDacMode);

  // Outside GLP mode the folder decides, even for the potentiostat, which allows slow
  // acquisition by itself.
  std::remove(dir.file("AllowSlowAq.On").c_str());
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  Start();
  EXPECT_FALSE(State_StimBase.AllowSlowAq);
}

TEST_F(StimBaseTest, TheCommandLineNamesTheSettingsFile) {
  const std::string exe = dir.file("bin/quellmar.exe");
  // Only the folder is created. Neither the program nor a settings file exists in it, so the
  // expected path is built from the arguments alone.
  std::filesystem::create_directory(dir.file("bin"));
  qm::test::SetArguments({dir.file("exp.dat"), exe});
  Start();
  EXPECT_TRUE(State_StimBase.SkipHardwareInit);
  // The folder comes from the ".exe" argument but the file name from the program's name, hence the
  // capital Q.
  EXPECT_EQ(std::string(SettingsFile_StimBase), dir.file("bin/Quellmar.set"));

  // A settings file given by name wins and becomes the default directory's folder.
  SetDirectory_IOFiles(dir.path().c_str(), int(dir.path().size()));
  // The upper-case extension shows that case does not matter in recognising a settings file.
  const std::string set = dir.file("bin/lab.SET");
  qm::test::SetArguments({set, dir.file("exp.dat"), exe});
  Start();
  EXPECT_EQ(std::string(SettingsFile_StimBase), set);
  char now[256];
  GetDirectory_IOFiles(now, 255);
  EXPECT_EQ(std::string(now).rfind(dir.file("bin"), 0), 0u) << now;

  // Without a data file the hardware is used and the ".exe" folder is not consulted.
  SetDirectory_IOFiles(dir.path().c_str(), int(dir.path().size()));
  qm::test::SetArguments({exe});
  Start();
  EXPECT_FALSE(State_StimBase.SkipHardwareInit);
  EXPECT_STREQ(SettingsFile_StimBase, "Quellmar.set");
}

}  // namespace
