/*
 * Supplies the default entries of the hook table Exporters, which starts as a copy of the constant
 * kDefaults and gets that copy back from ResetExporters. The open and close entries work on the
 * one shared handle IOHandle_ExpBase.
 */
#include "ExportLink.h"

#include <cstring>
#include <string>

#include "Alert.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "StateRecord.h"
#include "TermIO.h"

namespace qm {

namespace {

void AlertLineAndBox(const char* text, int high) {
  WriteAlertLine_TermIO(text, high);
  if (State_StimBase.ShowAlerts) OK_Alert(text, high);
}

void V8AlertLineAndBox(const char* message, bool withFileError, bool showAlert) {
  std::string line = ProgramKind_StimBase == PotentiostatKind_StimBase ? "PotBrisel v8.6 Export: "
                                                                       : "Brisel v8.6 Export: ";
  if (message) line += message;
  if (withFileError) {
    char text[81] = {};
    Message_IOFiles(GetError_IOFiles(), text);
    line += ": ";
    // The buffer starts zeroed and is read no further than its own size, so a message that fills
    // all 81 bytes without a terminator still ends there.
    line += std::string(text, strnlen(text, sizeof text));
  }
  WriteAlertLine_TermIO(line);
  if (showAlert && State_StimBase.ShowAlerts) OK_Alert(line);
}

void NoExport() {}

bool OpenUnderItsName(FileOpenMode mode) {
  return Open_IOBytes(FileName_ExpBase, nullptr,
                      FileOpenMode(mode | WriteMode_IOBase | CreateMode_IOBase |
                                   TruncateMode_IOBase),
                      IOHandle_ExpBase);
}

// A handle that is not open counts as closed and gives TRUE. The flag is ignored: an unfinished
// export's file is closed in the same way.
bool CloseAsItIs(bool) { return !IOHandle_ExpBase.IsOpen || Close_IOBytes(IOHandle_ExpBase); }

constexpr ExporterHooks kDefaults{
    .errorMessage = AlertLineAndBox,
    .v8ErrorMessage = V8AlertLineAndBox,
    .doExport = NoExport,
    .openFile = OpenUnderItsName,
    .closeFile = CloseAsItIs,
};

}  // namespace

ExporterHooks Exporters = kDefaults;

void ResetExporters() { Exporters = kDefaults; }

}  // namespace qm
