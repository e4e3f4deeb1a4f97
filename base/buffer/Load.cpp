// base/buffer/Load.cpp
#include "Load.h"

#include "IOBase.h"
#include "IOBytes.h"

#include <string>

namespace {

// The code of a failed file operation; -1 should the layer have left no code.
int16_t FileResult() { return Result_IOBase != 0 ? Result_IOBase : int16_t(-1); }

// Block_Load, also giving the file's length (the block itself is rounded up to 2048).
int16_t LoadBlock(const char* path, int high, BlowFishKey* key, BufferHandle block,
                  int32_t& length) {
  length = 0;
  if (block == nullptr || GetOrganization_Buffer(block) != 0) return -1;
  BufferOrganization organization;
  void* header;
  int32_t headerSize;
  GetHeader_Buffer(block, organization, header, headerSize);
  // A block that already has memory is refused, so the caller must pass a fresh one.
  if (header != nullptr) return -1;
  FileHandle file;
  if (!Open_IOBytes(path, high, key, ReadMode_IOBase, file)) return FileResult();
  if (!GetLength_IOBytes(file, length)) {
    // The code is taken before closing, so that the close cannot replace it.
    const int16_t code = FileResult();
    Close_IOBytes(file);
    return code;
  }
  // An empty file succeeds with length 0 and leaves the block without a header, so callers must
  // check the length before using the data.
  if (length > 0) {
    void* data = nullptr;
    AllocateBlock_Buffer(block, length, data);
    if (data == nullptr) {
      Close_IOBytes(file);
      return -1;
    }
    int32_t count = length;
    // count comes back from the read, and fewer bytes than asked for is a failure too; -39 is
    // returned when no code was left.
    if (!Read_IOBytes(file, count, data) || count != length) {
      const int16_t code = Result_IOBase != 0 ? Result_IOBase : int16_t(-39);
      Close_IOBytes(file);
      return code;
    }
  }
  if (!Close_IOBytes(file)) return FileResult();
  return 0;
}

}  // namespace

int16_t Block_Load(const char* path, int high, BlowFishKey* key, BufferHandle block) {
  int32_t length;
  return LoadBlock(path, high, key, block, length);
}

int16_t Text_Load(const char* path, int high, BlowFishKey* key, TextBuffer text,
                  int32_t maxLength, bool cutAtBlank) {
  // Only an empty text is accepted; loading never adds to existing lines.
  if (text == nullptr || GetOrganization_Buffer(text) != 3 || RecordCount_BufferText(text) > 0)
    return -1;
  BufferHandle tmp = Create_Buffer("Load.tmp", 0);
  if (tmp == nullptr) return -1;
  int32_t length;
  const int16_t code = LoadBlock(path, high, key, tmp, length);
  if (code == 0 && length > 0) {
    BufferOrganization organization;
    void* data;
    int32_t size;
    GetHeader_Buffer(tmp, organization, data, size);
    BlockToText_Load(data, length, text, maxLength, cutAtBlank);
    // Building the lines can set the modified flag, but a text just loaded counts as unchanged.
    SetModified_BufferText(text, false);
  }
  // The temporary block goes on success and failure alike, as the lines are copies.
  Delete_Buffer(tmp);
  return code;
}

bool BlockToText_Load(const void* data, int64_t size, TextBuffer text, int32_t maxLength,
                      bool cutAtBlank) {
  if (data == nullptr || text == nullptr || GetOrganization_Buffer(text) != 3) return false;
  // maxLength 80 gives 79 characters a line, or 39 when cutting at blanks.
  int64_t limit = (cutAtBlank ? maxLength / 2 : maxLength) - 1;
  if (limit < 1) limit = 1;  // a line holds at least one character
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string line;
  line.reserve(std::size_t(limit));
  auto flush = [&](const std::string& s) {
    AppendChars_BufferText(text, s.data(), int32_t(s.size()));
  };
  bool afterCR = false;
  for (int64_t i = 0; i < size; ++i) {
    const unsigned char b = bytes[i];
    if (b == 10 && afterCR) {  // CR LF is one line end
      afterCR = false;
      continue;
    }
    afterCR = b == 13;
    if (b == 13 || b == 10) {
      flush(line);
      line.clear();
      continue;
    }
    // Zero bytes are left out, since a line's text would end at the first one.
    if (b == 0) continue;
    line.push_back(char(b));
    if (int64_t(line.size()) < limit) continue;
    std::size_t cut = std::string::npos;
    if (cutAtBlank) {
      // Searches backwards to index 2, so a cut piece has at least 3 characters. With limit 9, "ab
      // cd efg" is cut at index 5: "ab cd " is stored with its blank and "efg" begins the next
      // line.
      for (std::size_t j = line.size(); j-- > 2;) {
        if (line[j] == ' ' || line[j] == '\\') {
          cut = j;
          break;
        }
      }
    }
    if (cut == std::string::npos) {
      flush(line);
      line.clear();
    } else {
      flush(line.substr(0, cut + 1));
      line.erase(0, cut + 1);
    }
  }
  // Keeps a last line that has no line end; a file that does end with one gets no extra empty
  // line.
  if (!line.empty()) flush(line);
  return true;
}
