#include "OnlineExport.h"

#include <string>

#include "ExpBase.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "Tree.h"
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

// stub: until OnlineExport is built
void MakeGraphName_OnlineExport(void* series, int32_t graph, char* name, int high) {
  std::string text(FileBody_ExpBase, size_t(Length_Strings(FileBody_ExpBase)));
  if (series) {
    text += "_" + std::to_string(GetEntry_Tree(GetParent_Tree(series)));
    text += "_" + std::to_string(GetEntry_Tree(series));
  }
  text += "_Online" + std::to_string(graph + 1);
  if (text.size() > 40) text.resize(40);
  Assign_Strings(name, high, text);
}
