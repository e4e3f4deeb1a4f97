#pragma once
// What the two halves of the main-menus module share: the item numbers taken while the menus
// are built, and the item procedures (the numbered ones are local to the module).
#include <cstdint>

#include "ModMenus.h"

namespace qm::main_menus {

struct ReplayItems {
  int16_t show, showPgf, copyPgf, showMethod, refSeries, deleteIt, print, exportIt, exportFull,
      exportFormat, exportMode, asciiForm, importTrace, exportTrace, heading, showMarked,
      printMarked, exportMarked, exportFullMarked, zeroOffset, averageSweep, averageSeries,
      duplicate, compress, collapse, deleteMarked;
};

struct DisplayToggle {
  int16_t item;
  bool* flag;  // the setting the check mark shows
};
constexpr int kDisplayToggles = 20;

// Item 0 (never built) makes every menu operation on it a no-op.
struct Items {
  int16_t openModify, merge, updateFile, close, toPPC, toIntel, pageSetup;
  int16_t closeFront, iconConfig;
  int16_t scientific, autoStore;
  int16_t recordExecute, firstExecute;
  int16_t showTooltips;
  int16_t firstTimeItem, firstIgorItem, briselTraces;
  MenuHandle flush, refSeries, exportTarget, exportMode, asciiForm, import, exportTraceMenu,
      labeling, grafMode, protocols;
  ReplayItems replay;
  DisplayToggle displayToggles[kDisplayToggles];
  int displayToggleCount;
  char briselName[32];       // the version-8 format name; empty without the export switch
  char briselTraceText[32];  // "Set " + name + " Traces"
};
extern Items items;

// File menu.
void FileUpdate_20();
void NewGroup_18();
void NewExperiment_19();
void SetFlushMode_16();
void DoMerge();
void DoInfo();
void DoConvertToPPC();
void DoConvertToIntel();
// Windows, Help, Notebook and Protocols menus.
void EnableIconConfiguration_21();
void ToggleShowHelp_23();
void ToggleUnits_42();
void ToggleAutoStore_43();
void ToggleRecordExecute_58();
void ExecuteMenuProtocol_59();
void AppendMacros();
void AppendSwitchMenu(MenuHandle windows);
void DeactivateNotebook();
// Replay menu.
void ToReplayPGF();
void ExportFullSweep_55();
void PrintMarked_52();
void ExportMarked_53();
void ExportFullMarked_54();
void DeleteMarked_51();
void ImportTrace_56();
void ExportTrace_57();
void SetExportTarget_44();
void SetTimeMode_45();
void SetIgorModes_46();
void SetExportSweep_47();
void SetExportStimulus_50();
void SetExportOnlineGraphs_48();
void SetExportOnlineNotebook_49();
// Display menu.
void ToggleAutoShow_39();
void ToggleShowLeak_30();
void ToggleZeroLine_27();
void ToggleSubtractLeak_31();
void ToggleSubtractZero_32();
void ToggleSubRefSeries_33();
void ToggleSubTBuffers_34();
void ToggleDimming_35();
void ToggleOverlayPages_28();
void ToggleOverlayTraces_29();
void ToggleAutoYScale_37();
void ToggleFreezeZero_38();
void ToggleShowTree_40();
void SetGridMode_41();
void SetGrafMode_17();

}  // namespace qm::main_menus

// Calls into the window switcher, the control window's pools, the oscilloscope and the data
// file commands, in the one place that knows which of them exist yet.
namespace qm::main_menus {
bool ToOsci();
void AssignFunctionKeys();
void RedrawLastSweep(bool reload);
bool ExecProtocol(int32_t index, char (&message)[129]);
}  // namespace qm::main_menus
