/*
 * Holds the state the Configuration window's parts share; InitModule_SetupDialogBase sets the DA
 * factors to 1.0, since static initialization leaves them at 0.0.
 */
#include "SetupDialogBase.h"

DialogItem* ItemVector_SetupDialogBase[kItemCount_SetupDialogBase + 1] = {};
int32_t SelectedAdcTheo_SetupDialogBase = 0;
int32_t SelectedDacTheo_SetupDialogBase = 0;
double DacFactors_SetupDialogBase[8] = {};
bool DacTheoChanged_SetupDialogBase = false;

void InitModule_SetupDialogBase() {
  SelectedAdcTheo_SetupDialogBase = 0;
  SelectedDacTheo_SetupDialogBase = 0;
  for (double& f : DacFactors_SetupDialogBase) f = 1.0;
  DacTheoChanged_SetupDialogBase = false;
}
