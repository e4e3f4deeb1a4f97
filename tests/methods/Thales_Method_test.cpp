// The Thales workstation link: its console report without a peer, the "ThEIS" sequence of a
// run event, and a protocol held at a Thales event until a simulated peer on a local socket
// pair replies (or the run is stopped).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "ProtocolEvents.h"
#include "Stim.h"
#include "StimFile.h"
#include "Thales_Method.h"

namespace K = qm::ProtKind;

namespace {

// The simulated workstation: the far end of a socket pair.
int peer[2] = {-1, -1};
std::vector<std::string> received;
// The runner's clock in seconds, moved by Pass alone, so no test waits in real time. It is a
// global because the lambda that reads it captures nothing.
double clockNow = 0;
// The digital words put out so far. A word event placed after a Thales event leaves its mark here
// only when the run has got past the Thales event.
std::vector<int16_t> words;

// The 7 turns up as the device ID in the console line; without a peer that line shows 0.
uint8_t PeerOpen(const char*, const char*) { return 7; }
// Hands back the number of bytes sent, which the link reports as its result: 5 for "Start".
int32_t PeerSend(uint8_t, const char* text, int32_t length) {
  return int32_t(::send(peer[0], text, size_t(length), 0));
}
// MSG_DONTWAIT keeps the main loop from blocking while no reply has come. Nothing waiting, an
// error and a closed far end all give -1.
int32_t PeerReceive(uint8_t, char* buffer, int32_t capacity) {
  const ssize_t n = ::recv(peer[0], buffer, size_t(capacity), MSG_DONTWAIT);
  return n > 0 ? int32_t(n) : -1;
}
// Nothing to do: the sockets belong to the fixture, and TearDown closes them.
void PeerClose(uint8_t) {}

// Sets up the runner, a sequence pool and a protocol "Main" without any acquisition board. The
// settings and the state are globals, so they are saved first and put back at the end.
class ThalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_EncodeUt();
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    qm::ResetAlertScript();
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    InitModule_StimFile();
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    // Starts from an empty state, so nothing left by another test counts as a running protocol;
    // the limits below are then filled in by hand, as no board reports them.
    State_StimBase = StateRecord{};
    State_StimBase.MaxStimPoints = 2000000;
    State_StimBase.MaxSamplePoints = 500000;
    State_StimBase.StimBufferCount = 4;
    State_StimBase.MaxOutVolts = 10;
    Settings_Setup.MinWaitTime = 0.1;
    Settings_Setup.WriteEvents = false;
    Settings_Setup.HoldOut = 0;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    qm::ResetRunnerServices();
    InitModule_ProtRun();
    // Set after ResetRunnerServices, which would otherwise undo it.
    qm::RunServices.now = [] { return clockNow; };
    qm::RunServices.setDigitalWord = [](int16_t w) { words.push_back(w); };
    InitModule_Thales_Method();
    qm::ResetThalesLink();
    words.clear();
    received.clear();
    clockNow = 1000;
    // The "ThEIS" sequences are built into this pool; its root gets default values before the
    // module can use it.
    pool = Define_Tree("ThalesPool.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(pool, nullptr);
    PgfPoolTree_PgfBase = pool;
    void* root = Create_Tree(pool, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }
  void TearDown() override {
    // The run is stopped while its events still exist; the trees are shut down only afterwards.
    StopProtocol_ProtRun();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    // The globals let go of the pool before it is shut down, so neither is left pointing at freed
    // records.
    PgfPoolRoot_PgfBase = nullptr;
    PgfPoolTree_PgfBase = nullptr;
    Shutdown_Tree(pool);
    qm::ResetThalesLink();
    qm::ResetRunnerServices();
    InitModule_ProtRun();
    InitModule_Thales_Method();
    // By now the link has been reset, so it no longer uses these descriptors. In tests without a
    // peer both are still -1 and are skipped.
    for (int& fd : peer)
      if (fd >= 0) ::close(fd), fd = -1;
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
  }
  // Ends the run and starts again with one empty protocol.
  void NewEvents() {
    StopProtocol_ProtRun();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }
  // The link gets end 0 of the pair and the test plays the workstation on end 1.
  // Settings_Setup.UseThales has to be switched on separately.
  void UsePeer() {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, peer), 0);
    qm::ThalesLink = {PeerOpen, PeerSend, PeerReceive, PeerClose};
  }
  // What the peer has been sent since the last look.
  static std::string PeerRead() {
    char buffer[512] = {};
    const ssize_t n = ::recv(peer[1], buffer, sizeof buffer - 1, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, size_t(n)) : "";
  }
  static void PeerReply(const std::string& text) {
    ASSERT_EQ(::send(peer[1], text.data(), text.size(), 0), ssize_t(text.size()));
  }
  // One pass of the main loop: the runner, then the link's periodic task.
  static void Pass() {
    NextProtocol_ProtRun();
    PeriodicTask_Thales_Method();
    clockNow += 0.25;
  }
  static std::vector<std::string> Console() { return qm::console_record::Lines(); }
  // Compares whole lines, so leading and trailing blanks count, as in "Done ".
  static bool Wrote(const std::string& line) {
    for (const std::string& l : Console())
      if (l == line) return true;
    return false;
  }
  ProtocolEventRecord* Remote(const char* command, bool connect = false) {
    return qm::test::AddProtocolEvent(K::Thales, 0, [&](ProtocolEventRecord& e) {
      e.Params.Thales.Connect = connect;
      Assign_Strings(e.Params.Thales.ThCommand, std::string_view(command));
    });
  }
  void Word(int16_t w) {
    qm::test::AddProtocolEvent(K::SetAllDig, 0,
                               [&](ProtocolEventRecord& e) { e.Params.Digital.DigWord = w; });
  }
  int32_t Sequences(const char* name) {
    int32_t n = 0;
    for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i)
      if (std::strcmp(static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i))->EntryName,
                      name) == 0)
        ++n;
    return n;
  }

  TreePtr pool = nullptr;
  SettingsRecord savedSettings{};
  StateRecord savedState{};
};

TEST_F(ThalesTest, WithoutAPeerTheLinkOnlyReports) {
  Settings_Setup.UseThales = true;
  ThalesConnect_Thales_Method();
  ThalesSend_Thales_Method("Start", 4);
  EXPECT_EQ(Console(), (std::vector<std::string>{"Thales Connect. DevID:   0", "Thales Send: Start",
                                                 "Result:   -1"}));
  // The old text shows that a failed receive empties the buffer and does not leave a stale reply
  // in it.
  char reply[256] = "old";
  EXPECT_EQ(ThalesReceive_Thales_Method(reply, 255), -1);
  EXPECT_STREQ(reply, "");
  EXPECT_FALSE(ThalesOpenDriver_Thales_Method());

  // Switched off, the link says nothing but a disconnect's line.
  qm::console_record::Clear();
  Settings_Setup.UseThales = false;
  ThalesConnect_Thales_Method();
  ThalesSend_Thales_Method("Start", 4);
  StartThalesEvent_Thales_Method();
  EXPECT_FALSE(IsRunning_Thales_Method());
  EXPECT_TRUE(Console().empty());
  ThalesDisconnect_Thales_Method();
  EXPECT_EQ(Console(), (std::vector<std::string>{"Thales Disconnect. DevID:   0"}));
}

TEST_F(ThalesTest, ARunEventBuildsATheisSequenceEachTime) {
  Settings_Setup.UseThales = true;
  ThalesEisParams p{};
  p.ThSet = 1;
  p.FMin = 1;
  p.FMax = 101;
  p.Steps = 100;
  // The frequencies run from 1 to 101 in 100 steps, (101 - 1) / 100 = 1, which is the sample
  // interval expected below.
  StartThEis_Thales_Method(&p);
  EXPECT_TRUE(IsRunning_Thales_Method());
  EXPECT_TRUE(qm::ThalesRunning);
  EXPECT_TRUE(Wrote(" Build a PGF Sequence "));
  EXPECT_TRUE(Wrote("  Sweeps:"));
  ASSERT_EQ(Sequences("ThEIS"), 1);
  // The newest sequence is the last one in the pool.
  auto* s = static_cast<StimulationRecord*>(
      Get_Tree(PgfPoolRoot_PgfBase, Entries_Tree(PgfPoolRoot_PgfBase)));
  EXPECT_EQ(s->NumberSweeps, 2);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 1.0);
  EXPECT_FALSE(GetStore_Tree(s));
  EXPECT_STREQ(s->AnalysisName, "ThEIS");
  ASSERT_EQ(Entries_Tree(s), 7);
  auto* first = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  EXPECT_EQ(first->DacMode, 1);
  EXPECT_STREQ(first->BuildInstruction, ";Name=\"Real\"");
  // Compared as a single byte, since the unit starts with a character outside ASCII.
  EXPECT_EQ(static_cast<StimChannelRecord*>(Get_Tree(s, 4))->AdcUnit[0], '\xA1');
  EXPECT_EQ(static_cast<StimChannelRecord*>(Get_Tree(s, 7))->DacMode, 0);

  StopThEis_Thales_Method();
  EXPECT_FALSE(qm::ThalesRunning);
  StartThEis_Thales_Method(&p);
  // Each start adds a sequence; the earlier one is kept, unlike "SWV", which is rebuilt.
  EXPECT_EQ(Sequences("ThEIS"), 2);
  // Steps of 0 from a damaged event give no division by zero.
  p.Steps = 0;
  StartThEis_Thales_Method(&p);
  EXPECT_EQ(Sequences("ThEIS"), 3);
}

TEST_F(ThalesTest, AProtocolWaitsAtAThalesEventUntilThePeerReplies) {
  UsePeer();
  Settings_Setup.UseThales = true;
  Remote("Start", true);
  Word(5);
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  // Eight passes are two seconds on the test's clock. With no reply the run must still be held,
  // and the word event behind it must not have been carried out.
  for (int i = 0; i < 8; ++i) Pass();
  EXPECT_TRUE(State_StimBase.ExecutingProtocol);
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(PeerRead(), "Start");
  EXPECT_TRUE(Wrote("Thales Connect. DevID:   7"));
  EXPECT_TRUE(Wrote("Result:    5"));

  // The reply ends in a carriage return, which the console line shows as a blank: "Done ".
  PeerReply("Done\r");
  // The limit on the passes turns a run that is never released into a failed test instead of an
  // endless loop.
  for (int i = 0; i < 8 && State_StimBase.ExecutingProtocol; ++i) Pass();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  EXPECT_EQ(words, (std::vector<int16_t>{5}));
  EXPECT_TRUE(Wrote("Done "));
  EXPECT_FALSE(IsRunning_Thales_Method());
}

TEST_F(ThalesTest, StopEndsAProtocolHeldAtAThalesEvent) {
  UsePeer();
  Settings_Setup.UseThales = true;
  Remote("Measure");
  Word(1);
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  for (int i = 0; i < 4; ++i) Pass();
  ASSERT_TRUE(State_StimBase.ExecutingProtocol);
  // This run state is the stop request; a single pass has to end the run, although the peer has
  // sent nothing.
  State_StimBase.RunState = 3;
  Pass();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  EXPECT_FALSE(qm::ThalesRunning);
  EXPECT_TRUE(words.empty());

  // The next run is not held by the one that was stopped.
  State_StimBase.RunState = 0;
  // Drops the old events as well, so the new run holds nothing but the word event and 2 is the
  // only word expected.
  NewEvents();
  Word(2);
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  for (int i = 0; i < 8 && State_StimBase.ExecutingProtocol; ++i) Pass();
  EXPECT_EQ(words, (std::vector<int16_t>{2}));
}

// The run ends at the event and says why: a run that stops without a word leaves the user (and a
// partner) no cause.
TEST_F(ThalesTest, WithTheLinkOffAThalesEventEndsTheRunAndSaysWhy) {
  Settings_Setup.UseThales = false;
  Remote("Start", true);
  Word(3);
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  for (int i = 0; i < 8 && State_StimBase.ExecutingProtocol; ++i) Pass();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  // The message is counted, not just looked for: repeated passes must not write it again.
  int told = 0;
  for (const std::string& l : Console())
    if (l.find("Thales remote control: the link to the Thales workstation is off.") !=
        std::string::npos)
      ++told;
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(qm::ThalesRunning);
}

}  // namespace
