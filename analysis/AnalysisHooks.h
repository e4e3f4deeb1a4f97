// analysis/AnalysisHooks.h
// The online analysis puts its procedures into the hooks through which the lower layers reach
// it; InitModules_OnlineDialog, the analysis' initialisation, calls the installer.
#pragma once

namespace qm {
void InstallAnalysisHooks();
}  // namespace qm
