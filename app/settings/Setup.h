#pragma once
// The settings module: the record (SettingsRecord.h) and its one instance Settings_Setup,
// defined here with the procedures that keep it.
#include <cstdint>
#include "Graphics.h"
#include "SettingsRecord.h"

// Runs the bodies of the modules Setup imports, once.
void Body_Setup();

namespace qm {
// The user parameter number i (1 to 10) of the settings record; nullptr outside that range.
ParamDescriptor* UserParam(SettingsRecord& s, int i);
} // namespace qm
