#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "DataSetRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "FileMerge.h"
#include "IOBytes.h"
#include "MarkerBase.h"
#include "MethodHooks.h"
#include "MethodProcs.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "TermWindow.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class FileMergeTest : public qm::test::DataSetRig {
 protected:
  void TearDown() override {
    qm::platform::ResetFileCalls();
    DataSetRig::TearDown();
  }
  void AddStims(int n) {
    for (int i = 0; i < n; ++i) ASSERT_NE(Create_Tree(Set().StimTree, Set().StimRoot), nullptr);
  }
  void AddMarker(double time) {
    auto* m = static_cast<MarkerRecord*>(Create_Tree(Set().MarkerTree, Set().MarkerRoot));
    ASSERT_NE(m, nullptr);
    m->Time = time;
  }
  // A closed set `name` with `stims` stimulation records and one series of sweeps (seeds from
  // `seed`), each sweep using stimulation 2.
  void MakeSet(const std::string& name, int stims, int sweeps, int32_t seed, bool bundle = true) {
    Use(name);
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AddStims(stims);
    for (int i = 0; i < sweeps; ++i) AcquireSweep(i == 0, 300, seed + i)->StimCount = 2;
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = true;
  }
  std::vector<float> SamplesOf(int sweeps, int32_t seed) {
    std::vector<float> out;
    for (int i = 0; i < sweeps; ++i)
      for (int k = 0; k < 2; ++k)
        for (int32_t p = 0; p < 300; ++p) out.push_back(Sample(seed + i, k, p));
    return out;
  }
  std::map<std::string, std::string> Files(const std::string& b) {
    std::map<std::string, std::string> out;
    for (const char* e : {".dat", ".pul", ".pgf", ".amp", ".sol", ".mrk", ".mth", ".onl", ".old"})
      if (Exists(b + e)) out[e] = ReadFileBytes(b + e);
    return out;
  }
  // The names of the set's files: a merge that fails after compacting the open file leaves it
  // compacted, with the same sweeps and samples but not the same bytes.
  static std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.first);
    return out;
  }
  // The open set "cell" with 5 stimulations and 3 sweeps, stored.
  void OpenCell(const std::string& name = "cell") {
    Use(name);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AddStims(5);
    for (int i = 0; i < 3; ++i) AcquireSweep(i == 0, 300, 1 + i);
    DoUpdate_FileIO();
  }
};

TEST_F(FileMergeTest, MergedSweepsPointToTheirStimuliAndKeepTheirSamples) {
  MakeSet("other", 3, 2, 101);
  OpenCell();
  std::vector<float> expected = AllSamples();
  const int32_t end = Set().WritePosition;
  ASSERT_TRUE(Merge_FileMerge(dir.file("other.pul").c_str()));
  EXPECT_EQ(Entries_Tree(Set().StimRoot), 8);
  std::vector<SweepRecord*> sweeps = Sweeps();
  ASSERT_EQ(sweeps.size(), 5u);
  EXPECT_EQ(sweeps[3]->StimCount, 7);
  EXPECT_EQ(sweeps[4]->StimCount, 7);
  EXPECT_GE(static_cast<TraceRecord*>(Get_Tree(sweeps[3], 1))->Data, end);
  std::vector<float> merged = SamplesOf(2, 101);
  expected.insert(expected.end(), merged.begin(), merged.end());
  EXPECT_EQ(AllSamples(), expected);
  EXPECT_TRUE(AnyLineHas("File merged: \"" + dir.file("other.dat") + "\". "));
  EXPECT_FALSE(Exists(base + ".old"));
  EXPECT_TRUE(Exists(dir.file("other.dat")));  // without alerts nobody agreed to delete it
  // Further sweeps go behind the merged samples, and everything survives closing.
  AcquireSweep(false, 300, 7);
  merged = SamplesOf(1, 7);
  expected.insert(expected.end(), merged.begin(), merged.end());
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(AllSamples(), expected);
}

// A set another program still records into (it holds the data file's writer's lock) is merged
// as it stands: the sweeps stored so far, told as work done without the sweeps still to come, so
// that a partner's reply says so. A set no program holds merges without that word.
TEST_F(FileMergeTest, ASetAnotherProgramRecordsIntoIsMergedAsStoredAndSaysSo) {
  MakeSet("other", 3, 2, 101, false);
  OpenCell();
  const std::vector<float> before = AllSamples();
  FileHandle held;
  const std::string other = dir.file("other.dat");
  ASSERT_TRUE(Open_IOBytes(std::string_view(other), nullptr, ReadMode_IOBase, held));
  ASSERT_EQ(qm::platform::LockFile(held.FileRef), 0);
  const size_t alerts = qm::AlertRecord().size();
  ASSERT_TRUE(Merge_FileMerge(other.c_str())) << qm::console_record::Text();
  Close_IOBytes(held);
  // What the merge said besides marking its work done.
  std::vector<qm::AlertEntry> said;
  for (size_t i = alerts; i < qm::AlertRecord().size(); ++i)
    if (qm::AlertRecord()[i].kind != qm::AlertKind::WorkDone) said.push_back(qm::AlertRecord()[i]);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].kind, qm::AlertKind::LeftOut);
  EXPECT_EQ(said[0].text, "\"other.dat\" is open for recording in another program: the 2 sweeps "
                          "it had stored are merged, not those it stores from now on.");
  std::vector<float> expected = before;
  const std::vector<float> merged = SamplesOf(2, 101);
  expected.insert(expected.end(), merged.begin(), merged.end());
  EXPECT_EQ(AllSamples(), expected);
  const size_t later = qm::AlertRecord().size();
  ASSERT_TRUE(Merge_FileMerge(other.c_str()));
  for (size_t i = later; i < qm::AlertRecord().size(); ++i)
    EXPECT_EQ(qm::AlertRecord()[i].kind, qm::AlertKind::WorkDone) << qm::AlertRecord()[i].text;
  EXPECT_EQ(SweepCount(), 7);
}

// A file on a read-only medium (or without write permission) is merged: it is only read.
TEST_F(FileMergeTest, AFileThatCannotBeWrittenIsMerged) {
  for (bool bundle : {true, false}) {
    SCOPED_TRACE(bundle);
    const std::string name = bundle ? "bundled" : "separate";
    MakeSet(name, 3, 2, 101, bundle);
    OpenCell("cell" + name);
    std::vector<float> expected = AllSamples();
    qm::platform::FailFileCall(qm::platform::FileCall::Open, 1, EROFS);
    EXPECT_TRUE(Merge_FileMerge(dir.file(name + ".dat").c_str()));
    qm::platform::ResetFileCalls();
    const std::vector<float> merged = SamplesOf(2, 101);
    expected.insert(expected.end(), merged.begin(), merged.end());
    EXPECT_EQ(AllSamples(), expected);
    CloseFiles_FileIO(true);
  }
}

TEST_F(FileMergeTest, AnUnstoredSeriesIsDroppedBeforeTheMergeSoMergedSweepsKeepTheirStimuli) {
  MakeSet("other", 3, 2, 101);
  OpenCell();
  // A series recorded with storing off, with its own unstored stimulation copy.
  TreeHandle& t = Set();
  auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, 1));
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
  ASSERT_TRUE(AddSweep_TreeTools(t.DataTree, series, sweep, 0));
  void* stim = Create_Tree(t.StimTree, t.StimRoot);
  ASSERT_NE(stim, nullptr);
  SetStore_Tree(stim, false);
  SetStore_Tree(series, false);
  sweep->StimCount = Entries_Tree(t.StimRoot);

  qm::platform::SetScriptedResponses(true);
  qm::platform::QueueAnswer(
      qm::platform::AnswerFile(qm::platform::PromptKind::OpenFile, dir.file("other.dat")));
  DoMerge_FileIO();
  qm::platform::ResetResponder();
  EXPECT_EQ(Entries_Tree(group), 1);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  // Each merged sweep names the second of the three stimulations merged, the last three.
  const int32_t stims = Entries_Tree(Set().StimRoot);
  std::vector<SweepRecord*> sweeps = Sweeps();
  ASSERT_EQ(sweeps.size(), 5u);
  EXPECT_EQ(sweeps[3]->StimCount, stims - 1);
  EXPECT_EQ(sweeps[4]->StimCount, stims - 1);
}

TEST_F(FileMergeTest, ABundleListingTwoItemsTakesItsStimuliFromTheFileBeside) {
  MakeSet("other", 3, 1, 101);
  const std::string other = dir.file("other");
  std::string bytes = ReadFileBytes(other + ".dat");
  int32_t start, length;
  std::memcpy(&start, bytes.data() + 64 + 16 * 2, 4);
  std::memcpy(&length, bytes.data() + 64 + 16 * 2 + 4, 4);
  int32_t two = 2;
  std::memcpy(bytes.data() + 48, &two, 4);
  WriteFileBytes(other + ".dat", bytes);

  // Without the ".pgf" beside it the merge is refused before the open set is touched: it
  // stays open, its files as they were.
  OpenCell();
  const std::vector<float> before = AllSamples();
  const auto files = Files(base);
  EXPECT_FALSE(Merge_FileMerge((other + ".dat").c_str()));
  EXPECT_TRUE(AnyLineHas("Error reading Stim Tree: "));
  ASSERT_TRUE(State_StimBase.CurrTree->DataFile.IsOpen);
  EXPECT_EQ(Files(base), files);
  EXPECT_EQ(SweepCount(), 3);
  EXPECT_EQ(AllSamples(), before);

  WriteFileBytes(other + ".pgf", bytes.substr(size_t(start), size_t(length)));
  ASSERT_TRUE(Merge_FileMerge((other + ".dat").c_str()));
  EXPECT_EQ(Entries_Tree(Set().StimRoot), 8);
  EXPECT_EQ(SweepCount(), 4);
}

// A file whose stimulus tree holds fewer stimulations than its sweeps name (another store's,
// or a stray file beside a bundle that lists none of its own) is not merged: its sweeps would
// take the open set's stimulations, or those of its next series, for their own. The refusal
// comes before the open set is touched: it stays open for writing, its files as they were.
TEST_F(FileMergeTest, SweepsBesideAStimulusTreeOfAnotherStoreAreNotMerged) {
  MakeSet("stray", 1, 1, 11, false);
  const std::string stray = ReadFileBytes(dir.file("stray.pgf"));
  for (const bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "a bundle listing two items" : "separate files");
    const std::string name = bundle ? "bundled" : "separate";
    MakeSet(name, 3, 2, 101, bundle);
    const std::string other = dir.file(name);
    if (bundle) {
      std::string bytes = ReadFileBytes(other + ".dat");
      const int32_t two = 2;
      std::memcpy(bytes.data() + 48, &two, 4);
      WriteFileBytes(other + ".dat", bytes);
    }
    WriteFileBytes(other + ".pgf", stray);
    const auto merged = Files(other);
    OpenCell("cell" + name);
    const std::vector<float> before = AllSamples();
    const auto own = Files(base);
    EXPECT_FALSE(Merge_FileMerge((other + ".dat").c_str()));
    EXPECT_TRUE(AnyLineHas("Cannot merge \"" + name + ".dat\": its stimulus tree \"" + name +
                           ".pgf\" is not the one its sweeps were stored with: they name 2 "
                           "stimulus records, it holds 1."))
        << qm::console_record::Text();
    ASSERT_TRUE(Set().DataFile.IsOpen);
    EXPECT_TRUE(Set().Writable);
    EXPECT_TRUE(State_StimBase.StoreData);
    EXPECT_EQ(Files(base), own);
    EXPECT_EQ(SweepCount(), 3);
    EXPECT_EQ(Entries_Tree(Set().StimRoot), 5);
    EXPECT_EQ(AllSamples(), before);
    CloseFiles_FileIO(true);
    EXPECT_EQ(Files(other), merged);
  }
}

// A file put under "other.pgf" once the delete question was answered, before the merged set's
// files go: not the file the merge read.
std::string StrangerAt_;
bool StrangerPut_ = false;
void PutStrangerOnceAsked(qm::platform::FileCall kind) {
  if (StrangerPut_ || kind != qm::platform::FileCall::Rename) return;
  for (const qm::AlertEntry& e : qm::AlertRecord())
    if (e.text.find("Delete merged data file") != std::string::npos && e.answer == "Yes") {
      StrangerPut_ = true;
      WriteFileBytes(StrangerAt_ + ".new", "a stranger's bytes");
      std::filesystem::rename(StrangerAt_ + ".new", StrangerAt_);
      return;
    }
}

// "No" keeps every file of the merged set. "Yes" deletes the merged set of separate files whole:
// its data file and the tree files the merge read as its parts, so that its name then takes a
// new set; a file that took one of its names after the merge read it stays, told.
TEST_F(FileMergeTest, TheDeleteQuestionRemovesTheMergedSetWhole) {
  MakeSet("other", 2, 1, 101, false);  // its sweep names stimulation 2
  MakeSet("third", 2, 1, 201, false);
  const std::string other = dir.file("other"), third = dir.file("third");
  const auto merged = Names(Files(other));
  ASSERT_TRUE(Exists(other + ".pul"));
  ASSERT_TRUE(Exists(other + ".pgf"));
  OpenCell();
  State_StimBase.ShowAlerts = true;
  qm::ScriptChoiceAnswer(1);  // "No"
  ASSERT_TRUE(Merge_FileMerge((other + ".dat").c_str()));
  EXPECT_TRUE(AnyLineHas("Delete merged data file \"other.dat\" ?"));
  EXPECT_EQ(Names(Files(other)), merged);
  qm::ScriptChoiceAnswer(2);  // "Yes"
  ASSERT_TRUE(Merge_FileMerge((third + ".dat").c_str()));
  EXPECT_TRUE(Files(third).empty()) << Names(Files(third)).size();
  EXPECT_EQ(SweepCount(), 5);
  StrangerAt_ = other + ".pgf";
  StrangerPut_ = false;
  qm::platform::WatchFileCalls(PutStrangerOnceAsked);
  qm::ScriptChoiceAnswer(2);  // "Yes"
  const bool done = Merge_FileMerge((other + ".dat").c_str());
  qm::platform::WatchFileCalls(nullptr);
  ASSERT_TRUE(done);
  EXPECT_TRUE(StrangerPut_);
  EXPECT_FALSE(Exists(other + ".dat"));
  EXPECT_FALSE(Exists(other + ".pul"));
  EXPECT_EQ(ReadFileBytes(other + ".pgf"), "a stranger's bytes");
  EXPECT_TRUE(AnyLineHas("Not deleted with \"other.dat\": \"other.pgf\", not the file(s) merged "
                         "as its parts."))
      << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 6);
  CloseFiles_FileIO(true);
  // The merged set's name takes a new set.
  Use("third");
  EXPECT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  EXPECT_TRUE(Set().Writable);
  EXPECT_EQ(SweepCount(), 0);
}

// A merged set whose notebook the set kept beside it leaves no record of its own when it is
// deleted at the question: its notebook file stays (told), and the next set of its name keeps
// nothing of it aside.
TEST_F(FileMergeTest, AMergedSetDeletedLeavesNoRecordOfItsOwn) {
  Settings_Setup.NotebookAutoStore = true;
  InitModule_TermWindow();
  Use("c");
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStims(2);
  WriteLine_TermIO("a note of the set c");
  AcquireSweep(true, 300, 301)->StimCount = 2;
  CloseFiles_FileIO(true);
  Settings_Setup.UseBundle = true;
  const std::string c = dir.file("c");
  ASSERT_TRUE(Exists(c + ".own"));  // it names the set's notebook file
  OpenCell();
  State_StimBase.ShowAlerts = true;
  qm::ScriptChoiceAnswer(2);  // "Yes"
  ASSERT_TRUE(Merge_FileMerge((c + ".dat").c_str()));
  EXPECT_FALSE(Exists(c + ".dat"));
  EXPECT_FALSE(Exists(c + ".own"));
  EXPECT_TRUE(Exists(c + ".txt"));
  EXPECT_TRUE(AnyLineHas("\"c.txt\" is kept: a merge does not take a notebook's notes."));
  CloseFiles_FileIO(true);
  State_StimBase.ShowAlerts = false;
  Use("c");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AcquireSweep(true, 300, 302);
  CloseFiles_FileIO(true);
  for (const auto& [name, bytes] : Folder())
    EXPECT_EQ(name.find("-kept-"), std::string::npos) << name;
  Settings_Setup.NotebookAutoStore = false;
}

TEST_F(FileMergeTest, MarkersInterleaveByTimeAndMethodsReferToTheirOwn) {
  qm::InstallMethodListHooks();
  Use("other");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStims(1);
  AcquireSweep(true, 300, 101);
  for (double t : {1.0, 4.0, 6.0}) AddMarker(t);
  ASSERT_TRUE(Add_MethodProcs(Set().MethodList, "merged method"));
  static_cast<SeriesRecord*>(GetParent_Tree(Sweeps()[0]))->MethodIndex = 1;
  CloseFiles_FileIO(true);

  OpenCell();
  for (double t : {2.0, 5.0}) AddMarker(t);
  ASSERT_TRUE(Add_MethodProcs(Set().MethodList, "first"));
  ASSERT_TRUE(Add_MethodProcs(Set().MethodList, "second"));
  static_cast<SeriesRecord*>(GetParent_Tree(Sweeps()[0]))->MethodIndex = 2;
  EXPECT_EQ(Merge_FileMerge(dir.file("other.dat").c_str()), qm::kMerged);
  std::vector<double> times;
  for (void* m : Children(Set().MarkerRoot)) times.push_back(static_cast<MarkerRecord*>(m)->Time);
  EXPECT_EQ(times, (std::vector<double>{1, 2, 4, 5, 6}));
  std::vector<SweepRecord*> sweeps = Sweeps();
  EXPECT_EQ(static_cast<SeriesRecord*>(GetParent_Tree(sweeps[0]))->MethodIndex, 2);
  EXPECT_EQ(static_cast<SeriesRecord*>(GetParent_Tree(sweeps[3]))->MethodIndex, 3);
  EXPECT_EQ(GetEntries_MethodProcs(Set().MethodList), 3);
}

// The method list is read after the merged trees were copied in: one that cannot be read costs
// the merged series their method texts, named in the message, and the merge stands, stored.
TEST_F(FileMergeTest, AMethodListThatCannotBeReadLeavesTheMergeStandingWithoutIt) {
  qm::InstallMethodListHooks();
  Use("other");
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStims(1);
  AcquireSweep(true, 300, 101)->StimCount = 1;
  ASSERT_TRUE(Add_MethodProcs(Set().MethodList, "merged method"));
  static_cast<SeriesRecord*>(GetParent_Tree(Sweeps()[0]))->MethodIndex = 1;
  CloseFiles_FileIO(true);
  Settings_Setup.UseBundle = true;
  const std::string mth = ReadFileBytes(dir.file("other.mth"));
  ASSERT_GT(mth.size(), 4u);
  WriteFileBytes(dir.file("other.mth"), mth.substr(0, mth.size() - 1));

  OpenCell();
  ASSERT_TRUE(Add_MethodProcs(Set().MethodList, "first"));
  static_cast<SeriesRecord*>(GetParent_Tree(Sweeps()[0]))->MethodIndex = 1;
  std::vector<float> expected = AllSamples();
  const std::vector<float> merged = SamplesOf(1, 101);
  expected.insert(expected.end(), merged.begin(), merged.end());
  EXPECT_EQ(Merge_FileMerge(dir.file("other.dat").c_str()), qm::kMergedWithoutMethods);
  EXPECT_TRUE(AnyLineHas("File merged without its method list \"other.mth\": Loading methods: "));
  EXPECT_TRUE(AnyLineHas("File merged: \""));
  std::vector<SweepRecord*> sweeps = Sweeps();
  ASSERT_EQ(sweeps.size(), 4u);
  EXPECT_EQ(static_cast<SeriesRecord*>(GetParent_Tree(sweeps[0]))->MethodIndex, 1);
  EXPECT_EQ(static_cast<SeriesRecord*>(GetParent_Tree(sweeps[3]))->MethodIndex, 0);
  EXPECT_EQ(GetEntries_MethodProcs(Set().MethodList), 1);
  EXPECT_EQ(AllSamples(), expected);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(AllSamples(), expected);
}

// Choosing the open data file itself (by any path to it) is refused before anything changes:
// the merge would copy the set into itself and its delete question would remove the open
// file's samples.
TEST_F(FileMergeTest, TheOpenFileIsNeverMergedIntoItself) {
  OpenCell();
  State_StimBase.ShowAlerts = true;
  const auto files = Files(base);
  const std::vector<float> before = AllSamples();
  const std::string linked = dir.file("link");
  ASSERT_TRUE(CreateDirectory_IOFiles(linked.c_str(), int(linked.size()) - 1));
  ASSERT_EQ(symlink(dir.path().c_str(), (linked + "/again").c_str()), 0);
  for (const std::string& chosen : {base + ".dat", base + ".pul", linked + "/again/cell.dat"}) {
    qm::ScriptChoiceAnswer(2);  // "Yes", should the delete question come
    EXPECT_FALSE(Merge_FileMerge(chosen.c_str())) << chosen;
    EXPECT_TRUE(AnyLineHas("Cannot merge: \r   it is the open data file itself !")) << chosen;
    EXPECT_TRUE(Set().DataFile.IsOpen);
    EXPECT_EQ(SweepCount(), 3);
    EXPECT_TRUE(Files(base) == files);
    EXPECT_TRUE(AllSamples() == before);
  }
}

TEST_F(FileMergeTest, AFileWithAmplifierRecordsIsRefusedWhereNoneAreKept) {
  MakeSet("other", 1, 1, 101, false);
  WriteFileBytes(dir.file("other.amp"), "amp");
  OpenCell();
  const auto files = Files(base);
  EXPECT_FALSE(Merge_FileMerge(dir.file("other.dat").c_str()));
  EXPECT_TRUE(AnyLineHas("Cannot merge: \r   it does NOT contain the required amplifier records !"));
  EXPECT_TRUE(Set().DataFile.IsOpen);
  EXPECT_EQ(SweepCount(), 3);
  EXPECT_EQ(Files(base), files);
}

// The merged traces get their display ranges while their samples are copied; they must be
// the ranges a load of the merged trace gives: over the points a load reads, scaled by a
// negative factor too, with a lock-in trace's zeros left out, and none for a trace of one value.
TEST_F(FileMergeTest, MergedTracesGetTheRangesALoadGives) {
  for (int32_t limit : {100000, 100}) {
    SCOPED_TRACE(limit);
    Use("other" + std::to_string(limit));
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AddStims(1);
    SweepRecord* plain = AcquireSweep(true, 300, 101);
    ASSERT_NE(plain, nullptr);
    // A negative factor turns the stored extremes round.
    static_cast<TraceRecord*>(Get_Tree(plain, 2))->DataFactor *= -1;
    SweepRecord* odd = AcquireSweep(false, 300, 102);
    ASSERT_NE(odd, nullptr);
    // One trace of a single value, one lock-in trace whose zeros lie below its other samples.
    std::vector<float> flat(300, 42.0f), lockIn(300, 0.0f);
    for (int32_t i = 0; i < 300; i += 3) lockIn[size_t(i)] = float(500 - i);
    auto* lock = static_cast<TraceRecord*>(Get_Tree(odd, 2));
    lock->SourceKind = 4;
    lock->SourceNumber = 1;
    for (auto [r, v] : {std::pair{1, &flat}, std::pair{2, &lockIn}}) {
      auto* trace = static_cast<TraceRecord*>(Get_Tree(odd, r));
      trace->DataBuffer = v->data();
      trace->LoadedPoints = 300;
      ASSERT_TRUE(StoreTrace_DataFile(trace, true, false, true));
      trace->DataBuffer = nullptr;
      trace->LoadedPoints = 0;
    }
    // Stored without ranges, so the merge has to find them.
    for (SweepRecord* w : Sweeps())
      for (void* r : Children(w)) static_cast<TraceRecord*>(r)->ValidYrange = false;
    CloseFiles_FileIO(true);

    OpenCell("cell" + std::to_string(limit));
    Limit(limit);
    ASSERT_TRUE(Merge_FileMerge(dir.file("other" + std::to_string(limit) + ".dat").c_str()));
    std::vector<SweepRecord*> sweeps = Sweeps();
    ASSERT_EQ(sweeps.size(), 5u);
    BufferHandle heap = Create_Buffer("Reload", 2);
    int valid = 0;
    for (size_t w = 3; w < sweeps.size(); ++w)
      for (void* r : Children(sweeps[w])) {
        auto* trace = static_cast<TraceRecord*>(r);
        const bool merged = trace->ValidYrange;
        const double low = trace->YMin, high = trace->YMax;
        trace->ValidYrange = false;
        trace->DataBuffer = nullptr;
        ASSERT_TRUE(LoadRawTrace_DataFile(sweeps[w], trace, heap, trace->DataPoints, 0, true, false));
        DeallocateTrace_DataFile(trace);
        EXPECT_EQ(merged, trace->ValidYrange) << w;
        if (merged && trace->ValidYrange) {
          EXPECT_EQ(low, trace->YMin) << w;
          EXPECT_EQ(high, trace->YMax) << w;
          ++valid;
        }
      }
    Delete_Buffer(heap);
    EXPECT_EQ(valid, 3);  // the flat trace has none
    CloseFiles_FileIO(false);
  }
}

// Traces whose samples lie one after the other are copied in runs; a trace stored in the other
// byte order must be copied (and turned round) alone, even where its samples touch the next
// trace's. Every merged sample reads back as it was stored.
TEST_F(FileMergeTest, TracesInTheOtherByteOrderAreCopiedAloneAmongRuns) {
  namespace pf = qm::platform;
  Use("other");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AddStims(3);
  for (int i = 0; i < 4; ++i) AcquireSweep(i == 0, 300, 101 + i)->StimCount = 2;
  // The first trace of every other sweep is turned into the other byte order in place.
  std::vector<SweepRecord*> stored = Sweeps();
  for (size_t w = 0; w < stored.size(); w += 2) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(stored[w], 1));
    const int32_t bpp = BytesPerPoint_DataFile(trace->DataFormat);
    std::vector<char> bytes(size_t(trace->DataPoints) * size_t(bpp));
    const int fd = Set().DataFile.FileRef;
    ASSERT_EQ(pf::ReadFileAt(fd, bytes.data(), bytes.size(), trace->Data), ssize_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); i += size_t(bpp))
      std::reverse(bytes.begin() + ptrdiff_t(i), bytes.begin() + ptrdiff_t(i) + bpp);
    ASSERT_EQ(pf::WriteFileAt(fd, bytes.data(), bytes.size(), trace->Data), ssize_t(bytes.size()));
    trace->DataKind ^= 1;
  }
  CloseFiles_FileIO(true);
  OpenCell();
  std::vector<float> expected = AllSamples(), merged = SamplesOf(4, 101);
  expected.insert(expected.end(), merged.begin(), merged.end());
  ASSERT_TRUE(Merge_FileMerge(dir.file("other.dat").c_str()));
  EXPECT_EQ(AllSamples(), expected);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(AllSamples(), expected);
}

// Whichever write fails (a full disk), the merge either completes or leaves the open set
// reopening exactly as before it. A merge that had to close the set says so, and leaves Store
// on: a series of sweeps to be stored is then refused for want of a data file, never run into
// nothing.
TEST_F(FileMergeTest, AFailedWriteNeverCostsTheOpenSetAnything) {
  namespace pf = qm::platform;
  MakeSet("other", 3, 2, 101);
  int32_t closed = 0;
  for (int64_t n = 1;; ++n) {
    OpenCell("cell" + std::to_string(n));
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> before = AllSamples();
    const auto files = Files(base);
    pf::FailFileCall(pf::FileCall::Write, n, ENOSPC);
    const bool merged = Merge_FileMerge(dir.file("other.dat").c_str());
    const bool struck = pf::FailedFileCalls(pf::FileCall::Write) > 0;
    pf::ResetFileCalls();
    if (!merged && !Set().DataFile.IsOpen) {
      ++closed;
      EXPECT_TRUE(State_StimBase.StoreData) << n;
      EXPECT_TRUE(AnyLineHas("\" is closed: the failed merge left it as it was before."))
          << n << qm::console_record::Text();
    }
    if (merged) {
      CloseFiles_FileIO(true);
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << n;
      EXPECT_EQ(SweepCount(), 5) << n;
      std::vector<float> expected = before, more = SamplesOf(2, 101);
      expected.insert(expected.end(), more.begin(), more.end());
      EXPECT_EQ(AllSamples(), expected) << n;
    } else {
      CloseFiles_FileIO(false);
      EXPECT_EQ(Names(Files(base)), Names(files)) << n;
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << n;
      EXPECT_EQ(AllSamples(), before) << n;
    }
    CloseFiles_FileIO(false);
    if (!struck) {
      EXPECT_GT(n, 3);
      break;
    }
  }
  EXPECT_GT(closed, 0);
}

// The program stops (as in a crash or a power cut once the disk has what it was given) right
// before the n-th call that renames, removes, cuts or syncs a file; counting starts when the
// merge does.
int64_t stopBeforeCall = 0;
int64_t callsSeen = 0;
void StopAtCall(qm::platform::FileCall kind) {
  using K = qm::platform::FileCall;
  if (kind != K::Rename && kind != K::Remove && kind != K::Truncate && kind != K::Sync &&
      kind != K::SyncFolder)
    return;
  if (++callsSeen == stopBeforeCall) _exit(7);
}

// Stopped anywhere in a merge that compacts the open file (a deleted sweep left a gap), the
// set on the disk opens with every sweep reading its own samples: those of before the merge,
// or those of after it. The data tree once listed the places before compaction while the
// compacted copy already had the data file's name.
TEST_F(FileMergeTest, AMergeStoppedAtAnyCallOpensWithEachSweepsOwnSamples) {
  MakeSet("other", 3, 2, 101);
  const std::vector<float> merged = SamplesOf(2, 101);
  for (bool reopened : {false, true}) {
    bool finished = false;
    for (int64_t n = 1; !finished && n < 200; ++n) {
      SCOPED_TRACE(testing::Message() << (reopened ? "bundle " : "updated ") << "call " << n);
      Use(std::string(reopened ? "b" : "u") + std::to_string(n));
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
        AddStims(5);
        for (int i = 1; i <= 5; ++i) AcquireSweep(i == 1, 300, i);
        if (!Remove_FileIO(Sweeps()[1], false, true)) _exit(4);
        if (reopened) {
          CloseFiles_FileIO(true);
          if (!OpenFiles_FileIO(true, false, 4, true)) _exit(3);
        } else {
          DoUpdate_FileIO();
        }
        stopBeforeCall = n;
        qm::platform::WatchFileCalls(StopAtCall);
        const bool done = Merge_FileMerge(dir.file("other.dat").c_str());
        _exit(done ? 0 : 5);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 7) << WEXITSTATUS(status);
      finished = WEXITSTATUS(status) == 0;
      std::vector<float> before;
      for (int seed : {1, 3, 4, 5}) {
        const std::vector<float> one = SamplesOf(1, seed);
        before.insert(before.end(), one.begin(), one.end());
      }
      std::vector<float> after = before;
      after.insert(after.end(), merged.begin(), merged.end());
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
      const std::vector<float> now = AllSamples();
      EXPECT_TRUE(now == before || now == after) << now.size() << " samples";
      if (finished) {
        EXPECT_EQ(now, after);
      }
      CloseFiles_FileIO(false);
    }
    EXPECT_TRUE(finished);
  }
}

// A merge whose data tree cannot be stored afterwards never leaves the compacted copy beside
// the data tree of the previous file: a crash, or the next opening, would read other sweeps'
// samples, or the merged ones, in the places that tree lists.
TEST_F(FileMergeTest, AFailedStoreAfterTheMergeNeverLeavesTreesOfAnotherFile) {
  namespace pf = qm::platform;
  MakeSet("other", 3, 2, 101);
  bool unstored = false;
  // From the n-th write on the disk is full, whatever the merge is doing then.
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "cell" + std::to_string(n);
    OpenCell(name);
    // The first sweep deleted: its gap makes the copy move the samples of the others.
    ASSERT_TRUE(Remove_FileIO(Sweeps()[0], true, false));
    DoUpdate_FileIO();
    std::vector<float> before = AllSamples(), after = before;
    const std::vector<float> more = SamplesOf(2, 101);
    after.insert(after.end(), more.begin(), more.end());
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    pf::FailFileCall(pf::FileCall::Write, n, ENOSPC, true);
    const bool merged = Merge_FileMerge(dir.file("other.dat").c_str());
    const bool struck = pf::FailedFileCalls(pf::FileCall::Write) > 0;
    pf::ResetFileCalls();
    // A merge whose trees could not be stored keeps the set open with them in memory.
    const bool stored = merged && !AnyLineHas("The merged trees could not be stored.");
    unstored = unstored || (merged && !stored);
    // The set's files as a crash right now would leave them read the samples of their own
    // sweeps: those from before the merge, or with the merged ones.
    const std::string crash = "crash" + std::to_string(n);
    for (const auto& [extension, bytes] : Files(base))
      if (extension != ".old") WriteFileBytes(dir.file(crash) + extension, bytes);
    Use(crash);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
    const std::vector<float> crashed = AllSamples();
    EXPECT_TRUE(crashed == before || crashed == after);
    CloseFiles_FileIO(false);
    // The set itself opens with what the merge reported.
    Use(name);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    // A merge whose trees could be stored only in part opens with the merged sweeps if the
    // data tree was among them, else as before.
    const std::vector<float> now = AllSamples();
    if (stored || !merged)
      EXPECT_EQ(now, stored ? after : before);
    else
      EXPECT_TRUE(now == before || now == after);
    CloseFiles_FileIO(false);
    if (!struck || HasFailure()) break;
  }
  EXPECT_TRUE(unstored);  // some failures struck the trees' store
}

}  // namespace

// A read that fails anywhere in a merge never costs the open file its header or its samples:
// the copy's samples once went over its header when its signature could not be read back.
TEST_F(FileMergeTest, AFailedReadDuringTheMergeKeepsTheDataFileWhole) {
  MakeSet("other", 3, 2, 101);
  for (bool bundle : {false, true}) {
    for (int n = 1; n <= 12; ++n) {
      SCOPED_TRACE(std::to_string(n) + (bundle ? " bundle" : ""));
      Settings_Setup.UseBundle = bundle;
      OpenCell("cell" + std::to_string(n) + (bundle ? "b" : ""));
      const std::vector<float> before = AllSamples();
      std::vector<float> after = before;
      const std::vector<float> merged = SamplesOf(2, 101);
      after.insert(after.end(), merged.begin(), merged.end());
      qm::platform::FailFileCall(qm::platform::FileCall::Read, n, EIO);
      (void)Merge_FileMerge(dir.file("other.dat").c_str());
      qm::platform::ResetFileCalls();
      CloseFiles_FileIO(true);
      EXPECT_EQ(ReadFileBytes(base + ".dat").substr(0, 3), "DAT");
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
      const std::vector<float> now = AllSamples();
      EXPECT_TRUE(now == before || now == after);
      CloseFiles_FileIO(false);
    }
  }
  Settings_Setup.UseBundle = true;
}

// A merge that reports success never gave the open file a new header: when the open file's
// header could not be read back, the copy got a fresh one (with the current time as the
// file's creation time) and the merge went on as if nothing had happened.
TEST_F(FileMergeTest, AMergeReportedDoneKeepsTheOpenFilesCreationTime) {
  MakeSet("other", 3, 2, 101);
  int refused = 0;
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    OpenCell("cell" + std::to_string(n));
    const std::string created = ReadFileBytes(base + ".dat").substr(40, 8);
    qm::platform::FailFileCall(qm::platform::FileCall::Read, n, EIO);
    const bool merged = Merge_FileMerge(dir.file("other.dat").c_str());
    qm::platform::ResetFileCalls();
    refused += !merged;
    CloseFiles_FileIO(true);
    if (merged) {
      EXPECT_EQ(ReadFileBytes(base + ".dat").substr(40, 8), created);
    }
  }
  EXPECT_GT(refused, 0);
}
