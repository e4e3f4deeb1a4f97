// platform/files/WrittenFiles.cpp
#include "WrittenFiles.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform::written {
namespace {

constexpr int kTracked = 4096;  // descriptors below this are followed by their number
constexpr size_t kMaxKept = 64; // closed files and folders kept open for a later sync

enum class Kind : uint8_t {
  Open,   // a file the program has open for writing: fd is the program's
  Closed, // a file written and closed since its last sync: fd is our own
  Folder, // a folder whose names changed: fd is our own
  Volume, // something on the volume that cannot be named: fd (our own) is on the volume
};

struct Entry {
  int fd;
  dev_t volume;
  ino_t inode;
  Kind kind;
  int owner = -1; // taken for a sync: the program's descriptor of an Open entry
};

std::atomic<bool> changed[kTracked];

struct State {
  std::mutex mutex;
  std::vector<Entry> entries;
  bool everything = false; // written on a volume that is not known: the next sync is of all
  std::atomic<bool> recording{false};
  std::vector<SyncRecord> records;
};

// Never destroyed: files may be closed by the destructors of other static objects.
State& S() {
  static State* state = new State;
  return *state;
}

// Errors of the bookkeeping never reach the caller of the file call it follows.
struct KeepErrno {
  int saved = errno;
  ~KeepErrno() { errno = saved; }
};

// A descriptor of our own on the descriptor's file, for reading only. Unlike a duplicate it
// shares no lock with the program's, so a lock is released as before when the program closes
// the file.
int Reopen(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

std::string PathOf(int fd) {
  char buf[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string Parent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Takes over an own descriptor (-1: none could be had, nothing is known of the volume). A file
// or folder already kept, or on a volume to be synced whole, needs no second one; past the
// limit the volume is synced whole instead.
void Keep(State& s, Entry e) {
  if (e.fd < 0) {
    s.everything = true;
    return;
  }
  size_t kept = 0;
  for (const Entry& k : s.entries) {
    if (k.kind != Kind::Open && k.volume == e.volume &&
        (k.kind == Kind::Volume || (k.kind == e.kind && k.inode == e.inode))) {
      ::close(e.fd);
      return;
    }
    kept += k.kind != Kind::Open;
  }
  if (kept >= kMaxKept && e.kind != Kind::Volume) {
    // The volume's own entries go: its whole sync covers them.
    for (auto it = s.entries.begin(); it != s.entries.end();) {
      if (it->kind != Kind::Open && it->volume == e.volume) {
        ::close(it->fd);
        it = s.entries.erase(it);
      } else {
        ++it;
      }
    }
    e.kind = Kind::Volume;
  }
  s.entries.push_back(e);
}

// Keeps the already opened own descriptor fd of a file or folder.
void KeepOwn(State& s, int fd, Kind kind) {
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) != 0) {
    ::close(fd);
    fd = -1;
  }
  Keep(s, Entry{fd, fd >= 0 ? st.st_dev : dev_t(0), fd >= 0 ? st.st_ino : ino_t(0), kind});
}

// For the test seam: what a sync reached, its path found only while recording.
void Note(int fd, const std::string& path, SyncRecord::What what) {
  State& s = S();
  if (!s.recording.load()) return;
  SyncRecord r{fd >= 0 ? PathOf(fd) : path, what};
  std::lock_guard<std::mutex> lock(s.mutex);
  s.records.push_back(std::move(r));
}

} // namespace

void Opened(int fd, const std::string& path, unsigned flags) {
  KeepErrno keep;
  const bool scratch = (flags & kOpenScratch) != 0;
  if ((flags & kOpenCreate) && !scratch) NameChanged(path);
  if (!(flags & kOpenWrite)) return;
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!known) {
    s.everything = true;
    return;
  }
  for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
    if (it->kind != Kind::Open || it->fd != fd) continue;
    // The number was closed without CloseFile: what was written through it can no longer be
    // named.
    if (changed[fd].load()) {
      if (it->volume == st.st_dev)
        KeepOwn(s, Reopen(fd), Kind::Volume);
      else
        s.everything = true;
    }
    s.entries.erase(it);
    break;
  }
  // A scratch file's bytes would be thrown away after a crash, so waiting for them to reach
  // the disk protects nothing (a gap-free series' stimulus stream is hundreds of megabytes).
  if (scratch) {
    if (fd < kTracked) changed[fd].store(false);
    return;
  }
  if (fd >= kTracked) {
    KeepOwn(s, Reopen(fd), Kind::Volume);
    return;
  }
  changed[fd].store((flags & (kOpenCreate | kOpenTruncate)) != 0);
  s.entries.push_back(Entry{fd, st.st_dev, st.st_ino, Kind::Open});
}

void Changed(int fd) {
  if (fd >= 0 && fd < kTracked) changed[fd].store(true, std::memory_order_relaxed);
}

void Closing(int fd) {
  KeepErrno keep;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
    if (it->kind != Kind::Open || it->fd != fd) continue;
    s.entries.erase(it);
    struct stat st;
    // A file no name reaches any more needs no sync (a removed temporary file).
    if (changed[fd].exchange(false) && (::fstat(fd, &st) != 0 || st.st_nlink > 0))
      KeepOwn(s, Reopen(fd), Kind::Closed);
    return;
  }
  if (fd >= 0 && fd < kTracked) changed[fd].store(false);
}

bool BeforeSync(int fd) { return fd >= 0 && fd < kTracked && changed[fd].exchange(false); }

void AfterSync(int fd, bool wasChanged, bool ok) {
  if (wasChanged && !ok) changed[fd].store(true);
}

void NameChanged(const std::string& path) {
  KeepErrno keep;
  const int fd = ::open(Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  KeepOwn(s, fd, Kind::Folder);
}

void Removed() {
  KeepErrno keep;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    struct stat st;
    if (it->kind == Kind::Closed && ::fstat(it->fd, &st) == 0 && st.st_nlink == 0) {
      ::close(it->fd);
      it = s.entries.erase(it);
    } else {
      ++it;
    }
  }
}

void FolderSyncing(int folderFd) {
  KeepErrno keep;
  struct stat st;
  if (::fstat(folderFd, &st) != 0) return;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.entries.begin(); it != s.entries.end(); ++it)
    if (it->kind == Kind::Folder && it->volume == st.st_dev && it->inode == st.st_ino) {
      ::close(it->fd);
      s.entries.erase(it);
      return;
    }
}

void FolderSyncFailed(int folderFd) {
  KeepErrno keep;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  KeepOwn(s, ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0), Kind::Folder);
}

void NoteFile(const std::string& path) {
  KeepErrno keep;
  NameChanged(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return; // nothing of it is left to sync
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  KeepOwn(s, fd, Kind::Closed);
}

bool Sync(const std::string& path, bool oneVolume) {
  State& s = S();
  const std::string where = path.empty() ? std::string(".") : path;
  dev_t volume = 0;
  if (oneVolume) {
    struct stat st;
    if (::stat(where.c_str(), &st) != 0) return false;
    volume = st.st_dev;
  }
  const auto on = [&](dev_t v) { return !oneVolume || v == volume; };

  // Taken out first, the changed marks cleared: a write made while the sync runs marks its
  // file again for the next one.
  std::vector<Entry> taken;
  bool everything;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    everything = s.everything;
    if (!oneVolume) s.everything = false;
    for (auto it = s.entries.begin(); it != s.entries.end();) {
      if (!on(it->volume)) {
        ++it;
      } else if (it->kind != Kind::Open) {
        taken.push_back(*it);
        it = s.entries.erase(it);
      } else {
        if (it->fd < kTracked && changed[it->fd].exchange(false)) {
          // Our own duplicate, closed right after the sync: the program may close its own.
          Entry e = *it;
          e.owner = it->fd;
          e.fd = ::fcntl(it->fd, F_DUPFD_CLOEXEC, 0);
          if (e.fd >= 0) {
            taken.push_back(e);
          } else {
            changed[it->fd].store(true);
            KeepOwn(s, Reopen(it->fd), Kind::Volume);
          }
        }
        ++it;
      }
    }
  }

  bool ok = true;
  int error = 0;
  const auto failed = [&]() {
    if (ok) error = errno;
    ok = false;
  };
  std::vector<bool> done(taken.size(), false);
  // Whole volumes first: what they reach needs no sync of its own.
  bool wholeThis = false, wholeAll = false;
  std::vector<dev_t> wholes;
  if (!oneVolume && everything) {
    ::sync();
    wholeAll = true;
    Note(-1, std::string(), SyncRecord::Everything);
  } else {
    const bool byPath = oneVolume && everything;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (taken[i].kind != Kind::Volume) continue;
      if (byPath || (oneVolume && taken[i].volume == volume)) {
        wholeThis = true;
        continue;
      }
      Note(taken[i].fd, std::string(), SyncRecord::Volume);
      if (::syncfs(taken[i].fd) == 0) {
        done[i] = true;
        wholes.push_back(taken[i].volume);
      } else {
        failed();
      }
    }
    if (byPath || wholeThis) {
      // The volume is synced through the path, as the caller named it.
      Note(-1, where, SyncRecord::Volume);
      const int fd = ::open(where.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd >= 0 && ::syncfs(fd) == 0) {
        wholes.push_back(volume);
      } else {
        failed();
      }
      if (fd >= 0) ::close(fd);
    }
  }
  const auto covered = [&](const Entry& e) {
    if (wholeAll) return true;
    for (dev_t v : wholes)
      if (v == e.volume) return true;
    return false;
  };
  // Files before folders: a name reaches the disk after what it names.
  for (const Kind pass : {Kind::Closed, Kind::Folder}) {
    for (size_t i = 0; i < taken.size(); ++i) {
      const Entry& e = taken[i];
      const bool file = e.kind == Kind::Open || e.kind == Kind::Closed;
      if (done[i] || (pass == Kind::Folder) == file) continue;
      if (e.kind == Kind::Volume) continue;
      if (covered(e)) {
        done[i] = true;
        continue;
      }
      Note(e.fd, std::string(), file ? SyncRecord::File : SyncRecord::Folder);
      if (::fsync(e.fd) == 0)
        done[i] = true;
      else
        failed();
    }
  }
  // What failed waits for the next sync.
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (size_t i = 0; i < taken.size(); ++i) {
      Entry& e = taken[i];
      const bool reached = done[i] || covered(e);
      if (e.kind == Kind::Open) {
        if (!reached) changed[e.owner].store(true);
        ::close(e.fd);
      } else if (reached) {
        ::close(e.fd);
      } else {
        e.owner = -1;
        s.entries.push_back(e);
      }
    }
    if (!oneVolume && everything && !wholeAll) s.everything = true;
  }
  errno = error;
  return ok;
}

void Record(bool on) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recording.store(on);
  s.records.clear();
}

std::vector<SyncRecord> Recorded() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.records;
}

} // namespace qm::platform::written
