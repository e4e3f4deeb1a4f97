// remote/RemoteHooks.h
// The remote control puts its procedures into the hooks through which the lower layers reach
// it (Remote); InitModule_MacrosTools and InitModules_TSComm call the installers.
#pragma once

namespace qm {
void InstallMacroHooks();  // remote/MacrosTools
void InstallBatchHooks();  // remote/TSCommIO, remote/BatchComm, remote/TSCommProcs
}  // namespace qm
