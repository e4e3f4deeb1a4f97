// The I/O control window as a partner drives it through the batch channel: a DA value at the top
// of its range, as Get answers it or as a macro line records it, and played by a protocol's
// Command event, is the top; a value beyond it by more than the field shows is refused. A
// Command naming an item the window lacks stops the run with the cause. The solution list set
// by the text Get answers keeps that solution; a text the list lacks is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Amplifier.h"
#include "BatchPeer.h"
#include "BatchPoolRig.h"
#include "DialogTestRig.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOControls.h"
#include "MacroItem.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ProtRun.h"
#include "ProtocolEvents.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "SolutionPartnerRig.h"
#include "StimBase.h"
#include "TSComm.h"
#include "TermIO.h"
#include "ZorvAmpInit.h"

namespace {

namespace qp = qm::platform;
namespace K = qm::ProtKind;

constexpr int32_t kDac0 = 13;
constexpr double kTop = 32767.0 / 3200.0;  // the DA range's top on the ITC-18: 10.2396875 V

// The window on the simulated ITC-18 with its four DA channels shown, a partner on the batch
// channel, and the protocol pool for the runs it starts.
class DAOutputsBySetTest : public qm::test::BatchPoolRig {
 protected:
  void SetUp() override {
    BatchPoolRig::SetUp();
    savedDigitizer_ = IO_Digitizer;
    rig_.emplace();
    qp::ResetSimItcDevices();
    clock_.SetAutoStep(20000);
    qp::SetSimItcClock(&clock_);
    qm::SetAmplifierWait([](double) {});
    InitAdcAndDac_SetupProcs(false);
    SettingsRecord& s = Settings_Setup;
    s.ADBoard = ITC18_ITCBase;
    s.ADBoardNo = 0;
    SetInitSettings_Amplifier();
    ASSERT_TRUE(InitializeHardware_Amplifier(true, false));
    EnableITC_Amplifier = true;
    s.ShowDigIn = s.ShowDigOut = false;
    s.ShowDacs = true;
    s.ShowAdcs = 0;
    s.ShownValues = 0;
    s.SerialOn = 0;
    s.ShowSol = 0;
    s.IOParamShow = true;
    s.DialogFont = 0;
    s.DialogFontSize = 10;
    InitModule_IOControls();
    ASSERT_TRUE(Initialize_IOControls());
    InitModule_MacrosTools();  // the player of Set lines and of the Command event's line
    ASSERT_TRUE(peer_.Start(batch_.path()));
    static double now = 1000.0;
    qm::RunServices.now = [] { return now += 0.05; };
  }
  void TearDown() override {
    peer_.Stop();
    Shutdown_IOControls();
    InitModule_IOControls();
    Shutdown_ITC();
    qp::ResetSimItcDevices();
    qp::SetSimItcClock(nullptr);
    qm::SetAmplifierWait(nullptr);
    IO_Digitizer = savedDigitizer_;
    BatchPoolRig::TearDown();
    rig_.reset();
  }
  static DialogItem* Dac0() { return Dialog_IOControls.Items[kDac0]; }
  static double BoardVolts() {
    return qp::FindSimItcBoard(qp::SimItcKind::Itc18, 0)->DacValue(0) / DacUnitsPerVolt_ITCBase[0];
  }
  // A protocol of one Command event playing the line, run to its end.
  void RunCommand(const std::string& name, const std::string& line, const std::string& reply) {
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, std::string_view(name));
    qm::test::AddProtocolEvent(K::Command, 0, [&](ProtocolEventRecord& e) {
      Assign_Strings(e.Params.Text.Text, std::string_view(line));
    });
    EXPECT_EQ(peer_.One("ExecuteProtocol " + name), reply);
    for (int i = 0; i < 100 && State_StimBase.ExecutingProtocol; ++i) NextProtocol_ProtRun();
    EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  }

  std::optional<qm::test::DialogTestRig> rig_;
  qp::ManualSimClock clock_;
  IODigitizer savedDigitizer_;
};

TEST_F(DAOutputsBySetTest, ADAValueShownOrRecordedAtTheTopOfItsRangePlaysAsTheTop) {
  ASSERT_EQ(Dac0()->Maximum, kTop);
  EXPECT_EQ(peer_.One("Set I Dac0 10.2396875"), "");
  EXPECT_EQ(peer_.One("Get I Dac0"), "Reply_Get Dac0  10.240 V");
  // What Get answered, written back, with and without its unit; and the bottom as shown.
  for (const char* line : {"Set I Dac0 10.240", "Set I Dac0 10.240 V", "Set I Dac0 10.2404"}) {
    EXPECT_EQ(peer_.One("Set I Dac0 1"), "");
    EXPECT_EQ(peer_.One(line), "") << line;
    EXPECT_EQ(Dac0()->OwnStore.LReal, kTop) << line;
    EXPECT_NEAR(BoardVolts(), kTop, 1e-9) << line;
    EXPECT_EQ(peer_.One("Get I Dac0"), "Reply_Get Dac0  10.240 V") << line;
  }
  EXPECT_EQ(peer_.One("Set I Dac0 -10.2404"), "");
  EXPECT_EQ(Dac0()->OwnStore.LReal, -10.24);
  // The line a macro records at the top, played by a protocol's Command event.
  MacroItem top{};
  EXPECT_EQ(peer_.One("Set I Dac0 10.2396875"), "");
  StoreItemValue_ModDialog(&Dialog_IOControls, kDac0, top, false);
  char line[256] = "";
  ASSERT_TRUE(MacroItemToText_MacrosTools(top, line, 255));
  EXPECT_EQ(std::string(line).substr(std::string(line).size() - 7), "10.240V") << line;
  EXPECT_EQ(peer_.One("Set I Dac0 0"), "");
  RunCommand("DAMAX", line, "Reply_ExecuteProtocol  Done");
  EXPECT_EQ(peer_.Ask({"Query", "Get I Dac0"}),
            (std::vector<std::string>{"Query_Idle", "Reply_Get Dac0  10.240 V"}));
  EXPECT_NEAR(BoardVolts(), kTop, 1e-9);
  // Beyond the top by more than the field shows: refused with the range, nothing set.
  EXPECT_EQ(peer_.One("Set I Dac0 2"), "");
  EXPECT_EQ(peer_.One("Set I Dac0 10.25"),
            "Reply_Set failed: the item \"Dac0\" of the window \"I\" takes -10.240 V to 10.240 V, "
            "not 10.250 V: nothing set");
  EXPECT_EQ(Dac0()->OwnStore.LReal, 2);
  EXPECT_NEAR(BoardVolts(), 2, 1e-3);
}

// A value that is no number (a word, NaN or infinity, nothing, a number with more behind it) is
// refused with the text and the item, and the DA output stays where it was; a number written
// back in quotes as Get answers it, with its unit, is that number.
TEST_F(DAOutputsBySetTest, AValueThatIsNoNumberIsRefusedAndAQuotedNumberIsTaken) {
  EXPECT_EQ(peer_.One("Set I Dac0 0.3"), "");
  const std::string item = "Reply_Set failed: the item \"Dac0\" of the window \"I\" takes a number, ";
  for (const char* word : {"abc", "nan", "NaN", "inf", "-inf", "0x10", "--1", "+", "0.1abc",
                           "1e-400", "1e5000", "1.2.3", "5 Vx", "0.3 V 2", "\"\"", "\"abc\""}) {
    const std::string w(word);
    const std::string shown = w[0] == '"' ? w : "\"" + w + "\"";
    EXPECT_EQ(peer_.One("Set I Dac0 " + w), item + "not " + shown + ": nothing set") << word;
    EXPECT_EQ(Dac0()->OwnStore.LReal, 0.3) << word;
    EXPECT_NEAR(BoardVolts(), 0.3, 1e-3) << word;
  }
  // The line cut after the item gives no value.
  EXPECT_EQ(peer_.One("Set I Dac0"), item + "and the line gives none: nothing set");
  EXPECT_EQ(Dac0()->OwnStore.LReal, 0.3);
  // Get's answer written back in quotes, and other spellings of a number with its unit.
  const std::string got = peer_.One("Get I Dac0");
  ASSERT_EQ(got, "Reply_Get Dac0   0.300 V");
  EXPECT_EQ(peer_.One("Set I Dac0 \"" + got.substr(std::strlen("Reply_Get Dac0  ")) + "\""), "");
  EXPECT_EQ(Dac0()->OwnStore.LReal, 0.3);
  for (const char* line : {"Set I Dac0 \"5.000 V\"", "Set I Dac0 \"5V\"", "Set I Dac0 5000m",
                           "Set I Dac0 \"5,000 V\"", "Set I Dac0 '5 V '"}) {
    EXPECT_EQ(peer_.One("Set I Dac0 1"), "");
    EXPECT_EQ(peer_.One(line), "") << line;
    EXPECT_EQ(Dac0()->OwnStore.LReal, 5) << line;
    EXPECT_NEAR(BoardVolts(), 5, 1e-3) << line;
  }
  EXPECT_EQ(peer_.One("Get I Dac0"), "Reply_Get Dac0   5.000 V");
}

// A Command event naming an item its window does not have stops the run with the cause, as the
// same line from a partner is refused; what follows it does not run.
TEST_F(DAOutputsBySetTest, ACommandNamingAnItemTheWindowLacksStopsTheRunWithTheCause) {
  const std::string cause = "the window \"I\" has no item \"Dac9x\"; ";
  const std::string set = peer_.One("Set I  Dac9x  3.00");
  EXPECT_EQ(set.rfind("error_syntax: Reply_Set  " + cause, 0), 0u) << set;
  EXPECT_EQ(peer_.One("Set I Dac0 1"), "");
  RunCommand("TYPO", "I  Dac9x  3.00", "Reply_ExecuteProtocol  Done");
  const std::vector<std::string> told = peer_.Ask({"Query"});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].rfind("Reply_ExecuteProtocol  failed: event 1 of \"TYPO\": " + cause, 0), 0u)
      << told[1];
  EXPECT_EQ(Dac0()->OwnStore.LReal, 1);
}

// ---- the solution list --------------------------------------------------------------------------

class SolutionListBySetTest : public qm::test::SolutionPartnerRig {
 protected:
  void SetUp() override {
    SolutionPartnerRig::SetUp();
    std::vector<int32_t> indexes;
    for (int32_t i = 101; i <= 135; ++i) indexes.push_back(i);
    MakeBase(indexes);
    Settings_Setup.ExtSols[0] = 101;
    StartPartner();
  }
};

TEST_F(SolutionListBySetTest, TheListSetByTheTextGetAnswersKeepsThatSolution) {
  EXPECT_EQ(peer_.One("Set I ExtSol 112"), "");
  const std::string answer = peer_.One("Get I ExtSolList");
  ASSERT_EQ(answer, "Reply_Get ExtSolList 112: S112");
  EXPECT_EQ(peer_.One("Set I ExtSol 120"), "");
  EXPECT_EQ(peer_.One("Set I ExtSolList \"112: S112\""), "");
  EXPECT_EQ(peer_.Ask({"Get I ExtSol", "Get I ExtSolList"}),
            (std::vector<std::string>{"Reply_Get ExtSol       112", "Reply_Get ExtSolList 112: S112"}));
  EXPECT_EQ(Settings_Setup.ExtSols[0], 112);
  // A text the list does not have: refused with what it takes, the solution kept.
  EXPECT_EQ(peer_.One("Set I ExtSolList \"bogus\""),
            "Reply_Set failed: the list \"ExtSolList\" of the window \"I\" has no entry \"bogus\"; "
            "it takes \"101: S101\" to \"131: S131\" (or their numbers 0 to 30): nothing chosen");
  EXPECT_EQ(Settings_Setup.ExtSols[0], 112);
  // Also while the window is hidden.
  Hide_ModDialog(&Dialog_IOControls);
  EXPECT_EQ(peer_.One("Set I ExtSol 130"), "");
  EXPECT_EQ(peer_.One("Get I ExtSolList"), "Reply_Get ExtSolList 130: S130");
}

}  // namespace
