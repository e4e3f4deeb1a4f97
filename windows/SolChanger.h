#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_SolChanger;

// The solution changer's section of the configuration file.
bool ProcessSettings_SolChanger(bool toDisk);
