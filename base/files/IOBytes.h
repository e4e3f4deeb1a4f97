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
#include <functional>
#include <string>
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
// Replaces the whole file (see qm::ReplaceFile): a failed save loses nothing.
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

namespace qm {
// Replaces the whole file at path with what `write` puts into the handle it is given, so that
// the path names either the old file or the new one, each complete, at every moment, even
// across a crash or a power cut: the content goes to a temporary file in the same folder (given
// the old file's permission bits before its first byte), is forced to the disk, and is renamed
// over the old file; through a symbolic link, the file it points to is replaced and the link
// kept. Then the folder's entries are forced to the disk. Only when the folder takes no new
// names is the file written in place, as the one way left.
//
// mode: read and shared bits for the handle (write, create and truncate are implied); with
// OwnFileMode_IOBase only a plain file of the name's own is replaced and nothing is followed:
// a symbolic link, FIFO, device, folder or file of several names under the name refuses the
// replace with NotOwnFile_IOBase before anything is written. `write`
// returns false on a failure, with Result_IOBase set. A failed replace removes the temporary
// file and leaves the old one as it was. keepOpen: the handle, open on the new file, is handed
// over instead of closed. The result code is left in Result_IOBase.
bool ReplaceFile(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                 const std::function<bool(FileHandle&)>& write, FileHandle* keepOpen = nullptr);

// ReplaceFile in two steps, so that the syncs of several files can share one wait for the disk:
// StageReplace writes the new content beside the old file; the caller forces Handle to the disk
// (the old file still stands, unchanged); CommitReplace renames the new file over the old one,
// leaving the folder's entries to the caller's next sync of the folder or volume. DropReplace
// gives a staged file up. A folder that takes no new names stages nothing (ReplaceFile then
// writes in place). Failures leave their code in Result_IOBase, as ReplaceFile does.
struct StagedReplace {
  FileHandle Handle;    // open on the new content while staged
  std::string OsTemp;   // empty: written in place (a folder that takes no new names)
  std::string OsTarget;
};
bool StageReplace(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                  const std::function<bool(FileHandle&)>& write, StagedReplace& staged);
bool CommitReplace(StagedReplace& staged, FileHandle* keepOpen = nullptr);
void DropReplace(StagedReplace& staged);
// The end of a ReplaceFile for content staged and written piece by piece: the new file is
// forced to the disk, renamed over the old one and the folder's entries forced after it. A
// failure drops the staged file and leaves the old one as it was.
bool FinishReplace(StagedReplace& staged, FileHandle* keepOpen = nullptr);

// How a replace puts its new file under the target's name (CommitReplace, and so ReplaceFile,
// SaveFile_IOBytes and FinishReplace): a rename over it, unless the data file controller
// guards the name (a name of the open data set), which then takes the placement over: the new
// file goes in place only where the name is free or over the set's own file there, and
// whatever else stands there is kept whole under a name of its own. InitModule_DataFile
// installs `place`; by default no name is guarded.
struct ReplacePlacementHooks {
  // osFrom, osTarget: the operating system's paths. -1: the name is not guarded (the replace
  // renames over it); 1: put in place; 0: not put in place (errno), osFrom still stands.
  int (*place)(const std::string& osFrom, const std::string& osTarget);
};
extern ReplacePlacementHooks ReplacePlacement;
// Puts the default back (tests).
void ResetReplacePlacement();

// Removes the temporary files of replaces that a killed program left in the folder (named
// ".qmsave-<process>-<n>", of a process that no longer runs); files of this program, of every
// running one and every file still locked by its writer (a program on another computer) stay.
// Every replace does this for its folder before it begins. The number removed.
int RemoveLeftReplaceFiles(const char* folder, int high);
} // namespace qm
