#include "TSInitialize.h"

#include "MacEnv.h"

void Shutdown_TSInitialize() {
  // The console shell starts no application module yet, so there is nothing to shut down.
  qm::ReportStartupStep("Shutdown_TSInitialize");
}
