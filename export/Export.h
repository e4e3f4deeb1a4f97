#pragma once
// The exporters of data and analyses.

// Module initialisation, in the fixed start-up order.
void InitAllModules_Export();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Export();

// Prints or exports the selected (or, for a marked command, the marked) targets.
void DoPrint_Export();
void DoExport_Export();
