// data/pulsed/SECMBase.h
// Traces of the scanning electrochemical microscope.
#pragma once

struct TraceRecord;

// TRUE for a computed trace (data kind bit 2) of the microscope (computed kinds 81 .. 90).
bool IsSecmTrace_SECMBase(const TraceRecord& trace);

// Deconvolution factor of the microscope's scan traces.
extern float DeconvFactor_SECMBase;

// Sets the base values (DeconvFactor_SECMBase 0.9).
void InitModule_SECMBase();
