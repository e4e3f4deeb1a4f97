// Batch communication as a service: the settings it normalises, the paths it builds, its
// start and stop lines, and the end of the communication and of the program that Shutdown
// asks for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "BatchComm.h"
#include "BatchPeer.h"
#include "ControlState.h"
#include "ITCBase.h"
#include "LoginLink.h"
#include "ModDialog.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "ProtRunProcs.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "Stim.h"
#include "StimFile.h"
#include "TSCommIO.h"
#include "Tree.h"
#include "DialogTestRig.h"
#include "IOBase.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSComm.h"
#include "TempDir.h"
#include "TermIO.h"

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

// Counts the calls of the program-end hook. It has static storage, so the capture-free lambda in
// SetUp can raise it, and SetUp zeroes it before each test.
int programEnds = 0;

// Tests that drive the service directly: they write the channel's files themselves and call
// Activate, Startup and Process by hand. The service works on global settings and state, so each
// test starts from values set here and gives the old ones back afterwards.
class TSCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals are copied before the first change, so TearDown restores what stood there before
    // the test, not what InitModules_TSComm or the lines below put in.
    saved_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedHome_ = ApplHomePath_StimBase;
    InitModules_TSComm();
    qm::SetProgramEnd([] { ++programEnds; });
    programEnds = 0;
    folder_ = dir_.path() + "/";
    SettingsRecord& s = Settings_Setup;
    s.BatchCommKind = 1;
    s.BatchCommPolling = true;
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 0;
    // The last argument is the index of the last character, hence the length less one. The folder
    // already ends in a slash, so file names can be appended directly.
    Assign_Strings(s.BatchCommPath, folder_.c_str(), int(folder_.size()) - 1);
    State_StimBase.BatchActive = false;
    State_StimBase.RemoteFlag = false;
    qm::console_record::Clear();
  }
  void TearDown() override {
    // The modules are reset while the test's settings are still in place; only then is the hook
    // removed and are the globals restored.
    InitModules_TSComm();
    qm::SetProgramEnd(nullptr);
    Settings_Setup = saved_;
    State_StimBase = savedState_;
    Assign_Strings(ApplHomePath_StimBase, savedHome_.c_str(), int(savedHome_.size()) - 1);
  }

  // Makes both files of the channel, filled with the given number of zero bytes and open to the
  // owner alone, whatever the umask is. Anything an earlier step left in them is replaced.
  void Files(size_t length) {
    for (const char* name : {"ZorvBatch.In", "ZorvBatch.Out"}) {
      WriteFileBytes(dir_.file(name), std::string(length, '\0'));
      ::chmod(dir_.file(name).c_str(), 0600);
    }
  }

  // The peer's block in the receiver's in-file.
  void Send(int32_t signature, const std::string& lines) {
    char header[16];
    // A block begins with a sign, the signature padded to eight digits, and a line feed: 2 becomes
    // "+00000002". Even the longest int32_t fits the 16 bytes with its terminator. The answer
    // carries the same signature, as the Shutdown test checks.
    std::snprintf(header, sizeof header, "+%08d\n", signature);
    WriteFileBytes(dir_.file("ZorvBatch.In"), header + lines);
  }

  static std::string Console() { return qm::console_record::Text(); }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  std::string folder_, savedHome_;
  SettingsRecord saved_;
  StateRecord savedState_;
};

TEST_F(TSCommTest, TheStartNormalisesTheSettingsAndTellsHowItRuns) {
  // One start: the settings as the user left them, the settings expected afterwards, the
  // zero-based connection and the line on the console. An address count of 1 is told as 2
  // connections. Target 0 becomes 1, which is connection 0; target 2 stays and is connection 1.
  // Without polling both numbers drop to 0, and a sender's target drops to 0 but is told as target
  // 1.
  struct Case {
    int8_t kind;
    bool polling;
    uint8_t addresses, target;
    uint8_t addressesAfter, targetAfter;
    int32_t connection;
    std::string line;
  };
  const Case cases[] = {
      {1, true, 1, 0, 1, 1, 0,
       "Batch processing started as receiver, polling, connections = 2, target = 1."},
      {1, true, 1, 2, 1, 2, 1,
       "Batch processing started as receiver, polling, connections = 2, target = 2."},
      {1, false, 3, 2, 0, 0, 0, "Batch processing started as receiver."},
      {2, true, 1, 2, 1, 0, 0,
       "Batch processing started as sender, polling, connections = 2, target = 1."},
  };
  for (const Case& c : cases) {
    // The files must have their size before the start: 2 MiB (2097152 bytes) each when addresses
    // remain after normalising, empty otherwise.
    Files(c.addressesAfter > 0 ? 2u << 20 : 0);
    SettingsRecord& s = Settings_Setup;
    s.BatchCommKind = c.kind;
    s.BatchCommPolling = c.polling;
    s.BatchCommAddresses = c.addresses;
    s.BatchCommTarget = c.target;
    qm::console_record::Clear();
    // A value other than zero is planted, so the check below proves that the start itself clears
    // the timeout of a login key.
    KeyTimeout_TSComm = 5;
    EXPECT_TRUE(Startup_TSComm()) << c.line;
    EXPECT_EQ(s.BatchCommAddresses, c.addressesAfter) << c.line;
    EXPECT_EQ(s.BatchCommTarget, c.targetAfter) << c.line;
    EXPECT_EQ(TargetConnection_TSComm, c.connection) << c.line;
    EXPECT_EQ(KeyTimeout_TSComm, 0) << c.line;
    EXPECT_NE(Console().find(c.line + "\n"), std::string::npos) << Console();
    // The two roles use the same pair of files crosswise: what the receiver reads is what the
    // sender writes.
    const bool sender = c.kind == 2;
    EXPECT_EQ(std::string(InFile_BatchComm), folder_ + (sender ? "ZorvBatch.Out" : "ZorvBatch.In"));
    EXPECT_EQ(std::string(OutFile_BatchComm), folder_ + (sender ? "ZorvBatch.In" : "ZorvBatch.Out"));
    // Each case has to start from a closed channel, as the next one changes role and file size.
    Close_TSComm();
  }
}

TEST_F(TSCommTest, WithoutABatchFolderTheFilesLieInTheApplicationsFolder) {
  Assign_Strings(ApplHomePath_StimBase, folder_.c_str(), int(folder_.size()) - 1);
  // A zero in the first character makes the path empty, which is the case where the application's
  // folder takes over. TearDown puts the application's path back.
  Settings_Setup.BatchCommPath[0] = 0;
  Files(0);
  ASSERT_TRUE(Startup_TSComm());
  EXPECT_EQ(std::string(InFile_BatchComm), folder_ + "ZorvBatch.In");
}

TEST_F(TSCommTest, ActivationSwitchesTheServiceOnAndOff) {
  // The partner has not written the in-file yet: the service is on, says once that it waits
  // for that file, and starts when it comes.
  Activate_TSComm();
  // Active and running are two states: the service is switched on here although the channel has
  // not started, because the in-file is missing.
  EXPECT_TRUE(State_StimBase.BatchActive);
  EXPECT_FALSE(Running_TSComm());
  EXPECT_NE(Console().find("Batch processing waits for the partner's file \"" + folder_ +
                           "ZorvBatch.In\"."),
            std::string::npos)
      << Console();
  // Zeroing the next read time makes the following call look at the file at once; otherwise the
  // result would depend on how much time has passed. The file is still missing, so the call
  // returns false and the service goes on waiting.
  Channel_BatchComm.NextReadTime = 0;
  EXPECT_FALSE(Process_TSComm());
  Files(0);
  Channel_BatchComm.NextReadTime = 0;
  EXPECT_TRUE(Process_TSComm());
  EXPECT_TRUE(Running_TSComm());
  EXPECT_NE(Console().find("found, \nbatch processing started."), std::string::npos);
  // Waiting for the partner is no failure, so the word must not have appeared up to here.
  EXPECT_EQ(Console().find("failed"), std::string::npos) << Console();
  // Kind 0 means no batch communication. Activate_TSComm serves both directions and takes the
  // wanted state from the settings.
  Settings_Setup.BatchCommKind = 0;
  Activate_TSComm();
  EXPECT_FALSE(State_StimBase.BatchActive);
  EXPECT_FALSE(Running_TSComm());
  EXPECT_NE(Console().find("Batch processing stopped.\n"), std::string::npos);
  // A folder the channel cannot use is a failed start.
  ::chmod(dir_.path().c_str(), 0770);
  // Mode 0770 leaves the owner full access, so the failure comes from the access given to the
  // group and not from a file that cannot be opened. The mode is put back before the check, so the
  // folder is as before even if the check fails.
  Settings_Setup.BatchCommKind = 1;
  Activate_TSComm();
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_NE(Console().find("Batch processing failed to start."), std::string::npos) << Console();
}

TEST_F(TSCommTest, ShutdownEndsTheCommunicationOnceAndThenTheProgram) {
  Files(0);
  Activate_TSComm();
  ASSERT_TRUE(Running_TSComm());
  // The block is put in the file only after the service runs, so it is handled by the
  // Process_TSComm call below and not by the start.
  Send(2, "Shutdown\n");
  Channel_BatchComm.NextReadTime = 0;
  (void)Process_TSComm();
  EXPECT_FALSE(State_StimBase.BatchActive);
  // Exactly one call is expected: a second one would show that closing the communication asks for
  // the program's end again.
  EXPECT_EQ(programEnds, 1);
  EXPECT_TRUE(ShutdownDone_TSComm);
  EXPECT_EQ(ReadFileBytes(dir_.file("ZorvBatch.Out")), "+00000002\nReply_Shutdown Done\n");
  // Quitting afterwards keeps the answer for the other side.
  Close_TSComm();
  EXPECT_EQ(ReadFileBytes(dir_.file("ZorvBatch.Out")), "+00000002\nReply_Shutdown Done\n");
}

// With imaging on, the end of the communication asks the user how the imaging link goes on;
// a Shutdown ends the program, whose end takes the link with it: it asks nothing, so that the
// program answered done is not held at a question.
TEST_F(TSCommTest, AShutdownAsksNothingAboutTheImagingLinkATerminateAsks) {
  // Terminate runs first and Shutdown second, so the pass that must ask nothing follows the one
  // that asked.
  for (const bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "Shutdown" : "Terminate");
    // (Stopping imaging takes the channel's role back from the link.)
    Settings_Setup.ImagingKind = 5;
    // The kind is set again in each pass, because the first pass changes the channel's role when
    // imaging is stopped.
    Settings_Setup.BatchCommKind = 1;
    InitModules_TSComm();
    programEnds = 0;
    // Clears the alerts of the earlier pass. Without it the question asked by Terminate would
    // still be listed and be counted against Shutdown.
    qm::ResetAlertScript();
    Files(0);
    Activate_TSComm();
    ASSERT_TRUE(Running_TSComm()) << Console();
    // The answer is scripted only where a question is expected.
    if (!shutdown) qm::ScriptChoiceAnswer(2);  // "Stop Imaging"
    Send(2, shutdown ? "Shutdown\n" : "Terminate\n");
    Channel_BatchComm.NextReadTime = 0;
    (void)Process_TSComm();
    bool asked = false;
    for (const std::string& a : qm::AlertsShown())
      asked |= a == "Imaging program terminated. Do you want:";
    EXPECT_EQ(asked, !shutdown);
    // Both words end the communication, but only Shutdown ends the program, so Terminate must
    // leave the counter at 0.
    EXPECT_EQ(programEnds, shutdown ? 1 : 0);
    EXPECT_FALSE(State_StimBase.BatchActive);
    Close_TSComm();
  }
}

TEST_F(TSCommTest, WithoutALoginTheServiceKeepsRunning) {
  Files(0);
  Activate_TSComm();
  // The flag stands for a missing login. It is set after the activation, so the service is already
  // running when the commands arrive.
  State_StimBase.RemoteFlag = true;
  Send(2, "Terminate\n");
  Channel_BatchComm.NextReadTime = 0;
  (void)Process_TSComm();
  EXPECT_TRUE(State_StimBase.BatchActive);
  // This Shutdown is already in the file when the service starts again, while the next one arrives
  // with the service running. Neither may end the program, and each block carries a new signature.
  Send(4, "Shutdown\n");
  (void)Startup_TSComm();
  Send(6, "Shutdown\n");
  Channel_BatchComm.NextReadTime = 0;
  (void)Process_TSComm();
  EXPECT_EQ(programEnds, 0);
  EXPECT_TRUE(State_StimBase.BatchActive);
}

// ---- the program's command set through the channel ----------------------------------------------

class CommandSetTest : public ::testing::Test {
 protected:
  // Brings the program to its idle state with a login present, so that commands are served, and
  // then connects a peer that talks through the files in the test's folder. If the peer does not
  // start, the fatal check keeps the test body from running.
  void SetUp() override {
    saved_ = Settings_Setup;
    savedState_ = State_StimBase;
    State_StimBase.RemoteFlag = false;
    State_StimBase.RunState = 0;
    State_StimBase.AcquiringSeries = false;
    State_StimBase.ExecutingProtocol = false;
    State_StimBase.CurrTree = nullptr;
    InitModules_TSComm();
    qm::ResetLogin();
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    ASSERT_TRUE(peer_.Start(dir_.path()));
  }
  // The peer stops first, so nothing more comes through the channel while the modules, the login
  // hooks and the globals are put back.
  void TearDown() override {
    peer_.Stop();
    InitModules_TSComm();
    qm::ResetLogin();
    Settings_Setup = saved_;
    State_StimBase = savedState_;
  }

  // Compares whole lines, so the blanks and ## signs around a message have to match too.
  static bool AlertShown(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l == text) return true;
    return false;
  }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  // Declared after the folder and therefore destroyed before it, as members go in reverse order.
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
  StateRecord savedState_;
};

// A trailing comma still counts as the bare word, but an argument makes the line unknown.
TEST_F(CommandSetTest, QueryAnswersTheStateWordAloneBeforeEveryGate) {
  EXPECT_EQ(peer_.Ask({"Query", "Query,", "Query x"}),
            (std::vector<std::string>{"Query_Idle", "Query_Idle", "error_not_found: \"Query \""}));
  struct Case {
    std::function<void()> set;
    std::string word;
  };
  const Case cases[] = {
      {[] { State_StimBase.RunState = qm::kRunTerminate; }, "Query_Quitting"},
      {[] { State_StimBase.AcquiringSeries = true; }, "Query_Acquiring"},
      {[] {
         // Waiting is told only together with acquiring: both flags set give one word of their own
         // instead of "Query_Acquiring".
         State_StimBase.AcquiringSeries = true;
         State_StimBase.RunState = qm::kRunWait;
       },
       "Query_Aq_Waiting"},
      {[] { State_StimBase.ExecutingProtocol = true; }, "Query_Executing"},
      {[] { State_StimBase.RunningTask = true; }, "Query_Running"},
      {[] { State_StimBase.RemoteFlag = true; }, "Query_NoLogin"},
  };
  for (const Case& c : cases) {
    // Each case sets only its own flags, so what the case before it set has to be cleared first.
    // The last case leaves RemoteFlag on, and the refusal checked after the loop relies on that.
    State_StimBase.RunState = 0;
    State_StimBase.AcquiringSeries = State_StimBase.ExecutingProtocol = false;
    State_StimBase.RunningTask = State_StimBase.RemoteFlag = false;
    c.set();
    EXPECT_EQ(peer_.One("Query"), c.word);
  }
  // Without a login only Query is served; every other word gets the bare refusal.
  State_StimBase.RunState = 0;
  State_StimBase.RunningTask = false;
  EXPECT_EQ(peer_.Ask({"SetValue 3 2.5", "Query"}),
            (std::vector<std::string>{"error_NoLogin", "Query_NoLogin"}));
  // The refused command must not have stored its 2.5.
  EXPECT_EQ(Settings_Setup.Value[3], saved_.Value[3]);
}

TEST_F(CommandSetTest, SetValueStoresAUserValueWithinItsRange) {
  EXPECT_EQ(peer_.One("SetValue 3 2.5"), "Reply_SetValue  Done");
  EXPECT_EQ(Settings_Setup.Value[3], 2.5);
  // 31 is the last valid index, and the suffix m scales by a thousandth, so -1m is stored as
  // -0.001.
  EXPECT_EQ(peer_.One("SetValue 31 -1m"), "Reply_SetValue  Done");
  EXPECT_DOUBLE_EQ(Settings_Setup.Value[31], -1e-3);
  EXPECT_EQ(peer_.Ask({"SetValue 32 1", "SetValue 2", "SetValue x 1", "SetValue 2 nan"}),
            (std::vector<std::string>{
                "error_range: the value's index takes 0 to 31, not 32: \"SetValue \"",
                "error_syntax: the value is missing: \"SetValue \"",
                "error_syntax: the value's index takes a whole number, not \"x\": \"SetValue \"",
                "error_syntax: the value takes a number, not \"nan\": \"SetValue \""}));
  // Two of the refused lines name index 2, one without a value and one with "nan"; neither may
  // touch it.
  EXPECT_EQ(Settings_Setup.Value[2], saved_.Value[2]);
}

TEST_F(CommandSetTest, TheLastLineAndItsNumberWaitForTheProtocols) {
  struct Case {
    std::string line;
    double value;
  };
  // The number is taken from the first later word that begins with a digit. In the first line -5
  // begins with a sign and is passed over, 12:30:05 is read as a time of 12*3600 + 30*60 + 5 =
  // 45005 seconds, and the 7 is not reached. The order of the cases matters: the last expects the
  // 17 of the one before it.
  const Case cases[] = {
      {"acknowledged -5 12:30:05 7", 45005},
      {"acknowledged 2.5e3 x", 2500},
      {"acknowledged 17", 17},
      {"acknowledged .5 x", 17},  // no word begins with a digit: the value stays
  };
  for (const Case& c : cases) {
    (void)peer_.Ask({c.line});
    EXPECT_EQ(std::string(LastInput_TSCommIO), c.line);
    EXPECT_EQ(LastValue_TSCommIO, c.value) << c.line;
  }
  (void)peer_.Ask({"Reply_GetParameters error_nil"});
  // A reply that reports an error sets the number to 0 instead of keeping the old 17, and shows
  // two alert lines.
  EXPECT_EQ(LastValue_TSCommIO, 0);
  EXPECT_TRUE(AlertShown(" ## Batch Communication ERROR ## "));
  EXPECT_TRUE(AlertShown(" ## \"Reply_GetParameters error_nil\". ## "));
  // A protocol's value event goes to the partner and empties both: a protocol IF on the batch
  // input sees only the partner's next line.
  (void)peer_.Ask({"acknowledged 9"});
  WriteValueParams event{};
  Assign_Strings(event.WriteLabel, "Value 1");
  // Sends the event's text to the partner; it comes back as the reply to the next Ask.
  event.ToBatch = 1;
  EXPECT_TRUE(WriteValueEvent_ProtRunProcs(event));
  EXPECT_EQ(LastInput_TSCommIO[0], 0);
  EXPECT_EQ(LastValue_TSCommIO, 0);
  EXPECT_FALSE(IfBatchEvent_ProtRunProcs(nullptr, -1, 0));
  // The plain "acknowledged" gets no reply of its own, so the list holds only the event's text.
  // The line does fill the last input again, and the batch condition, false a moment ago, is now
  // true.
  EXPECT_EQ(peer_.Ask({"acknowledged"}), (std::vector<std::string>{"Value 1"}));
  EXPECT_TRUE(IfBatchEvent_ProtRunProcs(nullptr, -1, 0));
}

// Credentials as the partner writes them: XORed with the key, two characters per byte.
std::string Coded(const std::string& plain, uint16_t key) {
  std::string out;
  for (size_t i = 0; i < plain.size(); ++i) {
    // Characters at even positions use the key's low byte, those at odd positions its high byte,
    // and each result is written low half first. With key 0x1234, "an" gives 0x61^0x34 = 0x55 and
    // 0x6E^0x12 = 0x7C, so "EELG". All characters lie between 64 and 79, so no blank can split the
    // word.
    const uint8_t b = uint8_t(plain[i]) ^ (i % 2 == 0 ? uint8_t(key & 0xFF) : uint8_t(key >> 8));
    out += char(64 + (b & 15));
    out += char(64 + (b >> 4));
  }
  return out;
}

// Hold what the login hook was last given. They have static storage because the hook captures
// nothing.
std::string loginUser, loginPassword;

TEST_F(CommandSetTest, TheLoginDecodesItsCredentialsAndKeepsThemNowhere) {
  // Without the laboratory mode the login words are unknown.
  EXPECT_EQ(peer_.One("GetLoginKey"), "error_not_found: \"GetLoginKey\"");
  qm::Login.isGLP = [] { return true; };
  qm::Login.login = [](const char* user, int, const char* password, int) {
    loginUser = user;
    loginPassword = password;
    return loginUser == "anna" && loginPassword == "s3cret!";
  };
  // The mode is on now, but no key has been handed out, so the line is turned down as invalid.
  EXPECT_EQ(peer_.One("Login anna x"), "Reply_Login invalid");  // no key yet
  const std::string key = peer_.One("GetLoginKey");
  ASSERT_EQ(key.rfind("Reply_GetLoginKey ", 0), 0u) << key;
  // The prefix with its blank is 18 characters long; what follows is the key in decimal.
  const long value = std::stol(key.substr(18));
  ASSERT_GE(value, 0);
  // Below this bound the key fits in 16 bits, so the cast further down loses nothing.
  ASSERT_LT(value, 65336);
  // A key is good for 60 seconds from its issue; the check allows one second of running time.
  EXPECT_NEAR(KeyTimeout_TSComm, GetTime_RealTime() + 60, 1);
  const uint16_t k = uint16_t(value);
  EXPECT_EQ(peer_.One("Login " + Coded("anna", k) + " " + Coded("s3cret!", k)),
            "Reply_Login Succeeded");
  EXPECT_EQ(loginUser, "anna");
  EXPECT_EQ(loginPassword, "s3cret!");
  // The same key still serves after a successful login: wrong credentials are answered with
  // "failed", while "invalid" is kept for a missing or expired key.
  EXPECT_EQ(peer_.One("Login " + Coded("anna", k) + " " + Coded("wrong", k)), "Reply_Login failed");
  EXPECT_EQ(peer_.One("Login " + Coded("anna", k)),
            "error_syntax: Reply_Login  the user's name and the password are to be given: "
            "\"Login \"");
  // Moves the end of the key's life into the past instead of waiting a minute. Correct credentials
  // are now refused as well.
  KeyTimeout_TSComm = GetTime_RealTime() - 1;
  EXPECT_EQ(peer_.One("Login " + Coded("anna", k) + " " + Coded("s3cret!", k)),
            "Reply_Login invalid");
}

TEST_F(CommandSetTest, ALoginLineOutsideTheLaboratoryModeLeavesOnlyItsWord) {
  (void)peer_.Ask({"Login anna secret"});
  // Other lines are kept whole for the protocols, but a login line is cut after its word, so the
  // name and password do not stay readable in the last input.
  EXPECT_EQ(std::string(LastInput_TSCommIO), "Login ");
}

TEST_F(CommandSetTest, WindowCommandsPlaceShowAndCloseDialogsByName) {
  qm::test::TestDialog probe;
  ASSERT_TRUE(probe.Describe("Probe"));
  ASSERT_TRUE(probe.Open(true, false, 0, true, false, "Probe"));
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(&probe.record, top, left, height, width);
  // The name is matched without regard to case, the numbers are top, left, height and width, and
  // success brings no reply.
  EXPECT_EQ(peer_.Ask({"SetWindow probe 300 310 0 0"}), std::vector<std::string>{});
  int32_t top2 = 0, left2 = 0, height2 = 0, width2 = 0;
  GetWindowPos_ModDialog(&probe.record, top2, left2, height2, width2);
  EXPECT_NE(top2, top);
  EXPECT_NE(left2, left);
  EXPECT_EQ(height2, height);  // 0 keeps what the window has
  EXPECT_EQ(width2, width);
  // The numbers are read in order, so after two of them the height is the first one missed; a
  // negative size is refused, while 0 is allowed.
  EXPECT_EQ(peer_.Ask({"SetWindow probe 1 2", "SetWindow probe 1 2 3 -4"}),
            (std::vector<std::string>{
                "error_syntax: Reply_SetWindow  the height is missing: \"SetWindow \"",
                "error_syntax: Reply_SetWindow  the width takes 0 to 2147483647, not -4: "
                "\"SetWindow \""}));
  // The window's close procedure decides: a refusal keeps it on the screen and is answered
  // with the window and the reason it gave, an agreement closes it, also where the procedure
  // itself only answers.
  probe.record.Procs.Close = [](int32_t) {
    // The alert line written while the close procedure runs becomes the reason in the reply.
    WriteAlertLine_TermIO("Probe: the values are not stored yet.");
    return false;
  };
  EXPECT_EQ(peer_.Ask({"CloseWindow Probe"}),
            std::vector<std::string>{"CloseWindow  failed: \"Probe\" stays open: Probe: the "
                                     "values are not stored yet."});
  EXPECT_TRUE(probe.record.Shown);
  // This procedure only agrees and does not hide the window, so the closing has to be done by the
  // command.
  probe.record.Procs.Close = [](int32_t) { return true; };
  // A name that finds no window is answered with the failure and the names there are; the
  // windows that were found are shown or closed all the same.
  const std::vector<std::string> replies =
      peer_.Ask({"ShowWindow Nothing", "CloseWindow Nothing PROBE", "SetWindow \"No Such\" 1 2 3 4",
                 "CloseWindow probe"});
  // Fatal, because the lines below index the replies.
  ASSERT_EQ(replies.size(), 4u);
  const std::string names = "; the windows are named ";
  // Only the beginning is compared, as the list of names depends on which dialogs exist. That
  // "Probe" is in it is checked separately for the three failures.
  EXPECT_EQ(replies[0].rfind("ShowWindow  failed: no window is named \"Nothing\"" + names, 0), 0u)
      << replies[0];
  EXPECT_EQ(replies[1].rfind("CloseWindow  failed: no window is named \"Nothing\"" + names, 0), 0u)
      << replies[1];
  EXPECT_EQ(replies[2].rfind("SetWindow  failed: no window is named \"No Such\"" + names, 0), 0u)
      << replies[2];
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(replies[i].find("\"Probe\""), std::string::npos) << i;
  EXPECT_EQ(replies[3], "CloseWindow  Done");
  EXPECT_FALSE(probe.record.InFront);
  EXPECT_FALSE(probe.record.Shown);
}

// ---- SetPGF ----

class SetPgfTest : public CommandSetTest {
 protected:
  // Builds a small pool on top of the command set: sequence S as source and T as target. The base
  // class runs first, so its copy of the state is taken before the limits below are changed.
  void SetUp() override {
    CommandSetTest::SetUp();
    State_StimBase.MaxSamplePoints = 500000;
    State_StimBase.MaxStimPoints = 2000000;
    State_StimBase.StimBufferCount = 4;
    State_StimBase.MaxOutVolts = 10;
    // The interface's channel counts and sampling limit are globals of their own, outside the
    // state record, and need their own copies.
    savedDacs_ = NumberDacChannels_ITCBase;
    savedAdcs_ = NumberAdcChannels_ITCBase;
    savedMinSampling_ = MinSamplingTime_ITCBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    MinSamplingTime_ITCBase = 5e-6;
    InitModule_StimFile();
    InitModule_PgfBase();
    PgfPoolTree_PgfBase = Define_Tree("SetPgfTest.OR", Levels_Stim, RamSizes_Stim,
                                      FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                      RecordInit_StimFile);
    ASSERT_NE(PgfPoolTree_PgfBase, nullptr);
    void* root = Create_Tree(PgfPoolTree_PgfBase, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    source_ = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, root, "S");
    target_ = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, root, "T");
    // S: a second channel of three segments with levels 1, 2, 3; T: two channels.
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, source_));
    *c = *Channel(source_, 1);
    // These differ from every DA and AD number the commands ask for, so a change made to the
    // source instead of the copy would show.
    c->DacChannel = 3;
    c->AdcChannel = 5;
    // Assigning the channel record copies its fields but not its children, so the segments are
    // created one by one. The level is set after the copy, which would otherwise overwrite it.
    for (int k = 1; k <= 3; ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, c));
      *g = *static_cast<StimSegmentRecord*>(Get_Tree(Channel(source_, 1), 1));
      g->Voltage = k;
    }
    (void)Create_Tree(PgfPoolTree_PgfBase, target_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the tree is shut down while its handle is still valid, and the base
    // class restores the state last.
    Shutdown_Tree(PgfPoolTree_PgfBase);
    InitModule_PgfBase();
    NumberDacChannels_ITCBase = savedDacs_;
    NumberAdcChannels_ITCBase = savedAdcs_;
    MinSamplingTime_ITCBase = savedMinSampling_;
    CommandSetTest::TearDown();
  }
  int32_t savedDacs_ = 0, savedAdcs_ = 0;
  double savedMinSampling_ = 0;
  // Children are counted from 1. The cast is unchecked, so the node passed in must be a sequence.
  static StimChannelRecord* Channel(void* s, int32_t i) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, i));
  }
  StimulationRecord* source_ = nullptr;
  StimulationRecord* target_ = nullptr;
};

TEST_F(SetPgfTest, TheTargetBecomesTheCopiedChannelsOnlyWhenTheWholeLineSucceeds) {
  ASSERT_EQ(Entries_Tree(target_), 2);
  struct Case {
    std::string line, reply;
  };
  // Lines that must leave T as it is. The telling one has a good first group and a second group
  // whose channel 9 does not exist: had the groups been applied one at a time, T would already
  // have changed.
  const Case failures[] = {
      {"SetPGF TARGET= T", "error_syntax: Reply_SetPGF  no channel is given (SOURCE= <sequence> "
                           "CHANNEL= <n> DAC= <n> ADC= <n>): \"SetPGF \""},
      {"SetPGF TARGET= X SOURCE= S CHANNEL= 2 DAC= 0 ADC= 1", "Reply_SetPGF  target not found"},
      {"SetPGF TARGET= T SOURCE= Q CHANNEL= 2 DAC= 0 ADC= 1", "Reply_SetPGF  source not found"},
      {"SetPGF TARGET= T SOURCE= S CHANNEL= 9 DAC= 0 ADC= 1", "Reply_SetPGF  channel not found"},
      {"SetPGF TARGET= T SOURCE= S CHANNEL= 2 DAC= 0 ADC= 1 SOURCE= S CHANNEL= 9 DAC= 0 ADC= 1",
       "Reply_SetPGF  channel not found"},
      {"SetPGF TARGET= T SOURCE= S CHANNEL= 2 DAC= -1 ADC= 1",
       "error_syntax: the DA takes 0 to 32767, not -1: \"SetPGF \""},
      {"SetPGF TARGET= T SOURCE= S CHANNEL= 2 DAX= 0 ADC= 1",
       "error_syntax: Reply_SetPGF  each channel is given as SOURCE= <sequence> CHANNEL= <n> DAC= "
       "<n> ADC= <n>: \"SetPGF \""},
      {"SetPGF TARGET= T SOURCE= S CHANNEL= 2 DAC= 0 ADC= 1 SOURCE= S",
       "error_syntax: Reply_SetPGF  each channel is given as SOURCE= <sequence> CHANNEL= <n> DAC= "
       "<n> ADC= <n>: \"SetPGF \""},
  };
  for (const Case& c : failures) {
    EXPECT_EQ(peer_.One(c.line), c.reply) << c.line;
    EXPECT_EQ(Entries_Tree(target_), 2) << c.line;
  }
  // Keywords are taken in lower case and without a blank after the equals sign.
  EXPECT_EQ(peer_.Ask({"SetPGF target=T source=S channel=2 dac=0 adc=1"}),
            std::vector<std::string>{});
  // T had two channels and now has one: the copied channels replace the old ones and are not added
  // to them.
  ASSERT_EQ(Entries_Tree(target_), 1);
  const StimChannelRecord* c = Channel(target_, 1);
  EXPECT_NE(c, Channel(source_, 2));
  EXPECT_EQ(c->DacChannel, 0);
  EXPECT_EQ(c->AdcChannel, 1);
  // The link follows the channel's place in the target. The channel copied from T further down had
  // link 1 and gets 2 in second place.
  EXPECT_EQ(c->LinkChannel, 1);
  ASSERT_EQ(Entries_Tree(const_cast<StimChannelRecord*>(c)), 3);
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(static_cast<StimSegmentRecord*>(Get_Tree(const_cast<StimChannelRecord*>(c), k))->Voltage,
              k);
  // The source keeps its own channel.
  EXPECT_EQ(Channel(source_, 2)->DacChannel, 3);
  EXPECT_EQ(Entries_Tree(Channel(source_, 2)), 3);
  EXPECT_TRUE(State_StimBase.PgfModified);
  // Two groups, the second from the target itself: its old first channel is copied first.
  EXPECT_EQ(peer_.Ask({"SetPGF TARGET= T SOURCE= S CHANNEL= 1 DAC= 1 ADC= 2 SOURCE= T CHANNEL= 1 "
                       "DAC= 2 ADC= 3"}),
            std::vector<std::string>{});
  ASSERT_EQ(Entries_Tree(target_), 2);
  EXPECT_EQ(Channel(target_, 2)->LinkChannel, 2);
  EXPECT_EQ(Channel(target_, 2)->AdcChannel, 3);
  // The three segments are those the earlier command brought into T from S, so the copy was made
  // before the old channels were removed.
  EXPECT_EQ(Entries_Tree(Channel(target_, 2)), 3);
}

}  // namespace
