// data/tree/Tree.cpp
#include "Tree.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Strings.h"
#include "TreeFiles.h"

// Holds the reason of a failed Define_Tree, which clears it on entry; the other functions here
// report failure through their results alone.
char Error_Tree[128];

namespace {

constexpr uint8_t kHeapOrganization = 2;

// A node is handed around as the address of its record; the header lies directly in front of it in
// the same block.
TreeNode* H(void* record) { return qm::NodeHeader(record); }

// Allocation and release both take the block size from here, so the two must keep using the same
// formula.
int64_t NodeBlockSize(TreePtr tree, int32_t level) {
  return int64_t(HeaderSize_Tree) + tree->NodeSizes[level];
}

void SetError(const std::string& text) {
  Assign_Strings(Error_Tree, int(sizeof Error_Tree) - 1, text.c_str(), int(text.size()));
}

// The released size is computed from Capacity, which must therefore match the allocation exactly.
// ChildCount is left to the caller.
void FreeVector(TreePtr tree, TreeNode* h) {
  if (h->Children) {
    void* v = h->Children;
    Deallocate_Buffer(tree->Heap, int64_t(h->Capacity) * int64_t(sizeof(void*)), v);
  }
  h->Children = nullptr;
  h->Capacity = 0;
}

// Makes room for one more child; FALSE (vector unchanged) when the heap is full.
bool Grow(TreePtr tree, TreeNode* h) {
  if (h->ChildCount < h->Capacity) return true;
  // Capacity goes 0, 8, 16, 32; a vector made by AllocateChildren for exactly 5 children grows to
  // 10.
  int64_t capacity = h->Capacity == 0 ? 8 : int64_t(h->Capacity) * 2;
  if (capacity > INT32_MAX / int64_t(sizeof(void*))) return false;
  void** v = nullptr;
  Allocate_Buffer(tree->Heap, capacity * int64_t(sizeof(void*)), v);
  if (!v) return false;
  if (h->ChildCount > 0) std::memcpy(v, h->Children, size_t(h->ChildCount) * sizeof(void*));
  // The old vector is released after the new one is allocated and filled, so a full heap leaves
  // the children reachable.
  FreeVector(tree, h);
  h->Children = v;
  h->Capacity = int32_t(capacity);
  return true;
}

// Puts a node at a 1-based position (1 .. count + 1) of the parent's vector, which has room.
void PlaceChild(TreeNode* ph, void* parent, void* child, int32_t position) {
  // Runs from the end so that no pointer is overwritten before it has moved. With 3 children and
  // position 2, the third goes to slot 4, the second to slot 3, and the new child takes slot 2.
  for (int32_t i = ph->ChildCount; i >= position; --i) {
    ph->Children[i] = ph->Children[i - 1];
    H(ph->Children[i])->Index = i + 1;
  }
  ph->Children[position - 1] = child;
  ++ph->ChildCount;
  TreeNode* ch = H(child);
  ch->Parent = parent;
  ch->Index = position;
}

// Copies depth first. The header starts cleared, so the copy does not inherit DoNotStore, and the
// top node stays without a parent until PlaceChild links it. If one node fails, the partial copy
// is freed and the whole call gives nullptr.
void* CopySubtree(TreePtr tree, void* source, int32_t level) {
  if (level >= tree->LevelCount) return nullptr;
  TreeNode* sh = H(source);
  void* copy = qm::AllocateNode(tree, level);
  if (!copy) return nullptr;
  // Record bytes: as many as both trees hold for the level; the rest stays zero.
  std::memcpy(copy, source, size_t(tree->NodeSizes[level]));
  if (sh->ChildCount > 0) {
    if (!qm::AllocateChildren(tree, copy, sh->ChildCount)) {
      qm::FreeSubtree(tree, copy);
      return nullptr;
    }
    TreeNode* ch = H(copy);
    for (int32_t i = 0; i < sh->ChildCount; ++i) {
      void* c = CopySubtree(tree, sh->Children[i], level + 1);
      if (!c) {
        qm::FreeSubtree(tree, copy);
        return nullptr;
      }
      ch->Children[i] = c;
      H(c)->Parent = copy;
      H(c)->Index = i + 1;
      // Counting up child by child keeps ChildCount equal to the filled slots, so that FreeSubtree
      // after a failure does not follow an unset pointer.
      ++ch->ChildCount;
    }
  }
  return copy;
}

// A deleted node must never be used as the last written node of its level.
void ForgetWritten(TreePtr tree, void* node) {
  for (int32_t l = 0; l < MaxLevels_Tree; ++l) {
    void* w = tree->LastWritten[l];
    // Climbing from the written node also catches the case where an ancestor of it is deleted,
    // since the whole subtree goes with that ancestor.
    for (void* n = w; n; n = H(n)->Parent)
      if (n == node) {
        tree->LastWritten[l] = nullptr;
        break;
      }
  }
}

// The flags are the first four bytes of the record itself, not of the header: bit 0 is the mark,
// bit 1 hides the children. CopySubtree therefore carries them along.
uint32_t& FlagsWord(void* node) { return *static_cast<uint32_t*>(node); }

// The clocks of ShapeStamp and StoreFlagStamp. They only ever move on, also across trees that
// are shut down and defined again at the same address, so that no stamp taken earlier can come
// back; no initialisation resets them.
uint64_t ShapeClock_Tree = 0;
uint64_t StoreFlagClock_Tree = 0;

// An unchanged stamp means that the nodes seen earlier still stand in the same order, though new
// ones may follow at the tree's end. It does not vouch for the address of a Children vector, which
// Grow can replace during an unstamped append.
void Reshaped(TreePtr tree) {
  if (tree) tree->ShapeStamp = ++ShapeClock_Tree;
}

// Whether a node is the tree's root or the last child of its parent, and so on up to the root.
bool AtEnd(TreePtr tree, void* node) {
  for (void* n = node; n;) {
    TreeNode* h = H(n);
    // A node without a parent counts only if it is the tree's root; a detached one gives false,
    // which makes Insert_Tree stamp the tree.
    if (!h->Parent) return n == tree->Root;
    TreeNode* ph = H(h->Parent);
    if (ph->ChildCount < 1 || ph->Children[ph->ChildCount - 1] != n) return false;
    n = h->Parent;
  }
  return false;
}

// Clears the header and the record behind its first `kept` bytes: for a record of 216 bytes with
// 200 kept, the last 16 become 0. The cleared header means no parent, no children and no vector.
void* StartNodeUnstamped(void* block, int64_t size, int32_t level, int64_t kept) {
  std::memset(block, 0, size_t(HeaderSize_Tree));
  std::memset(static_cast<uint8_t*>(block) + HeaderSize_Tree + kept, 0,
              size_t(size - HeaderSize_Tree - kept));
  void* record = static_cast<uint8_t*>(block) + HeaderSize_Tree;
  H(record)->Level = level;
  return record;
}

// A cleared node for Insert_Tree, which stamps the tree itself when the node does not go at
// its end.
void* NewNode(TreePtr tree, int32_t level) {
  if (!tree || level < 0 || level >= tree->LevelCount) return nullptr;
  void* block = nullptr;
  int64_t size = NodeBlockSize(tree, level);
  Allocate_Buffer(tree->Heap, size, block);
  if (!block) return nullptr;
  return StartNodeUnstamped(block, size, level, 0);
}

}  // namespace

// Define_Tree already stamps a new tree and the clock starts counting at 1, so 0 stands for no
// tree.
uint64_t qm::ShapeStamp(TreePtr tree) { return tree ? tree->ShapeStamp : 0; }
uint64_t qm::StoreFlagStamp() { return StoreFlagClock_Tree; }

namespace qm {

// The nodes these make are linked in by their callers (a load, a copy) wherever those put them.
void* AllocateNode(TreePtr tree, int32_t level, int32_t filled) {
  if (!tree || level < 0 || level >= tree->LevelCount) return nullptr;
  void* block = nullptr;
  int64_t size = NodeBlockSize(tree, level);
  Allocate_Buffer(tree->Heap, size, block);
  if (!block) return nullptr;
  return StartNode(tree, block, size, level, filled);
}

void* StartNode(TreePtr tree, void* block, int64_t size, int32_t level, int64_t filled) {
  Reshaped(tree);
  // Clamping keeps the length of the second clearing from going negative when `filled` exceeds the
  // record; a negative value counts as 0. The block must have the level's full block size, since
  // FreeSubtree releases that much.
  const int64_t kept = std::clamp<int64_t>(filled, 0, tree->NodeSizes[level]);
  return StartNodeUnstamped(block, size, level, kept);
}

// The node must not have a vector yet, as its pointer is simply overwritten. The caller fills the
// slots and raises ChildCount.
bool AllocateChildren(TreePtr tree, void* node, int32_t n) {
  Reshaped(tree);
  TreeNode* h = H(node);
  void** v = nullptr;
  Allocate_Buffer(tree->Heap, int64_t(n) * int64_t(sizeof(void*)), v);
  if (!v) return false;
  h->Children = v;
  h->Capacity = n;
  h->ChildCount = 0;
  return true;
}

namespace {
// Few converters have a second entry; a load looks its tree's up once.
struct ConverterPair {
  FileToRamProc inPlace;
  FileToRamFromProc fromSource;
};
ConverterPair converterPairs[8];
}  // namespace

void SetFileToRamFrom(FileToRamProc inPlace, FileToRamFromProc fromSource) {
  if (!inPlace) return;
  ConverterPair* slot = nullptr;
  // An entry for the same converter is looked for before an empty slot, so registering twice
  // replaces the pair instead of adding a second. A null fromSource empties the slot for reuse.
  for (ConverterPair& p : converterPairs)
    if (p.inPlace == inPlace) slot = &p;
  for (ConverterPair& p : converterPairs)
    if (!slot && !p.inPlace) slot = &p;
  if (!slot) return;  // the table is full: that converter's loads keep the first entry
  *slot = fromSource ? ConverterPair{inPlace, fromSource} : ConverterPair{};
}

FileToRamFromProc FileToRamFrom(FileToRamProc inPlace) {
  if (!inPlace) return nullptr;
  for (const ConverterPair& p : converterPairs)
    if (p.inPlace == inPlace) return p.fromSource;
  return nullptr;
}

// Releases children before the vector and header that lead to them. It does not unlink the node
// from its parent, tree->Root or LastWritten; Delete_Tree does that beforehand.
void FreeSubtree(TreePtr tree, void* node) {
  if (!node) return;
  Reshaped(tree);
  TreeNode* h = H(node);
  for (int32_t i = 0; i < h->ChildCount; ++i) FreeSubtree(tree, h->Children[i]);
  FreeVector(tree, h);
  void* block = h;
  Deallocate_Buffer(tree->Heap, NodeBlockSize(tree, h->Level), block);
}

}  // namespace qm

TreePtr Define_Tree(const char* heapName, int high, int32_t levels, const int32_t* ramSizes,
                    int32_t ramCount, const int32_t* fileSizes, int32_t fileCount,
                    FileToRamProc fileToRam, RamToFileProc ramToFile, RecordInitProc recordInit) {
  Clear_Strings(Error_Tree);
  if (!heapName || Length_Strings(heapName, high) == 0) {
    SetError("Define - empty heap name");
    return nullptr;
  }
  if (levels <= 0 || levels > ramCount || levels > fileCount || levels > MaxLevels_Tree ||
      !ramSizes || !fileSizes) {
    SetError("Define - illegal parameters: " + std::to_string(levels) + "," +
             std::to_string(ramCount) + "," + std::to_string(fileCount));
    return nullptr;
  }
  for (int32_t l = 0; l < levels; ++l)
    if (ramSizes[l] < 0 || fileSizes[l] < 0) {
      SetError("Define - illegal parameters: " + std::to_string(levels) + "," +
               std::to_string(ramCount) + "," + std::to_string(fileCount));
      return nullptr;
    }
  BufferHandle heap = Create_Buffer(heapName, high, kHeapOrganization);
  if (!heap) {
    SetError("Define - allocation of heap failed");
    return nullptr;
  }
  TreePtr tree = nullptr;
  // The descriptor lives in the tree's own heap, so deleting the heap later releases descriptor
  // and nodes together.
  Allocate_Buffer(heap, int64_t(sizeof(TreeDescriptor)), tree);
  if (!tree) {
    Delete_Buffer(heap);
    SetError("Define - allocation of Tree failed");
    return nullptr;
  }
  std::memset(static_cast<void*>(tree), 0, sizeof(TreeDescriptor));
  tree->File = FileHandle{};
  tree->LevelCount = levels;
  tree->Heap = heap;
  tree->FileToRam = fileToRam;
  tree->RamToFile = ramToFile;
  tree->RecordInit = recordInit;
  for (int32_t l = 0; l < levels; ++l) {
    // A block has room for the larger of the two forms, so a record can be held in either: with
    // 440 bytes in memory and 438 in the file, the node gets 440.
    tree->NodeSizes[l] = ramSizes[l] > fileSizes[l] ? ramSizes[l] : fileSizes[l];
    tree->FileSizes[l] = fileSizes[l];
  }
  Reshaped(tree);
  return tree;
}

void Shutdown_Tree(TreePtr& tree) {
  if (!tree) return;
  // File and heap handle are both taken from the descriptor, so this has to happen before the heap
  // that contains it is deleted.
  Close_TreeFiles(tree);
  BufferHandle heap = tree->Heap;
  tree = nullptr;
  Delete_Buffer(heap);
}

// Destroys the old tree and lets the new one take over its heap name and the caller's old
// references. A missing tree gives FALSE with nothing changed; if the renaming fails, the old tree
// is already gone and all four references are null.
bool ReplaceDelete_Tree(TreePtr& newTree, void*& newRoot, TreePtr& oldTree, void*& oldRoot) {
  if (!newTree || !oldTree) return false;
  if (oldTree->Root) {
    // The local copy matters: Delete_Tree clears tree->Root before it frees the node, so a
    // reference to tree->Root itself would be null by then.
    void* r = oldTree->Root;
    Delete_Tree(oldTree, r);
  }
  char fullName[256];
  GetSpec_Buffer(oldTree->Heap, fullName);
  Close_TreeFiles(oldTree);
  BufferHandle oldHeap = oldTree->Heap;
  // The old heap must go before the new one can take its name.
  Delete_Buffer(oldHeap);
  TreePtr tree = newTree;
  Reshaped(tree);
  BufferHandle renamed = Rename_Buffer(tree->Heap, fullName, int(sizeof fullName) - 1);
  if (!renamed) {
    oldTree = nullptr;
    oldRoot = nullptr;
  } else {
    tree->Heap = renamed;
    oldTree = tree;
    oldRoot = tree->Root;
  }
  newTree = nullptr;
  newRoot = nullptr;
  return oldTree != nullptr;
}

void* Insert_Tree(TreePtr tree, void* parent, int32_t position) {
  if (!tree) return nullptr;
  if (!parent) {
    // A null parent asks for the root, which exists once per tree and has position 1.
    if (position != 1 || tree->Root) return nullptr;
    void* root = NewNode(tree, 0);
    if (!root) return nullptr;
    Reshaped(tree);
    H(root)->Index = 1;
    tree->Root = root;
    if (tree->RecordInit) tree->RecordInit(root, 0);
    return root;
  }
  TreeNode* ph = H(parent);
  int32_t level = ph->Level + 1;
  if (level >= tree->LevelCount) return nullptr;
  if (position < 1 || position > ph->ChildCount + 1) return nullptr;
  // Room in the vector is secured before the node is allocated, so a failure here leaves no
  // unlinked node behind.
  if (!Grow(tree, ph)) return nullptr;
  void* node = NewNode(tree, level);
  if (!node) return nullptr;
  // Has to be decided before PlaceChild raises the count: with 3 children, position 4 is an
  // append, but compared with the new count of 4 it would look like an insertion. Appending to a
  // parent that is not at the tree's end also stamps, because later nodes follow it.
  if (position <= ph->ChildCount || !AtEnd(tree, parent)) Reshaped(tree);
  PlaceChild(ph, parent, node, position);
  // Called after linking, so the initialiser can already reach the parent and the entry number.
  // Copy_Tree does not call it.
  if (tree->RecordInit) tree->RecordInit(node, level);
  return node;
}

void* Create_Tree(TreePtr tree, void* parent) {
  if (!tree) return nullptr;
  return Insert_Tree(tree, parent, parent ? H(parent)->ChildCount + 1 : 1);
}

// Unlinks the node, frees its subtree and sets the caller's variable to null. That variable must
// not be tree->Root or a slot of a Children vector, because both change before the node is freed.
void Delete_Tree(TreePtr tree, void*& node) {
  if (!tree || !node) return;
  Reshaped(tree);
  TreeNode* h = H(node);
  void* parent = h->Parent;
  // Needs the Parent links of the subtree, so it must run before FreeSubtree.
  ForgetWritten(tree, node);
  if (!parent) {
    if (tree->Root == node) tree->Root = nullptr;
  } else {
    TreeNode* ph = H(parent);
    int32_t at = h->Index;
    if (at >= 1 && at <= ph->ChildCount && ph->Children[at - 1] == node) {
      // Closes the gap and renumbers: deleting child 2 of 4 moves the third and fourth to slots 2
      // and 3 with matching Index.
      for (int32_t i = at; i < ph->ChildCount; ++i) {
        ph->Children[i - 1] = ph->Children[i];
        H(ph->Children[i - 1])->Index = i;
      }
      --ph->ChildCount;
      if (ph->ChildCount == 0) FreeVector(tree, ph);
    }
    ph->FilePosition = 0;
  }
  qm::FreeSubtree(tree, node);
  node = nullptr;
}

bool Copy_Tree(TreePtr tree, void* source, void* newParent, int32_t position) {
  if (!tree || !source || !newParent) return false;
  TreeNode* ph = H(newParent);
  int32_t level = H(source)->Level;
  // The source must come from the level directly below the new parent. This also rules out copying
  // a node into its own subtree.
  if (level != ph->Level + 1 || level >= tree->LevelCount) return false;
  if (position < 1 || position > ph->ChildCount + 1) return false;
  Reshaped(tree);
  if (!Grow(tree, ph)) return false;
  // The copy is complete before it is linked, so a failure leaves the parent's children as they
  // were.
  void* copy = CopySubtree(tree, source, level);
  if (!copy) return false;
  PlaceChild(ph, newParent, copy, position);
  return true;
}

void* GetRoot_Tree(TreePtr tree) { return tree ? tree->Root : nullptr; }

// Positions are 1-based; 0 and anything beyond the last child give nullptr.
void* Get_Tree(void* node, int32_t i) {
  if (!node) return nullptr;
  TreeNode* h = H(node);
  if (i <= 0 || i > h->ChildCount) return nullptr;
  return h->Children[i - 1];
}

int32_t GetEntry_Tree(void* node) { return node ? H(node)->Index : 0; }
void* GetParent_Tree(void* node) { return node ? H(node)->Parent : nullptr; }

// With n = 0 this is the node itself, with n equal to its level the root; a larger n gives
// nullptr.
void* GetAncestor_Tree(void* node, int32_t n) {
  if (!node || n < 0 || n > H(node)->Level) return nullptr;
  while (n-- > 0 && node) node = H(node)->Parent;
  return node;
}

int32_t Entries_Tree(void* node) { return node ? H(node)->ChildCount : 0; }
// A null node gives 0, the same as a root, so callers that must tell them apart have to test the
// pointer.
int32_t GetLevel_Tree(void* node) { return node ? H(node)->Level : 0; }

bool GetMark_Tree(void* node) { return node && (FlagsWord(node) & 1u) != 0; }
void SetMark_Tree(void* node, bool mark) {
  if (!node) return;
  if (mark)
    FlagsWord(node) |= 1u;
  else
    FlagsWord(node) &= ~1u;
}
// The bit is stored inverted, so a cleared new record shows its children.
bool GetShowChildren_Tree(void* node) { return node && (FlagsWord(node) & 2u) == 0; }
void SetShowChildren_Tree(void* node, bool show) {
  if (!node) return;
  if (show)
    FlagsWord(node) &= ~2u;
  else
    FlagsWord(node) |= 2u;
}
bool GetStore_Tree(void* node) { return node && H(node)->DoNotStore == 0; }
void SetStore_Tree(void* node, bool store) {
  if (!node) return;
  const uint8_t flag = store ? 0 : 1;
  // Setting the value a node already has must not move the clock, or holders of a StoreFlagStamp
  // would see a change where there is none.
  if (H(node)->DoNotStore == flag) return;
  H(node)->DoNotStore = flag;
  ++StoreFlagClock_Tree;
}

namespace {

// The next (forward) or previous sister of a node, climbing to the parent while there is none
// that way; `level` follows every climb.
void* StepSister(void* node, int32_t& level, bool forward) {
  while (node) {
    TreeNode* h = H(node);
    void* parent = h->Parent;
    if (!parent) return nullptr;
    TreeNode* ph = H(parent);
    // Index is 1-based and Children 0-based: for Index 2 the next sister is Children[2] and the
    // previous one Children[0].
    if (forward ? h->Index < ph->ChildCount : h->Index > 1)
      return ph->Children[forward ? h->Index : h->Index - 2];
    node = parent;
    --level;
  }
  return nullptr;
}

// Walks down from a node, through its first (forward) or last children, to the first node of a
// deeper level; steps on to sisters of a dead end without leaving the node's subtree.
bool DescendToLevel(void*& node, int32_t level, bool forward) {
  if (!node) return false;
  int32_t start = H(node)->Level;
  // A node already at or below the wanted level is its own answer. On failure the caller's `node`
  // keeps its value.
  if (start >= level) return true;
  if (H(node)->ChildCount == 0) return false;
  void* n = node;
  int32_t l = start;
  for (;;) {
    TreeNode* h = H(n);
    if (h->ChildCount > 0) {
      n = h->Children[forward ? 0 : h->ChildCount - 1];
      ++l;
    } else {
      n = StepSister(n, l, forward);
      // A level back at the start means the step has climbed out of the subtree: starting from
      // level 1, a sister on level 2 is still inside, one on level 1 is not.
      if (!n || l <= start) return false;
    }
    if (l >= level) {
      node = n;
      return true;
    }
  }
}

// The nearest node of the same level after (forward) or before a node, across parents.
void* SisterOnLevel(void* node, bool forward) {
  if (!node) return nullptr;
  int32_t target = H(node)->Level;
  int32_t l = target;
  void* n = node;
  for (;;) {
    n = StepSister(n, l, forward);
    if (!n) return nullptr;
    if (l == target) return n;
    void* m = n;
    // If the climbed-to node has no descendant on the target level, the loop steps on from it.
    // After the last sweep of series 1, with series 2 empty, this reaches the first sweep of
    // series 3.
    if (DescendToLevel(m, target, forward) && H(m)->Level == target) return m;
  }
}

}  // namespace

// `level` must hold the node's own level on entry and is lowered with each climb. The node's
// children are not visited.
void* GetNextNode_Tree(void* node, int32_t& level) {
  return StepSister(node, level, true);
}
void* GetLastNode_Tree(void* node, int32_t& level) {
  return StepSister(node, level, false);
}

bool FirstOnLevel_Tree(void*& node, int32_t level) {
  return DescendToLevel(node, level, true);
}
bool LastOnLevel_Tree(void*& node, int32_t level) {
  return DescendToLevel(node, level, false);
}

void* NextSister_Tree(void* node) {
  return SisterOnLevel(node, true);
}
void* LastSister_Tree(void* node) {
  return SisterOnLevel(node, false);
}

namespace {
// Gives the first node at or below the level in a depth-first walk, taking the children in reverse
// order when searching backward.
void* SearchDown(void* node, int32_t level, bool forward) {
  TreeNode* h = H(node);
  if (h->Level >= level) return node;
  for (int32_t k = 0; k < h->ChildCount; ++k) {
    void* c = h->Children[forward ? k : h->ChildCount - 1 - k];
    if (void* f = SearchDown(c, level, forward)) return f;
  }
  return nullptr;
}
}  // namespace

void* SearchFirst_Tree(void* node, int32_t level) {
  return node ? SearchDown(node, level, true) : nullptr;
}
void* SearchLast_Tree(void* node, int32_t level) {
  return node ? SearchDown(node, level, false) : nullptr;
}

// Visits a node before its children. A FALSE from the visitor ends the whole walk and becomes the
// result; a null node or visitor counts as success. The visitor must not delete its node, whose
// header is read afterwards and whose parent's loop continues by position.
bool DoInTargetAndChildren_Tree(void* node, void* userData, int32_t level, int32_t deepestLevel,
                                bool all, bool recurse, VisitProc_Tree visitor) {
  if (!node || !visitor) return true;
  // Without `all`, an unmarked node is passed over, but its children are still examined.
  if ((all || GetMark_Tree(node)) && !visitor(node, userData, level)) return false;
  if (recurse && level < deepestLevel) {
    TreeNode* h = H(node);
    for (int32_t i = 0; i < h->ChildCount; ++i)
      if (!DoInTargetAndChildren_Tree(h->Children[i], userData, level + 1, deepestLevel, all,
                                      recurse, visitor))
        return false;
  }
  return true;
}
