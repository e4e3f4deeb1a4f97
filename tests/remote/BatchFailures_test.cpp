// A batch command whose work is refused or fails answers with its failure word and the cause
// the user reads in the alert, never "Done": method events this program does not run, a
// protocol the control window refuses, files that cannot be opened or stored, a sequence
// that does not pass its check.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BatchPoolRig.h"
#include "ControlDialog.h"
#include "ControlLink.h"
#include "DataSetRig.h"
#include "FifoWatch.h"
#include "FileCalls.h"
#include "ITCBase.h"
#include "LoginLink.h"
#include "MacrosTools.h"
#include "ModMenus.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "PoolChannels.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "TSComm.h"
#include "TSCommIO.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

namespace K = qm::ProtKind;
namespace pf = qm::platform;

class BatchFailuresTest : public qm::test::BatchPoolRig {
 protected:
  void SetUp() override {
    BatchPoolRig::SetUp();
    savedMinSampling_ = MinSamplingTime_ITCBase;
    MinSamplingTime_ITCBase = 5e-6;
    ASSERT_TRUE(GenDefPool_PgfPool());  // one sequence, "Test"
    ASSERT_TRUE(peer_.Start(batch_.path()));
  }
  void TearDown() override {
    BatchPoolRig::TearDown();
    qm::ResetRunnerServices();
    AmplOnly_StimBase = false;
    MinSamplingTime_ITCBase = savedMinSampling_;
  }
  // A set "x" of one sweep of two traces of 100 points, closed again.
  void MakeSet() {
    Use("x");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    ASSERT_NE(AcquireSweep(true, 100, 3), nullptr);
    CloseFiles_FileIO(true);
  }
  // A protocol of a note and an event of the kind.
  static void AddProtocol(const std::string& name, ProtocolEventKind kind) {
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, std::string_view(name));
    qm::test::AddProtocolEvent(K::Annotation);
    qm::test::AddProtocolEvent(kind);
  }

  double savedMinSampling_ = 0;
};

TEST_F(BatchFailuresTest, RefusedOrFailedWorkAnswersItsWordAndTheCause) {
  const std::string methods =
      ": this program runs no electrochemical methods; they need the potentiostat program, "
      "whose Configuration sets their stimulus and monitor channels.";
  AddProtocol("P_CV", K::Cv);
  AddProtocol("P_SWV", K::SqrVoltamm);
  AddProtocol("P_OCP", K::Ocp);
  AddProtocol("P_EIS", K::Eis);
  AddProtocol("P_TEIS", K::ThalesEis);
  AddProtocol("P_THALES", K::Thales);
  MakeSet();  // "x.dat"
  Use("cell");
  struct Case {
    std::string line, reply;
    std::function<void()> before = nullptr;
  };
  const Case cases[] = {
      {"ExecuteProtocol P_CV",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_CV\": Cyclic Voltammetry" + methods},
      {"ExecuteProtocol P_SWV",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_SWV\": Square Wave Voltammetry" + methods},
      {"ExecuteProtocol P_OCP",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_OCP\": Open Circuit Potential" + methods},
      {"ExecuteProtocol P_EIS",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_EIS\": Impedance Spectroscopy" + methods},
      // The Thales workstation's events need its link, which this program does not have on.
      {"ExecuteProtocol P_TEIS",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_TEIS\": Thales Impedance Spectroscopy: "
       "the link to the Thales workstation is off."},
      {"ExecuteProtocol P_THALES",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_THALES\": Thales remote control: the link "
       "to the Thales workstation is off."},
      // The control window refuses in the amplifier-only program.
      {"ExecuteProtocol P_ON", "Reply_ExecuteProtocol  failed: Executing protocols not supported.",
       [] { AmplOnly_StimBase = true; }},
      // An open's refusal names the file with its folder.
      {"OpenFile NEW x.dat", "error_open_failed: \"" + dir.file("x.dat") +
                                 "\": Data file exists already; a new file was not created."},
      {"OpenFile READ none.dat",
       "error_open_failed: File could not be opened: \"none\".: file not found \"" +
           dir.file("none.dat") + "\""},
      // A protocol that a Chain event calls is refused as the protocol itself would be.
      {"ExecuteProtocol P_CHAIN",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_CV\": Cyclic Voltammetry" + methods},
      // A chain to a protocol the pool does not hold is answered as a run of that name, with
      // the event that names it; also behind a chain, and for a chain that names none.
      {"ExecuteProtocol P_CHAINNONE",
       "Reply_ExecuteProtocol  not_found: event 1 of \"P_CHAINNONE\": Protocol not found: "
       "\"P_NOSUCH\""},
      {"ExecuteProtocol P_TOCHAINNONE",
       "Reply_ExecuteProtocol  not_found: event 1 of \"P_CHAINNONE\": Protocol not found: "
       "\"P_NOSUCH\""},
      {"ExecuteProtocol P_CHAINEMPTY",
       "Reply_ExecuteProtocol  not_found: event 2 of \"P_CHAINEMPTY\": Protocol name is empty"},
      // Subroutine calls that nest without end meet the runner's limit whichever protocol the
      // run starts from.
      {"ExecuteProtocol P_SELF",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_SELF\": Too many subroutine calls"},
      {"ExecuteProtocol P_CALLSELF",
       "Reply_ExecuteProtocol  failed: event 2 of \"P_SELF\": Too many subroutine calls"},
      {"OpenProtFile bad.pro",
       "error_open_failed: Protocol: file does not begin with \"PROTOCOL-FILE\".",
       [&] { qm::test::WriteFileBytes(dir.file("bad.pro"), "no protocols here\n"); }},
      // A protocol file that is not there is not made from the pool the program has.
      {"OpenProtFile missing2.pro",
       "error_open_failed: Protocol file not found: \"" + dir.file("missing2.pro") + "\""},
      // A text file named like a data file, also with a sequence pool file of its name beside.
      {"OpenFile READ notes.dat", "error_open_failed: \"" + dir.file("notes.dat") +
                                      "\": File \"notes.dat\" is not a correct data file!",
       [&] {
         qm::test::WriteFileBytes(dir.file("notes.dat"), std::string(1050, 'x'));
         qm::test::WriteFileBytes(dir.file("notes.pgf"), "a pool of that name\n");
       }},
      {"OpenFile MODIFY notes.dat", "error_open_failed: \"" + dir.file("notes.dat") +
                                        "\": File \"notes.dat\" is not a correct data file!"},
      {"SavePgfPool",
       "Reply_SavePgfPool  ioerror: Error: disk full \"" + dir.file("cell.pgf") + "\"",
       [] { pf::FailFileCall(pf::FileCall::Rename, 1, ENOSPC); }},
      // The check's message of several lines comes as one reply line.
      {"NewSequence \"Test\" Day 0 0 1 1 100000,0",
       "Reply_NewSequence  not_valid: Error in sequence \"Day\", channel-1: Too many sample "
       "points: max: 100 ksamples requesting: 2001 Msamples"},
      {"CheckSequence Test",
       "Reply_CheckSequence  error: \"Error in sequence \"Test\", channel-1: Too many sample "
       "points: max: 100 ksamples requesting: 2001 Msamples\"",
       [] {
         void* channel = Get_Tree(Get_Tree(PgfPoolRoot_PgfBase, 1), 1);
         static_cast<StimSegmentRecord*>(Get_Tree(channel, 1))->Duration = 100000;
       }},
  };
  AddProtocol("P_ON", K::Annotation);
  // A call of a protocol of a note, then a chain to the CV protocol (a switched-off chain first).
  AddProtocol("P_CHAIN", K::Chain);
  std::strcpy(static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 2))->Params.Text.Text,
              "P_ON");
  static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 2))->Params.Text.Flag1 = 1;
  for (const bool off : {true, false})
    qm::test::AddProtocolEvent(K::Chain, 0, [off](ProtocolEventRecord& e) {
      std::strcpy(e.Params.Text.Text, "P_CV");
      e.SwitchedOff = off;
    });
  const auto chain = [](const char* target, bool call) {
    qm::test::AddProtocolEvent(K::Chain, 0, [=](ProtocolEventRecord& e) {
      std::strcpy(e.Params.Text.Text, target);
      e.Params.Text.Flag1 = call ? 1 : 0;
    });
  };
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "P_CHAINNONE");
  chain("P_NOSUCH", false);
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "P_TOCHAINNONE");
  chain("P_CHAINNONE", true);
  AddProtocol("P_CHAINEMPTY", K::Chain);
  AddProtocol("P_SELF", K::Chain);
  std::strcpy(static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 2))->Params.Text.Text,
              "P_SELF");
  static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 2))->Params.Text.Flag1 = 1;
  AddProtocol("P_CALLSELF", K::Annotation);
  chain("P_SELF", true);
  const std::string pool = Settings_Setup.ProtocolFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.before) c.before();
    EXPECT_EQ(peer_.One(c.line), c.reply);
    EXPECT_FALSE(State_StimBase.ExecutingProtocol);
    // The user reads the same cause in the notebook or an alert (the file the reply names in
    // front of it aside).
    std::string cause = c.reply.substr(c.reply.find(": ") + 2);
    if (cause.rfind("\"" + dir.path(), 0) == 0) cause = cause.substr(cause.find("\": ") + 3);
    EXPECT_TRUE(AnyLineHas(cause.substr(0, 30))) << cause;
    pf::ResetFileCalls();
    AmplOnly_StimBase = false;
  }
  // Nothing was made or written for the refused files, and the pool keeps its own file name.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing2.pro")));
  EXPECT_EQ(std::string(Settings_Setup.ProtocolFile), pool);
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("notes.dat")), std::string(1050, 'x'));
  EXPECT_FALSE(std::filesystem::exists(dir.file("notes.bak")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("notes.pul")));
}

// Chains that can run are started: a plain chain in a circle (it runs until it is stopped) and a
// subroutine that calls itself only while a condition holds.
TEST_F(BatchFailuresTest, ChainsThatCanRunAreStarted) {
  const auto chain = [](const char* target, bool call, int16_t level) {
    qm::test::AddProtocolEvent(K::Chain, level, [=](ProtocolEventRecord& e) {
      std::strcpy(e.Params.Text.Text, target);
      e.Params.Text.Flag1 = call ? 1 : 0;
    });
  };
  AddProtocol("P_RING", K::Annotation);
  chain("P_RING", false, 0);
  AddProtocol("P_MAYBE", K::If);
  chain("P_MAYBE", true, 1);
  qm::test::AddProtocolEvent(K::EndIf, 1);
  for (const char* name : {"P_RING", "P_MAYBE"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(peer_.One(std::string("ExecuteProtocol ") + name), "Reply_ExecuteProtocol  Done");
    EXPECT_TRUE(State_StimBase.ExecutingProtocol);
    StopProtocol_ProtRun();
  }
}

// A protocol is refused before it starts only for what every run of it comes to: the events up
// to the first IF, jump, loop end or wait for the user, through chains and calls. An event the
// run may or may not come to is met when the run comes to it; a run that stops there tells the
// partner, with the next block, what a run refused at that event would have been answered.
// Each refusal is also where the runner itself stops when the user starts the protocol.
TEST_F(BatchFailuresTest, AProtocolIsRefusedOnlyForWhatItsRunCertainlyComesTo) {
  static double now = 1000.0;
  static std::vector<int16_t> words;  // the digital words set: how far each run came
  qm::RunServices.now = [] { return now; };
  qm::RunServices.setDigitalWord = [](int16_t word) { words.push_back(word); };
  using Edit = std::function<void(ProtocolEventRecord&)>;
  const auto add = [](ProtocolEventKind kind, int16_t level, const Edit& edit = nullptr) {
    qm::test::AddProtocolEvent(kind, level, edit);
  };
  const auto make = [](const char* name) {
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, std::string_view(name));
  };
  const auto text = [&](ProtocolEventKind kind, const char* what, int16_t level, bool call = false) {
    add(kind, level, [=](ProtocolEventRecord& e) {
      std::strcpy(kind == K::Series || kind == K::Sweep ? e.Params.Series.SeqName
                                                        : e.Params.Text.Text,
                  what);
      if (kind == K::Chain) e.Params.Text.Flag1 = call ? 1 : 0;
    });
  };
  const auto wait = [&](int16_t level) {
    add(K::Wait, level, [](ProtocolEventRecord& e) {
      e.Params.Wait.WaitMode = 0;
      e.Params.Wait.WaitTime = 0.1;
    });
  };
  const auto branch = [&](bool taken) {
    add(K::If, 0, [=](ProtocolEventRecord& e) { e.Params.If.IfLeftSource = taken ? 17 : 18; });
  };
  const auto loop = [&](int32_t count) {
    add(K::Repeat, 0, [=](ProtocolEventRecord& e) {
      e.Params.Repeat.RepeatMode = 0;
      e.Params.Repeat.RepeatCount = count;
    });
  };
  const auto reached = [&](int16_t word, int16_t level = 0) {
    add(K::SetAllDig, level, [=](ProtocolEventRecord& e) { e.Params.Digital.DigWord = word; });
  };
  make("GUARDED");  // the branch is never taken: the run goes to its end
  wait(0);
  branch(false);
  text(K::Chain, "NOSUCH", 1);
  add(K::EndIf, 1);
  wait(0);
  reached(1);
  make("TAKEN");  // the same, with the branch taken
  wait(0);
  branch(true);
  text(K::Chain, "NOSUCH", 1);
  add(K::EndIf, 1);
  wait(0);
  reached(2);
  make("P_SERIES");
  text(K::Series, "NoSuchSeq", 0);
  make("P_SWEEP");
  text(K::Sweep, "NoSuchSeq", 0);
  make("P_NONAME");
  text(K::Series, "", 0);
  make("P_TOSERIES");
  text(K::Chain, "P_SERIES", 0);
  make("P_CALLSERIES");
  reached(3);
  text(K::Chain, "P_SERIES", 0, true);
  make("P_SERIESIF");
  branch(true);
  text(K::Series, "NoSuchSeq", 1);
  add(K::EndIf, 1);
  make("P_CVIF");  // a method this program does not run, in a branch never taken
  branch(false);
  add(K::Cv, 1);
  add(K::EndIf, 1);
  reached(4);
  make("P_LOOP0");  // a loop's first pass runs whatever its count
  loop(0);
  text(K::Chain, "NOSUCH", 1);
  add(K::EndRepeat, 1);
  make("P_AFTERLOOP");
  loop(2);
  wait(1);
  add(K::EndRepeat, 1);
  text(K::Chain, "NOSUCH", 0);
  make("P_GOTO");
  text(K::Goto, "M", 0);
  make("P_JUMP");  // a jump over a chain to nothing
  text(K::Goto, "M", 0);
  text(K::Chain, "NOSUCH", 0);
  text(K::GotoMark, "M", 0);
  reached(5);
  // An event whose keyword the file's reader did not know: first, and in a branch taken.
  const auto invalid = [&](int16_t level) {
    add(K::Annotation, level, [](ProtocolEventRecord& e) {
      e.Kind = K::Invalid;
      std::strcpy(e.KindName, "Invalid");
    });
  };
  make("P_INVALID");
  invalid(0);
  reached(6);
  make("P_INVALIDIF");
  branch(true);
  invalid(1);
  add(K::EndIf, 1);
  reached(7);

  const std::string head = "Reply_ExecuteProtocol  ";
  const std::string nosuch = "Protocol not found: \"NOSUCH\"";
  const std::string noseq = "PGF-sequence not found: \"NoSuchSeq\"";
  struct Case {
    const char* name;
    std::string refusal;  // the reply's word and cause; empty: the protocol starts ("Done")
    std::string told;     // told after the run when it stopped at an event it could not run
    int16_t end = 0;      // the word set at the end of a run that comes there
  };
  const Case cases[] = {
      {"GUARDED", "", "", 1},
      {"TAKEN", "", "not_found: event 3 of \"TAKEN\": " + nosuch},
      {"P_SERIES", "not_found: event 1 of \"P_SERIES\": " + noseq, ""},
      {"P_SWEEP", "not_found: event 1 of \"P_SWEEP\": " + noseq, ""},
      {"P_NONAME", "not_found: event 1 of \"P_NONAME\": PGF-sequence not found: \"\"", ""},
      {"P_TOSERIES", "not_found: event 1 of \"P_SERIES\": " + noseq, ""},
      {"P_CALLSERIES", "not_found: event 1 of \"P_SERIES\": " + noseq, ""},
      {"P_SERIESIF", "", "not_found: event 2 of \"P_SERIESIF\": " + noseq},
      {"P_CVIF", "", "", 4},
      {"P_LOOP0", "not_found: event 2 of \"P_LOOP0\": " + nosuch, ""},
      {"P_AFTERLOOP", "", "not_found: event 4 of \"P_AFTERLOOP\": " + nosuch},
      {"P_GOTO", "not_found: event 1 of \"P_GOTO\": GOTO_MARK not found: \"M\"", ""},
      {"P_JUMP", "", "", 5},
      {"P_INVALID", "not_found: event 1 of \"P_INVALID\": " + qm::InvalidEventCause(), ""},
      {"P_INVALIDIF", "", "not_found: event 2 of \"P_INVALIDIF\": " + qm::InvalidEventCause()},
  };
  const auto runToEnd = [] {
    for (int i = 0; i < 1000 && State_StimBase.ExecutingProtocol; ++i) {
      NextProtocol_ProtRun();
      now += 0.05;
    }
    EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  };
  // The control window's protocol button played by a partner's Set line answers as
  // ExecuteProtocol of the same protocol.
  static const char* starting = nullptr;
  InitModule_ModMenus();
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Run");
  SetItemProc_ModMenus(menu, 1, [] {
    ProtocolRecord* p = nullptr;
    ASSERT_TRUE(FindProtocolByName_ProtProcs(starting, int(std::strlen(starting)) - 1, p, 0));
    char message[128] = "";
    if (!qm::RunServices.execProtocol(GetEntry_Tree(p), message, 127))
      WriteAlertLine_TermIO(message);
  });
  AppendMenu_ModMenus(menu);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    starting = c.name;
    words.clear();
    if (!c.refusal.empty()) {
      EXPECT_EQ(peer_.One("Set @ Probe Run"), "Reply_Set " + c.refusal);
      EXPECT_FALSE(State_StimBase.ExecutingProtocol);
      EXPECT_TRUE(words.empty());  // nothing of the protocol ran
    } else {
      EXPECT_EQ(peer_.Ask({"Set @ Probe Run"}), std::vector<std::string>{});
      EXPECT_TRUE(State_StimBase.ExecutingProtocol);
      runToEnd();
      std::vector<std::string> after{"Query_Idle"};
      if (!c.told.empty()) after.push_back("Reply_Set " + c.told);
      EXPECT_EQ(peer_.Ask({"Query"}), after);
    }
    runToEnd();
  }
  InitModule_ModMenus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    words.clear();
    qm::ConsoleAlertLines().clear();
    const std::string line = std::string("ExecuteProtocol ") + c.name;
    if (!c.refusal.empty()) {
      EXPECT_EQ(peer_.One(line), head + c.refusal);
      EXPECT_FALSE(State_StimBase.ExecutingProtocol);
      runToEnd();
      words.clear();
      (void)peer_.Ask({"Query"});
      // The user who starts it meets the same cause where the run stops.
      ProtocolRecord* p = nullptr;
      ASSERT_TRUE(FindProtocolByName_ProtProcs(c.name, int(std::strlen(c.name)) - 1, p, 0));
      char message[128] = "";
      ASSERT_TRUE(qm::RunServices.execProtocol(GetEntry_Tree(p), message, 127)) << message;
      runToEnd();
      const std::string cause = c.refusal.substr(c.refusal.rfind("\": ") + 3);
      EXPECT_TRUE(AnyLineHas(cause)) << cause;
      EXPECT_EQ(peer_.Ask({"Query"}), std::vector<std::string>{"Query_Idle"});
      continue;
    }
    EXPECT_EQ(peer_.One(line), head + "Done");
    runToEnd();
    std::vector<std::string> after{"Query_Idle"};
    if (!c.told.empty()) after.push_back(head + c.told);
    EXPECT_EQ(peer_.Ask({"Query"}), after);
    if (c.end != 0) EXPECT_EQ(words, std::vector<int16_t>{c.end});
    if (c.told.empty()) EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  }
}

// A recorded click on a sequence button played by the protocol's Command event cannot start a
// series while the protocol runs: the run stops there, and the partner that started it hears
// the refusal with its next block, not a "Done" alone.
TEST_F(BatchFailuresTest, AProtocolWhosePlayedClickIsRefusedAnswersTheRefusal) {
  static double now = 1000.0;
  qm::RunServices.now = [] { return now; };
  InitModule_MacrosTools();  // the player of the Command event's line
  InitModule_ModMenus();
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Start");
  // What the control window's sequence button does: start the series through its gate.
  SetItemProc_ModMenus(menu, 1, [] { (void)qm::ControlWindow.execSequence(1); });
  AppendMenu_ModMenus(menu);
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "MQ");
  qm::test::AddProtocolEvent(K::Annotation);
  qm::test::AddProtocolEvent(K::Command, 0, [](ProtocolEventRecord& e) {
    std::strcpy(e.Params.Text.Text, "@ Probe Start");
  });
  qm::test::AddProtocolEvent(K::SetAllDig, 0,
                             [](ProtocolEventRecord& e) { e.Params.Digital.DigWord = 9; });
  static int words = 0;
  qm::RunServices.setDigitalWord = [](int16_t) { ++words; };
  EXPECT_EQ(peer_.One("ExecuteProtocol MQ"), "Reply_ExecuteProtocol  Done");
  for (int i = 0; i < 100 && State_StimBase.ExecutingProtocol; ++i) {
    NextProtocol_ProtRun();
    now += 0.05;
  }
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  EXPECT_EQ(words, 0);  // the run stopped at the click
  EXPECT_EQ(peer_.Ask({"Query"}),
            (std::vector<std::string>{
                "Query_Idle",
                "Reply_ExecuteProtocol  failed: event 2 of \"MQ\": Cannot start a Series while "
                "executing a protocol!; Error in protocol \"MQ\" - macro: \"@ Probe Start\"."}));
  InitModule_ModMenus();
}

// A pool file (a partner's, or one an earlier build saved) whose computed traces read each
// other in a ring, which the editor would have refused: the sequence is refused with the ring
// named wherever it is checked before it records (CheckSequence, ExecuteSequence, a protocol's
// Series event, the control window's start), and nothing is recorded.
TEST_F(BatchFailuresTest, ComputedTracesReadingEachOtherInARingAreRefusedFromAPoolFile) {
  static double now = 1000.0;
  qm::RunServices.now = [] { return now; };
  StimulationRecord* ring =
      GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, PgfPoolRoot_PgfBase, "Ring");
  ASSERT_NE(ring, nullptr);
  for (const char* text : {"T3+1", "T2+1"}) {  // traces 2 and 3
    StimChannelRecord* c = qm::test::CopyOfFirstChannel(PgfPoolTree_PgfBase, ring);
    c->DacMode = 0;
    c->AdcMode = 4;
    c->CompressionMode = 1;
    Assign_Strings(c->BuildInstruction, text);
  }
  ASSERT_TRUE(Save_PgfPool());
  EXPECT_EQ(peer_.Ask({"OpenPgfFile cell.pgf"}), std::vector<std::string>{});
  ring = FindSequence_PgfProcs("Ring");
  ASSERT_NE(ring, nullptr);
  // A data file to take the sweeps, and a board in demo mode: nothing else refuses the series.
  MakeSet();
  ASSERT_EQ(peer_.One("OpenFile MODIFY x.dat"), "");
  State_StimBase.HardwareDemo = true;
  const int32_t sweeps = SweepCount();
  const std::string cause =
      "Computed traces cannot read each other in a ring: trace 2 reads trace 3, which reads "
      "trace 2.";
  const auto nothingRecorded = [&] {
    EXPECT_FALSE(State_StimBase.AcquiringSeries);
    EXPECT_EQ(SweepCount(), sweeps);
  };
  const std::string checked = peer_.One("CheckSequence Ring");
  EXPECT_EQ(checked.rfind("Reply_CheckSequence  error: ", 0), 0u) << checked;
  EXPECT_NE(checked.find(cause), std::string::npos) << checked;
  const std::string executed = peer_.One("ExecuteSequence Ring");
  EXPECT_EQ(executed.rfind("Reply_ExecuteSequence  failed: ", 0), 0u) << executed;
  EXPECT_NE(executed.find(cause), std::string::npos) << executed;
  nothingRecorded();
  // A protocol's Series event: the run stops there, and the partner hears why.
  AddProtocol("P_RING", K::Series);
  std::strcpy(static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 2))->Params.Series.SeqName,
              "Ring");
  EXPECT_EQ(peer_.One("ExecuteProtocol P_RING"), "Reply_ExecuteProtocol  Done");
  for (int i = 0; i < 100 && State_StimBase.ExecutingProtocol; ++i) {
    NextProtocol_ProtRun();
    now += 0.05;
  }
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  const std::vector<std::string> told = peer_.Ask({"Query"});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].rfind("Reply_ExecuteProtocol  failed: event 2 of \"P_RING\": ", 0), 0u)
      << told[1];
  EXPECT_NE(told[1].find(cause), std::string::npos) << told[1];
  nothingRecorded();
  // The control window's start of the current sequence.
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(StartSeq_ProtRun(ring, false, true));
  EXPECT_TRUE(AnyLineHas(cause));
  nothingRecorded();
  State_StimBase.HardwareDemo = false;
}

// A failed open leaves the program as it was, here as after its start: a series of sweeps to
// be stored is refused for want of a data file, as at the start, and never runs into nothing;
// nor does one while Store is on and the open file may only be read.
TEST_F(BatchFailuresTest, NoSeriesToBeStoredStartsWithoutADataFileToTakeIt) {
  ASSERT_EQ(State_StimBase.CurrTree, nullptr);
  State_StimBase.HardwareDemo = true;  // a board in demo mode: nothing else refuses the series
  for (const char* line : {"OpenFile READ missing.dat", "OpenFile MODIFY missing.dat"})
    EXPECT_EQ(peer_.One(line).rfind("error_open_failed: ", 0), 0u) << line;
  EXPECT_EQ(peer_.Ask({"ExecuteSequence Test", "Query", "GetParameters DataFile"}),
            (std::vector<std::string>{
                "Reply_ExecuteSequence  failed: There is no Group in the Tree !", "Query_Idle",
                "Reply_GetParameters \"\""}));
  EXPECT_FALSE(State_StimBase.AcquiringSeries);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.dat")));
  MakeSet();
  EXPECT_EQ(peer_.One("OpenFile READ x.dat"), "");
  State_StimBase.StoreData = true;
  EXPECT_EQ(peer_.One("ExecuteSequence Test"),
            "Reply_ExecuteSequence  failed: The series is not started: Store is on, but no data "
            "file is open for writing to store its sweeps. Open or create a data file, or "
            "switch Store off.");
  EXPECT_FALSE(State_StimBase.AcquiringSeries);
  EXPECT_EQ(SweepCount(), 1);
  // Also where the series would first wait out its sweep interval before it is set up: the
  // refusal is the answer, not a "Done" before it.
  auto* test = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  ASSERT_NE(test, nullptr);
  test->SweepInterval = 1.0;
  test->NoStartWait = false;
  EXPECT_EQ(peer_.One("ExecuteSequence Test"),
            "Reply_ExecuteSequence  failed: The series is not started: Store is on, but no data "
            "file is open for writing to store its sweeps. Open or create a data file, or "
            "switch Store off.");
  EXPECT_FALSE(State_StimBase.AcquiringSeries);
  State_StimBase.HardwareDemo = false;
}

// An event whose keyword the reader did not know (a typing error in a file written by hand) is
// told in the open's reply, and a run that comes to it stops there, answered as any event the
// run cannot run; nothing of the protocol runs as if the event were not there.
TEST_F(BatchFailuresTest, AProtocolFileWithAnEventOfNoKnownKindTellsItAtTheOpenAndTheRun) {
  qm::test::WriteFileBytes(dir.file("typo.pro"),
                           "PROTOCOL-FILE 9\n\nPROTOCOL \"TYPO\"\n"
                           "Seires                           ( 0.000s): \"Test\"\n");
  const std::string cause = "event 1 of \"TYPO\": " + qm::InvalidEventCause();
  EXPECT_EQ(peer_.One("OpenProtFile typo.pro"), "Reply_OpenProtFile  Done, " + cause);
  EXPECT_EQ(peer_.One("ExecuteProtocol TYPO"), "Reply_ExecuteProtocol  not_found: " + cause);
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
}

// A name whose folder does not exist is answered with that cause, in the reply and the
// notebook, not as a name outside the permitted folder.
TEST_F(BatchFailuresTest, AFolderThatDoesNotExistIsNamedAsTheCause) {
  qm::test::WriteFileBytes(dir.file("plain"), "x");
  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {"OpenFile NEW sub/e.dat",
       "error_open_failed: the folder \"" + dir.file("sub") + "/\" does not exist"},
      {"OpenFile NEW sub/deeper/e.dat",
       "error_open_failed: the folder \"" + dir.file("sub/deeper") + "/\" does not exist"},
      {"OpenFile READ plain/e.dat",
       "error_open_failed: \"" + dir.file("plain") + "\" is a file, not a folder"},
      // Outside stays outside, whether its folder exists or not.
      {"OpenFile NEW ../elsewhere/e.dat",
       "error_open_denied: \"" + dir.file("../elsewhere/e.dat") +
           "\" lies outside the permitted folder"},
      {"OpenFile NEW sub/../../e.dat",
       "error_open_denied: \"" + dir.file("sub/../../e.dat") +
           "\" lies outside the permitted folder"},
      {"OpenFile NEW /nowhere/e.dat",
       "error_open_denied: \"/nowhere/e.dat\" lies outside the permitted folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(peer_.One(c.line), c.reply);
    EXPECT_FALSE(State_StimBase.CurrTree != nullptr && Set().DataFile.IsOpen);
    const std::string cause = c.reply.substr(c.reply.find(": ") + 2);
    EXPECT_TRUE(AnyLineHas(cause)) << cause;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("sub")));
}

// A FIFO, a folder or a socket named to an open, while a set is open for writing, is refused at
// once with what it is, naming the file, in the reply and the notebook; the next line is
// answered, the set stays open, and nothing is made or changed.
TEST_F(BatchFailuresTest, ANameThatIsNoFileIsRefusedAtOnceWithWhatItIs) {
  MakeSet();
  ASSERT_EQ(peer_.One("OpenFile MODIFY x.dat"), "");
  ASSERT_TRUE(Set().DataFile.IsOpen && Set().Writable);
  Assign_Strings(Settings_Setup.OnlineFile, std::string_view(dir.file("cell.onl")));
  RememberFolders_TSCommIO();
  std::vector<std::string> fifos;
  for (const char* name : {"fifo.dat", "fifo.pro", "fifo.pgf", "fifo.onl"}) {
    fifos.push_back(dir.file(name));
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
  }
  ASSERT_EQ(::mkdir(dir.file("folder.dat").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("folder.pro").c_str(), 0700), 0);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, dir.file("socket.dat").c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string fifo = "a FIFO (named pipe), not a file";
  const auto path = [&](const std::string& name) { return "\"" + dir.file(name) + "\""; };
  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {"OpenFile READ fifo.dat",
       "error_open_failed: File could not be opened: \"fifo\".: " + fifo + " " + path("fifo.dat")},
      {"OpenFile MODIFY fifo.dat",
       "error_open_failed: Error opening file (read-write): " + fifo + " " + path("fifo.dat")},
      {"OpenFile READ folder.dat", "error_open_failed: File could not be opened: \"folder\".: a "
                                   "folder, not a file " + path("folder.dat")},
      {"OpenFile NEW folder.dat", "error_open_failed: File could not be created: " +
                                      path("folder.dat") + ": a folder, not a file"},
      {"OpenFile MODIFY socket.dat",
       "error_open_failed: Error opening file (read-write): a socket, not a file " +
           path("socket.dat")},
      {"OpenProtFile fifo.pro", "error_open_failed: ## " + fifo + ": " + path("fifo.pro") + ". ##"},
      {"OpenProtFile folder.pro", "error_open_failed: Protocol file cannot be opened: " +
                                      path("folder.pro") + ": a folder, not a file"},
      {"OpenPgfFile fifo.pgf", "error_file_not_loaded: ## Tree.Load - opening file failed: " +
                                   fifo + ": " + path("fifo.pgf") + ". ##"},
      {"OpenOnlineFile fifo.onl", "error_open_failed: ## Tree.Load - opening file failed: " +
                                      fifo + ": " + path("fifo.onl") + ". ##"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    qm::test::FifoWatch watch(fifos);
    const std::vector<std::string> reply = peer_.Ask({c.line, "Query"});
    EXPECT_FALSE(watch.Stop()) << "the open waited for the other end of the FIFO";
    EXPECT_EQ(reply, (std::vector<std::string>{c.reply, "Query_Idle"}));
    ASSERT_NE(State_StimBase.CurrTree, nullptr);
    EXPECT_TRUE(Set().DataFile.IsOpen && Set().Writable);
    EXPECT_EQ(std::string(Set().DataFilePath), dir.file("x.dat"));
    const std::string cause = c.reply.substr(c.reply.find(": ") + 2);
    EXPECT_TRUE(AnyLineHas(cause)) << cause;
  }
  ::close(server);
  EXPECT_EQ(SweepCount(), 1);
  for (const char* made : {"fifo.bak", "fifo.pul", "folder.pul", "socket.pul"})
    EXPECT_FALSE(std::filesystem::exists(dir.file(made))) << made;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder.dat")));
  CloseFiles_FileIO(true);
}

// While a partner waits, a failure's alert comes on the screen only after the reply is in the
// out-file: a person's OK does not hold the partner's reply. Every alert the command showed is
// looked at with what the out-file held when the alert came up (the out-file as the next write
// found it, or as the command left it).
struct OutFileMoment {
  size_t prompts;   // prompts shown before the write
  std::string out;  // the out-file before the write
};
std::vector<OutFileMoment> moments_;
std::string outFile_;

void NoteWrite(pf::FileCall kind) {
  if (kind == pf::FileCall::Write)
    moments_.push_back({pf::Transcript().size(), qm::test::ReadFileBytes(outFile_)});
}

TEST_F(BatchFailuresTest, TheReplyIsWrittenBeforeAFailuresAlertWaits) {
  struct Case {
    std::string line, reply;
    std::function<void()> before = nullptr;
  };
  const Case cases[] = {
      {"OpenFile READ missing.dat",
       "error_open_failed: File could not be opened: \"missing\".: file not found \"" +
           dir.file("missing.dat") + "\""},
      {"OpenFile MODIFY missing.dat",
       "error_open_failed: Error opening file (read-write): file not found \"" +
           dir.file("missing.dat") + "\""},
      {"OpenProtFile bad.pro",
       "error_open_failed: Protocol: file does not begin with \"PROTOCOL-FILE\".",
       [&] { qm::test::WriteFileBytes(dir.file("bad.pro"), "no protocols here\n"); }},
      // A board in demo mode: the series is refused for want of a data file (or of memory).
      {"ExecuteSequence Test", "Reply_ExecuteSequence  failed: ",
       [] { State_StimBase.HardwareDemo = true; }},
  };
  outFile_ = peer_.folder() + "ZorvBatch.Out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.before) c.before();
    moments_.clear();
    const size_t before = pf::Transcript().size();
    pf::WatchFileCalls(NoteWrite);
    const std::vector<std::string> replies = peer_.Ask({c.line});
    pf::WatchFileCalls(nullptr);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind(c.reply, 0), 0u) << replies[0];
    if (c.reply.ends_with(' ')) EXPECT_GT(replies[0].size(), c.reply.size());
    const size_t after = pf::Transcript().size();
    ASSERT_GT(after, before) << "no alert came up";
    const std::string last = qm::test::ReadFileBytes(outFile_);
    for (size_t i = before; i < after; ++i) {
      std::string out = last;
      for (const OutFileMoment& m : moments_)
        if (m.prompts > i) {
          out = m.out;
          break;
        }
      EXPECT_EQ(qm::test::BatchPeer::Lines(out, -1), replies)
          << "the out-file when \"" << pf::TranscriptText() << "\" came up (prompt " << i << ")";
    }
  }
  State_StimBase.HardwareDemo = false;
}

}  // namespace
