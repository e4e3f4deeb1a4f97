// data/FileSetLink.h
// What the data file controller asks of the modules whose trees travel with a data file set
// but that sit above the data layer (the solutions tree has its own link, SolutionTreeLink.h):
// the default root of the assigned analysis pool (analysis/OnlineProcs), the list of acquisition methods
// (methods/MethodProcs) and the linked analysis program's tree (app/Lumeran). Each module
// installs its procedures when it initialises, so that the data modules name none of them.
// Until then:
//   - an assigned analysis pool's root gets version 11 and no graph windows;
//   - the method list is the plain list below: one line of text per entry, kept in the bundle
//     or in a ".mth" file beside the data file, ended by LF;
//   - there is no linked analysis program: its tree cannot be made or grown, nothing is stored.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IOBase.h"
#include "Tree.h"

struct DataFileHeader;
struct GroupRecord;
struct SeriesRecord;
struct TreeHandle;

namespace qm {

using MethodListHandle = void*;

struct FileSetHooks {
  // the assigned analysis pool (analysis/OnlineProcs)
  void (*fillAnalysisRoot)(void* root);
  // the method list (methods/MethodProcs)
  bool (*createMethods)(MethodListHandle& list, const char* bufferName, int high, char* message,
                        int messageHigh);
  void (*shutdownMethods)(MethodListHandle& list);
  bool (*loadMethods)(void* list, const char* dataPath, FileHandle& bundle,
                      const DataFileHeader& header, bool fromBundle, char (&message)[256]);
  bool (*storeMethodsToBundle)(void* list, FileHandle& file, int32_t position, int32_t& length,
                               char (&message)[256]);
  // Writes the whole list beside the data file; close: the file is closed afterwards.
  bool (*storeMethodsToFile)(void* list, const char* dataPath, bool close,
                             char (&message)[256]);
  // Brings the file beside the data file up to date with the list.
  bool (*appendMethodsToFile)(void* list, const char* dataPath, char (&message)[256]);
  // Closes the file beside the data file (before it is deleted).
  void (*closeMethodsFile)(void* list);
  void (*deleteMethod)(void* list, int32_t index);
  int32_t (*methodEntries)(void* list);
  // the linked analysis program (app/Lumeran)
  bool (*createAnalysisTree)(TreeHandle& handle);
  bool (*addAnalysisGroup)(GroupRecord* group);
  bool (*addAnalysisSeries)(GroupRecord* group, SeriesRecord* series);
  void (*storeAnalysis)();
};

extern FileSetHooks FileSet;
// Puts every entry back to its default (tests).
void ResetFileSet();

template <std::size_t N, std::size_t M>
bool CreateMethodList(MethodListHandle& list, const char (&bufferName)[N], char (&message)[M]) {
  return FileSet.createMethods(list, bufferName, int(N) - 1, message, int(M) - 1);
}

// The plain method list: the defaults above, and what methods/MethodProcs keeps until it has
// its own. Add appends one entry (the text of the method that acquired a series).
namespace plain_methods {
// Whether the list is a plain one (nil is none). The module that takes the method list over
// frees with it the plain lists that were made before.
bool Holds(const void* list);
bool Create(MethodListHandle& list, const char* bufferName, int high, char* message,
            int messageHigh);
void Shutdown(MethodListHandle& list);
bool Load(void* list, const char* dataPath, FileHandle& bundle, const DataFileHeader& header,
          bool fromBundle, char (&message)[256]);
bool StoreToBundle(void* list, FileHandle& file, int32_t position, int32_t& length,
                   char (&message)[256]);
bool StoreToFile(void* list, const char* path, bool close, char (&message)[256]);
bool AppendToFile(void* list, const char* path, char (&message)[256]);
void CloseFile(void* list);
void Delete(void* list, int32_t index);
int32_t Entries(void* list);
bool Add(void* list, const char* text);
}  // namespace plain_methods

}  // namespace qm
