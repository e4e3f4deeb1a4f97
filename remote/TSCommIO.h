#pragma once
// The batch channel to a controlling program.
#include <cstddef>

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
