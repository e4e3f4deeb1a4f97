// methods/MethodProcs.h
// The list of acquisition methods of a data file: for every series that an electrochemical
// method event acquired, the text line of that protocol event (with its terminating zero). A
// series refers to its entry by its method tag (1-based). The list is kept beside the data
// file as a ".mth" file (pairs of a little-endian Int32 length and the entry's bytes) and as
// item 8 of the data file bundle in the same form.
//
// Every operation that can fail returns FALSE with the reason in its 256-character message.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IOBase.h"
#include "MethodBase.h"

struct DataFileHeader;
struct SeriesRecord;
struct ProtocolEventRecord;

// Creates an empty list in a new heap of the given name; the handle is NIL until success (a
// list the handle held before is shut down first).
bool Create_MethodProcs(MethodList& list, const char* heapName, int high, char* message,
                        int messageHigh);
template <std::size_t N, std::size_t M>
bool Create_MethodProcs(MethodList& list, const char (&heapName)[N], char (&message)[M]) {
  return Create_MethodProcs(list, heapName, int(N) - 1, message, int(M) - 1);
}
// Closes the ".mth" file, frees the heap with everything in it and sets the handle to NIL.
void Shutdown_MethodProcs(MethodList& list);
// Appends length bytes as a new entry; index is the new entry count (the series' method tag),
// 0 when nothing was added (a length of 0 or less adds nothing and succeeds).
bool AddMethod_MethodProcs(MethodList list, const void* bytes, int32_t length, int32_t& index,
                           char (&message)[256]);
// Adds the text with its terminating zero.
bool Add_MethodProcs(MethodList list, const char* text);
// Copies entry index into target (capacity bytes at most); length is the bytes copied. Index 0
// or less copies nothing and succeeds.
bool GetMethod_MethodProcs(MethodList list, int32_t index, void* target, int32_t capacity,
                           int32_t& length, char (&message)[256]);
// Removes entry index; the later entries move down by one.
void Delete_MethodProcs(MethodList list, int32_t index);
int32_t GetEntries_MethodProcs(MethodList list);
// Appends the entries of the ".mth" file beside dataPath, or of the bundle's method item, to
// the list. A missing ".mth" file is no error. An entry whose length is damaged ends the load
// with a message; the entries before it are kept.
bool LoadFromFile_MethodProcs(MethodList list, const char* dataPath, FileHandle& bundle,
                              const DataFileHeader& header, bool fromBundle,
                              char (&message)[256]);
// Brings the ".mth" file up to date with the list (after every stored sweep).
bool AppendToFile_MethodProcs(MethodList list, const char* dataPath, char (&message)[256]);
// Writes the whole list to the ".mth" file, which then holds exactly the list; an empty list
// creates no file. close: the file is closed afterwards.
bool StoreToFile_MethodProcs(MethodList list, const char* dataPath, bool close,
                             char (&message)[256]);
// Writes the whole list at position of the open data file; length = the bytes written.
bool StoreToBundle_MethodProcs(MethodList list, FileHandle& file, int32_t position,
                               int32_t& length, char (&message)[256]);
void CloseFile_MethodProcs(MethodList list);
// The protocol event that acquired the series, parsed back from its method entry in the list
// of the open data file; FALSE without a series, a sequence name or a method tag.
bool MethodeTagToEvent_MethodProcs(const SeriesRecord* series, ProtocolEventRecord& event);
