// data/tree/TreeTools.h
// The set of trees and files of an open data file (TreeHandle), and the record checksum that
// the data, amplifier-state, marker and analysis trees write and check.
//
// The constructors, selection, marks and labels of the tree set are not here yet; what is
// here is what the record converters of the trees need.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IOBase.h"
#include "Tree.h"

struct TreeHandle {
  void* TreeView;
  TreePtr DataTree;
  void* DataRoot;
  TreePtr StimTree;
  void* StimRoot;
  FileHandle DataFile;
  FileHandle TempFile;
  char DataFileName[256];
  char DataFilePath[256];
  char TempFilePath[256];
  int32_t WritePosition;
  bool Writable;         // the data file is open for modification
  bool NativeOrder;
  bool Deleted;
  uint8_t FileKind;
  void* CurrRoot;
  void* CurrGroup;
  void* CurrSeries;
  void* CurrSweep;
  void* CurrTrace;
  void* CurrStim;
  int32_t CurrLevel;
  int32_t LastDisplayKind;
  void* LastGroup;
  void* LastSeries;
  void* LastSweep;
  void* LastTrace;
  bool DisplayFlags[2];
  void* SelectionAnchor;
  void* SelectionTarget;
  bool TreeWindowReset;
  bool SecondFlag;
  void* ReferenceSeries;
  TreePtr AmplTree;
  void* AmplRoot;
  TreePtr AnalysisTree;
  void* AnalysisRoot;
  void* AnalysisRelatives[6];
  bool StoreAnalysisTree;
  TreePtr SolTree;
  void* SolRoot;
  TreePtr MarkerTree;
  void* MarkerRoot;
  void* MethodList;
  TreePtr OnlinePlotTree;
  void* OnlinePlotRoot;
};

// Writes (writing TRUE) or checks the checksum of one file record of fileSize bytes in buffer,
// whose checksum field lies at checksumOffset. counters[0 .. level] name the record in the
// message of a mismatch ("CRC error in "<name>Tree_1_2_3").
bool ProcessCRC_TreeTools(const char* treeName, int high, const int32_t* counters, int32_t level,
                          int32_t checksumOffset, int32_t fileSize, uint8_t* buffer, bool writing);
template <std::size_t N>
bool ProcessCRC_TreeTools(const char (&name)[N], const int32_t* counters, int32_t level,
                          int32_t offset, int32_t size, uint8_t* buffer, bool writing) {
  return ProcessCRC_TreeTools(name, int(N) - 1, counters, level, offset, size, buffer, writing);
}

// Set-up of the tree set and the constructors of new records.
void ClearTreeHandle_TreeTools(TreeHandle& handle);
bool CreateTrees_TreeTools(TreeHandle& handle);
void DeleteTrees_TreeTools(TreeHandle& handle);
bool AddGroup_TreeTools(TreePtr tree, void* root, void*& group, int32_t experiment,
                        int32_t number);
bool AddSeries_TreeTools(TreePtr tree, void* group, void*& series, int32_t number);
bool AddSweep_TreeTools(TreePtr tree, void* series, void*& sweep, int32_t number);
bool AddTrace_TreeTools(TreePtr tree, void* sweep, void*& trace, int32_t number);
int32_t GetSourceChannel_TreeTools(void* stimulation, void* trace);
