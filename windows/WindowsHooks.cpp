/*
 * Fills three global tables with the window modules' procedures, so that a caller needs only the
 * table and not these modules' headers. No two installers write the same table, so their order
 * among themselves is free, but each must run before its procedures can be reached through its
 * table.
 */
#include "WindowsHooks.h"

#include "FormulaLink.h"
#include "IOControls.h"
#include "IOControlsLink.h"
#include "Lookups.h"
#include "ParamsWindowLink.h"
#include "ParserDialog.h"
#include "ParserProcs.h"
#include "ShowPulsed.h"

namespace qm {

void InstallIOControlsHooks() {
  // Replaces the whole table: a member not named here falls back to its default, and the names
  // must keep the struct's declaration order.
  IOWindow = {.updateDigIn = UpdateDigIn_IOControls,
              .refresh = Refresh_IOControls,
              .recreateSerial = RecreateSerial_IOControls,
              .resetDacs = ResetDacs_IOControls,
              .updateUsers = UpdateUsers_IOControls,
              .updateValue = UpdateValue_IOControls,
              .setDac = SetDacWithScaleOption_IOControls,
              .dacValue = DacValue_IOControls,
              .setDigital = SetDig_IOControls,
              .loadLookupTables = LoadAllTables_Lookups};
}

void InstallParamsWindowHooks() {
  ParamsWindow = {.target = Target_ShowPulsed,
                  .rootInfo = RootInfo_ShowPulsed,
                  .groupInfo = GroupInfo_ShowPulsed,
                  .seriesInfo = SeriesInfo_ShowPulsed,
                  .sweepInfo = SweepInfo_ShowPulsed,
                  .traceInfo = TraceInfo_ShowPulsed};
}

void InstallFormulaHooks() {
  // Set one by one, unlike the two tables above, so other members of Formulas keep their values.
  Formulas.initExtensionArgs = InitExtensionArgs_ParserProcs;
  Formulas.nameHook = ParserExtension_ParserProcs;
  Formulas.traceData = OnlinePulsed_TraceCountToDataAdr_ParserProcs;
  Formulas.editEquation = EditEquation_ParserDialog;
}


}  // namespace qm
