#include "Startup.h"

#include "MacEnv.h"
#include "Shell.h"

#include "AppFolder.h"

#include <cstdio>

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
}

void SetExitStatus(int status) { exitStatus = status; }
int ExitStatus() { return exitStatus; }

int RunProgram(int argc, char** argv, char** env) {
  arg_c = argc;
  arg_v = argv;
  envp = env;
  // Everything a user owns lands in the application's folder: a folder that cannot be used,
  // or that other users could write into, stops the start before anything is written.
  const platform::AppFolderCheck home = platform::PrepareAppFolder();
  if (!home.ok) {
    std::fprintf(stderr, "%s\n", platform::AppFolderMessage(home).c_str());
    return 2;
  }
  BuildCommandLine(argc, argv);
  exitStatus = 0;
  Body_Startup();
  return exitStatus;
}

}  // namespace qm
