#include "ExpBriselV8.h"

#include <cstdio>

#include "Alert.h"
#include "StimBase.h"
#include "TermIO.h"

// stub: until ExpBriselV8 is built; the last file error is not appended yet.
void ErrorMessage_ExpBriselV8(const char* message, bool, bool showAlert) {
  char line[256];
  std::snprintf(line, sizeof line, "%s%s",
                ProgramKind_StimBase == PotentiostatKind_StimBase ? "PotBrisel v8.6 Export: "
                                                                  : "Brisel v8.6 Export: ",
                message ? message : "");
  WriteAlertLine_TermIO(line);
  if (showAlert && State_StimBase.ShowAlerts) OK_Alert(line);
}
