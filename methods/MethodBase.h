// methods/MethodBase.h
// The record behind a method list handle: the protocol event lines of the series that an
// electrochemical method acquired, addressed by the series' 1-based method tag. Only
// methods/MethodProcs touches its fields.
#pragma once
#include <cstdint>

#include "Buffer.h"
#include "IOBase.h"

// Entry n lives at the start of its block; Size is the block's size, which is the entry's
// length in the list, the ".mth" file and the bundle item.
struct MethodSlot {
  uint8_t* Block;
  int32_t Size;
};

struct MethodListRecord {
  uint32_t Magic;        // MagicMethodList: tells a list of this module from anything else
  BufferHandle Heap;     // the list's own heap; header, slots and blocks are allocated in it
  FileHandle File;       // the ".mth" file, open from the first store or append
  char FilePath[256];    // the path the open file was opened under
  int32_t Entries;       // entries in use
  int32_t Capacity;      // slots; 1024 at creation, grown by 1024
  int32_t Written;       // entries the last successful write left in the file
  bool Stale;            // the file holds bytes the list no longer has: rewrite it whole
  MethodSlot* Slots;     // Capacity slots; slot n - 1 holds entry n
};

constexpr uint32_t MagicMethodList = 0x4D74684Cu;  // "MthL"
constexpr int32_t SlotGrowth_MethodBase = 1024;
// The largest entry a load accepts and a write stores (the work buffer's capacity).
constexpr int32_t WorkBufferBytes_MethodBase = 65536;

// The handle that the data file's tree set and the data file controller keep.
using MethodList = void*;
