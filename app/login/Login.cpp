// app/login/Login.cpp
#include "Login.h"

// stub: until Login is built
bool IsReadOnly_Login() { return false; }

// stub: until Login is built
bool IsGLP_Login() { return false; }

#include "Setup.h"
#include "Strings.h"

void GetUsername_Login(char* name, int high) {
  // stub: until Login is built
  Assign_Strings(name, high, Settings_Setup.Username, 79);
}

bool GetDataPath_Login(char* path, int high) {
  // stub: until Login is built
  if (high >= 0) path[0] = 0;
  return false;
}

bool IsQMAdmin_Login() {
  // stub: until Login is built
  return false;
}

bool IsAdmin_Login() {
  // stub: until Login is built
  return false;
}

// stub: until Login is built; protocol files carry no checksum line.
void AddCRC_Login(FileHandle&) {}

// stub: until Login is built; every protocol file is accepted.
bool CheckProtocolCRC_Login(const char*, int) {
  return true;
}
