// The file, parameter and window commands and the file notices through the batch channel, on a
// data file set written by the controller: sweep descriptions, parameter values, a partner's
// notices followed read-only, the open commands held to the folders of the start, and the
// notices this program sends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "AlertsTold.h"
#include "BatchComm.h"
#include "BatchPeer.h"
#include "DataSetRig.h"
#include "FileCalls.h"
#include "ControlState.h"
#include "Display.h"
#include "IgorBinary.h"
#include "LoginLink.h"
#include "MainMenus.h"
#include "OnlineRun.h"
#include "PgfPool.h"
#include "Stim.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "RemoteFileListener.h"
#include "TSComm.h"
#include "TSCommIO.h"
#include "TermWindow.h"

namespace {

class TSCommIOTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    saved_ = Settings_Setup;
    InitModules_TSComm();
    qm::ResetLogin();
    qm::RegisterRemoteFileListener();
    Settings_Setup.BatchCommSync = true;
  }
  void TearDown() override {
    peer_.Stop();
    qm::ResetShutdownStore();
    qm::ResetWorkOnTheSet();
    qm::ResetProgramEnd();
    InitModules_TSComm();
    qm::ResetLogin();
    State_Display.LastSweep = nullptr;
    DataSetRig::TearDown();
    Settings_Setup = saved_;
  }
  // A set "x" of one sweep of two traces of 100 points, closed again.
  void MakeSet() {
    Use("x");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    ASSERT_NE(AcquireSweep(true, 100, 3), nullptr);
    CloseFiles_FileIO(true);
  }
  void StartPeer(int8_t kind = 1) { ASSERT_TRUE(peer_.Start(batch_.path(), kind)); }

  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
};

TEST_F(TSCommIOTest, SweepInformationDescribesTheDisplayedSweep) {
  StartPeer();
  EXPECT_EQ(peer_.Ask({"SweepInfo", "SweepInfoExt", "SweepInfo x"}),
            (std::vector<std::string>{"Reply_SweepInfo error_file_not_open",
                                      "Reply_SweepInfoExt error_file_not_open",
                                      "error_not_found: \"SweepInfo \""}));
  MakeSet();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(peer_.One("SweepInfo"), "Reply_SweepInfo error_nil");
  TreeHandle& t = Set();
  void* group = Get_Tree(t.DataRoot, 1);
  void* series = Get_Tree(group, 1);
  void* sweep = Get_Tree(series, 1);
  t.CurrGroup = group;
  t.CurrSeries = series;
  t.CurrSweep = sweep;
  State_Display.LastSweep = sweep;
  const std::string real = R"([ -]\d\.\d{6}E[+-]\d\d)";  // 13 wide: 7 significant digits
  const std::string ext = peer_.One("SweepInfoExt");
  const std::regex extForm("Reply_SweepInfoExt Query_Idle, 1_1_1(; \\d+, 100, " + real + ", " +
                           real + "(, " + real + "){3}, \\d+, 0, 0, 0, [01], 0){2}");
  EXPECT_TRUE(std::regex_match(ext, extForm)) << ext;
  const std::string plain = peer_.One("SweepInfo");
  const std::regex plainForm("Reply_SweepInfo \\d+, 100, " + real + ", " + real + ", \\d+; \\d+, 100, " +
                             real + ", " + real + ", \\d+");
  EXPECT_TRUE(std::regex_match(plain, plainForm)) << plain;
  // The second trace's samples lie 200 bytes behind the first's (int16).
  std::smatch m;
  ASSERT_TRUE(std::regex_search(plain, m, std::regex(", (\\d+); \\d+, 100, .*, (\\d+)$")));
  EXPECT_EQ(std::stol(m[2]) - std::stol(m[1]), 200);
}

TEST_F(TSCommIOTest, GetParametersAnswersEachNameInTurn) {
  StartPeer();
  Settings_Setup.Value[3] = 2.5;
  State_StimBase.AdcValues[2] = -1.5;
  EXPECT_EQ(peer_.One("GetParameters Value-3 AD-2"),
            "Reply_GetParameters  2.50000E+00,-1.50000E+00");
  // A name or an index that is not there is refused with what there is.
  EXPECT_EQ(peer_.One("GetParameters Value-32"),
            "error_range: \"Value-32\": the values are 0 to 31");
  EXPECT_EQ(peer_.One("GetParameters AD-16 Value-1"),
            "error_range: \"AD-16\": the AD channels are 0 to 15");
  Settings_Setup.OnlineResults = 4;
  EXPECT_EQ(peer_.One("GetParameters Online-999999"),
            "error_range: \"Online-999999\": the online analysis gives the results 0 to 3");
  EXPECT_EQ(peer_.One("GetParameters Value-3 Nothing Value-3"),
            "error_syntax: Reply_GetParameters  2.50000E+00; there is no parameter \"Nothing\"; "
            "the parameters are AD-<0 to 15>, Amplifier, Clipping, CurrentSweep, DataFile, Digital, "
            "LockIn, OnlineFile, Online-<n>, Param-<n>, PgfFile, ProtocolFile, SeriesDate, "
            "SeriesTime, SweepName, SweepTimer, SweepTime and Value-<0 to 31>: \"GetParameters \"");
  EXPECT_EQ(peer_.One("GetParameters Value-x"),
            "error_syntax: Reply_GetParameters \"Value-x\" is no parameter's name: an index "
            "follows the name's \"-\" as digits: \"GetParameters \"");
  EXPECT_EQ(peer_.One("GetParameters SweepName DataFile SeriesTime"),
            "Reply_GetParameters 0_0_0,\"\",error_nil");
  Assign_Strings(Settings_Setup.PgfFile, "/lab/pools/a.pgf");
  EXPECT_EQ(peer_.One("GetParameters pgffile"), "Reply_GetParameters \"/lab/pools/a.pgf\"");
}

TEST_F(TSCommIOTest, GetSettingsListsTheSelectedSettings) {
  StartPeer();
  Settings_Setup.ActiveAmpl = 2;
  Settings_Setup.NextMaxSamplePoints = 1000;
  Settings_Setup.NextMaxStimPoints = 2000;
  Settings_Setup.StoreOnExit = true;
  Settings_Setup.VerifyExit = false;
  Settings_Setup.BreakStore = true;
  Settings_Setup.AskForData = false;
  EXPECT_EQ(peer_.One("GetSettings"),
            "Reply_GetSettings  ActiveAmpl=2, NextMaxSamplePoints=1000, NextMaxStimPoints=2000, "
            "StoreOnExit=TRUE, VerifyExit=FALSE, BreakStore=TRUE, AskForData=FALSE, "
            "BatchCommPath=\"" + batch_.path() + "/\"");
}

TEST_F(TSCommIOTest, AReceiverFollowsItsPartnersDataFileWithoutEchoingIt) {
  MakeSet();
  StartPeer();
  EXPECT_EQ(peer_.Ask({"FileOpened READ x.dat", "FileOpened READ pool.pgf"}),
            (std::vector<std::string>{"Reply_FileOpened  Done", "Reply_FileOpened  Ok"}));
  ASSERT_NE(State_StimBase.CurrTree, nullptr);
  EXPECT_TRUE(Set().DataFile.IsOpen);
  EXPECT_FALSE(Set().Writable);
  EXPECT_EQ(SweepCount(), 1);
  // Re-read and closed at the partner's word; none of it goes back as a notice.
  EXPECT_EQ(peer_.Ask({"FileUpdated", "FileClosed"}), std::vector<std::string>{});
  EXPECT_FALSE(State_StimBase.CurrTree != nullptr && Set().DataFile.IsOpen);
  EXPECT_EQ(peer_.Ask({"FileOpened MAYBE x.dat", "FileOpened READ"}),
            (std::vector<std::string>{
                "error_syntax: Reply_FileOpened  the mode takes NEW, MODIFY or READ, not "
                "\"MAYBE\": \"FileOpened \"",
                "error_syntax: Reply_FileOpened  the file name is missing: \"FileOpened \""}));
  // A file the user opens is told to the partner.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(peer_.Ask({"acknowledged"}),
            std::vector<std::string>{"FileOpened read, \"" + base + ".dat\""});
  // Without notices switched on nothing is served.
  Settings_Setup.BatchCommSync = false;
  EXPECT_EQ(peer_.Ask({"FileOpened READ x.dat", "FileUpdated"}), std::vector<std::string>{});
}

// A close that cannot store the set (the disk full) answers the partner's command with the
// failure and its cause, not with nothing; a close that stores it answers nothing, as before.
TEST_F(TSCommIOTest, ACloseThatCannotStoreTheSetAnswersItsCause) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "disk full" : "stored");
    Use(full ? "full" : "stored");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    ASSERT_NE(AcquireSweep(true, 100, 4), nullptr);
    StartPeer();
    // The trees go to files of their own beside the data file, on a disk that is full.
    Settings_Setup.UseBundle = false;
    if (full) qm::platform::LimitFolderSpace(dir.path(), 0);
    const std::vector<std::string> replies = peer_.Ask({"FileClosed"});
    qm::platform::ResetFileCalls();
    EXPECT_FALSE(Set().DataFile.IsOpen);
    if (!full) {
      EXPECT_EQ(replies, std::vector<std::string>{});
    } else {
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(replies[0].rfind("error_ioerror: the data file was closed but could not be "
                                 "stored: ", 0), 0u) << replies[0];
      EXPECT_NE(replies[0].find("disk full"), std::string::npos) << replies[0];
    }
    peer_.Stop();
  }
}

// While sweeps are stored, the partner reads what did not reach the disk as told, with its
// error, in place of "FileUpdated": a tree file whose sync failed (until the next sweep has
// stored the trees whole), and the data file removed under the set, which the next sweep keeps
// under its name again and tells, with the name the partner follows from then on.
TEST_F(TSCommIOTest, APartnerReadsWhatDidNotReachTheDiskInPlaceOfFileUpdated) {
  Use("told");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  ASSERT_NE(AcquireSweep(true, 100, 1), nullptr);
  StartPeer();
  EXPECT_EQ(peer_.Ask({"acknowledged"}), std::vector<std::string>{});
  // The sweep's samples are synced first, then its tree files: the first of these fails.
  qm::platform::FailFileCall(qm::platform::FileCall::Sync, 2, EIO);
  ASSERT_NE(AcquireSweep(false, 100, 2), nullptr);
  qm::platform::ResetFileCalls();
  std::vector<std::string> lines = peer_.Ask({"acknowledged"});
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("error_store_failed: Syncing the Pulsed tree file failed: I/O error", 0),
            0u) << lines[0];
  ASSERT_NE(AcquireSweep(false, 100, 3), nullptr);
  EXPECT_EQ(peer_.Ask({"acknowledged"}), std::vector<std::string>{"FileUpdated"});
  ASSERT_EQ(std::remove((base + ".dat").c_str()), 0);
  ASSERT_NE(AcquireSweep(false, 100, 4), nullptr);
  lines = peer_.Ask({"acknowledged"});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "FileMoved \"" + base + ".dat\": The data file \"told.dat\" was removed or "
                       "renamed while it was open: its recorded sweeps are kept in \"told.dat\", where "
                       "the file goes on.",
                       "FileOpened modify, \"" + base + ".dat\"", "FileUpdated"}));
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 4);
}

// A partner's Shutdown is answered once the open set is closed and stored: a partner that ends
// the program the moment it reads the answer finds the set whole in one bundled file, with no
// file of the open set beside it. A store that fails is named in the answer. A series still
// recorded is not closed under the sweep road: the answer waits (its block unfinished) until
// the program's end has stopped the series and stored the set, and then tells the store's
// outcome as at rest. The lines after Shutdown in its block are answered, after it, as not done.
TEST_F(TSCommIOTest, ShutdownAnswersOnceTheSetIsClosedAndStored) {
  qm::SetShutdownStore(qm::main_menus::StoreForShutdown);
  qm::SetWorkOnTheSet(qm::main_menus::WorkOnTheSetForShutdown);
  static int ends = 0;
  ends = 0;
  qm::SetProgramEnd([] { ++ends; });
  Settings_Setup.StoreOnExit = false;  // the configuration is another test's
  struct Case {
    const char* name;
    bool full, recording;
  };
  for (const Case c : {Case{"stored", false, false}, Case{"full", true, false},
                       Case{"recording", false, true}, Case{"fullrecording", true, true}}) {
    SCOPED_TRACE(c.name);
    Use(c.name);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int32_t seed : {1, 2, 3}) ASSERT_NE(AcquireSweep(seed == 1, 100, seed), nullptr);
    const std::vector<float> samples = AllSamples();
    StartPeer();
    // A full disk: the trees go to files of their own beside the data file.
    Settings_Setup.UseBundle = !c.full;
    if (c.full) qm::platform::LimitFolderSpace(dir.path(), 0);
    State_StimBase.AcquiringSeries = c.recording;
    std::vector<std::string> replies = peer_.Ask({"Shutdown", "Query", "acknowledged"});
    EXPECT_EQ(ends, 1);
    if (c.recording) {
      // Nothing is answered while the series runs, and the set is still open under it.
      EXPECT_EQ(replies, std::vector<std::string>{});
      EXPECT_TRUE(ShutdownWaits_BatchComm());
      EXPECT_TRUE(Set().DataFile.IsOpen);
      // The program's end stops the series, stores the set, and answers.
      State_StimBase.AcquiringSeries = false;
      AnswerShutdown_BatchComm(qm::main_menus::StoreStoppedSetForShutdown());
      replies = qm::test::BatchPeer::Lines(
          qm::test::ReadFileBytes(peer_.folder() + "ZorvBatch.Out"), -1);
    }
    EXPECT_FALSE(ShutdownWaits_BatchComm());
    qm::platform::ResetFileCalls();
    EXPECT_FALSE(Set().DataFile.IsOpen);
    // A partner that follows the set (notices on) is told of its close in the same block.
    ASSERT_EQ(replies.size(), 3u);
    if (c.full) {
      EXPECT_EQ(replies[0].rfind("Reply_Shutdown Done, error: the data file was closed but could "
                                 "not be stored: ", 0), 0u) << replies[0];
      EXPECT_NE(replies[0].find("disk full"), std::string::npos) << replies[0];
    } else {
      EXPECT_EQ(replies[0], "Reply_Shutdown Done");
    }
    EXPECT_EQ(replies[1],
              "error_shutting_down: not done: the Shutdown before it ends the program: \"Query\"");
    EXPECT_EQ(replies[2], "FileClosed");
    ends = 0;
    peer_.Stop();
    if (c.full) continue;
    // What a partner that ends the program now finds: the set in one file, read back whole.
    std::vector<std::string> files;
    for (const auto& [file, bytes] : Folder())
      if (file.rfind(c.name, 0) == 0) files.push_back(file);
    EXPECT_EQ(files, std::vector<std::string>{std::string(c.name) + ".dat"});
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
    EXPECT_EQ(SweepCount(), 3);
    EXPECT_EQ(AllSamples(), samples);
    CloseFiles_FileIO(false);
  }
}

// With "Auto Store" off a partner's notes before an opening, in the set and after its close are
// kept all the same: a Shutdown stores them before it is answered, and its answer names the
// file they went into, as the notebook does.
TEST_F(TSCommIOTest, AShutdownNamesTheFileOfTheNotesNoSetTook) {
  qm::SetShutdownStore(qm::main_menus::StoreForShutdown);
  qm::SetWorkOnTheSet(qm::main_menus::WorkOnTheSetForShutdown);
  qm::SetProgramEnd([] {});
  Settings_Setup.StoreOnExit = false;  // the configuration is another test's
  Settings_Setup.NotebookAutoStore = false;
  InitModule_TermWindow();
  StartPeer();
  (void)peer_.Ask({"WriteToNotebook \"note before the set\""});
  Use("notes");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  ASSERT_NE(AcquireSweep(true, 100, 1), nullptr);
  (void)peer_.Ask({"WriteToNotebook \"note in the set\""});
  CloseFiles_FileIO(true);
  (void)peer_.Ask({"WriteToNotebook \"note after the close\""});
  const size_t told = qm::AlertRecord().size();
  std::vector<std::string> replies = peer_.Ask({"Shutdown"});
  std::erase(replies, std::string("FileClosed"));
  std::string file;
  for (const auto& [name, bytes] : Folder())
    if (name.rfind("Notebook_", 0) == 0) file = dir.file(name);
  ASSERT_FALSE(file.empty()) << qm::console_record::Text();
  EXPECT_EQ(replies, std::vector<std::string>{
                         "Reply_Shutdown Done, notice: the notebook's notes that no data set took "
                         "are stored in \"" + file + "\""});
  const std::string notes = qm::test::ReadFileBytes(file);
  for (const char* note : {"note before the set", "note in the set", "note after the close"})
    EXPECT_NE(notes.find(note), std::string::npos) << note << "\n" << notes;
  EXPECT_TRUE(qm::test::ToldSince(told, "\"" + file + "\""));
  EXPECT_FALSE(std::filesystem::exists(dir.file("notes.txt")));
}

TEST_F(TSCommIOTest, ANoticeWhileTheFileIsBusyIsServedLater) {
  MakeSet();
  StartPeer();
  // A new file of the partner opens at its first FileUpdated.
  EXPECT_EQ(peer_.One("FileOpened NEW x.dat"),
            "Reply_FileOpened  Done, not opened yet: a new file is opened at the next "
            "FileUpdated");
  EXPECT_FALSE(State_StimBase.CurrTree != nullptr && Set().DataFile.IsOpen);
  EXPECT_TRUE(OpenFilePending_TSCommIO);
  EXPECT_EQ(peer_.Ask({"FileUpdated"}), std::vector<std::string>{});
  ASSERT_TRUE(State_StimBase.CurrTree != nullptr && Set().DataFile.IsOpen);
  EXPECT_FALSE(Set().Writable);
  // During a series the file may not change: the run is broken and the work waits.
  State_StimBase.AcquiringSeries = true;
  EXPECT_EQ(peer_.Ask({"FileClosed"}), std::vector<std::string>{});
  EXPECT_EQ(State_StimBase.RunState, qm::kRunBreak);
  EXPECT_TRUE(CloseFilePending_TSCommIO);
  EXPECT_TRUE(Set().DataFile.IsOpen);
  State_StimBase.AcquiringSeries = false;
  State_StimBase.RunState = 0;
  (void)peer_.Ask({"acknowledged"});  // the next batch step does the work left
  EXPECT_FALSE(CloseFilePending_TSCommIO);
  EXPECT_FALSE(Set().DataFile.IsOpen);
  // A pending open that fails answers the next FileUpdated.
  State_StimBase.AcquiringSeries = true;
  EXPECT_EQ(peer_.Ask({"FileOpened READ gone.dat"}), std::vector<std::string>{});
  State_StimBase.AcquiringSeries = false;
  State_StimBase.RunState = 0;
  EXPECT_EQ(peer_.One("FileUpdated"), "error_file_not_open");
}

// A file the partner names that cannot be opened is answered with why, at once: the set open
// before stays the data file, and the settings go on naming it; nothing is left to be tried at
// the next FileUpdated.
TEST_F(TSCommIOTest, ANoticeOfAFileThatCannotBeOpenedAnswersWhy) {
  MakeSet();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  StartPeer();
  const std::string named(Settings_Setup.DataFile,
                          strnlen(Settings_Setup.DataFile, sizeof Settings_Setup.DataFile));
  ASSERT_EQ(::mkfifo(dir.file("fifo.dat").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("folder.dat").c_str(), 0700), 0);
  qm::test::WriteFileBytes(dir.file("junk.dat"), std::string(4096, 'j'));
  const struct {
    const char* line;
    const char* cause;  // a part of the reply's cause
  } cases[] = {
      {"FileOpened MODIFY missing.dat", "not found"},
      {"FileOpened READ folder.dat", "folder"},
      {"FileOpened MODIFY fifo.dat", "FIFO"},
      {"FileOpened READ junk.dat", "junk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string reply = peer_.One(c.line);
    EXPECT_EQ(reply.rfind("error_open_failed: ", 0), 0u) << reply;
    EXPECT_NE(reply.find(c.cause), std::string::npos) << reply;
    ASSERT_TRUE(State_StimBase.CurrTree != nullptr && Set().DataFile.IsOpen);
    EXPECT_EQ(std::string(Set().DataFilePath), base + ".dat");
    EXPECT_EQ(std::string(Settings_Setup.DataFile), named);
    EXPECT_FALSE(OpenFilePending_TSCommIO);
  }
  EXPECT_EQ(peer_.Ask({"FileUpdated"}), std::vector<std::string>{});
  EXPECT_EQ(std::string(Set().DataFilePath), base + ".dat");
}

// A set whose data tree is gone opens as an empty file; the open's answer says so, and what
// is kept of its samples, as the notebook does.
TEST_F(TSCommIOTest, ASetOpenedWithoutItsSweepsSaysSoInTheReply) {
  Settings_Setup.UseBundle = false;
  MakeSet();
  ASSERT_TRUE(std::remove((base + ".pul").c_str()) == 0);
  StartPeer();
  const std::string without = "Done, The data file holds no sweeps: it is opened as an empty "
                              "file. 400 bytes of samples that no tree lists are kept.";
  EXPECT_EQ(peer_.One("OpenFile READ x.dat"), "Reply_OpenFile  " + without);
  CloseFiles_FileIO(false);
  EXPECT_EQ(peer_.One("FileOpened READ x.dat"), "Reply_FileOpened  " + without);
  EXPECT_EQ(SweepCount(), 0);
}

// A set as a crash leaves it while a long sweep records (the set's record names the sweep as the
// one recording, its tree files list it as far as its samples had reached the data file): the
// opening for modification keeps the sweep and says so in its answer, as in the notebook.
TEST_F(TSCommIOTest, AnOpeningThatKeepsACutSweepSaysSoInTheReply) {
  Settings_Setup.UseBundle = false;
  Use("x");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  ASSERT_NE(AcquireSweep(true, 100, 3), nullptr);
  SweepRecord* recording = AcquireSweep(true, 100, 4);
  ASSERT_NE(recording, nullptr);
  const auto* first = static_cast<const TraceRecord*>(Get_Tree(recording, 1));
  ASSERT_TRUE(qm::NameRecordingSweep_FileIO("1 2 1 " + std::to_string(first->Data)));
  qm::test::CopySetFiles(base + ".dat", dir.file("crash"));
  CloseFiles_FileIO(true);
  StartPeer();
  EXPECT_EQ(peer_.One("OpenFile MODIFY crash/x.dat"),
            "Reply_OpenFile  Done, Sweep_1_2_1 of \"x.dat\" was recording when the program "
            "stopped: it is kept as far as its samples had reached the data file, 0.010 s.");
  EXPECT_EQ(SweepCount(), 2);
}

// A set whose data file a file of the user's has replaced opens read-only showing none of the
// sweeps its data tree lists; the answer says why.
TEST_F(TSCommIOTest, ASetOpenedWithoutTheSweepsItListsSaysWhyInTheReply) {
  Settings_Setup.UseBundle = false;
  MakeSet();
  StartPeer();
  const std::string users(3000, 'u');
  qm::test::WriteFileBytes(base + ".dat", users);
  const std::string reply = peer_.One("OpenFile READ x.dat");
  EXPECT_EQ(reply.rfind("Reply_OpenFile  Done, Opened without what could not be read: \"x.dat\" "
                        "is not the data file \"x.pul\" was written with",
                        0),
            0u)
      << reply;
  EXPECT_NE(reply.find("none of the 1 sweep(s) listed is shown"), std::string::npos) << reply;
  EXPECT_EQ(SweepCount(), 0);
  EXPECT_EQ(qm::test::ReadFileBytes(base + ".dat"), users);
}

TEST_F(TSCommIOTest, ASenderDoesNotFollowNotices) {
  MakeSet();
  StartPeer(2);
  EXPECT_EQ(peer_.Ask({"FileOpened READ x.dat"}), std::vector<std::string>{});
  EXPECT_FALSE(State_StimBase.CurrTree != nullptr && Set().DataFile.IsOpen);
}

TEST_F(TSCommIOTest, OpenFileKeepsToTheDataFolderAndTheUsersRights) {
  MakeSet();
  StartPeer();
  EXPECT_EQ(peer_.Ask({"OpenFile READ x.dat"}), std::vector<std::string>{});
  ASSERT_TRUE(Set().DataFile.IsOpen);
  // A user who may only read keeps the open file.
  qm::Login.isReadOnly = [] { return true; };
  EXPECT_EQ(peer_.One("OpenFile MODIFY x.dat"),
            "error_access_denied: \"" + base +
                ".dat\": the user logged in may only read data files");
  EXPECT_TRUE(Set().DataFile.IsOpen);
  qm::ResetLogin();
  // Outside the data folder of the start: by "..", by a full path, by a link in the folder.
  qm::test::TempDir outside;
  const std::string elsewhere = outside.file("y.dat");
  qm::test::WriteFileBytes(elsewhere, "not a data file");
  ASSERT_EQ(::symlink(elsewhere.c_str(), dir.file("link.dat").c_str()), 0);
  for (const std::string& path : {"../" + outside.path().substr(outside.path().rfind('/') + 1) +
                                      "/y.dat",
                                  elsewhere, std::string("link.dat"),
                                  dir.path() + "/../y.dat"}) {
    const std::string completed = path[0] == '/' ? path : dir.file(path);
    EXPECT_EQ(peer_.One("OpenFile READ " + path),
              "error_open_denied: \"" + completed + "\" lies outside the permitted folder")
        << path;
    EXPECT_TRUE(Set().DataFile.IsOpen) << path;
  }
  // A new file never replaces an existing one; the file open before stays open.
  EXPECT_EQ(peer_.One("OpenFile NEW x.dat"), "error_open_failed: \"" + base +
                                                ".dat\": Data file exists already; a new file "
                                                "was not created.");
  EXPECT_TRUE(Set().DataFile.IsOpen);
  CloseFiles_FileIO(false);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 1);
  // The user's own close and open are told to the partner; the refused open was not.
  EXPECT_EQ(peer_.Ask({"OpenFile READ", "OpenFile OPEN x.dat"}),
            (std::vector<std::string>{
                "error_syntax: the file name is missing: \"OpenFile \"",
                "error_syntax: the mode takes NEW, MODIFY or READ, not \"OPEN\": \"OpenFile \"",
                "FileClosed", "FileOpened read, \"" + base + ".dat\""}));
  // A path longer than its field is refused whole, not cut.
  EXPECT_EQ(peer_.One("OpenFile READ " + std::string(300, 'a')),
            "error_syntax: the file name has more than the 255 characters a name may hold: "
            "\"OpenFile \"");
}

// A name without a folder lies in the folder of the data file opened last, as an export's does:
// after a set in another folder, a bare name finds the file there, and the reply says so with
// the folder; a refusal names the file it refused. Back in the data folder, nothing more is said.
TEST_F(TSCommIOTest, ABareNameAfterASetInAnotherFolderIsAnsweredWithThatFolder) {
  StartPeer();
  ASSERT_EQ(::mkdir(dir.file("other").c_str(), 0700), 0);
  const std::string other = dir.file("other/a.dat");
  EXPECT_EQ(peer_.Ask({"OpenFile NEW \"" + other + "\""}), std::vector<std::string>{});
  ASSERT_NE(AcquireSweep(true, 100, 5), nullptr);
  CloseFiles_FileIO(true);
  EXPECT_EQ(peer_.One("OpenFile NEW a.dat"),
            "error_open_failed: \"" + other + "\": Data file exists already; a new file was not "
            "created.");
  EXPECT_FALSE(Exists(dir.file("a.dat")));
  EXPECT_EQ(peer_.One("OpenFile MODIFY a.dat"), "Reply_OpenFile  Done, opened \"" + other + "\"");
  ASSERT_TRUE(Set().DataFile.IsOpen);
  EXPECT_EQ(std::string(Set().DataFilePath), other);
  EXPECT_EQ(SweepCount(), 1);
  CloseFiles_FileIO(true);
  EXPECT_EQ(peer_.One("OpenFile READ nothing.dat").rfind(
                "error_open_failed: File could not be opened: \"nothing\".: file not found \"" +
                    dir.file("other/nothing.dat") + "\"",
                0),
            0u);
  // A name with its folder, then a bare name again in the data folder: no word.
  EXPECT_EQ(peer_.Ask({"OpenFile NEW \"" + dir.file("b.dat") + "\""}), std::vector<std::string>{});
  EXPECT_EQ(peer_.Ask({"OpenFile NEW c.dat"}), std::vector<std::string>{});
  EXPECT_EQ(std::string(Set().DataFilePath), dir.file("c.dat"));
}

// Every open is answered with what became of it. A new file is made at the first asking after
// the open set was kept under a name of its own at its close (another file took its name),
// which the partner reads as a notice; an open while a series is recorded, and one outside the
// data folder, is refused with its cause; a refused open leaves the open set, and the folder of
// the next relative name, as they were.
TEST_F(TSCommIOTest, AnOpenIsAnsweredWithWhatBecameOfIt) {
  StartPeer();
  Use("g");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  ASSERT_NE(AcquireSweep(true, 100, 1), nullptr);
  (void)peer_.Ask({"acknowledged"});  // the notice of the user's own open
  qm::test::WriteFileBytes(dir.file("other.dat"), "another program's file");
  ASSERT_EQ(std::rename(dir.file("other.dat").c_str(), dir.file("g.dat").c_str()), 0);
  // The open succeeds; the partner reads where the set it closed went, and no failure.
  EXPECT_EQ(peer_.Ask({"OpenFile NEW next.dat"}),
            std::vector<std::string>{"FileMoved \"" + dir.file("g-kept-1.dat") +
                                     "\": The data file \"g.dat\" was replaced by another file "
                                     "while it was open: its recorded sweeps are kept in "
                                     "\"g-kept-1.dat\", where the file goes on."});
  ASSERT_TRUE(Set().DataFile.IsOpen);
  EXPECT_EQ(std::string(Set().DataFilePath), dir.file("next.dat"));
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("g.dat")), "another program's file");
  EXPECT_TRUE(Exists(dir.file("g-kept-1.dat")));
  // While a series is recorded.
  State_StimBase.AcquiringSeries = true;
  const std::string busy = "Cannot access files: still acquiring or busy...";
  EXPECT_EQ(peer_.One("OpenFile READ g-kept-1.dat"),
            "error_open_denied: \"" + dir.file("g-kept-1.dat") + "\": " + busy);
  for (const char* line : {"OpenPgfFile x.pgf", "OpenProtFile x.pro", "OpenOnlineFile x.onl"})
    EXPECT_EQ(peer_.One(line), "error_open_denied: " + busy) << line;
  State_StimBase.AcquiringSeries = false;
  EXPECT_EQ(std::string(Set().DataFilePath), dir.file("next.dat"));
  // A refused open in a folder below: the next relative name still means the data folder.
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  EXPECT_EQ(peer_.One("OpenFile READ sub/missing.dat"),
            "error_open_failed: File could not be opened: \"missing\".: file not found \"" +
                dir.file("sub/missing.dat") + "\"");
  EXPECT_EQ(std::string(Set().DataFilePath), dir.file("next.dat"));
  EXPECT_EQ(std::string(Settings_Setup.DataFile), dir.file("next.dat"));
  CloseFiles_FileIO(true);
  EXPECT_EQ(peer_.One("OpenFile READ sub/missing.dat").rfind("error_open_failed: ", 0), 0u);
  EXPECT_EQ(peer_.One("OpenFile READ g-kept-1.dat"), "");
  EXPECT_EQ(std::string(Set().DataFilePath), dir.file("g-kept-1.dat"));
  EXPECT_EQ(SweepCount(), 1);
}

// A file name is taken whole or refused with its cause, never cut into the name of another
// file; a name with a folder that does not begin at the root lies below the data folder.
TEST_F(TSCommIOTest, AFileNameIsTakenWholeOrRefusedWithItsCause) {
  StartPeer();
  // A blank ends an unquoted name: the rest of the line is no part of the command.
  EXPECT_EQ(peer_.One("OpenFile NEW semi;colon $(x).dat"),
            "error_syntax: the file name \"semi;colon\" is followed by more words: quote a name "
            "that holds blanks: \"OpenFile \"");
  EXPECT_FALSE(Exists(dir.file("semi;colon.dat")));
  EXPECT_TRUE(State_StimBase.CurrTree == nullptr || !Set().DataFile.IsOpen);
  EXPECT_EQ(peer_.Ask({"OpenFile NEW \"semi;colon $(x).dat\""}), std::vector<std::string>{});
  EXPECT_TRUE(Exists(dir.file("semi;colon $(x).dat")));
  // A name that its folder makes too long says so.
  const std::string longName = std::string(250, 'n') + ".dat";
  EXPECT_EQ(peer_.One("Export OVERWRITE " + longName),
            "Reply_Export error: the file name is too long (" +
                std::to_string(dir.file(longName).size()) +
                " characters with its folder, at most 255)");
  EXPECT_EQ(peer_.One("OpenFile READ " + longName),
            "error_range: \"" + dir.file(longName) + "\": the file name is too long (" +
                std::to_string(dir.file(longName).size()) +
                " characters with its folder, at most 255): \"OpenFile \"");
  EXPECT_TRUE(AnyLineHas("is too long"));

  // A path that does not begin at the root lies below the data folder.
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  EXPECT_EQ(peer_.Ask({"OpenFile NEW sub/e.dat"}), std::vector<std::string>{});
  ASSERT_TRUE(Set().DataFile.IsOpen);
  const std::string path(Set().DataFilePath);
  EXPECT_EQ(path, dir.file("sub/e.dat"));
  // The Igor text export's folder line for the data file names that folder from its volume
  // on, so that the GBLoadWave lines find the data.
  char line[256] = "";
  AppendGivenPath_IgorBinary("e_Path", path.substr(0, path.rfind('/') + 1).c_str(), line, false);
  std::string colon = dir.file("sub/").substr(1);
  for (char& c : colon)
    if (c == '/') c = ':';
  EXPECT_EQ(std::string(line),
            "X NewPath /O/M=\"Select Data File Folder:\" e_Path \"" + colon + "\"");
}

// A partner opens a set whose marker tree is damaged: reading it works and shows every sweep, a
// request to modify it answers an error and leaves the files as they were.
TEST_F(TSCommIOTest, ADamagedSetOpensToReadAndModifyAnswersAnError) {
  for (bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundle" : "separate files");
    Use(bundle ? "b" : "s");
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int w = 0; w < 3; ++w) ASSERT_NE(AcquireSweep(w == 0, 100, w), nullptr);
    const std::vector<float> samples = AllSamples();
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = true;
    if (bundle) {
      // The marker item claims one byte less than its tree takes.
      std::string b = qm::test::ReadFileBytes(base + ".dat");
      int32_t length = 0;
      std::memcpy(&length, b.data() + 64 + 16 * 7 + 4, 4);
      ASSERT_GT(length, 0);
      --length;
      std::memcpy(b.data() + 64 + 16 * 7 + 4, &length, 4);
      qm::test::WriteFileBytes(base + ".dat", b);
    } else {
      qm::test::WriteFileBytes(base + ".mrk", "");
    }
    const auto files = Folder();
    ASSERT_TRUE(peer_.Start(batch_.path(), 1));
    const std::string name = bundle ? "b.dat" : "s.dat";
    // The reply says why: what was found damaged, and that the file is therefore not opened
    // for modification.
    const std::string refused = peer_.One("OpenFile MODIFY " + name);
    const std::string damaged = bundle ? "b.dat (.mrk)" : "s.mrk";
    EXPECT_EQ(refused.rfind("error_open_failed: \"" + dir.file(name) + "\": \"" + damaged +
                                "\" cannot be read",
                            0),
              0u)
        << refused;
    EXPECT_NE(refused.find("The file cannot be opened for modification: storing it would "
                           "replace the parts that could not be read."),
              std::string::npos)
        << refused;
    EXPECT_FALSE(Set().DataFile.IsOpen);
    EXPECT_EQ(Folder(), files);
    const std::string opened = peer_.One("OpenFile READ " + name);
    EXPECT_EQ(opened.rfind("Reply_OpenFile  Done, Opened without what could not be read: \"" +
                               damaged + "\" cannot be read",
                           0),
              0u)
        << opened;
    ASSERT_TRUE(Set().DataFile.IsOpen);
    EXPECT_FALSE(Set().Writable);
    EXPECT_EQ(SweepCount(), 3);
    EXPECT_EQ(AllSamples(), samples);
    EXPECT_TRUE(AnyLineHas(bundle ? "\"b.dat (.mrk)\"" : "\"s.mrk\" cannot be read"))
        << qm::console_record::Text();
    peer_.Stop();
    CloseFiles_FileIO(true);
    EXPECT_EQ(Folder(), files);
  }
}

TEST_F(TSCommIOTest, ALineForEveryConnectionOfAPollingSender) {
  ASSERT_TRUE(peer_.Start(batch_.path(), 2, 2));
  for (int c = 0; c < 3; ++c) Channel_BatchComm.PendingIndex[c] = 0;
  EXPECT_TRUE(WriteToOutFile_TSCommIO(-1, "FileClosed", 9, true));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(Channel_BatchComm.PendingIndex[c], 1) << c;
    EXPECT_STREQ(Channel_BatchComm.PendingStack[c][0], "FileClosed") << c;
  }
  // The same first word replaces the queued line.
  EXPECT_TRUE(WriteToOutFile_TSCommIO(1, "FileClosed", 9, true));
  EXPECT_EQ(Channel_BatchComm.PendingIndex[1], 1);
}

TEST_F(TSCommIOTest, AnalysisResultsGoToThePartnerLineByLine) {
  ASSERT_TRUE(peer_.Start(batch_.path(), 2));
  Channel_BatchComm.PendingIndex[0] = 0;
  // The online analysis sends its header and value lines through its hook, all with one word.
  const std::string header = "GetOnlineAnalysis 1, 1, 0, \"SweepTime[s],, Max[A]\"";
  const std::string value = "GetOnlineAnalysis 1, 1, 1, 10:00:01.000,  2.5";
  qm::OnlineRunHooks().sendReply(header.c_str(), int(header.size()) - 1);
  qm::OnlineRunHooks().sendReply(value.c_str(), int(value.size()) - 1);
  ASSERT_EQ(Channel_BatchComm.PendingIndex[0], 2);
  EXPECT_EQ(std::string(Channel_BatchComm.PendingStack[0][0]), header);
  EXPECT_EQ(std::string(Channel_BatchComm.PendingStack[0][1]), value);
}

// ---- traces from a slave program ----------------------------------------------------------------

class ExternalTracesTest : public TSCommIOTest {
 protected:
  void SetUp() override {
    TSCommIOTest::SetUp();
    InitModule_StimFile();
    stimTree_ = Define_Tree("ExtTracesTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                            FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(stimTree_, nullptr);
    void* root = Create_Tree(stimTree_, nullptr);
    FillDefaultRoot_PgfPool(root);
    stimulation_ = GenDefStimulus_PgfPool(stimTree_, root, "Ext");
    // The slave's data file in the data folder: 400 big-endian reals 0, 1, 2, ..., then 1000
    // little-endian ones.
    Use("sender");
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
      float v = float(i);
      uint32_t u = 0;
      std::memcpy(&u, &v, 4);
      for (int b = 3; b >= 0; --b) bytes += char((u >> (8 * b)) & 0xFF);
    }
    bytes += std::string(4000, '\0');
    slaveFile_ = dir.file("slave.dat");
    qm::test::WriteFileBytes(slaveFile_, bytes);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    TreeHandle& t = Set();
    auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
    ASSERT_TRUE(AddSeries_TreeTools(t.DataTree, group, series_, 0));
    ASSERT_TRUE(AddSweep_TreeTools(t.DataTree, series_, sweep_, 0));
    ASSERT_TRUE(AddTrace_TreeTools(t.DataTree, sweep_, trace_, 0));
    samples_.assign(500, -1.0f);
    trace_->DataBuffer = samples_.data();
    trace_->BufferBytes = 2000;
    trace_->DataPoints = 500;
    trace_->DataFormat = 2;
    trace_->TraceCount = 1;
    trace_->AdcChannel = 1;
    trace_->DataFactor = 7;
  }
  void TearDown() override {
    trace_->DataBuffer = nullptr;
    Shutdown_Tree(stimTree_);
    TSCommIOTest::TearDown();
  }
  void Instruction(const char* text) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(stimulation_, 1));
    Assign_Strings(c->BuildInstruction, text);
  }
  bool Read() { return ReadExternalTraces_TSCommIO(series_, sweep_, stimulation_, false); }
  static bool AlertShown(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l == text) return true;
    return false;
  }

  static constexpr const char* kInfo =
      "Query_Idle, 1_1_1; 1, 400, 1.000000E-04, 2.000000E+00, 0.000000E+00, 5.000000E+00, "
      "0.000000E+00, 0, 0, 0, 2, 0, 0; 2, 1000, 1.000000E-04, 1.000000E+00, 0.000000E+00, "
      "1.000000E+00, 0.000000E+00, 1600, 0, 0, 2, 1, 0";

  TreePtr stimTree_ = nullptr;
  StimulationRecord* stimulation_ = nullptr;
  SeriesRecord* series_ = nullptr;
  SweepRecord* sweep_ = nullptr;
  TraceRecord* trace_ = nullptr;
  std::vector<float> samples_;
  std::string slaveFile_;
};

TEST_F(ExternalTracesTest, ASlaveTraceTakesTheSlavesSamplesAndScaling) {
  Instruction("SLAVE=1");
  EXPECT_TRUE(HasExternalTraces_TSCommIO(stimulation_));
  // With batch communication off the trace keeps its own samples.
  EXPECT_TRUE(Read());
  EXPECT_EQ(samples_[0], -1.0f);
  StartPeer(2);
  qm::test::BatchSlave slave(batch_.path(), slaveFile_, kInfo);
  ASSERT_TRUE(Read()) << qm::console_record::Text();
  EXPECT_EQ(trace_->DataPoints, 400);
  EXPECT_EQ(trace_->DataFactor, 2);
  EXPECT_EQ(trace_->YRange, 5);
  for (int i : {0, 1, 255, 399}) EXPECT_EQ(samples_[size_t(i)], float(i)) << i;
  EXPECT_EQ(samples_[400], -1.0f);
}

TEST_F(ExternalTracesTest, SlaveReferencesThatCannotBeServedFailTheSweep) {
  StartPeer(2);
  qm::test::BatchSlave slave(batch_.path(), slaveFile_, kInfo);
  struct Case {
    const char* instruction;
    std::string alert;
  };
  const Case cases[] = {
      {"slave1=2", " ## Communication error: source trace is longer than target trace ## "},
      {"SLAVE", " ## Equal sign after \"Slave\" is missing ## "},
      {"SLAVE=7", " ## Communication error: source trace missing ## "},
      {"SLAVE=40", " ## Index of source trace out of bounds ## "},
  };
  for (const Case& c : cases) {
    qm::ConsoleAlertLines().clear();
    Instruction(c.instruction);
    EXPECT_EQ(Read(), std::string(c.instruction) == "SLAVE") << c.instruction;
    EXPECT_TRUE(AlertShown(c.alert)) << c.instruction << "\n" << qm::console_record::Text();
    EXPECT_EQ(trace_->DataPoints, 500) << c.instruction;
    EXPECT_EQ(samples_[0], -1.0f) << c.instruction;
  }
}

TEST_F(ExternalTracesTest, AFileOfTheSlaveOutsideTheDataFolderIsNotOpened) {
  qm::test::TempDir outside;
  const std::string elsewhere = outside.file("slave.dat");
  qm::test::WriteFileBytes(elsewhere, qm::test::ReadFileBytes(slaveFile_));
  StartPeer(2);
  qm::test::BatchSlave slave(batch_.path(), elsewhere, kInfo);
  Instruction("SLAVE=1");
  EXPECT_FALSE(Read());
  EXPECT_EQ(samples_[0], -1.0f);
}

}  // namespace
