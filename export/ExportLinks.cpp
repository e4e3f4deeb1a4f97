/*
 * Assigns free functions of the exporters to two hook tables: Exporters is replaced as a whole,
 * while ReplayLinks gets one member and keeps its others.
 */
#include "ExportLinks.h"

#include "ExpASCII.h"
#include "ExpBase.h"
#include "ExpBriselV8.h"
#include "Export.h"
#include "ExportLink.h"
#include "ReplayLink.h"

namespace qm {

void InstallExportLinks() {
  Exporters = {.errorMessage = ErrorMessage_ExpBase,
               .v8ErrorMessage = ErrorMessage_ExpBriselV8,
               .doExport = DoExport_Export,
               .openFile = OpenFile_ExpBase,
               .closeFile = CloseFile_ExpBase};
  ReplayLinks.pageSamples = GetDataOffsets_ExpASCII;
}

}  // namespace qm
