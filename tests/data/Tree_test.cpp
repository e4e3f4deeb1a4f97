/*
 * Builds small trees through the public calls and checks the stored entry numbers, levels, vector
 * capacities and file positions. Each test starts with a fresh five-level tree made in SetUp, and
 * TearDown shuts that same tree down, so a test may empty or replace it but must leave the pointer
 * usable. Nodes are plain void pointers; the tests read their bookkeeping through qm::NodeHeader
 * and their first data bytes directly. Entry positions count from 1 and levels from 0 at the root.
 * Failures are reported by null or false results, with Define_Tree also leaving a message in
 * Error_Tree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Buffer.h"
#include "Tree.h"

namespace {

int inits = 0;
// SetUp resets the counter, so a test sees only the nodes it initialised itself.
void CountInit(void*, int32_t) { ++inits; }

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    inits = 0;
    const int32_t ram[5] = {16, 16, 16, 16, 16};
    // The file size exceeds the RAM size only at level 4 (24 against 16), which lets a test tell
    // which of the two decides the node size.
    const int32_t file[5] = {8, 8, 8, 8, 24};
    tree = Define_Tree("TestBuf.OR", 5, ram, file, nullptr, nullptr, CountInit);
    ASSERT_NE(tree, nullptr);
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    InitModule_Buffer();
  }
  // Asks each child for its own stored number instead of using the loop index. A result of 1 to n
  // therefore proves that positions and stored numbers agree.
  std::vector<int32_t> Indices(void* parent) {
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= Entries_Tree(parent); ++i) v.push_back(GetEntry_Tree(Get_Tree(parent, i)));
    return v;
  }
  TreePtr tree = nullptr;
};

TEST_F(TreeTest, DefineRefusesBadParametersAndLeavesNoHeap) {
  const int32_t four[4] = {1, 2, 3, 4};
  const int32_t five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(Define_Tree("Bad.OR", 5, four, five, nullptr, nullptr, nullptr), nullptr);
  // The message gives the level count, then the lengths of the two size arrays. Five levels with
  // only four RAM sizes read "5,4,5".
  EXPECT_STREQ(Error_Tree, "Define - illegal parameters: 5,4,5");
  EXPECT_EQ(Lookup_Buffer("Bad.OR"), nullptr);
  EXPECT_EQ(Define_Tree("Bad.OR", 0, five, five, nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(Error_Tree, "Define - illegal parameters: 0,5,5");
  EXPECT_EQ(Define_Tree("", 1, five, five, nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(Error_Tree, "Define - empty heap name");
  // Node sizes are the larger of the two sizes per level; unused levels stay 0.
  EXPECT_EQ(tree->NodeSizes[4], 24);
  EXPECT_EQ(tree->NodeSizes[5], 0);
}

TEST_F(TreeTest, RootOnceAndGrowingChildVector) {
  void* root = Create_Tree(tree, nullptr);
  ASSERT_NE(root, nullptr);
  // A null parent asks for the root, and a tree takes only one.
  EXPECT_EQ(Create_Tree(tree, nullptr), nullptr);
  EXPECT_EQ(GetEntry_Tree(root), 1);
  for (int i = 0; i < 9; ++i) ASSERT_NE(Create_Tree(tree, root), nullptr);
  // Nine children sit in a vector with room for 16, so capacity runs ahead of the entry count
  // while children are added one by one.
  EXPECT_EQ(qm::NodeHeader(root)->Capacity, 16);
  EXPECT_EQ(Indices(root), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // One root and nine children; the refused second root did not reach the init callback.
  EXPECT_EQ(inits, 10);
}

TEST_F(TreeTest, InsertRenumbersAndRefusesOutsidePositions) {
  void* root = Create_Tree(tree, nullptr);
  void* a = Create_Tree(tree, root);
  Create_Tree(tree, root);
  Create_Tree(tree, root);
  void* first = Insert_Tree(tree, root, 1);
  ASSERT_NE(first, nullptr);
  // The new node took position 1, so the former first child moved up to 2.
  EXPECT_EQ(GetEntry_Tree(a), 2);
  EXPECT_EQ(Indices(root), (std::vector<int32_t>{1, 2, 3, 4}));
  // With four children, 5 is the last position allowed, as it appends. Position 6 would leave a
  // gap.
  EXPECT_EQ(Insert_Tree(tree, root, 6), nullptr);
  EXPECT_NE(Insert_Tree(tree, root, 5), nullptr);
  EXPECT_EQ(Insert_Tree(tree, nullptr, 2), nullptr);
}

TEST_F(TreeTest, DeleteFreesVectorAndMarksParentUnwritten) {
  void* root = Create_Tree(tree, nullptr);
  void* g = Create_Tree(tree, root);
  void* s1 = Create_Tree(tree, g);
  void* s2 = Create_Tree(tree, g);
  void* s3 = Create_Tree(tree, g);
  // A nonzero file position stands for a node already written. Deleting a child must bring it back
  // to 0, because the parent's stored form no longer matches.
  qm::NodeHeader(g)->FilePosition = 100;
  Delete_Tree(tree, s1);
  // Delete_Tree takes the pointer by reference and clears it, so the caller keeps no dangling
  // node.
  EXPECT_EQ(s1, nullptr);
  EXPECT_EQ(GetEntry_Tree(s2), 1);
  EXPECT_EQ(GetEntry_Tree(s3), 2);
  EXPECT_EQ(qm::NodeHeader(g)->FilePosition, 0);
  Delete_Tree(tree, s2);
  // Set again because the first deletion cleared it. This time the last child goes, which must
  // also release the child vector.
  qm::NodeHeader(g)->FilePosition = 100;
  Delete_Tree(tree, s3);
  EXPECT_EQ(qm::NodeHeader(g)->Capacity, 0);
  EXPECT_EQ(qm::NodeHeader(g)->FilePosition, 0);
  Delete_Tree(tree, root);
  EXPECT_EQ(GetRoot_Tree(tree), nullptr);
}

TEST_F(TreeTest, QueriesOfNilAndOutOfRange) {
  EXPECT_EQ(Get_Tree(nullptr, 1), nullptr);
  EXPECT_EQ(Entries_Tree(nullptr), 0);
  EXPECT_EQ(GetLevel_Tree(nullptr), 0);
  EXPECT_FALSE(GetMark_Tree(nullptr));
  EXPECT_FALSE(GetStore_Tree(nullptr));
  void* root = Create_Tree(tree, nullptr);
  EXPECT_EQ(Get_Tree(root, 0), nullptr);
  void* n = root;
  // Each pass goes one level down, from the root at 0 to n at level 4, the deepest of the five.
  for (int l = 1; l <= 4; ++l) n = Create_Tree(tree, n);
  EXPECT_EQ(Create_Tree(tree, n), nullptr);  // the deepest level has no children
  // The number is the count of steps upwards: four from level 4 reach the root, a fifth goes past
  // it.
  EXPECT_EQ(GetAncestor_Tree(n, 4), root);
  EXPECT_EQ(GetAncestor_Tree(n, 5), nullptr);
  SetMark_Tree(n, true);
  SetShowChildren_Tree(n, false);
  // Node data begins with a 32-bit flag word. Marking the node and hiding its children leaves
  // exactly the two lowest bits set, 1 + 2 = 3.
  EXPECT_EQ(*static_cast<uint32_t*>(n), 3u);
  EXPECT_TRUE(GetMark_Tree(n));
  EXPECT_FALSE(GetShowChildren_Tree(n));
  SetStore_Tree(n, false);
  EXPECT_FALSE(GetStore_Tree(n));
}

TEST_F(TreeTest, NextSisterSkipsSeriesWithoutSweeps) {
  void* root = Create_Tree(tree, nullptr);
  void* g = Create_Tree(tree, root);
  void* s1 = Create_Tree(tree, g);
  Create_Tree(tree, g);  // no sweeps
  void* s3 = Create_Tree(tree, g);
  Create_Tree(tree, s1);
  void* last1 = Create_Tree(tree, s1);
  void* first3 = Create_Tree(tree, s3);
  // The sweeps are at level 3 under different series. The search has to climb from s1, pass the
  // empty second series and come down again in s3.
  EXPECT_EQ(NextSister_Tree(last1), first3);
  EXPECT_EQ(NextSister_Tree(first3), nullptr);
  EXPECT_EQ(LastSister_Tree(first3), last1);
  EXPECT_EQ(SearchFirst_Tree(root, 3), Get_Tree(s1, 1));
  EXPECT_EQ(SearchLast_Tree(root, 3), first3);
}

TEST_F(TreeTest, CopyDuplicatesSubtreeUnwritten) {
  void* root = Create_Tree(tree, nullptr);
  void* g = Create_Tree(tree, root);
  void* s = Create_Tree(tree, g);
  // The inner call makes a child of s, and the outer one gives that child a single child of its
  // own.
  for (int i = 0; i < 3; ++i) Create_Tree(tree, Create_Tree(tree, s));
  // Offset 4 skips the flag word; the four bytes include the terminating zero.
  std::memcpy(static_cast<char*>(s) + 4, "abc", 4);
  SetMark_Tree(s, true);
  qm::NodeHeader(s)->FilePosition = 77;
  SetStore_Tree(s, false);
  // s is at level 2, but a child of root would be at level 1.
  EXPECT_FALSE(Copy_Tree(tree, s, root, 1));  // level mismatch
  ASSERT_TRUE(Copy_Tree(tree, s, g, 2));
  void* copy = Get_Tree(g, 2);
  EXPECT_STREQ(static_cast<char*>(copy) + 4, "abc");
  EXPECT_TRUE(GetMark_Tree(copy));
  // The original has its store flag off and file position 77. The copy takes over data and mark
  // but starts storable and at position 0.
  EXPECT_TRUE(GetStore_Tree(copy));
  EXPECT_EQ(qm::NodeHeader(copy)->FilePosition, 0);
  EXPECT_EQ(Entries_Tree(copy), 3);
  // A copied vector is sized to its three children, without the spare room that adding them singly
  // gives.
  EXPECT_EQ(qm::NodeHeader(copy)->Capacity, 3);
  EXPECT_EQ(Entries_Tree(Get_Tree(copy, 2)), 1);
  EXPECT_EQ(GetParent_Tree(Get_Tree(copy, 2)), copy);
}

TEST_F(TreeTest, VisitorStopsOnFalseAndHonoursMarks) {
  void* root = Create_Tree(tree, nullptr);
  void* a = Create_Tree(tree, root);
  Create_Tree(tree, root);
  SetMark_Tree(a, true);
  // Static, so the lambdas can use it without a capture and still convert to plain function
  // pointers.
  static int visits;
  visits = 0;
  auto count = [](void*, void*, int32_t) { ++visits; return true; };
  EXPECT_TRUE(DoInTargetAndChildren_Tree(root, nullptr, 0, 4, false, true, count));
  EXPECT_EQ(visits, 1);
  visits = 0;
  auto stop = [](void*, void*, int32_t) { return ++visits < 2; };
  // The second visit returns false, which ends the walk before the third node and becomes the
  // result.
  EXPECT_FALSE(DoInTargetAndChildren_Tree(root, nullptr, 0, 4, true, true, stop));
  EXPECT_EQ(visits, 2);
}

TEST_F(TreeTest, ReplaceDeleteTakesOverTheOldName) {
  const int32_t s[1] = {8};
  TreePtr fresh = Define_Tree("Fresh.OR", 1, s, s, nullptr, nullptr, nullptr);
  void* freshRoot = Create_Tree(fresh, nullptr);
  void* oldRoot = Create_Tree(tree, nullptr);
  // The old tree keeps its name and variable but takes over the new contents, hence one level
  // instead of five. Both fresh pointers are cleared, and oldRoot is updated to the new root.
  EXPECT_TRUE(ReplaceDelete_Tree(fresh, freshRoot, tree, oldRoot));
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(freshRoot, nullptr);
  EXPECT_EQ(tree->LevelCount, 1);
  EXPECT_EQ(GetRoot_Tree(tree), oldRoot);
  EXPECT_NE(Lookup_Buffer("TestBuf.OR"), nullptr);
  EXPECT_EQ(Lookup_Buffer("Fresh.OR"), nullptr);
}

}  // namespace
