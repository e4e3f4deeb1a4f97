#pragma once
// Operating-system services the program needs below its own modules: clocks, sleeping,
// threads with a cooperative stop, mutexes, starting another program, free disk space,
// and hooks for the beep and the pointer warp that the window toolbox fills in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::platform {

// ---- clocks ---------------------------------------------------------------------------------

// Seconds of the monotonic clock (time since boot); never jumps.
double MonotonicSeconds();

// The wall clock with the zone report that goes with it.
struct WallClockReading {
  int64_t seconds = 0;           // since 1 January 1970 00:00 UTC
  int32_t microseconds = 0;
  int32_t minutesWest = 0;       // of Greenwich, for the local zone at that instant
  bool daylightSaving = false;
};
WallClockReading WallClockNow();

// Blocks for the given number of seconds from now; the wake-up is computed once as a deadline,
// so interruptions do not stretch it. On a thread started by StartThread the sleep ends early
// when the thread is asked to stop; the result is false then.
bool SleepUntilDeadline(double seconds);

// ---- threads and mutexes ------------------------------------------------------------------

class Thread;  // opaque
using ThreadBody = void (*)();

// Starts a thread running body; nullptr when no thread could be made.
Thread* StartThread(ThreadBody body);
// Asks the thread to stop at its next sleep (or at its next StopRequested check).
void RequestStop(Thread* thread);
// Waits until the thread's body has returned, then releases the handle.
void JoinThread(Thread* thread);
// True inside a thread started by StartThread once it has been asked to stop.
bool StopRequested();

class Mutex;  // opaque
Mutex* CreateMutex();
void DestroyMutex(Mutex* mutex);
void LockMutex(Mutex* mutex);
void UnlockMutex(Mutex* mutex);

// ---- memory -------------------------------------------------------------------------------

// Large, long-lived memory of at least size bytes, aligned to 2 MB and backed by large pages
// where the system offers them (far fewer page faults and translation misses when hundreds of
// megabytes of it are written); nullptr when none can be had. Give it back with
// ReleaseLargeMemory and the same size.
void* TakeLargeMemory(std::size_t size);
void ReleaseLargeMemory(void* block, std::size_t size);
// Part of large memory sized for the most it may ever hold, of which a use often touches only
// the beginning: it gets small pages, so that a touch clears a small page instead of a large
// one. AdviseDenseMemory gives it large pages again once it is given back for other uses.
// Advice only: memory already in use keeps its pages, and nothing is cleared or lost.
void AdviseSparseMemory(void* block, std::size_t size);
void AdviseDenseMemory(void* block, std::size_t size);

// ---- programs, volumes, hooks -------------------------------------------------------------

// Starts the program at path with the argument vector (argv[0] is path), never through a
// shell. True when the path is an executable file and the program was started. Programs
// that have ended are reaped on later calls.
bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);

// The running program's process number (unique among running programs, e.g. for names of
// temporary files).
int ProcessId();
// Whether a process of that number runs (one of another user counts as running).
bool ProcessRunning(int pid);

// Free bytes of the volume holding path (blocks reserved for the administrator included);
// a negative value when the volume cannot be queried.
double FreeBytesOnVolume(const std::string& path);

// ---- the system's request to end the program ---------------------------------------------

// SIGTERM, SIGHUP and SIGINT (the session ends, the system shuts down, the terminal goes,
// Ctrl-C in the terminal the program was started from) no longer end the process where it
// stands: their handler only notes which signal came, as an atomic flag,
// and the program's own thread asks for it on its passes and ends the program its own way
// (what records is ended and kept, the data set stored). Calls a signal interrupts are
// restarted; a signal the program was started to ignore (nohup) stays ignored. FALSE when the
// handlers could not be installed.
bool CatchEndSignals();
// The signal that asked the program to end since CatchEndSignals, 0 while none did; asking
// does not clear it.
int EndSignalled();
// The signal's name: "SIGTERM", "SIGHUP", "SIGINT" or "signal <n>".
std::string SignalName(int number);
// Forgets a signal noted (tests).
void ForgetEndSignal();

using BeepHandler = void (*)(int duration);
using WarpHandler = void (*)(int horizontal, int vertical);
// The toolbox installs these when it has a display; until then a beep and a warp do nothing.
void SetBeepHandler(BeepHandler handler);
void SetWarpHandler(WarpHandler handler);
// Installs the toolbox's beep and warp where no handler has been set (a test's own stays).
void InstallDefaultHooks(BeepHandler beep, WarpHandler warp);
void SystemBeep(int duration);
void WarpPointer(int horizontal, int vertical);

}  // namespace qm::platform
