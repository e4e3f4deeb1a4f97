#include "Export.h"
#include "ExportHooks.h"

// stub: until Export is built
void InitAllModules_Export() { qm::InstallExportHooks(); }

// stub: until Export is built
void Shutdown_Export() {}

// stub: until Export is built
void DoPrint_Export() {}

// stub: until Export is built
void DoExport_Export() {}
