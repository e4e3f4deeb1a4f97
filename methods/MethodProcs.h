// methods/MethodProcs.h
// The list of acquisition methods of a data file: the protocol-event texts that acquired its
// series, kept beside the data file (".mth") or as an item of the bundle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IOBase.h"

struct DataFileHeader;

using MethodList = void*;

// Creates an empty list in the named buffer; FALSE with a message when memory is short.
bool Create_MethodProcs(MethodList& list, const char* bufferName, int high, char* message,
                        int messageHigh);
template <std::size_t N, std::size_t M>
bool Create_MethodProcs(MethodList& list, const char (&bufferName)[N], char (&message)[M]) {
  return Create_MethodProcs(list, bufferName, int(N) - 1, message, int(M) - 1);
}
// Frees the list and sets the handle to nil.
void Shutdown_MethodProcs(MethodList& list);
bool LoadFromFile_MethodProcs(void* list, const char* dataPath, FileHandle& bundle,
                              const DataFileHeader& header, bool fromBundle,
                              char (&message)[128]);
bool StoreToBundle_MethodProcs(void* list, FileHandle& file, int32_t position, int32_t& length,
                               char (&message)[128]);
bool StoreToFile_MethodProcs(void* list, const char* path, BlowFishKey* key,
                             char (&message)[128]);
bool AppendToFile_MethodProcs(void* list, const char* path, BlowFishKey* key,
                              char (&message)[128]);
void Delete_MethodProcs(void* list, int32_t index);
int32_t GetEntries_MethodProcs(void* list);
// Adds one entry (the text of the method that acquired a series).
bool Add_MethodProcs(void* list, const char* text);
