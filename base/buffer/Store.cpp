// base/buffer/Store.cpp
#include "Store.h"

#include "IOBase.h"
#include "IOBytes.h"

#include <cstring>

namespace {
// Called after a failed save. A failure that left Result_IOBase at 0 would read as success, so it
// becomes -1.
int16_t FileResult() { return Result_IOBase != 0 ? Result_IOBase : int16_t(-1); }
}  // namespace

// Works in two passes: the first adds up the bytes needed, the second copies into a block of
// exactly that size. With a two-byte line end the lines "ab" and "" take 2+2+0+2 = 6 bytes.
bool TextToBlock_Store(TextBuffer text, int32_t startLine, BufferHandle& block, void*& data,
                       int32_t& size) {
  block = nullptr;
  data = nullptr;
  size = 0;
  if (text == nullptr || GetOrganization_Buffer(text) != 3) return false;
  char lineEnd[4];
  int lineEndLength = 0;
  LineEndMode_To_LineEndChars_IOBase(lineEnd, 3, lineEndLength);
  if (startLine < 1) startLine = 1;
  const int32_t count = RecordCount_BufferText(text);
  int64_t total = 0;
  for (int32_t i = startLine; i <= count; ++i)
    total += RecordLength_BufferText(text, i) + lineEndLength;
  block = Create_Buffer("Store.tmp", 0);
  if (block == nullptr) return false;
  void* p = nullptr;
  // A total of 0 skips the allocation and leaves p null, so "no lines" and "no memory" share the
  // exit below, which also deletes the buffer.
  if (total > 0) AllocateBlock_Buffer(block, total, p);
  if (p == nullptr) {
    Delete_Buffer(block);
    return false;
  }
  char* out = static_cast<char*>(p);
  for (int32_t i = startLine; i <= count; ++i) {
    const int32_t length = RecordLength_BufferText(text, i);
    // Get_BufferText takes the highest index, not a length; an empty line would pass -1, so it is
    // skipped and gets its line end only.
    if (length > 0) Get_BufferText(text, i, out, length - 1);  // fills exactly length bytes
    out += length;
    std::memcpy(out, lineEnd, std::size_t(lineEndLength));
    out += lineEndLength;
  }
  data = p;
  size = int32_t(total);
  return true;
}

int16_t Text_Store(TextBuffer text, const char* path, int high, BlowFishKey* key) {
  BufferHandle block;
  void* data;
  int32_t size;
  if (!TextToBlock_Store(text, 1, block, data, size)) return -1;
  int32_t count = size;
  const bool ok = SaveFile_IOBytes(path, high, key, count, data);
  // The result code is picked up right after the save, before the clean-up calls run.
  const int16_t code = ok ? int16_t(0) : FileResult();
  Delete_Buffer(block);
  if (ok) SetModified_BufferText(text, false);
  return code;
}

int16_t Block_Store(BufferHandle block, const char* path, int high, BlowFishKey* key) {
  if (block == nullptr || GetOrganization_Buffer(block) != 0) return -1;
  BufferOrganization organization;
  void* data;
  int32_t size;
  GetHeader_Buffer(block, organization, data, size);
  // Without a block there is nothing to read from, whatever size the header gives.
  if (data == nullptr) size = 0;
  // The new file replaces the old one only once it is completely written, so the old file
  // is not deleted beforehand.
  int32_t count = size;
  return SaveFile_IOBytes(path, high, key, count, data) ? int16_t(0) : FileResult();
}
