#pragma once
// Printing of traces: the page properties of trace printouts.

// The page properties dialog of trace printouts.
void PagePropertiesTraces_ExpPrinter();
