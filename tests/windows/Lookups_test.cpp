// Lookup tables: reading table files (factor line, comments, line ends, errors, the entry
// limit), finding a file in the common "LookupTables" folder, the built-in tables, clamping and
// stepping, and the choice and loading of every configured table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Alert.h"
#include "Beep.h"
#include "DialogTestRig.h"
#include "Lookups.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "TempDir.h"

namespace {

namespace qp = qm::platform;

class LookupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    savedIO_ = IO_Digitizer;
    savedKind_ = ProgramKind_StimBase;
    Settings_Setup = SettingsRecord{};
    IO_Digitizer = IODigitizer{};
    qm::console_record::Clear();
    qm::ResetAlertScript();
  }
  void TearDown() override {
    Settings_Setup = saved_;
    IO_Digitizer = savedIO_;
    ProgramKind_StimBase = savedKind_;
    AmplOnly_StimBase = false;
  }

  // Writes a table file and loads it; path is the file's path unless given.
  bool Load(const std::string& text, LookupTable& t, bool isGain = false,
            const std::string& name = "table.txt") {
    qm::test::WriteFileBytes(rig.dir.file(name), text);
    Assign_Strings(path, rig.dir.file(name).c_str(), int(rig.dir.file(name).size()) - 1);
    return LoadTable_Lookups(path, t, isGain);
  }
  static std::vector<std::string> Alerts() { return qm::AlertsShown(); }
  static std::string Console() { return qm::console_record::Text(); }

  qm::test::DialogTestRig rig;
  char path[256] = {};
  SettingsRecord saved_;
  IODigitizer savedIO_;
  ProgramKind savedKind_ = 0;
};

TEST_F(LookupsTest, TheFactorLineCountsOnlyAsTheFirstLine) {
  LookupTable t{};
  EXPECT_TRUE(Load("factor = 1e6\n5 1\n0 2\n", t));
  EXPECT_DOUBLE_EQ(t.Factor, 1.0e6);
  EXPECT_EQ(t.Last, 0);
  EXPECT_DOUBLE_EQ(t.Entries[0].Value, 1.0e6);
  EXPECT_TRUE(t.Loaded);

  EXPECT_FALSE(Load("5 1\nfactor = 1e6\n0 2\n", t));
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().front(), "Loading table: conversion error in line 2");
  EXPECT_FALSE(t.Loaded);

  // The keyword and a number without '=': the alert, the lines are still read, the load fails.
  qm::ResetAlertScript();
  EXPECT_FALSE(Load("FACTOR 3\n5 1\n0 2\n", t));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Loading table: error while converting \"FACTOR\"!"});
  EXPECT_EQ(t.Last, 0);
  EXPECT_DOUBLE_EQ(t.Entries[1].Value, 2.0);
}

TEST_F(LookupsTest, BlankCommentAndEmptyLines) {
  LookupTable t{};
  // Blank and comment lines are skipped but counted; an empty line ends the table.
  EXPECT_TRUE(Load("; telegraph\n5 1 ; high\n   \n0 2\n\n-5 3\n", t));
  EXPECT_EQ(t.Last, 0);
  // A CR LF file: the LF after each CR is a blank, so a CR LF pair alone does not end it.
  EXPECT_TRUE(Load("5 1\r\n\r\n0 2\r\n-5 3\r\n", t));
  EXPECT_EQ(t.Last, 1);
  EXPECT_DOUBLE_EQ(t.Entries[2].Voltage, -5);
  // A tab is no blank: a conversion error, the line number counts the comment lines.
  qm::ResetAlertScript();
  const int32_t beeps = qp::BeepCount();
  EXPECT_FALSE(Load(";a\n;b\n5\t1\n0 2\n", t));
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().front(), "Loading table: conversion error in line 3");
  EXPECT_GE(qp::BeepCount(), beeps + 1);
  // The last line without its end still counts.
  EXPECT_TRUE(Load("5 1\n0 2", t));
  EXPECT_EQ(t.Last, 0);
}

TEST_F(LookupsTest, SixtyEntriesAtMostAndTwoAtLeast) {
  std::string text;
  for (int i = 0; i < 61; ++i) text += std::to_string(100 - i) + " " + std::to_string(i) + "\n";
  LookupTable t{};
  EXPECT_TRUE(Load(text, t));
  EXPECT_EQ(t.Last, 58);  // 60 entries kept
  EXPECT_DOUBLE_EQ(t.Entries[59].Value, 59);
  EXPECT_EQ(Alerts(), std::vector<std::string>{
                          "Loading stopped: there are too many entries for the lookup table "
                          "(max. is 59) !"});
  qm::ResetAlertScript();
  EXPECT_FALSE(Load("5 1\n", t));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"At least 2 ranges needed!"});
  EXPECT_FALSE(t.Loaded);
}

TEST_F(LookupsTest, ValuesOfATableAndOfAGainTable) {
  LookupTable t{};
  ASSERT_TRUE(Load("5 10\n0 20\n-5 30\n", t));
  struct Case { double x, value; } cases[] = {{6, 10}, {5, 20}, {-3, 30}, {-100, 30}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TableValue_Lookups(c.x, t, -1), c.value) << c.x;
  t.Loaded = false;
  EXPECT_DOUBLE_EQ(TableValue_Lookups(6, t, -1), -1);
  // A gain given in mV/pA is stored as A/V with the default factor.
  ASSERT_TRUE(Load("2.3 1\n-10 2\n", t, true));
  EXPECT_DOUBLE_EQ(t.Factor, 1.0e9);
  EXPECT_DOUBLE_EQ(t.Entries[0].Value, 1.0e-9);
}

TEST_F(LookupsTest, ClampingAndStepping) {
  LookupTable t{};
  ASSERT_TRUE(Load("5 -1\n0 -2\n-5 -3\n", t));
  EXPECT_DOUBLE_EQ(CheckBounds_Lookups(4, t), 0);  // the largest starts from 0
  EXPECT_DOUBLE_EQ(CheckBounds_Lookups(-9, t), -3);
  ASSERT_TRUE(Load("5 1\n0 10\n-5 100\n", t));
  EXPECT_DOUBLE_EQ(CheckBounds_Lookups(0.5, t), 1);
  EXPECT_DOUBLE_EQ(CheckBounds_Lookups(500, t), 100);
  EXPECT_DOUBLE_EQ(CheckBounds_Lookups(50, t), 50);
  EXPECT_DOUBLE_EQ(NextEntry_Lookups(5, t, true), 10);
  EXPECT_DOUBLE_EQ(NextEntry_Lookups(50, t, false), 10);
  EXPECT_DOUBLE_EQ(NextEntry_Lookups(1000, t, true), 100);
  EXPECT_DOUBLE_EQ(NextEntry_Lookups(0.5, t, false), 1);
  // A table of fewer than two entries gives x back.
  LookupTable empty{};
  empty.Last = -1;
  EXPECT_DOUBLE_EQ(CheckBounds_Lookups(7, empty), 7);
  EXPECT_DOUBLE_EQ(NextEntry_Lookups(7, empty, false), 7);
}

TEST_F(LookupsTest, AFileMissingFromItsFolderIsFoundInTheCommonFolder) {
  const std::string common = rig.dir.path() + "/";
  Assign_Strings(Settings_Setup.CommonPath, common.c_str(), int(common.size()) - 1);
  ASSERT_EQ(std::system(("mkdir -p '" + common + "LookupTables'").c_str()), 0);
  qm::test::WriteFileBytes(common + "LookupTables/gain.tab", "5 1\n0 2\n");
  Assign_Strings(path, "/nowhere/at/all/gain.tab");
  LookupTable t{};
  EXPECT_TRUE(LoadTable_Lookups(path, t, true));
  EXPECT_STREQ(path, "gain.tab");
  // Missing in both places: the file alert, the table not loaded.
  Assign_Strings(path, "/nowhere/other.tab");
  EXPECT_FALSE(LoadTable_Lookups(path, t, true));
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back().rfind("Error loading Lookup Table", 0), 0u) << Alerts().back();
  EXPECT_STREQ(path, "/nowhere/other.tab");
}

TEST_F(LookupsTest, DefaultTablesByProgramKindAndAmplifier) {
  // Patch clamp with an Axon 200B and no table files: built-in entries, not loaded, two lines.
  ProgramKind_StimBase = PatchClampKind_StimBase;
  Settings_Setup.ActiveAmpl = 8;
  Settings_Setup.CurrentIn = 0;
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) p.Source = 16;
  LoadAllTables_Lookups(true);
  EXPECT_STREQ(Settings_Setup.IGain.LookupTable, "IGainTable_Axon200B");
  EXPECT_EQ(Settings_Setup.IGain.Source, 3);
  EXPECT_EQ(Settings_Setup.Bandwidth.Source, 4);
  EXPECT_EQ(IO_Digitizer.CurrentGainTable.Last, 11);
  EXPECT_FALSE(IO_Digitizer.CurrentGainTable.Loaded);
  EXPECT_DOUBLE_EQ(IO_Digitizer.AdcTables[4].Entries[0].Value, 50000);
  EXPECT_FALSE(IO_Digitizer.AdcTables[4].Loaded);
  const std::string console = Console();
  EXPECT_NE(console.find("table NOT loaded: \"IGainTable_Axon200B\".  "), std::string::npos)
      << console;
  EXPECT_NE(console.find("table NOT loaded: \"BandwidthTable_Axon200B\".  "), std::string::npos);

  // Program kind 3 changes no parameter.
  Settings_Setup.IGain = ParamDescriptor{};
  Settings_Setup.IGain.Source = 9;
  ProgramKind_StimBase = BoardOnlyKind_StimBase;
  LoadAllTables_Lookups(true);
  EXPECT_EQ(Settings_Setup.IGain.Source, 9);
  // The potentiostat with a generic amplifier: the Ilvo table by hand.
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  Settings_Setup.ActiveAmpl = 7;
  LoadAllTables_Lookups(true);
  EXPECT_EQ(Settings_Setup.IGain.Source, 16);
  EXPECT_DOUBLE_EQ(IO_Digitizer.CurrentGainTable.Factor, 1.0e6);
  EXPECT_EQ(IO_Digitizer.CurrentGainTable.Last, 11);
}

TEST_F(LookupsTest, ParameterTablesGoToTheirChannelsButNeverToTheCurrentInput) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) p.Source = 16;
  for (ParamDescriptor* p : {&Settings_Setup.PipettePressure, &Settings_Setup.Temperature,
                             &Settings_Setup.RSeries, &Settings_Setup.Bandwidth})
    p->Source = 17;
  const std::string a = rig.dir.file("a.tab"), b = rig.dir.file("b.tab");
  qm::test::WriteFileBytes(a, "5 1\n0 2\n");
  qm::test::WriteFileBytes(b, "5 3\n0 4\n");
  Settings_Setup.PipettePressure.Source = 5;
  Assign_Strings(Settings_Setup.PipettePressure.LookupTable, a.c_str(), int(a.size()) - 1);
  Settings_Setup.Temperature.Source = 5;
  Assign_Strings(Settings_Setup.Temperature.LookupTable, b.c_str(), int(b.size()) - 1);
  Settings_Setup.RSeries.Source = 2;
  Assign_Strings(Settings_Setup.RSeries.LookupTable, a.c_str(), int(a.size()) - 1);
  Settings_Setup.CurrentIn = 2;
  LoadAllTables_Lookups(false);
  EXPECT_STREQ(Settings_Setup.AdcTheo[5].LookupTable, b.c_str());  // the later one wins
  EXPECT_TRUE(IO_Digitizer.AdcTables[5].Loaded);
  EXPECT_DOUBLE_EQ(IO_Digitizer.AdcTables[5].Entries[0].Value, 3);
  EXPECT_STREQ(Settings_Setup.AdcTheo[2].LookupTable, "");
  EXPECT_FALSE(IO_Digitizer.AdcTables[2].Loaded);
  EXPECT_NE(Console().find("table loaded: \""), std::string::npos);
}

}  // namespace
