#include "StimFile.h"

#include <cstring>

int32_t FileSizes_StimFile[Levels_Stim] = {1144, 248, 400, 80};

bool FileToRam_StimFile(void*, int32_t, int32_t, bool) {
  // stub: until StimFile is built
  return true;
}

bool RamToFile_StimFile(void*, int32_t, void*& address) {
  // stub: until StimFile is built; writes empty records.
  static uint8_t empty[1144];
  std::memset(empty, 0, sizeof empty);
  address = empty;
  return true;
}

void RecordInit_StimFile(void*, int32_t) {
  // stub: until StimFile is built
}
