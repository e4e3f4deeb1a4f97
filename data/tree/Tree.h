// data/tree/Tree.h
// The generic tree store: every hierarchical record set of the program (data tree, stimulus
// tree, analysis trees, amplifier-state, solution and marker trees) is a tree of up to 8
// levels whose nodes carry records of a fixed size per level. The store knows nothing of the
// records' contents; the owner supplies the record sizes and three procedures (convert from
// the file layout, build the file layout, initialise a new record).
//
// A tree lives in a named heap of the Buffer pool, one heap per tree: the descriptor, every
// node and every child vector are blocks of it, so deleting the heap frees the whole tree.
//
// Callers hold the address of a node's record; the node's header lies directly in front of
// it. Every query accepts nil and then gives a neutral answer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Buffer.h"
#include "IOBase.h"

constexpr int32_t MaxLevels_Tree = 8;

// Converts a record read from a tree file into its memory layout in place.
using FileToRamProc = bool (*)(void* record, int32_t level, int32_t fileSize, bool swap);
// Builds the file layout of a record; address receives where the file bytes are.
using RamToFileProc = bool (*)(void* record, int32_t level, void*& address);
// Converts a record from the file bytes where they lie (fileSize bytes at source, left as they
// are) into a record that arrives cleared. Must give what FileToRam gives for the same bytes.
using FileToRamFromProc = bool (*)(void* record, int32_t level, const void* source,
                                   int32_t fileSize, bool swap);
// Initialises a new record.
using RecordInitProc = void (*)(void* record, int32_t level);

struct TreeDescriptor {
  int32_t LevelCount;                     // 1 .. 8
  int32_t NodeSizes[MaxLevels_Tree];      // record bytes of every node of a level
  int32_t FileSizes[MaxLevels_Tree];      // record bytes of a level in the tree file
  void* LastWritten[MaxLevels_Tree];      // node of each level written to the file last
  FileToRamProc FileToRam;
  RamToFileProc RamToFile;
  RecordInitProc RecordInit;
  void* Root;
  BufferHandle Heap;
  int32_t StoredLength;                   // bytes in the file after the last store; 0 = none
  FileHandle File;                        // open while the tree's own file takes appends
  // Taken from one clock for all trees whenever nodes are removed, copied, made by a load or
  // inserted anywhere but at the tree's end (see qm::ShapeStamp); never the same for two shapes.
  uint64_t ShapeStamp;
};
using TreePtr = TreeDescriptor*;

// The header in front of every record. It holds real pointers, so it is larger than the
// 32 bytes a 32-bit build would use; nothing outside this module depends on its size.
struct TreeNode {
  void* Parent;          // nil for the root
  int32_t Index;         // 1-based among the parent's children; the root has 1
  int32_t ChildCount;
  int32_t Capacity;      // entries the child vector holds; 0 = no vector
  int32_t FilePosition;  // position of the record in the file it was last written to; 0 = never
  void** Children;       // the children's record addresses, in order
  int32_t Level;         // 0 for the root
  uint8_t DoNotStore;    // non-zero: the node and its subtree are left out of the file
  uint8_t Spare[3];
};
constexpr int32_t HeaderSize_Tree = 48;  // a multiple of 16 keeps records 16-byte aligned
static_assert(sizeof(TreeNode) <= HeaderSize_Tree, "node header fits its slot");

// The last failure of Define and of the tree files.
extern char Error_Tree[128];

TreePtr Define_Tree(const char* heapName, int high, int32_t levels, const int32_t* ramSizes,
                    int32_t ramCount, const int32_t* fileSizes, int32_t fileCount,
                    FileToRamProc fileToRam, RamToFileProc ramToFile, RecordInitProc recordInit);
void Shutdown_Tree(TreePtr& tree);
bool ReplaceDelete_Tree(TreePtr& newTree, void*& newRoot, TreePtr& oldTree, void*& oldRoot);

void* Create_Tree(TreePtr tree, void* parent);
void* Insert_Tree(TreePtr tree, void* parent, int32_t position);
void Delete_Tree(TreePtr tree, void*& node);
bool Copy_Tree(TreePtr tree, void* source, void* newParent, int32_t position);

void* GetRoot_Tree(TreePtr tree);
void* Get_Tree(void* node, int32_t i);
int32_t GetEntry_Tree(void* node);
void* GetParent_Tree(void* node);
void* GetAncestor_Tree(void* node, int32_t n);
int32_t Entries_Tree(void* node);
int32_t GetLevel_Tree(void* node);
bool GetMark_Tree(void* node);
void SetMark_Tree(void* node, bool mark);
bool GetShowChildren_Tree(void* node);
void SetShowChildren_Tree(void* node, bool show);
bool GetStore_Tree(void* node);
void SetStore_Tree(void* node, bool store);

void* GetNextNode_Tree(void* node, int32_t& level);
void* GetLastNode_Tree(void* node, int32_t& level);
bool FirstOnLevel_Tree(void*& node, int32_t level);
bool LastOnLevel_Tree(void*& node, int32_t level);
void* NextSister_Tree(void* node);
void* LastSister_Tree(void* node);
void* SearchFirst_Tree(void* node, int32_t level);
void* SearchLast_Tree(void* node, int32_t level);

using VisitProc_Tree = bool (*)(void* node, void* userData, int32_t level);
bool DoInTargetAndChildren_Tree(void* node, void* userData, int32_t level, int32_t deepestLevel,
                                bool all, bool recurse, VisitProc_Tree visitor);

template <std::size_t N, std::size_t A, std::size_t B>
TreePtr Define_Tree(const char (&heapName)[N], int32_t levels, const int32_t (&ramSizes)[A],
                    const int32_t (&fileSizes)[B], FileToRamProc f, RamToFileProc r,
                    RecordInitProc i) {
  return Define_Tree(heapName, int(N) - 1, levels, ramSizes, int32_t(A), fileSizes, int32_t(B), f,
                     r, i);
}

namespace qm {
// The header of a node (nil for nil); the tree files build nodes directly through these.
inline TreeNode* NodeHeader(void* record) {
  return record ? reinterpret_cast<TreeNode*>(static_cast<uint8_t*>(record) - HeaderSize_Tree)
                : nullptr;
}
// A stamp that stays the same while the tree only grows at its end: a node inserted as the last
// child of the root or of a node that is itself last among its sisters, up to the root. Such a
// node comes after every node already there in the tree's order (parents before children,
// sisters in order), so whoever walked the tree up to a stamp need only walk on from where the
// walk ended. Every other change of the tree's shape takes a new stamp: a removal, a copy, a
// load, an insertion in front of a node or under one with later sisters. Changes of the store
// flags are stamped apart (StoreFlagStamp), and changes inside records not at all.
uint64_t ShapeStamp(TreePtr tree);
// Changes whenever a node's store flag changes, in any tree.
uint64_t StoreFlagStamp();
// Allocates a cleared node of the level with header fields zero; nil when the heap is full.
// A caller that fills the first `filled` record bytes itself (a load) has only the rest cleared.
void* AllocateNode(TreePtr tree, int32_t level, int32_t filled = 0);
// Makes a record of the level out of a fresh block of `size` bytes: clears the header and the
// record beyond its first `filled` bytes, which the caller fills.
void* StartNode(TreePtr tree, void* block, int64_t size, int32_t level, int64_t filled);
// Frees a node with its subtree.
void FreeSubtree(TreePtr tree, void* node);
// Allocates a child vector of exactly n entries for the node; FALSE when the heap is full.
bool AllocateChildren(TreePtr tree, void* node, int32_t n);
// A converter that can also read a record's file bytes where they lie names that second entry
// here (nil takes it back); a load of any tree with the first entry then builds each record
// once from the bytes it reads, instead of copying them into the node to convert them there.
void SetFileToRamFrom(FileToRamProc inPlace, FileToRamFromProc fromSource);
// The second entry of a converter; nil when it has none.
FileToRamFromProc FileToRamFrom(FileToRamProc inPlace);
}  // namespace qm
