// platform/files/FileCalls.h
// The operating system's file calls, in one place: opening, reading, writing, positioning,
// cutting, syncing, renaming, looking up, removing, listing and measuring files and folders.
// The program's file layer makes every such call here, so that a test can make the N-th call
// of one kind fail as a full disk or a failing drive would, and see what the caller makes of
// it.
//
// Paths are the operating system's own (UTF-8). Calls report failure the way the system does:
// -1 or false, with errno telling why.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h> // ssize_t of the read and write calls

namespace qm::platform {

// The kinds of call, each counted on its own.
enum class FileCall : uint8_t {
  Open,
  Close,
  Read,
  Write,
  Seek,
  Truncate,
  Sync,       // a file's data (and for SyncFile its size and times) forced to the disk
  SyncFolder, // a folder's entries forced to the disk
  SyncAll,    // every volume
  WriteBack,  // an early start of writing to the disk, without waiting
  Rename,
  Stat,
  Remove,
  MakeFolder,
  ListFolder,
  ChangeFolder,
  SetMode,
  FreeSpace,
  Lock,
  Access,     // whether a folder's entries may be changed
  Exchange,   // two names that swap the files they stand for, in one step
  Link,       // a second name for a file
  Count_
};
constexpr int kFileCallKinds = int(FileCall::Count_);

// ---- files ------------------------------------------------------------------------------

// Open flags; read and write may be combined. A descriptor is never inherited by programs the
// program starts, and a terminal opened never becomes the program's own.
//
// An open never waits for what stands under the name, and without kOpenAnyKind it opens only a
// plain file (or makes a missing one): a folder, FIFO, device or socket is refused, looked at
// both before the open (opening a device may already act on it) and on the descriptor opened
// (the name may have changed in between), with errno EISDIR for a folder and one of the
// numbers below for the rest.
enum OpenFlag : unsigned {
  kOpenRead = 1,
  kOpenWrite = 2,
  kOpenCreate = 4,    // creates a missing file with the given permission bits (less umask)
  kOpenExclusive = 8, // with kOpenCreate: fails when the name exists
  kOpenTruncate = 16, // with kOpenWrite: the file starts empty
  kOpenAppend = 32,   // every write goes to the end, even with several writers
  kOpenNoFollow = 64, // fails when the name is a symbolic link
  kOpenScratch = 128, // a working file nobody reads after a crash: volume syncs leave it out
  kOpenNonBlock = 256, // with kOpenAnyKind: the open itself does not wait (a FIFO without a
                       // writer, a device)
  kOpenAnyKind = 512,  // whatever stands under the name is opened, as the system opens it
};
// The errors of an open refused for what stands under the name, where the system has no number
// of its own; they lie above every number the system uses.
constexpr int kErrorIsFifo = 0x1001;
constexpr int kErrorIsDevice = 0x1002;
constexpr int kErrorIsSocket = 0x1003;
// The text of an error number: the system's own, or for the numbers above what stands under
// the name ("a FIFO (named pipe), not a file").
std::string ErrorText(int error);

int OpenFile(const std::string& path, unsigned flags, unsigned permissions = 0666);
bool CloseFile(int fd);
ssize_t ReadFile(int fd, void* buffer, size_t count);
ssize_t WriteFile(int fd, const void* buffer, size_t count);
// Read and write at `offset` in one call, the file position left where it was; they count
// (and fail when asked) as reads and writes.
ssize_t ReadFileAt(int fd, void* buffer, size_t count, int64_t offset);
ssize_t WriteFileAt(int fd, const void* buffer, size_t count, int64_t offset);
// All `count` bytes written at `offset`, again where the system took fewer or was interrupted:
// FALSE (errno; ENOSPC where a write took nothing) when they could not all be written.
bool WriteWholeAt(int fd, const void* buffer, size_t count, int64_t offset);
// Up to `count` bytes read at `offset`, again where the system gave fewer or was interrupted,
// until the count or the file's end: the bytes read, or -1 (errno) when a read failed.
ssize_t ReadWholeAt(int fd, void* buffer, size_t count, int64_t offset);
// One piece of memory of a gathered write.
struct WritePiece {
  const void* data;
  size_t count;
};
// Writes the pieces one after the other from `offset` on in one call (at most
// kMaxWritePieces), the file position left where it was; it counts (and fails when asked) as
// one write. The bytes written, which may be fewer than asked, or -1.
constexpr int kMaxWritePieces = 64;
ssize_t WritePiecesAt(int fd, const WritePiece* pieces, int count, int64_t offset);

enum class SeekFrom : uint8_t { Start, Current, End };
// The new position, or -1.
int64_t SeekFile(int fd, int64_t offset, SeekFrom from);
bool TruncateFile(int fd, int64_t length);
// dataOnly: the data and what is needed to read it back, not the times.
bool SyncFile(int fd, bool dataOnly = false);
// SyncFile of several files at once, so that their waits for the disk overlap (one journal
// commit and one cache flush can serve them all). Each request's ok and error (errno) tell how
// its file went.
struct SyncRequest {
  int fd = -1;
  bool dataOnly = false;
  bool ok = false;
  int error = 0;
};
void SyncFiles(std::vector<SyncRequest>& requests);
// SyncFiles started now and waited for later, so that the caller works on while the disk is
// busy. Failures to inject and the bookkeeping are taken at the start, in the callers' order;
// Wait (or the end of the object) waits for every sync and gives the requests with their
// results.
class PendingSyncs {
public:
  explicit PendingSyncs(std::vector<SyncRequest> requests);
  ~PendingSyncs();
  PendingSyncs(const PendingSyncs&) = delete;
  PendingSyncs& operator=(const PendingSyncs&) = delete;
  std::vector<SyncRequest>& Wait();

private:
  std::vector<SyncRequest> requests_;
  std::vector<char> changed_, run_;
  std::thread thread_;
  bool waited_ = false;
};
// A thread of its own that makes the syncs handed to it (QueuedSyncs), one round after the
// other, while their callers go on. It lives as long as the worker (it starts with the first
// round), so that syncs handed over again and again, once for every recorded sweep, cost no
// thread's start each. It syncs descriptors of its own (duplicates of the callers'), so a file
// that its caller closes meanwhile harms nothing. A process forked from the one that started
// the thread has no such thread: there each round is synced by the thread that waits for it.
class SyncWorker {
public:
  SyncWorker();
  ~SyncWorker(); // waits for the rounds handed over; then the thread ends
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;
  struct State;

private:
  friend class QueuedSyncs;
  std::shared_ptr<State> state_;
};
// One round of syncs handed to a SyncWorker, in stages synced one after the other: a stage
// only once every request of the stages before it succeeded, so that files that point at
// others reach the disk after those others, and never without them. Rounds handed to one
// worker are synced in the order they were handed over; `after`, a round handed over before
// on the same worker, counts as a stage before the first: this round is synced only once every
// request of that one succeeded. Failures to inject and the bookkeeping are taken when the
// round is handed over, in the callers' order (as for PendingSyncs); a stage behind one that
// failed there (or behind `after` when it failed so) is not asked for at all, and a round with
// nothing left to sync is over at once. Done tells without waiting whether the round is over;
// Wait (or the end of the object) waits for it and gives each stage's requests with their
// results (a request of a stage that was not synced: not ok, error 0). A wait stays awake for
// a short while (about a sync's time on a fast disk) before it sleeps, giving way to other
// threads: a waiter put to sleep and woken by the worker tends to be run on the worker's
// processor ahead of it, and the worker's next sync would then wait for the waiter's work.
class QueuedSyncs {
public:
  QueuedSyncs(SyncWorker& worker, std::vector<std::vector<SyncRequest>> stages,
              const QueuedSyncs* after = nullptr);
  ~QueuedSyncs();
  QueuedSyncs(const QueuedSyncs&) = delete;
  QueuedSyncs& operator=(const QueuedSyncs&) = delete;
  bool Done() const;
  std::vector<std::vector<SyncRequest>>& Wait();
  struct Round;

private:
  std::shared_ptr<SyncWorker::State> worker_;
  std::shared_ptr<Round> round_;
  bool waited_ = false;
};
// Starts writing the file's changed pages in the range to the disk without waiting for them
// (length 0: to the end), so that a later SyncFile has less left to wait for. Requests for one
// file are gathered until they join into a few megabytes (a caller may hand over each piece it
// writes); a range still gathered when the file is closed is left to the file's own sync.
// Where the kernel can take the request on its own workers the caller goes on at once, else
// the pages are sent in the call. Advisory: a failure changes nothing and is not reported.
void StartWriteBack(int fd, int64_t offset, int64_t length);
// Writes handed to the kernel's workers: the caller goes on while the bytes are copied into
// the file, and must leave them untouched (and the file open) until FinishWrites of the same
// group (0-7) has returned. StartWrite counts (and fails when asked) as a write; FALSE when the
// write failed at once (where no worker can take it, it is made in the call). Requests wait
// until SendWrites or FinishWrites hands them over, so a batch costs one call. FinishWrites
// waits for the group's writes: FALSE, with errno, when one of them failed or fell short.
bool StartWrite(int fd, const void* data, size_t count, int64_t offset, int group);
void SendWrites();
bool FinishWrites(int group);
// A read done the same way: it counts (and fails when asked) as a read, goes with the writes
// of SendWrites, and its group's FinishWrites waits for it; a read that falls short fails.
bool StartRead(int fd, void* data, size_t count, int64_t offset, int group);
// Cuts the file to `length` the same way: freeing the pages of a large file cut short is slow,
// and the caller goes on while a worker does it. It counts (and fails when asked) as a cut;
// nothing may read or write the file until FinishWrites of its group has returned.
bool StartTruncate(int fd, int64_t length, int group);
// Sets the permission bits (07777) of an open file.
bool SetFilePermissions(int fd, unsigned permissions);
// Exclusive advisory lock without waiting: 0 taken, 1 another holder has it, -1 failed.
int LockFile(int fd);

// ---- names ------------------------------------------------------------------------------

struct PathInfo {
  int64_t size = 0;
  unsigned permissions = 0; // 07777 bits
  bool isFolder = false;
  bool isLink = false; // only when the link itself was asked for
  bool isRegular = false;   // a plain file
  bool isFifo = false;      // a named pipe
  bool isDevice = false;    // a character or block device
  bool isSocket = false;    // a socket (a local address of a server)
  bool ownedByUser = false; // owned by the user the program runs as
  int64_t linkCount = 0;    // names the file has (hard links)
  uint64_t device = 0;      // the volume and the file's number on it: two names with the
  uint64_t inode = 0;       // same pair are one file, however they are spelled
  int64_t modified = 0;     // the last change of the file's bytes, in ns since 1970
};
// Why what a name stands for is not a plain file of its own, so that writing there would
// reach another place ("is a symbolic link", "is a FIFO (named pipe)", "has 2 names (hard
// links), so it shares its bytes with another file", ...); empty for a regular file with that
// one name. Described without following a link (StatPath with followLinks false).
std::string NotOwnFileReason(const PathInfo& info);
// The same for a folder that is to take new files: empty only for a folder itself.
std::string NotOwnFolderReason(const PathInfo& info);
// followLinks false: a symbolic link is described itself, not its target.
bool StatPath(const std::string& path, PathInfo& info, bool followLinks = true);
bool StatFile(int fd, PathInfo& info);
// The path with every symbolic link and "." / ".." resolved; false when it does not exist.
bool RealPath(const std::string& path, std::string& real);

// replace false: fails with EEXIST when the new name exists, decided in the one step that
// makes the name. Where the file system cannot refuse in the rename itself, a second name made
// for the file (which fails on an existing name in the same step) and the old one removed
// stand in; only where it makes no second names either (a folder, a file system without hard
// links) does a look just before the rename stand in.
bool RenamePath(const std::string& from, const std::string& to, bool replace);
// Swaps the files (or folders) the two names stand for, in one step: neither name is ever
// free, and whatever one of them stood for is afterwards under the other. Fails with ENOENT
// when either name is free. A file system that cannot swap names (some network and FUSE file
// systems, older kernels) is told by ExchangeRefused(errno) afterwards: nothing was changed,
// and the caller moves things one at a time instead.
bool ExchangePaths(const std::string& a, const std::string& b);
bool ExchangeRefused(int error);
// Makes `to` a second name of the file at `from` (a link there is linked itself, never
// followed); fails with EEXIST when `to` exists, decided in the same step. A file system that
// keeps one name per file, and a folder, refuse it (EPERM, EOPNOTSUPP, EMLINK, ...).
bool LinkPath(const std::string& from, const std::string& to);
// A file, a link or an empty folder.
bool RemovePath(const std::string& path);
// permissions: the folder's permission bits (less umask).
bool MakeFolder(const std::string& path, unsigned permissions = 0777);
// The names in a folder (without "." and ".."), each with whether it is a folder (links
// followed).
struct FolderEntry {
  std::string name;
  bool isFolder = false;
};
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries);
// The process's current folder, against which relative paths are resolved.
bool ChangeCurrentFolder(const std::string& path);
// TRUE when files may be made, renamed and deleted in the folder (it is writable for this
// program): FALSE, with errno set, for a write-protected folder or volume.
bool FolderChangeable(const std::string& folder);
// The path of the running program's executable ("" when unknown).
std::string ProgramFilePath();

// ---- volumes ----------------------------------------------------------------------------

// Forces the folder's entries (a rename or a new file in it) to the disk.
bool SyncFolder(const std::string& path);
// Forces everything the program wrote on the volume that holds path to the disk: the data of
// every file it wrote there through these calls (open or closed since, renamed or not) and
// every name it made, changed or removed there. Other programs' unwritten data is not waited
// for (WrittenFiles.h tells how the files are known). False, with errno, when any of it could
// not be forced.
bool SyncVolume(const std::string& path);
// The same for every volume; failures are not reported.
void SyncAllVolumes();
// Makes the volume syncs reach a file the program wrote without these calls (through a
// library that writes files itself), once its writing is done.
void NoteFileWritten(const std::string& path);
// Free bytes of the volume holding path, blocks reserved for the administrator included;
// negative when the volume cannot be queried.
double FreeBytes(const std::string& path);

// ---- failures for tests -----------------------------------------------------------------
// Every call is counted by kind. A test arms a failure: the nth call of that kind from now
// on (1 = the next one) fails with the error given, without reaching the system; with
// `persisting` every later call of the kind fails as well (a disk that stays full). Arming
// restarts the kind's count. The counts and failures are the process's, shared by all
// threads.

void FailFileCall(FileCall kind, int64_t nth, int error, bool persisting = false);

// The file (its system path) that the calling thread's last file call concerned when that call
// failed; empty when the last call succeeded or named no known file. A close after a failed
// call leaves it standing. Error messages name the file with it.
std::string LastFailedFile();
// Disarms every failure and restarts every count, and lifts a space limit.
void ResetFileCalls();
// A volume that fills up: files opened from now on under `folder` (a path prefix) may grow by
// `bytes` together, as a small disk would let them. The write that reaches the limit writes
// what still fits and returns that count; every later one that would grow a file fails with
// ENOSPC. Space given back by truncating or removing files is not counted. A negative byte
// count lifts the limit.
void LimitFolderSpace(const std::string& folder, int64_t bytes);
// Calls of the kind since the last arming or reset.
int64_t FileCallCount(FileCall kind);
// Calls of the kind that were made to fail since the last arming or reset.
int64_t FailedFileCalls(FileCall kind);

// A procedure called before every counted call with its kind (nullptr: none), so that a test
// can stop the program right there, as a crash would, and look at what the disk then holds.
void WatchFileCalls(void (*watch)(FileCall kind));

// The syncs of files as they reach the system: a procedure called on the thread that makes a
// file's sync just before the system is asked (Starting) and once it answered (Done), with
// the descriptor its caller named, and on a thread that is about to wait for a SyncWorker's
// round that is not over (Waiting, descriptor -1); nullptr: none. A test sees from it what
// the disk holds at each point, or holds a worker back.
enum class SyncEvent : uint8_t { Starting, Done, Waiting };
void WatchSyncs(void (*watch)(SyncEvent event, int fd));

// What the syncs of volumes reached, in order, while recording (RecordSyncs(true) starts
// afresh, false stops): each file and folder forced on its own, or a volume forced whole
// (path: the path given or a file on the volume), or every volume ("" path).
struct SyncRecord {
  std::string path; // as the system names it now ("... (deleted)" for a removed file)
  enum What : uint8_t { File, Folder, Volume, Everything } what;
};
void RecordSyncs(bool on);
std::vector<SyncRecord> RecordedSyncs();

} // namespace qm::platform
