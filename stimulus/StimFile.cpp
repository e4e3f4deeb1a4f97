#include "StimFile.h"

#include "Bytes.h"

// stub: until StimFile is built; records are kept in their file form.
int32_t RamSizes_Stim[4] = {264, 248, 400, 80};
// stub: until StimFile is built
int32_t FileSizes_StimFile[4] = {264, 248, 400, 80};

// stub: until StimFile is built; only the root's version is turned into native order.
bool FileToRam_StimFile(void* record, int32_t level, int32_t, bool swap) {
  if (swap && level == 0) {
    auto* v = static_cast<int32_t*>(record);
    v[0] = SwappedInt32_Bytes(v[0]);
  }
  return true;
}

// stub: until StimFile is built
bool RamToFile_StimFile(void* record, int32_t, void*& address) {
  address = record;
  return true;
}

// stub: until StimFile is built
void RecordInit_StimFile(void*, int32_t) {}
