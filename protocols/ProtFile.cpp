// protocols/ProtFile.cpp
#include "ProtFile.h"

#include "Alert.h"

// InitModule_ProtFile assigns these three sizes again, so a change belongs in both places.
int32_t FileSizes_ProtFile[3] = {10, 48, 304};

namespace {
void Refuse() {
  OK_Alert("Protocols cannot not be stored as TREE files ....");
}
} // namespace

void InitModule_ProtFile() {
  FileSizes_ProtFile[0] = 10;
  FileSizes_ProtFile[1] = 48;
  FileSizes_ProtFile[2] = 304;
}

bool FileToRam_ProtFile(void*, int32_t, int32_t, bool) {
  Refuse();
  return false;
}

// Clears the address before refusing, so the caller gets null and not a leftover pointer.
bool RamToFile_ProtFile(void*, int32_t, void*& address) {
  address = nullptr;
  Refuse();
  return false;
}

void RecordInit_ProtFile(void*, int32_t) {}
