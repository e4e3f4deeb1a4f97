#pragma once
// Menu commands that other modules call as well: the replay commands on the selected or the
// marked targets, repainting, notebook zoom, page set-up, the export settings dialogs, saving
// the pools when quitting, and loading the keys file.

void CopyToPool_MenuProcs();
void SetRefSeries_MenuProcs();
void RefSeriesOff_MenuProcs();
void ShowTarget_MenuProcs();
void ShowMarked_MenuProcs();
void PagePropertiesTraces_MenuProcs();
bool SaveSolFile_MenuProcs();
// Brings the menus up to date and redraws the oscilloscope's last sweep, reloading its traces
// from the data file when reload is TRUE.
void Repaint_MenuProcs(bool reload);
void ZoomIn_MenuProcs();
void ZoomOut_MenuProcs();
void PageSetup_MenuProcs();
void PageMargins_MenuProcs();
// Asks for the vavar-generator file and stores the pool; TRUE only when both succeed.
bool SavePgfPool_MenuProcs();
// The two trace counts of the version-8 export, asked until they pass or the user cancels.
void SetBriselTraces_MenuProcs();
void SetASCIIFormat_MenuProcs();
// The keys file (display name + ".key"), then the window switcher's function keys and
// broadcast 4; the reader's result is not consulted.
void LoadKeyFile_MenuProcs();

namespace qm::menu_procs {
// Runs the operation on the marked targets only; nothing (but the replay window's console
// line) when nothing at or below the target is marked.
void MarkedOperation(void (*operation)(), bool fullSweep);
}  // namespace qm::menu_procs
