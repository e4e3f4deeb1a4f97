// The equations file of SetupProcs.
#include "SetupProcs.h"

#include "Alert.h"
#include "Buffer.h"
#include "BufferText.h"
#include "Calculator.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Load.h"
#include "OpenSet.h"
#include "Parser.h"
#include "Setup.h"
#include "Store.h"
#include "Strings.h"
#include "TSCommIO.h"
#include "TermIO.h"

namespace {

constexpr BufferOrganization kTextOrganization = 3;
constexpr int32_t kMaxEquationLine = 1023;

// Puts one line on the console before the alert, built as `## message: "file". ## `. The name is
// read from EquationsFile at that moment, so the setting must still hold the name that failed.
void ReportFileError(int16_t code, std::string_view alert) {
  char message[128] = "";
  Message_IOFiles(code, message);
  char line[512] = "## ";
  Concat_Strings(line, message);
  Concat_Strings(line, ": \"");
  Concat_Strings(line, Settings_Setup.EquationsFile);
  Concat_Strings(line, "\". ## ");
  WriteAlertLine_TermIO(line);
  IOError_Alert(alert);
}

} // namespace

// The list is read into a buffer made here, whose handle is shared with the parser, SaveEquations
// and CloseEquations. An empty name returns before the handle is touched.
bool LoadEquations_SetupProcs() {
  SettingsRecord& s = Settings_Setup;
  if (Length_Strings(s.EquationsFile) == 0) return true;
  EquationsHandle_Parser = Create_Buffer("ParserEquations", kTextOrganization);
  if (EquationsHandle_Parser == nullptr) {
    OK_Alert("Load Equations: buffer allocation error.");
    return false;
  }
  const int16_t code = Text_Load(s.EquationsFile, nullptr, EquationsHandle_Parser,
                                 kMaxEquationLine, false);
  if (code != 0) {
    ReportFileError(code, "Loading Equations");
    // The half-read buffer goes and the handle is cleared with it, because SaveEquations and
    // CloseEquations take a handle that is not nullptr for a usable list.
    Delete_Buffer(EquationsHandle_Parser);
    EquationsHandle_Parser = nullptr;
    return false;
  }
  FileOpened_TSCommIO(s.EquationsFile, "read");
  // The calculator is told only once the list is complete; CloseEquations does the same after the
  // list is gone.
  Update_Calculator();
  return true;
}

bool SaveEquations_SetupProcs() {
  SettingsRecord& s = Settings_Setup;
  if (Length_Strings(s.EquationsFile) == 0) {
    OK_Alert("Save Equations: no name specified.");
    return false;
  }
  if (EquationsHandle_Parser == nullptr) {
    OK_Alert("Save Equations: buffer handle = nil.");
    return false;
  }
  // Never over one of the open data set's files or another file the program holds, under any
  // spelling or through a link; the equations' own file under any of its names.
  if (!qm::WriterPlaceAllowed(s.EquationsFile, qm::kEquationsWriter)) return false;
  // Stays 0 for success. SaveFile answers only TRUE or FALSE, so its error code is fetched
  // separately, while Text_Store returns the code itself; both ways then share the report below.
  int16_t code = 0;
  if (RecordCount_BufferText(EquationsHandle_Parser) == 0) {
    // An emptied list is stored as an empty file.
    int32_t count = 0;
    if (!SaveFile_IOBytes(s.EquationsFile, nullptr, count, "")) code = GetError_IOFiles();
  } else {
    code = Text_Store(EquationsHandle_Parser, s.EquationsFile, nullptr);
  }
  if (code != 0) {
    ReportFileError(code, "Saving Equations");
    return false;
  }
  return true;
}

void CloseEquations_SetupProcs() {
  if (EquationsHandle_Parser == nullptr) return;
  Delete_Buffer(EquationsHandle_Parser);
  // Cleared before the calculator update, so nothing that update reaches can find the deleted list
  // through this handle.
  EquationsHandle_Parser = nullptr;
  Update_Calculator();
}
