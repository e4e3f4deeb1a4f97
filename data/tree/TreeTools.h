// data/tree/TreeTools.h
// The set of trees and files of an open data file (TreeHandle): creating and deleting it,
// the constructors of new group, series, sweep and trace records with their defaults, the
// current relatives of a selected node, marks and visibility of subtrees, the labels of nodes,
// and the record checksum that the data, amplifier-state, marker and analysis trees write and
// check.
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
  // Samples up to here stay in the data file although no listed trace may point to them (sweeps
  // left out or hidden when a damaged or cut set was opened): new samples go behind them, and
  // closing neither truncates nor compacts below. 0: none.
  int64_t UnlistedDataEnd;
};

struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;

// Set-up.
void ClearTreeHandle_TreeTools(TreeHandle& handle);
bool CreateTrees_TreeTools(TreeHandle& handle);
void DeleteTrees_TreeTools(TreeHandle& handle);

// Constructors: each appends the new record as the last child. A number <= 0 asks for the
// next free number.
bool AddGroup_TreeTools(TreePtr tree, void* root, GroupRecord*& group, int32_t experiment,
                        int32_t number);
bool AddSeries_TreeTools(TreePtr tree, GroupRecord* group, SeriesRecord*& series,
                         int32_t number);
bool AddSweep_TreeTools(TreePtr tree, SeriesRecord* series, SweepRecord*& sweep, int32_t number);
bool AddTrace_TreeTools(TreePtr tree, SweepRecord* sweep, TraceRecord*& trace, int32_t number);
void InitializeSweep_TreeTools(SweepRecord& sweep, int32_t number);
void InitializeTrace_TreeTools(TraceRecord& trace, int32_t number);

// Selection and labels.
void GetRelatives_TreeTools(TreeHandle& handle, void* node);
int32_t GetSourceChannel_TreeTools(void* stimulation, const TraceRecord* trace);
// The label and number text of a node in the tree view; reference tells a series that is the
// file's reference series.
void IconVavar_TreeTools(void* record, int32_t level, TreeHandle* handle, char* label,
                         int labelHigh, char* number, int numberHigh, bool& reference);
void AppendLabel_TreeTools(void* node, char* text, int high);
template <std::size_t N> void AppendLabel_TreeTools(void* node, char (&text)[N]) {
  AppendLabel_TreeTools(node, text, int(N) - 1);
}

// Marks and visibility, applied at the handle's selection target (whose level is taken to be
// the handle's current level). With resetSelection TRUE the replay window's selection is reset
// and its result given.
bool ShowChildren_TreeTools(TreeHandle& handle, bool resetSelection);
bool HideChildren_TreeTools(TreeHandle& handle, bool resetSelection);
bool ToggleShowAllChildren_TreeTools(TreeHandle& handle, bool resetSelection);
bool MarkAllChildren_TreeTools(TreeHandle& handle, void* node, bool resetSelection);
bool UnmarkAllChildren_TreeTools(TreeHandle& handle, void* node, bool resetSelection);
bool SetMarkFromLast_TreeTools(TreeHandle& handle, bool resetSelection, bool mark,
                               bool unmarkAllowed);
bool TargetHasMarks_TreeTools(TreeHandle& handle);
bool AllMarkedTargetsAreInTempfile_TreeTools(TreeHandle& handle);
bool AllTargetsAreInTempfile_TreeTools(TreeHandle& handle);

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

