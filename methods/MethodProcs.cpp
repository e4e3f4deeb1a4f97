#include "MethodProcs.h"

#include "FileSetLink.h"
#include "MethodHooks.h"

// Until the method list is built, it is the data file set's plain list: one line of text per
// entry, files hold the lines ended by LF.

// stub: until MethodProcs is built
bool Create_MethodProcs(MethodList& list, const char* bufferName, int high, char* message,
                        int messageHigh) {
  return qm::plain_methods::Create(list, bufferName, high, message, messageHigh);
}

// stub: until MethodProcs is built
void Shutdown_MethodProcs(MethodList& list) { qm::plain_methods::Shutdown(list); }

// stub: until MethodProcs is built
bool LoadFromFile_MethodProcs(void* list, const char* dataPath, FileHandle& bundle,
                              const DataFileHeader& header, bool fromBundle,
                              char (&message)[128]) {
  return qm::plain_methods::Load(list, dataPath, bundle, header, fromBundle, message);
}

// stub: until MethodProcs is built
bool StoreToBundle_MethodProcs(void* list, FileHandle& file, int32_t position, int32_t& length,
                               char (&message)[128]) {
  return qm::plain_methods::StoreToBundle(list, file, position, length, message);
}

// stub: until MethodProcs is built
bool StoreToFile_MethodProcs(void* list, const char* path, BlowFishKey* key,
                             char (&message)[128]) {
  return qm::plain_methods::StoreToFile(list, path, key, message);
}

// stub: until MethodProcs is built
bool AppendToFile_MethodProcs(void* list, const char* path, BlowFishKey* key,
                              char (&message)[128]) {
  return qm::plain_methods::AppendToFile(list, path, key, message);
}

// stub: until MethodProcs is built
void Delete_MethodProcs(void* list, int32_t index) { qm::plain_methods::Delete(list, index); }

// stub: until MethodProcs is built
int32_t GetEntries_MethodProcs(void* list) { return qm::plain_methods::Entries(list); }

// stub: until MethodProcs is built
bool Add_MethodProcs(void* list, const char* text) { return qm::plain_methods::Add(list, text); }
