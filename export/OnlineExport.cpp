#include "OnlineExport.h"

#include "SettingsRecord.h"
#include "TermIO.h"

namespace {
bool FirstAlert_2 = true;
}  // namespace

// stub: until OnlineExport is built
void ResetSomethingToExport_OnlineExport() { FirstAlert_2 = true; }

// stub: until OnlineExport is built (nothing is exported; asked for, it says so once)
bool ExportOnline_OnlineExport(void*, int) {
  if (Settings_Setup.ExportOnline == 1 && FirstAlert_2) {
    FirstAlert_2 = false;
    WriteAlertLine_TermIO("The export of analysis graphs is not available in this version.");
  }
  return false;
}

// stub: until OnlineExport is built
bool Export_OnlineExport(void*, int) { return true; }

// stub: until OnlineExport is built
bool ParametricPlotToExport_OnlineExport() { return false; }
