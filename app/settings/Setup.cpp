/*
 * Defines the settings record, a run-once guard and a lookup of user parameters.
 */
#include "Setup.h"

SettingsRecord Settings_Setup;

namespace {
bool bodyDone_Setup = false;
}

void Body_Setup() {
  if (bodyDone_Setup) return;
  bodyDone_Setup = true;
}

namespace qm {
ParamDescriptor* UserParam(SettingsRecord& s, int i) { return s.UserParamAt(i); }
} // namespace qm
