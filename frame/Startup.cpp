#include "Startup.h"

#include "MacEnv.h"
#include "Shell.h"

#include "AppFolder.h"
#include "Dialogs.h"

#include <string>

int arg_c = 0;
char** arg_v = nullptr;
char** envp = nullptr;

namespace {
bool bodyDone = false;
}

void Body_Startup() {
  if (bodyDone) return;
  bodyDone = true;
  Body_MacEnv();
  Body_Shell();
  Initialize_MacEnv();
  Run_Shell(StartupProc_MacEnv);
  Shutdown_MacEnv();
}

namespace qm {

namespace {
int exitStatus = 0;

// The process result of a start refused before the program ran.
constexpr int kRefusedStart = 2;

// Says why in the way the user sees it (an alert on a display, the standard error stream
// always) and gives the process result.
int RefusedStart(const std::string& message) {
  platform::ReportRefusedStart(message);
  return kRefusedStart;
}
}  // namespace

void SetExitStatus(int status) { exitStatus = status; }
int ExitStatus() { return exitStatus; }

int RunProgram(int argc, char** argv, char** env) {
  arg_c = argc;
  arg_v = argv;
  envp = env;
  // Everything a user owns lands in the application's folder: a folder that cannot be used,
  // or that other users could write into, stops the start before anything is written; so does
  // a folder another running Quellmar holds, whose files the two would write over each other.
  const platform::AppFolderCheck home = platform::PrepareAppFolder();
  if (!home.ok) return RefusedStart(platform::AppFolderMessage(home));
  const platform::AppFolderLock lock = platform::LockAppFolder();
  if (!lock.held) return RefusedStart(platform::AppFolderLockMessage(lock));
  BuildCommandLine(argc, argv);
  exitStatus = 0;
  Body_Startup();
  platform::UnlockAppFolder();
  return exitStatus;
}

}  // namespace qm
