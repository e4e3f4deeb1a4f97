// platform/files/FileCalls.cpp
#include "FileCalls.h"
#include "WrittenFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qm::platform {
namespace {

// One cache line per kind: the counts are bumped on every call, from any thread.
struct alignas(64) Counter {
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> failAt{0}; // 0: no failure armed
  std::atomic<int64_t> failed{0};
  std::atomic<int> error{0};
  std::atomic<bool> persisting{false};
};

Counter counters[kFileCallKinds];
std::atomic<void (*)(FileCall)> watcher{nullptr};
std::atomic<void (*)(SyncEvent, int)> syncWatcher{nullptr};

void SyncSeen(SyncEvent event, int fd) {
  if (void (*watch)(SyncEvent, int) = syncWatcher.load(std::memory_order_relaxed)) {
    const int error = errno;
    watch(event, fd);
    errno = error;
  }
}

// Counts the call; true (with errno set) when it is the one armed to fail.
bool Fails(FileCall kind) {
  if (void (*watch)(FileCall) = watcher.load(std::memory_order_relaxed)) watch(kind);
  Counter& c = counters[int(kind)];
  const int64_t n = c.calls.fetch_add(1, std::memory_order_relaxed) + 1;
  const int64_t at = c.failAt.load(std::memory_order_relaxed);
  if (at == 0 || n < at || (n > at && !c.persisting.load(std::memory_order_relaxed))) return false;
  c.failed.fetch_add(1, std::memory_order_relaxed);
  errno = c.error.load(std::memory_order_relaxed);
  return true;
}

void Describe(const struct stat& st, PathInfo& info) {
  info.size = int64_t(st.st_size);
  info.permissions = unsigned(st.st_mode & 07777);
  info.isFolder = S_ISDIR(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isFifo = S_ISFIFO(st.st_mode);
  info.isDevice = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  info.isSocket = S_ISSOCK(st.st_mode);
  // The program never changes the user it runs as: asked once, as every look at a file would
  // otherwise cost a second call into the system.
  static const uid_t user = ::geteuid();
  info.ownedByUser = st.st_uid == user;
  info.linkCount = int64_t(st.st_nlink);
  info.device = uint64_t(st.st_dev);
  info.inode = uint64_t(st.st_ino);
  info.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
}

// The write-back ring's own descriptor of a file goes when the caller closes the file.
void LetWriteBackGo(int fd);

// The file each open descriptor stands for, and per thread the file of the last call that
// failed, valid while no other call (a close apart) came after it: an error message names it.
std::mutex namesMutex;
std::unordered_map<int, std::string> openNames;
thread_local uint64_t callSerial = 0;
thread_local uint64_t failedSerial = ~uint64_t(0);
thread_local std::string failedFile;

void Begin() { ++callSerial; }

// Records the file of a failed call; errno is the caller's to read afterwards.
void FailedOn(const std::string& path) {
  const int error = errno;
  failedFile = path;
  failedSerial = callSerial;
  errno = error;
}

void FailedOnFile(int fd) {
  const int error = errno;
  {
    std::lock_guard<std::mutex> lock(namesMutex);
    const auto at = openNames.find(fd);
    failedFile = at != openNames.end() ? at->second : std::string();
  }
  failedSerial = callSerial;
  errno = error;
}

template <typename T> T OnFile(int fd, T result, bool failed) {
  if (failed) FailedOnFile(fd);
  return result;
}

// A folder whose files may grow by a limited number of bytes together (LimitFolderSpace).
struct SpaceLimit {
  std::mutex lock;
  bool active = false;
  std::string folder;
  int64_t left = 0;
  std::vector<int> fds;  // open descriptors of files under the folder
};
SpaceLimit& Space() {
  static SpaceLimit space;
  return space;
}

void NoteOpened(const std::string& path, int fd) {
  SpaceLimit& s = Space();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.active || path.compare(0, s.folder.size(), s.folder) != 0) return;
  s.fds.push_back(fd);
}

void NoteClosed(int fd) {
  SpaceLimit& s = Space();
  std::lock_guard<std::mutex> guard(s.lock);
  s.fds.erase(std::remove(s.fds.begin(), s.fds.end(), fd), s.fds.end());
}

// Where a write goes for Fitting: at the descriptor's position, at the file's end, or at the
// position unless the file was opened for appending (asked of the file only when it counts).
constexpr int64_t kAtPosition = -1, kAtEnd = -2, kAtPositionOrEnd = -3;

// The bytes of a write of `count` at `offset` (or one of the places above) that the limited
// space lets through; -1 with errno ENOSPC when none. Unlimited files pass.
int64_t Fitting(int fd, size_t count, int64_t offset) {
  SpaceLimit& s = Space();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.active || std::find(s.fds.begin(), s.fds.end(), fd) == s.fds.end()) return int64_t(count);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return int64_t(count);
  if (offset == kAtPositionOrEnd) {
    const int flags = ::fcntl(fd, F_GETFL);
    offset = flags >= 0 && (flags & O_APPEND) ? kAtEnd : kAtPosition;
  }
  const int64_t size = int64_t(st.st_size);
  const int64_t at = offset == kAtEnd        ? size
                     : offset == kAtPosition ? int64_t(::lseek(fd, 0, SEEK_CUR))
                                             : offset;
  const int64_t growth = std::max<int64_t>(0, at + int64_t(count) - size);
  if (growth <= s.left) {
    s.left -= growth;
    return int64_t(count);
  }
  const int64_t fits = int64_t(count) - (growth - s.left);
  if (fits <= 0) {
    errno = ENOSPC;
    return -1;
  }
  s.left = 0;
  return fits;
}

} // namespace

std::string LastFailedFile() { return failedSerial == callSerial ? failedFile : std::string(); }

std::string ErrorText(int error) {
  switch (error) {
  case kErrorIsFifo:
    return "a FIFO (named pipe), not a file";
  case kErrorIsDevice:
    return "a device, not a file";
  case kErrorIsSocket:
    return "a socket, not a file";
  default:
    return std::strerror(error);
  }
}

// ---- files ------------------------------------------------------------------------------

namespace {

// The error of an open that found something else than a plain file, 0 for a plain file.
int NotPlainError(mode_t mode) {
  if (S_ISREG(mode) || S_ISLNK(mode)) return 0; // a link is followed or refused by the open
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISFIFO(mode)) return kErrorIsFifo;
  if (S_ISSOCK(mode)) return kErrorIsSocket;
  return kErrorIsDevice;
}

// What stands under the name now, looked at as the open will (a link followed unless the open
// refuses links); 0 for a plain file or nothing at all.
int NotPlainAt(const std::string& path, bool followLinks) {
  struct stat st;
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return 0;
  return NotPlainError(st.st_mode);
}

} // namespace

int OpenFile(const std::string& path, unsigned flags, unsigned permissions) {
  Begin();
  if (Fails(FileCall::Open)) {
    FailedOn(path);
    return -1;
  }
  const bool anyKind = (flags & kOpenAnyKind) != 0;
  const bool follow = (flags & kOpenNoFollow) == 0;
  if (!anyKind) {
    if (const int refused = NotPlainAt(path, follow); refused != 0) {
      errno = refused;
      FailedOn(path);
      return -1;
    }
  }
  int how = O_CLOEXEC | O_NOCTTY;
  if ((flags & kOpenRead) && (flags & kOpenWrite))
    how |= O_RDWR;
  else if (flags & kOpenWrite)
    how |= O_WRONLY;
  else
    how |= O_RDONLY;
  if (flags & kOpenCreate) how |= O_CREAT;
  if (flags & kOpenExclusive) how |= O_EXCL;
  if (flags & kOpenTruncate) how |= O_TRUNC;
  if (flags & kOpenAppend) how |= O_APPEND;
  if (flags & kOpenNoFollow) how |= O_NOFOLLOW;
  // A FIFO or a device put under the name after the look must not keep the open waiting.
  if (!anyKind || (flags & kOpenNonBlock)) how |= O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), how, mode_t(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO without a reader refuses a write-only open that does not wait, as a socket
    // refuses every open: the cause is what stands there.
    if (!anyKind && errno == ENXIO)
      if (const int refused = NotPlainAt(path, follow); refused != 0) errno = refused;
    FailedOn(path);
    return fd;
  }
  if (!anyKind) {
    struct stat st;
    const int refused = ::fstat(fd, &st) != 0 ? errno : NotPlainError(st.st_mode);
    if (refused != 0) {
      ::close(fd);
      errno = refused;
      FailedOn(path);
      return -1;
    }
  }
  // Only the open was not to wait: reads and writes of the file wait as always (the kernel's
  // queued writes would otherwise give up on a file marked so instead of waiting for it).
  if (how & O_NONBLOCK) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  {
    std::lock_guard<std::mutex> lock(namesMutex);
    openNames[fd] = path;
  }
  if (flags & (kOpenWrite | kOpenCreate)) written::Opened(fd, path, flags);
  NoteOpened(path, fd);
  return fd;
}

bool CloseFile(int fd) {
  NoteClosed(fd);
  written::Closing(fd);
  LetWriteBackGo(fd);
  bool ok;
  if (Fails(FileCall::Close)) {
    ::close(fd); // a failed close still releases the descriptor
    ok = false;
  } else {
    ok = ::close(fd) == 0;
  }
  // A close comes after a failed write as often as not, before the error is told: it keeps
  // the file of that failure unless it fails itself.
  if (!ok) {
    const uint64_t serial = ++callSerial;
    FailedOnFile(fd);
    failedSerial = serial;
  }
  const int error = errno;
  {
    std::lock_guard<std::mutex> lock(namesMutex);
    openNames.erase(fd);
  }
  errno = error;
  return ok;
}

ssize_t ReadFile(int fd, void* buffer, size_t count) {
  Begin();
  if (Fails(FileCall::Read)) return OnFile(fd, ssize_t(-1), true);
  const ssize_t n = ::read(fd, buffer, count);
  return OnFile(fd, n, n < 0);
}

ssize_t WriteFile(int fd, const void* buffer, size_t count) {
  Begin();
  if (Fails(FileCall::Write)) return OnFile(fd, ssize_t(-1), true);
  const int64_t fits = Fitting(fd, count, kAtPositionOrEnd);
  if (fits < 0) return OnFile(fd, ssize_t(-1), true);
  written::Changed(fd);
  const ssize_t n = ::write(fd, buffer, size_t(fits));
  return OnFile(fd, n, n < 0);
}

ssize_t ReadFileAt(int fd, void* buffer, size_t count, int64_t offset) {
  Begin();
  if (Fails(FileCall::Read)) return OnFile(fd, ssize_t(-1), true);
  const ssize_t n = ::pread(fd, buffer, count, off_t(offset));
  return OnFile(fd, n, n < 0);
}

ssize_t WriteFileAt(int fd, const void* buffer, size_t count, int64_t offset) {
  Begin();
  if (Fails(FileCall::Write)) return OnFile(fd, ssize_t(-1), true);
  const int64_t fits = Fitting(fd, count, offset);
  if (fits < 0) return OnFile(fd, ssize_t(-1), true);
  written::Changed(fd);
  const ssize_t n = ::pwrite(fd, buffer, size_t(fits), off_t(offset));
  return OnFile(fd, n, n < 0);
}

bool WriteWholeAt(int fd, const void* buffer, size_t count, int64_t offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  for (size_t done = 0; done < count;) {
    const ssize_t n = WriteFileAt(fd, bytes + done, count - done, offset + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

ssize_t ReadWholeAt(int fd, void* buffer, size_t count, int64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ReadFileAt(fd, bytes + done, count - done, offset + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

ssize_t WritePiecesAt(int fd, const WritePiece* pieces, int count, int64_t offset) {
  if (count < 0 || count > kMaxWritePieces) {
    errno = EINVAL;
    return -1;
  }
  Begin();
  if (Fails(FileCall::Write)) return OnFile(fd, ssize_t(-1), true);
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].count;
  int64_t fits = Fitting(fd, total, offset);
  if (fits < 0) return OnFile(fd, ssize_t(-1), true);
  written::Changed(fd);
  iovec v[kMaxWritePieces];
  int used = 0;
  for (int i = 0; i < count && fits > 0; ++i, ++used) {
    const size_t n = std::min<size_t>(pieces[i].count, size_t(fits));
    v[i] = {const_cast<void*>(pieces[i].data), n};
    fits -= int64_t(n);
  }
  const ssize_t n = ::pwritev(fd, v, used, off_t(offset));
  return OnFile(fd, n, n < 0);
}

int64_t SeekFile(int fd, int64_t offset, SeekFrom from) {
  Begin();
  if (Fails(FileCall::Seek)) return OnFile(fd, int64_t(-1), true);
  const int whence = from == SeekFrom::Start ? SEEK_SET
                     : from == SeekFrom::End ? SEEK_END
                                             : SEEK_CUR;
  const int64_t at = int64_t(::lseek(fd, off_t(offset), whence));
  return OnFile(fd, at, at < 0);
}

bool TruncateFile(int fd, int64_t length) {
  Begin();
  if (Fails(FileCall::Truncate)) return OnFile(fd, false, true);
  written::Changed(fd);
  const bool ok = ::ftruncate(fd, off_t(length)) == 0;
  return OnFile(fd, ok, !ok);
}

bool SyncFile(int fd, bool dataOnly) {
  Begin();
  if (Fails(FileCall::Sync)) return OnFile(fd, false, true);
  const bool changed = written::BeforeSync(fd);
  SyncSeen(SyncEvent::Starting, fd);
  const bool ok = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
  SyncSeen(SyncEvent::Done, fd);
  written::AfterSync(fd, changed, ok);
  return OnFile(fd, ok, !ok);
}

namespace {

// Failures to inject and the bookkeeping go in the callers' order, on the caller's thread;
// only the waits run side by side.
void PrepareSyncs(std::vector<SyncRequest>& requests, std::vector<char>& changed,
                  std::vector<char>& run) {
  changed.assign(requests.size(), 0);
  run.assign(requests.size(), 0);
  for (size_t i = 0; i < requests.size(); ++i) {
    SyncRequest& r = requests[i];
    r.ok = false;
    r.error = 0;
    if (Fails(FileCall::Sync)) {
      r.error = errno;
      continue;
    }
    changed[i] = written::BeforeSync(r.fd);
    run[i] = 1;
  }
}

// `named`: the descriptors the callers named, where the syncs are made on others (a
// worker's duplicates); the watch is told those.
void RunSyncs(std::vector<SyncRequest>& requests, const std::vector<char>& run,
              const std::vector<SyncRequest>* named = nullptr) {
  auto sync = [&requests, named](size_t i) {
    SyncRequest& r = requests[i];
    const int fd = named ? (*named)[i].fd : r.fd;
    SyncSeen(SyncEvent::Starting, fd);
    r.ok = (r.dataOnly ? ::fdatasync(r.fd) : ::fsync(r.fd)) == 0;
    r.error = r.ok ? 0 : errno;
    SyncSeen(SyncEvent::Done, fd);
  };
  std::vector<std::thread> others;
  size_t here = requests.size();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (!run[i]) continue;
    if (here == requests.size()) {
      here = i;
      continue;
    }
    try {
      others.emplace_back(sync, i);
    } catch (const std::system_error&) {
      sync(i);  // no thread to be had: this one waits in turn
    }
  }
  if (here < requests.size()) sync(here);
  for (std::thread& t : others) t.join();
}

void SettleSyncs(std::vector<SyncRequest>& requests, const std::vector<char>& changed,
                 const std::vector<char>& run) {
  for (size_t i = 0; i < requests.size(); ++i)
    if (run[i]) written::AfterSync(requests[i].fd, changed[i] != 0, requests[i].ok);
  errno = 0;
  for (const SyncRequest& r : requests)
    if (!r.ok) {
      errno = r.error;
      break;
    }
}

}  // namespace

void SyncFiles(std::vector<SyncRequest>& requests) {
  std::vector<char> changed, run;
  PrepareSyncs(requests, changed, run);
  RunSyncs(requests, run);
  SettleSyncs(requests, changed, run);
}

PendingSyncs::PendingSyncs(std::vector<SyncRequest> requests) : requests_(std::move(requests)) {
  PrepareSyncs(requests_, changed_, run_);
  try {
    thread_ = std::thread([this] { RunSyncs(requests_, run_); });
  } catch (const std::system_error&) {
    RunSyncs(requests_, run_);  // no thread to be had: the caller waits now
  }
}

PendingSyncs::~PendingSyncs() { (void)Wait(); }

std::vector<SyncRequest>& PendingSyncs::Wait() {
  if (!waited_) {
    if (thread_.joinable()) thread_.join();
    SettleSyncs(requests_, changed_, run_);
    waited_ = true;
  }
  return requests_;
}

// ---- the sync worker ------------------------------------------------------------------------

struct QueuedSyncs::Round {
  std::vector<std::vector<SyncRequest>> stages;
  std::vector<std::vector<char>> changed, run;
  std::vector<std::vector<int>> own;  // the worker's duplicates of the descriptors (-1: none)
  std::shared_ptr<Round> after;        // synced (on the same worker) before this one
  bool over = false;                  // guarded by the worker's lock
  std::atomic<bool> done{false};      // the same, read without the lock
};

// How long a waiter for a worker's round stays awake before it sleeps: about a sync's time on
// a fast disk.
constexpr std::chrono::microseconds kAwakeWait{300};

struct SyncWorker::State {
  std::mutex lock;
  std::condition_variable work, over;
  std::deque<std::shared_ptr<QueuedSyncs::Round>> queue;
  bool stop = false;
  std::thread* thread = nullptr;  // not an object of its own: a forked process may not end it
  // The process whose thread it is (0: none yet). A forked process, where the lock may stand
  // as the thread left it, reads this alone.
  std::atomic<pid_t> owner{0};
};

namespace {

using Round = QueuedSyncs::Round;

bool StageSynced(const Round& r, size_t stage) {
  for (const SyncRequest& q : r.stages[stage])
    if (!q.ok) return false;
  return true;
}

bool RoundSynced(const Round& r) {
  for (size_t s = 0; s < r.stages.size(); ++s)
    if (!StageSynced(r, s)) return false;
  return true;
}

// Syncs the round's stages in turn, each only after every one before it succeeded; `own`: on
// the worker's duplicates, else on the callers' descriptors. The duplicates are closed
// afterwards, unless `keep` (in a forked process they may no longer be the worker's).
void SyncRound(Round& r, bool own, bool keep = false) {
  // The round before it (over by now: the worker takes its rounds in turn) must have succeeded.
  const bool go = !r.after || RoundSynced(*r.after);
  for (size_t s = 0; s < r.stages.size() && go; ++s) {
    if (s > 0 && !StageSynced(r, s - 1)) break;
    std::vector<SyncRequest> made = r.stages[s];
    if (own)
      for (size_t i = 0; i < made.size(); ++i)
        if (r.own[s][i] >= 0) made[i].fd = r.own[s][i];
    RunSyncs(made, r.run[s], &r.stages[s]);
    for (size_t i = 0; i < made.size(); ++i) {
      if (!r.run[s][i]) continue;
      r.stages[s][i].ok = made[i].ok;
      r.stages[s][i].error = made[i].error;
    }
  }
  if (keep) return;
  for (std::vector<int>& stage : r.own)
    for (int& fd : stage) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
}

// A round handed to a worker that is not in this process (it was forked since), synced by the
// calling thread, on the descriptors named (the worker's may be gone, their numbers taken by
// other files since), after the round it follows.
void SyncHere(Round& r) {
  if (r.done.load(std::memory_order_acquire)) return;
  if (r.after) SyncHere(*r.after);
  SyncRound(r, false, true);
  r.done.store(true, std::memory_order_release);
}

void Work(SyncWorker::State* s) {
  std::unique_lock<std::mutex> lock(s->lock);
  for (;;) {
    s->work.wait(lock, [s] { return s->stop || !s->queue.empty(); });
    if (s->queue.empty()) return;
    const std::shared_ptr<Round> r = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    SyncRound(*r, true);
    lock.lock();
    r->over = true;
    r->done.store(true, std::memory_order_release);
    s->over.notify_all();
  }
}

// Queues the round for the worker's thread (started with its first round); false where that
// thread cannot take it: this process is not the one it runs in, or no thread is to be had.
bool HandOver(SyncWorker::State& s, std::shared_ptr<Round> r) {
  const pid_t owner = s.owner.load();
  if (owner != 0 && owner != ::getpid()) return false;
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.thread == nullptr) {
    try {
      s.thread = new std::thread(Work, &s);
    } catch (const std::system_error&) {
      return false;
    }
    s.owner = ::getpid();
  }
  s.queue.push_back(std::move(r));
  s.work.notify_one();
  return true;
}

}  // namespace

SyncWorker::SyncWorker() : state_(std::make_shared<State>()) {}

SyncWorker::~SyncWorker() {
  State& s = *state_;
  if (s.thread == nullptr) return;
  if (s.owner != ::getpid()) {
    // A forked copy: the thread is not this process's, and its lock and conditions may stand
    // as that thread left them at the fork. They are left alone, never ended or destroyed.
    (void)new std::shared_ptr<State>(std::move(state_));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.stop = true;
  }
  s.work.notify_one();
  s.thread->join();
  delete s.thread;
  s.thread = nullptr;
}

QueuedSyncs::QueuedSyncs(SyncWorker& worker, std::vector<std::vector<SyncRequest>> stages,
                         const QueuedSyncs* after)
    : worker_(worker.state_), round_(std::make_shared<Round>()) {
  using State = SyncWorker::State;
  Round& r = *round_;
  r.stages = std::move(stages);
  const size_t n = r.stages.size();
  r.changed.resize(n);
  r.run.resize(n);
  r.own.resize(n);
  // A round before it that is over has its results: one that failed keeps this one from being
  // asked for; one still under way is looked at by the worker.
  if (after && !after->Done()) r.after = after->round_;
  bool asked = !after || !after->Done() || RoundSynced(*after->round_), any = false;
  for (size_t s = 0; s < n; ++s) {
    std::vector<SyncRequest>& stage = r.stages[s];
    r.own[s].assign(stage.size(), -1);
    if (!asked) {
      for (SyncRequest& q : stage) q = {q.fd, q.dataOnly, false, 0};
      r.changed[s].assign(stage.size(), 0);
      r.run[s].assign(stage.size(), 0);
      continue;
    }
    PrepareSyncs(stage, r.changed[s], r.run[s]);
    for (char run : r.run[s]) {
      any = any || run;
      asked = asked && run;
    }
  }
  if (any) {
    bool own = true;
    for (size_t s = 0; s < n && own; ++s)
      for (size_t i = 0; i < r.stages[s].size() && own; ++i) {
        if (!r.run[s][i]) continue;
        r.own[s][i] = ::fcntl(r.stages[s][i].fd, F_DUPFD_CLOEXEC, 0);
        own = r.own[s][i] >= 0;
      }
    if (own && HandOver(*worker_, round_)) return;
    // No worker takes it: the caller syncs it now, once the round before it is over.
    if (r.after && !r.after->done.load(std::memory_order_acquire)) {
      State& w = *worker_;
      if (w.owner.load() == ::getpid()) {
        std::unique_lock<std::mutex> lock(w.lock);
        w.over.wait(lock, [&r] { return r.after->over; });
      } else {
        SyncHere(*r.after);
      }
    }
    SyncRound(r, own);
  }
  r.over = true;
  r.done.store(true, std::memory_order_release);
}

QueuedSyncs::~QueuedSyncs() { (void)Wait(); }

bool QueuedSyncs::Done() const { return round_->done.load(std::memory_order_acquire); }

std::vector<std::vector<SyncRequest>>& QueuedSyncs::Wait() {
  Round& r = *round_;
  if (waited_) return r.stages;
  if (!r.done.load(std::memory_order_acquire)) {
    SyncSeen(SyncEvent::Waiting, -1);
    if (worker_->owner != ::getpid()) {
      SyncHere(r);  // handed over before this process was forked: its worker is not here
    } else {
      // A round about to be over is waited for awake for a little while, giving way to
      // any other thread ready to run: a waiter that sleeps is woken by the worker, and the
      // system tends to run a thread that it wakes on the waker's processor, ahead of the
      // waker, so that the worker's next sync would wait for the woken thread's work. Woken
      // after all, the waiter gives way once, so that a worker sharing its processor first
      // hands its next sync to the system.
      const auto until = std::chrono::steady_clock::now() + kAwakeWait;
      while (!r.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      if (!r.done.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(worker_->lock);
        worker_->over.wait(lock, [&r] { return r.over; });
        lock.unlock();
        std::this_thread::yield();
      }
    }
  }
  for (size_t s = 0; s < r.stages.size(); ++s) SettleSyncs(r.stages[s], r.changed[s], r.run[s]);
  waited_ = true;
  return r.stages;
}

namespace {

// An io_uring ring mapped into this process: its submission entries and its two queues.
class Uring {
public:
  Uring() = default;
  Uring(const Uring&) = delete;
  Uring& operator=(const Uring&) = delete;
  ~Uring() {
    if (sq_ != MAP_FAILED) ::munmap(sq_, sqSize_);
    if (cq_ != MAP_FAILED && cq_ != sq_) ::munmap(cq_, cqSize_);
    if (sqes_ != MAP_FAILED) ::munmap(sqes_, sqesSize_);
    if (fd_ >= 0) ::close(fd_);
  }

  // Sets the ring up with `entries` submission entries; false where it cannot be (an older
  // kernel, a sandbox that forbids it). `flags` are set-up flags the ring is made without
  // where the kernel does not know them. errno is left as it was.
  bool Map(unsigned entries, unsigned flags = 0) {
    const int saved = errno;
    std::memset(&params_, 0, sizeof params_);
    params_.flags = flags;
    fd_ = int(::syscall(SYS_io_uring_setup, entries, &params_));
    if (fd_ < 0 && flags != 0 && errno == EINVAL) {
      std::memset(&params_, 0, sizeof params_);
      fd_ = int(::syscall(SYS_io_uring_setup, entries, &params_));
    }
    if (fd_ < 0) {
      errno = saved;
      return false;
    }
    sqSize_ = params_.sq_off.array + params_.sq_entries * sizeof(unsigned);
    cqSize_ = params_.cq_off.cqes + params_.cq_entries * sizeof(io_uring_cqe);
    const bool single = (params_.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single) sqSize_ = cqSize_ = std::max(sqSize_, cqSize_);
    sq_ = ::mmap(nullptr, sqSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                 IORING_OFF_SQ_RING);
    cq_ = single || sq_ == MAP_FAILED
              ? sq_
              : ::mmap(nullptr, cqSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                       IORING_OFF_CQ_RING);
    sqesSize_ = params_.sq_entries * sizeof(io_uring_sqe);
    sqes_ = ::mmap(nullptr, sqesSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                   IORING_OFF_SQES);
    errno = saved;
    return sq_ != MAP_FAILED && cq_ != MAP_FAILED && sqes_ != MAP_FAILED;
  }

  int Fd() const { return fd_; }
  unsigned CompletionEntries() const { return params_.cq_entries; }

  bool HasRoom() {
    return Tail() - Field<std::atomic<unsigned>>(sq_, params_.sq_off.head)->load(
                        std::memory_order_acquire) <
           params_.sq_entries;
  }

  // A free submission entry, cleared, or null when the ring is full; Push hands it on.
  io_uring_sqe* Next() {
    if (!HasRoom()) return nullptr;
    io_uring_sqe* sqe = static_cast<io_uring_sqe*>(sqes_) + (Tail() & Mask());
    std::memset(sqe, 0, sizeof *sqe);
    return sqe;
  }

  void Push() {
    const unsigned tail = Tail();
    Field<unsigned>(sq_, params_.sq_off.array)[tail & Mask()] = tail & Mask();
    Field<std::atomic<unsigned>>(sq_, params_.sq_off.tail)->store(tail + 1,
                                                                 std::memory_order_release);
  }

  // The entry pushed `back` pushes ago (1: the last one).
  io_uring_sqe& Pushed(unsigned back) {
    return static_cast<io_uring_sqe*>(sqes_)[(Tail() - back) & Mask()];
  }

  // Calls `done` with every completion that has arrived, and lets them go.
  template <class F> void Reap(F&& done) {
    auto* cqHead = Field<std::atomic<unsigned>>(cq_, params_.cq_off.head);
    unsigned head = cqHead->load(std::memory_order_relaxed);
    const unsigned tail =
        Field<std::atomic<unsigned>>(cq_, params_.cq_off.tail)->load(std::memory_order_acquire);
    const unsigned mask = *Field<unsigned>(cq_, params_.cq_off.ring_mask);
    const auto* cqes = Field<io_uring_cqe>(cq_, params_.cq_off.cqes);
    for (; head != tail; ++head) done(cqes[head & mask]);
    cqHead->store(tail, std::memory_order_release);
  }

private:
  template <class T> static T* Field(void* base, unsigned offset) {
    return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
  }
  unsigned Tail() {
    return Field<std::atomic<unsigned>>(sq_, params_.sq_off.tail)->load(std::memory_order_relaxed);
  }
  unsigned Mask() { return *Field<unsigned>(sq_, params_.sq_off.ring_mask); }

  int fd_ = -1;
  io_uring_params params_{};
  void *sq_ = MAP_FAILED, *cq_ = MAP_FAILED, *sqes_ = MAP_FAILED;
  size_t sqSize_ = 0, cqSize_ = 0, sqesSize_ = 0;
};

// Hands write-back requests to the kernel through an io_uring ring, where the kernel's own
// workers prepare and send the pages: made in place, a request of some megabytes costs the
// caller as much time as writing them cost, and the copy that asked for it waits that long.
// Where no ring can be made (an older kernel, a sandbox that forbids it) or the ring is full,
// the request is made in place as before.
class WriteBackRing {
public:
  ~WriteBackRing() { Drop(); }

  // False when the request could not be handed over.
  bool Submit(int fd, int64_t offset, int64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
      tried_ = true;
      ready_ = ring_.Map(16);
    }
    if (!ready_ || length < 0 || length > int64_t(UINT32_MAX)) return false;
    Reap();
    const int own = OwnDescriptor(fd);
    if (own < 0) return false;
    io_uring_sqe* sqe = ring_.Next();
    if (!sqe) return false;
    sqe->opcode = IORING_OP_SYNC_FILE_RANGE;
    sqe->flags = IOSQE_ASYNC; // straight to a kernel worker: it may wait on the disk
    sqe->fd = own;
    sqe->off = uint64_t(offset);
    sqe->len = uint32_t(length);
    sqe->sync_range_flags = SYNC_FILE_RANGE_WRITE;
    ring_.Push();
    unsigned count = 1;
    pending_ += length > 0 ? length : kDataSyncBytes;
    if (!syncing_ && pending_ >= kDataSyncBytes && StartDataSync(own)) ++count;
    return ::syscall(SYS_io_uring_enter, ring_.Fd(), count, 0u, 0u, nullptr, size_t(0)) == int(count);
  }

  // The caller's descriptor is being closed: the file's own descriptor goes with it (requests
  // still running hold the file until they end).
  void Forget(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd == callerFd_) Drop();
  }

private:
  // Completions of write-back only tell that the writing started or failed; neither is
  // reported; a finished data sync lets the next one start.
  void Reap() {
    ring_.Reap([this](const io_uring_cqe& done) {
      if (done.user_data == kDataSyncDone) syncing_ = false;
    });
  }

  // The ring's requests reach the file through a descriptor of the ring's own, opened once
  // per file: a request still running when the caller closes the file then holds neither the
  // caller's open file nor its lock, and a write error met by the ring's data sync is still
  // reported to the caller's own later sync (errors are reported per open file).
  int OwnDescriptor(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (fd == callerFd_ && st.st_dev == dev_ && st.st_ino == ino_) return own_;
    Drop();
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    own_ = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (own_ < 0) return -1;
    callerFd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return own_;
  }

  void Drop() {
    if (own_ >= 0) ::close(own_);
    own_ = callerFd_ = -1;
  }

  // Pages sent early still sit in the disk's (or a virtual machine host's) cache until a sync
  // makes it hold them, and write-back alone cannot start that part: a data sync on a kernel
  // worker, one at a time, lets it happen while the caller goes on.
  bool StartDataSync(int own) {
    io_uring_sqe* sqe = ring_.Next();
    if (!sqe) return false;
    sqe->opcode = IORING_OP_FSYNC;
    sqe->flags = IOSQE_ASYNC;
    sqe->fd = own;
    sqe->fsync_flags = IORING_FSYNC_DATASYNC;
    sqe->user_data = kDataSyncDone;
    ring_.Push();
    syncing_ = true;
    pending_ = 0;
    return true;
  }

  // A data sync starts once this much has been handed to write-back since the last one.
  static constexpr int64_t kDataSyncBytes = int64_t(4) << 20;
  static constexpr uint64_t kDataSyncDone = 1;

  std::mutex mutex_;
  bool tried_ = false, ready_ = false;
  bool syncing_ = false;
  int64_t pending_ = 0;
  int callerFd_ = -1, own_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  Uring ring_;
};

// Never destroyed: files may still be closed while the program's other objects go.
WriteBackRing& Ring() {
  static WriteBackRing* ring = new WriteBackRing;
  return *ring;
}

// Requests for one file are gathered and handed over once they join into a few megabytes:
// each hand-over costs a system call that wakes a kernel worker, and callers writing pieces of
// some kilobytes (a sweep's traces, a merge's runs, a continuous sweep's chunks) would pay it
// for every piece. Pieces join where one ends and the next begins; interleaved layouts keep
// several ranges growing side by side.
class WriteBackGathering {
public:
  struct Range {
    int64_t from, to;
  };

  // The ranges to hand over now (length 0, to the end of the file, goes at once).
  std::vector<Range> Add(int fd, int64_t offset, int64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Range> now;
    if (length <= 0) {
      now.push_back({offset, offset});
      return now;
    }
    if (fd != fd_) {
      // Another file: the last one's ranges are left to its own sync.
      ranges_.clear();
      fd_ = fd;
    }
    const int64_t end = offset + length;
    size_t i = 0;
    while (i < ranges_.size() && ranges_[i].to != offset && ranges_[i].from != end) ++i;
    if (i == ranges_.size()) {
      ranges_.push_back({offset, end});
    } else {
      ranges_[i].from = std::min(ranges_[i].from, offset);
      ranges_[i].to = std::max(ranges_[i].to, end);
    }
    if (ranges_[i].to - ranges_[i].from >= kBytes) {
      now.push_back(ranges_[i]);
      ranges_.erase(ranges_.begin() + std::ptrdiff_t(i));
    } else if (ranges_.size() > kRanges) {
      now.push_back(ranges_.front());
      ranges_.erase(ranges_.begin());
    }
    return now;
  }

  void Forget(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd == fd_) {
      ranges_.clear();
      fd_ = -1;
    }
  }

private:
  static constexpr int64_t kBytes = int64_t(4) << 20;
  static constexpr size_t kRanges = 64;
  std::mutex mutex_;
  int fd_ = -1;
  std::vector<Range> ranges_;
};

WriteBackGathering& Gathering() {
  static WriteBackGathering* gathering = new WriteBackGathering;
  return *gathering;
}

void LetWriteBackGo(int fd) {
  Gathering().Forget(fd);
  Ring().Forget(fd);
}

// Writes done by the kernel's workers while the caller goes on (see StartWrite). Requests
// wait in the ring until SendWrites or a wait hands them over, so a batch costs one call.
class WriteRing {
public:
  // False when the write cannot be taken: it is then made at once by the caller.
  enum class Op : uint8_t { Write, Read, Truncate };

  // For Truncate, `offset` is the new length.
  bool Start(int fd, const void* data, size_t count, int64_t offset, int group, Op op) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
      tried_ = true;
      // Completions wait for the caller's next call into the kernel (it always makes one
      // before it looks for them) instead of interrupting it each time a transfer is done.
      ready_ = ring_.Map(64, IORING_SETUP_COOP_TASKRUN);
    }
    if (!ready_ || count > size_t(kCountMask) || offset < 0) return false;
    Reap();
    // Every request in flight needs its place among the completions.
    while (inFlightTotal_ >= int64_t(ring_.CompletionEntries()) || !ring_.HasRoom())
      if (!Enter(true)) return false;
    uint64_t tag = uint64_t(count);
    if (op == Op::Truncate) {
      // Kept until it is done: a kernel without the request has it made in place then.
      tag = kCutBit | (cutSerial_ & kCountMask);
      cuts_.push_back({cutSerial_++ & kCountMask, fd, offset});
    }
    io_uring_sqe* sqe = ring_.Next();
    sqe->opcode = op == Op::Read    ? uint8_t(IORING_OP_READ)
                  : op == Op::Write ? uint8_t(IORING_OP_WRITE)
                                    : kOpTruncate;
    sqe->flags = IOSQE_ASYNC;  // to a worker: the copy into or out of the page cache is the work
    sqe->fd = fd;
    sqe->addr = reinterpret_cast<uint64_t>(data);
    sqe->len = uint32_t(count);
    sqe->off = uint64_t(offset);
    sqe->user_data = (uint64_t(group) << kGroupShift) | tag;
    ring_.Push();
    ++pending_;
    ++inFlight_[group];
    ++inFlightTotal_;
    return true;
  }

  // The waiting requests go as one chain, done one after the other by one worker: run side by
  // side, the workers writing one file mostly wait for each other's hold on it.
  void Send() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_ || pending_ == 0) return;
    for (unsigned k = pending_; k > 1; --k) ring_.Pushed(k).flags |= IOSQE_IO_LINK;
    (void)Enter(false);
  }

  // Waits for the group's writes; the first error met since the last wait, or 0.
  int Wait(int group) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_) return TakeError(group);
    Reap();
    while (inFlight_[group] > 0)
      if (!Enter(true)) break;
    return TakeError(group);
  }

  static constexpr int kGroups = 8;

private:
  static constexpr int kGroupShift = 40;
  static constexpr uint64_t kCountMask = (uint64_t(1) << 32) - 1;
  static constexpr uint64_t kCutBit = uint64_t(1) << 32;
  // The request that cuts a file to a length (newer than the system's header may be).
  static constexpr uint8_t kOpTruncate = 55;
  struct Cut {
    uint64_t serial;
    int fd;
    int64_t length;
  };

  int TakeError(int group) {
    const int e = error_[group];
    error_[group] = 0;
    return e;
  }

  // Hands the waiting requests over, and with `wait` waits for at least one completion.
  // False when the ring cannot be used (it then stays unused for new writes).
  bool Enter(bool wait) {
    for (;;) {
      const unsigned submit = pending_;
      const int n = int(::syscall(SYS_io_uring_enter, ring_.Fd(), submit, wait ? 1u : 0u,
                                  wait ? unsigned(IORING_ENTER_GETEVENTS) : 0u, nullptr,
                                  size_t(0)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EBUSY)) {
        Reap();
        continue;
      }
      if (n < 0) {
        // Nothing more goes this way; what is in flight is counted as failed.
        ready_ = false;
        for (int g = 0; g < kGroups; ++g)
          if (inFlight_[g] > 0 && error_[g] == 0) error_[g] = errno ? errno : EIO;
        std::fill(std::begin(inFlight_), std::end(inFlight_), 0);
        inFlightTotal_ = pending_ = 0;
        return false;
      }
      pending_ -= unsigned(n) < pending_ ? unsigned(n) : pending_;
      Reap();
      return true;
    }
  }

  void Reap() {
    ring_.Reap([this](const io_uring_cqe& c) {
      const int group = int(c.user_data >> kGroupShift);
      const int64_t count = int64_t(c.user_data & kCountMask);
      if (group < 0 || group >= kGroups) return;
      int res = c.res;
      if (c.user_data & kCutBit) {
        res = FinishCut(uint64_t(count), res);
      } else if (res != count && res >= 0) {
        // A short write is a full disk, as for a write made in place.
        res = -ENOSPC;
      }
      if (res < 0 && error_[group] == 0) error_[group] = -res;
      if (inFlight_[group] > 0) --inFlight_[group];
      if (inFlightTotal_ > 0) --inFlightTotal_;
    });
  }

  // A cut done by a worker (0) or refused as unknown, when it is made here instead.
  int FinishCut(uint64_t serial, int res) {
    for (size_t i = 0; i < cuts_.size(); ++i) {
      if (cuts_[i].serial != serial) continue;
      const Cut cut = cuts_[i];
      cuts_.erase(cuts_.begin() + std::ptrdiff_t(i));
      if (res == -EINVAL || res == -EOPNOTSUPP)
        res = ::ftruncate(cut.fd, off_t(cut.length)) == 0 ? 0 : -(errno ? errno : EIO);
      return res;
    }
    return res;
  }

  std::mutex mutex_;
  std::vector<Cut> cuts_;
  uint64_t cutSerial_ = 0;
  bool tried_ = false, ready_ = false;
  unsigned pending_ = 0;  // in the ring, not yet handed over
  int64_t inFlight_[kGroups] = {};
  int64_t inFlightTotal_ = 0;
  int error_[kGroups] = {};
  Uring ring_;
};

WriteRing& Writes() {
  static WriteRing* ring = new WriteRing;
  return *ring;
}

} // namespace

void StartWriteBack(int fd, int64_t offset, int64_t length) {
  if (Fails(FileCall::WriteBack)) return;
  for (const auto& range : Gathering().Add(fd, offset, length)) {
    const int64_t bytes = range.to - range.from;
    if (Ring().Submit(fd, range.from, bytes)) continue;
    const int saved = errno;
    (void)::sync_file_range(fd, off64_t(range.from), off64_t(bytes), SYNC_FILE_RANGE_WRITE);
    errno = saved;
  }
}

bool StartWrite(int fd, const void* data, size_t count, int64_t offset, int group) {
  if (group < 0 || group >= WriteRing::kGroups) {
    errno = EINVAL;
    return false;
  }
  if (Fails(FileCall::Write)) return false;
  if (Fitting(fd, count, offset) != int64_t(count)) {
    errno = ENOSPC;
    return false;
  }
  written::Changed(fd);
  if (Writes().Start(fd, data, count, offset, group, WriteRing::Op::Write)) return true;
  const ssize_t n = ::pwrite(fd, data, count, off_t(offset));
  if (n == ssize_t(count)) return true;
  if (n >= 0) errno = ENOSPC;
  return false;
}

bool StartRead(int fd, void* data, size_t count, int64_t offset, int group) {
  if (group < 0 || group >= WriteRing::kGroups) {
    errno = EINVAL;
    return false;
  }
  if (Fails(FileCall::Read)) return false;
  if (Writes().Start(fd, data, count, offset, group, WriteRing::Op::Read)) return true;
  const ssize_t n = ::pread(fd, data, count, off_t(offset));
  if (n == ssize_t(count)) return true;
  if (n >= 0) errno = EIO;
  return false;
}

bool StartTruncate(int fd, int64_t length, int group) {
  if (group < 0 || group >= WriteRing::kGroups || length < 0) {
    errno = EINVAL;
    return false;
  }
  if (Fails(FileCall::Truncate)) return false;
  written::Changed(fd);
  if (Writes().Start(fd, nullptr, 0, length, group, WriteRing::Op::Truncate)) return true;
  return ::ftruncate(fd, off_t(length)) == 0;
}

void SendWrites() { Writes().Send(); }

bool FinishWrites(int group) {
  if (group < 0 || group >= WriteRing::kGroups) {
    errno = EINVAL;
    return false;
  }
  const int error = Writes().Wait(group);
  if (error == 0) return true;
  errno = error;
  return false;
}

bool SetFilePermissions(int fd, unsigned permissions) {
  if (Fails(FileCall::SetMode)) return false;
  written::Changed(fd);
  return ::fchmod(fd, mode_t(permissions & 07777)) == 0;
}

int LockFile(int fd) {
  if (Fails(FileCall::Lock)) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? 1 : -1;
}

// ---- names ------------------------------------------------------------------------------

bool StatPath(const std::string& path, PathInfo& info, bool followLinks) {
  info = PathInfo{};
  Begin();
  struct stat st;
  if (Fails(FileCall::Stat) ||
      (followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    FailedOn(path);
    return false;
  }
  Describe(st, info);
  return true;
}

bool StatFile(int fd, PathInfo& info) {
  info = PathInfo{};
  Begin();
  struct stat st;
  if (Fails(FileCall::Stat) || ::fstat(fd, &st) != 0) return OnFile(fd, false, true);
  Describe(st, info);
  return true;
}

namespace {
// What stands there when it is not a plain file nor a folder.
std::string Kind(const PathInfo& info) {
  if (info.isLink) return "is a symbolic link";
  if (info.isFifo) return "is a FIFO (named pipe)";
  if (info.isDevice) return "is a device";
  if (info.isSocket) return "is a socket";
  return "is a special file";
}
} // namespace

std::string NotOwnFileReason(const PathInfo& info) {
  if (info.isFolder) return "is a folder";
  if (info.isLink || !info.isRegular) return Kind(info);
  if (info.linkCount != 1)
    return "has " + std::to_string(info.linkCount) +
           " names (hard links), so it shares its bytes with another file";
  return std::string();
}

std::string NotOwnFolderReason(const PathInfo& info) {
  if (info.isFolder && !info.isLink) return std::string();
  if (info.isRegular && !info.isLink) return "is a file, not a folder";
  return Kind(info);
}

bool RealPath(const std::string& path, std::string& real) {
  real.clear();
  if (Fails(FileCall::Stat)) return false;
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return false;
  real = r;
  std::free(r);
  return true;
}

namespace {

bool Rename(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // The file system cannot refuse in the rename: a second name refuses an existing one in the
  // same step, and the first name goes afterwards (a stop in between leaves the file under
  // both, nothing lost).
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    const int error = errno;
    (void)::unlink(to.c_str());
    errno = error;
    return false;
  }
  if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR || errno == EACCES ||
      errno == EROFS || errno == ENOSPC)
    return false;
  // A folder, or a file system that keeps one name per file: a look just before the rename is
  // all that is left.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

bool RenamePath(const std::string& from, const std::string& to, bool replace) {
  Begin();
  if (Fails(FileCall::Rename) || !Rename(from, to, replace)) {
    FailedOn(to);
    return false;
  }
  written::NameChanged(from);
  written::NameChanged(to);
  if (replace) written::Removed();
  return true;
}

bool ExchangeRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

bool ExchangePaths(const std::string& a, const std::string& b) {
  Begin();
  if (Fails(FileCall::Exchange) ||
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    FailedOn(b);
    return false;
  }
  written::NameChanged(a);
  written::NameChanged(b);
  return true;
}

bool LinkPath(const std::string& from, const std::string& to) {
  Begin();
  if (Fails(FileCall::Link) || ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    FailedOn(to);
    return false;
  }
  written::NameChanged(to);
  return true;
}

bool RemovePath(const std::string& path) {
  Begin();
  if (Fails(FileCall::Remove)) {
    FailedOn(path);
    return false;
  }
  struct stat st;
  const bool removed = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                           ? ::rmdir(path.c_str()) == 0
                           : ::unlink(path.c_str()) == 0;
  if (!removed) {
    FailedOn(path);
    return false;
  }
  written::NameChanged(path);
  written::Removed();
  return true;
}

bool MakeFolder(const std::string& path, unsigned permissions) {
  Begin();
  if (Fails(FileCall::MakeFolder) || ::mkdir(path.c_str(), mode_t(permissions)) != 0) {
    FailedOn(path);
    return false;
  }
  written::NameChanged(path);
  return true;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  Begin();
  const std::string folder = path.empty() ? std::string(".") : path;
  DIR* d = Fails(FileCall::ListFolder) ? nullptr : ::opendir(folder.c_str());
  if (d == nullptr) {
    FailedOn(folder);
    return false;
  }
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The entry's own type where the file system tells it; a link, or a file system that
    // does not, is looked up.
    bool isFolder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isFolder = ::stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(FolderEntry{name, isFolder});
  }
  ::closedir(d);
  return true;
}

bool ChangeCurrentFolder(const std::string& path) {
  Begin();
  if (Fails(FileCall::ChangeFolder) || ::chdir(path.c_str()) != 0) {
    FailedOn(path);
    return false;
  }
  return true;
}

bool FolderChangeable(const std::string& folder) {
  Begin();
  if (Fails(FileCall::Access) || ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
    FailedOn(folder);
    return false;
  }
  return true;
}

std::string ProgramFilePath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0 || n >= ssize_t(sizeof buf - 1)) return std::string();
  return std::string(buf, size_t(n));
}

// ---- volumes ----------------------------------------------------------------------------

namespace {

// Opens the path for reading only to apply sync to it; errno tells of the first failure.
bool SyncThroughOpen(const std::string& path, int flags, int (*sync)(int)) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool ok = sync(fd) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

}  // namespace

bool SyncFolder(const std::string& path) {
  if (Fails(FileCall::SyncFolder)) return false;
  return SyncThroughOpen(path, O_DIRECTORY, [](int fd) {
    written::FolderSyncing(fd);
    const int result = ::fsync(fd);
    if (result != 0) written::FolderSyncFailed(fd);
    return result;
  });
}

bool SyncVolume(const std::string& path) {
  if (Fails(FileCall::Sync)) return false;
  return written::Sync(path, true);
}

void SyncAllVolumes() {
  if (Fails(FileCall::SyncAll)) return;
  const int saved = errno;
  (void)written::Sync(std::string(), false);
  errno = saved;
}

void NoteFileWritten(const std::string& path) { written::NoteFile(path); }

double FreeBytes(const std::string& path) {
  if (Fails(FileCall::FreeSpace)) return -1.0;
  struct statvfs vs {};
  if (::statvfs(path.c_str(), &vs) != 0) return -1.0;
  return double(vs.f_frsize) * double(vs.f_bfree);
}

// ---- failures for tests -----------------------------------------------------------------

void FailFileCall(FileCall kind, int64_t nth, int error, bool persisting) {
  Counter& c = counters[int(kind)];
  c.failAt.store(0, std::memory_order_relaxed);
  c.calls.store(0, std::memory_order_relaxed);
  c.failed.store(0, std::memory_order_relaxed);
  c.error.store(error, std::memory_order_relaxed);
  c.persisting.store(persisting, std::memory_order_relaxed);
  c.failAt.store(nth > 0 ? nth : 0, std::memory_order_relaxed);
}

void ResetFileCalls() {
  for (Counter& c : counters) {
    c.failAt.store(0, std::memory_order_relaxed);
    c.calls.store(0, std::memory_order_relaxed);
    c.failed.store(0, std::memory_order_relaxed);
    c.persisting.store(false, std::memory_order_relaxed);
  }
  LimitFolderSpace("", -1);
}

void LimitFolderSpace(const std::string& folder, int64_t bytes) {
  SpaceLimit& s = Space();
  std::lock_guard<std::mutex> guard(s.lock);
  s.active = bytes >= 0;
  s.folder = folder;
  s.left = std::max<int64_t>(bytes, 0);
  s.fds.clear();
}

void WatchFileCalls(void (*watch)(FileCall kind)) {
  watcher.store(watch, std::memory_order_relaxed);
}

void WatchSyncs(void (*watch)(SyncEvent event, int fd)) {
  syncWatcher.store(watch, std::memory_order_relaxed);
}

int64_t FileCallCount(FileCall kind) {
  return counters[int(kind)].calls.load(std::memory_order_relaxed);
}

int64_t FailedFileCalls(FileCall kind) {
  return counters[int(kind)].failed.load(std::memory_order_relaxed);
}

void RecordSyncs(bool on) { written::Record(on); }

std::vector<SyncRecord> RecordedSyncs() { return written::Recorded(); }

} // namespace qm::platform
