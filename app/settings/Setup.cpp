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
ParamDescriptor* UserParam(SettingsRecord& s, int i) {
  ParamDescriptor* const all[10] = {&s.UserParam1, &s.UserParam2, &s.UserParam3, &s.UserParam4,
                                    &s.UserParam5, &s.UserParam6, &s.UserParam7, &s.UserParam8,
                                    &s.UserParam9, &s.UserParam10};
  return (i >= 1 && i <= 10) ? all[i - 1] : nullptr;
}
} // namespace qm
