// windows/WindowsHooks.h
// The windows put their procedures into the hooks through which the lower layers reach them
// (IOWindow, ParamsWindow, Formulas); each module's initialisation calls its
// installer.
#pragma once

namespace qm {
void InstallIOControlsHooks();    // windows/IOControls and windows/Lookups
void InstallParamsWindowHooks();  // windows/ShowPulsed
void InstallFormulaHooks();       // windows/ParserProcs and windows/ParserDialog
}  // namespace qm
