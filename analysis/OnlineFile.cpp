#include "OnlineFile.h"

#include <algorithm>
#include <cstring>

#include "Bytes.h"

// stub: until OnlineFile is built
int32_t FileSizes_OnlineFile[Levels_OnlineTree] = {16, 16, 16};

// stub: until OnlineFile is built; records are carried over unchanged, the root's version
// (its second field) turned into native order.
bool FileToRam_OnlineFile(void* record, int32_t level, int32_t, bool swap) {
  if (swap && level == 0) {
    auto* v = static_cast<int32_t*>(record);
    v[1] = SwappedInt32_Bytes(v[1]);
  }
  return true;
}

// stub: until OnlineFile is built
bool RamToFile_OnlineFile(void* record, int32_t level, void*& address) {
  static uint8_t buffer[16];
  if (level < 0 || level >= Levels_OnlineTree) return false;
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, record,
              size_t(std::min(RamSizes_OnlineTree[level], FileSizes_OnlineFile[level])));
  address = buffer;
  return true;
}

// stub: until OnlineFile is built
void RecordInit_OnlineFile(void*, int32_t) {}
