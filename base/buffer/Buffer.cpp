// base/buffer/Buffer.cpp
#include "Buffer.h"

#include "Alert.h"
#include "Bytes.h"
#include "ConsoleLink.h"
#include "MacEnv.h"
#include "Strings.h"
#include "SysPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Every free region (of a heap or of the pool) starts with this header; on this machine it
// takes 16 bytes, which the 16-byte granularity of heap blocks still holds.
struct FreeRegion {
  FreeRegion* next;
  int64_t size;
};
static_assert(sizeof(FreeRegion) == 16);

struct SegmentRecord {
  SegmentRecord* next;
  uint8_t* start;
  int64_t length;
};

namespace {

struct DirectoryHeader {
  BufferHandle* table;  // sorted by name
  int32_t capacity;
  int32_t count;
};

struct SystemBlock {
  void* start;
  std::size_t size;
};

constexpr int64_t kSegmentUnit = 2048;
constexpr int64_t kGrowStep = 2097152;     // pool growth: at least 2 MB
constexpr int64_t kRetryStep = 131072;     // first block: retry 128 KB smaller
constexpr int64_t kReserve = 256000;       // left to the system from the wanted size
constexpr int32_t kTableStep = 32;
constexpr int kNameHigh = 31;              // names keep 31 characters

// The pool's blocks are large and live long, and a data tree writes hundreds of megabytes of
// them when a file is opened: large pages make that several times cheaper.
void* DefaultAllocate(std::size_t size) { return qm::platform::TakeLargeMemory(size); }
void DefaultRelease(void* block, std::size_t size) { qm::platform::ReleaseLargeMemory(block, size); }

qm::SystemAllocate systemAllocate = DefaultAllocate;
qm::SystemRelease systemRelease = DefaultRelease;

BufferDescriptor rootDescriptor;
BufferHandle defaultDirectory = nullptr;
std::vector<SystemBlock> systemBlocks;
int64_t totalTaken = 0;
FreeRegion* poolFree = nullptr;
// Set during AllocateSparse_Buffer: memory taken for the block gets small pages before anything
// (a free-list record included) touches it.
bool sparseRequest = false;
bool poolFailed = false;  // the first block could not be had: every request fails
bool bodyDone = false;

int64_t RoundUp(int64_t n, int64_t unit) { return (n + unit - 1) / unit * unit; }

void ResetRoot();

// The root is set up on first use as well, so no path can meet a half-made root.
BufferHandle Root() {
  if (rootDescriptor.parent == nullptr) ResetRoot();
  return &rootDescriptor;
}

// ---- fatal structure errors -----------------------------------------------------------------

// Asks whether to go on after a broken structure was found: Continue makes the operation fail
// with the structures as they were; BREAK ends the program at once.
template <std::size_t N> bool FatalError(const char (&message)[N]) {
  if (Choice_Alert(message, "Continue", "BREAK", "", 2) == 2) {
    qm::WriteConsoleAlertLine("BREAK called");
    std::abort();
  }
  return false;
}

// ---- free lists ---------------------------------------------------------------------------

// Inserts [start, start+size) in address order, merging with both neighbours. A range that
// overlaps a region already free (a block returned twice) is ignored: inserting it would
// chain one region into another and corrupt the list.
void InsertFree(FreeRegion*& list, uint8_t* start, int64_t size) {
  FreeRegion* prev = nullptr;
  FreeRegion* next = list;
  while (next != nullptr && reinterpret_cast<uint8_t*>(next) < start) {
    prev = next;
    next = next->next;
  }
  if (prev != nullptr && reinterpret_cast<uint8_t*>(prev) + prev->size > start) return;
  if (next != nullptr && start + size > reinterpret_cast<uint8_t*>(next)) return;
  FreeRegion* region;
  if (prev != nullptr && reinterpret_cast<uint8_t*>(prev) + prev->size == start) {
    prev->size += size;
    region = prev;
  } else {
    region = reinterpret_cast<FreeRegion*>(start);
    region->size = size;
    region->next = next;
    if (prev != nullptr)
      prev->next = region;
    else
      list = region;
  }
  if (next != nullptr && reinterpret_cast<uint8_t*>(region) + region->size ==
                             reinterpret_cast<uint8_t*>(next)) {
    region->size += next->size;
    region->next = next->next;
  }
}

// First fit, cut from the front of the region found.
uint8_t* TakeFirstFit(FreeRegion*& list, int64_t size) {
  FreeRegion* prev = nullptr;
  for (FreeRegion* r = list; r != nullptr; prev = r, r = r->next) {
    if (r->size < size) continue;
    uint8_t* start = reinterpret_cast<uint8_t*>(r);
    FreeRegion* after = r->next;
    if (r->size > size) {
      FreeRegion* rest = reinterpret_cast<FreeRegion*>(start + size);
      rest->size = r->size - size;
      rest->next = after;
      after = rest;
    }
    if (prev != nullptr)
      prev->next = after;
    else
      list = after;
    return start;
  }
  return nullptr;
}

// Takes [start, start+size) out of a free list again.
bool DoRemoveFree_44(FreeRegion*& list, uint8_t* start, int64_t size) {
  FreeRegion* prev = nullptr;
  FreeRegion* r = list;
  while (r != nullptr && reinterpret_cast<uint8_t*>(r) + r->size <= start) {
    prev = r;
    r = r->next;
  }
  uint8_t* rs = reinterpret_cast<uint8_t*>(r);
  if (r == nullptr || rs > start) return FatalError("Fatal error 1 in 'Buffer.RemoveFree'!");
  if (start + size > rs + r->size) return FatalError("Fatal error 2 in 'Buffer.RemoveFree'!");
  FreeRegion* after = r->next;
  int64_t tail = (rs + r->size) - (start + size);
  if (tail > 0) {
    FreeRegion* t = reinterpret_cast<FreeRegion*>(start + size);
    t->size = tail;
    t->next = after;
    after = t;
  }
  if (start > rs) {
    r->size = start - rs;
    r->next = after;
  } else if (prev != nullptr) {
    prev->next = after;
  } else {
    list = after;
  }
  return true;
}

// ---- the pool -----------------------------------------------------------------------------

bool TakeSystemBlock(int64_t size, uint8_t*& block) {
  block = static_cast<uint8_t*>(systemAllocate(std::size_t(size)));
  if (block == nullptr) return false;
  if (systemBlocks.size() == systemBlocks.capacity())
    systemBlocks.reserve(systemBlocks.capacity() + 100);
  systemBlocks.push_back({block, std::size_t(size)});
  totalTaken += size;
  return true;
}

void FormatWarning(int64_t size, char (&text)[160]) {
  char number[32];
  if (size > 1048576)
    std::snprintf(number, sizeof number, "%.1f Mb", double(size) / 1048576.0);
  else
    std::snprintf(number, sizeof number, "%.1f kb", double(size) / 1024.0);
  Assign_Strings(text, "WARNING: only ");
  Concat_Strings(text, number, int(sizeof number) - 1);
  Concat_Strings(text, " of memory could be allocated for the Buffer Heap !");
}

// Takes a large block for the pool, sized by the program's defaults, with the user's warnings.
void SetupMemory_27() {
  int64_t wanted = int64_t(DefBufferHeap_Buffer) * 1024;
  const int64_t warn = int64_t(DefBufferHeapMin_Buffer) * 1024;
  int64_t least = int64_t(DefAllocHeapMin_Buffer) * 1024;
  if (least < kSegmentUnit) least = kSegmentUnit;  // a pool must hold at least one segment
  const int64_t reduced = wanted > kReserve ? wanted - kReserve : 0;
  if (wanted < least) wanted = least;
  if (reduced < wanted && reduced >= warn) wanted = reduced;
  if (wanted < least) AlertAndExit_MacEnv("Not enough heap space.");
  wanted &= ~int64_t(15);
  uint8_t* block = nullptr;
  int64_t size = wanted;
  while (size >= least && !TakeSystemBlock(size, block)) size -= kRetryStep;
  if (block == nullptr) {
    AlertAndExit_MacEnv("Heap allocation failed.");
    if (systemBlocks.empty()) poolFailed = true;
    return;
  }
  if (size < warn) {
    char text[160];
    FormatWarning(size, text);
    if (Choice_Alert(text, "Continue", "Abort", "", 1) == 2) AlertAndExit_MacEnv("");
  }
  InsertFree(poolFree, block, size);
}

// Grows the pool by a block of at least 2 MB.
void AddMemory_29(int64_t request) {
  int64_t size = request > kGrowStep ? request : kGrowStep;
  uint8_t* block = nullptr;
  while (size >= kGrowStep && !TakeSystemBlock(size, block)) size -= kGrowStep;
  if (block != nullptr && sparseRequest) qm::platform::AdviseSparseMemory(block, std::size_t(size));
  if (block != nullptr) InsertFree(poolFree, block, size);
}

bool PoolReady() {
  if (systemBlocks.empty() && !poolFailed) SetupMemory_27();
  return !systemBlocks.empty();
}

// A segment of size bytes (a multiple of 2048) from the pool, or nullptr.
uint8_t* AllocateSegment_31(int64_t size) {
  if (!PoolReady()) return nullptr;
  if (poolFree == nullptr) SetupMemory_27();
  uint8_t* s = TakeFirstFit(poolFree, size);
  if (s == nullptr) {
    AddMemory_29(size);
    s = TakeFirstFit(poolFree, size);
  }
  return s;
}

void DeallocateSegment_28(uint8_t* start, int64_t size) { InsertFree(poolFree, start, size); }

void ReleasePool() {
  for (const SystemBlock& b : systemBlocks) systemRelease(b.start, b.size);
  systemBlocks.clear();
  systemBlocks.shrink_to_fit();
  totalTaken = 0;
  poolFree = nullptr;
  poolFailed = false;
}

// ---- segments of a buffer -----------------------------------------------------------------

// Where a buffer's segment records live: its parent's heap (the root's in its own).
BufferHandle RecordHeap(BufferHandle h) { return h->parent; }

// Gives a list of segment records back to the heap that holds them.
void FreeSegments(BufferHandle heap, SegmentRecord* list) {
  while (list != nullptr) {
    SegmentRecord* next = list->next;
    Deallocate_Buffer(heap, sizeof(SegmentRecord), list);
    list = next;
  }
}

// Records a new segment of h, extending a neighbouring record when the ranges touch.
bool AddSegment(BufferHandle h, uint8_t* start, int64_t length) {
  SegmentRecord* prev = nullptr;
  SegmentRecord* next = h->segments;
  while (next != nullptr && next->start < start) {
    prev = next;
    next = next->next;
  }
  if (prev != nullptr && prev->start + prev->length == start) {
    prev->length += length;
    if (next != nullptr && prev->start + prev->length == next->start) {
      prev->length += next->length;
      prev->next = next->next;
      Deallocate_Buffer(RecordHeap(h), sizeof(SegmentRecord), next);
    }
    return true;
  }
  if (next != nullptr && start + length == next->start) {
    next->start = start;
    next->length += length;
    return true;
  }
  SegmentRecord* r = nullptr;
  Allocate_Buffer(RecordHeap(h), sizeof(SegmentRecord), r);
  if (r == nullptr) return false;
  // The allocation may have changed the list when h is its own record heap: search again.
  prev = nullptr;
  next = h->segments;
  while (next != nullptr && next->start < start) {
    prev = next;
    next = next->next;
  }
  r->start = start;
  r->length = length;
  r->next = next;
  if (prev != nullptr)
    prev->next = r;
  else
    h->segments = r;
  return true;
}

// Returns all of h's segments to the pool and frees their records.
void ReleaseSegments(BufferHandle h) {
  SegmentRecord* r = h->segments;
  h->segments = nullptr;
  h->freeList = nullptr;
  while (r != nullptr) {
    SegmentRecord* next = r->next;
    DeallocateSegment_28(r->start, r->length);
    Deallocate_Buffer(RecordHeap(h), sizeof(SegmentRecord), r);
    r = next;
  }
}

// ---- directories --------------------------------------------------------------------------

DirectoryHeader* Dir(BufferHandle d) { return static_cast<DirectoryHeader*>(d->header); }

bool EnsureDirectoryHeader(BufferHandle d) {
  if (d->header != nullptr) return true;
  DirectoryHeader* dh = nullptr;
  Allocate_Buffer(d, sizeof(DirectoryHeader), dh);
  if (dh == nullptr) return false;
  BufferHandle* table = nullptr;
  Allocate_Buffer(d, int64_t(sizeof(BufferHandle)) * kTableStep, table);
  if (table == nullptr) {
    Deallocate_Buffer(d, sizeof(DirectoryHeader), dh);
    return false;
  }
  dh->table = table;
  dh->capacity = kTableStep;
  dh->count = 0;
  d->header = dh;
  d->headerSize = int32_t(sizeof(DirectoryHeader));
  return true;
}

int CompareNames(const char* a, const char* b) { return Compare_Strings(a, kNameHigh, b, kNameHigh); }

// Halving search; gives the entry or nullptr and the position where the name belongs.
BufferHandle FindEntry_38(BufferHandle d, const char* name, int32_t& position) {
  DirectoryHeader* dh = Dir(d);
  int32_t lo = 0, hi = dh->count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    int c = CompareNames(dh->table[mid]->name, name);
    if (c == 0) {
      position = mid;
      return dh->table[mid];
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  position = lo;
  return nullptr;
}

bool AddEntry_39(BufferHandle d, int32_t position, BufferHandle entry) {
  DirectoryHeader* dh = Dir(d);
  if (dh->count < dh->capacity) {
    std::memmove(dh->table + position + 1, dh->table + position,
                 sizeof(BufferHandle) * std::size_t(dh->count - position));
  } else {
    BufferHandle* table = nullptr;
    const int32_t capacity = dh->capacity + kTableStep;
    Allocate_Buffer(d, int64_t(sizeof(BufferHandle)) * capacity, table);
    if (table == nullptr) return false;
    dh = Dir(d);
    std::memcpy(table, dh->table, sizeof(BufferHandle) * std::size_t(position));
    std::memcpy(table + position + 1, dh->table + position,
                sizeof(BufferHandle) * std::size_t(dh->count - position));
    BufferHandle* old = dh->table;
    Deallocate_Buffer(d, int64_t(sizeof(BufferHandle)) * dh->capacity, old);
    dh->table = table;
    dh->capacity = capacity;
  }
  dh->table[position] = entry;
  ++dh->count;
  return true;
}

bool RemoveEntry_40(BufferHandle d, BufferHandle entry) {
  DirectoryHeader* dh = Dir(d);
  int32_t i = 0;
  while (dh != nullptr && i < dh->count && dh->table[i] != entry) ++i;
  if (dh == nullptr || i >= dh->count) return FatalError("Fatal error in 'Buffer.RemoveEntry'!");
  std::memmove(dh->table + i, dh->table + i + 1, sizeof(BufferHandle) * std::size_t(dh->count - i - 1));
  --dh->count;
  return true;
}

// Splits a path into its directory and last name (cut to 31 characters).
bool ResolvePath_41(const char* path, int high, BufferHandle& directory, char (&name)[32]) {
  if (path == nullptr || high < 0) return false;
  const int length = Length_Strings(path, high);
  if (length == 0) return false;
  int pos = 0;
  Root();
  BufferHandle current = defaultDirectory;
  if (path[0] == '/') {
    current = Root();
    pos = 1;
  }
  for (;;) {
    int end = pos;
    while (end < length && path[end] != '/') ++end;
    int n = end - pos;
    if (n > kNameHigh) n = kNameHigh;
    std::memcpy(name, path + pos, std::size_t(n));
    name[n] = 0;
    if (end == length) {
      directory = current;
      return true;
    }
    if (end == pos || current->header == nullptr) return false;
    int32_t position;
    BufferHandle next = FindEntry_38(current, name, position);
    if (next == nullptr || next->organization != 1) return false;
    current = next;
    pos = end + 1;
  }
}

void InitDescriptor(BufferHandle d, const char* name, BufferHandle parent, BufferOrganization o) {
  std::memset(d, 0, sizeof *d);
  Assign_Strings(d->name, name, kNameHigh);
  d->parent = parent;
  d->organization = o;
}

bool IsWithin(BufferHandle d, BufferHandle ancestor) {
  for (BufferHandle p = d;; p = p->parent) {
    if (p == ancestor) return true;
    if (p == p->parent) return false;
  }
}

void ResetRoot() {
  InitDescriptor(&rootDescriptor, "", &rootDescriptor, 1);
  defaultDirectory = &rootDescriptor;
}

}  // namespace

int32_t DefBufferHeap_Buffer = 16000;
int32_t DefBufferHeapMin_Buffer = 3600;
int32_t DefAllocHeapMin_Buffer = 400;

void Body_Buffer() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Bytes();
  InitModule_Buffer();
}

void InitModule_Buffer() {
  ReleasePool();
  systemAllocate = DefaultAllocate;
  systemRelease = DefaultRelease;
  DefBufferHeap_Buffer = 16000;
  DefBufferHeapMin_Buffer = 3600;
  DefAllocHeapMin_Buffer = 400;
  ResetRoot();
}

void Shutdown_Buffer() {
  ReleasePool();
  ResetRoot();
}

namespace qm {
void SetBufferSystemAllocator(SystemAllocate allocate, SystemRelease release) {
  systemAllocate = allocate != nullptr ? allocate : DefaultAllocate;
  systemRelease = release != nullptr ? release : DefaultRelease;
}
}  // namespace qm

// ---- heap blocks ----------------------------------------------------------------------------

void Allocate_Buffer(BufferHandle h, int64_t size, void*& block) {
  block = nullptr;
  if (h == nullptr || size <= 0) return;
  size = AllocationSize_Buffer(size);
  // Two rounds: the root keeps its segment records in its own heap, so recording a new
  // segment may take part of it before the block is cut.
  for (int round = 0; round < 2; ++round) {
    if (uint8_t* p = TakeFirstFit(h->freeList, size)) {
      block = p;
      return;
    }
    const int64_t length = size <= kSegmentUnit ? kSegmentUnit : RoundUp(size, kSegmentUnit);
    uint8_t* segment = AllocateSegment_31(length);
    if (segment == nullptr) return;
    if (sparseRequest) qm::platform::AdviseSparseMemory(segment, std::size_t(length));
    InsertFree(h->freeList, segment, length);
    if (!AddSegment(h, segment, length)) {
      if (DoRemoveFree_44(h->freeList, segment, length)) DeallocateSegment_28(segment, length);
      return;
    }
  }
  block = TakeFirstFit(h->freeList, size);
}

void AllocateSparse_Buffer(BufferHandle h, int64_t size, void*& block) {
  sparseRequest = true;
  Allocate_Buffer(h, size, block);
  sparseRequest = false;
}

void Deallocate_Buffer(BufferHandle h, int64_t size, void*& block) {
  if (h != nullptr && block != nullptr && size > 0)
    InsertFree(h->freeList, static_cast<uint8_t*>(block), AllocationSize_Buffer(size));
  block = nullptr;
}

void AllocateBlock_Buffer(BufferHandle h, int64_t size, void*& block) {
  block = nullptr;
  if (h == nullptr || h->organization != 0 || h->segments != nullptr || size <= 0) return;
  const int64_t length = RoundUp(size, kSegmentUnit);
  if (length > INT32_MAX) return;
  h->headerSize = int32_t(length);
  uint8_t* segment = AllocateSegment_31(length);
  if (segment == nullptr) return;
  if (!AddSegment(h, segment, length)) {
    DeallocateSegment_28(segment, length);
    return;
  }
  h->header = segment;
  block = segment;
}

// ---- named buffers --------------------------------------------------------------------------

BufferHandle Create_Buffer(const char* path, int high, BufferOrganization organization) {
  if (organization > 3) return nullptr;
  BufferHandle d;
  char name[32];
  if (!ResolvePath_41(path, high, d, name) || name[0] == 0) return nullptr;
  if (!EnsureDirectoryHeader(d)) return nullptr;
  int32_t position;
  if (BufferHandle e = FindEntry_38(d, name, position)) {
    if (e->organization == 1) return nullptr;
    ReleaseSegments(e);
    std::memset(e->tag, 0, sizeof e->tag);
    e->organization = organization;
    e->header = nullptr;
    e->headerSize = 0;
    return e;
  }
  BufferHandle n = nullptr;
  Allocate_Buffer(d, sizeof(BufferDescriptor), n);
  if (n == nullptr) return nullptr;
  InitDescriptor(n, name, d, organization);
  FindEntry_38(d, name, position);  // the allocation does not move entries, but be exact
  if (!AddEntry_39(d, position, n)) {
    Deallocate_Buffer(d, sizeof(BufferDescriptor), n);
    return nullptr;
  }
  return n;
}

BufferHandle Enter_Buffer(const char* path, int high, BufferOrganization organization) {
  BufferHandle e = Lookup_Buffer(path, high);
  if (e != nullptr) return e->organization == organization ? e : nullptr;
  return Create_Buffer(path, high, organization);
}

BufferHandle Lookup_Buffer(const char* path, int high) {
  BufferHandle d;
  char name[32];
  if (!ResolvePath_41(path, high, d, name)) return nullptr;
  if (name[0] == 0) return d;
  if (d->header == nullptr) return nullptr;
  int32_t position;
  return FindEntry_38(d, name, position);
}

void Delete_Buffer(BufferHandle& h) {
  if (h == nullptr || h == Root()) return;  // the root lives for the whole run
  if (h->organization == 1 && h->header != nullptr && Dir(h)->count > 0) return;
  BufferHandle parent = h->parent;
  if (!RemoveEntry_40(parent, h)) return;
  ReleaseSegments(h);
  if (defaultDirectory == h) defaultDirectory = Root();
  std::memset(h->tag, 0, sizeof h->tag);
  Deallocate_Buffer(parent, sizeof(BufferDescriptor), h);
  h = nullptr;
}

BufferHandle Rename_Buffer(BufferHandle h, const char* newPath, int high) {
  if (h == nullptr || h == Root()) return nullptr;
  BufferHandle d;
  char name[32];
  if (!ResolvePath_41(newPath, high, d, name) || name[0] == 0) return nullptr;
  if (!EnsureDirectoryHeader(d)) return nullptr;
  int32_t position;
  if (FindEntry_38(d, name, position) != nullptr) return h;
  if (h->organization == 1 && IsWithin(d, h)) return nullptr;  // into itself: a cycle
  BufferHandle n = nullptr;
  Allocate_Buffer(d, sizeof(BufferDescriptor), n);
  if (n == nullptr) return nullptr;
  std::memcpy(static_cast<void*>(n), h, sizeof *n);
  Assign_Strings(n->name, name, kNameHigh);
  n->parent = d;
  FindEntry_38(d, name, position);
  if (!AddEntry_39(d, position, n)) {
    Deallocate_Buffer(d, sizeof(BufferDescriptor), n);
    return nullptr;
  }
  BufferHandle oldParent = h->parent;
  // Takes the new descriptor out again, with the segment records copied for it.
  auto undo = [&] {
    if (d != oldParent) FreeSegments(d, n->segments);
    RemoveEntry_40(d, n);
    Deallocate_Buffer(d, sizeof(BufferDescriptor), n);
  };
  if (d != oldParent) {
    // Segment records live in the parent's heap: copy them into the new one, in order.
    n->segments = nullptr;
    SegmentRecord** tail = &n->segments;
    for (SegmentRecord* r = h->segments; r != nullptr; r = r->next) {
      SegmentRecord* c = nullptr;
      Allocate_Buffer(d, sizeof(SegmentRecord), c);
      if (c == nullptr) {
        undo();
        return nullptr;
      }
      c->start = r->start;
      c->length = r->length;
      c->next = nullptr;
      *tail = c;
      tail = &c->next;
    }
  }
  if (!RemoveEntry_40(oldParent, h)) {
    undo();
    return nullptr;
  }
  if (d != oldParent) FreeSegments(oldParent, h->segments);
  // A renamed directory's entries must point at the descriptor that now stands for it.
  if (n->organization == 1 && n->header != nullptr) {
    DirectoryHeader* dh = Dir(n);
    for (int32_t i = 0; i < dh->count; ++i) dh->table[i]->parent = n;
  }
  if (defaultDirectory == h) defaultDirectory = n;
  Deallocate_Buffer(oldParent, sizeof(BufferDescriptor), h);
  return n;
}

// ---- descriptors ----------------------------------------------------------------------------

BufferOrganization GetOrganization_Buffer(BufferHandle h) { return h == nullptr ? 2 : h->organization; }

void GetHeader_Buffer(BufferHandle h, BufferOrganization& organization, void*& header,
                      int32_t& size) {
  if (h == nullptr) {
    header = nullptr;
    size = 0;
    return;
  }
  organization = h->organization;
  header = h->header;
  size = h->headerSize;
}

void SetHeader_Buffer(BufferHandle h, void* header, int32_t size) {
  if (h == nullptr) return;
  h->header = header;
  h->headerSize = size;
}

void GetSize_Buffer(BufferHandle h, int64_t& segmentBytes, int32_t& segmentCount,
                    int64_t& freeBytes, int32_t& freeCount) {
  segmentBytes = freeBytes = 0;
  segmentCount = freeCount = 0;
  if (h == nullptr) return;
  for (SegmentRecord* r = h->segments; r != nullptr; r = r->next) {
    segmentBytes += r->length;
    ++segmentCount;
  }
  for (FreeRegion* f = h->freeList; f != nullptr; f = f->next) {
    freeBytes += f->size;
    ++freeCount;
  }
}

void GetMemoryInfo_Buffer(int64_t& total, int64_t& used, int64_t& free) {
  total = used = free = 0;
  if (!PoolReady()) return;
  for (FreeRegion* f = poolFree; f != nullptr; f = f->next) free += f->size;
  total = totalTaken;
  used = total - free;
}

void SetTagField_Buffer(BufferHandle h, const void* data, int32_t capacity) {
  if (h == nullptr || data == nullptr || capacity <= 0) return;
  std::memcpy(h->tag, data, std::size_t(capacity < 128 ? capacity : 128));
}

void GetTagField_Buffer(BufferHandle h, void* data, int32_t capacity) {
  if (h == nullptr || data == nullptr || capacity <= 0) return;
  std::memcpy(data, h->tag, std::size_t(capacity < 128 ? capacity : 128));
}

void GetSpec_Buffer(BufferHandle h, char* path, int high) {
  if (path == nullptr || high < 0) return;
  Clear_Strings(path, high);
  if (h == nullptr) return;
  if (h == h->parent) {
    Assign_Strings(path, high, "/");
    return;
  }
  BufferHandle levels[256];
  int n = 0;
  for (BufferHandle p = h; p != p->parent && n < 256; p = p->parent) levels[n++] = p;
  while (n > 0) {
    Concat_Strings(path, high, "/");
    --n;
    Concat_Strings(path, high, levels[n]->name, kNameHigh);
  }
}

void GetName_Buffer(BufferHandle h, char* name, int high) {
  if (name == nullptr || high < 0) return;
  Clear_Strings(name, high);
  if (h != nullptr) Assign_Strings(name, high, h->name, kNameHigh);
}

void SetDefaultDirectory_Buffer(BufferHandle h) {
  if (h != nullptr && h->organization == 1) defaultDirectory = h;
}

BufferHandle GetDefaultDirectory_Buffer() { return defaultDirectory; }

void ScanEntries_Buffer(BufferHandle d, ScanProc_Buffer procedure) {
  if (d == nullptr || d->organization != 1 || d->header == nullptr || procedure == nullptr) return;
  // Re-read the table after each call: the procedure may delete the entry it was given.
  for (int32_t i = 0; i < Dir(d)->count;) {
    BufferHandle e = Dir(d)->table[i];
    procedure(e);
    if (i < Dir(d)->count && Dir(d)->table[i] == e) ++i;
  }
}

int64_t AllocationSize_Buffer(int64_t n) { return (n + 15) & ~int64_t(15); }

int64_t AlignedSize_Buffer(int64_t n) {
  if (n <= 2) return n;
  if (n <= 4) return 4;
  return (n + 7) & ~int64_t(7);
}
