#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_SolChanger;

// The solution changer's section of the configuration file.
bool ProcessSettings_SolChanger(bool toDisk);

// Module initialisation, in the fixed start-up order.
void InitModule_SolChanger();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SolChanger();

bool Initialize_SolChanger();
// Rebuilds the changer's solution lists from the solution base.
void UpdateSolutionMenus_SolChanger();
void ToFront_SolChanger();
