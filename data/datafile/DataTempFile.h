// data/datafile/DataTempFile.h
// The temporary data file of a data file opened read-only: computed traces keep their samples
// there (the data file's name with ".tmp", or "-<n>.tmp" where that name is taken). The set
// makes it as a new file of its own, never through a link or into a file that stands there,
// and deletes only that file when the data file closes.
#pragma once
#include <cstddef>
#include <cstdint>

bool UseIt_DataTempFile(bool& useTempFile);
bool Open_DataTempFile(const char* dataFilePath, int high);
template <std::size_t N> bool Open_DataTempFile(const char (&p)[N]) {
  return Open_DataTempFile(p, int(N) - 1);
}
int32_t GetWritePos_DataTempFile();
void CloseAndDelete_DataTempFile();
