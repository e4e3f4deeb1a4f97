#include "OnlineFile.h"

#include "Bytes.h"

// stub: until OnlineFile is built; records are kept in their file form.
int32_t RamSizes_OnlineTree[3] = {96, 64, 64};
// stub: until OnlineFile is built
int32_t FileSizes_OnlineFile[3] = {96, 64, 64};

// stub: until OnlineFile is built
bool FileToRam_OnlineFile(void* record, int32_t level, int32_t, bool swap) {
  if (swap && level == 0) {
    auto* v = static_cast<int32_t*>(record);
    v[1] = SwappedInt32_Bytes(v[1]);
  }
  return true;
}

// stub: until OnlineFile is built
bool RamToFile_OnlineFile(void* record, int32_t, void*& address) {
  address = record;
  return true;
}

// stub: until OnlineFile is built
void RecordInit_OnlineFile(void*, int32_t) {}
