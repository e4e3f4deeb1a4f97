// data/tree/TreeFiles.h
// The tree file format and the operations that read a file into a tree of the tree store and
// write a tree into a file: whole loads and stores (stand-alone or at an offset of a bundle
// file), and the incremental writes used while a data file grows: appending new nodes,
// rewriting the last part of the tree, rewriting one record in place.
//
// Layout (all Int32 in the writer's byte order, positions relative to the tree's start):
//   0  magic 0x54726565 (bytes "eerT" from a little-endian writer)
//   4  level count n, 1 .. 8
//   8  file record size of each level, level 0 first (4 * n bytes)
//   8 + 4n  the records in pre-order from the root; each record is followed by its Int32
//           child count, then the children's subtrees.
// Only nodes whose do-not-store flag is clear are written; a child count counts only those.
//
// Results: 0 success, -1 logical error, -2 illegal level count, anything else the file
// system's result code. Every failure leaves its text in Error_Tree.
//
// Every count, size and length read from a file is checked against the file's remaining bytes
// and the tree's limits before anything is allocated: a damaged file fails, never crashes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IOBase.h"
#include "IOBytes.h"
#include "Tree.h"

constexpr int32_t Magic_TreeFiles = 0x54726565;

int32_t Load_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                       int32_t& levels, int32_t* sizes, int32_t sizeCount, void*& root);
int32_t LoadFromBundle_TreeFiles(FileHandle& bundle, int32_t offset, TreePtr tree,
                                 int32_t& levels, int32_t* sizes, int32_t sizeCount, void*& root);
// Loads a tree from an image of a tree file held in memory.
int32_t LoadFromBytes_TreeFiles(const uint8_t* bytes, int64_t size, TreePtr tree, int32_t& levels,
                                int32_t* sizes, int32_t sizeCount, void*& root);
// block may be nil; blockSize is in: the bytes wanted, out: the bytes read.
int32_t LoadInfo_TreeFiles(const char* path, int high, BlowFishKey* key, int32_t& levels,
                           int32_t* sizes, int32_t sizeCount, bool& swap, void* block,
                           int32_t& blockSize);
int32_t Store_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                        bool closeAfterwards);
// Store_TreeFiles in two steps (see qm::StageReplace), for several trees whose syncs share one
// wait for the disk: Stage writes the whole tree beside its file; the caller forces
// staged.Replace.Handle to the disk; Commit puts the new file in place and keeps it open for
// appends, as Store_TreeFiles(..., false) does. A tree given up between the two (Drop) or whose
// step failed is left as not stored, so that its next store writes it whole.
struct StagedTree_TreeFiles {
  qm::StagedReplace Replace;
  int64_t End = 0;
};
int32_t Stage_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                        StagedTree_TreeFiles& staged);
int32_t Commit_TreeFiles(TreePtr tree, StagedTree_TreeFiles& staged);
void Drop_TreeFiles(TreePtr tree, StagedTree_TreeFiles& staged);
int32_t StoreToBundle_TreeFiles(FileHandle& bundle, int32_t offset, TreePtr tree,
                                int32_t& length);
int32_t Append_TreeFiles(TreePtr tree, void* node);
bool CheckAppend_TreeFiles(TreePtr tree, void* node, bool& allowed);
int32_t Overwrite_TreeFiles(TreePtr tree, void* node);
int32_t Replace_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                          void* node);
void Reset_TreeFiles(TreePtr tree);
void Close_TreeFiles(TreePtr tree);
bool IsStored_TreeFiles(void* node);
void* GetLastStored_TreeFiles(TreePtr tree, int32_t level);
void List_TreeFiles(const char* path, int high);

#define QM_H(N) (static_cast<int>(N) - 1)
template <std::size_t N, std::size_t S>
int32_t Load_TreeFiles(const char (&p)[N], BlowFishKey* k, TreePtr t, int32_t& levels,
                       int32_t (&sizes)[S], void*& root) {
  return Load_TreeFiles(p, QM_H(N), k, t, levels, sizes, int32_t(S), root);
}
template <std::size_t N>
int32_t Store_TreeFiles(const char (&p)[N], BlowFishKey* k, TreePtr t, bool close) {
  return Store_TreeFiles(p, QM_H(N), k, t, close);
}
#undef QM_H
