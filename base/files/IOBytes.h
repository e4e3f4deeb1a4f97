#pragma once
// Files as byte streams through a FileHandle: open, read, write, lines, position, length,
// close, and whole-file load and save. A handle that carries a key reads and writes through
// the enciphered stream layer (IOBlowFish); otherwise the data is plain. Every operation
// leaves its result code in Result_IOBase and reports success as a BOOLEAN.
//
// Counts are passed by reference: in, the number asked for (or the buffer's capacity); out,
// the number done. Positions and lengths address the file's bytes as stored.

#include "IOBase.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Strings.h"

bool Open_IOBytes(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                  FileHandle& handle);
bool Close_IOBytes(FileHandle& handle);
bool Read_IOBytes(FileHandle& handle, int32_t& count, void* buffer);
bool Write_IOBytes(FileHandle& handle, int32_t& count, const void* buffer);
bool ReadLine_IOBytes(FileHandle& handle, int32_t& count, char* buffer);
bool WriteLine_IOBytes(FileHandle& handle, int32_t& count, const char* buffer);
// origin 0 from the start, 1 from the end, 2 from the current position.
bool SetPosition_IOBytes(FileHandle& handle, int origin, int32_t offset);
bool GetPosition_IOBytes(const FileHandle& handle, int32_t& position);
bool GetLength_IOBytes(const FileHandle& handle, int32_t& length);
bool SetLength_IOBytes(const FileHandle& handle, int32_t length);
bool LoadFile_IOBytes(const char* path, int high, BlowFishKey* key, int32_t& count, void* buffer);
// Writes the whole file under a temporary name in the same folder and puts it in place of the
// old file only after the write and the close succeeded: a failed save loses nothing.
bool SaveFile_IOBytes(const char* path, int high, BlowFishKey* key, int32_t& count,
                      const void* buffer);

#define QM_H(N) (static_cast<int>(N) - 1)
template <std::size_t N>
bool Open_IOBytes(const char (&p)[N], BlowFishKey* k, FileOpenMode m, FileHandle& h) {
  return Open_IOBytes(p, QM_H(N), k, m, h);
}
template <std::size_t N>
bool LoadFile_IOBytes(const char (&p)[N], BlowFishKey* k, int32_t& count, void* buffer) {
  return LoadFile_IOBytes(p, QM_H(N), k, count, buffer);
}
template <std::size_t N>
bool SaveFile_IOBytes(const char (&p)[N], BlowFishKey* k, int32_t& count, const void* buffer) {
  return SaveFile_IOBytes(p, QM_H(N), k, count, buffer);
}
#undef QM_H

// Paths given as views (std::string, a literal) pass their own length.
inline bool Open_IOBytes(std::string_view path, BlowFishKey* key, FileOpenMode mode,
                         FileHandle& handle) {
  return Open_IOBytes(qm::ViewText(path), qm::ViewHigh(path), key, mode, handle);
}
