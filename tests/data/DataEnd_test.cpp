// Where the stored samples end: the answer kept from call to call against a walk of the whole
// tree, over random edits of the data tree of every kind the program makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;

// The end as the kept answer must give it: a walk of the whole tree from the file's signature
// on, read every time (the kind found at opening where it cannot be read).
int64_t WalkedEnd(TreeHandle& t) {
  if (!t.DataFile.IsOpen) return 0;
  int64_t end = StartPosition_DataFile(t.DataFile);
  if (end < 0) end = t.FileKind == 2 || t.FileKind == 3 ? 256 : t.FileKind == 1 ? 4 : 0;
  void* root = t.DataRoot;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      if (!GetStore_Tree(series)) break;
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        if (!GetStore_Tree(sweep)) break;
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          void* node = Get_Tree(sweep, r);
          auto* trace = static_cast<TraceRecord*>(node);
          if (GetStore_Tree(node) && trace->DataPoints > 0 && !trace->InTempFile)
            end = std::max(end, qm::TraceExtent(*trace));
        }
      }
    }
  }
  return end;
}

class DataEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_PulsedFile();
    InitModule_DataFile();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    saved = State_StimBase;
    State_StimBase = {};
    handle = TreeHandle{};
    handle.Writable = true;
    handle.FileKind = 2;
    State_StimBase.CurrTree = &handle;
    path = dir.file("end.dat");
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase,
                             handle.DataFile));
    DataFileHeader h{};
    ASSERT_TRUE(WriteHeader_DataFile(h, handle.DataFile, true, false));
    NewTree();
  }
  void TearDown() override {
    Shutdown_Tree(handle.DataTree);
    if (handle.DataFile.IsOpen) Close_IOBytes(handle.DataFile);
    pf::ResetFileCalls();
    State_StimBase = saved;
    InitModule_DataFile();
    InitModule_Buffer();
  }
  void NewTree() {
    Shutdown_Tree(handle.DataTree);
    handle.DataTree = Define_Tree("EndPulsed.OR", 5, RamSizes_Pulsed, FileSizes_PulsedFile,
                                  FileToRam_PulsedFile, RamToFile_PulsedFile,
                                  RecordInit_PulsedFile);
    ASSERT_NE(handle.DataTree, nullptr);
    handle.DataRoot = Create_Tree(handle.DataTree, nullptr);
  }

  qm::test::TempDir dir;
  std::string path;
  TreeHandle handle{};
  StateRecord saved{};
};

// Every node of a level, in the tree's order.
std::vector<void*> Nodes(void* root, int32_t level) {
  std::vector<void*> out;
  std::vector<void*> at{root};
  for (int32_t l = 0; l < level; ++l) {
    std::vector<void*> next;
    for (void* n : at)
      for (int32_t i = 1; i <= Entries_Tree(n); ++i) next.push_back(Get_Tree(n, i));
    at.swap(next);
  }
  return at;
}

// The tree's last node of a level along the path of last children; nil when it ends before.
void* LastOnPath(void* root, int32_t level) {
  void* n = root;
  for (int32_t l = 0; l < level && n; ++l) n = Get_Tree(n, Entries_Tree(n));
  return n;
}

class Editor {
 public:
  Editor(TreeHandle& h, uint32_t seed) : h_(h), random_(seed) {}

  int32_t Pick(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

  // A trace's place: plain or interleaved, any format, in the data or the temporary file,
  // sometimes without samples or not to be stored; starts anywhere, also before the header.
  void Place(TraceRecord* t) {
    t->DataFormat = uint8_t(Pick(4));
    t->Data = Chance(0.05) ? Pick(300) : 256 + Pick(1 << 22);
    t->DataPoints = Chance(0.1) ? -Pick(3) : Pick(20000);
    t->InTempFile = Chance(0.1);
    t->InterleaveSize = t->InterleaveSkip = 0;
    if (Chance(0.2)) {
      t->InterleaveSize = 2 * (1 + Pick(500));
      t->InterleaveSkip = t->InterleaveSize * (1 + Pick(8));
    }
    if (Chance(0.05)) SetStore_Tree(t, false);
  }
  void AddTraces(void* sweep, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
      if (void* t = Create_Tree(h_.DataTree, sweep)) Place(static_cast<TraceRecord*>(t));
  }

  // One edit of the tree; most are what acquisition does: a sweep behind the last one.
  std::string Edit() {
    TreePtr tree = h_.DataTree;
    void* root = h_.DataRoot;
    const int32_t kind = Pick(100);
    if (kind < 40 || Entries_Tree(root) == 0) {
      void* series = LastOnPath(root, 2);
      if (!series || Chance(0.05)) {
        void* group = LastOnPath(root, 1);
        if (!group || Chance(0.2)) group = Create_Tree(tree, root);
        series = Create_Tree(tree, group);
        if (Chance(0.05)) SetStore_Tree(series, false);
      }
      void* sweep = Create_Tree(tree, series);
      if (Chance(0.03)) SetStore_Tree(sweep, false);
      AddTraces(sweep, 1 + Pick(4));
      return "append a sweep";
    }
    if (kind < 55) {
      // Acquisition fills in the last sweep's traces as it goes, without telling anyone.
      void* sweep = LastOnPath(root, 3);
      if (!sweep) return "nothing";
      if (Chance(0.2)) {
        AddTraces(sweep, 1);
        return "a trace behind the last one";
      }
      for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
        if (Chance(0.5)) {
          auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
          if (Chance(0.5)) t->DataPoints = Pick(20000); else Place(t);
        }
      return "fill in the last sweep";
    }
    if (kind < 62) {
      // A trace placed anew anywhere (compaction, rebuild, a computed trace stored) is told.
      std::vector<void*> traces = Nodes(root, 4);
      if (traces.empty()) return "nothing";
      auto* t = static_cast<TraceRecord*>(traces[size_t(Pick(int32_t(traces.size())))]);
      Place(t);
      qm::TracePlaced(*t);
      return "place a trace anew";
    }
    if (kind < 70) {
      const int32_t level = 1 + Pick(4);
      std::vector<void*> nodes = Nodes(root, level);
      if (nodes.empty()) return "nothing";
      void* node = nodes[size_t(Pick(int32_t(nodes.size())))];
      Delete_Tree(tree, node);
      return "remove on level " + std::to_string(level);
    }
    if (kind < 78) {
      const int32_t level = 1 + Pick(4);
      std::vector<void*> nodes = Nodes(root, level);
      if (nodes.empty()) return "nothing";
      void* node = nodes[size_t(Pick(int32_t(nodes.size())))];
      SetStore_Tree(node, !GetStore_Tree(node));
      return "store flag on level " + std::to_string(level);
    }
    if (kind < 84) {
      // Inserted in front of others or under a node that is not last: a computed series in an
      // earlier group, a sweep moved, a trace added to an old sweep.
      const int32_t level = 1 + Pick(3);
      std::vector<void*> parents = Nodes(root, level - 1);
      if (parents.empty()) return "nothing";
      void* parent = parents[size_t(Pick(int32_t(parents.size())))];
      void* node = Insert_Tree(tree, parent, 1 + Pick(Entries_Tree(parent) + 1));
      if (node && level == 3) AddTraces(node, 1 + Pick(3));
      if (node && level == 4) Place(static_cast<TraceRecord*>(node));
      return "insert on level " + std::to_string(level);
    }
    if (kind < 89) {
      std::vector<void*> sweeps = Nodes(root, 3);
      std::vector<void*> series = Nodes(root, 2);
      if (sweeps.empty()) return "nothing";
      void* sweep = sweeps[size_t(Pick(int32_t(sweeps.size())))];
      void* to = series[size_t(Pick(int32_t(series.size())))];
      Copy_Tree(tree, sweep, to, 1 + Pick(Entries_Tree(to) + 1));
      return "copy a sweep";
    }
    if (kind < 93) {
      // A group or series at the end without sweeps yet.
      void* group = LastOnPath(root, 1);
      if (!group || Chance(0.5)) Create_Tree(tree, root); else Create_Tree(tree, group);
      return "empty group or series at the end";
    }
    if (kind < 96) {
      // The file's samples begin elsewhere: another kind of file under the same handle.
      const std::string sig = Chance(0.5) ? "DATA" : Chance(0.5) ? "DAT2" : "XYZW";
      int32_t n = 4;
      if (SetPosition_IOBytes(h_.DataFile, 0, 0)) (void)Write_IOBytes(h_.DataFile, n, sig.data());
      qm::DataFileChanged();
      return "signature " + sig;
    }
    if (kind < 98) {
      // The trees are read again: a new tree, perhaps where the old one was.
      TreePtr fresh = Define_Tree("EndFresh.OR", 5, RamSizes_Pulsed, FileSizes_PulsedFile,
                                  FileToRam_PulsedFile, RamToFile_PulsedFile,
                                  RecordInit_PulsedFile);
      void* freshRoot = Create_Tree(fresh, nullptr);
      void* group = Create_Tree(fresh, freshRoot);
      void* series = Create_Tree(fresh, group);
      void* sweep = Create_Tree(fresh, series);
      for (int32_t i = 0; i < 2; ++i)
        if (void* t = Create_Tree(fresh, sweep)) Place(static_cast<TraceRecord*>(t));
      ReplaceDelete_Tree(fresh, freshRoot, h_.DataTree, h_.DataRoot);
      return "trees replaced";
    }
    h_.DataFile.IsOpen = !h_.DataFile.IsOpen;  // closed for a moment, as between two files
    const std::string what = h_.DataFile.IsOpen ? "file open again" : "file closed";
    if (h_.DataFile.IsOpen) qm::DataFileChanged();
    return what;
  }

 private:
  TreeHandle& h_;
  std::mt19937 random_;
};

TEST_F(DataEndTest, KeptEndEqualsAWalkOfTheWholeTreeAfterRandomEdits) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    NewTree();
    handle.DataFile.IsOpen = true;
    qm::DataFileChanged();
    Editor editor(handle, seed);
    for (int32_t step = 0; step < 3000; ++step) {
      const std::string what = editor.Edit();
      // Several edits may come between two questions.
      if (editor.Chance(0.3) && step + 1 < 3000) continue;
      const int64_t walked = WalkedEnd(handle);
      ASSERT_EQ(qm::DataEnd(), walked) << "step " << step << ": " << what;
      handle.UnlistedDataEnd = editor.Chance(0.1) ? editor.Pick(1 << 23) : 0;
      const int64_t expected = std::min<int64_t>(std::max(walked, handle.UnlistedDataEnd),
                                                 INT32_MAX);
      ASSERT_EQ(ResetCurrWritePos_DataFile(), expected) << "step " << step << ": " << what;
      ASSERT_EQ(handle.WritePosition, expected);
    }
  }
  handle.DataFile.IsOpen = true;
}

// A series recorded sweep by sweep reads the file's signature once, not after every sweep: a
// read would have to wait for the samples still on their way to the file.
TEST_F(DataEndTest, SweepsAppendedOneByOneDoNotReadTheFile) {
  void* group = Create_Tree(handle.DataTree, handle.DataRoot);
  void* series = Create_Tree(handle.DataTree, group);
  EXPECT_EQ(ResetCurrWritePos_DataFile(), 256);
  pf::ResetFileCalls();
  int32_t end = 256;
  for (int32_t w = 0; w < 50; ++w) {
    void* sweep = Create_Tree(handle.DataTree, series);
    for (int32_t i = 0; i < 4; ++i) {
      auto* t = static_cast<TraceRecord*>(Create_Tree(handle.DataTree, sweep));
      t->Data = end;
      t->DataPoints = 1000;
      end += 2000;
    }
    ASSERT_EQ(ResetCurrWritePos_DataFile(), end);
  }
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Read), 0);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Seek), 0);

  // A copy of a trace outside the tree placed anew (an export writes such copies) changes
  // nothing; a trace of an earlier sweep placed anew is found.
  void* first = Get_Tree(Get_Tree(series, 1), 1);
  TraceRecord copy = *static_cast<TraceRecord*>(first);
  copy.Data = end + 4000;
  qm::TracePlaced(copy);
  EXPECT_EQ(ResetCurrWritePos_DataFile(), end);
  static_cast<TraceRecord*>(first)->Data = end;
  qm::TracePlaced(*static_cast<TraceRecord*>(first));
  EXPECT_EQ(ResetCurrWritePos_DataFile(), end + 2000);
  static_cast<TraceRecord*>(first)->Data = 256;
  qm::TracePlaced(*static_cast<TraceRecord*>(first));

  // Taking the last sweep out reads it again and gives the end before it.
  void* last = Get_Tree(series, Entries_Tree(series));
  Delete_Tree(handle.DataTree, last);
  EXPECT_EQ(ResetCurrWritePos_DataFile(), end - 8000);
}

// Where the samples begin follows the file: a header written, another file opened under the same
// handle, and a file without signature, whose first samples are read every time.
TEST_F(DataEndTest, StartOfSamplesFollowsTheFile) {
  EXPECT_EQ(StartOfSamples_DataFile(handle), 256);

  Close_DataFile();
  handle.FileKind = 1;
  qm::test::WriteFileBytes(path, "DATA" + std::string(100, '\0'));
  ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                           ReadMode_IOBase | WriteMode_IOBase, handle.DataFile));
  EXPECT_EQ(StartOfSamples_DataFile(handle), 4);
  EXPECT_EQ(ResetCurrWritePos_DataFile(), 4);
  DataFileHeader h{};
  ASSERT_TRUE(WriteHeader_DataFile(h, handle.DataFile, true, false));
  EXPECT_EQ(StartOfSamples_DataFile(handle), 256);

  // A file of no known kind, whose first samples come to spell a signature.
  Close_DataFile();
  handle.FileKind = 0;
  qm::test::WriteFileBytes(path, "XYZW1234");
  ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                           ReadMode_IOBase | WriteMode_IOBase, handle.DataFile));
  EXPECT_EQ(StartOfSamples_DataFile(handle), 0);
  EXPECT_EQ(ResetCurrWritePos_DataFile(), 0);
  int32_t n = 4;
  ASSERT_TRUE(SetPosition_IOBytes(handle.DataFile, 0, 0));
  ASSERT_TRUE(Write_IOBytes(handle.DataFile, n, "DAT1"));
  EXPECT_EQ(StartOfSamples_DataFile(handle), 256);
}

}  // namespace
