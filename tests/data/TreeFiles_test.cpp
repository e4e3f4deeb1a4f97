#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Buffer.h"
#include "Bytes.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

// A three-level tree whose records are 8 bytes in memory and in the file; the file bytes are
// the record itself, swapped words on reading from the other byte order.
bool lastSwap = false;
bool ToRam(void* r, int32_t, int32_t, bool swap) {
  lastSwap = swap;
  if (swap) SwapByte4Array_Bytes(r, r, 2);
  return true;
}
bool ToFile(void* r, int32_t, void*& a) {
  a = r;
  return true;
}

// The same conversion from the file bytes where they lie, into a cleared node of 16 bytes; it
// counts its calls so a test can see that a load took it.
int fromCalls = 0;
bool ToRamFrom(void* r, int32_t level, const void* source, int32_t fileSize, bool swap) {
  ++fromCalls;
  std::memcpy(r, source, size_t(std::min(fileSize, 16)));
  return ToRam(r, level, fileSize, swap);
}

// A subtree in pre-order: each node's 16 record bytes, level and number of children.
void Dump(void* node, std::string& out) {
  out.append(static_cast<const char*>(node), 16);
  out += std::to_string(GetLevel_Tree(node)) + "/" + std::to_string(Entries_Tree(node)) + " ";
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) Dump(Get_Tree(node, i), out);
}

std::string Int32s(std::initializer_list<int32_t> v) {
  std::string s;
  for (int32_t x : v) s.append(reinterpret_cast<const char*>(&x), 4);
  return s;
}

class TreeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    const int32_t s[3] = {8, 8, 8};
    tree = Define_Tree("T.OR", 3, s, s, ToRam, ToFile, nullptr);
    path = dir.file("t.tree");
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    InitModule_Buffer();
  }
  void* Node(void* parent, int32_t value) {
    void* n = Create_Tree(tree, parent);
    static_cast<int32_t*>(n)[1] = value;
    return n;
  }
  static int32_t Value(void* n) { return static_cast<int32_t*>(n)[1]; }
  int32_t Load(TreePtr t, int32_t sizeCount = 3) {
    int32_t levels = 0, sizes[8] = {};
    void* root = nullptr;
    return Load_TreeFiles(path.c_str(), int(path.size()), nullptr, t, levels, sizes, sizeCount,
                          root);
  }
  int32_t Store(bool close = true) {
    return Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, close);
  }
  std::string Bytes() { return qm::test::ReadFileBytes(path); }

  qm::test::TempDir dir;
  std::string path;
  TreePtr tree = nullptr;
};

TEST_F(TreeFilesTest, FileBeginsWithMagicAndLaysOutRecordsInPreOrder) {
  void* root = Node(nullptr, 10);
  void* a = Node(root, 20);
  Node(a, 21);
  void* b = Node(root, 30);
  Node(b, 31);
  SetStore_Tree(b, false);  // left out with its subtree
  ASSERT_EQ(Store(), 0);
  std::string f = Bytes();
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(f.substr(0, 4), std::string("\x65\x65\x72\x54", 4));
  const std::string header = Int32s({Magic_TreeFiles, 3, 8, 8, 8});
  const std::string body = Int32s({0, 10, 1, 0, 20, 1, 0, 21, 0});
  EXPECT_EQ(f, header + body);
  EXPECT_EQ(tree->StoredLength, int32_t(f.size()));
  EXPECT_EQ(qm::NodeHeader(a)->FilePosition, 32);
  EXPECT_EQ(GetLastStored_TreeFiles(tree, 1), a);
}

// A tree file that cannot be opened for writing (a read-only medium, no write permission) is
// still read: a set archived read-only opens for replay.
TEST_F(TreeFilesTest, AFileThatCannotBeWrittenIsStillRead) {
  void* root = Node(nullptr, 10);
  Node(root, 20);
  ASSERT_EQ(Store(), 0);
  for (int error : {EROFS, EACCES}) {
    SCOPED_TRACE(error);
    qm::platform::FailFileCall(qm::platform::FileCall::Open, 1, error);
    int32_t levels = 0, sizes[3] = {};
    void* loaded = nullptr;
    EXPECT_EQ(Load_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, levels, sizes, 3,
                             loaded),
              0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Value(Get_Tree(loaded, 1)), 20);
    qm::platform::FailFileCall(qm::platform::FileCall::Open, 1, error);
    bool swap = true;
    int32_t block[2] = {}, blockSize = 8;
    EXPECT_EQ(LoadInfo_TreeFiles(path.c_str(), int(path.size()), nullptr, levels, sizes, 3, swap,
                                 block, blockSize),
              0);
    EXPECT_EQ(block[1], 10);
  }
  qm::platform::ResetFileCalls();
}

TEST_F(TreeFilesTest, LoadsBothByteOrdersAndPadsOrCutsRecords) {
  // Written by a big-endian machine, with level sizes 4, 12, 8 against 8, 8, 8 here.
  auto be = [](int32_t v) {
    int32_t s = SwappedInt32_Bytes(v);
    return std::string(reinterpret_cast<const char*>(&s), 4);
  };
  std::string f = be(Magic_TreeFiles) + be(3) + be(4) + be(12) + be(8);
  f += be(7) + be(1);                 // root: 4 bytes, one child
  f += be(1) + be(2) + be(3) + be(0); // group: 12 bytes (the last 4 skipped), no children
  qm::test::WriteFileBytes(path, f);
  int32_t levels = 0, sizes[3] = {};
  void* root = nullptr;
  ASSERT_EQ(Load_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, levels, sizes, 3, root),
            0);
  EXPECT_TRUE(lastSwap);
  EXPECT_EQ(levels, 3);
  EXPECT_EQ(sizes[1], 12);
  EXPECT_EQ(static_cast<int32_t*>(root)[0], 7);
  EXPECT_EQ(Value(root), 0);  // padded with zeros
  EXPECT_EQ(Value(Get_Tree(root, 1)), 2);
  EXPECT_EQ(qm::NodeHeader(Get_Tree(root, 1))->FilePosition, 0);  // loaded counts as unwritten
}

// A load writes the file's bytes straight over each new record and clears only the rest: the
// padding stays zero and the node headers clean even where the pool hands back memory another
// tree left dirty.
TEST_F(TreeFilesTest, PaddingIsZeroInMemoryReusedFromAnotherTree) {
  const int32_t s[3] = {8, 8, 8};
  TreePtr dirty = Define_Tree("D.OR", 3, s, s, ToRam, ToFile, nullptr);
  void* top = Create_Tree(dirty, nullptr);
  for (int i = 0; i < 200; ++i) std::memset(Create_Tree(dirty, top), 0xA5, 8);
  Shutdown_Tree(dirty);

  const std::string f = Int32s({Magic_TreeFiles, 2, 4, 4, 7, 2, 8, 0, 9, 0});
  qm::test::WriteFileBytes(path, f);
  ASSERT_EQ(Load(tree), 0);
  void* root = GetRoot_Tree(tree);
  ASSERT_EQ(Entries_Tree(root), 2);
  for (void* n : {root, Get_Tree(root, 1), Get_Tree(root, 2)}) {
    EXPECT_EQ(Value(n), 0);  // the 4 bytes past the file's record
    EXPECT_EQ(Entries_Tree(n) == 0, n != root);
    EXPECT_TRUE(GetStore_Tree(n));
  }
  EXPECT_EQ(static_cast<int32_t*>(Get_Tree(root, 2))[0], 9);
}

// A load cuts its nodes and child vectors from large pieces of the heap: each of them must still
// go back on its own when the tree changes later, and nothing of a failed load may stay taken.
TEST_F(TreeFilesTest, LoadedNodesGoBackOneByOneAndAFailedLoadKeepsNothing) {
  void* root = Node(nullptr, 1);
  for (int g = 0; g < 3; ++g) {
    void* group = Node(root, 10 * (g + 1));
    for (int k = 0; k < 5; ++k) Node(group, 10 * (g + 1) + k + 1);
  }
  ASSERT_EQ(Store(), 0);
  const std::string good = Bytes();
  const int32_t s[3] = {8, 8, 8};
  TreePtr other = Define_Tree("O.OR", 3, s, s, ToRam, ToFile, nullptr);
  auto used = [&] {
    int64_t segments = 0, free = 0;
    int32_t segmentCount = 0, freeCount = 0;
    GetSize_Buffer(other->Heap, segments, segmentCount, free, freeCount);
    return segments - free;
  };
  const int64_t empty = used();

  ASSERT_EQ(Load(other), 0);
  void* loaded = GetRoot_Tree(other);
  void* middle = Get_Tree(loaded, 2);
  void* gone = Get_Tree(middle, 3);
  Delete_Tree(other, gone);
  static_cast<int32_t*>(Create_Tree(other, middle))[1] = 99;  // may reuse the freed block
  static_cast<int32_t*>(Create_Tree(other, Get_Tree(loaded, 1)))[1] = 98;
  std::swap(tree, other);
  ASSERT_EQ(Store(), 0);
  std::swap(tree, other);
  ASSERT_EQ(Load(other), 0);
  loaded = GetRoot_Tree(other);
  std::vector<int32_t> values;
  for (int32_t g = 1; g <= Entries_Tree(loaded); ++g)
    for (int32_t k = 1; k <= Entries_Tree(Get_Tree(loaded, g)); ++k)
      values.push_back(Value(Get_Tree(Get_Tree(loaded, g), k)));
  EXPECT_EQ(values, (std::vector<int32_t>{11, 12, 13, 14, 15, 98, 21, 22, 24, 25, 99, 31, 32, 33,
                                          34, 35}));
  Delete_Tree(other, loaded);
  EXPECT_EQ(used(), empty);

  for (size_t cut = 20; cut < good.size(); cut += 4) {
    qm::test::WriteFileBytes(path, good.substr(0, cut));
    EXPECT_NE(Load(other), 0) << cut;
    EXPECT_EQ(GetRoot_Tree(other), nullptr);
    EXPECT_EQ(used(), empty) << cut;
  }
  Shutdown_Tree(other);
}

// A converter with a second entry has each record built from the bytes where the reader holds
// them. Whatever the file, a load that way must end as a load through the first entry does:
// the same nodes, result, message and a heap left as it was after a failure. The file is over a
// megabyte, and the leaves of its first and last group begin 8 bytes past a multiple of 16, so
// one of them straddles every power-of-two position on the way: records cross read chunks.
TEST_F(TreeFilesTest, AConvertersSecondEntryLoadsWhatItsFirstEntryLoads) {
  const int32_t ram[3] = {16, 16, 16}, file[3] = {8, 4, 12};
  struct Unregister {
    ~Unregister() { qm::SetFileToRamFrom(ToRam, nullptr); }
  } unregister;
  TreePtr source = Define_Tree("S.OR", 3, ram, file, ToRam, ToFile, nullptr);
  void* top = Create_Tree(source, nullptr);
  int32_t v = 1;
  for (int g = 0; g < 3; ++g) {
    void* group = Create_Tree(source, top);
    static_cast<int32_t*>(group)[1] = v++;
    for (int k = 0; k < 22000; ++k) {
      auto* leaf = static_cast<int32_t*>(Create_Tree(source, group));
      for (int i = 0; i < 4; ++i) leaf[i] = v++;  // the last word is not in the file
    }
  }
  std::swap(tree, source);
  ASSERT_EQ(Store(), 0);
  std::swap(tree, source);
  Shutdown_Tree(source);
  const std::string good = Bytes();
  ASSERT_GT(good.size(), 1048576u + 16u);
  std::string swapped = good;  // every word of this file is an Int32
  for (size_t i = 0; i + 4 <= swapped.size(); i += 4) std::reverse(&swapped[i], &swapped[i + 4]);

  std::vector<std::pair<std::string, std::string>> files = {
      {"native", good},
      {"swapped", swapped},
      // Records shorter (4) and longer (20) than the nodes.
      {"short and long records", Int32s({Magic_TreeFiles, 3, 4, 20, 8, 7, 1, 1, 2, 3, 4, 5, 1,
                                         8, 9, 0})},
      {"count beyond the file", Int32s({Magic_TreeFiles, 3, 8, 8, 12, 1, 2, 0x7fffffff})},
      {"leaf with children", Int32s({Magic_TreeFiles, 1, 8, 1, 2, 1, 0, 0, 0})},
  };
  for (size_t cut : {size_t(4), size_t(21), size_t(60), size_t(65541), size_t(1048581),
                     good.size() - 3})
    files.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
  for (size_t around : {size_t(65536), size_t(1048576)})
    for (size_t cut = around - 40; cut < around + 40; cut += 4)
      files.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});

  auto load = [&](const std::string& bytes, bool second, bool fromMemory) {
    qm::SetFileToRamFrom(ToRam, second ? ToRamFrom : nullptr);
    TreePtr t = Define_Tree("L.OR", 3, ram, file, ToRam, ToFile, nullptr);
    auto used = [&] {
      int64_t segments = 0, free = 0;
      int32_t segmentCount = 0, freeCount = 0;
      GetSize_Buffer(t->Heap, segments, segmentCount, free, freeCount);
      return segments - free;
    };
    const int64_t empty = used();
    int32_t levels = 0, sizes[3] = {};
    void* root = nullptr;
    int32_t code;
    if (fromMemory) {
      code = LoadFromBytes_TreeFiles(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     int64_t(bytes.size()), t, levels, sizes, 3, root);
    } else {
      qm::test::WriteFileBytes(path, bytes);
      code = Load_TreeFiles(path.c_str(), int(path.size()), nullptr, t, levels, sizes, 3, root);
    }
    std::string out = std::to_string(code) + " " + Error_Tree + "\n";
    if (code != 0) out += used() == empty ? "heap as before" : "heap keeps blocks";
    if (root) Dump(root, out);
    Shutdown_Tree(t);
    return out;
  };
  for (const auto& [name, bytes] : files)
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE(name + (fromMemory ? " from memory" : " from the file"));
      fromCalls = 0;
      const std::string second = load(bytes, true, fromMemory);
      if (name == "native" || name == "swapped") {
        EXPECT_EQ(fromCalls, 1 + 3 + 3 * 22000);
      }
      EXPECT_EQ(second, load(bytes, false, fromMemory));
    }
}

TEST_F(TreeFilesTest, SixLevelFileAgainstFiveEntrySizeArray) {
  qm::test::WriteFileBytes(path, Int32s({Magic_TreeFiles, 6, 8, 8, 8, 8, 8, 8}));
  EXPECT_EQ(Load(tree, 5), -2);
  EXPECT_STREQ(Error_Tree, "Tree.Load - illegal number of levels: 6,5");
}

TEST_F(TreeFilesTest, DamagedFilesFailWithTheirText) {
  struct Case {
    std::string bytes;
    int32_t code;
    const char* text;
  } cases[] = {
      {"", -39, "Tree.Load - reading magic number failed"},
      {"XXXX", -1, "Tree.Load - not a Tree file"},
      {Int32s({Magic_TreeFiles}), -39, "Tree.Load - reading number of levels failed"},
      {Int32s({Magic_TreeFiles, 0}), -2, "Tree.Load - illegal number of levels: 0,3"},
      {Int32s({Magic_TreeFiles, 3, 8}), -39, "Tree.Load - reading level sizes failed"},
      {Int32s({Magic_TreeFiles, 3, 8, -8, 8}), -1, "Tree.Load - illegal level size"},
      {Int32s({Magic_TreeFiles, 3, 8, 8, 8, 1}), -39, "Tree.LoadRead failed (1): "},
      {Int32s({Magic_TreeFiles, 3, 8, 8, 8, 1, 2}), -39,
       "Tree.LoadRecord - reading number of children failed"},
      {Int32s({Magic_TreeFiles, 3, 8, 8, 8, 1, 2, -1}), -1,
       "Tree.LoadRecord: negative number of children"},
      // A child count far beyond what the file holds is refused before anything is allocated.
      {Int32s({Magic_TreeFiles, 3, 8, 8, 8, 1, 2, 0x7fffffff}), -1,
       "Tree.LoadRecord: more children than the file holds"},
      // A record of the deepest level that claims children.
      {Int32s({Magic_TreeFiles, 1, 8, 1, 2, 1, 0, 0, 0}), -1,
       "Tree.LoadRecord: children on the deepest level"},
      // Truncated where the second child should be.
      {Int32s({Magic_TreeFiles, 3, 8, 8, 8, 1, 2, 2, 3, 4, 1, 5, 6, 0}), -39,
       "Tree.LoadRead failed (1): "},
  };
  for (const auto& c : cases) {
    qm::test::WriteFileBytes(path, c.bytes);
    EXPECT_EQ(Load(tree), c.code) << c.text;
    EXPECT_EQ(std::string(Error_Tree).substr(0, strlen(c.text)), c.text);
    EXPECT_EQ(GetRoot_Tree(tree), nullptr);
  }
  int32_t levels = 0, sizes[3];
  void* root = nullptr;
  EXPECT_EQ(Load_TreeFiles("/nonexistent/t", 12, nullptr, tree, levels, sizes, 3, root), -43);
  EXPECT_STREQ(Error_Tree, "Tree.Load - opening file failed: file not found");
  EXPECT_EQ(Load_TreeFiles("x", 1, nullptr, nullptr, levels, sizes, 3, root), -1);
  EXPECT_STREQ(Error_Tree, "Tree.Load: NIL handle");
}

// An append reads the parent's child count, writes the records behind the file's end and the
// count in place: a call for each, taking its bytes where they lie (no positioning calls).
TEST_F(TreeFilesTest, AppendIncrementsStoredChildCountInPlace) {
  namespace pf = qm::platform;
  void* root = Node(nullptr, 1);
  void* g1 = Node(root, 2);
  Node(g1, 3);
  ASSERT_EQ(Store(false), 0);
  void* fresh = Node(g1, 4);
  bool allowed = false;
  EXPECT_TRUE(CheckAppend_TreeFiles(tree, fresh, allowed));
  EXPECT_TRUE(allowed);
  pf::ResetFileCalls();
  ASSERT_EQ(Append_TreeFiles(tree, fresh), 0);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Read), 1);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Write), 2);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Seek), 0);
  EXPECT_EQ(Append_TreeFiles(tree, fresh), -1);
  EXPECT_STREQ(Error_Tree, "Tree.Append: target already stored");
  Close_TreeFiles(tree);
  std::string f = Bytes();
  // g1's child count follows its record at 32 + 8.
  int32_t count = 0;
  std::memcpy(&count, f.data() + 40, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(f.size(), 20u + 3 * 12 + 12);
  // The file loads to the same tree.
  const int32_t s[3] = {8, 8, 8};
  TreePtr other = Define_Tree("O.OR", 3, s, s, ToRam, ToFile, nullptr);
  ASSERT_EQ(Load(other), 0);
  EXPECT_EQ(Value(Get_Tree(Get_Tree(GetRoot_Tree(other), 1), 2)), 4);
  Shutdown_Tree(other);
}

TEST_F(TreeFilesTest, AppendUnderUnwrittenParentIsNotAllowed) {
  void* root = Node(nullptr, 1);
  void* g1 = Node(root, 2);
  ASSERT_EQ(Store(false), 0);
  void* g2 = Node(root, 5);
  void* under = Node(g2, 6);
  EXPECT_EQ(Append_TreeFiles(tree, under), -1);
  EXPECT_STREQ(Error_Tree, "Tree.Append: not allowed");
  // Appending after a sibling's subtree was written breaks the file order.
  ASSERT_EQ(Append_TreeFiles(tree, g2), 0);
  void* late = Node(g1, 7);
  EXPECT_EQ(Append_TreeFiles(tree, late), -1);
  EXPECT_STREQ(Error_Tree, "Tree.Append: illegal parent");
}

// A node behind a sibling the file lacks would be listed in that sibling's place (a sweep
// naming its stimulus record by place would name another): it is not appended, the tree is
// written whole, and it is appended once the sibling is in the file. A sibling left out of the
// file holds nothing back.
TEST_F(TreeFilesTest, ANodeBehindASiblingTheFileLacksIsNotAppended) {
  void* root = Node(nullptr, 1);
  Node(root, 2);
  ASSERT_EQ(Store(false), 0);
  void* unstored = Node(root, 3);
  void* behind = Node(root, 4);
  bool allowed = true;
  EXPECT_TRUE(CheckAppend_TreeFiles(tree, behind, allowed));
  EXPECT_FALSE(allowed);
  EXPECT_EQ(Append_TreeFiles(tree, behind), -1);
  EXPECT_STREQ(Error_Tree, "Tree.Append: not allowed");
  SetStore_Tree(unstored, false);
  EXPECT_TRUE(CheckAppend_TreeFiles(tree, behind, allowed));
  EXPECT_TRUE(allowed);
  SetStore_Tree(unstored, true);
  ASSERT_EQ(Append_TreeFiles(tree, unstored), 0);  // and the ones behind it
  Close_TreeFiles(tree);
  const int32_t s[3] = {8, 8, 8};
  TreePtr other = Define_Tree("O.OR", 3, s, s, ToRam, ToFile, nullptr);
  ASSERT_EQ(Load(other), 0);
  std::vector<int32_t> values;
  for (int32_t i = 1; i <= Entries_Tree(GetRoot_Tree(other)); ++i)
    values.push_back(Value(Get_Tree(GetRoot_Tree(other), i)));
  EXPECT_EQ(values, (std::vector<int32_t>{2, 3, 4}));
  Shutdown_Tree(other);
}

TEST_F(TreeFilesTest, OverwriteOnlyTheLastNodeAndReplaceInPlace) {
  void* root = Node(nullptr, 1);
  void* g1 = Node(root, 2);
  void* g2 = Node(root, 3);
  EXPECT_EQ(Replace_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, g1), 0);  // never stored
  ASSERT_EQ(Store(false), 0);
  EXPECT_EQ(Overwrite_TreeFiles(tree, g1), -1);
  EXPECT_STREQ(Error_Tree, "Tree.Overwrite: not last node");
  static_cast<int32_t*>(g2)[1] = 33;
  Node(g2, 34);
  EXPECT_EQ(Overwrite_TreeFiles(tree, g2), 0);
  static_cast<int32_t*>(g1)[1] = 22;
  Close_TreeFiles(tree);
  EXPECT_EQ(Replace_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, g1), 0);
  Close_TreeFiles(tree);
  const int32_t s[3] = {8, 8, 8};
  TreePtr other = Define_Tree("O.OR", 3, s, s, ToRam, ToFile, nullptr);
  ASSERT_EQ(Load(other), 0);
  void* r = GetRoot_Tree(other);
  EXPECT_EQ(Value(Get_Tree(r, 1)), 22);
  EXPECT_EQ(Value(Get_Tree(r, 2)), 33);
  EXPECT_EQ(Value(Get_Tree(Get_Tree(r, 2), 1)), 34);
  Shutdown_Tree(other);
}

TEST_F(TreeFilesTest, FailedStoreKeepsTheOldFile) {
  void* root = Node(nullptr, 1);
  Node(root, 2);
  ASSERT_EQ(Store(), 0);
  std::string before = Bytes();
  tree->RamToFile = [](void*, int32_t level, void*& a) {
    a = nullptr;
    return level == 0;
  };
  EXPECT_EQ(Store(), -1);
  EXPECT_STREQ(Error_Tree, "Tree.Store - RamToFile failed");
  EXPECT_EQ(tree->StoredLength, 0);
  EXPECT_EQ(Bytes(), before);
}

// Whichever write or sync of a store fails, the store reports it, the old file stays as it
// was and no temporary file is left; the run that no failure reaches stores the whole tree.
TEST_F(TreeFilesTest, AStoreFailingAtAnyWriteOrSyncKeepsTheOldFile) {
  namespace pf = qm::platform;
  void* root = Node(nullptr, 1);
  ASSERT_EQ(Store(), 0);
  const std::string before = Bytes();
  // More records than one write moves: 6101 records of 12 bytes in the file.
  for (int32_t g = 0; g < 100; ++g) {
    void* group = Node(root, g);
    for (int32_t c = 0; c < 60; ++c) Node(group, c);
  }
  const size_t whole = 20 + 12 * (1 + 100 + 6000);
  for (bool keepOpen : {false, true}) {
    for (pf::FileCall kind : {pf::FileCall::Write, pf::FileCall::Sync}) {
      int64_t n = 1;
      for (;; ++n) {
        pf::FailFileCall(kind, n, EIO);
        const int32_t code = Store(!keepOpen);
        const bool struck = pf::FailedFileCalls(kind) > 0;
        pf::ResetFileCalls();
        if (!struck) {
          ASSERT_EQ(code, 0);
          break;
        }
        EXPECT_EQ(code, -36) << n;
        EXPECT_NE(Error_Tree[0], 0) << n;
        EXPECT_EQ(tree->StoredLength, 0) << n;
        EXPECT_FALSE(tree->File.IsOpen) << n;
        EXPECT_EQ(Bytes(), before) << n;
        int items = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++items;
        EXPECT_EQ(items, 1) << n;
      }
      EXPECT_GT(n, kind == pf::FileCall::Write ? 2 : 1);
      EXPECT_EQ(tree->File.IsOpen, keepOpen);
      EXPECT_EQ(tree->StoredLength, int32_t(whole));
      Close_TreeFiles(tree);
      EXPECT_EQ(Bytes().size(), whole);
      qm::test::WriteFileBytes(path, before);
    }
  }
}

TEST_F(TreeFilesTest, BundleStoreAndLoadAtAnOffset) {
  void* root = Node(nullptr, 1);
  Node(root, 2);
  FileHandle bundle;
  ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, 1 | 2 | 8 | 0x20, bundle));
  int32_t length = 0;
  ASSERT_EQ(StoreToBundle_TreeFiles(bundle, 256, tree, length), 0);
  EXPECT_EQ(length, 20 + 24);
  EXPECT_EQ(qm::NodeHeader(root)->FilePosition, 256 + 20);
  const int32_t s[3] = {8, 8, 8};
  TreePtr other = Define_Tree("O.OR", 3, s, s, ToRam, ToFile, nullptr);
  int32_t levels = 0, sizes[3];
  void* r = reinterpret_cast<void*>(1);
  EXPECT_EQ(LoadFromBundle_TreeFiles(bundle, 0, other, levels, sizes, 3, r), 0);
  EXPECT_EQ(r, reinterpret_cast<void*>(1));  // no tree in the bundle: nothing changes
  ASSERT_EQ(LoadFromBundle_TreeFiles(bundle, 256, other, levels, sizes, 3, r), 0);
  EXPECT_EQ(Value(Get_Tree(r, 1)), 2);
  int32_t position = 0;
  GetPosition_IOBytes(bundle, position);
  EXPECT_EQ(position, 256 + length);
  Close_IOBytes(bundle);
  Shutdown_Tree(other);
}

TEST_F(TreeFilesTest, InfoAndListing) {
  void* root = Node(nullptr, 1);
  static_cast<int32_t*>(root)[0] = 1000;
  Node(root, 2);
  ASSERT_EQ(Store(), 0);
  int32_t levels = 0, sizes[8] = {}, version = 0, size = 4;
  bool swap = true;
  ASSERT_EQ(LoadInfo_TreeFiles(path.c_str(), int(path.size()), nullptr, levels, sizes, 8, swap,
                               &version, size),
            0);
  EXPECT_EQ(levels, 3);
  EXPECT_FALSE(swap);
  EXPECT_EQ(version, 1000);
  qm::console_record::Clear();
  List_TreeFiles(path.c_str(), int(path.size()));
  EXPECT_EQ(qm::console_record::Text(),
            "  -> levels: 3;  sizes: 8, 8, 8;  swap: FALSE; version: 1000\n"
            "level: 0;  file offset: 20;  children: 1\n"
            "  level: 1;  file offset: 32;  children: 0\n"
            "total file length: 44\n");
}

}  // namespace
