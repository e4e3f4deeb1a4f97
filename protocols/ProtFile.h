// protocols/ProtFile.h
// The record procedures that the tree store asks of the protocol pool. The pool's only disk
// form is the protocol text file, so both converters refuse: nothing is read or written as a
// tree file.
#pragma once
#include <cstdint>

// Tree-file record bytes of the root, a protocol and an event.
extern int32_t FileSizes_ProtFile[3];

void InitModule_ProtFile();

// Both alert "Protocols cannot not be stored as TREE files ...." and give FALSE.
bool FileToRam_ProtFile(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_ProtFile(void* record, int32_t level, void*& address);
// New records stay as the tree store made them (zero-filled).
void RecordInit_ProtFile(void* record, int32_t level);
