#pragma once
// The monitor of the slow inputs: while no acquisition runs, at most every 0.3 s, it reads the
// AD inputs and the digital input word, turns telegraph and sensor voltages into parameter
// values (the gains of the AD channels, the temperature, ten user parameters) and lets the
// I/O controls show them.

struct ParamDescriptor;

// Module initialisation, in the fixed start-up order.
void InitModule_Monitor();
// The periodic update; only readAdc is looked at, the rest is passed on by the I/O controls.
void AllParameters_Monitor(double value, bool readAdc, bool flag2, bool flag3);
// Converts the lock-in's external phase input.
void DoExtPhase_Monitor();
// Reads the AD inputs into the program state (nothing while the interface acquires). TRUE
// when the interface read them, and with them the digital input words, in one run.
bool AllAdc_Monitor();
