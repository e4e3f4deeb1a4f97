#include "MethodDialog.h"
#include "MethodHooks.h"

// stub: until MethodDialog is built
void InitModule_MethodDialog() { qm::InstallMethodListHooks(); }

// stub: until MethodDialog is built
void Shutdown_MethodDialog() {}

// stub: until MethodDialog is built
void Show_MethodDialog() {}

// stub: until MethodDialog is built
bool Initialize_MethodDialog() {
  return true;
}

// stub: until MethodDialog is built
void ToFront_MethodDialog() {}

// stub: until MethodDialog is built
void Update_MethodDialog() {}
