#include "ExpBase.h"

#include "Alert.h"
#include "StateRecord.h"
#include "TermIO.h"

// stub: until ExpBase is built
char FileName_ExpBase[256] = {};
// stub: until ExpBase is built
bool AutoOverwrite_ExpBase = false;
// stub: until ExpBase is built
bool IsProtExport_ExpBase = false;

FileHandle IOHandle_ExpBase;

// stub: until ExpBase is built
void ErrorMessage_ExpBase(const char* text, int high) {
  WriteAlertLine_TermIO(text, high);
  if (State_StimBase.ShowAlerts) OK_Alert(text, high);
}
