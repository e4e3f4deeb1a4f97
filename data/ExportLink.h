// data/ExportLink.h
// The exporters (export/) as the data file, the protocols and the analysis reach them. The
// state the exporters share (the export file name, its overwrite switch, the flag that a
// protocol prepared the next export's file name, and the file an exporter writes, which holds
// the version-8 export's raw-data file) is declared here and defined by export/ExpBase. The
// exporters install their procedures when they initialise (InitAllModules_Export), so that the
// modules below them name none of their headers. Until then a failure is reported as the
// exporters report it: an alert line and, while alerts are shown, a modal alert with the same
// text (the version-8 export's lines begin with its name, and may end with the file error);
// an Export event exports nothing; the export file is opened, truncated, under its own name
// and closed as it is.
#pragma once
#include <cstdint>

#include "IOBase.h"

extern char FileName_ExpBase[256];   // full path of the export file
extern bool AutoOverwrite_ExpBase;   // an existing file may be replaced without asking
// FileName_ExpBase was set by a caller without a user (a protocol's Export event, the batch
// command "Export"): the file choice keeps it instead of proposing the data file's name.
extern bool IsProtExport_ExpBase;
extern FileHandle IOHandle_ExpBase;  // the open export file
// No write to the export file has failed since the file was chosen.
extern bool WritingOK_ExpBase;
// The last export's error; emptied by every export, so that a caller reads whether the export
// wrote what it was asked for.
extern char Error_ExpBase[1024];

namespace qm {

struct ExporterHooks {
  void (*errorMessage)(const char* text, int high);
  // The version-8 export's failure report.
  void (*v8ErrorMessage)(const char* message, bool withFileError, bool showAlert);
  // Prints or exports the selected (or, for a marked command, the marked) targets.
  void (*doExport)();
  // The export file frame: opens IOHandle_ExpBase for FileName_ExpBase (mode: the read and
  // shared bits; write, create and truncate are implied), and ends it (complete: the exporter
  // finished its walk); FALSE on failure.
  bool (*openFile)(FileOpenMode mode);
  bool (*closeFile)(bool complete);
};

extern ExporterHooks Exporters;
// Puts every entry back to its default (tests).
void ResetExporters();

}  // namespace qm
