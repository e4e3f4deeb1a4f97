#pragma once
// The impedance spectroscopy method (protocol event kind 46).
#include <cstdint>

struct ProtocolEventRecord;
struct StimulationRecord;

// The protocol runner's start of an EIS event: the sequence and the method tag; nil, after the
// alert, when the event cannot run.
StimulationRecord* StartSequence_EIS_Method(ProtocolEventRecord* event, int32_t& method);
// The hooks of the method frame (methods/MethodFrame): each acts only for a running EIS event.
void AfterSweepAcquisition_EIS_Method();
void AfterSeriesAcquisition_EIS_Method();
void AfterBreak_EIS_Method();

// Module initialisation, in the fixed start-up order.
void InitModule_EIS_Method();
// Refreshes the remaining-time display while an impedance event runs.
void UpdateTimeTic_EIS_Method();
