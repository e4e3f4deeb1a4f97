// Program entry: keeps the arguments, builds the command line and runs the program.
#include <cstdlib>

#include "Startup.h"
#include "SysPlatform.h"

int main(int argc, char** argv, char** env) {
  // With no simulation chosen, the boards are the simulated ones with the model cell behind
  // them, and the Tarvix interface (the board a first start offers) answers too, so a new
  // user can record without hardware.
  const char* sim = std::getenv("QUELLMAR_SIM");
  if (sim == nullptr || sim[0] == 0) ::setenv("QUELLMAR_SIM", "tarvix cell", 1);
  // Ended by the system (a logout, a shutdown: SIGTERM, SIGHUP) or by Ctrl-C in its terminal
  // (SIGINT), the program ends as its own Quit ends it, the recording and the data set kept,
  // instead of where it stands.
  (void)qm::platform::CatchEndSignals();
  return qm::RunProgram(argc, argv, env);
}
