#pragma once
// Continuous acquisition: long sweeps streamed to disk and shown page by page.

// Continuous (gap-free) acquisition runs.
bool Running_Continuous();
// Centres the selected trace (all: every trace) of the running display on the mean of its
// available points; FALSE when continuous acquisition does not run.
bool AutoCenter_Continuous(bool all);
// Fits the selected trace's range to its available points; FALSE when not running.
bool AutoYScaleSweep_Continuous();
