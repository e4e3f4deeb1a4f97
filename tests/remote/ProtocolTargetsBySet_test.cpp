// A partner's protocol run meets an event that names a method, window, item, channel or
// solution that is not there: the run stops at that event with the cause, as at a Command naming
// a missing item, the partner who started it is told, and the events after it do not run. The
// same events naming what is there run on. Each event is read from its line in the protocol
// file's form.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Alert.h"
#include "BatchPoolRig.h"
#include "DialogTestRig.h"
#include "IOControls.h"
#include "MacrosTools.h"
#include "OneMethodPool.h"
#include "OnlineDialog.h"
#include "ProtDecode.h"
#include "ProtEncode.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "SolChanger.h"
#include "SolutionRig.h"
#include "SolutionTreeLink.h"
#include "StimBase.h"
#include "TermIO.h"
#include "WindowSwitch.h"

namespace {

int switched = 0;
void SwitchedToControl() { ++switched; }

class ProtocolTargetsTest : public qm::test::BatchPoolRig {
 protected:
  void SetUp() override {
    BatchPoolRig::SetUp();
    rig_.emplace();
    SettingsRecord& s = Settings_Setup;
    s.DialogFont = 0;
    s.DialogFontSize = 10;
    // The I/O control window with its solution rows only: its items are what WriteValue reads.
    qm::test::ShowOnlySolutionLists();
    s.ExtSols[0] = 1;
    InitModule_IOControls();
    ASSERT_TRUE(Initialize_IOControls());
    InitModule_MacrosTools();
    // The window switcher with two windows.
    InitModule_WindowSwitch();
    SetSwitchProc_WindowSwitch(0, "Control Window", nullptr, SwitchedToControl);
    SetSwitchProc_WindowSwitch(1, "I/O Control", &Dialog_IOControls, ToTarget_WindowSwitch);
    switched = 0;
    // An analysis pool of one method, "IV".
    InitModules_OnlineDialog();
    analysis_.emplace("ProtTargets.OR", "IV");
    ASSERT_NE(analysis_->pool, nullptr);
    // The solution base on, holding solutions 1 and 2.
    InitAllModules_SolFile();
    Assign_Strings(s.SolBaseFile, "base.sol");
    static const char kHeap[] = "SolBaseBuf.OR";
    ASSERT_TRUE(qm::SolutionTrees.define(SolBaseTree_SolutionDialog, kHeap, int(sizeof kHeap) - 1));
    SolBaseRoot_SolutionDialog =
        static_cast<SolutionRoot*>(Create_Tree(SolBaseTree_SolutionDialog, nullptr));
    for (int32_t index : {1, 2}) {
      auto* solution =
          static_cast<SolutionRecord*>(Create_Tree(SolBaseTree_SolutionDialog, SolBaseRoot_SolutionDialog));
      solution->Index = index;
    }
    // The solution changer's window, at its nine positions.
    InitModule_SolChanger();
    ASSERT_TRUE(Initialize_SolChanger());
    static double now = 1000.0;
    qm::RunServices.now = [] { return now += 0.05; };
    ASSERT_TRUE(peer_.Start(batch_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    Shutdown_SolChanger();
    InitModule_SolChanger();
    Shutdown_SolFile();
    InitAllModules_SolFile();
    qm::ResetSolutionTreeLink();
    if (analysis_) analysis_->Release();
    InitModule_WindowSwitch();
    Shutdown_IOControls();
    InitModule_IOControls();
    qm::ResetRunnerServices();
    BatchPoolRig::TearDown();
    rig_.reset();
  }
  // A protocol of the event read from its file line, then a sweep label that shows whether the
  // run went on past it; run to its end. The partner's replies: to the start, then of the stop.
  std::vector<std::string> Run(const std::string& name, const std::string& line) {
    EXPECT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, std::string_view(name));
    int16_t level = 0;
    for (const std::string& text : {line, std::string("SweepLabel (0s): \"after\"")}) {
      auto* e = static_cast<ProtocolEventRecord*>(
          Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
      char buffer[256] = "";
      Assign_Strings(buffer, text.c_str(), int(text.size()) - 1);
      EXPECT_TRUE(EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, e, 0, 1, 0,
                                         false, level, buffer, 255))
          << text;
    }
    GetMaxEvents_ProtProcs();
    Assign_Strings(State_StimBase.NextSweepLabel, "before");
    std::vector<std::string> replies = {peer_.One("ExecuteProtocol " + name)};
    for (int i = 0; i < 100 && State_StimBase.ExecutingProtocol; ++i) NextProtocol_ProtRun();
    EXPECT_FALSE(State_StimBase.ExecutingProtocol);
    const std::vector<std::string> later = peer_.Ask({"Query"});
    for (size_t k = 1; k < later.size(); ++k) replies.push_back(later[k]);
    return replies;
  }
  static std::string Label() { return State_StimBase.NextSweepLabel; }

  std::optional<qm::test::DialogTestRig> rig_;
  std::optional<qm::test::OneMethodPool> analysis_;
};

TEST_F(ProtocolTargetsTest, AnEventNamingWhatIsNotThereStopsTheRunWithTheCause) {
  struct Case {
    const char* what;
    std::string missing, present;  // the event's line naming what is not there, and what is
    std::string cause;
  };
  const Case cases[] = {
      {"an analysis method", "Analysis (0s): \"No such method\"", "Analysis (0s): \"iv\"",
       "Analysis method not found: \"No such method\""},
      {"a window", "Switch (0s): \"NoSuchWindow\"", "Switch (0s): \"control window\"",
       "Window not found: \"NoSuchWindow\""},
      {"an item", "WriteValue (0s): Batch, NoNote, LF, \"Sol =\", \"I Nothing\"",
       "WriteValue (0s): Batch, NoNote, LF, \"Sol =\", \"I ExtSol\"",
       "WriteValue: the window \"I\" has no item \"Nothing\"; "},
      {"an item's window", "WriteValue (0s): Batch, NoNote, LF, \"Sol =\", \"Ampl.Rs\"",
       "WriteValue (0s): Batch, NoNote, LF, \"Sol =\", \"I ExtSol\"",
       "WriteValue: "},
      {"a DA channel", "SetDAC (0s): DA-9 =  1.0000V", "SetDAC (0s): DA-3 =  1.0000V",
       "SetDAC: DA-9 not found: the interface has DA-0 to DA-3"},
      {"a solution", "Solutions (0s): Ext=7, Ampl=1", "Solutions (0s): Ext=2, Ampl=1",
       "Solution 7 (external) is not in the Solution Base \"base.sol\""},
      {"a changer position", "SolChanger (0s): Solution=12", "SolChanger (0s): Solution=4",
       "Solution Changer position not found: 12 (it has 1 to 8, and off)"},
      {"a digital output", "SetOneDig (0s): Dig-16 high", "SetOneDig (0s): Dig-3 high",
       "SetOneDig: Dig-16 not found: the interface has Dig-0 to Dig-15"},
      {"a trace for a trace buffer", "TraceBuffer (0s): Trace-5 add to Buffer-1",
       "TraceBuffer (0s): Buffer-1, clear",
       "Illegal/empty source trace/buffer in Trace Buffer event!"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "MISSING" + std::to_string(++n);
    Settings_Setup.ExtSols[0] = 1;
    qm::ConsoleAlertLines().clear();
    const std::vector<std::string> replies = Run(name, c.missing);
    EXPECT_EQ(replies.size(), 2u) << testing::PrintToString(replies);
    EXPECT_EQ(replies[0], "Reply_ExecuteProtocol  Done");
    // The cause as the user was told it (it may go on naming what there is).
    const std::string stop = "Reply_ExecuteProtocol  failed: event 1 of \"" + name + "\": " + c.cause;
    if (replies.size() == 2) EXPECT_EQ(replies[1].substr(0, stop.size()), stop);
    EXPECT_EQ(Label(), "before") << "the run went on past the event";
    bool told = false;
    for (const std::string& line : qm::ConsoleAlertLines())
      told = told || line.find(c.cause) != std::string::npos;
    EXPECT_TRUE(told) << testing::PrintToString(qm::ConsoleAlertLines());
    EXPECT_EQ(Settings_Setup.ExtSols[0], 1) << "a refused event sets nothing";

    const std::string fine = "PRESENT" + std::to_string(n);
    qm::ConsoleAlertLines().clear();
    const std::vector<std::string> ran = Run(fine, c.present);
    ASSERT_GE(ran.size(), 1u);
    EXPECT_EQ(ran[0], "Reply_ExecuteProtocol  Done");
    for (const std::string& r : ran) EXPECT_EQ(r.find("failed"), std::string::npos) << r;
    for (const std::string& line : qm::ConsoleAlertLines()) ADD_FAILURE() << line;
    EXPECT_EQ(Label(), "after");
  }
  EXPECT_EQ(switched, 1);
}

// A Switch naming no window is kept as the protocol file says it, not made another window.
TEST_F(ProtocolTargetsTest, ASwitchNamingNoWindowIsWrittenAsItWasRead) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  const std::pair<std::string, std::string> cases[] = {
      {"Switch (0s): \"NoSuchWindow\"", ": \"NoSuchWindow\""},
      {"Switch (0s): \"i/o control\"", ": \"I/O Control\""}};
  for (const auto& [text, params] : cases) {
    auto* e = static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
    char line[256] = "";
    Assign_Strings(line, std::string_view(text));
    int16_t level = 0;
    ASSERT_TRUE(EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, e, 0, 1, 0, false,
                                       level, line, 255));
    char written[256] = "";
    ASSERT_TRUE(DecodeEvent_ProtDecode(e, 1, 0, written, 255, true));
    const std::string w = written;
    ASSERT_GE(w.size(), params.size());
    EXPECT_EQ(w.substr(w.size() - params.size()), params) << w;
  }
}

}  // namespace
