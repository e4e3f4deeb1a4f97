#include "OnlineFile.h"

#include <cstring>

// stub: until OnlineFile is built
int32_t FileSizes_OnlineFile[Levels_OnlineTree] = {16, 16, 16};

bool FileToRam_OnlineFile(void*, int32_t, int32_t, bool) {
  // stub: until OnlineFile is built
  return true;
}

bool RamToFile_OnlineFile(void*, int32_t, void*& address) {
  // stub: until OnlineFile is built; writes empty records.
  static uint8_t empty[16];
  std::memset(empty, 0, sizeof empty);
  address = empty;
  return true;
}

void RecordInit_OnlineFile(void*, int32_t) {
  // stub: until OnlineFile is built
}
