/*
 * Ties the items of the configuration window to its seven panes and switches between them. One
 * table gives for pane n, at index n - 1, its tab item, its item range and the procedure run by
 * the tab; SetPaneRanges_SetupPanes and FillPaneProcFields_SetupPanes pass it on to the dialog
 * framework. A click on a tab then reaches one of the pane procedures, which restyle the tabs and
 * activate the pane.
 */
#include "SetupPanes.h"

#include <cstdint>

#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "SetupDialogFill.h"

namespace {

DialogRecord* D() { return &Dialog_SetupDialog; }

struct PaneRange {
  int32_t tab;
  int32_t first;
  int32_t last;
  DialogProc proc;
};

// Row order is pane order, so moving a row renumbers the panes. One item lies free between
// neighbours: the first pane ends at 24 and the second starts at 26.
const PaneRange kPanes[] = {
    {kPaneGeneral_SetupDialogFill, 5, 24, DoGeneralPane_SetupPanes},
    {kPaneHardware_SetupDialogFill, 26, 76, DoHardwarePane_SetupPanes},
    {kPaneFiles_SetupDialogFill, 78, 118, DoFilesPane_SetupPanes},
    {kPaneDisplay_SetupDialogFill, 120, 143, DoDisplayPane_SetupPanes},
    {kPaneIO_SetupDialogFill, 145, 278, DoIOPane_SetupPanes},
    {kPaneTrKind_SetupDialogFill, 280, 378, DoTrKindPane_SetupPanes},
    {kPaneMisc_SetupDialogFill, 380, 395, DoMiscPane_SetupPanes},
};

// The chosen tab bold, the others plain; then the framework shows the tab's pane.
void ChangeTextStyle_10(int32_t tab) {
  for (const PaneRange& p : kPanes)
    if (DialogItem* i = qm::dialog::ItemOf(D(), p.tab)) i->Style = p.tab == tab ? 1 : 0;
  SetActivePane_ModDialog(D(), tab);
}

}  // namespace

void SetPaneRanges_SetupPanes() {
  for (int16_t n = 1; n <= 7; ++n)
    SetPaneRange_ModDialogUt(D(), n, kPanes[n - 1].first, kPanes[n - 1].last);
}

void FillPaneProcFields_SetupPanes() {
  for (const PaneRange& p : kPanes)
    FillProcField_ModDialogUt(D(), p.tab, nullptr, p.proc, NoProc_ModDialogUt);
  for (int16_t n = 1; n <= 7; ++n) SetPaneOwner_ModDialogUt(D(), n, kPanes[n - 1].tab);
}

void DoGeneralPane_SetupPanes() { ChangeTextStyle_10(kPaneGeneral_SetupDialogFill); }
void DoHardwarePane_SetupPanes() { ChangeTextStyle_10(kPaneHardware_SetupDialogFill); }
void DoFilesPane_SetupPanes() { ChangeTextStyle_10(kPaneFiles_SetupDialogFill); }
void DoDisplayPane_SetupPanes() { ChangeTextStyle_10(kPaneDisplay_SetupDialogFill); }
void DoIOPane_SetupPanes() { ChangeTextStyle_10(kPaneIO_SetupDialogFill); }
void DoMiscPane_SetupPanes() { ChangeTextStyle_10(kPaneMisc_SetupDialogFill); }

void DoTrKindPane_SetupPanes() {
  ChangeTextStyle_10(kPaneTrKind_SetupDialogFill);
  // Row i has the three items 277 + 3i to 279 + 3i: row 1 is 280 to 282, row 32 is 373 to 375.
  // With ShownTraces at 4, items 280 to 291 show and 292 to 375 are hidden.
  const int32_t shown = Settings_Setup.ShownTraces;
  for (int32_t i = 1; i <= 32; ++i)
    for (int32_t n = 277 + 3 * i; n <= 279 + 3 * i; ++n)
      if (DialogItem* item = qm::dialog::ItemOf(D(), n)) item->Visible = i <= shown;
  UpdateTraceKindLists_SetupDialog();
  Update_ModDialog(D());
}
