#include "ParserDialog.h"
#include "WindowsHooks.h"

// stub: until ParserDialog is built
DialogRecord Dialog_ParserDialog = {};

// stub: until ParserDialog is built
void InitModule_ParserDialog() { qm::InstallFormulaHooks(); }

// stub: until ParserDialog is built
void Shutdown_ParserDialog() {}

// stub: until ParserDialog is built
bool InitDialog_ParserDialog() {
  return true;
}

// stub: until ParserDialog is built
bool Edit_ParserDialog(char*, int, const char*, int, double&) { return false; }
