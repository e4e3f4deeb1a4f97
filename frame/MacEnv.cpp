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
