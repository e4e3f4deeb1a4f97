#include "StimFile.h"

#include <algorithm>
#include <cstring>

#include "Bytes.h"

int32_t FileSizes_StimFile[Levels_Stim] = {1144, 248, 400, 80};

// stub: until StimFile is built; the records' leading bytes are carried over unchanged and only
// the root's version (its first field) is turned into native order.
bool FileToRam_StimFile(void* record, int32_t level, int32_t, bool swap) {
  if (swap && level == 0) {
    auto* v = static_cast<int32_t*>(record);
    v[0] = SwappedInt32_Bytes(v[0]);
  }
  return true;
}

// stub: until StimFile is built; the record's leading bytes, the rest of the file record zero.
bool RamToFile_StimFile(void* record, int32_t level, void*& address) {
  static uint8_t buffer[1144];
  if (level < 0 || level >= Levels_Stim) return false;
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, record, size_t(std::min(RamSizes_Stim[level], FileSizes_StimFile[level])));
  address = buffer;
  return true;
}

// stub: until StimFile is built
void RecordInit_StimFile(void*, int32_t) {}
