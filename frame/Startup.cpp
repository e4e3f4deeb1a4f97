#include "Startup.h"

#include "MacEnv.h"
#include "Shell.h"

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

int RunProgram(int argc, char** argv, char** env) {
  arg_c = argc;
  arg_v = argv;
  envp = env;
  BuildCommandLine(argc, argv);
  Body_Startup();
  return 0;
}

}  // namespace qm
