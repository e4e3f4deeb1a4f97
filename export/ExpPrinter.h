// export/ExpPrinter.h
// Printing of the export target and of the analysis graphs: every drawing goes into a panel of
// a grid of panels inside the page margins, with a frame, a title naming the data and the
// series comment; long traces continue on further panels, the analysis graphs of a series
// follow its traces or come at the end, and in GLP mode the user name is printed at the foot
// of each page. The layout (margins, rows, columns, frame, comment) is the setting
// "PrinterParams", edited by the page properties dialog.
#pragma once
#include <string_view>

// The page properties of trace printouts (File menu "Page Properties Traces..."); TRUE when
// confirmed.
bool PagePropertiesTraces_ExpPrinter();
// Prints the target that DoExport_Export prepared (format 4).
void Print_ExpPrinter();
namespace qm {
// Whether the last printout ended because the user called off its page set-up or print
// dialog (a failure is reported through the export's error text instead).
bool LastPrintCancelled();
// The PDF a caller names for the next printout (a partner's "Export"): the print dialog offers
// it in place of the data file's name with ".pdf". Used once.
void PrintToFile(std::string_view path);
}  // namespace qm
// Prints all analysis graphs for the series selected in the Replay window (the Analysis
// window's "Print").
void PrintGraphs_ExpPrinter();
// Prints the active analysis graph alone.
void PrintActiveGraph_ExpPrinter();
// Module initialisation, called by InitAllModules_Export: no print job, the page properties
// not yet confirmed, the Analysis window's "Print" bound to PrintGraphs_ExpPrinter.
void InitModule_ExpPrinter();
