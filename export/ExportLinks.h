// export/ExportLinks.h
// The exporters put their procedures into the hooks through which the lower layers reach them
// (Exporters, ReplayLinks); InitAllModules_Export calls the installer.
#pragma once

namespace qm {
void InstallExportLinks();
}  // namespace qm
