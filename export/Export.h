#pragma once
// The dispatcher of every export and printout of stored data: the Replay menu's "Export",
// "Export Full Sweep", "Print" and marked-target items, the protocol Export event and the batch
// command "Export" all call DoExport_Export, which checks that an export can start, fixes the
// target from the Replay window's selection, calls the exporter of the format in the setting
// "ExportTarget" (0 ASCII, 1 Igor text, 2 MATLAB, 3 pictures, 4 printer, 5 version-8 files) and
// restores the shared state afterwards. Callers without a user (protocol events, batch
// commands) clear State_StimBase.ShowAlerts around the call, so that the file choice and the
// reports decide without asking; the text of the last error stays in Error_ExpBase.
#include <cstdint>

// Module initialisation, in the fixed start-up order.
void InitAllModules_Export();
// Closes an export file still open (program end).
void Shutdown_Export();

// Prints the target: the printer format with the analysis graphs and the traces, the three
// settings restored afterwards.
void DoPrint_Export();
// Exports the target in the format of "ExportTarget"; in the full-sweeps mode
// (State_StimBase.ExportFullSweeps) each sweep whole, page after page.
void DoExport_Export();

// The extension of the file that an export of the format writes under a name its caller gives
// (the batch command "Export"): ".asc", ".itx" (Igor, with its binary waves in a folder beside
// it), ".mat", ".dat" (version-8 files, their ".pul" and ".pgf" beside it), and "" for the
// pictures, which go into a folder of that name, ".pdf" for the printer (the PDF its print
// dialog offers); nullptr for an unknown format. name: the format as the user knows it.
const char* NamedFileExtension_Export(int8_t format, const char*& name);
