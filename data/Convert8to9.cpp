#include "Convert8to9.h"

#include "FileIO.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"

// stub: until Convert8to9 is built
bool PulAndPgf_Convert8to9(const char*, const char*, TreePtr& stimTree, void*& stimRoot,
                           TreePtr& dataTree, void*& dataRoot, bool) {
  stimTree = dataTree = nullptr;
  stimRoot = dataRoot = nullptr;
  AlertOK_FileIO("Version-8 files cannot be converted by this version.", false);
  return false;
}

void InitOldModules_Convert8to9() {
  InitModule_PulsedV8();
  InitModule_PulsedFileV8();
}
