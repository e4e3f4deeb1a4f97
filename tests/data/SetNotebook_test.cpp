// The open set's notebook, stored with the set ("Auto Store"): the set's notebook is the record
// of the set's time and only grows. The window's line limit, Clear and a reopening change only
// what the window shows; a set only read names no notebook file of its own; which file beside
// the set is its notebook is known by what the set wrote into it, also in a copy of the folder
// and after a stop of the program; a file the set cannot show to be its own stays as it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "AlertsTold.h"
#include "AppFolder.h"
#include "DataSetRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "KillAtFileCall.h"
#include "MainMenusLocal.h"
#include "Startup.h"
#include "Stim.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

std::string Note(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "partner note %05d", i);
  return text;
}

// Whether every note first..last stands in `text` once, in order; the first one missing or
// out of place is named.
::testing::AssertionResult HoldsNotes(const std::string& text, int first, int last) {
  size_t at = 0;
  for (int i = first; i <= last; ++i) {
    const size_t found = text.find(Note(i) + "\n");
    if (found == std::string::npos) return ::testing::AssertionFailure() << Note(i) << " missing";
    if (found < at) return ::testing::AssertionFailure() << Note(i) << " out of order";
    if (text.find(Note(i) + "\n", found + 1) != std::string::npos)
      return ::testing::AssertionFailure() << Note(i) << " twice";
    at = found;
  }
  return ::testing::AssertionSuccess();
}

// The program's own folder ($QUELLMAR_HOME) is `folder` while the object lives.
class ProgramFolderAt {
 public:
  explicit ProgramFolderAt(const std::string& folder) {
    if (const char* v = std::getenv("QUELLMAR_HOME")) old_ = v;
    ::setenv("QUELLMAR_HOME", folder.c_str(), 1);
    pf::ForgetAppFolder();
  }
  ~ProgramFolderAt() {
    ::setenv("QUELLMAR_HOME", old_.c_str(), 1);
    pf::ForgetAppFolder();
  }
  ProgramFolderAt(const ProgramFolderAt&) = delete;
  ProgramFolderAt& operator=(const ProgramFolderAt&) = delete;

 private:
  std::string old_;
};

// Makes the file (or folder) one this process cannot write into, or writable again: read-only,
// and immutable where the process may write anyway (root). FALSE where the file system cannot.
bool Unwritable(const std::string& path, bool unwritable) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return false;
  const mode_t write = S_IWUSR | S_IWGRP | S_IWOTH;
  (void)::chmod(path.c_str(), unwritable ? info.st_mode & ~write & 07777
                                         : (info.st_mode | S_IWUSR) & 07777);
  if (::geteuid() != 0) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = unwritable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// The files of the folder named "Notebook_<date>...".
std::vector<std::string> NotesFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("Notebook_", 0) == 0)
      files.push_back(e.path().string());
  return files;
}

class SetNotebookTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    qm::console_record::Clear();
    InitModule_TermWindow();
    Settings_Setup.NotebookAutoStore = true;
  }
  void TearDown() override {
    pf::ResetFileCalls();
    DataSetRig::TearDown();
    SetMaxLength_TermWindow(20000);
    SetClearEnable_TermWindow(false);
    Settings_Setup.NotebookAutoStore = false;
    Settings_Setup.UseBundle = true;
  }
  // The program started afresh: the notebook knows no file and shows nothing.
  static void Restart() {
    InitModule_TermWindow();
    qm::console_record::Clear();
  }
  void AddStimulation() {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, "S1");
  }
  void Open(FileSelectMode mode) {
    ASSERT_TRUE(OpenFiles_FileIO(true, false, mode, true)) << qm::console_record::Text();
    if (mode == 2) AddStimulation();
  }
  void Series(int32_t seed) {
    AcquireSweep(true, 200, seed, 1);
    AcquireSweep(false, 200, seed + 1, 1);
  }
  void Notes(int first, int last) {
    for (int i = first; i <= last; ++i) qm::notebook::WriteNote(Note(i));
  }
  // A program started afresh opens the set for modification (its window limited to
  // `windowLimit` lines where one is given), adds note `note` and a series, and closes the set:
  // what the close could not store ("" when it stored everything).
  std::string ReopenNoteAndClose(int note, int32_t seed, int32_t windowLimit = 0) {
    Restart();
    if (windowLimit > 0) SetMaxLength_TermWindow(windowLimit);
    Open(4);
    Notes(note, note);
    Series(seed);
    CloseFiles_FileIO(true);
    return qm::CloseFailure_FileIO();
  }
  // What the set at `at` holds as its notebook: the bundle's item, else the notebook file the
  // set goes on in ("<name>-notebook-<n>.txt" where one stands, else "<name>.txt").
  static std::string StoredNotebook(const std::string& at) {
    const std::string item =
        qm::test::BundleItemBytes(ReadFileBytes(at + ".dat"), 5).value_or("");
    if (!item.empty()) return item;
    for (int n = 9; n >= 1; --n) {
      const std::string moved = at + "-notebook-" + std::to_string(n) + ".txt";
      if (std::filesystem::exists(moved)) return ReadFileBytes(moved);
    }
    return ReadFileBytes(at + ".txt");
  }
};

// The window keeps its newest lines only (here 50); the set's notebook keeps every line: at a
// bundling close, at a close after an opening for modification in a program started afresh,
// and when more lines come between two sweeps than the window holds.
TEST_F(SetNotebookTest, TheSetsNotebookKeepsEveryLinePastTheWindowsLimit) {
  for (const bool bundle : {true, false}) {
    SCOPED_TRACE(bundle ? "bundled at the close" : "separate files");
    Use(bundle ? "limit-b" : "limit-s");
    Settings_Setup.UseBundle = bundle;
    Restart();
    SetMaxLength_TermWindow(50);
    Open(2);
    for (int s = 0; s < 6; ++s) {
      Notes(30 * s + 1, 30 * s + 30);
      Series(10 * (s + 1));
    }
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_TRUE(HoldsNotes(StoredNotebook(base), 1, 180));
    // Opened for modification in a program started afresh, one note and a series.
    ASSERT_EQ(ReopenNoteAndClose(181, 90, 50), "");
    EXPECT_TRUE(HoldsNotes(StoredNotebook(base), 1, 181));
  }
  // 120 lines between two sweeps: all reach the set's file with the second sweep.
  Use("burst");
  Settings_Setup.UseBundle = false;
  Restart();
  SetMaxLength_TermWindow(50);
  Open(2);
  AcquireSweep(true, 200, 1, 1);
  Notes(1, 120);
  AcquireSweep(false, 200, 2, 1);
  EXPECT_TRUE(HoldsNotes(ReadFileBytes(base + ".txt"), 1, 120));
  CloseFiles_FileIO(true);
  EXPECT_TRUE(HoldsNotes(ReadFileBytes(base + ".txt"), 1, 120));
}

// Clear and "Clear when Saved" empty the window only: the set's notebook keeps the lines from
// before, also those that had not reached its file yet.
TEST_F(SetNotebookTest, ClearingTheWindowKeepsTheSetsLines) {
  struct Case {
    const char* name;
    bool bundle;
    bool clearWhenSaved;
  };
  const Case cases[] = {{"Clear, separate files", false, false},
                        {"Clear, bundled", true, false},
                        {"Clear when Saved, separate files", false, true},
                        {"Clear when Saved, bundled", true, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use("clear" + std::to_string(++n));
    Settings_Setup.UseBundle = c.bundle;
    Restart();
    Open(2);
    Notes(1, 1);
    Series(10);
    Notes(2, 2);  // not stored yet when the window is cleared
    if (c.clearWhenSaved) {
      SetClearEnable_TermWindow(true);
      ASSERT_TRUE(SaveNotebook_TermWindow());
      SetClearEnable_TermWindow(false);
    } else {
      ClearNotebook_TermWindow();  // the menu's "Clear"
    }
    Notes(3, 3);
    Series(20);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_TRUE(HoldsNotes(StoredNotebook(base), 1, 3));
  }
}

// A set opened read-only names no notebook file: a Save goes under a free "Notebook_<date>"
// name in the set's folder (told), before and after its close, and no file of the set changes;
// a new set afterwards holds only its own lines.
TEST_F(SetNotebookTest, ASetOnlyReadNamesNoNotebookFile) {
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "a bundle" : "separate files");
    const std::string k = bundle ? "kb" : "ks";
    Use(k);
    Settings_Setup.UseBundle = bundle;
    Restart();
    Open(2);
    WriteLine_TermIO("a line of the set " + k);
    Series(10);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    const std::map<std::string, std::string> before = Folder();
    Restart();
    Open(5);
    EXPECT_NE(qm::console_record::Text().find("a line of the set " + k), std::string::npos);
    EXPECT_STREQ(FileName_TermWindow, "");
    WriteLine_TermIO("read by a second program");
    const size_t told = qm::AlertRecord().size();
    EXPECT_TRUE(SaveNotebook_TermWindow());
    CloseFiles_FileIO(true);
    WriteLine_TermIO("after its close");
    EXPECT_TRUE(SaveNotebook_TermWindow());
    // The set's files as they were; beside them only the notebook's own saves.
    std::map<std::string, std::string> now = Folder();
    const size_t saves = std::erase_if(now, [&](const auto& file) {
      return !before.count(file.first) && file.first.rfind("Notebook_", 0) == 0;
    });
    EXPECT_GE(saves, 1u);
    EXPECT_TRUE(now == before);
    EXPECT_TRUE(qm::test::ToldSince(told, "Notebook_")) << qm::console_record::Text();
    // The next new set's notebook holds its own lines only.
    Use(k + "-next");
    Settings_Setup.UseBundle = false;
    Open(2);
    WriteLine_TermIO("a line of the next set");
    Series(20);
    CloseFiles_FileIO(true);
    const std::string next = ReadFileBytes(base + ".txt");
    EXPECT_NE(next.find("a line of the next set"), std::string::npos);
    EXPECT_EQ(next.find("a line of the set " + k), std::string::npos) << next;
    EXPECT_EQ(next.find("read by a second program"), std::string::npos) << next;
  }
}

// Notes the user added to the set's notebook file while the set was open stay the user's in a
// copy of the folder: the copy opened for modification and closed leaves the user's file byte
// for byte, and the set's notebook (beside the set or in the bundle) holds every line of the
// set's.
TEST_F(SetNotebookTest, AUsersNotebookFileStaysTheUsersInACopyOfTheFolder) {
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "the copy bundled at its close" : "the copy in separate files");
    Use(bundle ? "cb" : "cs");
    Settings_Setup.UseBundle = false;
    Restart();
    Open(2);
    Notes(1, 1);
    Series(10);
    std::ofstream(base + ".txt", std::ios::app) << "the user's line\n";
    const std::string users = ReadFileBytes(base + ".txt");
    Notes(2, 2);
    Series(20);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    ASSERT_EQ(ReadFileBytes(base + ".txt"), users);
    // The folder copied: every file a new one, as cp -a, cp -r and tar make them.
    const std::string copyFolder = dir.path() + "/copy-" + (bundle ? "b" : "s");
    std::filesystem::create_directory(copyFolder);
    const std::string name = base.substr(base.rfind('/') + 1);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.is_regular_file() && e.path().filename().string().rfind(name, 0) == 0)
        std::filesystem::copy_file(e.path(), copyFolder + "/" + e.path().filename().string());
    base = copyFolder + "/" + name;
    qm::test::SetDataFile(base);
    Settings_Setup.UseBundle = bundle;
    ASSERT_EQ(ReopenNoteAndClose(3, 30), "");
    EXPECT_EQ(ReadFileBytes(base + ".txt"), users);
    EXPECT_TRUE(HoldsNotes(StoredNotebook(base), 1, 3));
  }
}

// The user's editor saves the set's notebook file while the set is open, and the program then
// stops before the close (killed), or the close finds the disk full: the next opening for
// modification and its close leave the user's file whole under its name.
TEST_F(SetNotebookTest, AUsersSaveOfTheNotebookFileOutlivesAStopOfTheProgram) {
  struct Case {
    const char* name;
    bool killed;  // else: the close finds the disk full
    bool bundle;  // the next close bundles the set
  };
  const Case cases[] = {{"killed, bundled next", true, true},
                        {"killed, separate files next", true, false},
                        {"disk full at the close", false, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use("stop" + std::to_string(++n));
    Settings_Setup.UseBundle = false;
    Restart();
    const std::string txt = base + ".txt";
    const auto recordAndEdit = [&] {
      Open(2);
      Notes(1, 1);
      Series(10);
      // The editor saves the notes with a line of the user's, under a new file.
      const std::string users = ReadFileBytes(txt) + "the user's line\n";
      WriteFileBytes(txt + ".swp", users);
      std::filesystem::rename(txt + ".swp", txt);
      return users;
    };
    std::string users;
    if (c.killed) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        (void)recordAndEdit();
        _exit(7);  // the program ends here as a kill -9 would end it
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
      users = ReadFileBytes(txt);
      ASSERT_NE(users.find("the user's line"), std::string::npos);
    } else {
      users = recordAndEdit();
      Notes(2, 2);
      // The note the full disk keeps from the set's files goes into the program's folder.
      qm::test::TempDir home;
      ProgramFolderAt programFolder(home.file("Program"));
      pf::LimitFolderSpace(dir.path(), 0);
      CloseFiles_FileIO(true);
      pf::LimitFolderSpace(dir.path(), -1);
      pf::ResetFileCalls();
      ASSERT_EQ(ReadFileBytes(txt), users);
      const std::vector<std::string> kept = NotesFiles(home.file("Program"));
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(HoldsNotes(ReadFileBytes(kept[0]), 2, 2));
    }
    Settings_Setup.UseBundle = c.bundle;
    EXPECT_EQ(ReopenNoteAndClose(3, 30), "");
    EXPECT_EQ(ReadFileBytes(txt), users);
    EXPECT_NE(StoredNotebook(base).find(Note(3)), std::string::npos);
  }
}

// A stop of the program at any write, truncation or rename while the set's notebook grows
// (notes and sweeps after an opening for modification, and the close) leaves its notebook file
// known as the set's by what it holds: the next opening goes on in it, with no file under a
// free name beside it, and it holds the notes stored before the stop.
TEST_F(SetNotebookTest, AStopAtAnyWriteLeavesTheNotebookFileTheSets) {
  Settings_Setup.UseBundle = false;
  const std::string txt = base + ".txt";
  const auto prepare = [&](pf::FileCall, int64_t) {
    qm::test::RemoveSetFiles(base);
    Restart();
    Open(2);
    Notes(1, 1);
    Series(10);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
  };
  const auto work = [&] {
    Restart();
    qm::test::ArmKill();
    if (!OpenFiles_FileIO(true, false, 4, true)) return 1;
    Notes(2, 2);
    Series(20);
    Notes(3, 3);
    CloseFiles_FileIO(true);
    return qm::test::kWorkDone;
  };
  const auto check = [&](int) {
    pf::WatchFileCalls(nullptr);
    EXPECT_EQ(ReopenNoteAndClose(4, 30), "");
    // (A stop among the trees' renames may leave a tree file kept aside: not the notebook.)
    for (const auto& [name, bytes] : Folder())
      EXPECT_TRUE(name.find("-notebook-") == std::string::npos &&
                  (name.find("-kept-") == std::string::npos || name.find(".txt") == std::string::npos))
          << name;
    const std::string notebook = ReadFileBytes(txt);
    EXPECT_TRUE(HoldsNotes(notebook, 1, 1));
    EXPECT_TRUE(HoldsNotes(notebook, 4, 4));
  };
  qm::test::KillAtEachFileCall({pf::FileCall::Write, pf::FileCall::Rename},
                               2, prepare, work, check);
}

// "Auto Store" switched off and on while a set is open: the lines taken but not stored when it
// went off, those written while it was off and those after are all the set's notebook's, once;
// switching it on keeps what the window shows.
TEST_F(SetNotebookTest, SwitchingAutoStoreOffAndOnKeepsEveryLine) {
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundled at the close" : "separate files");
    Use(bundle ? "switch-b" : "switch-s");
    Settings_Setup.UseBundle = bundle;
    Restart();
    Open(2);
    Notes(1, 1);
    Series(10);
    Notes(2, 2);  // taken by the window, not stored yet
    qm::main_menus::ToggleAutoStore_43();
    ASSERT_FALSE(Settings_Setup.NotebookAutoStore);
    Notes(3, 3);
    Series(20);
    qm::main_menus::ToggleAutoStore_43();
    ASSERT_TRUE(Settings_Setup.NotebookAutoStore);
    EXPECT_NE(qm::console_record::Text().find(Note(3)), std::string::npos);
    Notes(4, 4);
    Series(30);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_TRUE(HoldsNotes(StoredNotebook(base), 1, 4)) << StoredNotebook(base);
  }
}

// Notes written while no set records its notebook (before an opening for modification, during
// a look at a set opened to read, after a close) go into the next set's notebook, or at the
// program's end into a file beside the last data file that the notebook names: each note is in
// exactly one file.
TEST_F(SetNotebookTest, NotesNoSetRecordsGoIntoTheNextSetsNotebookOrAFileOfTheirOwn) {
  Settings_Setup.UseBundle = false;
  Open(2);
  Series(10);
  CloseFiles_FileIO(true);
  Restart();
  Notes(1, 1);  // before the opening for modification
  Open(4);
  Notes(2, 2);
  Series(20);
  CloseFiles_FileIO(true);
  Notes(3, 3);  // after the close
  Open(5);
  Notes(4, 4);  // while the set is looked at
  CloseFiles_FileIO(true);
  const std::string first = base;
  Use("next");
  Open(2);
  Notes(5, 5);
  Series(30);
  CloseFiles_FileIO(true);
  ASSERT_EQ(qm::CloseFailure_FileIO(), "");
  Notes(6, 6);  // after the last close, then the program ends
  const size_t told = qm::AlertRecord().size();
  Shutdown_TermWindow();
  EXPECT_TRUE(HoldsNotes(ReadFileBytes(first + ".txt"), 1, 2));
  EXPECT_TRUE(HoldsNotes(ReadFileBytes(base + ".txt"), 3, 5));
  std::string last;
  for (const auto& [name, bytes] : Folder())
    if (name.rfind("Notebook_", 0) == 0) last = name;
  ASSERT_FALSE(last.empty());
  EXPECT_TRUE(HoldsNotes(ReadFileBytes(dir.file(last)), 6, 6));
  EXPECT_TRUE(qm::test::ToldSince(told, last)) << qm::console_record::Text();
  for (int i = 1; i <= 6; ++i) {
    int files = 0;
    for (const auto& [name, bytes] : Folder())
      files += bytes.find(Note(i) + "\n") != std::string::npos;
    EXPECT_EQ(files, 1) << Note(i);
  }
}

// A store of the notebook that the full disk refuses at a sweep is told in the notebook (no
// alert waits for a click) and takes back what it wrote; where even that fails, the file holds
// the start of what the store was writing, which the notebook knows as its own. Once space
// returns, the next sweep's store goes on in the same file, every note once.
TEST_F(SetNotebookTest, AStoreTheFullDiskRefusesIsToldAndGoesOnInTheSameFile) {
  Settings_Setup.UseBundle = false;
  State_StimBase.ShowAlerts = true;
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "left cut" : "taken back");
    Use(cut ? "full-cut" : "full");
    Restart();
    Open(2);
    Notes(1, 1);
    Series(10);
    const std::string txt = base + ".txt";
    const std::string before = ReadFileBytes(txt);
    // The set's files open already take the next sweep; the notebook's lines, many of them, do
    // not all fit on the disk.
    Notes(2, 101);  // 2,300 bytes
    const size_t told = qm::AlertRecord().size();
    const size_t shown = qm::AlertsShown().size();
    pf::LimitFolderSpace(dir.path(), 600);
    if (cut) pf::FailFileCall(pf::FileCall::Truncate, 1, EIO, true);
    AcquireSweep(false, 200, 21, 1);
    pf::ResetFileCalls();
    EXPECT_EQ(SweepCount(), 3);
    const std::string held = ReadFileBytes(txt);
    if (cut)
      EXPECT_TRUE(held.size() > before.size() && held.rfind(before, 0) == 0) << held.size();
    else
      EXPECT_EQ(held, before);
    EXPECT_TRUE(qm::test::ToldSince(told, "could not be stored")) << qm::console_record::Text();
    EXPECT_EQ(qm::AlertsShown().size(), shown);
    // Space again: the next sweep goes on in the file.
    Notes(102, 102);
    AcquireSweep(false, 200, 22, 1);
    EXPECT_TRUE(HoldsNotes(ReadFileBytes(txt), 1, 102));
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_TRUE(HoldsNotes(ReadFileBytes(txt), 1, 102));
    for (const auto& [name, bytes] : Folder())
      EXPECT_EQ(name.find("-notebook-"), std::string::npos) << name;
  }
}

// The set's notebook file written again with the same bytes (touched, or saved by an editor
// under a new file) is still the set's: its notebook goes on in it, untold.
TEST_F(SetNotebookTest, TheSameBytesWrittenAgainAreStillTheSetsNotebookFile) {
  Settings_Setup.UseBundle = false;
  const char* cases[] = {"touched", "saved by an editor"};
  int n = 0;
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Use("same" + std::to_string(++n));
    Restart();
    Open(2);
    Notes(1, 1);
    Series(10);
    const std::string txt = base + ".txt";
    if (n == 1) {
      std::filesystem::last_write_time(txt, std::filesystem::last_write_time(txt) +
                                                std::chrono::seconds(5));
    } else {
      WriteFileBytes(txt + ".swp", ReadFileBytes(txt));
      std::filesystem::rename(txt + ".swp", txt);
    }
    const size_t told = qm::AlertRecord().size();
    Notes(2, 2);
    Series(20);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_TRUE(HoldsNotes(ReadFileBytes(txt), 1, 2));
    EXPECT_FALSE(qm::test::ToldSince(told, "is not as the data set stored"))
        << qm::console_record::Text();
    for (const auto& [name, bytes] : Folder())
      EXPECT_EQ(name.find("-notebook-"), std::string::npos) << name;
  }
}

// With "Auto Store" off (a configuration without the key: every new installation) no note is
// lost: the notes written before the opening, in the set and after its close go at the
// program's end into a file beside the last data file, which the notebook names; the set's own
// files hold no notebook, as "Auto Store" off means for them.
TEST_F(SetNotebookTest, WithAutoStoreOffEveryNoteIsInAFileTheNotebookNames) {
  Settings_Setup.NotebookAutoStore = false;
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundled at the close" : "separate files");
    qm::test::TempDir folder;
    base = folder.file("off");
    qm::test::SetDataFile(base);
    Settings_Setup.UseBundle = bundle;
    Restart();
    Notes(1, 1);  // before the opening
    Open(2);
    Notes(2, 2);
    Series(10);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    Notes(3, 3);  // after the close, then the program ends
    const size_t told = qm::AlertRecord().size();
    Shutdown_TermWindow();
    EXPECT_FALSE(std::filesystem::exists(base + ".txt"));
    EXPECT_EQ(qm::test::BundleItemBytes(ReadFileBytes(base + ".dat"), 5).value_or(""), "");
    const std::vector<std::string> files = NotesFiles(folder.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(HoldsNotes(ReadFileBytes(files[0]), 1, 3));
    EXPECT_TRUE(qm::test::ToldSince(told, "\"" + files[0] + "\""));
  }
}

// The notes the program's end stores where the last data file's folder cannot take them (moved
// away with its medium, full) go into the program's own folder, which the notebook names; where
// no place takes them the notebook says so, and the program ends with status 1.
TEST_F(SetNotebookTest, TheEndsNotesGoToTheProgramsFolderOrTheEndSaysTheyAreLost) {
  struct Case {
    const char* name;
    bool moved;     // else: the data folder is full
    bool homeless;  // the program's own folder cannot be used either
  };
  const Case cases[] = {{"the data folder moved away", true, false},
                        {"the data folder full", false, false},
                        {"no place", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm::test::TempDir data, home;
    std::string homeFolder = home.file("Program");
    if (c.homeless) {
      qm::test::WriteFileBytes(home.file("afile"), "a file");
      homeFolder = home.file("afile/Program");  // no folder can be made there
    }
    ProgramFolderAt programFolder(homeFolder);
    base = data.file("end");
    qm::test::SetDataFile(base);
    Settings_Setup.UseBundle = true;
    Restart();
    Open(2);
    Series(10);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    Notes(1, 1);  // after the close: no set takes it
    const std::string away = data.path() + "-away";
    if (c.moved)
      std::filesystem::rename(data.path(), away);
    else
      pf::LimitFolderSpace(data.path(), 0);
    const size_t told = qm::AlertRecord().size();
    qm::SetExitStatus(0);
    Shutdown_TermWindow();
    pf::ResetFileCalls();
    if (c.moved) std::filesystem::rename(away, data.path());
    EXPECT_TRUE(NotesFiles(data.path()).empty());
    if (c.homeless) {
      EXPECT_TRUE(qm::test::ToldSince(told, "could not be stored", qm::AlertKind::Failure));
      EXPECT_EQ(qm::ExitStatus(), 1);
    } else {
      const std::vector<std::string> files = NotesFiles(homeFolder);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_TRUE(HoldsNotes(ReadFileBytes(files[0]), 1, 1));
      EXPECT_TRUE(qm::test::ToldSince(told, "\"" + files[0] + "\""));
      EXPECT_EQ(qm::ExitStatus(), 0);
    }
    qm::SetExitStatus(0);
  }
}

// The set's notebook file made read-only: its notes go on in a file beside it, which the close
// names as what it did without ("not in ..."), never calling them stored in the read-only file,
// which stays as it was; the next opening goes on in that file.
TEST_F(SetNotebookTest, ANotebookFileThatCannotBeWrittenIsNeverToldAsStored) {
  Settings_Setup.UseBundle = false;
  Restart();
  Open(2);
  Notes(1, 1);
  Series(10);
  const std::string txt = base + ".txt", name = base.substr(base.rfind('/') + 1);
  const std::string before = ReadFileBytes(txt);
  ASSERT_TRUE(HoldsNotes(before, 1, 1));
  if (!Unwritable(txt, true)) GTEST_SKIP() << "the file system cannot make a file unwritable";
  Notes(2, 2);
  Series(20);
  Notes(3, 3);
  const size_t told = qm::AlertRecord().size();
  CloseFiles_FileIO(true);
  ASSERT_TRUE(Unwritable(txt, false));
  EXPECT_EQ(qm::CloseFailure_FileIO(), "");
  EXPECT_EQ(ReadFileBytes(txt), before);
  const std::string moved = name + "-notebook-1.txt";
  EXPECT_TRUE(HoldsNotes(ReadFileBytes(dir.file(moved)), 1, 3));
  EXPECT_TRUE(qm::test::ToldSince(told, "in \"" + moved + "\", not in \"" + name + ".txt\"",
                                  qm::AlertKind::LeftOut));
  EXPECT_EQ(qm::console_record::Text().find("in \"" + name + ".txt\"."), std::string::npos)
      << qm::console_record::Text();
  ASSERT_EQ(ReopenNoteAndClose(4, 30), "");
  EXPECT_EQ(ReadFileBytes(txt), before);
  EXPECT_TRUE(HoldsNotes(StoredNotebook(base), 1, 4));
}

// A full disk while the set is open: a Save by hand is refused with the cause each time (not
// only the first store's failure is told), and the close puts the notes its notebook file does
// not hold into a file of their own in the program's folder, which it names.
TEST_F(SetNotebookTest, ASaveAndACloseOnAFullDiskSayWhereTheNotesAre) {
  qm::test::TempDir home;
  ProgramFolderAt programFolder(home.file("Program"));
  Settings_Setup.UseBundle = false;
  Restart();
  Open(2);
  Notes(1, 1);
  Series(10);
  const std::string txt = base + ".txt";
  const std::string before = ReadFileBytes(txt);
  Notes(2, 101);
  pf::LimitFolderSpace(dir.path(), 600);
  AcquireSweep(false, 200, 21, 1);  // the store of the notebook's lines fails: told once
  ASSERT_EQ(ReadFileBytes(txt), before);
  size_t told = qm::AlertRecord().size();
  EXPECT_FALSE(SaveNotebook_TermWindow());
  EXPECT_TRUE(qm::test::ToldSince(told, "could not be stored", qm::AlertKind::Failure));
  told = qm::AlertRecord().size();
  CloseFiles_FileIO(true);
  pf::ResetFileCalls();
  const std::vector<std::string> files = NotesFiles(home.file("Program"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(HoldsNotes(ReadFileBytes(files[0]), 2, 101));
  EXPECT_TRUE(qm::test::ToldSince(told, "\"" + files[0] + "\"", qm::AlertKind::LeftOut));
  EXPECT_EQ(qm::console_record::Text().find("are stored beside the data file"), std::string::npos);
}

}  // namespace
