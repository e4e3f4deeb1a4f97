#include "MethodProcs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Buffer.h"
#include "Bytes.h"
#include "DataFile.h"
#include "DataTreeRecords.h"
#include "FileSetLink.h"
#include "StateRecord.h"
#include "TreeTools.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtEncode.h"
#include "ProtTree.h"
#include "Strings.h"
#include "Tree.h"

namespace {

MethodListRecord* L(MethodList list) {
  auto* l = static_cast<MethodListRecord*>(list);
  return l != nullptr && l->Magic == MagicMethodList ? l : nullptr;
}

void Say(char* message, int high, std::string_view text) {
  if (message == nullptr || high < 0) return;
  const size_t n = std::min<size_t>(text.size(), size_t(high));
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}
void Say(char (&message)[256], std::string_view text) { Say(message, 255, text); }

// The message of the last file error with the operation in front.
void FileMessage(char (&message)[256], std::string_view prefix) {
  char reason[200] = "";
  Message_IOFiles(GetError_IOFiles(), reason);
  Say(message, std::string(prefix) + std::string(reason, strnlen(reason, sizeof reason)));
}

// The ".mth" file beside a data file: its extension replaced.
std::string MethodPath(const char* dataPath) {
  std::string p(dataPath != nullptr ? dataPath : "");
  const size_t dot = p.rfind('.');
  const size_t slash = p.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p + ".mth";
}

// The Int32 length before each entry, through the record codec: little-endian, as the file
// holds it.
void LengthWalk(int32_t& length) { ProcessInt32_Bytes(0, length); }

void PackLength(int32_t length, uint8_t (&bytes)[4]) {
  InitProcs_Bytes(bytes, 2, 4);
  LengthWalk(length);
}

int32_t UnpackLength(const uint8_t* bytes) {
  int32_t length = 0;
  InitProcs_Bytes(const_cast<uint8_t*>(bytes), 0, 4);
  LengthWalk(length);
  return length;
}

void DeleteHeap(BufferHandle& heap) {
  if (heap != nullptr) Delete_Buffer(heap);
  heap = nullptr;
}

// Grows the slot vector by 1024 slots (ExtendVector_13).
bool ExtendVector_13(MethodListRecord& l) {
  const int32_t capacity = l.Capacity + SlotGrowth_MethodBase;
  void* block = nullptr;
  Allocate_Buffer(l.Heap, int64_t(capacity) * int64_t(sizeof(MethodSlot)), block);
  if (block == nullptr) return false;
  auto* slots = static_cast<MethodSlot*>(block);
  std::memset(slots, 0, size_t(capacity) * sizeof(MethodSlot));
  std::memcpy(slots, l.Slots, size_t(l.Capacity) * sizeof(MethodSlot));
  void* old = l.Slots;
  Deallocate_Buffer(l.Heap, int64_t(l.Capacity) * int64_t(sizeof(MethodSlot)), old);
  l.Slots = slots;
  l.Capacity = capacity;
  return true;
}

// Writes entries first .. Entries at position of the open file (AppendEntriesToFile_14). A
// write from the start cuts the file to what was written, so that it holds exactly the list.
bool AppendEntriesToFile_14(MethodListRecord& l, FileHandle& file, int32_t first,
                            int32_t position, int32_t& bytes, char (&message)[256],
                            bool cutAfter) {
  bytes = 0;
  if (l.Entries < first) {
    if (cutAfter && !SetLength_IOBytes(file, position)) {
      FileMessage(message, "Saving methods: ");
      return false;
    }
    return true;
  }
  l.Written = 0;
  if (!SetPosition_IOBytes(file, 0, position)) {
    FileMessage(message, "Saving methods: ");
    return false;
  }
  for (int32_t n = first; n <= l.Entries; ++n) {
    const MethodSlot& slot = l.Slots[n - 1];
    int32_t length = std::min(slot.Size, WorkBufferBytes_MethodBase);
    uint8_t packed[4];
    PackLength(length, packed);
    int32_t count = 4;
    if (!Write_IOBytes(file, count, packed) || count != 4) {
      FileMessage(message, "Saving methods: ");
      return false;
    }
    count = length;
    if (length > 0 && (!Write_IOBytes(file, count, slot.Block) || count != length)) {
      FileMessage(message, "Saving methods: ");
      return false;
    }
    bytes += 4 + length;
  }
  if (cutAfter && !SetLength_IOBytes(file, position + bytes)) {
    FileMessage(message, "Saving methods: ");
    return false;
  }
  l.Written = l.Entries;
  return true;
}

// Writes the whole list into a new file that takes the ".mth" file's name (a replace, so that
// a failed write leaves the file there as it was, and the file takes the set's name only where
// it is free or over the set's own list), and keeps it open for the appends that follow. A file
// of another data file open before is closed first.
bool Rewrite(MethodListRecord& l, const std::string& path, char (&message)[256]) {
  if (l.File.IsOpen) {
    Close_IOBytes(l.File);
    l.File.IsOpen = false;
  }
  l.Written = 0;
  FileHandle kept;
  bool wrote = true;
  const bool ok = qm::ReplaceFile(path.c_str(), int(path.size()) - 1, nullptr,
                                  ReadMode_IOBase | WriteMode_IOBase, [&](FileHandle& f) {
                                    int32_t bytes = 0;
                                    wrote = AppendEntriesToFile_14(l, f, 1, 0, bytes, message,
                                                                   false);
                                    return wrote;
                                  },
                                  &kept);
  if (!ok) {
    if (wrote) FileMessage(message, "Saving methods: ");
    l.Written = 0;
    l.Stale = true;
    return false;
  }
  l.File = kept;
  Say(l.FilePath, 255, path);
  l.Stale = false;
  return true;
}

// The entries of a stand-in list of older files: one line of text per entry, ended by LF.
bool ReadOldLines(MethodListRecord& l, const std::vector<uint8_t>& bytes, char (&message)[256]) {
  if (bytes.empty() || bytes.back() != '\n') return false;
  if (std::find(bytes.begin(), bytes.end(), uint8_t(0)) != bytes.end()) return false;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = size_t(std::find(bytes.begin() + long(start), bytes.end(), uint8_t('\n')) -
                              bytes.begin());
    std::vector<uint8_t> entry(bytes.begin() + long(start), bytes.begin() + long(end));
    entry.push_back(0);
    int32_t index = 0;
    if (!AddMethod_MethodProcs(&l, entry.data(), int32_t(entry.size()), index, message))
      return true;
    start = end + 1;
  }
  return true;
}

// Adds the length-entry pairs of bytes; a damaged length ends the reading.
bool ReadPairs(MethodListRecord& l, const std::vector<uint8_t>& bytes, char (&message)[256]) {
  size_t at = 0;
  int32_t n = 0;
  while (at < bytes.size()) {
    ++n;
    const size_t left = bytes.size() - at;
    const int32_t length = left >= 4 ? UnpackLength(bytes.data() + at) : -1;
    if (length < 0 || size_t(length) > left - 4 || length > WorkBufferBytes_MethodBase) {
      // The list of older files (lines of text) is read as it was written.
      if (n == 1 && ReadOldLines(l, bytes, message)) return true;
      Say(message, "Loading methods: entry " + std::to_string(n) +
                       " has a damaged length; the entries after it are not read.");
      return false;
    }
    int32_t index = 0;
    if (!AddMethod_MethodProcs(&l, bytes.data() + at + 4, length, index, message)) return false;
    at += 4 + size_t(length);
  }
  return true;
}

}  // namespace

bool Create_MethodProcs(MethodList& list, const char* heapName, int high, char* message,
                        int messageHigh) {
  Shutdown_MethodProcs(list);
  list = nullptr;
  Say(message, messageHigh, "");
  std::string name(heapName != nullptr ? heapName : "",
                   heapName != nullptr ? strnlen(heapName, size_t(std::max(high, -1) + 1)) : 0);
  if (name.empty()) {
    Say(message, messageHigh, "Methods: Create - empty heap name");
    return false;
  }
  // A heap of that name that another list still uses is not taken over.
  std::string unique = name;
  for (int32_t n = 2; Lookup_Buffer(unique.c_str(), int(unique.size()) - 1) != nullptr; ++n)
    unique = name.substr(0, 26) + "-" + std::to_string(n);
  BufferHandle heap = Create_Buffer(unique.c_str(), int(unique.size()) - 1, 2);
  if (heap == nullptr) {
    Say(message, messageHigh, "Methods: Create - allocation of heap failed");
    return false;
  }
  void* header = nullptr;
  Allocate_Buffer(heap, sizeof(MethodListRecord), header);
  if (header == nullptr) {
    DeleteHeap(heap);
    Say(message, messageHigh, "Methods: Create - allocation of header failed");
    return false;
  }
  void* slots = nullptr;
  Allocate_Buffer(heap, int64_t(SlotGrowth_MethodBase) * int64_t(sizeof(MethodSlot)), slots);
  if (slots == nullptr) {
    DeleteHeap(heap);
    Say(message, messageHigh, "Methods: Create - allocation of vector failed");
    return false;
  }
  std::memset(slots, 0, size_t(SlotGrowth_MethodBase) * sizeof(MethodSlot));
  auto* l = new (header) MethodListRecord{};
  l->Magic = MagicMethodList;
  l->Heap = heap;
  l->Capacity = SlotGrowth_MethodBase;
  l->Slots = static_cast<MethodSlot*>(slots);
  list = l;
  return true;
}

void Shutdown_MethodProcs(MethodList& list) {
  MethodListRecord* l = L(list);
  if (l == nullptr) {
    // A plain list, made before this module took the method list over, goes as well: it is
    // the one other kind a data file set may hold.
    qm::plain_methods::Shutdown(list);
    return;
  }
  if (l->File.IsOpen) Close_IOBytes(l->File);
  l->Magic = 0;
  BufferHandle heap = l->Heap;
  DeleteHeap(heap);
  list = nullptr;
}

bool AddMethod_MethodProcs(MethodList list, const void* bytes, int32_t length, int32_t& index,
                           char (&message)[256]) {
  index = 0;
  if (length <= 0) return true;
  MethodListRecord* l = L(list);
  if (l == nullptr) {
    Say(message, "Methods: Add - NIL handle");
    return false;
  }
  if (l->Entries == l->Capacity && !ExtendVector_13(*l)) {
    Say(message, "Methods: Add - extending vector failed");
    return false;
  }
  MethodSlot& slot = l->Slots[l->Entries];
  if (slot.Block != nullptr && slot.Size < length) {
    void* old = slot.Block;
    Deallocate_Buffer(l->Heap, slot.Size, old);
    slot.Block = nullptr;
    slot.Size = 0;
  }
  if (slot.Block == nullptr) {
    const int64_t size = AllocationSize_Buffer(length);
    void* block = nullptr;
    Allocate_Buffer(l->Heap, size, block);
    if (block == nullptr) {
      Say(message, "Methods: Create - block allocation failed");
      return false;
    }
    slot.Block = static_cast<uint8_t*>(block);
    slot.Size = int32_t(size);
  }
  std::memcpy(slot.Block, bytes, size_t(length));
  // The rest of the block is stored too: zeros, not what an earlier entry left there.
  std::memset(slot.Block + length, 0, size_t(slot.Size - length));
  ++l->Entries;
  index = l->Entries;
  return true;
}

bool Add_MethodProcs(MethodList list, const char* text) {
  if (text == nullptr) return false;
  char message[256] = "";
  int32_t index = 0;
  return AddMethod_MethodProcs(list, text, int32_t(std::strlen(text)) + 1, index, message) &&
         index > 0;
}

bool GetMethod_MethodProcs(MethodList list, int32_t index, void* target, int32_t capacity,
                           int32_t& length, char (&message)[256]) {
  length = 0;
  if (index <= 0) return true;
  MethodListRecord* l = L(list);
  if (l == nullptr) {
    Say(message, "Methods: Get - NIL handle");
    return false;
  }
  if (index > l->Entries) {
    Say(message, "Methods: Get - block does not exist");
    return false;
  }
  const MethodSlot& slot = l->Slots[index - 1];
  length = std::max(0, std::min(slot.Size, capacity));
  if (length > 0) std::memcpy(target, slot.Block, size_t(length));
  return true;
}

void Delete_MethodProcs(MethodList list, int32_t index) {
  MethodListRecord* l = L(list);
  if (l == nullptr || index <= 0 || index > l->Entries) return;
  // The file still holds the entry: it is written anew at the next write.
  if (index <= l->Written) l->Stale = true;
  const MethodSlot removed = l->Slots[index - 1];
  for (int32_t n = index; n < l->Entries; ++n) l->Slots[n - 1] = l->Slots[n];
  --l->Entries;
  l->Slots[l->Entries] = removed;
}

int32_t GetEntries_MethodProcs(MethodList list) {
  const MethodListRecord* l = L(list);
  return l != nullptr ? l->Entries : 0;
}

bool LoadFromFile_MethodProcs(MethodList list, const char* dataPath, FileHandle& bundle,
                              const DataFileHeader& header, bool fromBundle,
                              char (&message)[256]) {
  MethodListRecord* l = L(list);
  if (l == nullptr) {
    Say(message, "Loading methods: descriptor is NIL");
    return false;
  }
  std::vector<uint8_t> bytes;
  if (fromBundle) {
    if (header.Items < 9) return true;
    const BundleItem& item = header.BundleItems[8];
    if (item.Length <= 0) return true;
    int32_t fileLength = 0;
    if (!GetLength_IOBytes(bundle, fileLength)) {
      FileMessage(message, "Loading methods: ");
      return false;
    }
    if (item.Start < 0 || int64_t(item.Start) + item.Length > fileLength) {
      Say(message, "Loading methods: the method item lies beyond the end of the data file.");
      return false;
    }
    bytes.resize(size_t(item.Length));
    int32_t count = item.Length;
    if (!SetPosition_IOBytes(bundle, 0, item.Start) || !Read_IOBytes(bundle, count, bytes.data()) ||
        count != item.Length) {
      FileMessage(message, "Loading methods: ");
      return false;
    }
  } else {
    const std::string path = MethodPath(dataPath);
    FileHandle file;
    if (!Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr,
                      ReadMode_IOBase | SharedMode_IOBase, file)) {
      if (GetError_IOFiles() == -43) return true;  // no ".mth" file: no methods
      FileMessage(message, "Loading methods: ");
      return false;
    }
    int32_t length = 0;
    bool ok = GetLength_IOBytes(file, length) && length >= 0;
    if (ok && length > 0) {
      bytes.resize(size_t(length));
      int32_t count = length;
      ok = SetPosition_IOBytes(file, 0, 0) && Read_IOBytes(file, count, bytes.data()) &&
           count == length;
    }
    if (!ok) FileMessage(message, "Loading methods: ");
    Close_IOBytes(file);
    if (!ok) return false;
  }
  // Reading never writes, also where the list is damaged: such a set is opened read-only, and
  // a merged file is only read.
  return ReadPairs(*l, bytes, message);
}

bool StoreToFile_MethodProcs(MethodList list, const char* dataPath, bool close,
                             char (&message)[256]) {
  MethodListRecord* l = L(list);
  if (l == nullptr || l->Entries == 0) return true;
  const bool ok = Rewrite(*l, MethodPath(dataPath), message);
  if (close && l->File.IsOpen) CloseFile_MethodProcs(list);
  return ok;
}

bool AppendToFile_MethodProcs(MethodList list, const char* dataPath, char (&message)[256]) {
  MethodListRecord* l = L(list);
  if (l == nullptr) {
    Say(message, "Appending methods: descriptor is NIL");
    return false;
  }
  const std::string path = MethodPath(dataPath);
  const bool sameFile = l->File.IsOpen && path == l->FilePath;
  if (l->Entries == 0 && !l->Stale) return true;
  if (sameFile && l->Entries == l->Written && !l->Stale) return true;
  if (!sameFile || l->Written == 0 || l->Stale || l->Entries < l->Written) {
    return Rewrite(*l, path, message);
  }
  int32_t end = 0;
  if (!GetLength_IOBytes(l->File, end)) {
    FileMessage(message, "Saving methods: ");
    l->Stale = true;
    return false;
  }
  int32_t bytes = 0;
  if (!AppendEntriesToFile_14(*l, l->File, l->Written + 1, end, bytes, message, false)) {
    l->Stale = true;
    return false;
  }
  return true;
}

bool StoreToBundle_MethodProcs(MethodList list, FileHandle& file, int32_t position,
                               int32_t& length, char (&message)[256]) {
  length = 0;
  MethodListRecord* l = L(list);
  if (l == nullptr) return true;
  const int32_t written = l->Written;
  const bool ok = AppendEntriesToFile_14(*l, file, 1, position, length, message, false);
  // The ".mth" file is another matter: what it holds is unchanged by the bundle.
  l->Written = written;
  return ok;
}

void CloseFile_MethodProcs(MethodList list) {
  MethodListRecord* l = L(list);
  if (l == nullptr || !l->File.IsOpen) return;
  Close_IOBytes(l->File);
  l->File.IsOpen = false;
  l->FilePath[0] = '\0';
  // A file opened again is written whole.
  l->Written = 0;
}

bool MethodeTagToEvent_MethodProcs(const SeriesRecord* series, ProtocolEventRecord& event) {
  if (series == nullptr || series->MethodIndex <= 0 || series->MethodName[0] == '\0') return false;
  TreeHandle* set = State_StimBase.CurrTree;
  if (set == nullptr || set->MethodList == nullptr) return false;
  // An entry is a whole protocol line with its terminating zero.
  char text[kProtocolLineChars + 3] = "";
  char message[256] = "";
  int32_t length = 0;
  if (!GetMethod_MethodProcs(set->MethodList, series->MethodIndex, text, kProtocolLineChars + 1,
                             length, message))
    return false;
  text[std::clamp(length, 0, kProtocolLineChars + 1)] = '\0';
  if (ProtocolTree_ProtBase == nullptr || Protocol_ProtBase == nullptr) return false;
  auto* node =
      static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
  if (node == nullptr) return false;
  int32_t start = 0;
  while (text[start] == ' ') ++start;
  int16_t level = 0;
  const bool ok = EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, node, start, 1,
                                         0, false, level, text, kProtocolLineChars + 1);
  if (ok) event = *node;
  void* doomed = node;
  Delete_Tree(ProtocolTree_ProtBase, doomed);
  return ok;
}
