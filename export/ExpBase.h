// export/ExpBase.h
// The state the exporters share: the export file name, its overwrite switch and the flag that
// a protocol has prepared the file name of the next export.
#pragma once
#include "IOBase.h"

extern char FileName_ExpBase[256];
extern bool AutoOverwrite_ExpBase;
extern bool IsProtExport_ExpBase;
// The file an exporter writes; during the version-8 export it holds the raw-data file.
extern FileHandle IOHandle_ExpBase;

// Reports an export failure: an alert line and, while alerts are shown, a modal alert with the
// same text.
void ErrorMessage_ExpBase(const char* text, int high);
