#pragma once
// The CV and GP results of a stored sweep made again from its Real(Y) and Imag(Y) traces.

// Every CV and GP trace of the sweep (SeriesRecord, SweepRecord, StimulationRecord).
void ComputeCVSweep_LockInCV(void* series, void* sweep, void* stimulation);
