#include "IOBytes.h"

#include "IOBlowFish.h"
#include "Strings.h"
#include "SysPlatform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace {

namespace pf = qm::platform;

bool Done(int16_t code) {
  Result_IOBase = code;
  return code == 0;
}

} // namespace

bool Open_IOBytes(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                  FileHandle& handle) {
  return DoOpen_IOBase(path, high, key, mode, handle);
}

bool Close_IOBytes(FileHandle& handle) {
  return DoClose_IOBase(handle);
}

bool Read_IOBytes(FileHandle& handle, int32_t& count, void* buffer) {
  if (!handle.IsOpen) {
    count = 0;
    return Done(-38);
  }
  if (!buffer) {
    count = 0;
    return Done(-1);
  }
  if (handle.Key) return Done(Read_IOBlowFish(handle, count, buffer));
  int32_t got = 0;
  int16_t code = qm::ReadFully(handle.FileRef, buffer, count, got);
  count = got;
  return Done(code);
}

bool Write_IOBytes(FileHandle& handle, int32_t& count, const void* buffer) {
  if (!handle.IsOpen) {
    count = 0;
    return Done(-38);
  }
  if (!buffer) {
    count = 0;
    return Done(-1);
  }
  if (count <= 0) {
    count = 0;
    return Done(0);
  }
  if (handle.Key) return Done(Write_IOBlowFish(handle, count, buffer));
  int32_t done = 0;
  int16_t code = qm::WriteFully(handle.FileRef, buffer, count, done);
  count = done;
  return Done(code);
}

bool ReadLine_IOBytes(FileHandle& handle, int32_t& count, char* buffer) {
  const int32_t capacity = count;
  int32_t got = capacity;
  if (!Read_IOBytes(handle, got, buffer)) {
    if (!buffer) return false;
    if (got <= 0) {
      if (capacity > 0) buffer[0] = 0;
      count = 0;
      return false;
    }
    if (Result_IOBase != -39) {
      if (got < capacity) buffer[got] = 0;
      count = got;
      return false;
    }
    Result_IOBase = 0;
  }
  int32_t line = got;
  for (int32_t i = 0; i < got; ++i) {
    char c = buffer[i];
    if (c == 0 || c == 10 || c == 13) {
      line = i;
      int32_t next = i + 1;
      if (c == 13 && next < got && buffer[next] == 10) ++next;
      // Back to the start of the next line; a file left standing further on would lose the
      // lines read ahead to the next read.
      if (next < got && !SetPosition_IOBytes(handle, 2, -(got - next))) {
        if (i < capacity) buffer[i] = 0;
        count = i;
        return false;
      }
      break;
    }
  }
  if (line < capacity) buffer[line] = 0;
  count = line;
  Result_IOBase = 0;
  return true;
}

bool WriteLine_IOBytes(FileHandle& handle, int32_t& count, const char* buffer) {
  int32_t n = count > 0 ? count : 0;
  if (n > 0 && !Write_IOBytes(handle, n, buffer)) {
    count = n;
    return false;
  }
  char end[3];
  int len = 0;
  LineEndMode_To_LineEndChars_IOBase(end, 2, len);
  int32_t m = len;
  bool ok = Write_IOBytes(handle, m, end);
  count = n + m;
  return ok;
}

bool SetPosition_IOBytes(FileHandle& handle, int origin, int32_t offset) {
  if (!handle.IsOpen) return Done(-38);
  pf::SeekFrom from;
  switch (origin) {
  case 0:
    from = pf::SeekFrom::Start;
    break;
  case 1:
    from = pf::SeekFrom::End;
    break;
  case 2:
    from = pf::SeekFrom::Current;
    break;
  default:
    return Done(-40);
  }
  if (pf::SeekFile(handle.FileRef, offset, from) < 0)
    return Done(errno == EINVAL ? -40 : qm::ResultFromErrno(errno));
  return Done(0);
}

bool GetPosition_IOBytes(const FileHandle& handle, int32_t& position) {
  position = 0;
  if (!handle.IsOpen) return Done(-38);
  int64_t p = pf::SeekFile(handle.FileRef, 0, pf::SeekFrom::Current);
  if (p < 0) return Done(qm::ResultFromErrno(errno));
  if (p > INT32_MAX) return Done(-41);
  position = int32_t(p);
  return Done(0);
}

bool GetLength_IOBytes(const FileHandle& handle, int32_t& length) {
  length = 0;
  if (!handle.IsOpen) return Done(-38);
  pf::PathInfo st;
  if (!pf::StatFile(handle.FileRef, st)) return Done(qm::ResultFromErrno(errno));
  if (st.size > INT32_MAX) return Done(-41);
  length = int32_t(st.size);
  return Done(0);
}

bool SetLength_IOBytes(const FileHandle& handle, int32_t length) {
  if (!handle.IsOpen) return Done(-38);
  if (length < 0) return Done(-50);
  if (!pf::TruncateFile(handle.FileRef, length)) return Done(qm::ResultFromErrno(errno));
  return Done(0);
}

bool LoadFile_IOBytes(const char* path, int high, BlowFishKey* key, int32_t& count, void* buffer) {
  const int32_t capacity = count > 0 ? count : 0;
  count = 0;
  FileHandle h;
  if (!Open_IOBytes(path, high, key, 1, h)) return false;
  int32_t length = 0;
  if (!GetLength_IOBytes(h, length)) {
    int16_t code = Result_IOBase;
    Close_IOBytes(h);
    return Done(code);
  }
  int32_t n = length < capacity ? length : capacity;
  if (n > 0 && !Read_IOBytes(h, n, buffer)) {
    int16_t code = Result_IOBase;
    count = n;
    Close_IOBytes(h);
    return Done(code);
  }
  count = n;
  if (!Close_IOBytes(h)) return false;
  // A file longer than the buffer: the part that fits is delivered, and the load fails.
  if (length > capacity) return Done(-41);
  return Done(0);
}

bool SaveFile_IOBytes(const char* path, int high, BlowFishKey* key, int32_t& count,
                      const void* buffer) {
  if (count < 0) count = 0;
  return qm::ReplaceFile(path, high, key, WriteMode_IOBase, [&](FileHandle& h) {
    return count <= 0 || Write_IOBytes(h, count, buffer);
  });
}

namespace qm {

namespace {

bool Stage(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
           const std::function<bool(FileHandle&)>& write, StagedReplace& staged,
           bool inPlaceAllowed) {
  staged = StagedReplace{};
  if (Length_Strings(path, high) == 0) return Done(-37);
  // Own file only: whatever stands under the name is replaced as the name's own file, never
  // followed; a link, a FIFO, a device or a file of several names there is refused.
  const bool ownFile = (mode & OwnFileMode_IOBase) != 0;
  mode = FileOpenMode(mode | WriteMode_IOBase | CreateMode_IOBase | TruncateMode_IOBase);
  std::string target = ResolvePath(path, high);
  std::string osTarget = ToOSPath(target);
  pf::PathInfo old;
  bool exists = pf::StatPath(osTarget, old, false);
  if (exists && ownFile && !pf::NotOwnFileReason(old).empty()) return Done(NotOwnFile_IOBase);
  if (exists && old.isLink) {
    // Replace the file the link points to, not the link.
    std::string real;
    if (pf::RealPath(osTarget, real)) {
      osTarget = real;
      target = Utf8ToMacRoman(real);
      exists = pf::StatPath(osTarget, old);
    }
  }
  if (exists && old.isFolder) return Done(IsFolder_IOBase);
  const size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Whatever a killed program left here while it replaced a file goes before this replace
  // adds its own temporary file; every replace passes here, so none is left for long.
  (void)RemoveLeftReplaceFiles(folder.c_str(), int(folder.size()) - 1);
  static std::atomic<unsigned> serial{0};
  // The temporary file is a new file of its own: a name that stands already (a link or a file
  // someone put there) is passed over for the next one, never written through.
  const FileOpenMode tempMode = FileOpenMode(mode | OwnFileMode_IOBase | NewFileMode_IOBase);
  FileHandle h;
  std::string temp;
  bool opened = false;
  for (int attempt = 0; attempt < 16 && !opened; ++attempt) {
    temp = folder + ".qmsave-" + std::to_string(pf::ProcessId()) + "-" +
           std::to_string(serial.fetch_add(1));
    opened = Open_IOBytes(temp.c_str(), int(temp.size()), key, tempMode, h);
    if (!opened && Result_IOBase != -48 && Result_IOBase != NotOwnFile_IOBase) break;
  }
  const bool inPlace = !opened;
  if (inPlace) {
    // A folder that takes no new names: write the file in place as the only way left.
    if (Result_IOBase != -54 && Result_IOBase != -44 && Result_IOBase != -37) return false;
    if (!inPlaceAllowed) return false;
    if (!Open_IOBytes(target.c_str(), int(target.size()), key, mode, h)) return false;
  } else {
    // Held while the new content is written: a program on another computer, where this
    // process number means nothing, never takes the file for a killed program's leftover.
    (void)pf::LockFile(h.FileRef);
    // Before any byte is written, so that a private file never shows its content to others.
    if (exists) pf::SetFilePermissions(h.FileRef, old.permissions);
  }
  staged.Handle = h;
  staged.OsTarget = osTarget;
  if (!inPlace) staged.OsTemp = ToOSPath(temp);
  if (!write(staged.Handle)) {
    const int16_t code = Result_IOBase != 0 ? Result_IOBase : int16_t(-36);
    DropReplace(staged);
    return Done(code);
  }
  return Done(0);
}

} // namespace

bool StageReplace(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                  const std::function<bool(FileHandle&)>& write, StagedReplace& staged) {
  return Stage(path, high, key, mode, write, staged, false);
}

namespace {
int NotGuarded(const std::string&, const std::string&) { return -1; }
} // namespace

ReplacePlacementHooks ReplacePlacement{NotGuarded};
void ResetReplacePlacement() { ReplacePlacement = {NotGuarded}; }

namespace {
// The staged file takes the target's name: through the guard of the name where there is one.
bool PutInPlace(const std::string& osTemp, const std::string& osTarget) {
  const int placed = ReplacePlacement.place(osTemp, osTarget);
  if (placed >= 0) return placed == 1;
  return pf::RenamePath(osTemp, osTarget, true);
}
} // namespace

bool CommitReplace(StagedReplace& staged, FileHandle* keepOpen) {
  if (keepOpen) *keepOpen = FileHandle{};
  auto fail = [&](int16_t code) {
    DropReplace(staged);
    return Done(code);
  };
  if (!keepOpen && !Close_IOBytes(staged.Handle)) return fail(Result_IOBase);
  if (!staged.OsTemp.empty() && !PutInPlace(staged.OsTemp, staged.OsTarget))
    return fail(ResultFromErrno(errno));
  if (keepOpen) *keepOpen = staged.Handle;
  staged = StagedReplace{};
  return Done(0);
}

namespace {
// The process number of a replace's temporary file name, or -1 when the name is not exactly
// ".qmsave-<digits>-<digits>".
int ReplaceFileOwner(const std::string& name) {
  const std::string prefix = ".qmsave-";
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  const size_t dash = name.find('-', prefix.size());
  if (dash == std::string::npos || dash == prefix.size() || dash + 1 >= name.size()) return -1;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (i != dash && (name[i] < '0' || name[i] > '9')) return -1;
  if (dash - prefix.size() > 9) return -1;
  return std::stoi(name.substr(prefix.size(), dash - prefix.size()));
}
} // namespace

int RemoveLeftReplaceFiles(const char* folder, int high) {
  std::string dir = ToOSPath(ResolvePath(folder, high));
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  std::vector<pf::FolderEntry> entries;
  if (!pf::ListFolder(dir, entries)) return 0;
  int removed = 0;
  for (const pf::FolderEntry& e : entries) {
    if (e.isFolder) continue;
    const int owner = ReplaceFileOwner(e.name);
    if (owner <= 0 || owner == pf::ProcessId() || pf::ProcessRunning(owner)) continue;
    // The writer's lock tells a file still being written (by a program elsewhere) from one
    // whose writer has gone.
    // Neither a link nor a FIFO under such a name is followed or waited for.
    const int fd = pf::OpenFile(dir + e.name, pf::kOpenRead | pf::kOpenNoFollow | pf::kOpenNonBlock);
    const bool inUse = fd >= 0 && pf::LockFile(fd) == 1;
    if (!inUse && pf::RemovePath(dir + e.name)) ++removed;
    if (fd >= 0) pf::CloseFile(fd);
  }
  return removed;
}

void DropReplace(StagedReplace& staged) {
  const int16_t result = Result_IOBase;
  if (staged.Handle.IsOpen) Close_IOBytes(staged.Handle);
  if (!staged.OsTemp.empty()) pf::RemovePath(staged.OsTemp);
  staged = StagedReplace{};
  Result_IOBase = result;
}

bool ReplaceFile(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                 const std::function<bool(FileHandle&)>& write, FileHandle* keepOpen) {
  if (keepOpen) *keepOpen = FileHandle{};
  StagedReplace staged;
  if (!Stage(path, high, key, mode, write, staged, true)) return false;
  return FinishReplace(staged, keepOpen);
}

bool FinishReplace(StagedReplace& staged, FileHandle* keepOpen) {
  if (keepOpen) *keepOpen = FileHandle{};
  if (!pf::SyncFile(staged.Handle.FileRef)) {
    const int16_t code = ResultFromErrno(errno);
    DropReplace(staged);
    return Done(code);
  }
  const bool renamed = !staged.OsTemp.empty();
  const std::string osTarget = staged.OsTarget;
  if (!CommitReplace(staged, keepOpen)) return false;
  if (renamed) {
    // The new file is complete and in place; a folder that cannot be synced leaves only open
    // whether the rename outlives a power cut (else the old file, complete, comes back).
    const size_t slash = osTarget.rfind('/');
    pf::SyncFolder(slash == std::string::npos ? std::string(".") : osTarget.substr(0, slash + 1));
  }
  return Done(0);
}

} // namespace qm
