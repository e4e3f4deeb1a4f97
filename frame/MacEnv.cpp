// frame/MacEnv.cpp
#include "MacEnv.h"

#include "Alert.h"

bool Terminated_MacEnv = false;

// stub: until MacEnv is built
void Terminate_MacEnv() { Terminated_MacEnv = true; }

// stub: until MacEnv is built
void AlertAndExit_MacEnv(const char* message, int high) {
  if (message != nullptr && high >= 0 && message[0] != 0) OK_Alert(message, high);
  Terminate_MacEnv();
}

// stub: until MacEnv is built
char ShortName_MacEnv[40] = "Quellmar";
// stub: until MacEnv is built
char LongName_MacEnv[40] = "Quellmar";
// stub: until MacEnv is built
double ScreenFactor_MacEnv = 1.0;
// stub: until MacEnv is built
qm::platform::Event theEvent_MacEnv;
// stub: until MacEnv is built
Proc_MacEnv QuitProc_MacEnv = Terminate_MacEnv;
// stub: until MacEnv is built
bool CombinedNames_MacEnv = false;
bool gInBackground_MacEnv = false;
// stub: until MacEnv is built
int StubAboutShown_MacEnv = 0;
// stub: until MacEnv is built
void AboutLogo_MacEnv() { ++StubAboutShown_MacEnv; }
