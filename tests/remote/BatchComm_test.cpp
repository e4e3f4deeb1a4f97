// The batch channel against a peer written here from the block format (a sign, eight digits,
// the lines, four zero bytes with several connections): start, the new-block test, replies and
// their prefix, the transport commands, queued lines, signatures, the region bound, the
// argument readers, the close, and the safety of the exchange folder and its files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ANSITerm.h"
#include "Alert.h"
#include "BatchComm.h"
#include "DialogTestRig.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include "FileSelect.h"
#include "IOBase.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "RealTime.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

constexpr size_t kRegion = 1u << 20;

// ---- the peer's side of the block format ----

std::string Header(int32_t signature, char sign = '+') {
  char text[16];
  std::snprintf(text, sizeof text, "%c%08d\n", sign, signature);
  return text;
}

std::string BlockText(int32_t signature, const std::vector<std::string>& lines) {
  std::string text = Header(signature);
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

struct Block {
  char sign = 0;
  int32_t signature = -1;
  std::vector<std::string> lines;
  bool zeros = false;  // ended by four zero bytes
  size_t end = 0;      // offset after the block
};

Block ParseBlock(const std::string& bytes, size_t start = 0) {
  Block b;
  if (bytes.size() < start + 10) return b;
  b.sign = bytes[start];
  b.signature = std::stoi(bytes.substr(start + 1, 8));
  size_t p = start + 10;  // after the LF of the header
  for (;;) {
    if (p >= bytes.size()) break;
    if (bytes[p] == 0) {
      b.zeros = bytes.compare(p, 4, std::string(4, '\0')) == 0;
      break;
    }
    const size_t lf = bytes.find('\n', p);
    if (lf == std::string::npos || lf == p) break;
    b.lines.push_back(bytes.substr(p, lf - p));
    p = lf + 1;
  }
  b.end = p;
  return b;
}

// ---- the handlers of a pass ----

int commands = 0, ends = 0, shutdowns = 0;
bool (*programCommands)() = nullptr;

bool Commands() {
  ++commands;
  return programCommands != nullptr && programCommands();
}
void Ended() { ++ends; }
void ShutDown() { ++shutdowns; }

bool flag = true;
char secret[80] = "hunter2";
char notes[80] = "a note";
int menuRuns = 0;

class BatchCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDir_ = DefaultDir_IOBase;
    const std::string folder = dir_.path() + "/";
    Assign_Strings(DefaultDir_IOBase, folder.c_str(), int(folder.size()) - 1);
    InitModule_MacrosTools();
    InitModule_ModMenus();
    InitModule_BatchComm();
    pf::ResetFileCalls();
    Terminated_MacEnv = false;
    commands = ends = shutdowns = 0;
    programCommands = nullptr;
    in_ = dir_.file("ZorvBatch.In");
    out_ = dir_.file("ZorvBatch.Out");
    SetPaths(in_, out_);
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Terminated_MacEnv = false;
    InitModule_BatchComm();
    InitModule_MacrosTools();
    InitModule_ModMenus();
    pf::ResetFileCalls();
    Assign_Strings(DefaultDir_IOBase, savedDir_.c_str(), int(savedDir_.size()) - 1);
  }

  static void SetPaths(const std::string& in, const std::string& out) {
    Assign_Strings(InFile_BatchComm, in.c_str(), int(in.size()) - 1);
    Assign_Strings(OutFile_BatchComm, out.c_str(), int(out.size()) - 1);
  }

  // A receiver on an empty in-file (the peer made it, owner-only).
  bool StartReceiver(bool polling, int32_t connections = 1, int32_t region = 0) {
    if (!std::ifstream(in_).good()) WriteFileBytes(in_, "");
    ::chmod(in_.c_str(), 0600);
    return Startup_BatchComm(false, polling, connections, region);
  }

  static bool Pass() {
    Channel_BatchComm.NextReadTime = 0;
    return Process_BatchComm(Commands, ShutDown, Ended);
  }

  // The peer writes a block into the receiver's in-file (region 0 of one connection).
  void Send(int32_t signature, const std::vector<std::string>& lines) {
    std::fstream f(in_, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    f << BlockText(signature, lines);
  }

  // A block sent and answered; the answer as the peer reads it.
  Block Ask(const std::vector<std::string>& lines) {
    signature_ += 2;
    Send(signature_, lines);
    (void)Pass();
    return ParseBlock(ReadFileBytes(out_));
  }

  static std::string Console() { return qm::console_record::Text(); }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  std::string in_, out_, savedDir_;
  int32_t signature_ = 100;
};

// ---- start --------------------------------------------------------------------------------------

TEST_F(BatchCommTest, StartAnnouncesItselfWithABlockOfSignatureZero) {
  ASSERT_TRUE(StartReceiver(true));
  EXPECT_TRUE(Running_BatchComm());
  EXPECT_EQ(ReadFileBytes(out_), "+00000000\nStarted\n");
  struct stat st {};
  ASSERT_EQ(::stat(out_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Channel_BatchComm.Status, 1);
}

TEST_F(BatchCommTest, ASenderWithTwoConnectionsPreparesBothFilesAndEveryRegion) {
  SetPaths(out_, in_);  // the sender reads ZorvBatch.Out and writes ZorvBatch.In
  ASSERT_TRUE(Startup_BatchComm(true, true, 2, 0));
  const std::string written = ReadFileBytes(in_);
  const std::string read = ReadFileBytes(out_);
  ASSERT_EQ(written.size(), 2 * kRegion);
  ASSERT_EQ(read.size(), 2 * kRegion);
  EXPECT_EQ(read, std::string(2 * kRegion, '\0'));
  const std::string block = "+00000000\nStarted\n" + std::string(4, '\0');
  for (size_t r = 0; r < 2; ++r) {
    const std::string region = written.substr(r * kRegion, kRegion);
    EXPECT_EQ(region.substr(0, block.size()), block);
    EXPECT_EQ(region.find_first_not_of('\0', block.size()), std::string::npos);
  }
  EXPECT_EQ(Channel_BatchComm.AddressIndex, 1);
}

TEST_F(BatchCommTest, AReceiverSkipsTheBlockLeftFromAnEarlierRun) {
  WriteFileBytes(in_, BlockText(42, {"GetTime"}));
  ASSERT_TRUE(StartReceiver(true));
  EXPECT_EQ(Channel_BatchComm.LastInSignature[0], 42);
  EXPECT_FALSE(Pass());
  EXPECT_EQ(ParseBlock(ReadFileBytes(out_)).lines, std::vector<std::string>{"Started"});
  Send(44, {"GetTime"});
  EXPECT_TRUE(Pass());
  const Block b = ParseBlock(ReadFileBytes(out_));
  EXPECT_EQ(b.signature, 44);
  ASSERT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(b.lines[0].rfind("Time ", 0), 0u);
}

TEST_F(BatchCommTest, AReceiverRefusesALeftBlockThatEndedTheCommunication) {
  for (const char* header : {"+00000012 shutdown\n", "+00000012 Terminate\n", "x12\n"}) {
    WriteFileBytes(in_, header);
    InitModule_BatchComm();
    SetPaths(in_, out_);
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(StartReceiver(true)) << header;
    EXPECT_FALSE(Running_BatchComm());
    ASSERT_FALSE(qm::ConsoleAlertLines().empty()) << header;
    EXPECT_EQ(qm::ConsoleAlertLines().back(), "Syntax error in \"" + in_ + "\" header!");
  }
}

TEST_F(BatchCommTest, AReceiverWithSeveralConnectionsStartsOnAnUntouchedRegion) {
  WriteFileBytes(in_, std::string(2 * kRegion, '\0'));
  WriteFileBytes(out_, std::string(2 * kRegion, '\0'));
  ::chmod(out_.c_str(), 0600);
  ASSERT_TRUE(StartReceiver(true, 2, 1));
  const std::string written = ReadFileBytes(out_);
  ASSERT_EQ(written.size(), 2 * kRegion);
  EXPECT_EQ(written.substr(0, kRegion), std::string(kRegion, '\0'));
  EXPECT_EQ(written.substr(kRegion, 22), "+00000000\nStarted\n" + std::string(4, '\0'));
}

TEST_F(BatchCommTest, AReceiverTargetBeyondTheConnectionsFailsTheStart) {
  WriteFileBytes(out_, std::string(2 * kRegion, '\0'));
  EXPECT_FALSE(StartReceiver(true, 2, 2));
  EXPECT_NE(Console().find(" ## Batch Communication: target 3 is beyond the 2 connections ## "),
            std::string::npos);
  // The retries of the pass fail alike.
  EXPECT_FALSE(Pass());
  EXPECT_FALSE(Running_BatchComm());
}

// A receiver started before its partner wrote the in-file waits for it without a failure; a
// file it cannot use is said once, however often the start is retried.
TEST_F(BatchCommTest, AMissingInFileIsWaitedForAndRetriedOnceASecond) {
  EXPECT_FALSE(Startup_BatchComm(false, true, 1, 0));
  EXPECT_TRUE(AwaitsPartner_BatchComm());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Pass());
  }
  EXPECT_EQ(Console().find("Error opening"), std::string::npos) << Console();
  ASSERT_EQ(::mkdir(in_.c_str(), 0700), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Pass());
  }
  EXPECT_FALSE(AwaitsPartner_BatchComm());
  const std::string refused = "Error opening \"" + in_ + "\": a folder, not a file";
  const std::string console = Console();
  ASSERT_NE(console.find(refused), std::string::npos) << console;
  EXPECT_EQ(console.find(refused, console.find(refused) + 1), std::string::npos) << console;
  ASSERT_EQ(::rmdir(in_.c_str()), 0);
  WriteFileBytes(in_, "");
  ::chmod(in_.c_str(), 0600);
  const double before = GetTime_RealTime();
  EXPECT_TRUE(Pass());
  EXPECT_NE(Console().find("File \"" + in_ + "\" found, \nbatch processing started."),
            std::string::npos);
  // Once running, a pass looks at the channel at most once per interval.
  EXPECT_FALSE(Process_BatchComm(Commands, ShutDown, Ended));
  EXPECT_GE(Channel_BatchComm.NextReadTime, before);
}

// ---- the new-block test -------------------------------------------------------------------------

TEST_F(BatchCommTest, HeadersBeingWrittenOrUnreadableAreNotAnswered) {
  ASSERT_TRUE(StartReceiver(true));
  const std::string started = ReadFileBytes(out_);
  WriteFileBytes(in_, "-00000010\nGetTime\n");
  EXPECT_FALSE(Pass());
  WriteFileBytes(in_, "+\nGetTime\n");
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Console().find("syntax error"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(out_), started);

  WriteFileBytes(in_, "+12abc\nGetTime\n");
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Error_BatchComm, SyntaxError_BatchComm);
  EXPECT_NE(Console().find("  ## syntax error in command header! ##  \n  ## -> \"+12abc\"  "),
            std::string::npos);
  WriteFileBytes(in_, "\n");
  EXPECT_FALSE(Pass());
  EXPECT_NE(Console().find("  ## file is empty!                  ##  "), std::string::npos);
  // A shorter header reads as well.
  WriteFileBytes(in_, "+7\nGetTime\n");
  EXPECT_TRUE(Pass());
  EXPECT_EQ(ParseBlock(ReadFileBytes(out_)).signature, 7);
  // The same signature again is nothing new.
  EXPECT_FALSE(Pass());
}

// ---- the transport commands ---------------------------------------------------------------------

TEST_F(BatchCommTest, EveryLineGetsItsReplyInOrder) {
  ASSERT_TRUE(StartReceiver(true));
  struct Case {
    std::string line;
    std::string reply;  // "" none; "~" plus a pattern: a match
  };
  const std::vector<Case> cases = {
      {"Heartbeat", "~Heartbeat \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"},
      {"GetTime", "~Time \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"},
      {"GetTime x", "error_not_found: \"GetTime \""},
      {"Nonsense", "error_not_found: \"Nonsense\""},
      {"Nonsense= 3", "error_not_found: \"Nonsense=\""},
      {"acknowledged", ""},
      {"ConnectionProperties Sender", ""},
      {"Time 12:00:00.000", ""},
      {"Reply_Get Flag TRUE", ""},
      {"Heartbeat 12:00:00.000", "error_not_found: \"Heartbeat \""},
      {"Terminated", "acknowledged"},
      {"GetTime error_syntax", ""},
      {"ConnectionIdentify", "~ConnectionProperties Receiver, Polling, Connections= 1, Target= 1, "
                             "Sleep= .*"},
      {"WriteHeartbeat", "error_not_found: \"WriteHeartbeat\""},
      {"WriteHeartbeat ,", "error_syntax: \"WriteHeartbeat \""},
      {"SetSleep fast", "error_syntax: the polling interval takes 0 to 60 s, not fast: "
                        "\"SetSleep \""},
      {"WriteToNotebook \"two words\" and more", ""},
      {"WriteToNotebook ", "error_syntax: \"WriteToNotebook \""},
      {"SystemEvent Window Nope Show",
       "error_range: no window \"Nope\" is open; no window is open: \"SystemEvent \""},
      {"SystemEvent Application Back",
       "error_range: the application event takes ToFront, not \"Back\": \"SystemEvent \""},
      {"SystemEvent Application", "error_syntax: the kind (Application or Window) and its name "
                                  "are to be given: \"SystemEvent \""},
      {"SystemEvent Dock Hide", ""},
      {"Get Nowhere Flag", "~error_syntax: no window is named \"Nowhere\"; .*: \"Get \""},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  const Block b = Ask(lines);
  EXPECT_EQ(b.sign, '+');
  EXPECT_EQ(b.signature, signature_);
  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (!c.reply.empty()) expected.push_back(c.reply);
  ASSERT_EQ(b.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i][0] == '~')
      EXPECT_TRUE(std::regex_match(b.lines[i], std::regex(expected[i].substr(1)))) << b.lines[i];
    else
      EXPECT_EQ(b.lines[i], expected[i]);
  }
  EXPECT_NE(Console().find("\ntwo words\n"), std::string::npos);
  EXPECT_EQ(commands, int(cases.size()) - 1);  // the heartbeat never reaches the program
}

// A note longer than a notebook line is kept whole, quoted or as one word: it goes on on the
// next lines of the notebook.
TEST_F(BatchCommTest, ALongNoteIsWrittenWhole) {
  ASSERT_TRUE(StartReceiver(true));
  std::string quoted, word;
  for (int i = 0; i < 30; ++i) quoted += "note " + std::to_string(1000 + i) + ";";  // 300
  for (int i = 0; i < 30; ++i) word += "word" + std::to_string(100000 + i);            // 300
  const Block b = Ask({"WriteToNotebook \"" + quoted + "\"", "WriteToNotebook " + word});
  EXPECT_TRUE(b.lines.empty()) << b.lines.front();
  for (const std::string& note : {quoted, word}) {
    const std::string wrapped = note.substr(0, 255) + "\n" + note.substr(255) + "\n";
    EXPECT_NE(Console().find(wrapped), std::string::npos) << Console();
  }
}

TEST_F(BatchCommTest, TheProgramsCommandSetComesBeforeTheTransportWords) {
  ASSERT_TRUE(StartReceiver(false));
  programCommands = [] {
    if (!IsCommand_BatchComm("GetTime")) return false;
    StartReply_BatchComm("Mine");
    return true;
  };
  const Block b = Ask({"GetTime", "Heartbeat"});
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[0], "Mine");  // bidirectional: no prefix
  EXPECT_EQ(b.lines[1].rfind("Heartbeat ", 0), 0u);
}

// Started ends the block: the lines after it are not done, and each is answered so.
TEST_F(BatchCommTest, StartedEndsTheBlock) {
  ASSERT_TRUE(StartReceiver(true));
  const Block b = Ask({"Started", "GetTime", "Nonsense"});
  EXPECT_EQ(b.lines,
            (std::vector<std::string>{
                "acknowledged",
                "error_syntax: not done: the Started before it ends the block: \"GetTime\"",
                "error_syntax: not done: the Started before it ends the block: \"Nonsense\""}));
  EXPECT_EQ(commands, 1);
}

// The lines after Terminate in its block are not done; each is answered so, except the other
// side's own replies, which are never answered.
TEST_F(BatchCommTest, TerminateAnswersAndStopsTheChannelKeepingItsFiles) {
  ASSERT_TRUE(StartReceiver(true));
  const Block b = Ask({"Terminate", "GetTime", "acknowledged", "", "Shutdown"});
  EXPECT_EQ(b.lines,
            (std::vector<std::string>{"Reply_Terminated",
                                      "error_terminated: not done: the Terminate before it ends "
                                      "the batch communication: \"GetTime\"",
                                      "error_terminated: not done: the Terminate before it ends "
                                      "the batch communication: \"Shutdown\""}));
  EXPECT_EQ(commands, 1);
  EXPECT_FALSE(Running_BatchComm());
  EXPECT_EQ(Channel_BatchComm.Status, 3);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(shutdowns, 0);
  EXPECT_NE(Console().find("Batch processing stopped."), std::string::npos);
  EXPECT_TRUE(std::ifstream(in_).good());
  EXPECT_TRUE(std::ifstream(out_).good());
  // No later block is answered, and no restart is tried.
  const std::string answered = ReadFileBytes(out_);
  Send(400, {"GetTime"});
  EXPECT_FALSE(Pass());
  EXPECT_EQ(ReadFileBytes(out_), answered);
  // Nor does switching the channel off take the last reply away from the other side.
  Shutdown_BatchComm();
  EXPECT_EQ(ReadFileBytes(out_), answered);
  EXPECT_TRUE(std::ifstream(in_).good());
}

// Every line after Shutdown in its block is answered, as not done: the program ends. The other
// side's own replies get no answer, as anywhere.
TEST_F(BatchCommTest, ShutdownRunsTheEndHandlerAndThenTheShutdownHandler) {
  ASSERT_TRUE(StartReceiver(false));
  const Block b = Ask({"Shutdown", "GetTime", "acknowledged", "Reply_Query Idle", "Echo x"});
  EXPECT_EQ(b.lines,
            (std::vector<std::string>{
                "Shutdown Done",
                "error_shutting_down: not done: the Shutdown before it ends the program: "
                "\"GetTime\"",
                "error_shutting_down: not done: the Shutdown before it ends the program: "
                "\"Echo \""}));
  EXPECT_EQ(commands, 1);  // only Shutdown reached the program's commands
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_NE(Console().find("Batch processing stopped: shutdown..."), std::string::npos);
}

// A Shutdown while something works on the open set keeps its block open, unanswered, while the
// program ends; no other block is read meanwhile. Once the program's end has stopped that work
// and stored the set, the answer tells the store's outcome, followed by the lines after it.
TEST_F(BatchCommTest, AShutdownWhileTheSetIsWorkedOnIsAnsweredOnceItIsStored) {
  qm::SetWorkOnTheSet([] { return true; });
  ASSERT_TRUE(StartReceiver(true));
  const Block b = Ask({"GetTime", "Shutdown", "GetTime"});
  qm::ResetWorkOnTheSet();
  EXPECT_EQ(b.sign, '-');
  EXPECT_TRUE(ShutdownWaits_BatchComm());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(shutdowns, 1);
  Send(400, {"GetTime"});
  EXPECT_FALSE(Pass());
  EXPECT_EQ(ParseBlock(ReadFileBytes(out_)).sign, '-');
  AnswerShutdown_BatchComm("the data file was closed but could not be stored: disk full");
  EXPECT_FALSE(ShutdownWaits_BatchComm());
  const Block a = ParseBlock(ReadFileBytes(out_));
  EXPECT_EQ(a.sign, '+');
  EXPECT_EQ(a.signature, 102);
  ASSERT_EQ(a.lines.size(), 3u);
  EXPECT_EQ(a.lines[0].rfind("Time ", 0), 0u) << a.lines[0];
  EXPECT_EQ(a.lines[1], "Reply_Shutdown Done, error: the data file was closed but could not be "
                        "stored: disk full");
  EXPECT_EQ(a.lines[2], "error_shutting_down: not done: the Shutdown before it ends the program: "
                        "\"GetTime\"");
  EXPECT_FALSE(Running_BatchComm());
  EXPECT_TRUE(std::ifstream(out_).good());
  EXPECT_NE(Console().find("Batch processing stopped: shutdown..."), std::string::npos);
}

// A Set line whose played command ends the program (the File menu's Quit) is answered as a
// Shutdown that waits: once the program's end has stored the set, with what that store could
// not do, and the lines after it as not done. The batch files stay for the partner to read it.
TEST_F(BatchCommTest, ASetThatEndsTheProgramIsAnsweredOnceTheSetIsStored) {
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "File");
  AppendItem_ModMenus(menu, "Quit");
  AppendMenu_ModMenus(menu);
  SetItemProc_ModMenus(menu, 1, [] { Terminate_MacEnv(); });
  ASSERT_TRUE(StartReceiver(true));
  const Block b = Ask({"GetTime", "Set @ File Quit", "GetTime", "Reply_Query Idle"});
  EXPECT_EQ(b.sign, '-');
  EXPECT_TRUE(ShutdownWaits_BatchComm());
  EXPECT_TRUE(QuitWaits_BatchComm());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(shutdowns, 1);
  AnswerShutdown_BatchComm("the data file was closed but could not be stored: disk full");
  const std::string answered = ReadFileBytes(out_);
  const Block a = ParseBlock(answered);
  EXPECT_EQ(a.sign, '+');
  EXPECT_EQ(a.signature, signature_);
  ASSERT_EQ(a.lines.size(), 3u);
  EXPECT_EQ(a.lines[0].rfind("Time ", 0), 0u) << a.lines[0];
  EXPECT_EQ(a.lines[1], "Reply_Set Done, error: the data file was closed but could not be "
                        "stored: disk full");
  EXPECT_EQ(a.lines[2], "error_shutting_down: not done: the Set before it ends the program: "
                        "\"GetTime\"");
  // The program's end closes the channel: the answer and both files stay.
  Shutdown_BatchComm();
  EXPECT_EQ(ReadFileBytes(out_), answered);
  EXPECT_TRUE(std::ifstream(in_).good());
}

// What the program could not do on its way out is named in the answer; it ends all the same.
TEST_F(BatchCommTest, AShutdownThatCouldNotStoreSaysWhyInItsAnswer) {
  qm::SetShutdownStore(
      [] { return std::string("Error saving Configuration File \"/c.set\": disk full"); });
  ASSERT_TRUE(StartReceiver(false));
  const Block b = Ask({"Shutdown"});
  qm::ResetShutdownStore();
  EXPECT_EQ(b.lines, std::vector<std::string>{"Shutdown Done, error: Error saving Configuration "
                                              "File \"/c.set\": disk full"});
  EXPECT_EQ(shutdowns, 1);
}

TEST_F(BatchCommTest, SetSleepSetsTheIntervalAndTheMode) {
  ASSERT_TRUE(StartReceiver(false));
  BatchChannel& c = Channel_BatchComm;
  c.TimeoutOccurred = true;
  Block b = Ask({"SetSleep 0.5 polling"});
  EXPECT_EQ(b.lines, std::vector<std::string>{"SetSleep 0.5 polling"});
  EXPECT_DOUBLE_EQ(c.MinSleepTime, 0.5);
  EXPECT_DOUBLE_EQ(c.ActiveSleepTime, 0.5);
  EXPECT_TRUE(c.Polling);
  EXPECT_FALSE(GetTimeout_BatchComm());
  b = Ask({"SetSleep 0.5 POLLING"});
  EXPECT_TRUE(b.lines.empty());
  b = Ask({"SetSleep 60", "SetSleep 100m"});
  EXPECT_TRUE(b.lines.empty());
  EXPECT_DOUBLE_EQ(c.MinSleepTime, 0.1);
  // An interval the channel cannot use is refused with the range it takes, and changes
  // nothing: 1e308 s would leave every later block unread, NaN compares with nothing.
  const struct {
    const char* value;
    const char* kind;
  } refused[] = {{"1e308", "range"}, {"inf", "range"}, {"nan", "range"}, {"-1", "range"},
                 {"60.001", "range"}, {"x", "syntax"}, {"", "syntax"}};
  for (const auto& r : refused) {
    const bool given = r.value[0] != 0;
    b = Ask({std::string("SetSleep ") + r.value + (given ? " bidirectional" : "")});
    const std::string shown = given ? r.value : "a missing number";
    EXPECT_EQ(b.lines, std::vector<std::string>{"error_" + std::string(r.kind) +
                                                ": the polling interval takes 0 to 60 s, not " +
                                                shown + ": \"SetSleep \""});
    EXPECT_DOUBLE_EQ(c.MinSleepTime, 0.1) << r.value;
    EXPECT_DOUBLE_EQ(c.ActiveSleepTime, 0.1) << r.value;
    EXPECT_TRUE(c.Polling) << r.value;
    EXPECT_LE(c.NextReadTime, GetTime_RealTime() + 0.2) << r.value;
  }
  b = Ask({"SetSleep 0 bidirectional"});
  EXPECT_FALSE(c.Polling);
  EXPECT_DOUBLE_EQ(c.MinSleepTime, 0.0);
  // With 0 every pass looks at the channel.
  Send(900, {"GetTime"});
  EXPECT_TRUE(Process_BatchComm(Commands, ShutDown, Ended));
}

TEST_F(BatchCommTest, EchoGoesBackAsACommandOfTheOtherSide) {
  // Bidirectional: the echo is the reply, in a block with a signature the other side has not
  // seen.
  ASSERT_TRUE(StartReceiver(false));
  Block b = Ask({"Echo   GetTime now", "Echo \"quoted, text\" rest", "Echo "});
  EXPECT_EQ(b.signature, signature_ + 4);
  EXPECT_EQ(b.lines, (std::vector<std::string>{"GetTime now", "quoted, text",
                                               "error_syntax: \"Echo \""}));
  // Polling: queued behind the replies of the block.
  InitModule_BatchComm();
  SetPaths(in_, out_);
  ASSERT_TRUE(StartReceiver(true));
  b = Ask({"Echo &1 one", "GetTime", "Echo two"});
  ASSERT_EQ(b.lines.size(), 3u);
  EXPECT_EQ(b.signature, signature_);
  EXPECT_EQ(b.lines[0].rfind("Time ", 0), 0u);
  EXPECT_EQ(b.lines[1], "&1 one");
  EXPECT_EQ(b.lines[2], "two");
}

TEST_F(BatchCommTest, ASendersEchoWithAnAmpersandNamesTheConnection) {
  SetPaths(out_, in_);
  ASSERT_TRUE(Startup_BatchComm(true, true, 2, 0));
  // The receiver of region 0 answers "Started" with echoes.
  std::fstream f(out_, std::ios::in | std::ios::out | std::ios::binary);
  f << BlockText(0, {"Echo &1 GetTime", "Echo &7 x", "Echo &x y"});
  f.close();
  EXPECT_FALSE(Pass());  // the last connection served (1) has no answer yet
  std::string written = ReadFileBytes(in_);
  const Block zero = ParseBlock(written, 0);
  EXPECT_EQ(zero.signature, 2);
  EXPECT_EQ(zero.lines, (std::vector<std::string>{"error_range: \"Echo \"",
                                                  "error_range: \"Echo \"", "Heartbeat"}));
  EXPECT_EQ(Channel_BatchComm.PendingIndex[1], 1);
  // The receiver of region 1 answers too: the echo goes out in its block.
  f.open(out_, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(kRegion));
  f << BlockText(0, {"acknowledged"});
  f.close();
  EXPECT_TRUE(Pass());
  written = ReadFileBytes(in_);
  const Block one = ParseBlock(written, kRegion);
  EXPECT_EQ(one.lines, (std::vector<std::string>{"GetTime", "Heartbeat"}));
  EXPECT_TRUE(one.zeros);
}

TEST_F(BatchCommTest, QueuedLinesOfOneKindReplaceEachOther) {
  ASSERT_TRUE(StartReceiver(true));
  WriteToOutFile_BatchComm("Target one", true, 0);
  WriteToOutFile_BatchComm("Other x", true, 0);
  WriteToOutFile_BatchComm("Target two", true, 0);
  WriteToOutFile_BatchComm("Other y", false, 0);
  WriteToOutFile_BatchComm("Dropped", false, 3);  // no such connection
  EXPECT_EQ(Channel_BatchComm.PendingIndex[0], 3);
  const Block b = Ask({"acknowledged"});
  EXPECT_EQ(b.lines, (std::vector<std::string>{"Other x", "Target two", "Other y"}));
  EXPECT_EQ(Channel_BatchComm.PendingIndex[0], 0);
  // After a shutdown and a new start the first queued line makes the heap anew.
  Shutdown_BatchComm();
  EXPECT_EQ(Lookup_Buffer("BatchCommBuffer"), nullptr);
  ASSERT_TRUE(StartReceiver(true));
  WriteToOutFile_BatchComm("Again", false, 0);
  EXPECT_NE(Lookup_Buffer("BatchCommBuffer"), nullptr);
}

// A polling receiver's echoes wait in its queue until the block's replies are written: a block
// of thousands of them is answered whole and in order, and the queue's memory is given back.
TEST_F(BatchCommTest, EveryLineOfALongBlockIsAnsweredInOrder) {
  ASSERT_TRUE(StartReceiver(true));
  std::vector<std::string> lines, echoes;
  for (int i = 0; i < 3000; ++i) {
    echoes.push_back("Ping " + std::to_string(i) + " " + std::string(500, 'p'));
    lines.push_back("Echo " + echoes.back());
  }
  EXPECT_EQ(Ask(lines).lines, echoes);
  EXPECT_EQ(Lookup_Buffer("BatchCommBuffer"), nullptr);
  EXPECT_EQ(Console().find("overflow"), std::string::npos);
}

TEST_F(BatchCommTest, BidirectionalLinesGoOutAsBlocksOfTheirOwn) {
  ASSERT_TRUE(StartReceiver(false));
  for (int32_t i = 1; i <= 3; ++i) {
    WriteToOutFile_BatchComm("Notice " + std::to_string(i), false, 0);
    const Block b = ParseBlock(ReadFileBytes(out_));
    EXPECT_EQ(b.signature, 2 * i);
    EXPECT_EQ(b.lines, std::vector<std::string>{"Notice " + std::to_string(i)});
  }
  Channel_BatchComm.WriteSignature[0] = MaxSignature_BatchComm;
  WriteToOutFile_BatchComm("Wrapped", false, 0);
  EXPECT_EQ(ReadFileBytes(out_).substr(0, 10), "+00000000\n");
  // A line raised while a block is written follows it.
  programCommands = [] {
    WriteToOutFile_BatchComm("Raised", false, 0);
    return false;
  };
  (void)Ask({"GetTime"});
  const Block b = ParseBlock(ReadFileBytes(out_));
  EXPECT_EQ(b.lines, std::vector<std::string>{"Raised"});
  EXPECT_EQ(b.signature, signature_ + 2);
}

// A line longer than a line may hold is refused whole, with its length: no part of it runs,
// however long, and the lines after it are done. A line of exactly 10239 characters is whole.
TEST_F(BatchCommTest, ALineLongerThanALineHoldsIsRefusedWhole) {
  ASSERT_TRUE(StartReceiver(true));
  std::vector<std::string> ran;
  static std::vector<std::string>* seen = nullptr;
  seen = &ran;
  programCommands = [] {
    seen->push_back(Command_BatchComm);
    return IsCommand_BatchComm("OpenFile ");
  };
  const std::string injected = "Echo " + std::string(10234, 'a') + "OpenFile NEW inj.dat";
  const std::string huge = std::string(100000, 'y');
  Block b = Ask({injected, "GetTime", huge, "Echo " + std::string(10234, 'c')});
  ASSERT_EQ(b.lines.size(), 4u);
  EXPECT_EQ(b.lines[0], "error_range: not done: the line holds 10259 characters, more than the "
                        "10239 a line may hold: \"Echo \"");
  EXPECT_EQ(b.lines[1].rfind("Time ", 0), 0u) << b.lines[1];
  EXPECT_EQ(b.lines[2], "error_range: not done: the line holds 100000 characters, more than the "
                        "10239 a line may hold: \"" + std::string(80, 'y') + "...\"");
  EXPECT_EQ(b.lines[3], std::string(10234, 'c'));
  EXPECT_EQ(ran, (std::vector<std::string>{"GetTime", "Echo "}));
  // The partner's own replies get no answer, long or not.
  b = Ask({"Reply_Query " + huge, "error_x " + huge});
  EXPECT_TRUE(b.lines.empty());
}

// With several connections a line that runs into the end of its region has lost its end: it
// is not run as the part that is there.
TEST_F(BatchCommTest, ALineCutByTheEndOfItsRegionIsNotRun) {
  WriteFileBytes(in_, std::string(2 * kRegion, '\0'));
  WriteFileBytes(out_, std::string(2 * kRegion, '\0'));
  ::chmod(out_.c_str(), 0600);
  ASSERT_TRUE(StartReceiver(true, 2, 0));
  static int opens = 0;
  opens = 0;
  programCommands = [] { return IsCommand_BatchComm("OpenFile ") && ++opens > 0; };
  std::string block = Header(10);
  const std::string filler = "Reply_" + std::string(9990, 'p') + "\n";
  while (block.size() + filler.size() < kRegion - 100) block += filler;
  block += "Query\n";
  block += "OpenFile NEW inj.dat" + std::string(kRegion - block.size() - 20, ' ');
  ASSERT_EQ(block.size(), kRegion);
  std::fstream f(in_, std::ios::in | std::ios::out | std::ios::binary);
  f << block;
  f.close();
  (void)Pass();
  const Block b = ParseBlock(ReadFileBytes(out_), 0);
  EXPECT_EQ(b.lines, (std::vector<std::string>{
                         "error_not_found: \"Query\"",
                         "error_range: not done: the line runs past the end of its region: "
                         "\"OpenFile \""}));
  EXPECT_EQ(opens, 0);  // the cut line never reached the program's commands
}

// An empty line or a line of blanks ends the block: each line after it is answered as not
// done (the other side's own replies excepted), so that the partner can tell them from lines
// that were done and answer nothing. A zero byte ends the block without a word: what follows
// it in a region is left from earlier blocks.
TEST_F(BatchCommTest, LinesAfterAnEmptyLineAreAnsweredAsNotDone) {
  ASSERT_TRUE(StartReceiver(true));
  programCommands = [] { return IsCommand_BatchComm("OpenFile ") || IsCommand_BatchComm("Set "); };
  for (const std::string separator : {"", "   "}) {
    const std::string what = separator.empty() ? "empty" : "blank";
    commands = 0;
    const Block b = Ask({"GetTime", separator, "OpenFile NEW b.dat", "", "Reply_Query Idle",
                         "Set @ File Close"});
    const std::string cause = "error_syntax: not done: the " + what +
                              " line 2 before it ends the block: ";
    ASSERT_EQ(b.lines.size(), 3u) << what;
    EXPECT_EQ(b.lines[0].rfind("Time ", 0), 0u) << b.lines[0];
    EXPECT_EQ(b.lines[1], cause + "\"OpenFile \"");
    EXPECT_EQ(b.lines[2], cause + "\"Set \"");
    EXPECT_EQ(commands, 1) << what;  // only GetTime reached the program's commands
  }
  // Line ends of CR LF: one line end, not an empty line between.
  signature_ += 2;
  WriteFileBytes(in_, Header(signature_) + "GetTime\r\nGetTime\r\n\r\nGetTime\r\n");
  (void)Pass();
  Block b = ParseBlock(ReadFileBytes(out_));
  ASSERT_EQ(b.lines.size(), 3u);
  EXPECT_EQ(b.lines[1].rfind("Time ", 0), 0u) << b.lines[1];
  EXPECT_EQ(b.lines[2], "error_syntax: not done: the empty line 3 before it ends the block: "
                        "\"GetTime\"");
  // A zero byte ends the block, and nothing after it is read.
  signature_ += 2;
  WriteFileBytes(in_, Header(signature_) + "GetTime\n" + std::string(4, '\0') + "Nonsense\n");
  (void)Pass();
  b = ParseBlock(ReadFileBytes(out_));
  ASSERT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(b.lines[0].rfind("Time ", 0), 0u) << b.lines[0];
}

TEST_F(BatchCommTest, ABlockNeverPassesTheEndOfItsRegion) {
  WriteFileBytes(in_, std::string(2 * kRegion, '\0'));
  WriteFileBytes(out_, std::string(2 * kRegion, '\0'));
  ::chmod(out_.c_str(), 0600);
  ASSERT_TRUE(StartReceiver(true, 2, 0));
  // Words of 10,000 characters, each answered with a longer error reply: the in-file's region
  // holds 104 and a part, the out-file's region the replies of 104 and a line about the rest.
  std::string lines = Header(10);
  for (int i = 0; i < 120; ++i) lines += std::string(10000, char('a' + i % 26)) + "\n";
  std::fstream f(in_, std::ios::in | std::ios::out | std::ios::binary);
  f << lines;
  f.close();
  (void)Pass();
  std::string written = ReadFileBytes(out_);
  ASSERT_EQ(written.size(), 2 * kRegion);
  Block b = ParseBlock(written, 0);
  EXPECT_EQ(b.sign, '+');
  EXPECT_TRUE(b.zeros);
  EXPECT_LE(b.end + 4, kRegion);
  // The lines whose replies the region cannot hold are not done, and the partner is told so
  // in the block's last line; nothing is left out without a word.
  ASSERT_EQ(b.lines.size(), 105u);
  for (size_t i = 0; i < 104; ++i)
    EXPECT_EQ(b.lines[i].substr(0, 18), "error_not_found: \"") << i;
  EXPECT_EQ(b.lines[104], "error_range: the reply block is full: line 105 was not done");
  EXPECT_EQ(written.substr(kRegion), std::string(kRegion, '\0'));

  // Queued lines beyond the region wait for the connection's next block, in their order.
  for (int i = 0; i < 150; ++i)
    WriteToOutFile_BatchComm(std::to_string(i) + std::string(10000, 'q'), false, 0);
  std::vector<std::string> arrived;
  for (int32_t signature = 12; signature <= 14; signature += 2) {
    f.open(in_, std::ios::in | std::ios::out | std::ios::binary);
    f << BlockText(signature, {"acknowledged"}) << std::string(4, '\0');
    f.close();
    (void)Pass();
    b = ParseBlock(ReadFileBytes(out_), 0);
    EXPECT_LE(b.end + 4, kRegion);
    for (const std::string& line : b.lines) arrived.push_back(line.substr(0, line.size() - 10000));
  }
  ASSERT_EQ(arrived.size(), 150u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(arrived[size_t(i)], std::to_string(i));
  EXPECT_EQ(Console().find("overflow"), std::string::npos);
}

TEST_F(BatchCommTest, WriteFailuresLeaveTheBlockUnfinished) {
  ASSERT_TRUE(StartReceiver(false));
  Send(10, {"GetTime"});
  pf::FailFileCall(pf::FileCall::Write, 1, EIO);
  EXPECT_FALSE(Pass());
  EXPECT_NE(Console().find("Error writing signature \"" + out_ + "\": "), std::string::npos);
  pf::ResetFileCalls();
  // The block counts as read; the next one is answered.
  EXPECT_FALSE(Pass());
  Send(12, {"GetTime"});
  pf::FailFileCall(pf::FileCall::Write, 3, EIO);  // header, body, sign
  EXPECT_FALSE(Pass());
  EXPECT_NE(Console().find("Error writing positive signature \"" + out_ + "\": "),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(out_)[0], '-');
}

// ---- items through macro lines ------------------------------------------------------------------

TEST_F(BatchCommTest, GetAndGetItemStatusReadItemsAndMenus) {
  using qm::test::ItemSpec;
  flag = true;
  qm::test::SpecDialog window({{kCheckBoxItem, "Flag", "Flag", 10, 30, 80, 20},
                               {kEditTextItem, "Secret", "", 10, 60, 160, 20},
                               {kEditTextItem, "Notes", "", 10, 90, 160, 20}});
  ASSERT_TRUE(window.Open("Tst"));
  DialogRecord* d = &window.record;
  Assign_Strings(d->WindowName, "Tst");  // its macro name
  FillProcField_ModDialogUt(d, 1, &flag, nullptr, nullptr);
  FillProcField_ModDialogUt(d, 2, secret, nullptr, nullptr);
  FillProcField_ModDialogUt(d, 3, notes, nullptr, nullptr);
  d->Items[2]->Password = true;
  d->Items[3]->Enabled = false;
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Alpha");
  AppendMenu_ModMenus(menu);
  SetItemProc_ModMenus(menu, 1, [] { ++menuRuns; });
  CheckItem_ModMenus(menu, 1, true);
  ASSERT_TRUE(StartReceiver(true));
  const Block b = Ask({"Get Tst Flag", "Get Tst Secret", "Get Tst Notes",
                       "GetItemStatus Tst Notes", "Get @ Probe Alpha",
                       "GetItemStatus @ Probe Alpha", "Get Tst Nothing"});
  EXPECT_EQ(b.lines, (std::vector<std::string>{
                         "Reply_Get Flag TRUE", "Reply_Get Secret ****", "Reply_Get Notes a note",
                         "Reply_GetItemStatus Notes  = Disabled, Visible, Executable",
                         "Reply_Get  Checked, Enabled", "Reply_GetItemStatus  Checked, Enabled",
                         "error_syntax: the window \"Tst\" has no item \"Nothing\"; it has no "
                         "items a macro may name: \"Get \""}));
  EXPECT_EQ(menuRuns, 0);
}

TEST_F(BatchCommTest, SetPlaysOneMacroLine) {
  flag = false;
  qm::test::SpecDialog window({{kCheckBoxItem, "Flag", "Flag", 10, 30, 80, 20}});
  ASSERT_TRUE(window.Open("Tst"));
  DialogRecord* d = &window.record;
  Assign_Strings(d->WindowName, "Tst");
  FillProcField_ModDialogUt(d, 1, &flag, nullptr, nullptr);
  d->Items[1]->ValueType = kBooleanValue;
  d->Items[1]->MacroFlag = 1;
  ASSERT_TRUE(StartReceiver(true));
  Block b = Ask({"Set \"Tst Flag TRUE\" ignored", "Set WAIT Nowhere Flag FALSE"});
  EXPECT_TRUE(flag);
  EXPECT_EQ(b.lines, std::vector<std::string>{
                         "error_syntax: Reply_Set  no window is named \"Nowhere\"; the open "
                         "window is \"Tst\": \"Nowhere Flag FALSE\""});
  PlaybackActive_MacrosTools = true;
  b = Ask({"Set Tst Flag FALSE", "Set FORCE Tst Flag FALSE"});
  PlaybackActive_MacrosTools = false;
  EXPECT_EQ(b.lines, std::vector<std::string>{"Reply_Set Macro_Still_Executing"});
  EXPECT_FALSE(flag);
}

// A window of a factor (a drag item, its value shown with two decimals), a list of solutions
// and a checkbox: the partner's Get answers and Set lines of each.
class ItemValuesWindow {
 public:
  ItemValuesWindow()
      : window({{kDragItem, "Factor", "", 10, 30, 80, 20},
                {kListItem, "Sol", "", 10, 60, 160, 20},
                {kCheckBoxItem, "Flag", "Flag", 10, 90, 80, 20}},
               [](DialogRecord* d) {
                 FillDragField_ModDialogUt(d, 1, "", 1, kLongRealValue, 8, 2, 0.01, 1, 2, 1,
                                           false, 0);
               },
               [](DialogRecord* d) {
                 CreateMenuList_ModDialogUt(d, 2, "");
                 for (const char* e : {"101: Sol 101", "112: Sol 112", "Ringer", "..."})
                   AddListItem_ModDialogUt(d, 2, e, int(std::strlen(e)) - 1);
               }) {}
  bool Open() {
    if (!window.Open("Tst")) return false;
    d = &window.record;
    Assign_Strings(d->WindowName, "Tst");
    for (int32_t i = 1; i <= 3; ++i) {
      d->Items[i]->MacroFlag = 1;
      d->Items[i]->ExecuteProc = [] { ++runs; };
    }
    FillProcField_ModDialogUt(d, 3, &flag, nullptr, nullptr);
    d->Items[3]->ValueType = kBooleanValue;
    d->Items[3]->ExecuteProc = [] { ++runs; };
    return true;
  }
  double& Factor() { return d->Items[1]->OwnStore.LReal; }
  uint8_t& Sol() { return d->Items[2]->OwnStore.Byte; }

  qm::test::SpecDialog window;
  DialogRecord* d = nullptr;
  static inline int runs = 0;
};

// Get answers an item's value from what it holds, also while its pane is not shown or its
// window is hidden (the text an item shows is made only when it is drawn): never "".
TEST_F(BatchCommTest, GetAnswersTheValueOfAnItemWhosePaneOrWindowIsNotShown) {
  ItemValuesWindow w;
  ASSERT_TRUE(w.Open());
  DialogRecord* d = w.d;
  flag = false;
  for (int32_t i = 1; i <= 3; ++i) d->Items[i]->Pane = 2;
  d->ActivePane = 1;
  Update_ModDialog(d);
  w.Factor() = 1.7;
  w.Sol() = 2;
  flag = true;
  ASSERT_TRUE(StartReceiver(true));
  const std::vector<std::string> answers{"Reply_Get Factor     1.70", "Reply_Get Sol Ringer",
                                         "Reply_Get Flag TRUE"};
  EXPECT_EQ(Ask({"Get Tst Factor", "Get Tst Sol", "Get Tst Flag"}).lines, answers);
  Hide_ModDialog(d);
  d->ActivePane = 0;
  w.Factor() = 1.25;
  w.Sol() = 0;
  EXPECT_EQ(Ask({"Get Tst Factor", "Get Tst Sol"}).lines,
            (std::vector<std::string>{"Reply_Get Factor     1.25", "Reply_Get Sol 101: Sol 101"}));
}

// A list is set by an entry's text as Get answers it (in quotes where it begins with a number),
// or by its number; a text the list does not have is refused with the entries it takes, and so
// is a word that is neither TRUE nor FALSE for a checkbox: nothing is set, nothing runs.
TEST_F(BatchCommTest, ASetByTextTakesTheEntryItNamesAndRefusesAnyOther) {
  ItemValuesWindow w;
  ASSERT_TRUE(w.Open());
  ASSERT_TRUE(StartReceiver(true));
  const struct {
    const char* line;
    uint8_t sol;
  } taken[] = {
      {"Set Tst Sol \"112: Sol 112\"", 1}, {"Set Tst Sol Ringer", 2},
      {"Set Tst Sol 101: Sol 101", 0},     {"Set Tst Sol ringer", 2},
      {"Set Tst Sol 1", 1},                {"Set Tst Sol   3; ...", 3},
      {"Set Tst Sol '112: Sol 112'", 1},
  };
  for (const auto& c : taken) {
    w.Sol() = 3;
    ItemValuesWindow::runs = 0;
    EXPECT_EQ(Ask({c.line}).lines, std::vector<std::string>{}) << c.line;
    EXPECT_EQ(w.Sol(), c.sol) << c.line;
    EXPECT_EQ(ItemValuesWindow::runs, 1) << c.line;
  }
  // What Get answers is taken back as it stands.
  w.Sol() = 1;
  const std::string answer = Ask({"Get Tst Sol"}).lines.at(0);
  ASSERT_EQ(answer, "Reply_Get Sol 112: Sol 112");
  w.Sol() = 3;
  EXPECT_EQ(Ask({"Set Tst Sol \"" + answer.substr(14) + "\""}).lines, std::vector<std::string>{});
  EXPECT_EQ(w.Sol(), 1);

  const std::string entries =
      "; it takes \"101: Sol 101\" to \"...\" (or their numbers 0 to 3): nothing chosen";
  flag = true;
  const struct {
    const char* line;
    std::string reply;
  } refused[] = {
      {"Set Tst Sol \"bogus\"",
       "Reply_Set failed: the list \"Sol\" of the window \"Tst\" has no entry \"bogus\"" + entries},
      {"Set Tst Sol 113: Sol 113",
       "Reply_Set failed: the list \"Sol\" of the window \"Tst\" has no entry \"113: Sol "
       "113\"" + entries},
      {"Set Tst Flag bogus",
       "Reply_Set failed: the item \"Flag\" of the window \"Tst\" takes TRUE or FALSE, not "
       "\"bogus\": nothing set"},
  };
  for (const auto& c : refused) {
    w.Sol() = 2;
    ItemValuesWindow::runs = 0;
    EXPECT_EQ(Ask({c.line}).lines, std::vector<std::string>{c.reply}) << c.line;
    EXPECT_EQ(w.Sol(), 2) << c.line;
    EXPECT_TRUE(flag) << c.line;
    EXPECT_EQ(ItemValuesWindow::runs, 0) << c.line;
  }
  for (const auto& [line, value] : std::vector<std::pair<std::string, bool>>{
           {"Set Tst Flag false", false}, {"Set Tst Flag TRUE", true}, {"Set Tst Flag F", false},
           {"Set Tst Flag 1", true}, {"Set Tst Flag 0", false}, {"Set Tst Flag \"True\"", true}}) {
    EXPECT_EQ(Ask({line}).lines, std::vector<std::string>{}) << line;
    EXPECT_EQ(flag, value) << line;
  }
}

// A command a Set line plays that is refused says why in an alert (a file command while a
// series is recorded): the reply carries it, as the screen does; a command done has no reply.
TEST_F(BatchCommTest, ASetWhoseCommandIsRefusedAnswersTheCause) {
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Update");
  AppendItem_ModMenus(menu, "Beta");
  AppendMenu_ModMenus(menu);
  SetItemProc_ModMenus(menu, 1, [] {
    ++menuRuns;
    WriteAlertLine_TermIO("File cannot be updated while acquiring! ");
  });
  SetItemProc_ModMenus(menu, 2, [] { ++menuRuns; });
  ASSERT_TRUE(StartReceiver(true));
  menuRuns = 0;
  const Block b = Ask({"Set @ Probe Update", "Set @ Probe Beta"});
  EXPECT_EQ(menuRuns, 2);
  EXPECT_EQ(b.lines, std::vector<std::string>{
                         "Reply_Set failed: File cannot be updated while acquiring!"});
}

// A line that did its work answers as done, whatever it asked on the way: a question answered
// so that the work goes on (Yes, the user's or the default's, a way on such as "No" of a
// yes/no/cancel question or "Rebuild") gives no reply, a question answered so that the work is
// left undone (No, Cancel, "No Change", a file dialog cancelled) fails with the question and its
// answer, a refusal with its cause. A notice of what was done is no failure; what the work did without
// is told after "Done", and so is a question about a further step after the work was done (the
// merged file kept) and a failure around a work that was done. A partner that repeats a line on
// "failed" so never does a deletion twice.
int deletions = 0;
struct AskingCase {
  const char* command;
  int (*ask)();  // the command's question: >0 the work is done
  int answer;    // the button scripted (0: none, the question's default)
  std::string reply;
  int done;
};
const AskingCase kAsking[] = {
    {"YesNo", [] { return int(YesNo_Alert("Really delete this?", true)); }, 1, "", 1},
    {"YesNo", [] { return int(YesNo_Alert("Really delete this?", true)); }, 0, "", 1},
    {"YesNo", [] { return int(YesNo_Alert("Really delete this?", true)); }, 2,
     "Reply_Set failed: Really delete this? (answered No)", 0},
    {"NoFirst", [] { return int(YesNo_Alert("Really delete Series?", false)); }, 1, "", 1},
    {"NoFirst", [] { return int(YesNo_Alert("Really delete Series?", false)); }, 0,
     "Reply_Set failed: Really delete Series? (answered No)", 0},
    {"Append", [] { return int(YesNoCancel_Alert("File exists - Append", 1) != 3); }, 2, "", 1},
    {"Append", [] { return int(YesNoCancel_Alert("File exists - Append", 1) != 3); }, 3,
     "Reply_Set failed: File exists - Append (answered Cancel)", 0},
    {"Rebuild",
     [] { return int(Choice_Alert("This file is not sequential:", "No Change", "", "Rebuild", 3) == 3); },
     3, "", 1},
    {"Rebuild",
     [] { return int(Choice_Alert("This file is not sequential:", "No Change", "", "Rebuild", 3) == 3); },
     1, "Reply_Set failed: This file is not sequential: (answered No Change)", 0},
    {"Replace",
     [] { return int(Choice_Alert("Replace existing \"a\" ?", "Cancel", "Replace", "", 1) == 2); },
     1, "Reply_Set failed: Replace existing \"a\" ? (answered Cancel)", 0},
    {"Name", [] {
       char name[32] = "old";
       return int(EditString_Alert("Name of new Protocol:", name));
     },
     2, "Reply_Set failed: Name of new Protocol: (answered Cancel)", 0},
    {"Export", [] {
       char path[256] = "cell.asc";
       return int(Select_FileSelect(path, "*", SaveFlag_FileSelect, "Select new ASCII export file:"));
     },
     0, "Reply_Set failed: Select new ASCII export file: (answered Cancel)", 0},
    {"Notice", [] {
       qm::WriteNoticeLine("External Calibration successful!");
       return 1;
     },
     0, "", 1},
    {"LeftOut", [] {
       qm::WriteLeftOutLine("the stimulus of 1 sweep(s) is not known and is left out.");
       return 1;
     },
     0, "Reply_Set Done, the stimulus of 1 sweep(s) is not known and is left out.", 1},
    {"Refused", [] {
       WriteAlertLine_TermIO("Cannot delete while performing another task such as acquiring!");
       return 0;
     },
     0, "Reply_Set failed: Cannot delete while performing another task such as acquiring!", 0},
    {"Merged", [] {
       qm::RecordWorkDone();
       (void)Choice_Alert("Delete merged data file \"b.dat\" ?", "No", "Yes", "", 0);
       return 1;
     },
     1, "Reply_Set Done, Delete merged data file \"b.dat\" ? (answered No)", 1},
    {"Merged", [] {
       qm::RecordWorkDone();
       (void)Choice_Alert("Delete merged data file \"b.dat\" ?", "No", "Yes", "", 0);
       return 1;
     },
     2, "", 1},
    {"Unstored", [] {
       WriteAlertLine_TermIO("Error storing \".pgf\"-file: disk full");
       (void)Choice_Alert("Error storing \".pgf\"-file", "Abort", "New Path", "", 1);
       qm::RecordWorkDone();
       return 1;
     },
     1, "Reply_Set Done, Error storing \".pgf\"-file: disk full Error storing \".pgf\"-file "
        "(answered Abort)", 1},
};

TEST_F(BatchCommTest, ASetLineThatDidItsWorkAnswersDoneWhateverItAsked) {
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  static int index = 0;
  for (const char* text :
       {"YesNo", "NoFirst", "Append", "Rebuild", "Replace", "Name", "Export", "Notice", "LeftOut",
        "Refused", "Merged", "Unstored"}) {
    AppendItem_ModMenus(menu, text, int(std::strlen(text)) - 1);
    SetItemProc_ModMenus(menu, CountItems_ModMenus(menu), [] {
      if (kAsking[index].ask() > 0) ++deletions;
    });
  }
  AppendMenu_ModMenus(menu);
  ASSERT_TRUE(StartReceiver(true));
  for (index = 0; index < int(std::size(kAsking)); ++index) {
    const AskingCase& c = kAsking[index];
    SCOPED_TRACE(std::string(c.command) + " answered " + std::to_string(c.answer));
    qm::ResetAlertScript();
    if (c.answer > 0) qm::ScriptChoiceAnswer(c.answer);
    deletions = 0;
    const std::vector<std::string> reply = Ask({std::string("Set @ Probe ") + c.command}).lines;
    EXPECT_EQ(reply, c.reply.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{c.reply});
    EXPECT_EQ(deletions, c.done);
  }
}

// A Set line that names a window, menu, menu command or item that is not there plays nothing
// and says so, not with an empty answer that reads as done: which name was not found and the
// names there are. A command that cannot be chosen now and an item that cannot be used now
// are refused with that cause; a line that plays answers nothing, as before.
TEST_F(BatchCommTest, ASetThatNamesNothingThereSaysWhichNameAndWhatThereIs) {
  flag = false;
  qm::test::SpecDialog window({{kCheckBoxItem, "Flag", "Flag", 10, 30, 80, 20},
                               {kCheckBoxItem, "Off", "Off", 10, 60, 80, 20}});
  ASSERT_TRUE(window.Open("Tst"));
  DialogRecord* d = &window.record;
  Assign_Strings(d->WindowName, "Tst");
  FillProcField_ModDialogUt(d, 1, &flag, nullptr, nullptr);
  FillProcField_ModDialogUt(d, 2, &flag, nullptr, nullptr);
  for (int32_t i : {1, 2}) {
    d->Items[i]->ValueType = kBooleanValue;
    d->Items[i]->MacroFlag = 1;
  }
  d->Items[2]->Enabled = false;
  qm::test::SpecDialog shut({{kCheckBoxItem, "Flag", "Flag", 10, 30, 80, 20}});
  ASSERT_TRUE(shut.Open("Shut"));
  Assign_Strings(shut.record.WindowName, "Shut");
  shut.record.Open = false;  // in the chain of windows, not open
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  for (const char* text : {"Update", "Beta", "Gamma"})
    AppendItem_ModMenus(menu, text, int(std::strlen(text)) - 1);
  AppendMenu_ModMenus(menu);
  for (int16_t i = 1; i <= 3; ++i) SetItemProc_ModMenus(menu, i, [] { ++menuRuns; });
  EnableItem_ModMenus(menu, 3, false);
  ASSERT_TRUE(StartReceiver(true));
  menuRuns = 0;
  const std::string commands = "its commands are named \"Update\", \"Beta\" and \"Gamma\"";
  struct Case {
    const char* line;
    std::string reply;
  };
  const Case cases[] = {
      {"Set @ Nowindow Item",
       "error_syntax: Reply_Set  no menu is named \"Nowindow\"; the menus are named \"Probe\": "
       "\"@ Nowindow Item\""},
      {"Set @ Probe \"Nope Nothing\"",
       "error_syntax: Reply_Set  the menu \"Probe\" has no command \"Nope Nothing\"; " + commands +
           ": \"@ Probe \"Nope Nothing\"\""},
      {"Set @ Probe 7",
       "error_syntax: Reply_Set  the menu \"Probe\" has no command 7; its commands are numbered 1 "
       "to 3: \"@ Probe 7\""},
      {"Set @ Probe",
       "error_syntax: Reply_Set  no command of the menu \"Probe\" is named; " + commands +
           ": \"@ Probe\""},
      {"Set Nowhere Flag TRUE",
       "error_syntax: Reply_Set  no window is named \"Nowhere\"; the open window is \"Tst\": "
       "\"Nowhere Flag TRUE\""},
      {"Set Shut Flag TRUE",
       "error_syntax: Reply_Set  the window \"Shut\" is not open: \"Shut Flag TRUE\""},
      {"Set Tst Nothing 1",
       "error_syntax: Reply_Set  the window \"Tst\" has no item \"Nothing\"; its items are named "
       "\"Flag\" and \"Off\": \"Tst Nothing 1\""},
      {"Set @ Probe Gamma",
       "Reply_Set failed: the command \"Gamma\" of the menu \"Probe\" cannot be chosen now"},
      {"Set Tst Off TRUE",
       "Reply_Set failed: the item \"Off\" of the window \"Tst\" cannot be used now: it is "
       "disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Ask({c.line}).lines, std::vector<std::string>{c.reply});
  }
  EXPECT_EQ(menuRuns, 0);
  EXPECT_FALSE(flag);
  // What is there plays and answers nothing; so do a comment and a line of blanks.
  EXPECT_EQ(Ask({"Set @ Probe Beta", "Set Tst Flag TRUE", "Set ; a note", "Set \"  \""}).lines,
            std::vector<std::string>{});
  EXPECT_EQ(menuRuns, 1);
  EXPECT_TRUE(flag);
  // While a macro is recorded no line is played, and the answer says why.
  RecordingActive_ModDialog = true;
  EXPECT_EQ(Ask({"Set Tst Flag FALSE"}).lines,
            std::vector<std::string>{"error_syntax: Reply_Set  no line is played while a macro "
                                     "is recorded: \"Tst Flag FALSE\""});
  RecordingActive_ModDialog = false;
  EXPECT_TRUE(flag);
  shut.record.Open = true;
}

// A partner's line that switches macro recording on (the protocol editor's record switch) is
// answered with what that means for the channel: no other line plays until the line of the
// recording's stop item ends it; that line plays, and the lines after it play again.
TEST_F(BatchCommTest, ALineThatStartsARecordingSaysSoAndTheStopItemsLineEndsIt) {
  flag = false;
  static bool recordSwitch = false;
  recordSwitch = false;
  qm::test::SpecDialog window({{kCheckBoxItem, "Flag", "Flag", 10, 30, 80, 20},
                               {kSwitchItem, "Rec", "Rec", 10, 60, 80, 20}});
  ASSERT_TRUE(window.Open("Tst"));
  DialogRecord* d = &window.record;
  Assign_Strings(d->WindowName, "Tst");
  FillProcField_ModDialogUt(d, 1, &flag, nullptr, nullptr);
  // The switch toggles the recording, with itself as the stop item, as the protocol editor's.
  FillProcField_ModDialogUt(d, 2, &recordSwitch, [] {
    SetRecordMode_MacrosTools(!RecordingActive_ModDialog, NoNotify_MacrosTools, nullptr, nullptr,
                              "Tst", 2);
  }, nullptr);
  d->Items[1]->ValueType = kBooleanValue;
  d->Items[2]->ValueType = kBooleanValue;
  // The switch is no macro item (it is not recorded itself): reached by its number, and by
  // its name while it is the stop item.
  d->Items[1]->MacroFlag = 1;
  ASSERT_TRUE(StartReceiver(true));
  EXPECT_EQ(Ask({"Set Tst 2 TRUE"}).lines,
            std::vector<std::string>{
                "Reply_Set Done, notice: a macro is recorded now: no other line is played until "
                "the line \"Tst Rec\" ends the recording"});
  EXPECT_TRUE(RecordingActive_ModDialog);
  EXPECT_EQ(Ask({"Set Tst Flag TRUE"}).lines,
            std::vector<std::string>{"error_syntax: Reply_Set  no line is played while a macro "
                                     "is recorded; the line \"Tst Rec\" ends the recording: "
                                     "\"Tst Flag TRUE\""});
  EXPECT_FALSE(flag);
  EXPECT_EQ(Ask({"Set Tst Rec FALSE", "Set Tst Flag TRUE"}).lines, std::vector<std::string>{});
  EXPECT_FALSE(RecordingActive_ModDialog);
  EXPECT_TRUE(flag);
}

TEST_F(BatchCommTest, SystemEventActsOnWindows) {
  bool closed = false;
  static bool* closedFlag = nullptr;
  closedFlag = &closed;
  qm::test::SpecDialog window({{kCheckBoxItem, "Flag", "Flag", 10, 30, 80, 20}}, {}, {});
  ASSERT_TRUE(window.Open("Tst", 320, 200, false));
  window.record.Procs.Close = [](int32_t item) {
    *closedFlag = item == 0;
    return false;
  };
  ASSERT_TRUE(StartReceiver(true));
  const Block b = Ask({"SystemEvent Window tst Show", "SystemEvent Window Tst",
                       "SystemEvent Window Tst Close", "SystemEvent Window Tst Fly",
                       "SystemEvent Window Nope Show"});
  EXPECT_TRUE(window.record.Shown);
  EXPECT_TRUE(closed);
  EXPECT_EQ(b.lines,
            (std::vector<std::string>{
                "error_syntax: the window event (Activate, Show or Close) is missing: "
                "\"SystemEvent \"",
                "error_range: the window event takes Activate, Show or Close, not \"Fly\": "
                "\"SystemEvent \"",
                "error_range: no window \"Nope\" is open; the open windows are \"Tst\": "
                "\"SystemEvent \""}));
}

// ---- argument readers ---------------------------------------------------------------------------

class BatchArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_EncodeUt();  // the SI letters of the number readers, as the start-up sets them
    InitModule_BatchComm();
  }
  void TearDown() override { InitModule_BatchComm(); }
  static void Line(const char* line, int32_t start) {
    Assign_Strings(InputString_BatchComm, line, int(std::strlen(line)) - 1);
    Channel_BatchComm.InIndex = start;
    Error_BatchComm = 0;
  }
};

TEST_F(BatchArgumentsTest, NumbersStopAtTheFirstFailure) {
  struct Case {
    const char* token;
    uint8_t error;
    int32_t value;
  };
  for (const Case& c : {Case{"3", 0, 3}, Case{"2k", 2, 0}, Case{"7", 2, 0}, Case{"12x", 1, 0},
                        Case{"x", 1, 0}, Case{"", 1, 0}}) {
    Line((std::string("N ") + c.token).c_str(), 2);
    int32_t value = -1;
    EXPECT_EQ(GetNextNumber_BatchComm(value, 1, 5), c.error == 0) << c.token;
    EXPECT_EQ(Error_BatchComm, c.error) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
  }
  Line("N 7 3 0.5", 2);
  int32_t value = 0;
  double real = 0;
  EXPECT_FALSE(GetNextNumber_BatchComm(value, 1, 5));
  EXPECT_FALSE(GetNextNumber_BatchComm(value, 1, 5));
  EXPECT_FALSE(GetNextReal_BatchComm(real));
  EXPECT_EQ(Error_BatchComm, RangeError_BatchComm);
  Line("N 100m,2.5e3", 2);
  EXPECT_TRUE(GetNextReal_BatchComm(real));
  EXPECT_DOUBLE_EQ(real, 0.1);
  EXPECT_TRUE(GetNextReal_BatchComm(real));
  EXPECT_DOUBLE_EQ(real, 2500);
}

TEST_F(BatchArgumentsTest, TokensBlocksAndIndexedWords) {
  Line("Cmd  \"a, b=c\", next=value,last  \"open", 4);
  char token[64];
  int32_t count = 0;
  EXPECT_TRUE(GetNextString_BatchComm(token, count));
  EXPECT_EQ(std::string(token), "a, b=c");
  EXPECT_TRUE(GetNextString_BatchComm(token, count));
  EXPECT_EQ(std::string(token), "next=");
  EXPECT_TRUE(GetNextString_BatchComm(token, count));
  EXPECT_EQ(std::string(token), "value");
  EXPECT_TRUE(GetNextString_BatchComm(token, count));
  EXPECT_EQ(std::string(token), "last");
  EXPECT_FALSE(GetNextString_BatchComm(token, count));  // no closing quote
  EXPECT_EQ(std::string(token), "open");
  // A token longer than its destination goes on with the next read.
  Line("Cmd abcdefg", 4);
  char small[4];
  EXPECT_TRUE(GetNextString_BatchComm(small, count));
  EXPECT_EQ(std::string(small), "abc");
  EXPECT_TRUE(GetNextString_BatchComm(small, count));
  EXPECT_EQ(std::string(small), "def");

  Line("Blk  ! \"#,", 5);
  char block[8];
  EXPECT_TRUE(GetNextBlock_BatchComm(block, 7, count));
  EXPECT_EQ(std::string(block), "! \"#,");
  Line("Blk 12345678", 4);
  EXPECT_FALSE(GetNextBlock_BatchComm(block, 7, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(block[0], 0);

  Line(" GetVantorParams-3", 0);
  Assign_Strings(Command_BatchComm, "GetVantorParams-3");
  Channel_BatchComm.CommandLength = 17;
  Channel_BatchComm.InIndex = 18;
  EXPECT_FALSE(IsCommand_BatchComm("GetVantorParams-"));
  EXPECT_TRUE(IsIndexedCommand_BatchComm("GetVantorParams-"));
  int32_t value = 0;
  EXPECT_TRUE(GetNextNumber_BatchComm(value, 1, 8));
  EXPECT_EQ(value, 3);
  Line("Go to 5", 3);
  EXPECT_TRUE(IsNext_BatchComm("to"));
  EXPECT_FALSE(IsNext_BatchComm("to"));
}

TEST_F(BatchArgumentsTest, TheReplyPrefixAndTheBinaryCoding) {
  Channel_BatchComm.UseReply = true;
  Channel_BatchComm.Polling = true;
  StartReply_BatchComm("Done");
  EXPECT_EQ(std::string(OutputString_BatchComm), "Reply_Done");
  Channel_BatchComm.UseReply = false;
  StartReply_BatchComm("Done");
  EXPECT_EQ(std::string(OutputString_BatchComm), "Done");

  const unsigned char bytes[10] = {0x21, 0xF0, 0, 1, 2, 3, 4, 5, 6, 0xFF};
  char text21[21] = "";
  EXPECT_FALSE(CharToBinhex_BatchComm(bytes, text21, 20, 10));
  EXPECT_EQ(text21[0], 0);
  char text22[22] = "";
  EXPECT_TRUE(CharToBinhex_BatchComm(bytes, text22, 21, 10));
  EXPECT_EQ(std::strlen(text22), 20u);
  EXPECT_EQ(std::string(text22, 4), "!\" /");
  for (char ch : std::string(text22)) EXPECT_TRUE(ch >= 0x20 && ch <= 0x2F);
  BinhexToChar_BatchComm(text22, 20);
  EXPECT_EQ(std::memcmp(text22, bytes, 10), 0);
  EXPECT_EQ(std::string(text22 + 10, 10), std::string(10, '\0'));
  char pair[3] = "\x21\x22";
  BinhexToChar_BatchComm(pair, 2);
  EXPECT_EQ(pair[0], 0x21);
  EXPECT_EQ(pair[1], 0);
}

// ---- polling sender -----------------------------------------------------------------------------

TEST_F(BatchCommTest, APollingSenderCountsUnansweredBlocks) {
  SetPaths(out_, in_);
  ASSERT_TRUE(Startup_BatchComm(true, true, 1, 0));
  BatchChannel& c = Channel_BatchComm;
  // The receiver answers the block "Started" (signature 0) with signature 0.
  WriteFileBytes(out_, BlockText(0, {"acknowledged"}));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(ParseBlock(ReadFileBytes(in_)).signature, 2);
  EXPECT_EQ(ParseBlock(ReadFileBytes(in_)).lines, std::vector<std::string>{"Heartbeat"});
  // No answer to 2: nothing new for 2 s, then a block at every pass, each a miss.
  EXPECT_FALSE(Pass());
  for (int miss = 1; miss <= 7; ++miss) {
    c.LastWriteTime -= 3;
    EXPECT_TRUE(Pass());
    EXPECT_EQ(c.TimeoutCount, miss);
    EXPECT_DOUBLE_EQ(c.ActiveSleepTime, miss >= 3 ? 0.5 : 0.1);
  }
  EXPECT_TRUE(GetTimeout_BatchComm());
  EXPECT_NE(Console().find("Slave application not answering."), std::string::npos);
  // An answer brings the interval back; the time-out flag stays until SetSleep.
  const int32_t last = ParseBlock(ReadFileBytes(in_)).signature;
  WriteFileBytes(out_, BlockText(last, {"Reply_Terminated"}));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(c.TimeoutCount, 0);
  EXPECT_DOUBLE_EQ(c.ActiveSleepTime, 0.1);
  EXPECT_TRUE(GetTimeout_BatchComm());
}

// ---- close --------------------------------------------------------------------------------------

TEST_F(BatchCommTest, TheCloseDeletesOnlyFilesThatAreTheChannelsAlone) {
  // Never started: nothing of the folder goes.
  WriteFileBytes(in_, "someone's");
  Shutdown_BatchComm();
  EXPECT_EQ(ReadFileBytes(in_), "someone's");
  // A polling receiver sends "Terminated" with its queued lines, then removes both files.
  WriteFileBytes(in_, "");
  ASSERT_TRUE(StartReceiver(true));
  WriteToOutFile_BatchComm("Notice", false, 0);
  Shutdown_BatchComm();
  EXPECT_FALSE(std::ifstream(in_).good());
  EXPECT_FALSE(std::ifstream(out_).good());
  EXPECT_EQ(Channel_BatchComm.Status, 3);
  // A receiver sharing the files with other receivers leaves them.
  WriteFileBytes(in_, std::string(2 * kRegion, '\0'));
  WriteFileBytes(out_, std::string(2 * kRegion, '\0'));
  ::chmod(out_.c_str(), 0600);
  ASSERT_TRUE(StartReceiver(true, 2, 1));
  Shutdown_BatchComm();
  const std::string written = ReadFileBytes(out_);
  ASSERT_EQ(written.size(), 2 * kRegion);
  const Block b = ParseBlock(written, kRegion);
  EXPECT_EQ(b.signature, 2);
  EXPECT_EQ(b.lines, std::vector<std::string>{"Terminated"});
}

// ---- files the partner replaces -----------------------------------------------------------------

// The partner clears its old replies by removing the out-file, writes a block atomically (its
// own owner-only file renamed over the in-file), or removes the in-file and makes it again: the
// channel goes on with the file the name shows now, tells it in the notebook (the first time),
// and answers the next block. So for one connection, polling and not, and for the second of two
// connections (whose files are shared, each region a connection's).
TEST_F(BatchCommTest, AFileThePartnerReplacedIsFollowedAndTheNextBlockAnswered) {
  struct Case {
    const char* name;
    bool polling;
    int32_t connections, region;
  };
  for (const Case& k : {Case{"polling", true, 1, 0}, Case{"bidirectional", false, 1, 0},
                        Case{"second of two", true, 2, 1}}) {
    SCOPED_TRACE(k.name);
    InitModule_BatchComm();
    SetPaths(in_, out_);
    ::unlink(in_.c_str());
    ::unlink(out_.c_str());
    const size_t offset = size_t(k.region) * kRegion;
    const size_t size = size_t(k.connections) * (k.connections > 1 ? kRegion : 0);
    // The in-file's bytes with one block in the connection's region.
    const auto inBytes = [&](int32_t signature, const std::vector<std::string>& lines) {
      std::string bytes(size, '\0');
      const std::string block = BlockText(signature, lines);
      if (bytes.size() < offset + block.size()) bytes.resize(offset + block.size(), '\0');
      bytes.replace(offset, block.size(), block);
      return bytes;
    };
    WriteFileBytes(in_, std::string(size, '\0'));
    if (k.connections > 1) {
      WriteFileBytes(out_, std::string(size, '\0'));
      ::chmod(out_.c_str(), 0600);
    }
    ASSERT_TRUE(StartReceiver(k.polling, k.connections, k.region));
    const auto answer = [&](int32_t signature) {
      EXPECT_TRUE(Pass());
      const Block b = ParseBlock(ReadFileBytes(out_), offset);
      EXPECT_EQ(b.sign, '+');
      EXPECT_EQ(b.signature, signature);
      return b.lines;
    };
    const auto timeLine = [](const std::vector<std::string>& lines) {
      return lines.size() == 1 && lines[0].rfind("Time ", 0) == 0;
    };
    // The partner's own file renamed over the in-file.
    const std::string mine = dir_.file("partner.tmp");
    WriteFileBytes(mine, inBytes(10, {"GetTime"}));
    ::chmod(mine.c_str(), 0600);
    ASSERT_EQ(::rename(mine.c_str(), in_.c_str()), 0);
    EXPECT_TRUE(timeLine(answer(10)));
    EXPECT_NE(Console().find("Batch file \"" + in_ + "\" was replaced"), std::string::npos)
        << Console();
    // The out-file removed: the reply goes into a new one of that name.
    ASSERT_EQ(::unlink(out_.c_str()), 0);
    WriteFileBytes(in_, inBytes(12, {"GetTime"}));
    EXPECT_TRUE(timeLine(answer(12)));
    EXPECT_NE(Console().find("Batch file \"" + out_ + "\" was removed"), std::string::npos)
        << Console();
    struct stat st {};
    ASSERT_EQ(::stat(out_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The in-file removed: nothing is answered until it is made again, then its block is.
    ASSERT_EQ(::unlink(in_.c_str()), 0);
    EXPECT_FALSE(Pass());
    EXPECT_FALSE(Pass());
    WriteFileBytes(in_, inBytes(14, {"GetTime"}));
    ::chmod(in_.c_str(), 0600);
    EXPECT_TRUE(timeLine(answer(14)));
    // Told the first time only (a partner may write every block so), and the channel goes on.
    const std::string console = Console();
    const std::string told = "Batch file \"" + in_ + "\" was replaced";
    ASSERT_NE(console.find(told), std::string::npos) << console;
    EXPECT_EQ(console.find(told, console.find(told) + 1), std::string::npos) << console;
    WriteFileBytes(in_, inBytes(16, {"GetTime"}));
    EXPECT_TRUE(timeLine(answer(16)));
    qm::console_record::Clear();
  }
}

// Only a plain file of the user's with one name is followed: a link, a FIFO or a hard link put
// under a batch file's name is refused with its cause, told once, nothing read from it or
// written through it, and the close removes none of them. Once a plain file stands there again,
// the channel goes on with it; the block it could not answer meanwhile is answered then.
TEST_F(BatchCommTest, AReplacementThatIsNoPlainFileIsNotFollowed) {
  const std::string outside = dir_.file("outside.txt");
  struct Case {
    const char* name;
    bool inFile;  // which name the partner put it under
    std::function<void(const std::string&)> make;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"link as in-file", true,
       [&](const std::string& at) { ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0); },
       "it is a link"},
      {"FIFO as in-file", true,
       [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "FIFO"},
      {"link as out-file", false,
       [&](const std::string& at) { ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0); },
       "it is a link"},
      {"hard link as out-file", false,
       [&](const std::string& at) { ASSERT_EQ(::link(outside.c_str(), at.c_str()), 0); },
       "it has more than one name"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InitModule_BatchComm();
    SetPaths(in_, out_);
    ::unlink(in_.c_str());
    ::unlink(out_.c_str());
    WriteFileBytes(outside, BlockText(30, {"GetTime"}));
    qm::console_record::Clear();
    ASSERT_TRUE(StartReceiver(true));
    const std::string name = k.inFile ? in_ : out_;
    ASSERT_EQ(::unlink(name.c_str()), 0);
    k.make(name);
    if (!k.inFile) Send(20, {"GetTime"});
    EXPECT_FALSE(Pass());
    EXPECT_FALSE(Pass());
    const std::string console = Console();
    const std::string told = "Batch file \"" + name + "\"";
    ASSERT_NE(console.find(told), std::string::npos) << console;
    EXPECT_NE(console.find(k.fault, console.find(told)), std::string::npos) << console;
    EXPECT_EQ(console.find(told, console.find(told) + 1), std::string::npos) << console;
    EXPECT_EQ(ReadFileBytes(outside), BlockText(30, {"GetTime"}));
    if (!k.inFile) {
      // A plain file again: the waiting block is answered there.
      ASSERT_EQ(::unlink(name.c_str()), 0);
      EXPECT_TRUE(Pass());
      EXPECT_EQ(ParseBlock(ReadFileBytes(out_)).signature, 20);
    }
    Shutdown_BatchComm();
    if (k.inFile) {
      struct stat st {};
      EXPECT_EQ(::lstat(name.c_str(), &st), 0) << "the close removed the partner's " << k.name;
    }
    EXPECT_EQ(ReadFileBytes(outside), BlockText(30, {"GetTime"}));
    ::unlink(name.c_str());
  }
}

// ---- safety of the exchange folder --------------------------------------------------------------

TEST_F(BatchCommTest, AFolderOpenToOthersOrLinkedFailsTheStart) {
  const std::string open = dir_.file("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ::chmod(open.c_str(), 0755);
  WriteFileBytes(open + "/ZorvBatch.In", "");
  SetPaths(open + "/ZorvBatch.In", open + "/ZorvBatch.Out");
  EXPECT_FALSE(Startup_BatchComm(false, true, 1, 0));
  EXPECT_NE(Console().find("Error opening \"" + open + "/ZorvBatch.In\": its folder \"" + open +
                           "\" is open to group or others"),
            std::string::npos);
  EXPECT_FALSE(std::ifstream(open + "/ZorvBatch.Out").good());
  // In a narrow notebook the refusal is broken into lines that fit, its reason kept whole.
  TerminalRecord notebook{};
  notebook.columns = 40;
  Terminal_TermWindow = &notebook;
  qm::console_record::Clear();
  EXPECT_FALSE(Startup_BatchComm(false, true, 1, 0));
  Terminal_TermWindow = nullptr;
  std::string joined;
  for (const std::string& line : qm::console_record::Lines()) {
    EXPECT_LE(line.size(), 40u) << line;
    joined += (joined.empty() ? "" : " ") + line.substr(line.find_first_not_of(' '));
  }
  EXPECT_NE(joined.find("is open to group or others (allow its owner only, e.g. chmod 700)"),
            std::string::npos)
      << joined;

  const std::string real = dir_.file("real");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  WriteFileBytes(real + "/ZorvBatch.In", "");
  const std::string linked = dir_.file("linked");
  ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
  SetPaths(linked + "/ZorvBatch.In", linked + "/ZorvBatch.Out");
  EXPECT_FALSE(Startup_BatchComm(false, true, 1, 0));
  EXPECT_NE(Console().find("\" is a link"), std::string::npos);
  EXPECT_FALSE(std::ifstream(real + "/ZorvBatch.Out").good());

  // A missing folder is made, owner-only.
  const std::string made = dir_.file("made");
  SetPaths(made + "/ZorvBatch.Out", made + "/ZorvBatch.In");
  ASSERT_TRUE(Startup_BatchComm(true, true, 1, 0));
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(BatchCommTest, FilesThatAreLinksOrOthersAreRefusedUntouched) {
  const std::string outside = dir_.file("outside.txt");
  const std::string folder = dir_.file("x");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  SetPaths(folder + "/ZorvBatch.In", folder + "/ZorvBatch.Out");
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"symbolic link", [&] { ::symlink(outside.c_str(), (folder + "/ZorvBatch.In").c_str()); },
       "it is a link"},
      {"hard link", [&] { ::link(outside.c_str(), (folder + "/ZorvBatch.In").c_str()); },
       "it has more than one name"},
      {"another user's",
       [&] {
         WriteFileBytes(folder + "/ZorvBatch.In", "+00000002\nGetTime\n");
         ::chmod((folder + "/ZorvBatch.In").c_str(), 0600);
         ASSERT_EQ(::chown((folder + "/ZorvBatch.In").c_str(), 12345, 12345), 0);
       },
       "it belongs to another user"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(outside, "+00000002\nGetTime\n");
    ::unlink((folder + "/ZorvBatch.In").c_str());
    c.make();
    qm::console_record::Clear();
    // The sender would empty its in-file; refused, it changes nothing.
    SetPaths(folder + "/ZorvBatch.In", folder + "/ZorvBatch.Out");
    EXPECT_FALSE(Startup_BatchComm(true, true, 1, 0)) << c.name;
    EXPECT_FALSE(Startup_BatchComm(false, true, 1, 0)) << c.name;
    EXPECT_NE(Console().find("Error opening \"" + folder + "/ZorvBatch.In\": " + c.fault),
              std::string::npos)
        << c.name << "\n" << Console();
    EXPECT_EQ(ReadFileBytes(outside), "+00000002\nGetTime\n") << c.name;
    EXPECT_FALSE(std::ifstream(folder + "/ZorvBatch.Out").good()) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(folder + "/ZorvBatch.In"), "+00000002\nGetTime\n");
}

TEST_F(BatchCommTest, LoginLinesNeverShowTheirText) {
  WriteFileBytes(dir_.file("BatchCommDebug.On"), "");
  ASSERT_TRUE(StartReceiver(true));
  EXPECT_TRUE(Channel_BatchComm.DebugLogToFile);
  const Block b = Ask({"Login operator s3cr3t-pass", "\"Login\" op s3cr3t-pass",
                       "login op s3cr3t-pass"});
  EXPECT_EQ(b.lines.size(), 3u);
  InitModule_BatchComm();  // closes the log
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("BatchReceiverLog_", 0) != 0) continue;
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    log = ReadFileBytes(entry.path().string());
  }
  EXPECT_NE(log.find("     3: Login ****"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
  EXPECT_NE(Console().find("received [102] Login ****"), std::string::npos) << Console();
  EXPECT_EQ(Console().find("s3cr3t"), std::string::npos) << Console();
}

}  // namespace
