/*
 * Wraps C library, POSIX and Linux calls behind plain functions and opaque handles. A thread's
 * handle travels from StartThread into the new thread's own currentThread, where sleeping and stop
 * checks find it; RequestStop sets its flag from outside and JoinThread ends its life. Started
 * programs leave their process numbers in a locked list that the next start sweeps. The end signal
 * and the two hooks are single atomics, empty until something fills them, and large blocks are
 * heap memory with paging advice on top.
 */
#include "SysPlatform.h"

#include "FileCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm::platform {

// ---- clocks ---------------------------------------------------------------------------------

double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

WallClockReading WallClockNow() {
  WallClockReading r;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  r.seconds = tv.tv_sec;
  r.microseconds = static_cast<int32_t>(tv.tv_usec);
  time_t t = tv.tv_sec;
  tm local{};
  if (localtime_r(&t, &local) != nullptr) {
    // tm_gmtoff already includes daylight saving; report the standard offset and the flag
    // separately, as a zone report does.
    long east = local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);
    // Central Europe in summer has tm_gmtoff 7200 with the flag set: east becomes 3600 and
    // minutesWest -60, the same as in winter. When localtime_r fails, zone and flag keep their
    // defaults of 0 and false.
    r.minutesWest = static_cast<int32_t>(-east / 60);
    r.daylightSaving = local.tm_isdst > 0;
  }
  return r;
}

// ---- threads --------------------------------------------------------------------------------

class Thread {
 public:
  std::thread worker;
  std::mutex lock;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
};

namespace {
thread_local Thread* currentThread = nullptr;
}

bool SleepUntilDeadline(double seconds) {
  // The cap of 1e9 seconds keeps the conversion to the clock's integer ticks from overflowing;
  // zero, negative and NaN lengths fail the comparison and give a deadline of now.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds > 0 ? std::min(seconds, 1e9) : 0.0));
  Thread* self = currentThread;
  if (self == nullptr) {
    std::this_thread::sleep_until(deadline);
    return true;
  }
  std::unique_lock<std::mutex> guard(self->lock);
  // The predicate is tested before the first wait and after each wake-up, so a stop requested
  // earlier ends the sleep at once and a spurious wake-up does not. wait_until returns the
  // predicate's value, hence the negation.
  return !self->wake.wait_until(guard, deadline, [self] { return self->stop.load(); });
}

Thread* StartThread(ThreadBody body) {
  if (body == nullptr) return nullptr;
  Thread* t = new (std::nothrow) Thread;
  if (t == nullptr) return nullptr;
  try {
    t->worker = std::thread([t, body] {
      currentThread = t;
      body();
      currentThread = nullptr;
    });
  } catch (...) {
    delete t;
    return nullptr;
  }
  return t;
}

void RequestStop(Thread* thread) {
  if (thread == nullptr) return;
  {
    // Setting the flag under the sleeper's lock closes the gap between its predicate test and its
    // wait; without the lock the notify could fall into that gap and the sleep would run to its
    // deadline.
    std::lock_guard<std::mutex> guard(thread->lock);
    thread->stop.store(true);
  }
  thread->wake.notify_all();
}

void JoinThread(Thread* thread) {
  if (thread == nullptr) return;
  if (thread->worker.joinable()) {
    if (thread->worker.get_id() == std::this_thread::get_id()) {
      thread->worker.detach();  // a thread cannot wait for itself
      // The handle is not deleted here, because the body still running reaches it through
      // currentThread.
      return;
    }
    thread->worker.join();
  }
  delete thread;
}

bool StopRequested() { return currentThread != nullptr && currentThread->stop.load(); }

// ---- mutexes --------------------------------------------------------------------------------

class Mutex {
 public:
  std::mutex m;
};

Mutex* CreateMutex() { return new (std::nothrow) Mutex; }
void DestroyMutex(Mutex* mutex) { delete mutex; }
void LockMutex(Mutex* mutex) {
  if (mutex != nullptr) mutex->m.lock();
}
void UnlockMutex(Mutex* mutex) {
  if (mutex != nullptr) mutex->m.unlock();
}

// ---- programs -------------------------------------------------------------------------------

namespace {
std::mutex childrenLock;
std::vector<pid_t> children;

void ReapEndedChildren() {
  std::lock_guard<std::mutex> guard(childrenLock);
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](pid_t pid) {
                                  int status = 0;
                                  // waitpid gives 0 only while the child still runs; its number
                                  // means it has ended and was collected, and -1 that there is
                                  // nothing to wait for, so both leave the list.
                                  return waitpid(pid, &status, WNOHANG) != 0;
                                }),
                 children.end());
}
}  // namespace

bool StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
  ReapEndedChildren();
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      access(path.c_str(), X_OK) != 0) {
    return false;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::lock_guard<std::mutex> guard(childrenLock);
  children.push_back(pid);
  return true;
}

int ProcessId() { return int(::getpid()); }

bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target; EPERM means that the process exists but
  // may not be signalled. Numbers of 0 and below are turned away above because kill reads them as
  // groups of processes.
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

double FreeBytesOnVolume(const std::string& path) { return FreeBytes(path); }

// ---- the system's request to end the program ---------------------------------------------

namespace {
// Written by the signal handler, read by the program's thread: a lock-free atomic is the one
// thing both may touch (nothing else a handler may call is safe while the program runs).
std::atomic<int> endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteEndSignal(int number) {
  int none = 0;
  // Only the first signal is kept: a SIGTERM that follows a SIGHUP finds a nonzero value and
  // changes nothing until ForgetEndSignal.
  endSignal.compare_exchange_strong(none, number);
}
}  // namespace

bool CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = NoteEndSignal;
  sigemptyset(&action.sa_mask);
  // A write or a wait the signal comes into goes on: it would otherwise fail with EINTR, and
  // a store of the set could be told failed for it.
  action.sa_flags = SA_RESTART;
  bool installed = true;
  for (int number : {SIGTERM, SIGHUP, SIGINT}) {
    // A signal the program was started to ignore (nohup) stays ignored.
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    // The call stands left of && so that a failure for one signal does not keep the later ones
    // from being installed.
    installed = sigaction(number, &action, nullptr) == 0 && installed;
  }
  return installed;
}

int EndSignalled() { return endSignal.load(); }

std::string SignalName(int number) {
  if (number == SIGTERM) return "SIGTERM";
  if (number == SIGHUP) return "SIGHUP";
  if (number == SIGINT) return "SIGINT";
  return "signal " + std::to_string(number);
}

void ForgetEndSignal() { endSignal.store(0); }

// ---- hooks ----------------------------------------------------------------------------------

namespace {
std::atomic<BeepHandler> beepHandler{nullptr};
std::atomic<WarpHandler> warpHandler{nullptr};
}  // namespace

void SetBeepHandler(BeepHandler handler) { beepHandler.store(handler); }
void SetWarpHandler(WarpHandler handler) { warpHandler.store(handler); }

void InstallDefaultHooks(BeepHandler beep, WarpHandler warp) {
  BeepHandler noBeep = nullptr;
  beepHandler.compare_exchange_strong(noBeep, beep);
  WarpHandler noWarp = nullptr;
  warpHandler.compare_exchange_strong(noWarp, warp);
}

void SystemBeep(int duration) {
  // One load serves both the test and the call, so a handler cleared in between cannot lead to a
  // null call.
  if (BeepHandler h = beepHandler.load()) h(duration);
}

void WarpPointer(int horizontal, int vertical) {
  if (WarpHandler h = warpHandler.load()) h(horizontal, vertical);
}

// ---- memory -------------------------------------------------------------------------------

namespace {
constexpr std::size_t kLargePage = std::size_t(2) << 20;
// Rounds up to a multiple of 2 MB, which a mask can do for a power of two: 3,000,000 becomes
// 4,194,304, and 2,097,152 stays.
std::size_t LargeSize(std::size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }
}  // namespace

void* TakeLargeMemory(std::size_t size) {
  if (size == 0) return nullptr;
  const std::size_t n = LargeSize(size);
  void* block = std::aligned_alloc(kLargePage, n);
  if (block) madvise(block, n, MADV_HUGEPAGE);  // advice only: without it the pages stay small
  return block;
}

void ReleaseLargeMemory(void* block, std::size_t) { std::free(block); }

namespace {
// The whole pages inside [block, block + size): advice must not reach a neighbour's page.
void AdvisePages(void* block, std::size_t size, int advice) {
  if (!block || size == 0) return;
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down: with 4096-byte pages, a block at 0x1100 of size
  // 0x3000 gives 0x2000 to 0x4000. A block without one whole page leaves to at or below from and
  // gets no advice.
  const auto from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(page - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, advice);
}
}  // namespace

void AdviseSparseMemory(void* block, std::size_t size) { AdvisePages(block, size, MADV_NOHUGEPAGE); }
void AdviseDenseMemory(void* block, std::size_t size) { AdvisePages(block, size, MADV_HUGEPAGE); }

}  // namespace qm::platform
