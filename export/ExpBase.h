// export/ExpBase.h
// The state the exporters share: the export file name, its overwrite switch and the flag that
// a protocol has prepared the file name of the next export.
#pragma once
#include "ExportLink.h"
#include "IOBase.h"

// FileName_ExpBase, AutoOverwrite_ExpBase, IsProtExport_ExpBase and IOHandle_ExpBase (the file
// an exporter writes; during the version-8 export it holds the raw-data file) are declared in
// ExportLink.h, where the data file and the protocols reach them.

// Reports an export failure: an alert line and, while alerts are shown, a modal alert with the
// same text.
void ErrorMessage_ExpBase(const char* text, int high);
