#include "ExpBriselV8.h"

#include <cstring>
#include <string>

#include "Alert.h"
#include "IOFiles.h"
#include "StateRecord.h"
#include "TermIO.h"

void ErrorMessage_ExpBriselV8(const char* message, bool withFileError, bool showAlert) {
  std::string line = ProgramKind_StimBase == PotentiostatKind_StimBase ? "PotBrisel v8.6 Export: "
                                                                       : "Brisel v8.6 Export: ";
  if (message) line += message;
  if (withFileError) {
    char text[81] = {};
    Message_IOFiles(GetError_IOFiles(), text);
    line += ": ";
    line += std::string(text, strnlen(text, sizeof text));
  }
  WriteAlertLine_TermIO(line);
  if (showAlert && State_StimBase.ShowAlerts) OK_Alert(line);
}
