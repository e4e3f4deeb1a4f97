// Build/Common/Tarvix/Driver/TarvixFile.h
// A unit's command and data file: opened exclusively and uncached, read and written at byte
// offsets, every write forced to the unit before it returns.
#pragma once
#include <cstdint>

#include "Tarvix.h"

class TarvixFile {
 public:
  TarvixFile() = default;
  ~TarvixFile() { Close(); }
  TarvixFile(const TarvixFile&) = delete;
  TarvixFile& operator=(const TarvixFile&) = delete;

  // 0, 5 (cannot open, or caching cannot be switched off) or 6 (another holder has the lock).
  // A failed open leaves the file closed.
  TarvixStatus Open(const char* name);
  TarvixStatus Close();
  bool IsOpen() const { return descriptor > 0; }
  bool IsFileName(const char* path) const;
  // 0, 19 when fewer bytes came, 18 when the read failed.
  TarvixStatus Read(int64_t address, int32_t read_size, void* data);
  // 0, 20 when fewer bytes were written, 18 when the write or the forcing failed.
  TarvixStatus Write(int64_t address, int32_t write_size, const void* data);

  char name[256] = {};  // the path of the last open, at most 255 characters
  int descriptor = 0;   // 0: not open
};
