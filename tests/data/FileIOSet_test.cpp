#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "KillAtFileCall.h"
#include "IOFiles.h"
#include "LogUtil.h"
#include "MainMenus.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "RealTime.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::SetDataFile;

class FileIOSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    qm::test::InitDataFileModules();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    State_StimBase = {};
    Limit(100000);
    State_StimBase.ShowAlerts = false;
    // The program's default trace assignment: 16 slots shown, slot n shows trace n.
    qm::test::DataFileSettings(true, 16);
    base = dir.file("cell");
    SetDataFile(base + ".dat");
  }
  void TearDown() override {
    CloseFiles_FileIO(false);
    Shutdown_TempBuffer();
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
    State_StimBase = {};
  }
  void Limit(int32_t n) { qm::test::SetSampleRoom(scratch, n); }
  TreeHandle& Set() { return *State_StimBase.CurrTree; }
  bool Exists(const std::string& p) {
    int32_t n = 0;
    return Lookup_IOFiles(p.c_str(), int(p.size()) - 1, n);
  }
  // Records one sweep of two int16 traces (values from `seed`) and hands it to the controller.
  // `stimCount`: the sweep's stimulation in the set's stimulus tree (0: none).
  void AcquireSweep(bool newSeries, int32_t points, int32_t seed, int32_t stimCount = 0) {
    TreeHandle& t = Set();
    auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
    if (newSeries || !series) {
      ASSERT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
    }
    SweepRecord* sweep = nullptr;
    ASSERT_TRUE(AddSweep_TreeTools(t.DataTree, series, sweep, 0));
    sweep->StimCount = stimCount;
    for (int k = 0; k < 2; ++k) {
      TraceRecord* trace = nullptr;
      ASSERT_TRUE(AddTrace_TreeTools(t.DataTree, sweep, trace, 0));
      std::vector<float> v(static_cast<size_t>(points));
      for (int32_t i = 0; i < points; ++i) v[size_t(i)] = float((seed * 7 + k * 13 + i) % 2000 - 1000);
      trace->DataBuffer = v.data();
      trace->DataPoints = trace->LoadedPoints = points;
      trace->XInterval = 1e-4;
      ASSERT_TRUE(StoreTrace_DataFile(trace, false, false, true));
      trace->DataBuffer = nullptr;
      trace->LoadedPoints = 0;
    }
    AppendSweep_FileIO(group, series, sweep, false);
  }
  // The `seed` AcquireSweep gave a series' sweeps, read back from its first sample; each
  // series' stimulation is named after it.
  static int32_t SeedOf(void* series) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, 1), 1));
    BufferHandle heap = Create_Buffer("Seed", 2);
    trace->DataBuffer = nullptr;
    EXPECT_TRUE(LoadRawTrace_DataFile(Get_Tree(series, 1), trace, heap, 1, 0, true, false));
    const int32_t seed = int32_t(static_cast<float*>(trace->DataBuffer)[0] + 1000) / 7;
    DeallocateTrace_DataFile(trace);
    Delete_Buffer(heap);
    return seed;
  }
  // The children of a node (the tree's sister walk runs across parents).
  static std::vector<void*> Children(void* node) {
    std::vector<void*> out;
    for (int32_t i = 1; i <= Entries_Tree(node); ++i) out.push_back(Get_Tree(node, i));
    return out;
  }
  // Every sample of every trace, in tree order.
  std::vector<float> AllSamples() {
    std::vector<float> out;
    BufferHandle heap = Create_Buffer("Check", 2);
    void* root = Set().DataRoot;
    for (void* n : Children(root))
      for (void* s : Children(n))
        for (void* w : Children(s))
          for (void* r : Children(w)) {
            auto* t = static_cast<TraceRecord*>(r);
            t->DataBuffer = nullptr;
            EXPECT_TRUE(LoadRawTrace_DataFile(w, t, heap, t->DataPoints, 0, true, false));
            auto* f = static_cast<float*>(t->DataBuffer);
            out.insert(out.end(), f, f + t->LoadedPoints);
            DeallocateTrace_DataFile(t);
          }
    Delete_Buffer(heap);
    return out;
  }
  // Every trace's count, sweep by sweep.
  std::vector<std::vector<int32_t>> TraceCounts() {
    std::vector<std::vector<int32_t>> out;
    for (void* g : Children(Set().DataRoot))
      for (void* s : Children(g))
        for (void* w : Children(s)) {
          out.emplace_back();
          for (void* r : Children(w)) out.back().push_back(static_cast<TraceRecord*>(r)->TraceCount);
        }
    return out;
  }
  // The set at `at`, recorded with six sweeps of 200 points (seeds 1 to 6), as a program killed
  // now leaves it: read by its format alone, then opened read-only with each sweep's samples.
  void ExpectSixSweepsAtRest(const std::string& at) {
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(at);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.sweeps.size(), 6u);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    CloseFiles_FileIO(false);
    SetDataFile(at + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
    EXPECT_EQ(SweepCount(), 6);
    const std::vector<float> samples = AllSamples();
    ASSERT_EQ(samples.size(), size_t(6 * 2 * 200));
    for (int i = 1; i <= 6; ++i)
      EXPECT_EQ(samples[size_t((i - 1) * 400)], float((i * 7) % 2000 - 1000)) << i;
    CloseFiles_FileIO(false);
  }
  static bool AnyLineHas(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(text) != std::string::npos) return true;
    return qm::console_record::Text().find(text) != std::string::npos;
  }
  int32_t SweepCount() {
    int32_t n = 0;
    void* root = Set().DataRoot;
    for (void* g : Children(root))
      for (void* s : Children(g)) n += Entries_Tree(s);
    return n;
  }
  static int32_t Int32At(const std::string& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }

  qm::test::TempDir dir;
  std::string base;
  std::vector<uint8_t> scratch;
};

TEST_F(FileIOSetTest, ClosingBundlesAndReopeningForModificationTakesTheBundleApart) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 500, 1);
  AcquireSweep(false, 500, 2);
  AcquireSweep(true, 500, 3);
  EXPECT_TRUE(Exists(base + ".pul"));
  const int32_t rawEnd = Set().WritePosition;
  std::vector<float> before = AllSamples();
  CloseFiles_FileIO(true);

  std::string b = ReadFileBytes(base + ".dat");
  EXPECT_EQ(b.substr(0, 4), "DAT2");
  EXPECT_EQ(Int32At(b, 48), 10);
  EXPECT_EQ(Int32At(b, 64), 256);            // item 0 start
  EXPECT_EQ(Int32At(b, 68), rawEnd - 256);   // item 0 length
  EXPECT_EQ(Int32At(b, 80), rawEnd);         // item 1 (".pul") behind the samples
  for (const char* ext : {".pul", ".pgf", ".mrk", ".mth", ".txt"})
    EXPECT_FALSE(Exists(base + ext)) << ext;

  // Read-only: read from the items and left unchanged.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 3);
  EXPECT_EQ(AllSamples(), before);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(base + ".dat"), b);

  qm::ConsoleAlertLines().clear();
  qm::AlertsShown().clear();
  bool opened = OpenFiles_FileIO(true, false, 4, true);
  if (!opened) ADD_FAILURE() << qm::console_record::Text();
  ASSERT_TRUE(opened);
  EXPECT_EQ(SweepCount(), 3);
  std::string u = ReadFileBytes(base + ".dat");
  EXPECT_EQ(u.substr(0, 4), "DAT1");
  EXPECT_EQ(Int32At(u, 48), 0);
  EXPECT_TRUE(Exists(base + ".pul"));
  EXPECT_TRUE(Exists(base + ".pgf"));
  EXPECT_EQ(AllSamples(), before);
  AcquireSweep(false, 500, 4);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 4);
}

// Closing with bundling writes the trees into the ".dat" file and removes their separate files
// only once that file and its folder are on the disk: a power cut between the two must find
// the trees in one of the places. The calls are recorded through the file-call seam; every call
// after the first removal fails, as after a power cut, and the bundle is whole all the same.
TEST_F(FileIOSetTest, TheSeparateTreeFilesGoOnlyAfterTheBundleIsOnTheDisk) {
  namespace pf = qm::platform;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 500, 1);
  AcquireSweep(false, 500, 2);
  const std::vector<float> before = AllSamples();
  ASSERT_TRUE(Exists(base + ".pul"));
  static std::vector<pf::FileCall> calls;
  calls.clear();
  pf::WatchFileCalls([](pf::FileCall kind) {
    if (kind == pf::FileCall::Remove &&
        std::find(calls.begin(), calls.end(), kind) == calls.end())
      for (pf::FileCall k : {pf::FileCall::Write, pf::FileCall::Sync, pf::FileCall::SyncFolder,
                             pf::FileCall::Remove, pf::FileCall::Truncate, pf::FileCall::Rename})
        pf::FailFileCall(k, kind == k ? 2 : 1, EIO, true);
    calls.push_back(kind);
  });
  CloseFiles_FileIO(true);
  pf::WatchFileCalls(nullptr);
  pf::ResetFileCalls();

  const auto removal = std::find(calls.begin(), calls.end(), pf::FileCall::Remove);
  ASSERT_NE(removal, calls.end());
  const auto lastWrite = std::find(std::make_reverse_iterator(removal), calls.rend(),
                                   pf::FileCall::Write);
  ASSERT_NE(lastWrite, calls.rend());
  const std::vector<pf::FileCall> between(lastWrite.base(), removal);
  EXPECT_NE(std::find(between.begin(), between.end(), pf::FileCall::Sync), between.end());
  EXPECT_NE(std::find(between.begin(), between.end(), pf::FileCall::SyncFolder), between.end());

  EXPECT_EQ(ReadFileBytes(base + ".dat").substr(0, 4), "DAT2");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 2);
  EXPECT_EQ(AllSamples(), before);
}

// A bundle opened for modification in a place where its tree files cannot be written (here a
// folder stands where ".pgf" would go, as a write-protected folder would refuse it) stays a
// bundle: the header keeps naming its trees, so nothing stored is lost.
TEST_F(FileIOSetTest, AFailedUnbundlingLeavesTheBundleWhole) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 400, 1);
  AcquireSweep(true, 400, 2);
  std::vector<float> before = AllSamples();
  CloseFiles_FileIO(true);
  const std::string bundle = ReadFileBytes(base + ".dat");
  ASSERT_EQ(bundle.substr(0, 4), "DAT2");
  const std::string blocked = base + ".pgf";
  ASSERT_TRUE(CreateDirectory_IOFiles(blocked.c_str(), int(blocked.size()) - 1));

  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_FALSE(Set().DataFile.IsOpen);
  EXPECT_TRUE(AnyLineHas("un-bundle"));
  const std::string after = ReadFileBytes(base + ".dat");
  EXPECT_EQ(after.substr(0, 4), "DAT2");
  EXPECT_TRUE(after == bundle);

  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 2);
  EXPECT_EQ(AllSamples(), before);
}

// A data file open for writing in another program (or another copy of this one) is not opened
// for writing a second time: the two would write their sweeps over each other. Reading it stays
// possible.
TEST_F(FileIOSetTest, AFileWrittenByAnotherProgramIsOnlyRead) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 200, 1);
  CloseFiles_FileIO(true);
  const std::string dat = base + ".dat";
  const std::string kept = ReadFileBytes(dat);
  namespace pf = qm::platform;
  const int other = pf::OpenFile(dat, pf::kOpenRead | pf::kOpenWrite, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pf::LockFile(other), 0);
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_FALSE(Set().DataFile.IsOpen);
  EXPECT_TRUE(AnyLineHas("in use by another program"));
  EXPECT_TRUE(ReadFileBytes(dat) == kept);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 1);
  CloseFiles_FileIO(true);
  pf::CloseFile(other);

  // Once the other program let go, modifying works, and this program now holds the file.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  const int again = pf::OpenFile(dat, pf::kOpenRead, 0);
  ASSERT_GE(again, 0);
  EXPECT_EQ(pf::LockFile(again), 1);
  pf::CloseFile(again);
}

TEST_F(FileIOSetTest, TheNotebookTravelsInTheBundleAndComesBack) {
  qm::console_record::Clear();  // the console's line store, which the notebook shows
  InitModule_TermWindow();
  Settings_Setup.NotebookAutoStore = true;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 200, 1);
  WriteLine_TermIO("Cell 1: seal 2.1 GOhm");
  WriteLine_TermIO("bath changed to 5 mM K");
  CloseFiles_FileIO(true);

  const std::string b = ReadFileBytes(base + ".dat");
  ASSERT_EQ(b.substr(0, 4), "DAT2");
  EXPECT_EQ(b.substr(size_t(64 + 5 * 16 + 8), 4), ".txt");
  const std::string text = qm::test::BundleItemBytes(b, 5).value_or("");
  ASSERT_NE(text, "");
  EXPECT_NE(text.find("Cell 1: seal 2.1 GOhm\nbath changed to 5 mM K\n"), std::string::npos);
  EXPECT_FALSE(Exists(base + ".txt"));
  // Its text belongs to the closed file now: the notebook starts again, with where it went.
  ASSERT_EQ(qm::console_record::Lines().size(), 3u);
  EXPECT_EQ(qm::console_record::Lines()[2], "The notebook's notes are stored in the data file \"" +
                                                base.substr(base.rfind('/') + 1) + ".dat\".");

  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  const std::string reloaded = qm::console_record::Text();
  EXPECT_NE(reloaded.find("Cell 1: seal 2.1 GOhm\nbath changed to 5 mM K\n"), std::string::npos)
      << reloaded;
  // Only read, the set names no notebook file: the notebook writes no file of the set.
  EXPECT_STREQ(FileName_TermWindow, "");
  CloseFiles_FileIO(true);

  // Opened for modification the bundle comes apart: the notebook lies beside the set again.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_NE(ReadFileBytes(base + ".txt").find("Cell 1: seal 2.1 GOhm\n"), std::string::npos);
  CloseFiles_FileIO(true);
}

TEST_F(FileIOSetTest, SwitchingAutoStoreOnKeepsNotesWhenTheFileHasNoneYet) {
  qm::console_record::Clear();
  InitModule_TermWindow();
  Settings_Setup.NotebookAutoStore = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 200, 1);
  WriteLine_TermIO("cell 3: Rs 12 MOhm");
  Settings_Setup.NotebookAutoStore = true;
  LoadNotebook_FileIO();
  EXPECT_NE(qm::console_record::Text().find("cell 3: Rs 12 MOhm"), std::string::npos)
      << qm::console_record::Text();
  EXPECT_STREQ(FileName_TermWindow, (base + ".txt").c_str());
  CloseFiles_FileIO(true);
  // The kept notes went into the data file on closing.
  const std::string b = ReadFileBytes(base + ".dat");
  EXPECT_NE(b.find("cell 3: Rs 12 MOhm"), std::string::npos);
}

TEST_F(FileIOSetTest, WithoutBundlingTheNotebookLiesBesideTheSet) {
  qm::console_record::Clear();
  InitModule_TermWindow();
  Settings_Setup.NotebookAutoStore = true;
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 200, 1);
  WriteLine_TermIO("perfusion on");
  CloseFiles_FileIO(true);
  EXPECT_NE(ReadFileBytes(base + ".txt").find("perfusion on\n"), std::string::npos);
  qm::console_record::Clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_NE(qm::console_record::Text().find("perfusion on\n"), std::string::npos);
}

TEST_F(FileIOSetTest, TheLogNamesTheFileOpenedAndClosed) {
  char saved[256] = {};
  ASSERT_TRUE(GetDirectory_IOFiles(saved, 255));
  ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));  // the log lies in the default directory
  ASSERT_TRUE(OpenLog_LogUtil());
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  DoClose_FileIO();
  InitModule_LogUtil();
  SetDirectory_IOFiles(saved, 255);
  const std::string log = ReadFileBytes(dir.file("TS_Log.txt"));
  EXPECT_NE(log.find(" -   DoOpenFiles: " + base + ".dat"), std::string::npos) << log;
  EXPECT_NE(log.find(" - Close File:: " + base + ".dat"), std::string::npos) << log;
}

TEST_F(FileIOSetTest, BundlingOffLeavesASeparateSet) {
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(base + ".dat").substr(0, 4), "DAT1");
  EXPECT_TRUE(Exists(base + ".pul"));
}

// A set written by an older program (its header has no version) is converted when it is opened
// for modification; the bundle then names this program as its writer, with nothing of the older
// writer's longer text left behind it.
TEST_F(FileIOSetTest, AConvertedSetNamesThisProgramAloneInItsHeader) {
  struct Version {
    char saved[sizeof TextVersion_StimBase];
    Version() {
      std::memcpy(saved, TextVersion_StimBase, sizeof saved);
      Assign_Strings(TextVersion_StimBase, "v0.1.0, 12-Dec-2026");
    }
    ~Version() { std::memcpy(TextVersion_StimBase, saved, sizeof saved); }
  } version;
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  std::string old = ReadFileBytes(base + ".dat");
  ASSERT_EQ(old.substr(0, 4), "DAT1");
  const std::string writer = "Brisel v2x91, 12-Oct-2018 (beta)";
  old.replace(8, 32, writer.substr(0, 31) + '\0');
  old[53] = 0;                              // header generation of older writers
  old.replace(56, 4, std::string(4, '\0'));  // and no header version
  qm::test::WriteFileBytes(base + ".dat", old);

  Settings_Setup.UseBundle = true;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  AcquireSweep(false, 100, 2);
  CloseFiles_FileIO(true);
  const std::string b = ReadFileBytes(base + ".dat");
  ASSERT_EQ(b.substr(0, 4), "DAT2");
  EXPECT_EQ(Int32At(b, 56), 1000);
  std::string expected(TextVersion_StimBase, strnlen(TextVersion_StimBase, 31));
  expected.resize(32, '\0');
  EXPECT_EQ(b.substr(8, 32), expected);
}

TEST_F(FileIOSetTest, ASetWithNothingStoredIsDeletedAtClosing) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  CloseFiles_FileIO(true);
  EXPECT_FALSE(Exists(base + ".dat"));
}

// A new set whose creation fails at any write (a full disk) leaves no file behind that could
// not be opened, and the set can be made once there is room.
TEST_F(FileIOSetTest, ANewSetFailingAtAnyWriteLeavesNoUnreadableFile) {
  namespace pf = qm::platform;
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    pf::FailFileCall(pf::FileCall::Write, n, ENOSPC, true);
    const bool opened = OpenFiles_FileIO(true, false, 2, true);
    const bool struck = pf::FailedFileCalls(pf::FileCall::Write) > 0;
    pf::ResetFileCalls();
    if (opened) {
      CloseFiles_FileIO(true);
      if (!struck) break;
    } else {
      EXPECT_TRUE(struck);
    }
    if (Exists(base + ".dat")) {
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << "call " << n;
      CloseFiles_FileIO(true);
    }
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    CloseFiles_FileIO(true);
    qm::test::RemoveSetFiles(base);
  }
}

// A set whose folder became write-protected cannot be stored at the quit: the user is asked
// while the quit can still be cancelled, and a set closed without storing keeps what was stored
// last, whole. Closed without the question (the program ending), it is not bundled: the tree
// files the bundle takes in could not be deleted there and would stay behind cut to nothing.
TEST_F(FileIOSetTest, AWriteProtectedFolderIsAskedAboutAtTheQuitAndNotBundled) {
  namespace pf = qm::platform;
  Settings_Setup.VerifyExit = false;
  Settings_Setup.StoreOnExit = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 400, 1);
  EXPECT_EQ(qm::UnchangeableSetFolder_FileIO(), "");
  pf::FailFileCall(pf::FileCall::Access, 1, EROFS, true);
  EXPECT_NE(qm::UnchangeableSetFolder_FileIO(), "");

  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
  EXPECT_FALSE(AskToQuit_MainMenus("Exit", true));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0].rfind(
                "The data file cannot be stored: its folder is write-protected:\r   \"", 0),
            0u)
      << qm::AlertsShown()[0];
  EXPECT_TRUE(Set().DataFile.IsOpen);

  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Store"));
  EXPECT_TRUE(AskToQuit_MainMenus("Exit", true));
  EXPECT_FALSE(Set().DataFile.IsOpen);
  pf::ResetFileCalls();
  pf::ResetResponder();
  EXPECT_EQ(ReadFileBytes(base + ".dat").substr(0, 4), "DAT1");
  EXPECT_FALSE(ReadFileBytes(base + ".pul").empty());
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_EQ(SweepCount(), 1);

  // The program ending with the folder write-protected: the trees are stored beside the set.
  AcquireSweep(false, 400, 2);
  pf::FailFileCall(pf::FileCall::Access, 1, EROFS, true);
  CloseFiles_FileIO(true);
  pf::ResetFileCalls();
  EXPECT_EQ(ReadFileBytes(base + ".dat").substr(0, 4), "DAT1");
  for (const char* ext : {".pul", ".pgf"})
    EXPECT_FALSE(ReadFileBytes(base + ext).empty()) << ext;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 2);
}

TEST_F(FileIOSetTest, AnEmptySetReopenedDaysLaterKeepsItsCreationTime) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  const double created = static_cast<RootRecord*>(Set().DataRoot)->StartTime;
  CloseFiles_FileIO(false);  // as a kill leaves it: a data file and no tree file
  ASSERT_FALSE(Exists(base + ".pul"));
  // Two days later the set is opened again, then records and is closed.
  Resync_RealTime(2 * 86400.0);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  Resync_RealTime(-2 * 86400.0);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  DataFileHeader header{};
  ASSERT_TRUE(ReadHeader_DataFile(header, Set().DataFile, false, false));
  EXPECT_NEAR(header.Time, created, 1.0);
  EXPECT_EQ(static_cast<RootRecord*>(Set().DataRoot)->StartTime, header.Time);
}

TEST_F(FileIOSetTest, ANewFileNeverReplacesAnExistingOneWithoutConsent) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  const std::string kept = ReadFileBytes(base + ".dat");
  // Without alerts nobody can consent: neither a named file (batch, protocol) nor one the
  // file dialog answers with is replaced. The dialog's name is refused first where every
  // writer of a chosen name is: it is the file of the program's set.
  for (bool askName : {false, true}) {
    qm::ConsoleAlertLines().clear();
    qm::platform::ResetResponder();
    qm::platform::QueueAnswer(
        qm::platform::AnswerFile(qm::platform::PromptKind::SaveFile, base + ".dat"));
    EXPECT_FALSE(OpenFiles_FileIO(true, askName, 2, true)) << askName;
    EXPECT_EQ(ReadFileBytes(base + ".dat"), kept) << askName;
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u) << askName;
    EXPECT_EQ(qm::ConsoleAlertLines()[0],
              askName ? "The data file \"" + base + ".dat\" is the open data set's own file; a "
                        "new data file never replaces the open data set's files: choose another "
                        "name."
                      : "Data file exists already; a new file was not created.");
  }
  qm::platform::ResetResponder();
}

TEST_F(FileIOSetTest, SweepsAppendedBeforeAKillAreAllThereAfterReopening) {
  std::vector<float> expected;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
    for (int i = 1; i <= 50; ++i) AcquireSweep(i == 1, 2000, i);
    // The 51st sweep: the tree file is told of a new sweep, then the process dies before its
    // records are complete.
    TreeHandle& t = Set();
    void* group = Get_Tree(t.DataRoot, 1);
    void* series = Get_Tree(group, 1);
    std::string pul = base + ".pul";
    int32_t length = 0;
    Lookup_IOFiles(pul.c_str(), int(pul.size()) - 1, length);
    // Raise the series' child count as an append does first, then write half a sweep record.
    FILE* f = std::fopen(pul.c_str(), "r+b");
    int32_t count = 0;
    int32_t at = qm::NodeHeader(series)->FilePosition + FileSizes_PulsedFile[2];
    std::fseek(f, at, SEEK_SET);
    std::fread(&count, 4, 1, f);
    ++count;
    std::fseek(f, at, SEEK_SET);
    std::fwrite(&count, 4, 1, f);
    std::fseek(f, 0, SEEK_END);
    std::vector<char> half(size_t(FileSizes_PulsedFile[3] / 2), 1);
    std::fwrite(half.data(), 1, half.size(), f);
    std::fclose(f);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_EQ(SweepCount(), 50);
  std::vector<float> samples = AllSamples();
  ASSERT_EQ(samples.size(), size_t(50 * 2 * 2000));
  size_t at = 0;
  for (int i = 1; i <= 50; ++i)
    for (int k = 0; k < 2; ++k)
      for (int32_t p = 0; p < 2000; ++p, ++at)
        ASSERT_EQ(samples[at], float((i * 7 + k * 13 + p) % 2000 - 1000)) << i << " " << k;
  // The repaired set takes further sweeps and bundles cleanly.
  AcquireSweep(false, 2000, 51);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 51);
}

// Whichever write or sync of a sweep's append fails, the caller hears of it, and the set opens
// with every sweep appended before, samples intact, even when the program ends right there.
TEST_F(FileIOSetTest, AnAppendFailingAtAnyWriteOrSyncKeepsEverySweepBefore) {
  namespace pf = qm::platform;
  enum Outcome { kReported = 10, kUnreported, kNeverStruck, kSetupFailed };
  for (pf::FileCall kind : {pf::FileCall::Write, pf::FileCall::Sync}) {
    int64_t n = 1;
    for (;; ++n) {
      base = dir.file("cell" + std::to_string(int(kind)) + "-" + std::to_string(n));
      SetDataFile(base + ".dat");
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (!OpenFiles_FileIO(true, false, 2, true)) _exit(kSetupFailed);
        for (int i = 1; i <= 3; ++i) AcquireSweep(i == 1, 500, i);
        if (SweepCount() != 3 || HasFailure()) _exit(kSetupFailed);
        const size_t alerts = qm::ConsoleAlertLines().size();
        // A trace that cannot be stored fails AcquireSweep's check: that is the caller's report.
        ::testing::TestPartResultArray refused;
        pf::FailFileCall(kind, n, EIO);
        {
          ::testing::ScopedFakeTestPartResultReporter capture(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
              &refused);
          AcquireSweep(false, 500, 4);
        }
        if (pf::FailedFileCalls(kind) == 0) _exit(kNeverStruck);
        const bool reported = refused.size() > 0 || qm::ConsoleAlertLines().size() > alerts;
        _exit(reported ? kReported : kUnreported);  // without closing anything, as a crash
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      const int outcome = WEXITSTATUS(status);
      ASSERT_NE(outcome, kSetupFailed);
      if (outcome == kNeverStruck) break;
      EXPECT_EQ(outcome, kReported) << "call " << n;
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << "call " << n;
      const int32_t sweeps = SweepCount();
      EXPECT_TRUE(sweeps == 3 || sweeps == 4) << "call " << n;
      const std::vector<float> samples = AllSamples();
      ASSERT_EQ(samples.size(), size_t(sweeps) * 2 * 500) << "call " << n;
      size_t at = 0;
      for (int i = 1; i <= sweeps; ++i)
        for (int k = 0; k < 2; ++k)
          for (int32_t p = 0; p < 500; ++p, ++at)
            ASSERT_EQ(samples[at], float((i * 7 + k * 13 + p) % 2000 - 1000)) << n << " " << i;
      CloseFiles_FileIO(false);
    }
    EXPECT_GT(n, 2) << int(kind);
  }
}

// A store whose data tree cannot be put in place after the stimulus tree was leaves the pair
// of the store before on the disk: the data tree names stimulations by their place, and a
// series deleted with its stimulation shifts every later one.
TEST_F(FileIOSetTest, AStoreFailingAtAnyRenameLeavesEachSeriesItsOwnStimulation) {
  namespace pf = qm::platform;
  Settings_Setup.UseBundle = false;  // the trees in files of their own
  int64_t n = 1;
  for (;; ++n) {
    base = dir.file("pair" + std::to_string(n));
    SetDataFile(base + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int32_t i = 1; i <= 3; ++i) {
      auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
      ASSERT_NE(stim, nullptr);
      Assign_Strings(stim->EntryName, ("S" + std::to_string(i)).c_str());
      AcquireSweep(true, 100, i, i);
    }
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << n;
    void* group = Get_Tree(Set().DataRoot, 1);
    ASSERT_EQ(Entries_Tree(group), 3) << n;
    pf::FailFileCall(pf::FileCall::Rename, n, EIO, true);
    // The first series' only sweep: the series goes, and its stimulation with it.
    ASSERT_TRUE(Remove_FileIO(Get_Tree(Get_Tree(group, 1), 1), false, false));
    CloseFiles_FileIO(true);
    const bool struck = pf::FailedFileCalls(pf::FileCall::Rename) > 0;
    pf::ResetFileCalls();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << n;
    group = Get_Tree(Set().DataRoot, 1);
    const int32_t series = Entries_Tree(group);
    EXPECT_TRUE(series == 2 || series == 3) << n;
    for (int32_t i = 1; i <= series; ++i) {
      void* s = Get_Tree(group, i);
      auto* stim = static_cast<StimulationRecord*>(
          Get_Tree(Set().StimRoot, static_cast<SweepRecord*>(Get_Tree(s, 1))->StimCount));
      ASSERT_NE(stim, nullptr) << "rename " << n << ", series " << i;
      EXPECT_STREQ(stim->EntryName, ("S" + std::to_string(SeedOf(s))).c_str())
          << "rename " << n << ", series " << i;
    }
    CloseFiles_FileIO(false);
    if (!struck) break;
  }
  EXPECT_GT(n, 2);
}

// A program killed at any rename or sync of a delete and of the compacting close after it
// leaves a set whose trees agree, the set before or the set after, whole: every sweep names its
// own series' stimulation and shows its own samples, read by the program (which opens it for
// modification, so nothing in it counts as damaged) and from the files' bytes alike.
namespace pf = qm::platform;

TEST_F(FileIOSetTest, AKillAtAnyRenameOrSyncOfADeleteAndACompactingCloseKeepsThePairing) {
  Limit(3000000);
  // Series 1 and 3 small, series 2 large enough that its deletion calls for compaction; each
  // series' stimulation is named after the seed of its sweeps' samples.
  const std::string made = dir.file("made");
  SetDataFile(made + ".dat");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  const int32_t points[] = {300, 1400000, 300};
  for (int32_t i = 1; i <= 3; ++i) {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, ("S" + std::to_string(i)).c_str());
    for (int w = 0; w < 2; ++w) AcquireSweep(w == 0, points[i - 1], i, i);
  }
  CloseFiles_FileIO(true);
  ASSERT_EQ(ReadFileBytes(made + ".dat").substr(0, 4), "DAT2");
  const auto prepare = [&](pf::FileCall kind, int64_t n) {
    base = dir.file("kill" + std::to_string(int(kind)) + "-" + std::to_string(n));
    std::filesystem::copy_file(made + ".dat", base + ".dat");
    SetDataFile(base + ".dat");
  };
  const auto work = [&] {
    if (!OpenFiles_FileIO(true, false, 4, true)) return 3;
    qm::test::ArmKill();
    void* group = Get_Tree(Set().DataRoot, 1);
    if (!Remove_FileIO(Get_Tree(group, 2), false, true)) return 4;
    if (NoCompactionNeeded_DataFile()) return 5;
    CloseFiles_FileIO(true);
    return qm::test::kWorkDone;  // the whole delete and close, without being stopped
  };
  const auto check = [&](int) {
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    void* group = Get_Tree(Set().DataRoot, 1);
    const int32_t series = Entries_Tree(group);
    EXPECT_TRUE(series == 2 || series == 3);
    for (int32_t i = 1; i <= series; ++i) {
      void* se = Get_Tree(group, i);
      const int32_t seed = SeedOf(se);
      EXPECT_EQ(seed, series == 3 ? i : i == 1 ? 1 : 3);
      for (int32_t w = 1; w <= Entries_Tree(se); ++w) {
        auto* stim = static_cast<StimulationRecord*>(Get_Tree(
            Set().StimRoot, static_cast<SweepRecord*>(Get_Tree(se, w))->StimCount));
        ASSERT_NE(stim, nullptr) << "series " << i;
        EXPECT_STREQ(stim->EntryName, ("S" + std::to_string(seed)).c_str()) << "series " << i;
      }
    }
    CloseFiles_FileIO(false);
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(base);
    EXPECT_EQ(read.error, "");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_TRUE(read.sweeps.size() == 4 || read.sweeps.size() == 6) << read.sweeps.size();
    for (const auto& sweep : read.sweeps) {
      const int32_t seed = (std::stoi(sweep.at(5)) + 1000) / 7;
      EXPECT_EQ(sweep.at(4), "S" + std::to_string(seed)) << "series " << sweep.at(0);
    }
  };
  qm::test::KillAtEachFileCall({pf::FileCall::Rename, pf::FileCall::Sync, pf::FileCall::SyncFolder},
                               1, prepare, work, check);
}

// A data tree and a stimulus tree from different stores, as a program stopped between the
// renames of an older store left them: the data tree of three series beside the stimulus tree
// written after the middle series was deleted (the middle series names the last one's
// stimulation, the last series one the tree no longer holds). Opening flags it: read-only with
// every sweep, every series named as shown without its stimulus and no sweep finding one (any
// of them may be another series'), and a request to modify it is refused with the cause, the
// files left as they were. A stimulus tree that lost its last record to damage keeps the
// records before as the series' own.
TEST_F(FileIOSetTest, TreesThatDisagreeAreFlaggedAtOpeningAndLeftAsTheyAre) {
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  for (int32_t i = 1; i <= 3; ++i) {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, ("S" + std::to_string(i)).c_str());
    for (int w = 0; w < 2; ++w) AcquireSweep(w == 0, 200, i, i);
  }
  CloseFiles_FileIO(true);
  const std::string before = ReadFileBytes(base + ".pul");
  const std::string stimulations = ReadFileBytes(base + ".pgf");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  ASSERT_TRUE(Remove_FileIO(Get_Tree(Get_Tree(Set().DataRoot, 1), 2), false, false));
  CloseFiles_FileIO(true);
  ASSERT_EQ(Entries_Tree(Set().StimRoot), 2);
  qm::test::WriteFileBytes(base + ".pul", before);
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      out[e.path().string()] = ReadFileBytes(e.path());
    return out;
  };
  const auto stored = files();
  const qm::test::IndependentSet read = qm::test::ReadSetIndependently(base);
  EXPECT_FALSE(read.problems.empty());
  const std::string told =
      "\"cell.pgf\" is not the stimulus tree \"cell.pul\" was stored with: its sweeps name 3 "
      "stimulus records, it holds 2. 6 sweep(s) are shown without their stimulus: Series_1_1 "
      "\"\" (2 sweeps), Series_1_2 \"\" (2 sweeps), Series_1_3 \"\" (2 sweeps).";
  const auto stimulated = [&] {
    int32_t n = 0;
    for (void* g : Children(Set().DataRoot))
      for (void* s : Children(g))
        for (void* w : Children(s))
          n += Get_Tree(Set().StimRoot, static_cast<SweepRecord*>(w)->StimCount) != nullptr;
    return n;
  };
  qm::console_record::Clear();
  qm::ConsoleAlertLines().clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_FALSE(Set().Writable);
  EXPECT_EQ(SweepCount(), 6);
  EXPECT_EQ(stimulated(), 0);
  EXPECT_TRUE(AnyLineHas(told)) << qm::console_record::Text();
  CloseFiles_FileIO(true);
  qm::console_record::Clear();
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_TRUE(AnyLineHas(told)) << qm::console_record::Text();
  EXPECT_TRUE(AnyLineHas("cannot be opened for modification")) << qm::console_record::Text();
  EXPECT_TRUE(files() == stored);

  // The set's own stimulus tree cut within its last record: the two before it are kept.
  qm::test::WriteFileBytes(base + ".pgf", stimulations.substr(0, stimulations.size() - 1));
  qm::console_record::Clear();
  qm::ConsoleAlertLines().clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_FALSE(Set().Writable);
  EXPECT_EQ(stimulated(), 4);
  EXPECT_TRUE(AnyLineHas("\"cell.pgf\" was cut short; its stimulus records from there on are "
                         "missing."))
      << qm::console_record::Text();
  EXPECT_TRUE(AnyLineHas("2 sweep(s) are shown without their stimulus: Series_1_3 \"\" "
                         "(2 sweeps)."))
      << qm::console_record::Text();
  CloseFiles_FileIO(true);
  Settings_Setup.UseBundle = true;
}

// The file at the data file's path is no longer the open one: another set's data file was
// renamed over it, or it was removed, after the set, open for modification, took a new series.
// Closing keeps every sweep, those before and after, under a name of the set's own (its old
// one when that is free), tells where, and leaves the other file as it was.
TEST_F(FileIOSetTest, ADataFileReplacedUnderTheProgramKeepsEverySweepUnderANameOfItsOwn) {
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    const std::string other = dir.file(replaced ? "other" : "unused");
    const std::string u = dir.file(replaced ? "u" : "v");
    SetDataFile(other + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, 200, 9);
    CloseFiles_FileIO(true);
    SetDataFile(u + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int i = 1; i <= 3; ++i) AcquireSweep(i == 1, 200, i);
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
    const std::string otherBytes = ReadFileBytes(other + ".dat");
    for (int i = 4; i <= 6; ++i) AcquireSweep(i == 4, 200, i);
    if (replaced)
      ASSERT_EQ(std::rename((other + ".dat").c_str(), (u + ".dat").c_str()), 0);
    else
      ASSERT_EQ(std::remove((u + ".dat").c_str()), 0);
    qm::ConsoleAlertLines().clear();
    CloseFiles_FileIO(true);
    const std::string kept = replaced ? u + "-kept-1" : u;
    EXPECT_TRUE(AnyLineHas(replaced ? "was replaced by another file" : "was removed"));
    EXPECT_TRUE(AnyLineHas("kept in \"" + kept.substr(kept.rfind('/') + 1) + ".dat\""));
    if (replaced) EXPECT_EQ(ReadFileBytes(u + ".dat"), otherBytes);
    SetDataFile(kept + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
    EXPECT_EQ(SweepCount(), 6);
    const std::vector<float> samples = AllSamples();
    ASSERT_EQ(samples.size(), size_t(6 * 2 * 200));
    size_t at = 0;
    for (int i = 1; i <= 6; ++i)
      for (int k = 0; k < 2; ++k)
        for (int32_t p = 0; p < 200; ++p, ++at)
          ASSERT_EQ(samples[at], float((i * 7 + k * 13 + p) % 2000 - 1000)) << i;
    CloseFiles_FileIO(false);
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(kept);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.sweeps.size(), 6u);
    if (replaced) {
      // The other set is whole where it now lies, without tree files of this one beside it.
      SetDataFile(u + ".dat");
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
      EXPECT_EQ(SweepCount(), 1);
      CloseFiles_FileIO(false);
      for (const char* ext : {".pul", ".pgf", ".amp", ".mrk"}) EXPECT_FALSE(Exists(u + ext)) << ext;
    }
  }
}

// What the listeners are told: each "stored" with whether the data file's path then led to
// the open file.
struct ToldStored {
  int stored = 0, byAnotherName = 0;
};
ToldStored told_;
void HearStored(const qm::DataFileNote& note) {
  if (note.news != qm::DataFileNews::Updated) return;
  ++told_.stored;
  const TreeHandle& t = *State_StimBase.CurrTree;
  qm::platform::PathInfo open, named;
  if (!qm::platform::StatFile(t.DataFile.FileRef, open) ||
      !qm::platform::StatPath(qm::OsPathOf(t.DataFilePath), named) ||
      open.device != named.device || open.inode != named.inode)
    ++told_.byAnotherName;
}

// The same removal or replacement, noticed by the next sweep stored: the set is kept under a
// name of its own there and then, with its trees stored whole, and no sweep is told stored by
// a name that does not hold it. A program stopped at rest afterwards (nothing of the close)
// leaves every sweep readable under the name told.
TEST_F(FileIOSetTest, TheNextSweepAfterTheDataFileWentKeepsTheSetUnderANameOfItsOwn) {
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    const std::string u = dir.file(replaced ? "nu" : "nv");
    const std::string other = dir.file("another.dat");
    qm::test::WriteFileBytes(other, std::string(3000, 'o'));
    SetDataFile(u + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int i = 1; i <= 3; ++i) AcquireSweep(i == 1, 200, i);
    if (replaced)
      ASSERT_EQ(std::rename(other.c_str(), (u + ".dat").c_str()), 0);
    else
      ASSERT_EQ(std::remove((u + ".dat").c_str()), 0);
    told_ = {};
    qm::ConsoleAlertLines().clear();
    qm::AddDataFileListener(HearStored);
    for (int i = 4; i <= 6; ++i) AcquireSweep(false, 200, i);
    qm::RemoveDataFileListeners();
    const std::string kept = replaced ? u + "-kept-1" : u;
    EXPECT_TRUE(AnyLineHas(replaced ? "was replaced by another file while it was open"
                                    : "was removed or renamed while it was open"));
    EXPECT_TRUE(AnyLineHas("kept in \"" + kept.substr(kept.rfind('/') + 1) + ".dat\""));
    EXPECT_EQ(told_.stored, 3);
    EXPECT_EQ(told_.byAnotherName, 0);
    if (replaced) {
      EXPECT_EQ(ReadFileBytes(u + ".dat"), std::string(3000, 'o'));
    }
    ExpectSixSweepsAtRest(kept);
  }
}

// A tree file of the open set removed, or another file renamed over it, while a series records:
// the next sweep notices it before it is told stored, and the set's trees are stored whole
// again under their names (another file there is kept aside whole), so that a program stopped
// at rest afterwards leaves every sweep told stored readable.
TEST_F(FileIOSetTest, ATreeFileThatLostItsNameIsNoticedByTheNextSweepAndTheTreesStoredWhole) {
  struct Case {
    const char* extension;
    bool replaced;
  };
  for (const Case c : {Case{".pul", false}, Case{".pul", true}, Case{".pgf", false}}) {
    SCOPED_TRACE(testing::Message() << c.extension << (c.replaced ? " replaced" : " removed"));
    const std::string u = dir.file(std::string("t") + (c.replaced ? "r" : "m") + (c.extension + 1));
    const std::string tree = u + c.extension;
    SetDataFile(u + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int i = 1; i <= 3; ++i) AcquireSweep(i == 1, 200, i);
    ASSERT_TRUE(Exists(tree));
    const std::string foreign(700, 'f');
    if (c.replaced) {
      const std::string other = dir.file("foreign.tree");
      qm::test::WriteFileBytes(other, foreign);
      ASSERT_EQ(std::rename(other.c_str(), tree.c_str()), 0);
    } else {
      ASSERT_EQ(std::remove(tree.c_str()), 0);
    }
    told_ = {};
    qm::ConsoleAlertLines().clear();
    qm::AddDataFileListener(HearStored);
    for (int i = 4; i <= 6; ++i) AcquireSweep(false, 200, i);
    qm::RemoveDataFileListeners();
    EXPECT_EQ(told_.stored, 3);
    EXPECT_TRUE(AnyLineHas("The tree file \"" + tree.substr(tree.rfind('/') + 1) + "\""))
        << qm::console_record::Text();
    if (c.replaced) {
      EXPECT_EQ(ReadFileBytes(u + "-kept-1" + c.extension), foreign);
    }
    ExpectSixSweepsAtRest(u);
  }
}

// A kill at any rename or removal while the set is kept aside from a data file that another
// file replaced: the set's own trees at the old name go only once the kept set is whole on the
// disk (the opening of the kept set finishes a switch the kill stopped), so every sweep told
// stored is listed in one of them; and an opening of the old name, where the other file and
// the old trees meet, shows none of the other file's bytes as samples.
TEST_F(FileIOSetTest, AKillWhileTheSetIsKeptAsideLeavesEveryToldSweepListed) {
  const auto prepare = [&](pf::FileCall kind, int64_t n) {
    base = dir.file("keep" + std::to_string(int(kind)) + "-" + std::to_string(n));
    qm::test::WriteFileBytes(base + "-other", std::string(5000, 'o'));
    SetDataFile(base + ".dat");
  };
  const auto work = [&] {
    if (!OpenFiles_FileIO(true, false, 2, true)) return 3;
    for (int i = 1; i <= 3; ++i) AcquireSweep(i == 1, 200, i);
    if (std::rename((base + "-other").c_str(), (base + ".dat").c_str()) != 0) return 4;
    qm::test::ArmKill();
    AcquireSweep(false, 200, 4);
    return qm::test::kWorkDone;
  };
  const auto check = [&](int) {
    EXPECT_EQ(ReadFileBytes(base + ".dat"), std::string(5000, 'o'));
    const std::string kept = base + "-kept-1";
    if (Exists(kept + ".dat") || Exists(kept + ".pu1")) {
      SetDataFile(kept + ".dat");
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
      EXPECT_EQ(SweepCount(), 4);
      const std::vector<float> samples = AllSamples();
      ASSERT_EQ(samples.size(), size_t(4 * 2 * 200));
      for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(samples[size_t((i - 1) * 400)], float((i * 7) % 2000 - 1000)) << i;
      CloseFiles_FileIO(false);
    }
    if (!Exists(kept + ".dat")) {
      ASSERT_TRUE(Exists(base + ".pul"));
      SetDataFile(base + ".dat");
      qm::ConsoleAlertLines().clear();
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
      EXPECT_EQ(SweepCount(), 0);
      EXPECT_TRUE(AnyLineHas("is not the data file")) << qm::console_record::Text();
      CloseFiles_FileIO(false);
    }
  };
  qm::test::KillAtEachFileCall({pf::FileCall::Rename, pf::FileCall::Remove}, 1, prepare, work,
                               check);
}

// The data file replaced at rest by a user's file without a header (notes longer than the
// set's samples, a short binary file) and the program stopped before it noticed: the next
// opening says so and shows none of that file's bytes as the set's samples, refuses to modify
// the set, and changes no file.
TEST_F(FileIOSetTest, ADataFileReplacedAtRestIsNotTakenForTheSetsAtTheNextOpening) {
  Settings_Setup.UseBundle = false;
  SetDataFile(base + ".dat");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  for (int i = 1; i <= 4; ++i) AcquireSweep(i % 2 == 1, 200, i);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(Exists(base + ".pul"));
  std::string text;
  while (text.size() < 6000) text += "notes of the day, line " + std::to_string(text.size()) + "\n";
  std::string binary(1000, 0);
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char(i * 37 + 11);
  for (const std::string& bytes : {text, binary}) {
    SCOPED_TRACE(bytes.substr(0, 4));
    const std::string put = dir.file("put");
    qm::test::WriteFileBytes(put, bytes);
    ASSERT_EQ(std::rename(put.c_str(), (base + ".dat").c_str()), 0);
    auto files = [&] {
      std::map<std::string, std::string> out;
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        out[e.path().string()] = ReadFileBytes(e.path());
      return out;
    };
    const auto before = files();
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
    EXPECT_EQ(SweepCount(), 0);
    EXPECT_TRUE(AnyLineHas("\"cell.dat\" is not the data file \"cell.pul\" was written with"))
        << qm::console_record::Text();
    CloseFiles_FileIO(true);
    EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
    EXPECT_TRUE(files() == before);
  }
  Settings_Setup.UseBundle = true;
}

// A sweep whose tree file's sync fails is not told stored: the notebook names the tree file
// and the error, and the next sweep, which stores the trees whole, is told. A bundling close
// whose sync of the bundle fails names that error too, not "no error".
TEST_F(FileIOSetTest, ASweepWhoseTreeSyncFailedIsNotToldStoredAndEachFailureNamesItsError) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 200, 1);  // stored whole
  told_ = {};
  qm::AddDataFileListener(HearStored);
  // Sweep 2: its samples' sync, then its tree files' syncs, the first of which fails.
  qm::platform::FailFileCall(qm::platform::FileCall::Sync, 2, EIO);
  AcquireSweep(false, 200, 2);
  EXPECT_EQ(qm::platform::FailedFileCalls(qm::platform::FileCall::Sync), 1);
  EXPECT_EQ(told_.stored, 0);
  EXPECT_TRUE(AnyLineHas("Syncing the Pulsed tree file failed: I/O error"))
      << qm::console_record::Text();
  qm::platform::ResetFileCalls();
  AcquireSweep(false, 200, 3);
  EXPECT_EQ(told_.stored, 1);
  qm::RemoveDataFileListeners();
  // The close: the bundle's first sync fails.
  qm::AlertsShown().clear();
  qm::platform::FailFileCall(qm::platform::FileCall::Sync, 1, EIO);
  CloseFiles_FileIO(true);
  EXPECT_EQ(qm::platform::FailedFileCalls(qm::platform::FileCall::Sync), 1);
  qm::platform::ResetFileCalls();
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().front().rfind("Syncing the bundled data file failed; the separate "
                                            "tree files are kept: I/O error", 0),
            0u)
      << qm::AlertsShown().front();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 3);
  CloseFiles_FileIO(false);
}

TEST_F(FileIOSetTest, CompactionStartsAtTenMegabytesOfGapAndKeepsTheSamples) {
  // 3 series of 2 sweeps x 2 traces x 700,000 int16 samples: 5.6 MB per series.
  Limit(2000000);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  for (int s = 0; s < 3; ++s)
    for (int w = 0; w < 2; ++w) AcquireSweep(w == 0, 700000, s * 2 + w);
  void* group = Get_Tree(Set().DataRoot, 1);
  ASSERT_EQ(Entries_Tree(group), 3);
  // One series deleted: a 5.6 MB gap stays below the threshold.
  EXPECT_TRUE(Remove_FileIO(Get_Tree(group, 1), true, false));
  ASSERT_EQ(Entries_Tree(Set().DataRoot), 1);
  ASSERT_EQ(Entries_Tree(group), 2);
  EXPECT_TRUE(NoCompactionNeeded_DataFile());
  bool native, uniform, interleaved;
  int64_t high = 0, packed = 0;
  EXPECT_FALSE(IsSequential_42(native, uniform, interleaved, high, packed));
  EXPECT_EQ(high - packed, 5600000);
  // Two deleted: 11.2 MB of gap, packed / highest = 1/3.
  EXPECT_TRUE(Remove_FileIO(Get_Tree(group, 1), true, false));
  EXPECT_FALSE(NoCompactionNeeded_DataFile());
  std::vector<float> before = AllSamples();
  ASSERT_EQ(before.size(), size_t(2 * 2 * 700000));
  CloseFiles_FileIO(true);
  std::string b = ReadFileBytes(base + ".dat");
  EXPECT_EQ(b.substr(0, 4), "DAT2");
  EXPECT_EQ(Int32At(b, 68), 5600000);  // the raw samples now lie packed behind the header
  EXPECT_FALSE(Exists(base + ".old"));
  EXPECT_FALSE(Exists(base + ".da0"));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(AllSamples(), before);
}

// A close whose compaction finds too little disk space to rebuild the file has closed and stored
// the set all the same, with its gaps: it tells what it skipped as work done without it (a
// partner's "Set @ File Close" answers Done with it), never as a failure of the close.
TEST_F(FileIOSetTest, ACloseWithoutRoomToCompactStoresTheSetAndTellsTheSkippedCompaction) {
  Limit(2000000);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  for (int s = 0; s < 3; ++s)
    for (int w = 0; w < 2; ++w) AcquireSweep(w == 0, 700000, s * 2 + w);
  void* group = Get_Tree(Set().DataRoot, 1);
  EXPECT_TRUE(Remove_FileIO(Get_Tree(group, 1), true, false));
  EXPECT_TRUE(Remove_FileIO(Get_Tree(group, 1), true, false));
  ASSERT_FALSE(NoCompactionNeeded_DataFile());
  const std::vector<float> before = AllSamples();
  const size_t alerts = qm::AlertRecord().size();
  qm::platform::FailFileCall(qm::platform::FileCall::FreeSpace, 1, EIO, true);
  CloseFiles_FileIO(true);
  qm::platform::ResetFileCalls();
  std::vector<qm::AlertEntry> said(qm::AlertRecord().begin() + std::ptrdiff_t(alerts),
                                   qm::AlertRecord().end());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].kind, qm::AlertKind::LeftOut);
  EXPECT_EQ(said[0].text, "The data file was stored without compacting it: there is not enough "
                          "disk space to rebuild it.");
  // Bundled with its gap, every sample where the trees list it.
  const std::string b = ReadFileBytes(base + ".dat");
  EXPECT_EQ(b.substr(0, 4), "DAT2");
  EXPECT_GT(Int32At(b, 68), 5600000);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(AllSamples(), before);
}

// Samples of the sweeps recorded by StopRebuild, seed by seed.
std::vector<float> SamplesOf(std::initializer_list<int> seeds) {
  std::vector<float> out;
  for (int seed : seeds)
    for (int k = 0; k < 2; ++k)
      for (int32_t i = 0; i < 300; ++i) out.push_back(float((seed * 7 + k * 13 + i) % 2000 - 1000));
  return out;
}

int stopAtStep = 0;
enum RebuildOp { kCompact, kConvert };

class RebuildStopTest : public FileIOSetTest {
 protected:
  // A program that records sweeps 1 to 5 (the second then deleted for kCompact), rebuilds the
  // data file or converts its byte order and ends at the step `stop` of the switch to the
  // copy, or right after the rebuild (before the caller stores the trees again), storing
  // nothing more.
  void StopRebuild(RebuildOp op, int stop);
};

void RebuildStopTest::StopRebuild(RebuildOp op, int stop) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
    for (int i = 1; i <= 5; ++i) AcquireSweep(i == 1, 300, i);
    void* series = Get_Tree(Get_Tree(State_StimBase.CurrTree->DataRoot, 1), 1);
    if (op == kCompact && !Remove_FileIO(Get_Tree(series, 2), false, true)) _exit(4);
    stopAtStep = stop;
    qm::CopySwitchHook = [](int step) {
      if (step == stopAtStep) _exit(0);
    };
    const bool done = op == kCompact ? Rebuild_47() : ConvertTraces_49(IsLittleEndian(), false);
    _exit(done && !HasFailure() ? 0 : 5);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

// Stopped at any step of its switch, a rebuild into a packed copy (after deletions) or a
// byte-order conversion leaves a set that opens with every sweep showing exactly its own
// samples, and that takes new sweeps.
TEST_F(RebuildStopTest, ARebuildStoppedAtAnyStepOpensWithEachSweepsOwnSamples) {
  for (RebuildOp op : {kCompact, kConvert})
    for (int stop = 1; stop <= 5; ++stop) {
      SCOPED_TRACE(testing::Message() << (op == kCompact ? "compact" : "convert") << " step " << stop);
      base = dir.file("cell" + std::to_string(int(op)) + "-" + std::to_string(stop));
      SetDataFile(base + ".dat");
      StopRebuild(op, stop);
      const std::vector<float> kept = op == kCompact ? SamplesOf({1, 3, 4, 5}) : SamplesOf({1, 2, 3, 4, 5});
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
      EXPECT_EQ(AllSamples(), kept);
      for (const char* ext : {".da0", ".pu1", ".old"}) EXPECT_FALSE(Exists(base + ext)) << ext;
      AcquireSweep(false, 300, 6);
      CloseFiles_FileIO(true);
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
      std::vector<float> after = kept, sixth = SamplesOf({6});
      after.insert(after.end(), sixth.begin(), sixth.end());
      EXPECT_EQ(AllSamples(), after);
      CloseFiles_FileIO(false);
    }
}

// A file that takes the data file's name while the set is rebuilt into its copy (an editor's
// save by rename, a partner's file) is kept whole under a name of its own, told; the copy takes
// the name, and the set opens with each sweep's own samples.
TEST_F(RebuildStopTest, AFileThatTakesTheDataFilesNameDuringARebuildStaysWhole) {
  base = dir.file("taken");
  SetDataFile(base + ".dat");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  for (int i = 1; i <= 5; ++i) AcquireSweep(i == 1, 300, i);
  void* series = Get_Tree(Get_Tree(State_StimBase.CurrTree->DataRoot, 1), 1);
  ASSERT_TRUE(Remove_FileIO(Get_Tree(series, 2), false, true));
  static std::string users, at;
  users = std::string(400, 'u');
  at = base;
  qm::test::WriteFileBytes(base + "-saved.dat", users);
  qm::CopySwitchHook = [](int step) {
    std::error_code error;
    if (step == 2) std::filesystem::rename(at + "-saved.dat", at + ".dat", error);
  };
  const bool rebuilt = Rebuild_47();
  qm::CopySwitchHook = nullptr;
  EXPECT_TRUE(rebuilt);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(base + "-kept-1.dat"), users);
  EXPECT_TRUE(AnyLineHas("is not the data set's own: it is kept as \"taken-kept-1.dat\""))
      << qm::console_record::Text();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(AllSamples(), SamplesOf({1, 3, 4, 5}));
  CloseFiles_FileIO(false);
}

// The files a rebuild stopped half-way leaves are opened while a look at them fails, once or
// from then on, at each look of the opening in turn: the opening finishes the switch, or
// leaves it for later and says so, and the set then opens with every sweep's own samples.
TEST_F(RebuildStopTest, AStoppedRebuildOpenedWhileALookFailsKeepsEachSweepsOwnSamples) {
  const std::vector<float> kept = SamplesOf({1, 3, 4, 5});
  for (int stop = 2; stop <= 4; ++stop) {
    const std::string stopped = dir.file("stopped" + std::to_string(stop));
    std::filesystem::create_directory(stopped);
    base = stopped + "/cell";
    SetDataFile(base + ".dat");
    StopRebuild(kCompact, stop);
    int64_t looks = 0;
    for (int64_t nth = 0; nth <= looks; ++nth)
      for (const bool persisting : {false, true}) {
        if (nth == 0 && persisting) continue;
        SCOPED_TRACE(testing::Message() << "step " << stop << ", stat call " << nth
                                        << (persisting ? " and later" : "") << " fails");
        const std::string folder = dir.file("open");
        std::filesystem::remove_all(folder);
        std::filesystem::copy(stopped, folder);
        base = folder + "/cell";
        SetDataFile(base + ".dat");
        pf::ResetFileCalls();
        if (nth > 0) pf::FailFileCall(pf::FileCall::Stat, nth, EIO, persisting);
        (void)OpenFiles_FileIO(true, false, 4, true);
        if (nth == 0) looks = pf::FileCallCount(pf::FileCall::Stat);
        pf::ResetFileCalls();
        CloseFiles_FileIO(false);
        ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
        EXPECT_EQ(AllSamples(), kept);
        CloseFiles_FileIO(false);
        if (HasFailure()) return;
      }
  }
}

// A new set under the name of one whose rebuild was stopped half-way (its files that a user
// knows deleted by hand) is never overwritten by that rebuild at its next opening.
TEST_F(RebuildStopTest, ANewSetDropsTheUnfinishedRebuildOfAnEarlierSetOfItsName) {
  StopRebuild(kCompact, 2);
  ASSERT_TRUE(Exists(base + ".pu1"));
  for (const char* ext : {".dat", ".pul", ".pgf", ".amp", ".mrk"}) std::remove((base + ext).c_str());
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 300, 7);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(AllSamples(), SamplesOf({7}));
}

TEST_F(FileIOSetTest, LentSampleArraysForgetTracesThatAreRemovedOrClosed) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  AcquireSweep(false, 100, 2);
  void* series = Get_Tree(Get_Tree(Set().DataRoot, 1), 1);
  auto* kept = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, 1), 1));
  auto* removed = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, 2), 1));
  float* buffer = nullptr;
  int32_t bytes = 0;
  bool same = false;
  ASSERT_TRUE(Get_TempBuffer(kept, 2, buffer, bytes, same));
  ASSERT_TRUE(Get_TempBuffer(removed, 1, buffer, bytes, same));
  // A record made later at the removed one's address must not find its samples.
  EXPECT_TRUE(Remove_FileIO(Get_Tree(series, 2), true, false));
  for (TraceRecord* t : TempTrace_TempBuffer) EXPECT_EQ(t, nullptr);
  ASSERT_TRUE(Get_TempBuffer(kept, 2, buffer, bytes, same));
  EXPECT_FALSE(same);
  CloseFiles_FileIO(true);
  for (TraceRecord* t : TempTrace_TempBuffer) EXPECT_EQ(t, nullptr);
}

// The gap threshold is 10,485,760 bytes: a gap of exactly that size asks for compaction, one
// sample pair less does not (the rest of the file is small, so the ratio never stops it).
TEST_F(FileIOSetTest, CompactionThresholdIsTenMebibytesOfGap) {
  struct Case {
    int32_t points;  // per trace of the deleted sweep (2 traces of int16)
    bool compact;
  };
  for (const Case& c : {Case{2621440, true}, Case{2621439, false}}) {
    Limit(2700000);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, c.points, 1);
    AcquireSweep(true, 100, 2);
    void* group = Get_Tree(Set().DataRoot, 1);
    EXPECT_TRUE(Remove_FileIO(Get_Tree(group, 1), true, false));
    EXPECT_EQ(NoCompactionNeeded_DataFile(), !c.compact) << c.points;
    CloseFiles_FileIO(true);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
    EXPECT_EQ(SweepCount(), 1);
    std::vector<float> samples = AllSamples();
    ASSERT_EQ(samples.size(), size_t(200));
    for (int k = 0; k < 2; ++k)
      for (int32_t p = 0; p < 100; ++p)
        EXPECT_EQ(samples[size_t(k * 100 + p)], float((2 * 7 + k * 13 + p) % 2000 - 1000));
    CloseFiles_FileIO(false);
    qm::test::RemoveSetFiles(base);
  }
}

TEST_F(FileIOSetTest, NoCompactionWhenTheGapIsLargeButTheFileMostlyFull) {
  Limit(2700000);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  // 11 series of 10.8 MB; one deleted leaves a 10.8 MB gap (above the threshold) in a file
  // that is still 0.909 full: no compaction. A second one brings the ratio to 0.818.
  for (int s = 0; s < 11; ++s) AcquireSweep(true, 2700000, s);
  void* group = Get_Tree(Set().DataRoot, 1);
  EXPECT_TRUE(Remove_FileIO(Get_Tree(group, 1), true, false));
  bool native, uniform, interleaved;
  int64_t high = 0, packed = 0;
  EXPECT_FALSE(IsSequential_42(native, uniform, interleaved, high, packed));
  EXPECT_EQ(high - packed, 10800000);
  EXPECT_TRUE(NoCompactionNeeded_DataFile());
  EXPECT_TRUE(Remove_FileIO(Get_Tree(group, 1), true, false));
  EXPECT_FALSE(NoCompactionNeeded_DataFile());
}

TEST_F(FileIOSetTest, DamagedFilesAreRefusedWithAMessageNeverACrash) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 300, 1);
  AcquireSweep(false, 300, 2);
  CloseFiles_FileIO(true);
  const std::string good = ReadFileBytes(base + ".dat");
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string wrongItem = good;
  int32_t huge = 0x7FFFFFF0;
  std::memcpy(&wrongItem[80], &huge, 4);  // item 1 start far beyond the end
  std::string shortRaw = good.substr(0, 256 + 600);  // the trees are gone, samples cut
  std::string hugeCount = good;
  int32_t items = 1000;
  std::memcpy(&hugeCount[48], &items, 4);
  std::vector<Case> cases = {{"empty", ""},
                             {"header cut", good.substr(0, 100)},
                             {"tree item beyond end", wrongItem},
                             {"cut after samples", shortRaw}};
  auto write = [&](const std::string& bytes) {
    FILE* f = std::fopen((base + ".dat").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    qm::ConsoleAlertLines().clear();
    qm::AlertsShown().clear();
  };
  for (const Case& c : cases) {
    write(c.bytes);
    EXPECT_FALSE(OpenFiles_FileIO(true, false, 5, true)) << c.name;
    EXPECT_FALSE(Set().DataFile.IsOpen) << c.name;
    EXPECT_FALSE(qm::ConsoleAlertLines().empty() && qm::AlertsShown().empty()) << c.name;
    // The program goes on as after the close before: no set open, and the closed set's whole
    // trees. Each file is refused by the look at it (its data tree read there too), before
    // anything of the program changed.
    EXPECT_TRUE(Set().DataTree && Set().StimTree && Set().StimRoot && Set().MarkerTree) << c.name;
    EXPECT_EQ(SweepCount(), 2) << c.name;
    EXPECT_EQ(Entries_Tree(Set().DataRoot), 1) << c.name;
  }
  // Cut inside the trees behind the data tree: read-only with every sweep, with the message;
  // refused for modification.
  const std::string cut = good.substr(0, good.size() - 40);
  write(cut);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 2);
  EXPECT_EQ(AllSamples().size(), size_t(2 * 2 * 300));
  EXPECT_TRUE(AnyLineHas("is damaged")) << qm::console_record::Text();
  CloseFiles_FileIO(true);
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_EQ(ReadFileBytes(base + ".dat"), cut);
  // More items than this version knows: read-only as far as the known items go, with the
  // message; refused for modification.
  write(hugeCount);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 2);
  EXPECT_EQ(AllSamples().size(), size_t(2 * 2 * 300));
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_NE(qm::ConsoleAlertLines().front().find("more sub-files"), std::string::npos);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(base + ".dat"), hugeCount);
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_EQ(ReadFileBytes(base + ".dat"), hugeCount);
}

TEST_F(FileIOSetTest, AByteOrderConversionReplacesTheFileOnlyWhenComplete) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 1000, 1);
  AcquireSweep(false, 1000, 2);
  std::vector<float> before = AllSamples();
  const bool big = IsLittleEndian();  // the other order
  ASSERT_TRUE(ConvertTraces_49(big, false));
  for (void* r = Get_Tree(SearchFirst_Tree(Set().DataRoot, 3), 1); r; r = NextSister_Tree(r))
    EXPECT_EQ((static_cast<TraceRecord*>(r)->DataKind & 1) != 0, !big);
  EXPECT_EQ(AllSamples(), before);
  EXPECT_FALSE(Exists(base + ".old"));
  // A trace whose samples lie beyond the file's end cannot be converted: the file stays as it
  // was and the records keep their places.
  void* sweep = SearchFirst_Tree(Set().DataRoot, 3);
  auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 2));
  const int32_t saved = t->Data;
  t->Data = 100000000;
  std::string kept = ReadFileBytes(base + ".dat");
  EXPECT_FALSE(ByteSwapTraces_45(!big));
  EXPECT_EQ(ReadFileBytes(base + ".dat"), kept);
  EXPECT_EQ(t->Data, 100000000);
  t->Data = saved;
}

TEST_F(FileIOSetTest, CompressingATraceAveragesGroupsOfPoints) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 1000, 0);
  auto* t = static_cast<TraceRecord*>(Get_Tree(SearchFirst_Tree(Set().DataRoot, 3), 1));
  ASSERT_TRUE(CompressTrace_DataFile(t, 3));
  EXPECT_EQ(t->DataPoints, 333);
  EXPECT_DOUBLE_EQ(t->XInterval, 3e-4);
  t->DataFormat = 9;
  EXPECT_FALSE(CompressTrace_DataFile(t, 2));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Compress - unknown data-format.");
}

// Trace counts live only in memory: loading gives every trace its own again, from the trace
// assignment, without any complaint.
TEST_F(FileIOSetTest, ReopeningGivesEachTraceItsOwnTraceCountQuietly) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  AcquireSweep(false, 100, 2);
  AcquireSweep(true, 100, 3);
  CloseFiles_FileIO(true);
  for (FileSelectMode mode : {FileSelectMode(4), FileSelectMode(5)}) {
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, mode, true));
    EXPECT_EQ(TraceCounts(), (std::vector<std::vector<int32_t>>(3, {1, 2}))) << int(mode);
    EXPECT_FALSE(AnyLineHas("TraceCount of trace")) << qm::console_record::Text();
    EXPECT_FALSE(AnyLineHas("Conflicting Trace Assignments")) << int(mode);
    CloseFiles_FileIO(true);
  }
}

// The root's slot p holds the assignment of trace count p + 1. A slot is reported when the
// file and the program differ in both kind and index; differing in one of them is not a
// conflict.
TEST_F(FileIOSetTest, TraceAssignmentConflictsAreReportedByTraceCount) {
  auto assign = [](int slot, int kind, int index) {
    Settings_Setup.TcKind[slot] = int8_t(kind);
    Settings_Setup.TcEnumerator[slot] = int16_t(index);
  };
  assign(2, 2, 3);  // AD input 3
  assign(3, 1, 5);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  auto* sweep = SearchFirst_Tree(Set().DataRoot, 3);
  // The second trace shows the first amplifier's current, a third one an AD input.
  auto* second = static_cast<TraceRecord*>(Get_Tree(sweep, 2));
  second->Kind = 1;
  second->Enumerator = 0;
  auto* third = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  third->Kind = 2;
  third->Enumerator = 5;
  CloseFiles_FileIO(true);

  assign(2, 1, 0);  // the program now shows the amplifier's current in slot 2
  assign(3, 2, 5);  // and only a different kind in slot 3
  qm::console_record::Clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(TraceCounts(), (std::vector<std::vector<int32_t>>{{3, 2}}));
  const std::string text = qm::console_record::Text();
  EXPECT_NE(text.find("Conflicting Trace Assignments:"), std::string::npos) << text;
  EXPECT_NE(text.find("trace  2: "), std::string::npos) << text;
  EXPECT_EQ(text.find("trace  3: "), std::string::npos) << text;
  EXPECT_EQ(text.find("trace  1: "), std::string::npos) << text;
}

// The root has 31 assignment slots; trace count 32 has none, so whatever lies in the file where
// a 32nd slot would be is never read, and a trace showing in slot 32 is no conflict.
TEST_F(FileIOSetTest, TheRepairReadsOnlyTheRootsThirtyOneSlots) {
  Settings_Setup.UseBundle = false;
  Settings_Setup.ShownTraces = 32;
  for (int i = 1; i <= 31; ++i) {
    Settings_Setup.TcKind[i] = 2;
    Settings_Setup.TcEnumerator[i] = int16_t(100 + i);
  }
  Settings_Setup.TcKind[32] = 0;
  Settings_Setup.TcEnumerator[32] = 0;  // the first trace of each sweep shows in slot 32
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  AcquireSweep(false, 100, 2);
  const int32_t rootAt = qm::NodeHeader(Set().DataRoot)->FilePosition;
  CloseFiles_FileIO(true);

  std::string pul = ReadFileBytes(base + ".pul");
  ASSERT_GT(pul.size(), size_t(rootAt + 640));
  ASSERT_EQ(Int32At(pul, size_t(rootAt)), 1000);  // the root's version
  pul[size_t(rootAt) + 606] = 0x77;  // where a 32nd index and kind would follow the 31
  pul[size_t(rootAt) + 607] = 0x77;
  pul[size_t(rootAt) + 639] = 0x7F;
  FILE* f = std::fopen((base + ".pul").c_str(), "wb");
  std::fwrite(pul.data(), 1, pul.size(), f);
  std::fclose(f);

  qm::console_record::Clear();
  qm::AlertsShown().clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_EQ(SweepCount(), 2);
  EXPECT_EQ(TraceCounts(), (std::vector<std::vector<int32_t>>(2, {32, 1})));
  EXPECT_EQ(qm::console_record::Text().find("Conflicting"), std::string::npos)
      << qm::console_record::Text();
  EXPECT_EQ(AllSamples().size(), size_t(2 * 2 * 100));
}

// A separate set keeps its analysis plots in their own tree file; loading reads it, so the
// plots are still there after the set is bundled.
TEST_F(FileIOSetTest, AnalysisPlotsOfASeparateSetSurviveBundling) {
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  void* plot = Create_Tree(Set().OnlinePlotTree, Set().OnlinePlotRoot);
  ASSERT_NE(plot, nullptr);
  const int32_t mark = 0x5A5A1234;
  std::memcpy(static_cast<uint8_t*>(plot) + 8, &mark, 4);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(Exists(base + ".onl"));

  auto plotMark = [&]() {
    void* p = Get_Tree(Set().OnlinePlotRoot, 1);
    int32_t v = 0;
    if (p) std::memcpy(&v, static_cast<uint8_t*>(p) + 8, 4);
    return v;
  };
  Settings_Setup.UseBundle = true;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  ASSERT_EQ(Entries_Tree(Set().OnlinePlotRoot), 1);
  EXPECT_EQ(plotMark(), mark);
  CloseFiles_FileIO(true);  // bundles
  std::string b = ReadFileBytes(base + ".dat");
  ASSERT_EQ(b.substr(0, 4), "DAT2");
  EXPECT_GT(Int32At(b, 64 + 9 * 16 + 4), 0);  // the analysis-plot item has a length
  EXPECT_FALSE(Exists(base + ".onl"));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  ASSERT_EQ(Entries_Tree(Set().OnlinePlotRoot), 1);
  EXPECT_EQ(plotMark(), mark);
}

}  // namespace

// The controller names no window: it tells its listeners, in the order they registered.
std::vector<std::string> heard;
void HearFirst(const qm::DataFileNote& n) {
  static const char* const kNames[] = {"TreesReset", "Opened",  "OpenEnded", "MemoryChanged",
                                       "Updated",    "Bundling", "Removing",  "Closed",
                                       "Cleared",    "CloseEnded"};
  std::string line = kNames[int(n.news)];
  if (n.news == qm::DataFileNews::Opened)
    line += std::string(n.isNew ? " new" : " old") + (n.writable ? " writable" : "");
  if (n.news == qm::DataFileNews::TreesReset) line += n.root ? " root" : " nil";
  heard.push_back(line);
}
void HearSecond(const qm::DataFileNote& n) {
  if (n.news == qm::DataFileNews::CloseEnded) heard.push_back("second heard CloseEnded");
}

TEST_F(FileIOSetTest, OpeningStoringAndClosingAreAnnouncedToTheListeners) {
  qm::RemoveDataFileListeners();
  heard.clear();
  qm::AddDataFileListener(HearFirst);
  qm::AddDataFileListener(HearSecond);
  qm::AddDataFileListener(HearFirst);  // once only
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  AcquireSweep(true, 100, 2);
  EXPECT_TRUE(Remove_FileIO(Get_Tree(Get_Tree(Set().DataRoot, 1), 2), true, false));
  DoClose_FileIO();
  qm::RemoveDataFileListeners();
  // Opening first closes whatever was open; the close stores the trees, then bundles the set.
  const std::vector<std::string> expected = {
      "Closed",    "Cleared",       "TreesReset root", "TreesReset root", "Opened new writable",
      "OpenEnded", "MemoryChanged", "Updated",         "Updated",         "Removing",
      "Updated",   "Bundling",      "Closed",          "Cleared",         "CloseEnded",
      "second heard CloseEnded",    "MemoryChanged"};
  EXPECT_EQ(heard, expected);
}


// Removing stored sweeps from the end of the file and recording again: every new sweep is
// stored, and a set killed right after opens with what the program showed, samples intact,
// whichever flush setting is on.
TEST_F(FileIOSetTest, RecordingAfterRemovingTheLastItemsStoresEverySweepAndSurvivesAKill) {
  enum Edit { kMiddleSeries, kLastSeries, kLastSweep, kTwoLastSeries };
  for (Edit edit : {kMiddleSeries, kLastSeries, kLastSweep, kTwoLastSeries})
    for (int flush : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "edit " << int(edit) << " flush " << flush);
      qm::test::TempDir folder;
      base = folder.file("e");
      SetDataFile(base + ".dat");
      Settings_Setup.FileFlush = int8_t(flush);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
        for (int s = 0; s < 3; ++s)
          for (int w = 0; w < 3; ++w) AcquireSweep(w == 0, 300, s * 10 + w);
        void* group = Get_Tree(Set().DataRoot, 1);
        switch (edit) {
          case kMiddleSeries: Remove_FileIO(Get_Tree(group, 2), true, true); break;
          case kLastSeries: Remove_FileIO(Get_Tree(group, 3), true, true); break;
          case kLastSweep: Remove_FileIO(Get_Tree(Get_Tree(group, 3), 3), true, true); break;
          case kTwoLastSeries:
            Remove_FileIO(Get_Tree(group, 3), true, true);
            Remove_FileIO(Get_Tree(group, 2), true, true);
            break;
        }
        const size_t failures = qm::ConsoleAlertLines().size();
        AcquireSweep(edit != kLastSweep, 300, 99);
        AcquireSweep(false, 300, 98);
        DoUpdate_FileIO();
        const std::vector<float> shown = AllSamples();
        const int32_t counts[2] = {SweepCount(),
                                   int32_t(qm::ConsoleAlertLines().size() - failures)};
        (void)!write(fds[1], counts, sizeof counts);
        for (size_t at = 0; at < shown.size() * 4;) {
          const ssize_t n = write(fds[1], reinterpret_cast<const char*>(shown.data()) + at,
                                  shown.size() * 4 - at);
          if (n <= 0) break;
          at += size_t(n);
        }
        close(fds[1]);
        kill(getpid(), SIGKILL);
        _exit(4);
      }
      close(fds[1]);
      int32_t counts[2] = {-1, -1};
      ASSERT_EQ(read(fds[0], counts, sizeof counts), ssize_t(sizeof counts));
      std::vector<float> shown;
      float chunk[1024];
      for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        shown.insert(shown.end(), chunk, chunk + n / 4);
      close(fds[0]);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(counts[1], 0) << "recording after the removal complained";
      const int32_t kept = edit == kTwoLastSeries ? 3 : edit == kLastSweep ? 8 : 6;
      EXPECT_EQ(counts[0], kept + 2);

      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
      EXPECT_EQ(SweepCount(), counts[0]);
      EXPECT_EQ(AllSamples(), shown);
      CloseFiles_FileIO(true);
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
      EXPECT_EQ(SweepCount(), counts[0]);
      EXPECT_EQ(AllSamples(), shown);
      CloseFiles_FileIO(false);
    }
}


// A crash can leave bytes behind the listed samples: a sweep whose samples reached the disk but
// whose tree record did not, or samples removed just before. Such a set still takes new sweeps.
TEST_F(FileIOSetTest, ASetWithBytesBehindItsListedSamplesTakesNewSweeps) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 300, 1);
  AcquireSweep(false, 300, 2);
  const std::vector<float> kept = AllSamples();
  CloseFiles_FileIO(false);  // as a kill leaves it: nothing stored or cut at closing
  {
    std::FILE* f = std::fopen((base + ".dat").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::vector<char> unlisted(1200, 7);
    std::fwrite(unlisted.data(), 1, unlisted.size(), f);
    std::fclose(f);
  }
  qm::ConsoleAlertLines().clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  AcquireSweep(false, 300, 3);
  EXPECT_FALSE(AnyLineHas("Illegal write position"));
  EXPECT_EQ(SweepCount(), 3);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  ASSERT_EQ(SweepCount(), 3);
  std::vector<float> samples = AllSamples();
  ASSERT_EQ(samples.size(), 3u * 2 * 300);
  EXPECT_EQ(std::vector<float>(samples.begin(), samples.begin() + 1200), kept);
  for (int32_t p = 0; p < 300; ++p) EXPECT_EQ(samples[1200 + size_t(p)], float((21 + p) % 2000 - 1000));
}

namespace {

// A file named ".dat" whose first bytes are no data file signature, with no trees of an older
// layout beside it, is refused with a message naming it, whether asked for modification or
// read-only; the set open before stays open and the file is left as it was.
TEST_F(FileIOSetTest, AFileThatIsNoDataFileIsRefusedAndTheOpenSetStays) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  const std::vector<float> samples = AllSamples();
  const std::string notes = dir.file("notes.dat");
  const std::string text = "Cell 3: seal at 2 GOhm, broke in at 14:02.\nNo drugs.\n";
  qm::test::WriteFileBytes(notes, text);
  for (FileSelectMode mode : {FileSelectMode(4), FileSelectMode(5)}) {
    SCOPED_TRACE(int(mode));
    qm::AlertsShown().clear();
    qm::ConsoleAlertLines().clear();
    SetDataFile(notes);
    EXPECT_FALSE(OpenFiles_FileIO(true, false, mode, true));
    const std::string said = "File \"notes.dat\" is not a correct data file!";
    bool shown = false;
    for (const std::string& l : qm::AlertsShown()) shown = shown || l == said;
    for (const std::string& l : qm::ConsoleAlertLines()) shown = shown || l.find(said) != std::string::npos;
    EXPECT_TRUE(shown) << qm::console_record::Text();
    ASSERT_TRUE(Set().DataFile.IsOpen);
    EXPECT_EQ(std::string(Set().DataFilePath), base + ".dat");
    EXPECT_EQ(AllSamples(), samples);
    EXPECT_EQ(ReadFileBytes(notes), text);
    EXPECT_FALSE(Exists(dir.file("notes.pul")));
  }
  // A sequence pool file of its name beside it makes no set of it; nor does a look at the
  // file that fails (the file opened afterwards decides): nothing is written beside it.
  qm::test::WriteFileBytes(dir.file("notes.pgf"), "a sequence pool of that name\n");
  for (const bool lookFails : {false, true}) {
    for (FileSelectMode mode : {FileSelectMode(4), FileSelectMode(5)}) {
      // (A set only read takes no look at the file before it opens it: its first call is the
      // opening itself.)
      if (lookFails && mode == 5) continue;
      SCOPED_TRACE(std::to_string(int(mode)) + (lookFails ? ", the first look fails" : ""));
      qm::ConsoleAlertLines().clear();
      SetDataFile(notes);
      if (lookFails) qm::platform::FailFileCall(qm::platform::FileCall::Open, 1, EMFILE);
      EXPECT_FALSE(OpenFiles_FileIO(true, false, mode, true));
      qm::platform::ResetFileCalls();
      EXPECT_FALSE(Set().DataFile.IsOpen && std::string(Set().DataFilePath) == notes);
      EXPECT_EQ(ReadFileBytes(notes), text);
      for (const char* extension : {".bak", ".pul", ".amp"})
        EXPECT_FALSE(Exists(dir.file(std::string("notes") + extension))) << extension;
      bool told = false;
      for (const std::string& l : qm::ConsoleAlertLines())
        told = told || l.find("is not a correct data file!") != std::string::npos;
      EXPECT_TRUE(told) << qm::console_record::Text();
    }
  }
}

}  // namespace

namespace {

// A program killed while it replaced a tree file leaves ".qmsave-<process>-<n>" beside the set.
// Opening the set for modification removes those of processes that no longer run; a read-only
// opening removes nothing, and files of this program, of running processes and of other names
// stay.
TEST_F(FileIOSetTest, OpeningForModificationRemovesTemporaryFilesOfKilledPrograms) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const std::string own = std::to_string(::getpid());
  const std::vector<std::string> kept = {".qmsave-" + own + "-0", ".qmsave-1-4",
                                         ".qmsave-" + dead + "-2.pul", "x.qmsave-" + dead + "-1",
                                         ".qmsave-" + dead, ".qmsave--3"};
  const std::vector<std::string> gone = {".qmsave-" + dead + "-3", ".qmsave-" + dead + "-17"};
  for (const std::string& n : kept) qm::test::WriteFileBytes(dir.file(n), "new tree");
  for (const std::string& n : gone) qm::test::WriteFileBytes(dir.file(n), "new tree");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, FileSelectMode(5), true));
  for (const std::string& n : gone) EXPECT_TRUE(Exists(dir.file(n))) << n;
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, FileSelectMode(4), true));
  for (const std::string& n : gone) EXPECT_FALSE(Exists(dir.file(n))) << n;
  for (const std::string& n : kept) EXPECT_TRUE(Exists(dir.file(n))) << n;
}

}  // namespace
