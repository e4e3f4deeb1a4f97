#pragma once
// Printing of traces: the page properties of trace printouts and the printer exporter.

// The page properties dialog of trace printouts.
void PagePropertiesTraces_ExpPrinter();
// Prints the target that DoExport_Export prepared (format 4).
void Print_ExpPrinter();
// Module initialisation, called by InitAllModules_Export.
void InitModule_ExpPrinter();
