// data/ExportLink.h
// The exporters (export/) as the data file, the protocols and the analysis reach them. The
// state the exporters share (the export file name, its overwrite switch, the flag that a
// protocol prepared the next export's file name, and the file an exporter writes, which holds
// the version-8 export's raw-data file) is declared here and defined by export/ExpBase. The
// exporters install their procedures when they initialise (InitAllModules_Export), so that the
// modules below them name none of their headers. Until then a failure is reported as the
// exporters report it: an alert line and, while alerts are shown, a modal alert with the same
// text (the version-8 export's lines begin with its name, and may end with the file error);
// an Export event exports nothing.
#pragma once
#include <cstdint>

#include "IOBase.h"

extern char FileName_ExpBase[256];
extern bool AutoOverwrite_ExpBase;
extern bool IsProtExport_ExpBase;
extern FileHandle IOHandle_ExpBase;

namespace qm {

struct ExportHooks {
  void (*errorMessage)(const char* text, int high);
  // The version-8 export's failure report.
  void (*v8ErrorMessage)(const char* message, bool withFileError, bool showAlert);
  // Prints or exports the selected (or, for a marked command, the marked) targets.
  void (*doExport)();
};

extern ExportHooks Exporters;
// Puts every entry back to its default (tests).
void ResetExporters();

}  // namespace qm
