// base/buffer/Buffer.h
// Named buffers in one memory pool.
//
// All long-lived memory of the program lives in named buffers arranged like a small file
// system: a root directory, directories of sorted named entries, and leaf buffers that are a
// block, a heap or a text (BufferText). Their memory comes from one pool taken from the
// system in a few large blocks (the first one sized by DefBufferHeap_Buffer, later ones of at
// least 2 MB). A buffer owns segments of the pool (multiples of 2048 bytes) and hands out heap
// blocks rounded to 16 bytes inside them; deleting a buffer returns all its segments at once.
//
// Paths are names separated by "/"; a leading "/" starts at the root, anything else at the
// default directory. Every name but the last must be an existing directory. Names keep at
// most 31 characters (longer ones are cut, both when stored and when searched).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Strings.h"

// 0 block, 1 directory, 2 heap, 3 text.
using BufferOrganization = uint8_t;

struct SegmentRecord;  // an owned region of the pool
struct FreeRegion;     // a free region of a heap or of the pool

struct BufferDescriptor {
  char name[32];
  uint8_t tag[128];             // caller data, cleared on create, re-create and delete
  BufferDescriptor* parent;     // the root's parent is the root
  void* header;                 // block, directory table header or text header
  int32_t headerSize;
  BufferOrganization organization;
  SegmentRecord* segments;      // ascending addresses
  FreeRegion* freeList;         // ascending addresses, neighbours merged
};
using BufferHandle = BufferDescriptor*;
using ScanProc_Buffer = void (*)(BufferHandle entry);

// Default pool sizes in KB, set by the program definition before the first allocation.
extern int32_t DefBufferHeap_Buffer;     // wanted first block
extern int32_t DefBufferHeapMin_Buffer;  // below this the user is warned
extern int32_t DefAllocHeapMin_Buffer;   // smallest first block accepted

void Body_Buffer();
void InitModule_Buffer();  // returns any pool to the system and starts empty
void Shutdown_Buffer();    // returns every system block

BufferHandle Create_Buffer(const char* path, int high, BufferOrganization organization);
BufferHandle Enter_Buffer(const char* path, int high, BufferOrganization organization);
BufferHandle Lookup_Buffer(const char* path, int high);
void Delete_Buffer(BufferHandle& handle);
BufferHandle Rename_Buffer(BufferHandle handle, const char* newPath, int high);

void Allocate_Buffer(BufferHandle handle, int64_t size, void*& block);
// As Allocate_Buffer, for a block sized for the most it may ever hold of which a use often
// touches only the beginning: pool memory taken for it gets small pages before anything touches
// it, so only what is used is cleared (a large page clears 2 MB at the first touch).
void AllocateSparse_Buffer(BufferHandle handle, int64_t size, void*& block);
void Deallocate_Buffer(BufferHandle handle, int64_t size, void*& block);
void AllocateBlock_Buffer(BufferHandle handle, int64_t size, void*& block);

BufferOrganization GetOrganization_Buffer(BufferHandle handle);
void GetHeader_Buffer(BufferHandle handle, BufferOrganization& organization, void*& header,
                      int32_t& size);
void SetHeader_Buffer(BufferHandle handle, void* header, int32_t size);
void GetSize_Buffer(BufferHandle handle, int64_t& segmentBytes, int32_t& segmentCount,
                    int64_t& freeBytes, int32_t& freeCount);
void GetMemoryInfo_Buffer(int64_t& total, int64_t& used, int64_t& free);

void SetTagField_Buffer(BufferHandle handle, const void* data, int32_t capacity);
void GetTagField_Buffer(BufferHandle handle, void* data, int32_t capacity);
void GetSpec_Buffer(BufferHandle handle, char* path, int high);
void GetName_Buffer(BufferHandle handle, char* name, int high);
void SetDefaultDirectory_Buffer(BufferHandle handle);
BufferHandle GetDefaultDirectory_Buffer();
void ScanEntries_Buffer(BufferHandle directory, ScanProc_Buffer procedure);

int64_t AllocationSize_Buffer(int64_t n);  // up to a multiple of 16
int64_t AlignedSize_Buffer(int64_t n);     // 1, 2, 4 or a multiple of 8

// ---- overloads for arrays and typed blocks --------------------------------------------------

template <std::size_t N> BufferHandle Create_Buffer(const char (&path)[N], BufferOrganization o) {
  return Create_Buffer(path, int(N) - 1, o);
}
template <std::size_t N> BufferHandle Enter_Buffer(const char (&path)[N], BufferOrganization o) {
  return Enter_Buffer(path, int(N) - 1, o);
}
template <std::size_t N> BufferHandle Lookup_Buffer(const char (&path)[N]) {
  return Lookup_Buffer(path, int(N) - 1);
}
template <std::size_t N> BufferHandle Rename_Buffer(BufferHandle h, const char (&path)[N]) {
  return Rename_Buffer(h, path, int(N) - 1);
}
// Names given as views (a literal beside a computed name, a std::string).
inline BufferHandle Create_Buffer(std::string_view path, BufferOrganization o) {
  return Create_Buffer(qm::ViewText(path), qm::ViewHigh(path), o);
}
inline BufferHandle Enter_Buffer(std::string_view path, BufferOrganization o) {
  return Enter_Buffer(qm::ViewText(path), qm::ViewHigh(path), o);
}
inline BufferHandle Lookup_Buffer(std::string_view path) {
  return Lookup_Buffer(qm::ViewText(path), qm::ViewHigh(path));
}
template <class T> void Allocate_Buffer(BufferHandle h, int64_t size, T*& block) {
  void* p = nullptr;
  Allocate_Buffer(h, size, p);
  block = static_cast<T*>(p);
}
template <class T> void Deallocate_Buffer(BufferHandle h, int64_t size, T*& block) {
  void* p = block;
  Deallocate_Buffer(h, size, p);
  block = nullptr;
}
template <class T> void AllocateBlock_Buffer(BufferHandle h, int64_t size, T*& block) {
  void* p = nullptr;
  AllocateBlock_Buffer(h, size, p);
  block = static_cast<T*>(p);
}
template <std::size_t N> void GetSpec_Buffer(BufferHandle h, char (&path)[N]) {
  GetSpec_Buffer(h, path, int(N) - 1);
}
template <std::size_t N> void GetName_Buffer(BufferHandle h, char (&name)[N]) {
  GetName_Buffer(h, name, int(N) - 1);
}

namespace qm {
// Where the pool's large blocks come from; tests install one that grants less. Blocks are
// 16-byte aligned. Passing nullptr for both restores the system's allocator. InitModule_Buffer
// restores it as well.
using SystemAllocate = void* (*)(std::size_t size);
using SystemRelease = void (*)(void* block, std::size_t size);
void SetBufferSystemAllocator(SystemAllocate allocate, SystemRelease release);
}  // namespace qm
