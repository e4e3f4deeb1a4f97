// The handlers of the protocol events that act on the rest of the program, without a data
// file: filters, PGF parameters, file refusals, export targets, launches and text conditions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Alert.h"
#include "ProtBase.h"
#include "ProtRunProcs.h"
#include "ProtTestSetup.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "PgfBase.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSCommIO.h"
#include "TermIO.h"

namespace pf = qm::platform;

namespace {

// Each test fills a parameter record, calls one event handler directly and checks its return
// value, the shared program state and the recorded alerts or console lines. The handlers work on
// globals, so this fixture keeps copies of the settings, the acquisition state and the pool root
// and puts them back, letting each test overwrite them freely.
class ProtRunProcsTest : public ::testing::Test {
protected:
  void SetUp() override {
    qm::test::ResetProtocolModules();
    pf::ResetResponder();
    // The copies are taken after the reset, so TearDown returns to the reset state and not to
    // whatever an earlier test left.
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedRoot_ = PgfPoolRoot_PgfBase;
  }
  void TearDown() override {
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    PgfPoolRoot_PgfBase = savedRoot_;
    // Cleared rather than restored, because the text condition test writes its inputs here.
    LastInput_TSCommIO[0] = '\0';
  }
  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
  StimRootRecord* savedRoot_ = nullptr;
};

}  // namespace

TEST_F(ProtRunProcsTest, DigitalFilterEntriesSetTheBandwidthOfTheirSlot) {
  Settings_Setup.ShownTraces = 2;
  // Every slot starts at 1, so a slot the handler should leave alone can be told from one it set.
  for (double& b : Settings_Setup.DigBandwidth) b = 1;
  State_StimBase.DisplayTraces[34].DataOffset = 5;
  State_StimBase.DisplayTraces[35].DataOffset = 5;
  DigFilterParams p{};
  // Entries count from 0 and slots from 1: entry 33 sets slot 34 and entry 34 sets slot 35, while
  // slot 33 must keep its 1.
  p.FilterGiven[33] = p.FilterGiven[34] = 1;
  p.FilterValue[33] = 500;
  p.FilterValue[34] = 700;
  p.FilterGiven[5] = 1;  // beyond the shown traces: left alone
  p.FilterValue[5] = 9;
  EXPECT_TRUE(ExecuteFilter_ProtRunProcs(p));
  EXPECT_EQ(Settings_Setup.DigBandwidth[34], 500);
  EXPECT_EQ(Settings_Setup.DigBandwidth[35], 700);
  EXPECT_EQ(Settings_Setup.DigBandwidth[33], 1);
  EXPECT_EQ(Settings_Setup.DigBandwidth[6], 1);
  // Setting a bandwidth also replaces the trace's data offset of 5 by -1.
  EXPECT_EQ(State_StimBase.DisplayTraces[34].DataOffset, -1);
  EXPECT_EQ(State_StimBase.DisplayTraces[35].DataOffset, -1);
}

TEST_F(ProtRunProcsTest, PgfParametersAreComputedAndNeverLeftInvalid) {
  // The pool root outlives the test body; TearDown puts the old one back.
  static StimRootRecord root;
  // A static keeps its contents when the test is repeated in one process, so it is cleared on each
  // run.
  root = StimRootRecord{};
  PgfPoolRoot_PgfBase = &root;
  Settings_Setup.Value[1] = 4;
  struct Case {
    uint8_t op, source;
    // Source 0 uses the constant, as in 3 + 2 = 5 for operation 1. Source 1 reads Value[1], which
    // is 4, so operation 9 gives 2 / 4 = 0.5. Source 40 and operation 12 leave the start value 3
    // in place.
    double constant, start, expected;
  } cases[] = {{4, 0, 0, 3, 0},  {5, 40, 0, 3, 3}, {5, 1, 0, 3, 4},
               {9, 1, 0, 2, 0.5}, {1, 0, 2, 3, 5},  {12, 0, 2, 3, 3}};
  for (const Case& c : cases) {
    root.Params[2] = c.start;
    ValueParams p{};
    p.ValueTarget = 2;
    p.ValueOp = c.op;
    p.ValueSource = c.source;
    p.Value = c.constant;
    PgfParamEvent_ProtRunProcs(p);
    // The cast prints the operation as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(root.Params[2], c.expected) << int(c.op);
  }
}

TEST_F(ProtRunProcsTest, FileEventsRefuseWhileAcquiring) {
  State_StimBase.AcquiringSeries = true;
  FileParams p{};
  p.CloseFile = 1;
  p.NewGroup = 1;
  p.BreakStore = 1;
  Settings_Setup.BreakStore = false;
  EXPECT_FALSE(FileOpEvent_ProtRunProcs(p, false));
  // Three requests give a single alert: the refused close ends the event, so BreakStore is not
  // changed either.
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "Cannot close files while acquiring... ");
  EXPECT_FALSE(Settings_Setup.BreakStore);

  State_StimBase.AcquiringSeries = false;
  FileParams store{};
  store.Store = 1;
  // Nothing is being acquired now; the second argument alone brings this refusal.
  EXPECT_FALSE(FileOpEvent_ProtRunProcs(store, true));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot create a new file within a Series... ");
}

TEST_F(ProtRunProcsTest, StoringWithoutAFileAsksHowToOpenOne) {
  State_StimBase.CurrTree = nullptr;
  State_StimBase.AcquiringSeries = false;
  Settings_Setup.AutoName = false;
  FileParams p{};
  p.Store = 1;
  // The answer must be queued before the call, since the handler asks its question while it runs.
  qm::ScriptChoiceAnswer(3);  // "Abort"
  EXPECT_FALSE(FileOpEvent_ProtRunProcs(p, false));
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Open Data File:");
  EXPECT_FALSE(State_StimBase.StoreData);
}

TEST_F(ProtRunProcsTest, ExportTargetsThatNameNothingAreRefused) {
  Settings_Setup.ExportTarget = 0;
  TextParams p{};
  Assign_Strings(p.Text2, "   ");
  EXPECT_FALSE(ExportEvent_ProtRunProcs(p));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Export event: error defining target.");
}

TEST_F(ProtRunProcsTest, LaunchReportsAnApplicationThatCannotStart) {
  TextParams p{};
  // An empty application text counts as success, with nothing to launch.
  EXPECT_TRUE(LaunchEvent_ProtRunProcs(p));
  Assign_Strings(p.Text, "/no/such/application");
  EXPECT_FALSE(LaunchEvent_ProtRunProcs(p));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Lauch failed: \"/no/such/application\"");
}

TEST_F(ProtRunProcsTest, TextConditionsTestContainsAndEmptiness) {
  struct Case {
    const char* input;
    const char* text;
    uint8_t op;
    bool result;
  } cases[] = {{"", "", 0, false},          {"go", "", 0, true},   {"go", "", 1, false},
               {"start now", "now", 0, true}, {"start", "now", 0, false},
               {"start", "now", 1, true}};
  for (const Case& c : cases) {
    Assign_Strings(LastInput_TSCommIO, c.input);
    char text[80] = "";
    Assign_Strings(text, c.text);
    EXPECT_EQ(IfBatchEvent_ProtRunProcs(text, 79, c.op), c.result) << c.input << "/" << c.text;
  }
  State_StimBase.CurrTree = nullptr;
  char text[80] = "cell";
  // Without an open data file no series name can match, so "contains" is false and its negation
  // true.
  EXPECT_FALSE(IfSeriesNameEvent_ProtRunProcs(text, 79, 0));
  EXPECT_TRUE(IfSeriesNameEvent_ProtRunProcs(text, 79, 1));
}

TEST_F(ProtRunProcsTest, WriteValueStripsTheConnectionPrefix) {
  Settings_Setup.BatchCommKind = 0;
  WriteValueParams p{};
  Assign_Strings(p.WriteLabel, "&2 Result");
  p.ToNotebook = 1;
  p.LineFeed = 1;
  EXPECT_TRUE(WriteValueEvent_ProtRunProcs(p));
  ASSERT_FALSE(qm::console_record::Lines().empty());
  // The leading "&2 " is taken off and only the label's remaining text reaches the console.
  EXPECT_EQ(qm::console_record::Lines().back(), "Result");
}
