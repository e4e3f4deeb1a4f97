// A data set writes over, renames and deletes only the files it knows as its own, by what they
// are on the disk, not by their names: a user's file that stands under one of the set's names,
// whenever it came there, is left as it is or kept aside under a name of its own (told) and
// given its name back, whatever the set does with its files and wherever the program stops.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "AlertsTold.h"
#include "BufferText.h"
#include "DataSetRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "KillAtFileCall.h"
#include "OpenSet.h"
#include "ScriptedResponder.h"
#include "Shell.h"
#include "Stim.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

}  // namespace
namespace qm::test {
// The notebook's lines, each with a line end.
std::string NotebookText() {
  std::string out;
  for (int32_t n = 1; n <= RecordCount_BufferText(List_Shell); ++n) {
    char line[260] = {};
    Get_BufferText(List_Shell, n, line, 255);
    out += std::string(line) + "\n";
  }
  return out;
}
}  // namespace qm::test
namespace {

std::string Bytes(size_t n, char seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('a' + (seed + i * 7) % 26);
  return s;
}

class OwnSetFilesTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    qm::console_record::Clear();
    InitModule_TermWindow();
  }
  void TearDown() override {
    pf::WatchFileCalls(nullptr);
    pf::ResetFileCalls();
    DataSetRig::TearDown();
    Settings_Setup.NotebookAutoStore = false;
    Settings_Setup.UseBundle = true;
  }
  void AddStimulation(const std::string& name) {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, name.c_str());
  }
  // A closed set `name` with the stimulations S1, S2 and a series of two sweeps, bundled or in
  // separate files.
  void MakeSet(const std::string& name, bool bundle) {
    Use(name);
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AddStimulation("S1");
    AddStimulation("S2");
    AcquireSweep(true, 300, 11, 1);
    AcquireSweep(false, 300, 12, 1);
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = true;
  }
  // A series of three sweeps naming the set's last stimulation.
  void RecordSeries(int32_t seed) {
    const int32_t stim = Entries_Tree(Set().StimRoot);
    AcquireSweep(true, 300, seed, stim);
    AcquireSweep(false, 300, seed + 1, stim);
    AcquireSweep(false, 300, seed + 2, stim);
  }
  static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  void Clear() {
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::AlertsShown().clear();
    qm::console_record::Clear();
  }
  // Whether an alert of that kind said it.
  static bool Said(qm::AlertKind kind, const std::string& text) {
    return bool(qm::test::ToldSince(0, text, kind));
  }
  // Opens the set read-only, counts its sweeps and closes it again.
  int32_t SweepsOnTheDisk() {
    if (!OpenFiles_FileIO(true, false, 5, true)) {
      ADD_FAILURE() << qm::console_record::Text();
      return -1;
    }
    const int32_t n = SweepCount();
    CloseFiles_FileIO(false);
    return n;
  }
};

// Notes the user writes into the data folder under the set's names while the set is open are
// the user's: no close deletes them or writes over them, whether the set is new or was a
// bundle, with its notebook stored with it or not, bundled at the close or not, and also where
// they went into the notebook file the set wrote (in place), with notes in the notebook too.
TEST_F(OwnSetFilesTest, AUsersFilesWrittenWhileTheSetIsOpenOutliveItsClose) {
  struct Case {
    const char* name;
    FileSelectMode mode;  // 2 new, 4 a bundle opened for modification
    bool notebookStored;
    bool bundleAtClose;
    bool notesAtClose = false;  // the notebook holds a line when the set is closed
  };
  const Case cases[] = {
      {"new", 2, false, true},
      {"modified", 4, false, true},
      {"modified, the notebook stored with the set", 4, true, true},
      {"new, not bundled at the close", 2, false, false},
      {"modified, the notebook stored with the set, notes in it", 4, true, true, true},
      {"new, the notebook stored, not bundled, notes in it", 2, true, false, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "k" + std::to_string(++n);
    if (c.mode == 4) MakeSet(name, true);
    Use(name);
    Settings_Setup.NotebookAutoStore = c.notebookStored;
    Settings_Setup.UseBundle = c.bundleAtClose;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, c.mode, true)) << qm::console_record::Text();
    if (c.mode == 2) AddStimulation("S1");
    RecordSeries(20);
    const std::map<std::string, std::string> user{{".txt", Bytes(280, 1)}, {".ana", Bytes(250, 2)}};
    for (const auto& [ext, bytes] : user) WriteFileBytes(base + ext, bytes);
    Clear();
    if (c.notesAtClose) WriteLine_TermIO("a line in the notebook");
    CloseFiles_FileIO(true);
    EXPECT_EQ(qm::CloseFailure_FileIO(), "");
    for (const auto& [ext, bytes] : user) EXPECT_TRUE(ReadFileBytes(base + ext) == bytes) << ext;
    Settings_Setup.NotebookAutoStore = false;
    EXPECT_EQ(SweepsOnTheDisk(), c.mode == 4 ? 5 : 3);
    for (const auto& [ext, bytes] : user) EXPECT_TRUE(ReadFileBytes(base + ext) == bytes) << ext;
    Settings_Setup.UseBundle = true;
  }
}

// A set closed with its notebook window emptied loses no note: the notebook file the set's
// stores made earlier keeps what it holds (neither emptied nor deleted), a bundle takes it as
// its notebook, and nothing of it is told as a failure.
TEST_F(OwnSetFilesTest, EmptyingTheNotebookWindowLosesNoNoteOfTheSet) {
  int n = 0;
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundled" : "separate files");
    Use("e" + std::to_string(++n));
    Settings_Setup.NotebookAutoStore = true;
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AddStimulation("S1");
    RecordSeries(20);
    const std::string notes = ReadFileBytes(base + ".txt");
    ASSERT_NE(notes, "");
    Remove_BufferText(List_Shell, 1, RecordCount_BufferText(List_Shell));
    ASSERT_EQ(RecordCount_BufferText(List_Shell), 0);
    Clear();
    CloseFiles_FileIO(true);
    Settings_Setup.NotebookAutoStore = false;
    EXPECT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_EQ(qm::ConsoleAlertLines(), std::vector<std::string>());
    EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>());
    const std::string dat = ReadFileBytes(base + ".dat");
    EXPECT_EQ(dat.substr(0, 4), bundle ? "DAT2" : "DAT1");
    if (bundle) {
      EXPECT_FALSE(Exists(base + ".txt"));
      const std::string item = qm::test::BundleItemBytes(dat, 5).value_or("");
      ASSERT_NE(item, "");
      EXPECT_EQ(item, notes);
    } else {
      EXPECT_EQ(ReadFileBytes(base + ".txt"), notes);
    }
    EXPECT_EQ(SweepsOnTheDisk(), 3);
  }
  Settings_Setup.UseBundle = true;
}

// A file named like the set that the notebook did not write is not replaced by a notebook
// save, also after the set's close: the notes are saved under a free name beside it, told; a
// file the notebook wrote itself is replaced.
TEST_F(OwnSetFilesTest, ANotebookSaveReplacesOnlyAFileTheNotebookWrote) {
  Settings_Setup.NotebookAutoStore = true;
  MakeSet("d", true);
  const std::string notes = Bytes(520, 3);
  WriteFileBytes(base + ".txt", notes);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  RecordSeries(30);
  WriteLine_TermIO("cell 2: seal 3 GOhm");
  CloseFiles_FileIO(true);
  ASSERT_TRUE(ReadFileBytes(base + ".txt") == notes);
  qm::ConsoleAlertLines().clear();
  WriteLine_TermIO("cell 2: bath changed");
  // Named by hand, the file is left as it is, and the notes go beside it.
  const std::string txt = base + ".txt";
  Assign_Strings(FileName_TermWindow, 255, txt.c_str(), int(txt.size()) - 1);
  EXPECT_TRUE(SaveNotebook_TermWindow());
  EXPECT_TRUE(ReadFileBytes(base + ".txt") == notes);
  EXPECT_TRUE(AnyLineHas("\"" + base + ".txt\" is left as it is: the notebook did not write it"))
      << qm::console_record::Text();
  EXPECT_TRUE(Said(qm::AlertKind::Notice, "\"" + base + "-2.txt\""));
  EXPECT_NE(ReadFileBytes(base + "-2.txt").find("cell 2: bath changed"), std::string::npos);
  // Saved under a name of its own, the notebook's file is its own to replace.
  const std::string own = dir.file("notes-of-today.txt");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, own));
  ASSERT_TRUE(SaveNotebookAs_TermWindow());
  WriteLine_TermIO("cell 3: seal 1 GOhm");
  EXPECT_TRUE(SaveNotebook_TermWindow());
  EXPECT_NE(ReadFileBytes(own).find("cell 3: seal 1 GOhm"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(base + ".txt") == notes);
}

// A close that stored the notebook with the set lets go of the set's notebook file: a Save
// afterwards goes under a free name in the set's folder, told, and leaves the set's notebook as
// the close stored it (beside the set, or in the bundle, with no notebook file beside it).
TEST_F(OwnSetFilesTest, ASaveAfterTheCloseLeavesTheSetsNotebookAsStored) {
  int n = 0;
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundled" : "separate files");
    Use("a" + std::to_string(++n));
    Settings_Setup.NotebookAutoStore = true;
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AddStimulation("S1");
    WriteLine_TermIO("cell 1: seal 2 GOhm");
    RecordSeries(20);
    CloseFiles_FileIO(true);
    ASSERT_EQ(qm::CloseFailure_FileIO(), "");
    const auto stored = Folder();
    ASSERT_EQ(stored.count(Name(base) + ".txt"), bundle ? 0u : 1u);
    Clear();
    WriteLine_TermIO("after the close");
    EXPECT_TRUE(SaveNotebook_TermWindow());
    std::map<std::string, std::string> now = Folder();
    std::string saved;
    for (const auto& [name, bytes] : now)
      if (!stored.count(name)) saved = name;
    now.erase(saved);
    EXPECT_TRUE(now == stored);
    ASSERT_NE(saved, "");
    EXPECT_NE(ReadFileBytes(dir.file(saved)).find("after the close"), std::string::npos);
    EXPECT_TRUE(Said(qm::AlertKind::Notice, saved)) << qm::console_record::Text();
    EXPECT_TRUE(bundle || stored.at(Name(base) + ".txt").find("cell 1: seal 2 GOhm") !=
                              std::string::npos);
    // A second save goes on in that file.
    WriteLine_TermIO("later still");
    EXPECT_TRUE(SaveNotebook_TermWindow());
    EXPECT_NE(ReadFileBytes(dir.file(saved)).find("later still"), std::string::npos);
    Settings_Setup.NotebookAutoStore = false;
    EXPECT_EQ(SweepsOnTheDisk(), 3);
  }
  Settings_Setup.UseBundle = true;
}

// Notes someone writes into the set's notebook file while the set is open (a line added in
// place, or an editor that saves under a new file by rename) are theirs: the file stays as they
// left it, nothing is moved from under their editor, the set's notebook goes on in a file under
// a free name beside it (told), the close stores the set without a failure, and the next
// opening goes on in that file.
TEST_F(OwnSetFilesTest, NotesWrittenIntoTheSetsNotebookFileStayAndTheNotebookGoesOnBesideIt) {
  int n = 0;
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "saved by rename" : "added in place");
    Use("u" + std::to_string(++n));
    const std::string txt = base + ".txt", moved = base + "-notebook-1.txt";
    Settings_Setup.NotebookAutoStore = true;
    Settings_Setup.UseBundle = false;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AddStimulation("S1");
    WriteLine_TermIO("note 1");
    RecordSeries(20);
    const std::string users = ReadFileBytes(txt) + "the user's line\n";
    ASSERT_NE(users.find("note 1"), std::string::npos);
    if (renamed) {
      WriteFileBytes(txt + ".swp", users);
      std::filesystem::rename(txt + ".swp", txt);
    } else {
      std::ofstream(txt, std::ios::app) << "the user's line\n";
    }
    WriteLine_TermIO("note 2");
    RecordSeries(30);
    // The notebook's lines went on beside the user's file with the sweeps.
    EXPECT_NE(ReadFileBytes(moved).find("note 2"), std::string::npos);
    EXPECT_TRUE(Said(qm::AlertKind::Notice, "\"" + Name(moved) + "\"")) << qm::console_record::Text();
    WriteLine_TermIO("note 3");
    CloseFiles_FileIO(true);
    EXPECT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_TRUE(ReadFileBytes(txt) == users);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    WriteLine_TermIO("note 4");
    RecordSeries(40);
    CloseFiles_FileIO(true);
    EXPECT_EQ(qm::CloseFailure_FileIO(), "");
    EXPECT_TRUE(ReadFileBytes(txt) == users);
    const std::string notebook = ReadFileBytes(moved);
    for (const char* note : {"note 1", "note 2", "note 3", "note 4"})
      EXPECT_NE(notebook.find(note), std::string::npos) << note;
    for (const auto& [name, bytes] : Folder()) EXPECT_EQ(name.find("-kept-"), std::string::npos) << name;
    Settings_Setup.NotebookAutoStore = false;
    EXPECT_EQ(SweepsOnTheDisk(), 9);
  }
  Settings_Setup.UseBundle = true;
}

// Another set opened for modification is read on trial before the open set closes: the open
// set still knows where its notebook goes on, and its close stores it there.
TEST_F(OwnSetFilesTest, ATrialOfAnotherSetLeavesTheOpenSetsNotebookWhereItGoesOn) {
  MakeSet("next", false);
  const std::string next = base;
  Use("goes");
  const std::string txt = base + ".txt", moved = base + "-notebook-1.txt";
  Settings_Setup.NotebookAutoStore = true;
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AddStimulation("S1");
  WriteLine_TermIO("note 1");
  RecordSeries(20);
  std::ofstream(txt, std::ios::app) << "the user's line\n";
  const std::string users = ReadFileBytes(txt);
  WriteLine_TermIO("note 2");
  RecordSeries(30);
  ASSERT_NE(ReadFileBytes(moved).find("note 2"), std::string::npos);
  WriteLine_TermIO("note 3");
  qm::test::SetDataFile(next + ".dat");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  CloseFiles_FileIO(true);
  Settings_Setup.NotebookAutoStore = false;
  EXPECT_TRUE(ReadFileBytes(txt) == users);
  EXPECT_NE(ReadFileBytes(moved).find("note 3"), std::string::npos) << ReadFileBytes(moved);
  for (const auto& [name, bytes] : Folder())
    EXPECT_EQ(name.find("goes-notebook-2"), std::string::npos) << name;
}

// The set's notebook is one file (beside the set, or the bundle's) that holds every line of the
// set's time, once: through the notebook's own saves while the set is open ("Clear when Saved"
// on), through closes and openings for modification, and with a crash, which costs no line
// written before the last sweep; no file of the set's is kept aside.
TEST_F(OwnSetFilesTest, TheSetsOneNotebookHoldsEveryLineOfItsTime) {
  int n = 0;
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundled" : "separate files");
    Use("n" + std::to_string(++n));
    Settings_Setup.NotebookAutoStore = true;
    Settings_Setup.UseBundle = bundle;
    SetClearEnable_TermWindow(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AddStimulation("S1");
    int note = 0;
    const auto noteOf = [](int i) { return "day note " + std::to_string(100 + i); };
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < 2; ++k) {
        WriteLine_TermIO(noteOf(++note));
        RecordSeries(10 * note);
        EXPECT_TRUE(SaveNotebook_TermWindow());
      }
      WriteLine_TermIO(noteOf(++note));
      RecordSeries(10 * note);
      // What the notebook took before the last sweep is on the disk.
      EXPECT_NE(ReadFileBytes(base + ".txt").find(noteOf(note)), std::string::npos) << note;
      const size_t told = qm::AlertRecord().size();
      CloseFiles_FileIO(true);
      EXPECT_EQ(qm::CloseFailure_FileIO(), "");
      for (size_t i = told; i < qm::AlertRecord().size(); ++i)
        EXPECT_NE(qm::AlertRecord()[i].kind, qm::AlertKind::Failure) << qm::AlertRecord()[i].text;
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    }
    CloseFiles_FileIO(true);
    SetClearEnable_TermWindow(false);
    const std::map<std::string, std::string> folder = Folder();
    for (const auto& [name, bytes] : folder) EXPECT_EQ(name.find("-kept-"), std::string::npos) << name;
    std::string notebook;
    if (bundle) {
      EXPECT_EQ(folder.count(Name(base) + ".txt"), 0u);
      Settings_Setup.NotebookAutoStore = true;
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
      notebook = qm::test::NotebookText();
      CloseFiles_FileIO(false);
    } else {
      notebook = folder.at(Name(base) + ".txt");
    }
    for (int i = 1; i <= note; ++i) {
      const size_t at = notebook.find(noteOf(i));
      EXPECT_NE(at, std::string::npos) << i;
      if (at != std::string::npos) EXPECT_EQ(notebook.find(noteOf(i), at + 1), std::string::npos) << i;
    }
    Settings_Setup.NotebookAutoStore = false;
  }
  Settings_Setup.UseBundle = true;
}

// The set's own notebook file stays its own across changes of the settings: made beside the set
// of separate files, left beside a bundle made while the notebook was not stored with the set,
// it is the set's notebook again when the notebook is stored with it, never a stray kept aside.
TEST_F(OwnSetFilesTest, TheSetsNotebookFileStaysItsOwnAcrossSettings) {
  Use("s");
  const std::string txt = base + ".txt";
  struct Opening {
    bool bundle, autoStore;
  };
  const Opening openings[] = {{false, true}, {true, false}, {false, true}, {true, false},
                              {true, true}};
  int i = 0;
  for (const Opening& o : openings) {
    SCOPED_TRACE(i);
    Settings_Setup.UseBundle = o.bundle;
    Settings_Setup.NotebookAutoStore = o.autoStore;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, i == 0 ? 2 : 4, true)) << qm::console_record::Text();
    if (i == 0) AddStimulation("S1");
    WriteLine_TermIO("opening " + std::to_string(i));
    RecordSeries(10 * (i + 1));
    CloseFiles_FileIO(true);
    EXPECT_EQ(qm::CloseFailure_FileIO(), "");
    for (const auto& [name, bytes] : Folder()) EXPECT_EQ(name.find("-kept-"), std::string::npos) << name;
    ++i;
  }
  // The last opening bundled the set's notebook: every line stored with the notebook on.
  Settings_Setup.NotebookAutoStore = true;
  EXPECT_FALSE(Exists(txt));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  const std::string notebook = qm::test::NotebookText();
  CloseFiles_FileIO(false);
  for (const char* line : {"opening 0", "opening 2", "opening 4"})
    EXPECT_NE(notebook.find(line), std::string::npos) << line;
  Settings_Setup.NotebookAutoStore = false;
  Settings_Setup.UseBundle = true;
}

// Before a file of an older version is converted, its original is copied to a file of its own
// and the user told which: to "<name>.bak", or, where a file that is no earlier backup of it
// stands there, to a free name beside it. Without a copy the conversion is refused with the
// cause, and nothing of the file changes.
TEST_F(OwnSetFilesTest, AConversionAlwaysKeepsTheOriginalAndTellsWhere) {
  struct Case {
    const char* name;
    std::string bak;  // what stands at "<name>.bak" before; empty: nothing
    bool diskFull = false;
  };
  const Case cases[] = {{"v0a", ""}, {"v0b", Bytes(300, 4)}, {"v0c", "", true}};
  int32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.name);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, 100, ++seed);
    CloseFiles_FileIO(true);
    std::string older = ReadFileBytes(base + ".dat");
    older[53] = 0;                   // written by an older writer:
    std::memset(&older[56], 0, 4);   // header version 0
    WriteFileBytes(base + ".dat", older);
    if (!c.bak.empty()) WriteFileBytes(base + ".bak", c.bak);
    const auto before = Folder();
    Clear();
    if (c.diskFull) pf::LimitFolderSpace(dir.path(), 0);
    const bool opened = OpenFiles_FileIO(true, false, 4, true);
    pf::LimitFolderSpace(dir.path(), -1);
    if (c.diskFull) {
      EXPECT_FALSE(opened);
      EXPECT_TRUE(AnyLineHas("No backup file for conversion could be created !"));
      EXPECT_TRUE(AnyLineHas("\"" + std::string(c.name) + ".dat\" is not converted: its original "
                             "could not be copied"))
          << qm::console_record::Text();
      EXPECT_TRUE(Folder() == before);
      continue;
    }
    ASSERT_TRUE(opened) << qm::console_record::Text();
    EXPECT_TRUE(qm::Converted_FileIO);
    CloseFiles_FileIO(true);
    std::string copy;
    for (const auto& [file, bytes] : Folder())
      if (bytes == older) copy = file;
    ASSERT_NE(copy, "") << "the original is in no file";
    EXPECT_TRUE(AnyLineHas("The original of \"" + std::string(c.name) + ".dat\" is kept in \"" +
                           copy + "\"."))
        << qm::console_record::Text();
    if (c.bak.empty()) EXPECT_EQ(copy, std::string(c.name) + ".bak");
    else EXPECT_TRUE(ReadFileBytes(base + ".bak") == c.bak);
  }
}

// The analysis drops its methods that no stimulation names from a set that is bundled.
void DropAnalysisPlots(const qm::DataFileNote& note) {
  if (note.news != qm::DataFileNews::Bundling) return;
  TreeHandle& t = *State_StimBase.CurrTree;
  while (Entries_Tree(t.OnlinePlotRoot) > 0) {
    void* node = Get_Tree(t.OnlinePlotRoot, 1);
    Delete_Tree(t.OnlinePlotTree, node);
  }
}

// An open that is refused, here for a bundle cut in half, leaves the open set's folder as it
// was: the set is not closed and bundled on the way, which would drop its analysis plots.
TEST_F(OwnSetFilesTest, ARefusedOpenLeavesTheOpenSetsFilesAsTheyWere) {
  MakeSet("t", true);
  const std::string whole = ReadFileBytes(base + ".dat");
  WriteFileBytes(dir.file("trunc.dat"), whole.substr(0, whole.size() / 2));
  qm::AddDataFileListener(DropAnalysisPlots);
  for (const FileSelectMode mode : {FileSelectMode(5), FileSelectMode(4)}) {
    SCOPED_TRACE(mode == 5 ? "READ" : "MODIFY");
    Use(mode == 5 ? "h" : "h2");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AddStimulation("S1");
    RecordSeries(40);
    ASSERT_NE(Create_Tree(Set().OnlinePlotTree, Set().OnlinePlotRoot), nullptr);
    DoUpdate_FileIO();
    const auto before = Folder();
    ASSERT_EQ(before.count(Name(base) + ".onl"), 1u);
    Clear();
    qm::test::SetDataFile(dir.file("trunc.dat"));
    EXPECT_FALSE(OpenFiles_FileIO(true, false, mode, true));
    EXPECT_TRUE(AnyLineHas("Error reading Pulsed Tree")) << qm::console_record::Text();
    EXPECT_TRUE(Folder() == before);
    EXPECT_EQ(std::string(Set().DataFilePath), base + ".dat");
    EXPECT_TRUE(Set().Writable);
    CloseFiles_FileIO(false);
  }
  qm::RemoveDataFileListeners();
}

// An open for modification refused for what the new set's header names (its notebook stored
// with it while the automatic store is off) is refused before the open set is closed: the open
// set stays open and its folder as it was.
TEST_F(OwnSetFilesTest, AnOpenRefusedForWhatTheBundleHoldsLeavesTheOpenSetsFilesAsTheyWere) {
  Settings_Setup.NotebookAutoStore = true;
  WriteLine_TermIO("notes of the set nb");
  MakeSet("nb", true);
  Settings_Setup.NotebookAutoStore = false;
  const std::string bundled = base + ".dat";
  qm::AddDataFileListener(DropAnalysisPlots);
  Use("h3");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStimulation("S1");
  RecordSeries(50);
  ASSERT_NE(Create_Tree(Set().OnlinePlotTree, Set().OnlinePlotRoot), nullptr);
  DoUpdate_FileIO();
  const auto before = Folder();
  ASSERT_EQ(before.count("h3.onl"), 1u);
  Clear();
  qm::test::SetDataFile(bundled);
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_TRUE(AnyLineHas("contains a notebook file")) << qm::console_record::Text();
  EXPECT_TRUE(Folder() == before);
  EXPECT_EQ(std::string(Set().DataFilePath), base + ".dat");
  EXPECT_TRUE(Set().Writable);
  CloseFiles_FileIO(false);
  qm::RemoveDataFileListeners();
}

// Files under the names the program gives its own work beside a set (an unfinished store's
// ready trees, a rebuild's copy) that the set did not write are not its leftovers: whether they
// stood there at the opening or came while the set was open, no opening, store or close deletes
// them; they stay, or are kept under names of their own and the user told.
TEST_F(OwnSetFilesTest, FilesUnderTheNamesOfTheProgramsWorkAreKeptUnlessTheSetWroteThem) {
  struct Case {
    const char* name;
    FileSelectMode mode;  // 2 new, 4 a bundle opened for modification
    bool atOpening;       // the files stand there before the opening (else they come after)
    int32_t series;       // recorded while the set is open
    std::vector<std::string> extensions;
  };
  const Case cases[] = {
      {"beside a new set at its opening", 2, true, 1, {".pu1", ".pg1", ".da0"}},
      {"beside a bundle opened for modification", 4, true, 1, {".pg1", ".am1", ".da0"}},
      {"written while a new set is open", 2, false, 1, {".pg1", ".da0"}},
      {"written while a set that keeps no sweep is open", 2, false, 0, {".pu1", ".pg1", ".da0"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "w" + std::to_string(++n);
    if (c.mode == 4) MakeSet(name, true);
    Use(name);
    std::map<std::string, std::string> user;
    for (const std::string& ext : c.extensions) user[ext] = Bytes(300 + user.size() * 17, char(n));
    const auto write = [&] {
      for (const auto& [ext, bytes] : user) WriteFileBytes(base + ext, bytes);
    };
    if (c.atOpening) write();
    Clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, c.mode, true)) << qm::console_record::Text();
    if (c.mode == 2) AddStimulation("S1");
    if (!c.atOpening) write();
    for (int32_t s = 0; s < c.series; ++s) RecordSeries(60 + 3 * s);
    if (c.series > 0) DoUpdate_FileIO();
    CloseFiles_FileIO(true);
    // Each file's bytes are in the folder: under its name, or under one the notebook names.
    const auto folder = Folder();
    for (const auto& [ext, bytes] : user) {
      std::string where;
      for (const auto& [file, held] : folder)
        if (held == bytes) where = file;
      EXPECT_FALSE(where.empty()) << name + ext << " is gone\n" << qm::console_record::Text();
      if (!where.empty() && where != name + ext) {
        EXPECT_TRUE(AnyLineHas(where)) << name + ext << " is kept as " << where << " untold\n"
                                       << qm::console_record::Text();
      }
    }
    if (c.series > 0) {
      EXPECT_EQ(SweepsOnTheDisk(), c.mode == 4 ? 2 + 3 * c.series : 3 * c.series);
    }
  }
}

// "New Path" after a tree file could not be stored asks the place check every writer of a
// chosen name asks: the sequence pool is refused with its cause and stays byte for byte.
TEST_F(OwnSetFilesTest, NewPathAfterAFailedStoreIsRefusedOnAFileTheProgramHolds) {
  const std::string pool = dir.file("DefPgfQuellmar.pgf");
  MakeSet("pool", false);
  std::filesystem::rename(dir.file("pool.pgf"), pool);
  const std::string poolBytes = ReadFileBytes(pool);
  Assign_Strings(Settings_Setup.PgfFile, pool.c_str());
  MakeSet("g", false);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  std::filesystem::remove(base + ".pgf");
  std::filesystem::create_directory(base + ".pgf");
  RecordSeries(50);
  State_StimBase.ShowAlerts = true;
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  Clear();
  // New Path, the pool named, the refusal taken note of, Abort.
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "New Path"));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, pool));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "OK"));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Abort"));
  DoUpdate_FileIO();
  State_StimBase.ShowAlerts = false;
  EXPECT_TRUE(ReadFileBytes(pool) == poolBytes);
  EXPECT_TRUE(AnyLineHas("\"" + pool + "\" is the sequence pool file")) << qm::console_record::Text();
  std::string asked;
  for (const pf::TranscriptEntry& e : pf::Transcript())
    for (const std::string& t : e.texts)
      if (t.find("Replace existing") != std::string::npos) asked = t;
  EXPECT_EQ(asked, "");
  EXPECT_EQ(pf::PendingAnswers(), 0u);
  pf::ResetResponder();
  CloseFiles_FileIO(false);
  Settings_Setup.PgfFile[0] = 0;
}

// Strays beside a bundle that the set, left as separate files at its close, never wrote take
// their names back at the close and are not read as the set's parts at its next opening;
// strays under the names the set did write stay kept aside, told. None of it is an alert
// line: the close stored the set.
TEST_F(OwnSetFilesTest, WithoutBundlingAStrayTheSetNeverWroteTakesItsNameBack) {
  MakeSet("s", true);
  const std::map<std::string, std::string> strays{
      {".txt", "notes of another day\n"}, {".sol", Bytes(200, 5)}, {".onl", Bytes(180, 6)},
      {".amp", Bytes(160, 7)}, {".pgf", Bytes(150, 8)}};
  for (const auto& [ext, bytes] : strays) WriteFileBytes(base + ext, bytes);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  RecordSeries(60);
  Settings_Setup.UseBundle = false;
  Clear();
  CloseFiles_FileIO(true);
  EXPECT_EQ(qm::CloseFailure_FileIO(), "");
  for (const auto& [ext, bytes] : strays) {
    SCOPED_TRACE(ext);
    if (ext == ".pgf") {
      EXPECT_TRUE(ReadFileBytes(base + "-kept-1.pgf") == bytes);
      continue;
    }
    EXPECT_TRUE(ReadFileBytes(base + ext) == bytes);
    EXPECT_FALSE(Exists(base + "-kept-1" + ext));
  }
  EXPECT_TRUE(AnyLineHas("\"s-kept-1.sol\" has its name \"s.sol\" back."))
      << qm::console_record::Text();
  EXPECT_TRUE(Said(qm::AlertKind::Notice, "has its name"));
  EXPECT_FALSE(Said(qm::AlertKind::Failure, "has its name"));
  // Opened again for modification, the set reads none of them as its own.
  Clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 5);
  EXPECT_FALSE(AnyLineHas("damaged")) << qm::console_record::Text();
  EXPECT_FALSE(AnyLineHas("cannot be read")) << qm::console_record::Text();
  Settings_Setup.UseBundle = true;
  CloseFiles_FileIO(true);
  for (const auto& [ext, bytes] : strays) EXPECT_TRUE(ReadFileBytes(base + ext) == bytes) << ext;
}

// A file that an editor's save by rename (or a partner) puts under one of the set's names at
// the moment a bundling close removes the set's own file there is not removed in its place: the
// close moves the name aside and looks at what it moved before anything goes, so the user's
// bytes stand whole afterwards and the set is whole in its bundle.
TEST_F(OwnSetFilesTest, AFileThatTakesTheSetsNameAsTheCloseRemovesItsOwnStaysWhole) {
  MakeSet("r", false);
  Use("r");
  const std::string user = Bytes(190, 3);
  WriteFileBytes(base + "-saved.pgf", user);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  RecordSeries(40);
  static std::string watched;
  static bool renamed;
  watched = base;
  renamed = false;
  // Once the data tree's file is gone, the next removal finds the user's file under the
  // stimulus tree's name, put there by a rename over the set's own as an editor saves.
  pf::WatchFileCalls([](pf::FileCall kind) {
    if (kind != pf::FileCall::Remove || renamed) return;
    std::error_code error;
    if (std::filesystem::exists(watched + ".pul", error)) return;
    renamed = true;
    std::filesystem::rename(watched + "-saved.pgf", watched + ".pgf", error);
  });
  Settings_Setup.UseBundle = true;
  CloseFiles_FileIO(true);
  pf::WatchFileCalls(nullptr);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(qm::CloseFailure_FileIO(), "");
  bool whole = false;
  for (const auto& [file, bytes] : Folder()) whole = whole || bytes == user;
  EXPECT_TRUE(whole) << "the user's file is gone";
  EXPECT_EQ(SweepsOnTheDisk(), 5) << qm::console_record::Text();
}

// What an opening removes under the set's names as its own (a tree file that a stopped close
// left beside its bundle, an empty file where a new set's tree file goes) is looked at as it is
// removed: a file an editor saves under that name as it goes stays whole.
TEST_F(OwnSetFilesTest, AFileSavedUnderANameTheOpeningClearsStaysWhole) {
  struct Case {
    const char* what;
    bool isNew;
    const char* ext;
  };
  for (const Case c : {Case{"a tree file left by a stopped close", false, ".pgf"},
                       Case{"an empty file where a new set's tree goes", true, ".mrk"}}) {
    SCOPED_TRACE(c.what);
    if (c.isNew) {
      Use("fresh");
      WriteFileBytes(base + c.ext, "");
    } else {
      MakeSet("left", true);
      WriteFileBytes(base + ".pgf", Bytes(170, 5));  // the set's own, as the close left it
      pf::PathInfo info;
      ASSERT_TRUE(pf::StatPath(base + ".pgf", info, false));
      WriteFileBytes(base + ".own", "Quellmar set files 1\nown .pgf " +
                                        std::to_string(info.device) + " " +
                                        std::to_string(info.inode) + " " +
                                        std::to_string(info.size) + " " +
                                        std::to_string(info.modified) + "\n");
    }
    const std::string user = Bytes(190, 6);
    WriteFileBytes(base + "-saved" + c.ext, user);
    static std::string watched, ext;
    static bool renamed;
    watched = base;
    ext = c.ext;
    renamed = false;
    pf::WatchFileCalls([](pf::FileCall kind) {
      if (kind != pf::FileCall::Remove || renamed) return;
      renamed = true;
      std::error_code error;
      std::filesystem::rename(watched + "-saved" + ext, watched + ext, error);
    });
    ASSERT_TRUE(OpenFiles_FileIO(true, false, c.isNew ? 2 : 4, true)) << qm::console_record::Text();
    pf::WatchFileCalls(nullptr);
    ASSERT_TRUE(renamed);
    if (c.isNew) RecordSeries(10);
    CloseFiles_FileIO(true);
    bool whole = false;
    for (const auto& [file, bytes] : Folder()) whole = whole || bytes == user;
    EXPECT_TRUE(whole) << "the user's file is gone";
    EXPECT_EQ(SweepsOnTheDisk(), c.isNew ? 3 : 2) << qm::console_record::Text();
  }
}

// A program killed at any rename or removal of a bundling close, with a user's files written
// beside the set while it was open, loses neither those files nor a finished sweep; the next
// opening knows what the close left undone: the strays kept aside take their names back, and
// the separate tree files that the bundle replaced go.
TEST_F(OwnSetFilesTest, AKillAtAnyRenameOrRemovalOfABundlingCloseLosesNoUsersFileNorSweep) {
  MakeSet("made", true);
  const std::string made = base;
  const std::map<std::string, std::string> strays{{".pgf", Bytes(150, 9)},
                                                  {".sol", Bytes(120, 10)}};
  const std::map<std::string, std::string> user{{".txt", Bytes(280, 11)},
                                                {".ana", Bytes(250, 12)}};
  const auto prepare = [&](pf::FileCall kind, int64_t n) {
    Use("kill" + std::to_string(int(kind)) + "-" + std::to_string(n));
    std::filesystem::copy_file(made + ".dat", base + ".dat");
    for (const auto& [ext, bytes] : strays) WriteFileBytes(base + ext, bytes);
  };
  const auto work = [&] {
    if (!OpenFiles_FileIO(true, false, 4, true)) return 3;
    RecordSeries(70);
    for (const auto& [ext, bytes] : user) WriteFileBytes(base + ext, bytes);
    qm::test::ArmKill();
    CloseFiles_FileIO(true);
    pf::WatchFileCalls(nullptr);
    return qm::CloseFailure_FileIO().empty() ? qm::test::kWorkDone : 4;
  };
  const auto check = [&](int) {
    for (const auto& [ext, bytes] : user) EXPECT_TRUE(ReadFileBytes(base + ext) == bytes) << ext;
    Clear();
    EXPECT_EQ(SweepsOnTheDisk(), 5) << qm::console_record::Text();
    // Each stray is whole, under its own name or aside, as the stop left it (a set only read
    // changes nothing); the next opening for modification finishes what the close left undone,
    // and bundled again every stray has its own name, no tree file beside the bundle.
    const auto everyStrayBack = [&] {
      for (const auto& [ext, bytes] : strays)
        EXPECT_TRUE(ReadFileBytes(base + ext) == bytes) << ext;
      for (const char* ext : {".pul", ".mrk", ".mth", ".onl", ".amp"})
        EXPECT_FALSE(Exists(base + ext)) << ext;
      for (const auto& [file, bytes] : Folder())
        EXPECT_FALSE(file.starts_with(Name(base) + "-kept-")) << file;
    };
    for (const auto& [ext, bytes] : strays)
      EXPECT_TRUE(ReadFileBytes(base + ext) == bytes ||
                  ReadFileBytes(base + "-kept-1" + ext) == bytes)
          << ext;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    CloseFiles_FileIO(true);
    everyStrayBack();
    EXPECT_EQ(SweepsOnTheDisk(), 5) << qm::console_record::Text();
    for (const auto& [ext, bytes] : user) EXPECT_TRUE(ReadFileBytes(base + ext) == bytes) << ext;
  };
  qm::test::KillAtEachFileCall({pf::FileCall::Rename, pf::FileCall::Remove}, 2, prepare, work,
                               check);
}

}  // namespace
