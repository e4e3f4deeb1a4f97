#pragma once
// The batch channel to a controlling program.
#include <cstddef>
#include <cstdint>

#include "RemoteState.h"

// Tells the controlling program that a file was opened, with "read" or "modify".
void FileOpened_TSCommIO(const char* path, int high, const char* mode, int modeHigh);
template <std::size_t N, std::size_t M>
void FileOpened_TSCommIO(const char (&path)[N], const char (&mode)[M]) {
  FileOpened_TSCommIO(path, int(N) - 1, mode, int(M) - 1);
}

// Notices to the batch channel about the data file.
void DataFileOpened_TSCommIO(bool isNew, bool writable);
void DataFileUpdated_TSCommIO();
void DataFileClosed_TSCommIO();

// LastValue_TSCommIO (the number carried by the last input line of the batch channel; NaN
// before the first) and LastInput_TSCommIO (the last input line, 1024 characters) are declared
// in RemoteState.h.
// Sends a line to the batch connection (0..3); FALSE when it cannot be written.
bool WriteToOutFile_TSCommIO(int32_t connection, const char* line, int high);

// Resets the module.
void InitModule_TSCommIO();
// Data-file work a batch command left for the next batch step: storing the open data file, and
// closing it.
extern bool UpdateFilePending_TSCommIO;
extern bool CloseFilePending_TSCommIO;
void UpdateDataFile_TSCommIO();
void CloseDataFile_TSCommIO();
