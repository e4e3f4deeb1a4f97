#include "TSInitialize.h"

#include "Alert.h"
#include "Login.h"
#include "Lumeran.h"
#include "MacEnv.h"
#include "MainInitUt.h"
#include "ModDialog.h"
#include "Mouse.h"
#include "SECMProcs.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSComm.h"

namespace {
bool bodyDone = false;
}

void Body_TSInitialize() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Alert();
  Body_Lumeran();
  Body_Login();
  Body_MacEnv();
  Body_MainInitUt();
  Body_ModDialog();
  Body_SECMProcs();
  Body_Setup();
  Body_StimBase();
  Body_Strings();
}

void InitAllModules_TSInitialize() {
  SetWaitCursor_Mouse();
  InitFirstModules_MainInitUt();
  InitVersion_StimBase();
  char message[80];
  Assign_Strings(message, "Initializing ");
  Concat_Strings(message, ProgramName_StimBase);
  Concat_Strings(message, " ...");
  ShowLogo_MacEnv(message);
  InitSecondModules_MainInitUt();
  InitModules_TSComm();
  qm::ReportStartupStep("InitAllModules_TSInitialize");
}

void Shutdown_TSInitialize() {
  SetWaitCursor_Mouse();
  // No batch command may arrive while the modules go away.
  Close_TSComm();
  qm::ReportStartupStep("Close_TSComm");
  Shutdown_MainInitUt();
  HideLogo_MacEnv();
  qm::ReportStartupStep("Shutdown_TSInitialize");
}
