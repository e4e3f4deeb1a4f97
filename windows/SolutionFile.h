// windows/SolutionFile.h
// The file records of a solution tree and the converter the tree store calls for every record
// it reads or writes. Integers and reals are in the writer's byte order (the tree file's magic
// tells a reader to swap); reals are single precision on file; every byte no field covers is
// zero.
//   root      88 bytes: Int32 version (always 1000 written) at 0, name 80 at 4, checksum at 84
//             (a version-1 root: Int16 version at 0, name at 2)
//   solution 160 bytes: Int32 index at 0, name 80 at 4, REAL numeric value at 84, numeric name
//             30 at 88, REAL pH at 118, pH compensation 30 at 122, REAL osmolarity at 152,
//             checksum at 156
//   chemical  40 bytes: REAL concentration at 0, name 30 at 4, zero at 34, checksum at 36
// The checksum is written only under GLP; a zero checksum is never verified.
#pragma once
#include <cstdint>

#include "Solution.h"

constexpr int32_t RootFileSize_SolutionFile = 88;
constexpr int32_t SolutionFileSize_SolutionFile = 160;
constexpr int32_t ChemicalFileSize_SolutionFile = 40;

// The file record size of each level: 88, 160, 40.
extern int32_t FileSizes_SolutionFile[Levels_Solution];
// The outcome of the last record read: 1 read in this machine's byte order, 2 byte-swapped,
// 3 refused (a level out of range or a version the user refused).
extern uint8_t LoadResult_SolutionFile;

void Body_SolutionFile();
void InitModule_SolutionFile();

// The tree store's reader: the node's record area holds the record's file bytes; on return it
// holds the memory record. fileRecordSize (the size the file states) is not used: the layout of
// the level is. FALSE makes the store drop the whole file.
bool FileToRam_SolutionFile(void* record, int32_t level, int32_t fileRecordSize, bool swapped);
// The tree store's writer: builds the level's file record in the one conversion buffer and
// points fileRecord at it (also on failure); consume it before the next record is converted.
bool RamToFile_SolutionFile(void* record, int32_t level, void*& fileRecord);
// A record the store creates stays zero-filled until its creator fills it.
void RecordInit_SolutionFile(void* record, int32_t level);
