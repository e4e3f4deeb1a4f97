/*
 * Carries out replay, zoom, page, export-setting, pool-saving and key-file commands, mostly by
 * passing them on to the modules that do the work. The commands share the current tree and flags
 * in State_StimBase and the settings in Settings_Setup. Those that change the reference series or
 * the export settings here call Update_MainMenus afterwards, so that the menus show the new state.
 */
#include "MenuProcs.h"

#include <string>

#include "Alert.h"
#include "EditMenus.h"
#include "ExpPrinter.h"
#include "IOFiles.h"
#include "InputDialog.h"
#include "MacrosTools.h"
#include "MainMenus.h"
#include "MainMenusLocal.h"
#include "ModDialog.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "Setup.h"
#include "SolFile.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermWindow.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kMaxTraces = 32;

TreeHandle* Tree() { return State_StimBase.CurrTree; }

}  // namespace

namespace qm::menu_procs {

// The operation takes no argument, so its scope travels through flags in State_StimBase. It has to
// finish its work before it returns, because all three flags are false afterwards, whatever they
// were before.
void MarkedOperation(void (*operation)(), bool fullSweep) {
  if (!TargetHasMarks_TreeProcs()) return;
  State_StimBase.MarkedOnly = true;
  State_StimBase.MarkedTargetsOnly = true;
  if (fullSweep) State_StimBase.ExportFullSweeps = true;
  operation();
  State_StimBase.MarkedOnly = false;
  State_StimBase.MarkedTargetsOnly = false;
  State_StimBase.ExportFullSweeps = false;
}

}  // namespace qm::menu_procs

// The relatives of the selection target are looked up first, since CurrStim is read from the tree
// only after that call.
void CopyToPool_MenuProcs() {
  TreeHandle* t = Tree();
  if (t == nullptr) return;
  GetRelatives_TreeTools(*t, t->SelectionTarget);
  CopyToPool_PgfProcs(static_cast<StimulationRecord*>(t->CurrStim));
}

// Without a tree nothing is assigned, but the tree window and the menus are still refreshed.
void SetRefSeries_MenuProcs() {
  if (TreeHandle* t = Tree()) t->ReferenceSeries = t->CurrSeries;
  UpdateTreeWindow_TreeProcs();
  Update_MainMenus();
}

void RefSeriesOff_MenuProcs() {
  if (TreeHandle* t = Tree()) t->ReferenceSeries = nullptr;
  UpdateTreeWindow_TreeProcs();
  Update_MainMenus();
}

void ShowTarget_MenuProcs() { ShowTarget_TreeProcs(); }

void ShowMarked_MenuProcs() { qm::menu_procs::MarkedOperation(ShowTarget_TreeProcs, false); }

void PagePropertiesTraces_MenuProcs() { PagePropertiesTraces_ExpPrinter(); }

bool SaveSolFile_MenuProcs() { return Save_SolFile(); }

void Repaint_MenuProcs(bool reload) {
  Update_MainMenus();
  qm::main_menus::RedrawLastSweep(reload);
}

void ZoomIn_MenuProcs() {
  ZoomIn_EditMenus();
  if (!AmplOnly_StimBase) (void)qm::main_menus::ToOsci();
}

void ZoomOut_MenuProcs() {
  DoOpen_TermWindow();
  ZoomOut_EditMenus();
}

void PageSetup_MenuProcs() { DoPageSetup_EditMenus(); }

void PageMargins_MenuProcs() { DoPageMargins_EditMenus(); }

// The pool is saved only after ChangeFiles_PgfProcs succeeds; a false result there skips
// Save_PgfPool.
bool SavePgfPool_MenuProcs() { return ChangeFiles_PgfProcs(true) && Save_PgfPool(); }

// The dialog edits copies, so a refused pair stays in the fields for the next try and the settings
// change only once both values pass.
void SetBriselTraces_MenuProcs() {
  SettingsRecord& s = Settings_Setup;
  int16_t first = s.ExpTrace1;
  int16_t second = s.ExpTrace2;
  for (;;) {
    // Cancel leaves both counts as they were.
    if (!Two_InputDialog("Enter Trace Count of 1. and 2. Trace", "Trace Count of 1. Trace (1..32)",
                         &first, kInputInteger, "Trace Count of 2. Trace (none=0)", &second,
                         kInputInteger))
      return;
    // Equality is tested first: 0 and 0 gets this message, not the one about the first trace. 1
    // and 0 passes as a single trace, while 33 and 0 fails on the upper limit.
    if (first == second) {
      OK_Alert("The first and second trace cannot be the same.");
    } else if (first < 1) {
      OK_Alert("The index of the first Trace cannot be < 1 !");
    } else if (second < 0) {
      OK_Alert("The index of the second Trace cannot be < 0 !");
    } else if (first > kMaxTraces || second > kMaxTraces) {
      OK_Alert("Trace indexes cannot be > " + std::to_string(kMaxTraces) + " !");
    } else {
      break;
    }
  }
  s.ExpTrace1 = first;
  s.ExpTrace2 = second;
  Update_MainMenus();
}

void SetASCIIFormat_MenuProcs() {
  SettingsRecord& s = Settings_Setup;
  const int16_t item = SelectedItem_ModMenus;
  if (item == 5) {
    s.ASCIIHeaders = !s.ASCIIHeaders;
  } else if (item >= 1 && item <= 3) {
    // Both characters are reset to blanks before the first is replaced: item 1 keeps two blanks,
    // item 2 gives a comma and a blank, item 3 a tab and a blank.
    Assign_Strings(s.ASCIISeparator, "  ");
    if (item == 2) s.ASCIISeparator[0] = ',';
    if (item == 3) s.ASCIISeparator[0] = '\t';
  }
  Update_MainMenus();
}

void LoadKeyFile_MenuProcs() {
  char name[64];
  Assign_Strings(name, ProgramName_StimBase);
  Concat_Strings(name, ".key");
  // Keys are saved on request only: a program that never saved them starts without a question.
  int32_t length = 0;
  if (Lookup_IOFiles(name, length))
    (void)LoadKeys_MacrosTools(name, State_StimBase.FunctionKeys, true);
  // Runs even when no keys file was found, so the switcher then gets the function keys already in
  // State_StimBase.
  qm::main_menus::AssignFunctionKeys();
  (void)DoBroadcast_ModDialog(4);
}
